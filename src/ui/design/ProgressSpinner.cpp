/*
 * Paints an arc turning over a ring, with an endless animation from 0 to 360 degrees as its clock.
 * Each step only asks for a repaint; painting reads the angle back from the animation, so no
 * second copy of it is kept.
 */
#include "ui/design/ProgressSpinner.h"

#include "ui/design/DesignTokens.h"

#include <QPainter>

namespace corvane::design {

ProgressSpinner::ProgressSpinner(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side, side);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(Timing::spinnerRevolutionMs);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (Timing::animationsEnabled())
        m_turn.start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    // A hidden spinner needs no ticks; the next show starts the turn from the beginning.
    m_turn.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    const qreal stroke = Size::spinnerStroke;
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(colors.quaternary, stroke));
    painter.drawEllipse(box);
    painter.setPen(QPen(colors.secondary, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise from three o'clock. At angle 0 the arc
    // starts at the top (90 * 16 = 1440), at 90 it starts at three o'clock (0); the negative span
    // runs 100 degrees clockwise from there.
    const int start = int((90 - m_turn.currentValue().toDouble()) * 16);
    painter.drawArc(box, start, -100 * 16);
}

} // namespace corvane::design
