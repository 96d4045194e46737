#pragma once

#include "ui/transcript/CodeHighlighter.h"
#include "ui/transcript/MarkdownBlock.h"
#include "ui/transcript/StyledText.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <utility>

namespace corvane::transcript {

struct FontRamp {
    QFont body, bold, code, h1, h2, h3, h4, h5, h6;
};

// Turns one markdown text into blocks with the fonts of one base size. The grammar is a small
// line-based one of its own (fences at column 0, pipe tables, ATX headings, "- "/"* "/"• "
// bullets, "N. " numbers, paragraphs that blank lines never split); every line no rule claims
// is paragraph text. What lasts between renders lives in process-wide caches, each with its own
// lock, never two held at once.
class MarkdownRenderer
{
public:
    static constexpr int kBlockCacheLimit = 256;
    static constexpr int kInlineCacheLimit = 512;
    // A line this long is styled in segments (see renderInline); longer texts are never cached.
    static constexpr int kInlineSegmentLength = 2048;
    static constexpr int kInlineCachedLength = 4 * kInlineSegmentLength;
    // A paragraph this long is cut after its next non-blank line.
    static constexpr int kParagraphPieceLength = 1024;
    // A paragraph line with more than kLineRunLength characters after a piece's start is cut
    // after the last space between kLineCutFrom and kLineRunLength characters in (or at
    // kLineRunLength without one), as the text view's deferred layout cuts such a line: a reply
    // that is one endless line is parsed in pieces of bounded length. Such a line is never a
    // heading or part of a table.
    static constexpr int kLineRunLength = 8192;
    static constexpr int kLineCutFrom = 2048;

    // Where parsing can pick up: a line start with no paragraph piece, code block or table open,
    // or a cut inside a long paragraph line.
    struct ResumePoint {
        int offset = 0; // the line's first character, or the cut
        int blockCount = 0; // blocks before it
        bool continuesParagraph = false; // a cut paragraph goes on here
        bool insideLine = false; // the offset is a cut: what follows is the same line's text
    };

    // A stretch of a long text that parses on its own to the blocks it shows: it starts where a
    // parse picks up (a line start after a paragraph line with text, a heading, a closed fence or
    // a table, or a cut inside a long line) and ends before the next such start. A paragraph
    // going on across two stretches is cut there into two pieces, as a long one is anyway.
    struct OutlineChunk {
        int start = 0;
        int end = 0;
        bool continuesParagraph = false;
        bool insideLine = false;
        int lines = 0;
    };
    // Stretches start after at least this many characters.
    static constexpr int kChunkLength = 8192;
    // The stretches of `text`, read without styling anything.
    static QVector<OutlineChunk> outline(QStringView text);
    // The stretches of `text` from the start of `from`, one of the stretches its outline had
    // when it was shorter: those before the last two of a shorter text's outline stand as
    // they were, so a growing text is outlined again only from there.
    static QVector<OutlineChunk> outline(QStringView text, const OutlineChunk &from);
    // The same, remembered for the last few texts (the same string, not an equal one). `key`
    // (0: none) names a text and every text it grows into by appends: the outline of a shorter
    // one under it is picked up and outlined on from its last two stretches.
    static std::shared_ptr<const QVector<OutlineChunk>> sharedOutline(QStringView text, quint64 key = 0);
    // Remembers the outline a view grew for `text` under `key`, for the next view of that text.
    static void shareOutline(QStringView text, quint64 key, std::shared_ptr<const QVector<OutlineChunk>> chunks);
    // Characters read to outline texts since start; for tests and benchmarks.
    static qint64 charactersOutlined();

    // Fonts for base × the text-size scale, read now.
    explicit MarkdownRenderer(qreal baseFontSize);

    // The entry point: cached by appearance, effective size and text, unless streaming.
    static QVector<MarkdownBlock> renderMarkdownBlocks(const QString &text, qreal baseFontSize, bool isStreaming);
    // Empties the block and highlighted-code caches (after an appearance change).
    static void clearCaches();
    // Also empties the inline-run cache, for measuring a cold render.
    static void clearAllCaches();

    static int blockCacheSize();
    // Characters the parser has read since start, from where each parse picked up; for tests
    // and benchmarks.
    static qint64 charactersParsed();
    static bool isBlockCached(const QString &text, qreal baseFontSize);
    static int inlineCacheSize();
    bool isInlineCached(QStringView line) const;

