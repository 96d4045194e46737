/*
 * Fills the widget's whole rectangle with a rounded card, looking up the design colours again at
 * each paint.
 */
#include "ui/sheets/CardFrame.h"

#include <QPainter>

namespace corvane::sheets {

CardFrame::CardFrame(QWidget *parent, qreal radius)
    : QWidget(parent)
    , m_radius(radius)
{
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCard(painter, QRectF(rect()), design::DesignColors::of(this), m_radius);
}

} // namespace corvane::sheets
