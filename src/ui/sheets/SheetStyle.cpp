/*
 * Sets label fonts and tones and fills cards for the sheets, leaving a painter's pen, brush and
 * hints as they were.
 */
#include "ui/sheets/SheetStyle.h"

#include "ui/design/PaletteFollower.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace corvane::sheets {

void styleLabel(QLabel *label, const QFont &font, const QColor &color)
{
    // An equal font is not set again, which spares the label a needless new layout.
    if (label->font() != font)
        label->setFont(font);
    design::useTextTone(label, color);
}

void paintCard(QPainter &painter, const QRectF &rect, const design::DesignColors &colors, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::withAlpha(colors.primary, Opacity::card));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

QColor fallbackBlue()
{
    return QColor(0x00, 0x7A, 0xFF);
}

} // namespace corvane::sheets