    QVector<MarkdownBlock> parseMarkdown(const QString &text) const;
    // Parses `text` from `from` on, after the first from.blockCount `blocks`, which it keeps.
    // `resume` receives the last point before the text's last two lines: a text that keeps
    // everything before its last line and adds to it parses from there to the same blocks.
    void parseMarkdown(const QString &text, const ResumePoint &from, QVector<MarkdownBlock> &blocks,
                       ResumePoint *resume, qsizetype end = -1) const;
    // The blocks of one stretch of `text`, as the whole text's parse would show them.
    QVector<MarkdownBlock> parseChunk(const QString &text, const OutlineChunk &chunk) const;

    // Styling.
    static FontRamp makeFontRamp(qreal size);
    StyledText renderInline(QStringView line) const;
    // The whole line at once, uncached. `decided` (when given) is cleared when a marker looked
    // for its partner past the line's end: inside a longer line it may style otherwise.
    StyledText scanInline(const QString &line, bool *decided = nullptr) const;
    StyledText styledInlineCode(const QString &text) const;
    StyledText styledItalic(const QString &text) const;
    StyledText styledLink(const QString &label, const QString &target) const;
    StyledText styledHeading(const QString &text, int level) const;
    StyledText styledBulletItem(const QString &item) const;
    StyledText styledNumberedItem(const QString &item, const QString &numberPrefix) const;
    std::optional<HighlightedCode> highlightCode(const QString &code, const QString &language) const;
    static std::optional<StyleColor> highlightThemeBackground();
    // Makes every run bold (table header cells).
    static void applyBoldTrait(StyledText &text);

    // Grammar steps.
    static bool isTableSeparator(const QString &line);
    static QStringList splitTableCells(const QString &line);
    static QVector<TableAlignment> parseTableAlignments(const QString &separator, int columnCount);
    static std::optional<std::pair<int, QString>> parseHeading(const QString &line);

    qreal size() const { return m_size; }
    const FontRamp &fonts() const { return m_fonts; }
    TextFormat bodyFormat() const;
    StyleColor codeBlockBackground() const;

private:
    // Where the piece of a long line starting at `from` ends; only asked with more than
    // kLineRunLength characters after `from`.
    static qsizetype lineCut(QStringView line, qsizetype from);
    // Styles a paragraph line; `head` tells whether it holds the line's start (a bullet or a
    // number is seen there only).
    StyledText styledLine(QStringView line, bool head) const;
    void flushParagraph(StyledText &pending, bool &continues, QVector<MarkdownBlock> &blocks) const;
    MarkdownBlock makeCodeBlock(const QString &code, const QString &language) const;
    std::pair<MarkdownBlock, int> parseTable(const QVector<QStringView> &lines, int start) const;
    // Whether lines [start, start + 1] open a table, and the rows after them that belong to it.
    static bool opensTable(QStringView line, QStringView next);
    static bool isTableRow(QStringView line);
    StyledText renderCachedInline(QStringView line, bool *decided) const;
    QString inlineKey(QStringView line) const;

    qreal m_size;
    FontRamp m_fonts;
};

// A reply's blocks while it grows. A text of the last one's generation keeps it and adds to it: it
// is parsed again only from the last line start before the old text's last two lines, or from the
// last cut of a long line after it, and the blocks before it are kept as they were. The caller gives a text another generation when it is
// written anew; no copy of the text is held to compare. A text of another generation, or a new
// size or appearance, is parsed whole.
class MarkdownStream
{
public:
    const QVector<MarkdownBlock> &render(const QString &text, qreal baseFontSize, quint64 generation);
    // Whether render() would keep the blocks before its last ones (the same generation, size and
    // appearance, and a text at least as long).
    bool continues(const QString &text, qreal baseFontSize, quint64 generation) const;
    // Blocks the last render kept without parsing them.
    int keptBlocks() const { return m_kept; }
    const QVector<MarkdownBlock> &blocks() const { return m_blocks; }

private:
    quint64 m_generation = 0;
    qsizetype m_length = 0;
    qreal m_size = -1;
    bool m_dark = false;
    QVector<MarkdownBlock> m_blocks;
    MarkdownRenderer::ResumePoint m_resume;
    int m_kept = 0;
};

} // namespace corvane::transcript
