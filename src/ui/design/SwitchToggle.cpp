/*
 * Paints an on/off switch and leaves its behaviour to QAbstractButton. The constructor makes the
 * button checkable, so a click flips the checked state and brings a repaint, in which paintEvent
 * picks the track colour and the knob's side from that state.
 */
#include "ui/design/SwitchToggle.h"

#include "ui/design/DesignTokens.h"

#include <QPainter>

namespace corvane::design {

SwitchToggle::SwitchToggle(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const
{
    return { Size::switchWidth, Size::switchHeight };
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    const DesignColors colors = DesignColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(Alpha::disabledButton);
    // The half pixel off each side keeps the smoothed edge inside the widget.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? colors.accent : withAlpha(colors.primary, Alpha::tabSelected));
    painter.drawRoundedRect(track, radius, radius);
    const qreal inset = Size::switchKnobInset;
    // A widget 22 high has a track of 21; an inset of 2 leaves a knob of 17.
    const qreal knob = track.height() - 2 * inset;
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setBrush(colors.white);
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
}

} // namespace corvane::design
