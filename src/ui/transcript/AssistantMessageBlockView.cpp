#include "ui/transcript/AssistantMessageBlockView.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/CodeBlockCardView.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TableBlockView.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <deque>
#include <cmath>

namespace corvane::transcript {

namespace {
quint64 s_textGenerations = 1;

int contentWidthOf(qreal width)
{
    return std::max(1, int(std::floor(width)) - 2 * RowMetrics::blockInsetH);
}

BlockWrapper::Kind kindOf(const MarkdownBlock &block)
{
    switch (block.kind) {
    case MarkdownBlock::Kind::paragraph:
        return BlockWrapper::Kind::paragraph;
    case MarkdownBlock::Kind::heading:
        return BlockWrapper::Kind::heading;
    case MarkdownBlock::Kind::codeBlock:
        return BlockWrapper::Kind::codeBlock;
    case MarkdownBlock::Kind::table:
        break;
    }
    return BlockWrapper::Kind::table;
}

qint64 g_viewsMade = 0;
qint64 g_stackPasses = 0;

QList<int> &stackPassWidths()
{
    static QList<int> widths;
    return widths;
}

// Heights of blocks without a view at one content width, by the parsed blocks they belong to:
// the memo holds the blocks, so their address names them while it lasts. A layout pass after the
// first, in any view of the same reply, reads them instead of cutting every block again.
struct BlockHeightMemo {
    QVector<MarkdownBlock> blocks;
    int width = 0;
    QVector<int> heights; // -1 where not known
};

constexpr size_t kBlockHeightMemos = 8;

std::deque<BlockHeightMemo> &blockHeightMemos()
{
    static std::deque<BlockHeightMemo> memos;
    return memos;
}

QVector<int> &blockHeightMemo(const QVector<MarkdownBlock> &blocks, int width)
{
    std::deque<BlockHeightMemo> &memos = blockHeightMemos();
    for (BlockHeightMemo &memo : memos)
        if (memo.blocks.constData() == blocks.constData() && memo.width == width)
            return memo.heights;
    memos.push_back(BlockHeightMemo { blocks, width, QVector<int>(blocks.size(), -1) });
    if (memos.size() > kBlockHeightMemos)
        memos.pop_front();
    return memos.back().heights;
}

// A view made or let go of changes what the block's pieces remember.
void forgetBlockHeight(const QVector<MarkdownBlock> &blocks, int index)
{
    for (BlockHeightMemo &memo : blockHeightMemos())
        if (memo.blocks.constData() == blocks.constData() && index >= 0 && index < memo.heights.size())
            memo.heights[index] = -1;
}

// Memos whose blocks no view or cache holds any more can never be read again: they only keep
// those blocks, and their styled texts, alive.
void pruneBlockHeightMemos()
{
    std::deque<BlockHeightMemo> &memos = blockHeightMemos();
    memos.erase(std::remove_if(memos.begin(), memos.end(), [](const BlockHeightMemo &memo) { return memo.blocks.isDetached(); }),
                memos.end());
}

void forgetBlockHeights(const QVector<MarkdownBlock> &blocks)
{
    for (BlockHeightMemo &memo : blockHeightMemos())
        if (memo.blocks.constData() == blocks.constData())
            memo.heights.fill(-1);
}

} // namespace

BlockWrapper::BlockWrapper(Kind kind, QWidget *inner, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_inner(inner)
{
    inner->setParent(this);
}

int BlockWrapper::heightForContentWidth(int width) const
{
    return m_inner->heightForWidth(width);
}

AssistantMessageBlockView::AssistantMessageBlockView(QWidget *parent)
    : RowWidget(parent)
{
    (new ui::RenderObserver(this, [this] { observeAppearance(); }))->render();
}

AssistantMessageBlockView::~AssistantMessageBlockView()
{
    setParsed({});
}

void AssistantMessageBlockView::setParsed(QVector<MarkdownBlock> blocks)
{
    m_parsed = std::move(blocks);
    pruneBlockHeightMemos();
}

void AssistantMessageBlockView::observeAppearance()
{
    // Fonts follow the text-size scale and code colours the appearance: both re-render every
    // block, which the identities see.
    const double scale = design::DesignScale::shared().textSizeScale();
    const bool dark = isDarkAppearance();
    if (m_renders > 0 && (scale != m_renderedScale || dark != m_renderedDark)) {
        m_renderedRevision.reset();
        renderRule(m_lastWidth);
    }
    m_renderedScale = scale;
    m_renderedDark = dark;
}

void AssistantMessageBlockView::setContent(const QString &content)
{
    if (shows(content)) {
        // The same text (a finished reply's): share the caller's copy instead of keeping one.
        adoptContent(content);
        return;
    }
    // A text that goes on from the one shown is parsed again only from its last blocks.
    if (!QStringView(content).startsWith(shown()))
        m_textGeneration = ++s_textGenerations;
    m_content = content;
    m_length = content.size();
    ++m_contentRevision;
    // Not Qt's default size of a view never placed: the width it was last given.
    renderRule(m_width);
}

void AssistantMessageBlockView::adoptContent(const QString &content)
{
    m_content = content;
    m_length = content.size();
}

void AssistantMessageBlockView::growContent(const QString &content)
{
    if (content.size() <= m_length) {
        adoptContent(content);
        return;
    }
    m_content = content;
    m_length = content.size();
    ++m_contentRevision;
    renderRule(m_width);
}

bool AssistantMessageBlockView::lendContent(const QString &holders)
{
    if (!holders.isSharedWith(m_content) || m_content.isEmpty())
        return false;
    m_content = QString();
    return true;
}

void AssistantMessageBlockView::takeContentBack(const QString &holders)
{
    Q_ASSERT(holders.size() >= m_length);
    m_content = holders;
}

void AssistantMessageBlockView::applyWidth(qreal width)
{
    m_width = width;
    renderRule(width);
}

void AssistantMessageBlockView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth(width());
    doLayout(width(), true);
}

int AssistantMessageBlockView::heightForWidth(int width) const
{
    const_cast<AssistantMessageBlockView *>(this)->renderRule(width);
    return doLayout(width, false);
}

void AssistantMessageBlockView::renderRule(qreal width)
{
    if (width <= 0)
        return;
    if (m_renderedRevision == m_contentRevision && std::abs(width - m_lastWidth) < 0.5)
        return;
    // A copy only while the held string runs past what shows, which a render after a width
    // change alone can meet: the text takes no copy of its own otherwise.
    const QString text = content();
    // The same text in the same look at another width: the blocks stand, and so do their views.
    const bool widthAlone = m_renders > 0 && m_renderedRevision == m_contentRevision
        && m_renderedScale == design::DesignScale::shared().textSizeScale() && m_renderedDark == isDarkAppearance();
    m_renderedRevision = m_contentRevision;
    m_lastWidth = width;
    ++m_renders;
    m_renderedScale = design::DesignScale::shared().textSizeScale();
    m_renderedDark = isDarkAppearance();
    const bool deferred = m_defersLongText && text.size() >= deferredLength;
    const bool sameWay = deferred == m_deferred;
    if (!sameWay) {
        // Views are made for one way of laying out: the other makes its own.
        m_deferred = deferred;
        dropAllViews();
    }
    // A streaming reply parses again only what its last delta can have changed, and compares
    // only those blocks with their views. One that finished streaming here keeps the blocks its
    // stream parsed while they are in the same look: the whole text is parsed already.
    const bool streamed
        = m_viewsFollowStream && m_stream.continues(text, RowMetrics::replyBaseFont, m_textGeneration);
    const bool parsedAlready
        = widthAlone && sameWay && !m_viewsFollowStream && !m_streaming && !(m_deferred && streamed);
    if (m_deferred && text.size() >= lazyParseLength && parsedAlready && m_outline) {
        refitBlocks(width);
    } else if (m_deferred && text.size() >= lazyParseLength) {
        // Parsed where it shows (see settle), streaming or not: what is off screen counts with
        // estimates, and a text that grows is outlined again only at its end.
        const int unchanged = outlineBlocks();
        m_viewsFollowStream = false;
        m_stream = MarkdownStream();
        applyBlocks(m_parsed, width, unchanged);
    } else if (parsedAlready && !m_outline && !m_parsed.isEmpty()) {
        refitBlocks(width);
    } else if (m_streaming || (m_deferred && streamed)) {
        const QVector<MarkdownBlock> &blocks = m_stream.render(text, RowMetrics::replyBaseFont, m_textGeneration);
        const int kept = m_viewsFollowStream ? m_stream.keptBlocks() : 0;
        m_viewsFollowStream = true;
        setParsed({});
        m_outline.reset();
        applyBlocks(blocks, width, kept);
    } else {
        setParsed(MarkdownRenderer::renderMarkdownBlocks(text, RowMetrics::replyBaseFont, false));
        m_viewsFollowStream = false;
        m_outline.reset();
        applyBlocks(m_parsed, width, 0);
    }
    // Placed only when the view stands at the width it rendered for: laid out at a width it
    // does not show at (Qt's default of a view not placed yet, or the one it had before), every
    // block would be estimated for nothing; its host places it at the real one.
    updateGeometry();
    if (this->width() > 0 && contentWidthOf(this->width()) == contentWidthOf(width))
        doLayout(this->width(), true);
    update();
}

QStringList AssistantMessageBlockView::blockIdentity(const MarkdownBlock &block)
{
    QStringList identity;
    switch (block.kind) {
    case MarkdownBlock::Kind::paragraph:
        identity = QStringList { QStringLiteral("p"), block.text.text() };
        break;
    case MarkdownBlock::Kind::codeBlock:
        identity = QStringList { QStringLiteral("c"), block.language, block.rawCode };
        break;
    case MarkdownBlock::Kind::table:
        identity = QStringList { QStringLiteral("t") };
        for (const StyledText &header : block.headers)
            identity.append(header.text());
        for (const auto &row : block.rows) {
            identity.append(QString(QChar(0x1E)));
            for (const StyledText &cell : row)
                identity.append(cell.text());
        }
        break;
    case MarkdownBlock::Kind::heading:
        identity = QStringList { QStringLiteral("h"), QString::number(block.level), block.text.text() };
        break;
    }
    identity.append(QString::number(design::DesignScale::shared().textSizeScale()));
    identity.append(isDarkAppearance() ? QStringLiteral("dark") : QStringLiteral("light"));
    return identity;
}

int AssistantMessageBlockView::outlineBlocks()
{
    const double scale = design::DesignScale::shared().textSizeScale();
    const bool dark = isDarkAppearance();
    const bool sameText = m_outline && m_outlinedRevision == m_contentRevision && !m_viewsFollowStream;
    // Another width alone: the stretches parsed stay parsed.
    if (sameText && scale == m_outlinedScale && dark == m_outlinedDark)
        return 0;
    if (m_outline && !sameText && !m_viewsFollowStream && m_outlinedGeneration == m_textGeneration
        && m_length >= m_outlinedLength && scale == m_outlinedScale && dark == m_outlinedDark
        && m_parsed.size() == m_views.size())
        return growOutline();
    // The same text in another look: the stretches with views are parsed again and keep them
    // (updated in place by applyBlocks); one laid out before at the same text size counts with
    // the height it had.
    struct Kept {
        QVector<BlockWrapper *> views;
        int height = -1;
        bool continues = false;
    };
    QHash<int, Kept> kept;
    const int count = int(m_parsed.size());
    if (sameText && count == m_views.size()) {
        const bool measured = scale == m_outlinedScale && m_measuredWidth > 0 && m_measuredBlocks == count
            && m_blockBottoms.size() >= count;
        for (int i = 0; i < count;) {
            const int chunk = m_parsed[i].chunk;
            int last = i;
            while (last + 1 < count && m_parsed[last + 1].chunk == chunk)
                ++last;
            if (chunk >= 0) {
                Kept &k = kept[chunk];
                k.views = m_views.mid(i, last - i + 1);
                if (std::all_of(k.views.begin(), k.views.end(), [](BlockWrapper *w) { return w == nullptr; }))
                    k.views.clear();
                if (measured)
                    k.height = m_blockBottoms[last] - blockTop(i);
                k.continues = m_parsed[i].continuesParagraph;
            }
            i = last + 1;
        }
    } else {
        dropAllViews();
        m_outline = MarkdownRenderer::sharedOutline(shown(), m_textKey);
        m_wantsSettle = true;
    }
    QVector<MarkdownBlock> blocks;
    QVector<BlockWrapper *> views;
    blocks.reserve(m_outline->size());
    const MarkdownRenderer renderer(RowMetrics::replyBaseFont);
    for (int c = 0; c < m_outline->size(); ++c) {
        const MarkdownRenderer::OutlineChunk &chunk = m_outline->at(c);
        const Kept k = kept.value(c);
        if (!k.views.isEmpty()) {
            QVector<MarkdownBlock> parsed = renderer.parseChunk(m_content, chunk);
            if (parsed.size() == k.views.size()) {
                for (MarkdownBlock &block : parsed)
                    block.chunk = c;
                blocks.append(parsed);
                views.append(k.views);
                continue;
            }
            qDeleteAll(k.views);
            m_wantsSettle = true;
        }
        MarkdownBlock block = MarkdownBlock::placeholder(c, chunk.end - chunk.start, chunk.lines);
        block.continuesParagraph = c > 0 && chunk.continuesParagraph;
        if (k.height >= 0) {
            block.pendingWidth = m_measuredWidth;
            block.pendingHeight = k.height;
            block.continuesParagraph = k.continues;
        }
        blocks.append(block);
        views.append(nullptr);
    }
    setParsed(std::move(blocks));
    m_views = views;
    m_blockBottoms.resize(m_views.size());
    invalidateLayoutFrom(0);
    m_outlinedRevision = m_contentRevision;
    m_outlinedGeneration = m_textGeneration;
    m_outlinedLength = m_length;
    m_outlinedScale = scale;
    m_outlinedDark = dark;
    return 0;
}

int AssistantMessageBlockView::growOutline()
{
    // The stretches before the last two were closed on whole lines the new text keeps: they
    // stand, with their blocks, views and heights.
    const QVector<MarkdownRenderer::OutlineChunk> &old = *m_outline;
    const int resume = std::max(0, int(old.size()) - 2);
    auto chunks = std::make_shared<QVector<MarkdownRenderer::OutlineChunk>>(old.mid(0, resume));
    chunks->append(MarkdownRenderer::outline(shown(), old.at(resume)));
    // The stretch each block stands for: every stretch has one block at least, in order, and the
    // stand-in of one that parsed to nothing names none.
    QVector<int> owners(m_parsed.size());
    for (int i = 0, last = -1; i < m_parsed.size(); ++i)
        last = owners[i] = m_parsed[i].chunk >= 0 ? m_parsed[i].chunk : last + 1;
    int first = int(std::lower_bound(owners.begin(), owners.end(), resume) - owners.begin());
    QVector<MarkdownBlock> blocks = m_parsed.mid(0, first);
    QVector<BlockWrapper *> views = m_views.mid(0, first);
    int unchanged = first;
    bool leading = true;
    const MarkdownRenderer renderer(RowMetrics::replyBaseFont);
    int at = first;
    for (int c = resume; c < chunks->size(); ++c) {
        const MarkdownRenderer::OutlineChunk &chunk = chunks->at(c);
        int end = at;
        while (end < owners.size() && owners[end] == c)
            ++end;
        const bool sameStart = c < old.size() && old[c].start == chunk.start;
        // A stretch over the same characters shows the same blocks: kept as it was.
        if (sameStart && old[c].end == chunk.end && old[c].continuesParagraph == chunk.continuesParagraph
            && old[c].insideLine == chunk.insideLine && end > at) {
            blocks.append(m_parsed.mid(at, end - at));
            views.append(m_views.mid(at, end - at));
            if (leading)
                unchanged = int(blocks.size());
            at = end;
            continue;
        }
        leading = false;
        // One that starts where it did keeps its views when it parses to as many blocks.
        const QVector<BlockWrapper *> had = m_views.mid(at, end - at);
        at = end;
        if (std::any_of(had.begin(), had.end(), [](BlockWrapper *w) { return w != nullptr; })) {
            if (sameStart) {
                QVector<MarkdownBlock> parsed = renderer.parseChunk(m_content, chunk);
                if (parsed.size() == had.size()) {
                    for (MarkdownBlock &block : parsed)
                        block.chunk = c;
                    blocks.append(parsed);
                    views.append(had);
                    continue;
                }
            }
            qDeleteAll(had);
        }
        MarkdownBlock block = MarkdownBlock::placeholder(c, chunk.end - chunk.start, chunk.lines);
        block.continuesParagraph = c > 0 && chunk.continuesParagraph;
        blocks.append(block);
        views.append(nullptr);
    }
    // Stretches the new outline joined into fewer.
    for (int i = at; i < m_views.size(); ++i)
        delete m_views[i];
    setParsed(std::move(blocks));
    m_views = views;
    m_blockBottoms.resize(m_views.size());
    invalidateLayoutFrom(unchanged);
    m_outline = std::move(chunks);
    // Another view of this text (the one measuring it, or the chat shown again) picks it up.
    MarkdownRenderer::shareOutline(shown(), m_textKey, m_outline);
    m_wantsSettle = unchanged < m_views.size();
    m_outlinedRevision = m_contentRevision;
    m_outlinedLength = m_length;
    return unchanged;
}

int AssistantMessageBlockView::parseChunkAt(int index)
{
    const int chunk = m_parsed[index].chunk;
    QVector<MarkdownBlock> parsed
        = MarkdownRenderer(RowMetrics::replyBaseFont).parseChunk(m_content, m_outline->at(chunk));
    for (MarkdownBlock &block : parsed)
        block.chunk = chunk;
    if (parsed.isEmpty()) {
        // Nothing but blank text: it stays, as tall as nothing.
        MarkdownBlock empty = MarkdownBlock::placeholder(-1, 0, 0);
        empty.continuesParagraph = true;
        parsed.append(empty);
    }
    QVector<MarkdownBlock> blocks;
    blocks.reserve(m_parsed.size() + parsed.size() - 1);
    blocks.append(m_parsed.mid(0, index));
    blocks.append(parsed);
    blocks.append(m_parsed.mid(index + 1));
    setParsed(std::move(blocks));
    m_views.remove(index);
    m_views.insert(index, int(parsed.size()), nullptr);
    m_blockBottoms.resize(m_views.size());
    invalidateLayoutFrom(index);
    return int(parsed.size()) - 1;
}

void AssistantMessageBlockView::applyBlocks(const QVector<MarkdownBlock> &blocks, qreal width, int unchanged)
{
    const int contentWidth = contentWidthOf(width);
    // A table shares its columns out for one width: at another every block is looked at.
    if (contentWidth != m_appliedContentWidth)
        unchanged = 0;
    m_appliedContentWidth = contentWidth;
    const int before = int(m_views.size());
    unchanged = std::min({ unchanged, int(blocks.size()), before });
    if (before > blocks.size())
        invalidateLayoutFrom(int(blocks.size()));
    while (m_views.size() > blocks.size()) {
        delete m_views.last();
        m_views.removeLast();
    }
    m_views.resize(blocks.size());
    for (int i = unchanged; i < blocks.size(); ++i) {
        const MarkdownBlock &block = blocks[i];
        ++m_blocksCompared;
        BlockWrapper *wrapper = m_views[i];
        if (block.pending) {
            // Not parsed yet: no view until it shows.
            delete wrapper;
            m_views[i] = nullptr;
            invalidateLayoutFrom(i);
            continue;
        }
        if (!wrapper) {
            // Nothing to compare a block without a view with: its height is taken again.
            invalidateLayoutFrom(i);
            if (m_deferred)
                continue;
            m_views[i] = makeWrapper(block, contentWidth);
        } else {
            if (wrapper->continuesParagraph() != block.continuesParagraph) {
                wrapper->setContinuesParagraph(block.continuesParagraph);
                invalidateLayoutFrom(i);
            }
            const QStringList identity = blockIdentity(block);
            const bool same = wrapper->identity() == identity;
            const bool fits = block.kind != MarkdownBlock::Kind::table || wrapper->configuredWidth() == contentWidth;
            if (same && fits)
                continue;
            invalidateLayoutFrom(i);
            // The same table at another width keeps its cells: only its columns are shared again.
            auto *table = same ? qobject_cast<TableBlockView *>(wrapper->inner()) : nullptr;
            if (table) {
                table->setTableWidth(contentWidth);
                wrapper->setConfiguredWidth(contentWidth);
                continue;
            }
            if (updateWrapper(wrapper, block, contentWidth)) {
                wrapper->setIdentity(identity);
                wrapper->setConfiguredWidth(contentWidth);
                continue;
            }
            delete wrapper;
            m_views[i] = makeWrapper(block, contentWidth);
        }
        m_views[i]->setIdentity(blockIdentity(block));
        m_views[i]->setContinuesParagraph(block.continuesParagraph);
        m_views[i]->setConfiguredWidth(contentWidth);
    }
}

void AssistantMessageBlockView::refitBlocks(qreal width)
{
    const int contentWidth = contentWidthOf(width);
    if (contentWidth == m_appliedContentWidth)
        return;
    m_appliedContentWidth = contentWidth;
    // Text wraps at whatever width it is given; a table shares its columns out again.
    for (BlockWrapper *wrapper : std::as_const(m_views)) {
        if (!wrapper || wrapper->configuredWidth() == contentWidth)
            continue;
        if (auto *table = qobject_cast<TableBlockView *>(wrapper->inner()))
            table->setTableWidth(contentWidth);
        wrapper->setConfiguredWidth(contentWidth);
    }
    invalidateLayoutFrom(0);
}

QList<BlockWrapper *> AssistantMessageBlockView::wrappers() const
{
    QList<BlockWrapper *> made;
    for (BlockWrapper *wrapper : m_views)
        if (wrapper)
            made.append(wrapper);
    return made;
}

qsizetype AssistantMessageBlockView::parsedCharacters() const
{
    if (!m_outline || m_viewsFollowStream)
        return m_parsed.isEmpty() ? 0 : m_length;
    qsizetype parsed = 0;
    for (int i = 0, last = -1; i < m_parsed.size(); ++i) {
        const MarkdownBlock &block = m_parsed[i];
        if (!block.pending && block.chunk >= 0 && block.chunk != last && block.chunk < m_outline->size()) {
            parsed += m_outline->at(block.chunk).end - m_outline->at(block.chunk).start;
            last = block.chunk;
        }
    }
    return parsed;
}

qint64 AssistantMessageBlockView::totalBlockViewsMade()
{
    return g_viewsMade;
}

qint64 AssistantMessageBlockView::totalStackPasses()
{
    return g_stackPasses;
}

QList<int> AssistantMessageBlockView::recentStackPassWidths()
{
    return stackPassWidths();
}

bool AssistantMessageBlockView::makeView(int index)
{
    const MarkdownBlock &block = shownBlocks()[index];
    const int contentWidth = m_measuredWidth;
    if (!m_viewsFollowStream)
        forgetBlockHeight(m_parsed, index);
    BlockWrapper *wrapper = makeWrapper(block, contentWidth);
    wrapper->setIdentity(blockIdentity(block));
    wrapper->setContinuesParagraph(block.continuesParagraph);
    wrapper->setConfiguredWidth(contentWidth);
    m_views[index] = wrapper;
    const int top = blockTop(index);
    const int height = m_blockBottoms[index] - top;
    if (wrapper->heightForContentWidth(contentWidth) != height) {
        // Measured otherwise than it counted: taken again from here.
        invalidateLayoutFrom(index);
        return true;
    }
    if (width() > 0 && contentWidthOf(width()) == contentWidth) {
        wrapper->setGeometry(0, top, width(), height);
        wrapper->inner()->setGeometry(RowMetrics::blockInsetH, 0, contentWidth, height);
    }
    return false;
}

bool AssistantMessageBlockView::dropView(int index)
{
    BlockWrapper *wrapper = m_views[index];
    // What the view laid out since it was measured is remembered: without it the block counts
    // with that.
    const bool moved = index < m_measuredBlocks
        && wrapper->heightForContentWidth(m_measuredWidth) != m_blockBottoms[index] - blockTop(index);
    m_views[index] = nullptr;
    wrapper->hide();
    wrapper->deleteLater();
    if (!m_viewsFollowStream)
        forgetBlockHeight(m_parsed, index);
    if (moved)
        invalidateLayoutFrom(index);
    return moved;
}

void AssistantMessageBlockView::dropAllViews()
{
    for (BlockWrapper *&wrapper : m_views) {
        delete wrapper;
        wrapper = nullptr;
    }
    invalidateLayoutFrom(0);
}

int AssistantMessageBlockView::deferredBlockHeight(const MarkdownBlock &block, int contentWidth)
{
    if (block.pending) {
        if (block.chunk < 0)
            return 0;
        if (block.pendingWidth == contentWidth)
            return block.pendingHeight;
        return pendingEstimate(block.pendingLength, block.pendingLines, contentWidth);
    }
    switch (block.kind) {
    case MarkdownBlock::Kind::paragraph:
    case MarkdownBlock::Kind::heading:
        return TextBlockWidget::deferredHeight(block.text, design::designFont(RowMetrics::replyBaseFont, QFont::Normal),
                                               contentWidth);
    case MarkdownBlock::Kind::codeBlock:
        return CodeBlockCardView::deferredHeight(block.text, contentWidth);
    case MarkdownBlock::Kind::table:
        break;
    }
    return TableBlockView::deferredHeight(block.headers, block.rows, contentWidth);
}

void AssistantMessageBlockView::invalidateLayoutFrom(int index) const
{
    m_measuredBlocks = std::min(m_measuredBlocks, index);
    m_placedBlocks = std::min(m_placedBlocks, index);
}

bool AssistantMessageBlockView::updateWrapper(BlockWrapper *wrapper, const MarkdownBlock &block, int contentWidth)
{
    if (wrapper->kind() != kindOf(block))
        return false;
    switch (block.kind) {
    case MarkdownBlock::Kind::paragraph:
    case MarkdownBlock::Kind::heading:
        if (auto *text = qobject_cast<TextBlockWidget *>(wrapper->inner())) {
            text->setStyledText(block.text);
            return true;
        }
        return false;
    case MarkdownBlock::Kind::codeBlock:
        if (auto *card = qobject_cast<CodeBlockCardView *>(wrapper->inner())) {
            card->configure(block);
            return true;
        }
        return false;
    case MarkdownBlock::Kind::table:
        if (auto *table = qobject_cast<TableBlockView *>(wrapper->inner())) {
            table->configure(block.headers, block.rows, block.alignments, block.backgroundColor, contentWidth);
            return true;
        }
        return false;
    }
    return false;
}

BlockWrapper *AssistantMessageBlockView::makeWrapper(const MarkdownBlock &block, int contentWidth)
{
    QWidget *inner = nullptr;
    switch (block.kind) {
    case MarkdownBlock::Kind::paragraph:
    case MarkdownBlock::Kind::heading: {
        auto *text = new TextBlockWidget;
        text->setDefaultFormat(design::designFont(RowMetrics::replyBaseFont, QFont::Normal), StyleColor::of(ColorRole::label));
        text->setDeferredLayout(m_deferred);
        text->setStyledText(block.text);
        inner = text;
        break;
    }
    case MarkdownBlock::Kind::codeBlock: {
        auto *card = new CodeBlockCardView;
        card->setDeferredLayout(m_deferred);
        card->configure(block);
        inner = card;
        break;
    }
    case MarkdownBlock::Kind::table: {
        auto *table = new TableBlockView;
        table->setDeferredLayout(m_deferred);
        table->configure(block.headers, block.rows, block.alignments, block.backgroundColor, contentWidth);
        connect(table, &TableBlockView::columnDragFinished, this, [this] {
            forgetBlockHeights(m_parsed);
            invalidateLayoutFrom(0);
            relayout();
            Q_EMIT heightInvalidated();
        });
        inner = table;
        break;
    }
    }
    auto *wrapper = new BlockWrapper(kindOf(block), inner, this);
    ++g_viewsMade;
    // After the paint that found it, not inside it.
    if (auto *text = qobject_cast<TextBlockWidget *>(inner)) {
        connect(text, &TextBlockWidget::estimateCorrected, this, [this, wrapper] { estimateCorrected(wrapper); },
                Qt::QueuedConnection);
    } else if (auto *card = qobject_cast<CodeBlockCardView *>(inner)) {
        connect(card, &CodeBlockCardView::estimateCorrected, this, [this, wrapper] { estimateCorrected(wrapper); },
                Qt::QueuedConnection);
    }
    // Sized before showing, so showing lays nothing out at a default width.
    inner->resize(contentWidth, 1);
    wrapper->resize(contentWidth + 2 * RowMetrics::blockInsetH, 1);
    wrapper->show();
    return wrapper;
}

int AssistantMessageBlockView::doLayout(int width, bool apply) const
{
    const int contentWidth = contentWidthOf(width);
    const QVector<MarkdownBlock> &blocks = shownBlocks();
    const int count = int(m_views.size());
    if (contentWidth != m_measuredWidth) {
        m_measuredWidth = contentWidth;
        m_measuredBlocks = 0;
    }
    m_blockBottoms.resize(count);
    // A stream's blocks change in place: only a finished parse is remembered by its address.
    QVector<int> *memo = m_deferred && !m_viewsFollowStream && m_measuredBlocks < count && count == blocks.size()
        ? &blockHeightMemo(blocks, contentWidth)
        : nullptr;
    if (m_measuredBlocks == 0 && count > 0) {
        ++g_stackPasses;
        stackPassWidths().append(contentWidth);
        if (stackPassWidths().size() > recentPassWidths)
            stackPassWidths().removeFirst();
    }
    for (int i = m_measuredBlocks; i < count; ++i) {
        const BlockWrapper *wrapper = m_views[i];
        int y = i > 0 ? m_blockBottoms[i - 1] : 0;
        if (i > 0 && !blocks[i].continuesParagraph)
            y += RowMetrics::blockSpacing;
        int height = 0;
        if (wrapper) {
            height = wrapper->heightForContentWidth(contentWidth);
        } else if (memo) {
            int &known = (*memo)[i];
            if (known < 0)
                known = deferredBlockHeight(blocks[i], contentWidth);
            height = known;
        } else {
            height = deferredBlockHeight(blocks[i], contentWidth);
        }
        m_blockBottoms[i] = y + height;
        ++m_blocksLaidOut;
    }
    m_measuredBlocks = count;
    if (apply) {
        if (width != m_placedWidth) {
            m_placedWidth = width;
            m_placedBlocks = 0;
        }
        for (int i = m_placedBlocks; i < count; ++i) {
            BlockWrapper *wrapper = m_views[i];
            if (!wrapper)
                continue;
            const int top = blockTop(i);
            const int height = m_blockBottoms[i] - top;
            wrapper->setGeometry(0, top, width, height);
            wrapper->inner()->setGeometry(RowMetrics::blockInsetH, 0, contentWidth, height);
            ++m_blocksLaidOut;
        }
        m_placedBlocks = count;
    }
    return count > 0 ? m_blockBottoms[count - 1] : 0;
}

std::optional<RowWidget::TextPlace> AssistantMessageBlockView::textPlaceAt(int y, int *lineTop) const
{
    const int count = int(m_views.size());
    if (count == 0 || m_measuredBlocks < count)
        return std::nullopt;
    const QVector<MarkdownBlock> &blocks = shownBlocks();
    const int index = std::min(
        int(std::upper_bound(m_blockBottoms.begin(), m_blockBottoms.begin() + count, y) - m_blockBottoms.begin()),
        count - 1);
    const int top = blockTop(index);
    TextPlace place;
    place.chunk = blocks[index].chunk;
    // Counted from its stretch's first block: the stretches before it may be parsed or not.
    int first = place.chunk >= 0 ? index : 0;
    while (place.chunk >= 0 && first > 0 && blocks[first - 1].chunk == place.chunk)
        --first;
    place.block = index - first;
    *lineTop = std::max(y, top);
    const BlockWrapper *wrapper = m_views[index];
    const auto *text = wrapper ? qobject_cast<const TextBlockWidget *>(wrapper->inner()) : nullptr;
    if (text && !blocks[index].pending) {
        place.position = text->positionAt(QPointF(0, std::max(0, y - top)));
        if (place.position >= 0) {
            *lineTop = top + int(std::lround(text->lineTopOf(place.position, text->width())));
            return place;
        }
    }
    place.position = -1;
    place.fraction = qreal(std::max(0, y - top)) / std::max(1, m_blockBottoms[index] - top);
    return place;
}

std::optional<int> AssistantMessageBlockView::textPlaceTop(const TextPlace &place, int width) const
{
    // Measured at the width asked, as the host measures the row.
    heightForWidth(width);
    const int count = int(m_views.size());
    if (count == 0)
        return std::nullopt;
    const QVector<MarkdownBlock> &blocks = shownBlocks();
    int index = place.block;
    if (place.chunk >= 0) {
        const auto first = std::find_if(blocks.begin(), blocks.end(),
                                        [&](const MarkdownBlock &block) { return block.chunk == place.chunk; });
        if (first == blocks.end())
            return std::nullopt;
        index = int(first - blocks.begin());
        // A stretch not parsed now stands as one block: its top, until it is parsed where it shows.
        if (first->pending)
            return blockTop(index);
        index = std::min(index + place.block, count - 1);
        while (index > 0 && blocks[index].chunk != place.chunk)
            --index;
    }
    if (index < 0 || index >= count)
        return std::nullopt;
    const int top = blockTop(index);
    const BlockWrapper *wrapper = m_views[index];
    const auto *text = wrapper ? qobject_cast<const TextBlockWidget *>(wrapper->inner()) : nullptr;
    if (text && place.position >= 0 && !blocks[index].pending)
        return top + int(std::lround(text->lineTopOf(place.position, contentWidthOf(width))));
    return top + int(std::lround(place.fraction * (m_blockBottoms[index] - top)));
}

int AssistantMessageBlockView::blockTop(int index) const
{
    if (index <= 0)
        return 0;
    return m_blockBottoms[index - 1] + (shownBlocks()[index].continuesParagraph ? 0 : RowMetrics::blockSpacing);
}

bool AssistantMessageBlockView::settle(int top, int bottom, int anchorY, int *grownAbove)
{
    if (grownAbove)
        *grownAbove = 0;
    int count = int(m_views.size());
    if (!m_deferred || m_measuredBlocks < count || m_measuredWidth < 0 || count == 0)
        return false;
    m_wantsSettle = false;
    const int outerWidth = m_measuredWidth + 2 * RowMetrics::blockInsetH;
    // The anchor is held as a block and a place in it: every block above it that is measured
    // anew moves it, and the host moves the screen by as much, so the lines shown stay still.
    int anchorBlock = int(std::upper_bound(m_blockBottoms.begin(), m_blockBottoms.begin() + count, anchorY)
                          - m_blockBottoms.begin());
    const int anchorOffset = anchorY - (anchorBlock < count ? blockTop(anchorBlock) : m_blockBottoms[count - 1]);
    int grownInAnchorBlock = 0;
    // How far the anchor has moved in the stack so far; the screen's range moves with it.
    const auto shift = [&] {
        doLayout(outerWidth, false);
        return (anchorBlock < count ? blockTop(anchorBlock) + grownInAnchorBlock : m_blockBottoms[count - 1])
            + anchorOffset - anchorY;
    };
    // Views for the blocks on screen and half a screen each way; views far from it go, unless
    // they hold the focus.
    const int margin = std::max(200, (bottom - top) / 2);
    const int keep = 3 * margin;
    const QWidget *focus = QApplication::focusWidget();
    int first = -1;
    for (int i = 0; i < count; ++i) {
        BlockWrapper *wrapper = m_views[i];
        if (wrapper && (m_blockBottoms[i] <= top - keep || blockTop(i) >= bottom + keep)
            && !(focus && wrapper->isAncestorOf(focus)) && dropView(i) && first < 0)
            first = i;
    }
    int moved = shift();
    if (const int folded = foldFarStretches(top + moved - keep, bottom + moved + keep, &anchorBlock); folded >= 0) {
        count = int(m_views.size());
        if (first >= 0)
            first = std::min(first, folded);
    }
    // Stretches of the text not parsed yet that come near the screen are parsed: their blocks
    // take their place. The anchor inside one keeps its distance from the stretch's top.
    for (;;) {
        int pending = -1;
        const auto from
            = std::upper_bound(m_blockBottoms.begin(), m_blockBottoms.begin() + count, top + moved - margin);
        for (int i = int(from - m_blockBottoms.begin()); i < count && blockTop(i) < bottom + moved + margin;
             ++i) {
            if (shownBlocks()[i].pending && shownBlocks()[i].chunk >= 0) {
                pending = i;
                break;
            }
        }
        if (pending < 0)
            break;
        const int added = parseChunkAt(pending);
        count += added;
        if (pending < anchorBlock)
            anchorBlock += added;
        if (first < 0 || pending < first)
            first = pending;
        moved = shift();
    }
    const auto near = std::upper_bound(m_blockBottoms.begin(), m_blockBottoms.begin() + count, top + moved - margin);
    for (int i = int(near - m_blockBottoms.begin()); i < count && blockTop(i) < bottom + moved + margin; ++i) {
        if (m_views[i] || shownBlocks()[i].pending || !makeView(i))
            continue;
        if (first < 0 || i < first)
            first = i;
        moved = shift();
    }
    // The first block reaching below the screen's top, then on while blocks start above its
    // bottom; each placed where the blocks measured before it put it.
    const auto from = std::upper_bound(m_blockBottoms.begin(), m_blockBottoms.begin() + count, top + moved);
    for (int i = int(from - m_blockBottoms.begin()); i < count; ++i) {
        const int y = blockTop(i) - moved;
        if (y >= bottom)
            break;
        BlockWrapper *wrapper = m_views[i];
        if (!wrapper)
            continue;
        int above = 0;
        bool changed = false;
        if (auto *text = qobject_cast<TextBlockWidget *>(wrapper->inner()))
            changed = text->settle(m_measuredWidth, top - y, bottom - y, anchorY - y, &above);
        else if (auto *part = qobject_cast<RowWidget *>(wrapper->inner()))
            changed = part->settle(m_measuredWidth, top - y, bottom - y, anchorY - y, &above);
        if (changed) {
            if (first < 0 || i < first)
                first = i;
            invalidateLayoutFrom(i);
            if (i == anchorBlock)
                grownInAnchorBlock += above;
            moved = shift();
        }
    }
    if (grownAbove)
        *grownAbove = moved;
    if (first < 0)
        return false;
    // Measured as it went; placed from the first change.
    m_placedBlocks = std::min(m_placedBlocks, first);
    if (width() > 0 && contentWidthOf(width()) == m_measuredWidth)
        doLayout(width(), true);
    return true;
}

int AssistantMessageBlockView::foldFarStretches(int top, int bottom, int *anchorBlock)
{
    const int count = int(m_views.size());
    if (!m_outline || m_viewsFollowStream || m_measuredBlocks < count || m_parsed.size() != count)
        return -1;
    // The runs of blocks a parsed stretch became, wholly outside [top, bottom), with no view and
    // not holding the anchor.
    const auto runEnd = [&](int i) {
        int last = i;
        while (last + 1 < count && m_parsed[last + 1].chunk == m_parsed[i].chunk)
            ++last;
        return last;
    };
    const auto folds = [&](int i, int last) {
        const int chunk = m_parsed[i].chunk;
        return chunk >= 0 && chunk < m_outline->size() && !m_parsed[i].pending
            && (m_blockBottoms[last] <= top || blockTop(i) >= bottom)
            && !(*anchorBlock >= i && *anchorBlock <= last)
            && std::all_of(m_views.begin() + i, m_views.begin() + last + 1, [](BlockWrapper *w) { return !w; });
    };
    int firstFolded = -1;
    for (int i = 0; i < count && firstFolded < 0;) {
        const int last = runEnd(i);
        if (folds(i, last))
            firstFolded = i;
        i = last + 1;
    }
    if (firstFolded < 0)
        return -1;
    QVector<MarkdownBlock> blocks = m_parsed.mid(0, firstFolded);
    QVector<BlockWrapper *> views = m_views.mid(0, firstFolded);
    QVector<int> bottoms = m_blockBottoms.mid(0, firstFolded);
    int anchor = *anchorBlock;
    for (int i = firstFolded; i < count;) {
        const int last = runEnd(i);
        if (!folds(i, last)) {
            blocks.append(m_parsed.mid(i, last - i + 1));
            views.append(m_views.mid(i, last - i + 1));
            bottoms.append(m_blockBottoms.mid(i, last - i + 1));
            i = last + 1;
            continue;
        }
        // It counts with the height it measured, so nothing moves.
        const MarkdownRenderer::OutlineChunk &chunk = m_outline->at(m_parsed[i].chunk);
        MarkdownBlock block = MarkdownBlock::placeholder(m_parsed[i].chunk, chunk.end - chunk.start, chunk.lines);
        block.continuesParagraph = m_parsed[i].continuesParagraph;
        block.pendingWidth = m_measuredWidth;
        block.pendingHeight = m_blockBottoms[last] - blockTop(i);
        blocks.append(block);
        views.append(nullptr);
        bottoms.append(m_blockBottoms[last]);
        if (last < *anchorBlock)
            anchor -= last - i;
        i = last + 1;
    }
    *anchorBlock = anchor;
    setParsed(std::move(blocks));
    m_views = std::move(views);
    m_blockBottoms = std::move(bottoms);
    m_measuredBlocks = int(m_views.size());
    m_placedBlocks = std::min(m_placedBlocks, firstFolded);
    return firstFolded;
}

void AssistantMessageBlockView::estimateCorrected(BlockWrapper *wrapper)
{
    // A view let go of meanwhile left its height in the memory its block counts with.
    const int index = int(m_views.indexOf(wrapper));
    invalidateLayoutFrom(std::max(index, 0));
    relayout();
}

int AssistantMessageBlockView::pendingEstimate(int length, int lines, int contentWidth)
{
    // The body font's mean advance and line height, per text size: each line is taken to wrap
    // half a line past what its characters fill.
    static double scale = -1;
    static qreal advance = 7;
    static qreal lineHeight = 17;
    if (const double now = design::DesignScale::shared().textSizeScale(); now != scale) {
        const QFontMetricsF metrics(design::designFont(RowMetrics::replyBaseFont, QFont::Normal));
        advance = std::max<qreal>(1, metrics.averageCharWidth());
        lineHeight = metrics.lineSpacing();
        scale = now;
    }
    const qreal rows = 0.5 * lines + qreal(length) * advance / std::max(1, contentWidth);
    return int(std::ceil(std::max<qreal>(1, rows) * lineHeight));
}

int AssistantMessageBlockView::measureHeight(const QString &content, bool isStreaming, int width)
{
    const QVector<MarkdownBlock> blocks = MarkdownRenderer::renderMarkdownBlocks(content, RowMetrics::replyBaseFont,
                                                                                 isStreaming);
    const int w = contentWidthOf(width);
    int total = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        const MarkdownBlock &block = blocks[i];
        if (i > 0 && !block.continuesParagraph)
            total += RowMetrics::blockSpacing;
        switch (block.kind) {
        case MarkdownBlock::Kind::paragraph:
        case MarkdownBlock::Kind::heading:
            total += TextBlockWidget::measureHeight(block.text, w,
                                                    design::designFont(RowMetrics::replyBaseFont, QFont::Normal));
            break;
        case MarkdownBlock::Kind::codeBlock:
            total += CodeBlockCardView::measureHeight(block.text, w);
            break;
        case MarkdownBlock::Kind::table:
            total += TableBlockView::measureHeight(block.headers, block.rows, w);
            break;
        }
    }
    return total;
}

qreal AssistantMessageBlockView::estimateAssistantTextHeight(const QString &content, qreal width)
{
    const qreal w = std::max<qreal>(1, width - 2 * RowMetrics::blockInsetH);
    QFont font = design::designFont(RowMetrics::replyBaseFont, QFont::Normal);
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, w, 1e9), Qt::TextWordWrap, content);
    const int fences = int(content.split(QStringLiteral("```")).size());
    int tableLines = 0;
    for (const QString &line : content.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1Char('|')) && !trimmedSpaces(line).isEmpty())
            ++tableLines;
    }
    const int paragraphs = int(content.split(QStringLiteral("\n\n")).size());
    return bounds.height() + ((fences - 1) / 2) * RowMetrics::estimateCodeBlock + tableLines * RowMetrics::estimateTableLine
        + (paragraphs - 1) * RowMetrics::estimateParagraphGap;
}

bool AssistantMessageBlockView::hasStructuredMarkdown(const QString &text)
{
    return text.contains(QStringLiteral("```")) || text.contains(QStringLiteral("\n|"))
        || text.startsWith(QLatin1Char('|'));
}

} // namespace corvane::transcript
