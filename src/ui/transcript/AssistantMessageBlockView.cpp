#include "ui/transcript/AssistantMessageBlockView.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/CodeBlockCardView.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TableBlockView.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace corvane::transcript {

namespace {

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

void AssistantMessageBlockView::observeAppearance()
{
    // Fonts follow the text-size scale and code colours the appearance: both re-render every
    // block, which the identities see.
    const double scale = design::DesignScale::shared().textSizeScale();
    const bool dark = isDarkAppearance();
    if (m_renders > 0 && (scale != m_renderedScale || dark != m_renderedDark)) {
        m_lastContent.reset();
        renderRule(m_content, m_lastWidth);
    }
    m_renderedScale = scale;
    m_renderedDark = dark;
}

void AssistantMessageBlockView::setContent(const QString &content)
{
    if (content == m_content)
        return;
    m_content = content;
    // Not Qt's default size of a view never placed: the width it was last given.
    renderRule(m_content, m_width);
}

void AssistantMessageBlockView::applyWidth(qreal width)
{
    m_width = width;
    renderRule(m_content, width);
}

void AssistantMessageBlockView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth(width());
    doLayout(width(), true);
}

int AssistantMessageBlockView::heightForWidth(int width) const
{
    const_cast<AssistantMessageBlockView *>(this)->renderRule(m_content, width);
    return doLayout(width, false);
}

