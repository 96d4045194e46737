/*
 * Paints line numbers beside the editor's text and sizes the strip they stand in. A changed width
 * is stored here first, then the text view's updateRulerMargin() reads it back to set its viewport
 * margin and this widget's rectangle. Painting keeps no copy of the text: it walks the view's
 * blocks from the first shown one, so the numbers follow the current layout.
 */
#include "ui/files/LineNumberRulerView.h"

#include "ui/design/DesignTokens.h"
#include "ui/files/SaveableTextView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace corvane {

// Runs while the text view is still initialising its ruler pointer, so nothing here may call back
// into updateRulerMargin().
LineNumberRulerView::LineNumberRulerView(SaveableTextView *textView)
    : QWidget(textView)
    , m_textView(textView)
    , m_labelFont(design::designFont(10, QFont::Normal, false, true))
{
    setObjectName(QStringLiteral("lineNumberRuler"));
}

int LineNumberRulerView::lineCount(const QString &text)
{
    return int(text.count(QLatin1Char('\n'))) + 1;
}

int LineNumberRulerView::thicknessFor(int lines, const QFont &font)
{
    // 7 lines still reserve two digits; 120 lines reserve three, measured as "999".
    const int digits = std::max(2, int(QString::number(lines).size()));
    const qreal width = QFontMetricsF(font).horizontalAdvance(QString(digits, QLatin1Char('9')));
    return int(std::ceil(width)) + extraWidth;
}

void LineNumberRulerView::updateRuleThickness()
{
    // The document's blocks are its logical lines: the same count without reading the text.
    updateRuleThickness(m_textView->document()->blockCount());
}

void LineNumberRulerView::updateRuleThickness(int lines)
{
    const int wanted = thicknessFor(lines, m_labelFont);
    // Both widths are whole pixels, so only an equal width stops here, sparing the text a new
    // layout.
    if (std::abs(wanted - m_thickness) <= 0.5)
        return;
    m_thickness = wanted;
    m_textView->updateRulerMargin();
}

void LineNumberRulerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_textView->palette().color(QPalette::Base));
    painter.setFont(m_labelFont);
    painter.setPen(design::DesignColors::of(m_textView).tertiary);
    const QFontMetricsF metrics(m_labelFont);
    const qreal labelHeight = metrics.height();
    QTextBlock block = m_textView->firstShownBlock();
    int number = block.blockNumber() + 1;
    const qreal bottom = height();
    while (block.isValid()) {
        // The y values fit unchanged: updateRulerMargin() gives ruler and viewport the same top.
        const QRectF geometry = m_textView->shownBlockGeometry(block);
        if (geometry.top() > bottom)
            break;
        if (block.isVisible()) {
            // Centred on the first wrapped row of the line.
            qreal rowTop = geometry.top();
            qreal rowHeight = geometry.height();
            if (QTextLayout *layout = block.layout(); layout && layout->lineCount() > 0) {
                const QTextLine first = layout->lineAt(0);
                rowTop += first.y();
                rowHeight = first.height();
            }
            const QString label = QString::number(number);
            const qreal labelWidth = metrics.horizontalAdvance(label);
            // drawText() takes the baseline, hence the added ascent. With thickness 40, a 12-wide
            // label starts at x = 20.
            painter.drawText(QPointF(m_thickness - labelWidth - labelGap,
                                     rowTop + (rowHeight - labelHeight) / 2 + metrics.ascent()),
                             label);
        }
        block = block.next();
        // Hidden blocks count too, keeping later numbers right.
        ++number;
    }
}

} // namespace corvane
