#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QTextCharFormat>
#include <QVector>

class QTextBlock;
class QTextDocument;
class QTextEdit;
class QTimer;

namespace corvane::transcript {

// Fonts and colours of the markdown source styling for one base size and palette.
struct MarkdownSourceStyle {
    QFont body, bold, italic, code, h1, h2, h3;
    QColor text, marker, codeBackground;

    // Sizes at base × the text-size scale, read now; colours from `palette`.
    static MarkdownSourceStyle make(qreal baseFontSize, const QPalette &palette);
};

// Styles markdown source in place: headings larger, bold, italic and code spans in their fonts,
// fences and markers dimmed. Formats live in the layout only, so the text, the undo stack and
// the selection are untouched; the block state carries whether a line is inside a fence.
//
// A large text is styled lazily: the blocks a change touches, and the first screenful after it,
// at once; the rest in short idle chunks, top to bottom, since a line's look depends on the lines
// above it (an open fence). `styleThrough` styles a stretch at once, for a view scrolled ahead.
class MarkdownStyler : public QObject
{
    Q_OBJECT
public:
    // Blocks styled at once after a change: more lines than any screen shows.
    static constexpr int kEagerBlocks = 200;
    // Characters styled in one idle chunk.
    static constexpr int kIdleChunkChars = 8 * 1024;

    explicit MarkdownStyler(QTextDocument *document);

    void setStyle(const MarkdownSourceStyle &style);
    const MarkdownSourceStyle &style() const { return m_style; }

    // Styles every pending block that starts at or before `position` now.
    void styleThrough(int position);
    // Whether blocks are still waiting for their idle styling.
    bool isStylingPending() const;

private:
    void contentsChanged(int from, int removed, int added);
    // Styles pending blocks from the frontier until `maxBlocks` blocks or `maxChars` characters
    // are done, or until `throughPosition` is passed when it is given.
    void advance(int maxBlocks, int maxChars, int throughPosition = -1);
    // Whether the block's formats changed.
    bool styleBlock(const QTextBlock &block);
    const QTextCharFormat &formatFor(quint8 font, bool marker, bool background);
    void scheduleIdle();
    void idleStep();

    QTextDocument *m_document;
    MarkdownSourceStyle m_style;
    bool m_hasStyle = false;
    // Blocks before the frontier are styled; a stretch after it, [tailStart, tailEnd), still holds
    // styling that stays right if the state entering it is unchanged.
    int m_frontier = 0;
    int m_tailStart = -1;
    int m_tailEnd = -1;
    QVector<QTextCharFormat> m_formats;
    QVector<bool> m_formatMade;
    QTimer *m_idle;
};

// Restyles the whole text of `textView` at `baseFontSize` (× the text-size scale); changes
// attributes only, never characters.
void applyMarkdownStyling(QTextEdit *textView, qreal baseFontSize);

} // namespace corvane::transcript