void AssistantMessageBlockView::renderRule(const QString &text, qreal width)
{
    if (width <= 0)
        return;
    if (m_lastContent && text == *m_lastContent && std::abs(width - m_lastWidth) < 0.5)
        return;
    m_lastContent = text;
    m_lastWidth = width;
    ++m_renders;
    m_renderedScale = design::DesignScale::shared().textSizeScale();
    m_renderedDark = isDarkAppearance();
    const bool deferred = m_defersLongText && text.size() >= deferredLength;
    if (deferred != m_deferred) {
        m_deferred = deferred;
        for (BlockWrapper *wrapper : std::as_const(m_wrappers))
            if (auto *block = qobject_cast<TextBlockWidget *>(wrapper->inner()))
                block->setDeferredLayout(deferred);
        invalidateLayoutFrom(0);
    }
    // A streaming reply parses again only what its last delta can have changed, and compares
    // only those blocks with their views.
    if (m_streaming) {
        const QVector<MarkdownBlock> &blocks = m_stream.render(text, RowMetrics::replyBaseFont);
        applyBlocks(blocks, width, m_viewsFollowStream ? m_stream.keptBlocks() : 0);
        m_viewsFollowStream = true;
    } else {
        applyBlocks(MarkdownRenderer::renderMarkdownBlocks(text, RowMetrics::replyBaseFont, false), width, 0);
        m_viewsFollowStream = false;
    }
    relayout();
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

void AssistantMessageBlockView::applyBlocks(const QVector<MarkdownBlock> &blocks, qreal width, int unchanged)
{
    const int contentWidth = contentWidthOf(width);
    // A table shares its columns out for one width: at another every block is looked at.
    if (contentWidth != m_appliedContentWidth)
        unchanged = 0;
    m_appliedContentWidth = contentWidth;
    unchanged = std::min({ unchanged, int(blocks.size()), int(m_wrappers.size()) });
    if (m_wrappers.size() > blocks.size())
        invalidateLayoutFrom(int(blocks.size()));
    while (m_wrappers.size() > blocks.size())
        delete m_wrappers.takeLast();
    for (int i = unchanged; i < blocks.size(); ++i) {
        const MarkdownBlock &block = blocks[i];
        const QStringList identity = blockIdentity(block);
        ++m_blocksCompared;
        if (i < m_wrappers.size()) {
            BlockWrapper *wrapper = m_wrappers[i];
            if (wrapper->continuesParagraph() != block.continuesParagraph) {
                wrapper->setContinuesParagraph(block.continuesParagraph);
                invalidateLayoutFrom(i);
            }
            const bool fits = block.kind != MarkdownBlock::Kind::table || wrapper->configuredWidth() == contentWidth;
            if (wrapper->identity() == identity && fits)
                continue;
            invalidateLayoutFrom(i);
            if (updateWrapper(wrapper, block, contentWidth)) {
                wrapper->setIdentity(identity);
                wrapper->setConfiguredWidth(contentWidth);
                continue;
            }
            delete wrapper;
            m_wrappers[i] = makeWrapper(block, contentWidth);
        } else {
            invalidateLayoutFrom(i);
            m_wrappers.append(makeWrapper(block, contentWidth));
        }
        m_wrappers[i]->setIdentity(identity);
        m_wrappers[i]->setContinuesParagraph(block.continuesParagraph);
        m_wrappers[i]->setConfiguredWidth(contentWidth);
    }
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
            card->configure(block.language, block.text, block.rawCode, block.backgroundColor);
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
        card->configure(block.language, block.text, block.rawCode, block.backgroundColor);
        inner = card;
        break;
    }
    case MarkdownBlock::Kind::table: {
        auto *table = new TableBlockView;
        table->configure(block.headers, block.rows, block.alignments, block.backgroundColor, contentWidth);
        connect(table, &TableBlockView::columnDragFinished, this, [this] {
            invalidateLayoutFrom(0);
            relayout();
            Q_EMIT heightInvalidated();
        });
        inner = table;
        break;
    }
    }
    auto *wrapper = new BlockWrapper(kindOf(block), inner, this);
    if (auto *text = qobject_cast<TextBlockWidget *>(inner)) {
        // After the paint that found it, not inside it.
        connect(text, &TextBlockWidget::estimateCorrected, this, [this, wrapper] { estimateCorrected(wrapper); },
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
    const int count = int(m_wrappers.size());
    if (contentWidth != m_measuredWidth) {
        m_measuredWidth = contentWidth;
        m_measuredBlocks = 0;
    }
    m_blockBottoms.resize(count);
    for (int i = m_measuredBlocks; i < count; ++i) {
        BlockWrapper *wrapper = m_wrappers[i];
        int y = i > 0 ? m_blockBottoms[i - 1] : 0;
        if (i > 0 && !wrapper->continuesParagraph())
            y += RowMetrics::blockSpacing;
        m_blockBottoms[i] = y + wrapper->heightForContentWidth(contentWidth);
        ++m_blocksLaidOut;
    }
    m_measuredBlocks = count;
    if (apply) {
        if (width != m_placedWidth) {
            m_placedWidth = width;
            m_placedBlocks = 0;
        }
        for (int i = m_placedBlocks; i < count; ++i) {
            BlockWrapper *wrapper = m_wrappers[i];
            const int bottom = m_blockBottoms[i];
            const int height = bottom - (i > 0 ? m_blockBottoms[i - 1] : 0)
                - (i > 0 && !wrapper->continuesParagraph() ? RowMetrics::blockSpacing : 0);
            wrapper->setGeometry(0, bottom - height, width, height);
            wrapper->inner()->setGeometry(RowMetrics::blockInsetH, 0, contentWidth, height);
            ++m_blocksLaidOut;
        }
        m_placedBlocks = count;
    }
    return count > 0 ? m_blockBottoms[count - 1] : 0;
}

int AssistantMessageBlockView::blockTop(int index) const
{
    if (index <= 0)
        return 0;
    return m_blockBottoms[index - 1] + (m_wrappers[index]->continuesParagraph() ? 0 : RowMetrics::blockSpacing);
}

bool AssistantMessageBlockView::settle(int top, int bottom, int anchorY, int *grownAbove)
{
    if (grownAbove)
        *grownAbove = 0;
    const int count = int(m_wrappers.size());
    if (!m_deferred || m_measuredBlocks < count || m_measuredWidth < 0)
        return false;
    int first = -1;
    int grown = 0;
    // The first block reaching below `top`, then on while blocks start above `bottom`.
    const auto from = std::upper_bound(m_blockBottoms.begin(), m_blockBottoms.begin() + count, top);
    for (int i = int(from - m_blockBottoms.begin()); i < count; ++i) {
        const int y = blockTop(i);
        if (y >= bottom)
            break;
        auto *text = qobject_cast<TextBlockWidget *>(m_wrappers[i]->inner());
        int above = 0;
        if (text && text->settle(top - y, bottom - y, anchorY - y, &above)) {
            if (first < 0)
                first = i;
            grown += above;
        }
    }
    if (grownAbove)
        *grownAbove = grown;
    if (first < 0)
        return false;
    invalidateLayoutFrom(first);
    if (width() > 0 && contentWidthOf(width()) == m_measuredWidth)
        doLayout(width(), true);
    return true;
}

void AssistantMessageBlockView::estimateCorrected(BlockWrapper *wrapper)
{
    const int index = int(m_wrappers.indexOf(wrapper));
    if (index < 0)
        return;
    invalidateLayoutFrom(index);
    relayout();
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
