#pragma once

#include "ui/transcript/MarkdownBlock.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/RowParts.h"

#include <optional>

namespace corvane::transcript {

// One block of a reply inside the stack: its view 16 in from each side, and what it shows.
class BlockWrapper : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { paragraph, heading, codeBlock, table };

    BlockWrapper(Kind kind, QWidget *inner, QWidget *parent);
    Kind kind() const { return m_kind; }
    QWidget *inner() const { return m_inner; }
    const QStringList &identity() const { return m_identity; }
    void setIdentity(const QStringList &identity) { m_identity = identity; }
    // A piece of the paragraph above: it follows without the gap between blocks.
    bool continuesParagraph() const { return m_continues; }
    void setContinuesParagraph(bool continues) { m_continues = continues; }
    // The text width a table's columns were shared out for.
    int configuredWidth() const { return m_configuredWidth; }
    void setConfiguredWidth(int width) { m_configuredWidth = width; }
    int heightForContentWidth(int width) const;

private:
    Kind m_kind;
    QWidget *m_inner;
    QStringList m_identity;
    bool m_continues = false;
    int m_configuredWidth = 0;
};

// An assistant reply as a stack of block views: paragraphs and headings as text, code as cards,
// tables as table views. Renders only when the text changes or the width moves by half a pixel or
// more, keeps the view of every block whose text is unchanged, and updates or replaces the rest.
class AssistantMessageBlockView : public RowWidget
{
    Q_OBJECT
public:
    explicit AssistantMessageBlockView(QWidget *parent = nullptr);
    ~AssistantMessageBlockView() override;

    // The reply's text as shown. The view holds the record's own string, which may have grown
    // past what shows until the view takes the rest (growContent).
    QString content() const { return m_length == m_content.size() ? m_content : m_content.left(m_length); }
    qsizetype contentSize() const { return m_length; }
    void setContent(const QString &content);
    // A text equal to the one shown: the view keeps the caller's copy instead of its own.
    void adoptContent(const QString &content);
    // Whether `content` is the string the view holds (what shows is its start: the holder
    // only ever grows it in place), and whether it is the text shown, told without comparing
    // where it is the string held.
    bool sharesString(const QString &content) const { return !m_content.isNull() && content.isSharedWith(m_content); }
    bool shows(const QString &content) const
    {
        return content.size() == m_length && (sharesString(content) || shown() == QStringView(content));
    }
    // `content` goes on from the text shown: the blocks before the last ones are kept unparsed.
    void growContent(const QString &content);
    // Around a write that keeps the holder's text where it is (an append): the view lets go of
    // the string it shares with the holder, so the write extends it without a copy, and takes
    // the string back after it, still showing the same start. True when it let go.
    bool lendContent(const QString &holders);
    void takeContentBack(const QString &holders);
    // Names the text and every text it grows into (0: none), for the outline other views share.
    void setTextKey(quint64 key) { m_textKey = key; }
    bool isStreaming() const { return m_streaming; }
    // Read at the next render; setting it renders nothing.
    void setStreaming(bool streaming) { m_streaming = streaming; }
    // The width the blocks are laid out for (a resize applies the widget's own).
    void applyWidth(qreal width);

    qreal lastWidth() const { return m_lastWidth; }
    int renderCount() const { return m_renders; }
    // The blocks shown, and the views made for them: every block has one unless the reply is
    // deferred, when only the blocks its host settled (on screen and near it) have; a long
    // reply's stretches not parsed yet count as one block each.
    int blockCount() const { return int(m_views.size()); }
    BlockWrapper *blockWrapper(int index) const { return m_views.value(index); }
    // The views made, in block order.
    QList<BlockWrapper *> wrappers() const;
    // Block views made by every reply since start; for tests and benchmarks.
    static qint64 totalBlockViewsMade();
    // Passes that measured a reply's blocks from its first, by every reply since start, and the
    // content widths of the last `recentPassWidths` of them, oldest first; for tests.
    static qint64 totalStackPasses();
    static QList<int> recentStackPassWidths();
    static constexpr int recentPassWidths = 64;
    // Blocks compared with what they show, and blocks measured or placed, since creation: a
    // streaming delta adds a few of each however long the reply is.
    int blocksCompared() const { return m_blocksCompared; }
    // The characters of a long reply's stretches held parsed; for tests.
    qsizetype parsedCharacters() const;
    int blocksLaidOut() const { return m_blocksLaidOut; }

    // A reply this long lays out only what is on screen: views for the blocks there, and inside
    // them only the lines there (see TextBlockWidget's deferred layout); every other block
    // counts with the height it had before or an estimate.
    static constexpr int deferredLength = 16384;
    // A deferred reply this long is parsed only where it shows, stretch by stretch (see
    // MarkdownRenderer::outline); a shorter one is parsed whole, which costs a few milliseconds.
    static constexpr int lazyParseLength = 4 * deferredLength;
    // For hosts that settle what they show (the transcript); read at the next render.
    void setDefersLongText(bool defers) { m_defersLongText = defers; }
    bool isDeferred() const { return m_deferred; }
    // Makes views for the blocks in and near [top, bottom) of the stack, as measured last, lets
    // go of those far from it, and lays out what in [top, bottom) counts with an estimate. True
    // when a height changed; `grownAbove` receives the growth above `anchorY`.
    bool settle(int top, int bottom, int anchorY, int *grownAbove);
    // A render left the text on screen without views (a new text, parsed where it shows): the
    // host settles again even when the height stays.
    bool wantsSettle() const { return m_deferred && m_wantsSettle; }
    // The place of the text at `y` of the stack as it stands, by its stretch, block and line.
    std::optional<TextPlace> textPlaceAt(int y, int *lineTop) const override;
    std::optional<int> textPlaceTop(const TextPlace &place, int width) const override;

