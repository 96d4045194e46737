/*
 * Paints a rounded fill and then hands over to QLabel, so the label's own content lands on top of
 * it.
 */
#include "ui/preferences/FilledBox.h"

#include "ui/design/DesignTokens.h"

#include <QPainter>

namespace corvane::preferences {

FilledBox::FilledBox(qreal radius, bool secondaryFill, QWidget *parent)
    : QLabel(parent)
    , m_radius(radius)
    , m_secondaryFill(secondaryFill)
{
}

void FilledBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Colours are looked up on every paint instead of being stored, so a repaint picks up the
    // current ones.
    const design::DesignColors colors = design::DesignColors::of(this);
    painter.setBrush(m_secondaryFill ? design::withAlpha(colors.secondary, design::Alpha::textBadgeFill)
                                     : design::withAlpha(colors.primary, design::Alpha::cardFill));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // Ended by hand because QLabel::paintEvent opens its own painter, and Qt allows one active
    // painter per widget at a time.
    painter.end();
    QLabel::paintEvent(event);
}

} // namespace corvane::preferences
