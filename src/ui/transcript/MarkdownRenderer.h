#pragma once

#include "ui/transcript/CodeHighlighter.h"
#include "ui/transcript/MarkdownBlock.h"
#include "ui/transcript/StyledText.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QVector>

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

    // Fonts for base × the text-size scale, read now.
    explicit MarkdownRenderer(qreal baseFontSize);

    // The entry point: cached by appearance, effective size and text, unless streaming.
    static QVector<MarkdownBlock> renderMarkdownBlocks(const QString &text, qreal baseFontSize, bool isStreaming);
    // Empties the block and highlighted-code caches (after an appearance change).
    static void clearCaches();
    // Also empties the inline-run cache, for measuring a cold render.
    static void clearAllCaches();

    static int blockCacheSize();
    static bool isBlockCached(const QString &text, qreal baseFontSize);
    static int inlineCacheSize();
    bool isInlineCached(QStringView line) const;

    QVector<MarkdownBlock> parseMarkdown(const QString &text) const;

    // Styling.
    static FontRamp makeFontRamp(qreal size);
    StyledText renderInline(QStringView line) const;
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
    void flushParagraph(StyledText &pending, QVector<MarkdownBlock> &blocks) const;
    MarkdownBlock makeCodeBlock(const QString &code, const QString &language) const;
    std::pair<MarkdownBlock, int> parseTable(const QVector<QStringView> &lines, int start) const;
    StyledText scanInline(const QString &line) const;
    QString inlineKey(QStringView line) const;

    qreal m_size;
    FontRamp m_fonts;
};

} // namespace corvane::transcript
