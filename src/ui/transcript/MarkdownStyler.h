#pragma once

#include "ui/foundation/IncrementalBlockStyler.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextCharFormat>
#include <QVector>

class QTextBlock;
class QTextDocument;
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
// fences and markers dimmed. The block state carries whether a line is inside a fence; a long
// text is styled from the top, the rest while idle.
class MarkdownStyler : public ui::IncrementalBlockStyler
{
    Q_OBJECT
public:
    explicit MarkdownStyler(QTextDocument *document);

    void setStyle(const MarkdownSourceStyle &style);
    const MarkdownSourceStyle &style() const { return m_style; }

protected:
    BlockResult styleBlock(const QTextBlock &block) override;

private:
    const QTextCharFormat &formatFor(quint8 font, bool marker, bool background);

    MarkdownSourceStyle m_style;
    QVector<QTextCharFormat> m_formats;
    QVector<bool> m_formatMade;
};

// Restyles the whole text of `textView` at `baseFontSize` (× the text-size scale); changes
// attributes only, never characters.
void applyMarkdownStyling(QTextEdit *textView, qreal baseFontSize);

} // namespace corvane::transcript