    // The stack's height at `width` without building views.
    static int measureHeight(const QString &content, bool isStreaming, int width);
    static qreal estimateAssistantTextHeight(const QString &content, qreal width);
    static bool hasStructuredMarkdown(const QString &text);
    // What a block shows: its kind's tag and its plain texts (attributes take no part), with the
    // effective type size and appearance, which change every font and theme colour.
    static QStringList blockIdentity(const MarkdownBlock &block);

Q_SIGNALS:
    // A table column was dragged: the row's height may differ.
    void heightInvalidated();

public:
    // Measuring at a width lays the blocks out for it, so the answer is what will show.
    int heightForWidth(int width) const override;

protected:
    int doLayout(int width, bool apply) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void renderRule(qreal width);
    QStringView shown() const { return QStringView(m_content).left(m_length); }
    // `unchanged` leading blocks are known to show what their views show.
    void applyBlocks(const QVector<MarkdownBlock> &blocks, qreal width, int unchanged);
    // The blocks shown stand as they are at another width.
    void refitBlocks(qreal width);
    // The blocks from `index` on are measured and placed again at the next layout.
    void invalidateLayoutFrom(int index) const;
    bool updateWrapper(BlockWrapper *wrapper, const MarkdownBlock &block, int contentWidth);
    BlockWrapper *makeWrapper(const MarkdownBlock &block, int contentWidth);
    void observeAppearance();
    const QVector<MarkdownBlock> &shownBlocks() const { return m_viewsFollowStream ? m_stream.blocks() : m_parsed; }
    // The height a block without a view counts with (deferred only).
    static int deferredBlockHeight(const MarkdownBlock &block, int contentWidth);
    static int pendingEstimate(int length, int lines, int contentWidth);
    // Deferred and long: one block per stretch of the text, not parsed; in another look, the
    // stretches with views are parsed again and keep them, and a stretch laid out before at the
    // same text size counts with its height.
    // The blocks before the index returned stand as they were.
    int outlineBlocks();
    // The text went on from the one outlined: only its last two stretches are outlined again.
    int growOutline();
    // Parses the stretch block `index` stands for, its blocks taking its place; the blocks added.
    int parseChunkAt(int index);
    // Deferred: a view for block `index`, placed where the heights put it; true when it
    // measures otherwise than the block counted.
    bool makeView(int index);
    // True when the block's height differs without the view.
    bool dropView(int index);
    // Parsed stretches outside [top, bottom) without views stand for their text again, with the
    // height they measured (a reply read or streamed through keeps parsed only what is near the
    // screen). `anchorBlock` follows. The first block index that changed, or -1.
    int foldFarStretches(int top, int bottom, int *anchorBlock);
    void setParsed(QVector<MarkdownBlock> blocks);
    void dropAllViews();

    int blockTop(int index) const;
    void estimateCorrected(BlockWrapper *wrapper);

    // What shows is its first m_length characters.
    QString m_content;
    qsizetype m_length = 0;
    quint64 m_textKey = 0;
    bool m_streaming = false;
    bool m_defersLongText = false;
    bool m_deferred = false;
    // Bumped by every change of m_content, and by a rewrite alone for the stream: what was
    // rendered is told by these numbers, not by a copy of the text.
    quint64 m_contentRevision = 1;
    quint64 m_textGeneration = 1;
    std::optional<quint64> m_renderedRevision;
    qreal m_lastWidth = 0;
    qreal m_width = 0;
    int m_renders = 0;
    int m_blocksCompared = 0;
    mutable int m_blocksLaidOut = 0;
    // One entry per block shown; null where no view is made.
    QVector<BlockWrapper *> m_views;
    QVector<MarkdownBlock> m_parsed;
    MarkdownStream m_stream;
    std::shared_ptr<const QVector<MarkdownRenderer::OutlineChunk>> m_outline;
    quint64 m_outlinedRevision = 0;
    quint64 m_outlinedGeneration = 0;
    qsizetype m_outlinedLength = 0;
    double m_outlinedScale = 0;
    bool m_outlinedDark = false;
    bool m_wantsSettle = false;
    // The views show the stream's last blocks, so the blocks it kept need no comparing.
    bool m_viewsFollowStream = false;
    int m_appliedContentWidth = -1;
    // Block heights at one content width, and the bottom of each block: valid for the first
    // m_measuredBlocks blocks. The first m_placedBlocks views stand where they belong at
    // m_placedWidth. A delta changes the last blocks only, so only they are measured and placed.
    mutable QVector<int> m_blockBottoms;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredBlocks = 0;
    mutable int m_placedWidth = -1;
    mutable int m_placedBlocks = 0;
    double m_renderedScale = 0;
    bool m_renderedDark = false;
};

} // namespace corvane::transcript
