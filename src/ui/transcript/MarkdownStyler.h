#pragma once

#include <QColor>
#include <QFont>
#include <QSyntaxHighlighter>

class QTextEdit;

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
class MarkdownStyler : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit MarkdownStyler(QTextDocument *document);

    void setStyle(const MarkdownSourceStyle &style);
    const MarkdownSourceStyle &style() const { return m_style; }

protected:
    void highlightBlock(const QString &text) override;

private:
    MarkdownSourceStyle m_style;
};

// Restyles the whole text of `textView` at `baseFontSize` (× the text-size scale); changes
// attributes only, never characters.
void applyMarkdownStyling(QTextEdit *textView, qreal baseFontSize);

} // namespace corvane::transcript
