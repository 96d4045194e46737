/*
 * Draws one tool's tab and turns mouse, keyboard and drag events into signals that carry the
 * tool's id. The hover, press and drag flags choose a target scale in `updateScale`, while
 * selection, bounce and position each have an animation of their own. `paintEvent` combines the
 * flags with the current animation values. The tab does not select or reorder itself: it emits a
 * signal and waits for `setSelected`, `setDragged` or `moveTo`.
 */
#include "ui/tools/PinnedToolTab.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace corvane {

namespace {
constexpr qreal kPressedScale = 0.92;
constexpr qreal kHoveredScale = 1.05;
constexpr qreal kDraggedScale = 0.95;
constexpr qreal kDraggedOpacity = 0.35;
constexpr qreal kIconPoints = 16;
constexpr qreal kBouncePeak = 1.2;
constexpr int kMoveMs = 300;
constexpr int kSelectionMs = 200;

// Linear blend of all four channels, alpha included: t = 0 gives `from`, t = 1 gives `to`. Alphas
// of 0.04 and 0.12 at t = 0.5 give 0.08.
QColor mix(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}
} // namespace

PinnedToolTab::PinnedToolTab(const PinnedTool &tool, QWidget *parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_scale(new design::AnimatedValue(this, 1.0))
    , m_selection(new design::AnimatedValue(this, 0.0))
    , m_move(this, "geometry")
{
    setObjectName(QStringLiteral("pinnedTool_") + tool.id);
    setAccessibleName(tool.name);
    setAttribute(Qt::WA_Hover);
    setAcceptDrops(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The bounce: the icon swells once and settles.
    m_bounce.setStartValue(1.0);
    // The peak of 1.2 comes after 40 percent of the duration, so the icon grows faster than it
    // settles.
    m_bounce.setKeyValueAt(0.4, kBouncePeak);
    m_bounce.setEndValue(1.0);
    m_bounce.setDuration(design::Timing::bounceMs);
    m_bounce.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_bounce, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The symbol's size follows the text size, which changes nothing else the tab would repaint for.
    connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, this,
            [this] { update(); });
}

QString PinnedToolTab::mimeType()
{
    return QStringLiteral("application/x-corvane-pinned-tool");
}

void PinnedToolTab::setSelected(bool selected)
{
    // The grid calls this for every tab whenever the selection changes; only a tab whose state
    // differs starts to animate.
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_selection->animateTo(selected ? 1.0 : 0.0, kSelectionMs, QEasingCurve::InOutQuad);
}

void PinnedToolTab::setDragged(bool dragged)
{
    if (m_dragged == dragged)
        return;
    m_dragged = dragged;
    updateScale();
}

qreal PinnedToolTab::scale() const
{
    return m_scale->value();
}

// One state wins at a time: dragged before pressed, pressed before hovered. A tab released from a
// press while the pointer is still over it therefore returns to the hover scale, not to 1.0.
void PinnedToolTab::updateScale()
{
    qreal target = 1.0;
    if (m_dragged)
        target = kDraggedScale;
    else if (m_pressed)
        target = kPressedScale;
    else if (m_hovered)
        target = kHoveredScale;
    // OutBack runs slightly past the target and comes back, which gives the change its spring.
    m_scale->animateTo(target, design::Timing::pressMs * 3, QEasingCurve::OutBack);
    // The flags also change the colours and the opacity, so a repaint is due even where the scale
    // stays the same.
    update();
}

void PinnedToolTab::moveTo(const QRect &frame, bool animated)
{
    if (!animated || !design::Timing::animationsEnabled() || !isVisible()) {
        // A glide still running would overwrite the new geometry on its next step.
        m_move.stop();
        setGeometry(frame);
        return;
    }
    // Already on the way to this frame: starting again would begin the easing anew and slow the
    // glide down.
    if (m_move.state() == QAbstractAnimation::Running && m_move.endValue().toRect() == frame)
        return;
    m_move.stop();
    if (geometry() == frame)
        return;
    m_move.setDuration(kMoveMs);
    m_move.setEasingCurve(QEasingCurve::OutCubic);
    // The start is where the tab stands now, so a glide redirected halfway continues from there
    // without a jump.
    m_move.setStartValue(geometry());
    m_move.setEndValue(frame);
    m_move.start();
}

// Used by both mouse and keyboard. The pressed look begins here, on the completed click, and a
// timer ends it; holding the mouse button down shows nothing. The timer is tied to the tab and
// does not fire if the tab is deleted first.
void PinnedToolTab::press()
{
    m_pressed = true;
    updateScale();
    QTimer::singleShot(design::Timing::pressMs, this, [this] {
        m_pressed = false;
        updateScale();
    });
    // Counts presses even when animations are off and no bounce is shown.
    ++m_bounceCount;
    if (design::Timing::animationsEnabled()) {
        // Starting an animation that is already running does nothing, so a quick second press must
        // stop it first.
        m_bounce.stop();
        m_bounce.start();
    }
    emit tapped(m_tool.id);
}

void PinnedToolTab::paintEvent(QPaintEvent *)
{
    const design::DesignColors colors = design::DesignColors::of(this);
    const QColor tint = m_tool.colorIn(colors);
    QColor icon, fill, border;
    if (m_hovered) {
        icon = design::withAlpha(tint, 0.70);
        fill = design::withAlpha(colors.primary, 0.08);
        border = design::withAlpha(colors.primary, 0.06);
    } else {
        icon = colors.secondary;
        fill = design::withAlpha(colors.primary, 0.04);
        border = design::withAlpha(colors.primary, 0.06);
    }
    // Selected (hovered or not) eases in over the unselected look.
    const qreal t = m_selection->value();
    // At t = 1 the tint has fully replaced the colours chosen above, so a selected tab looks the
    // same hovered or not.
    icon = mix(icon, tint, t);
    fill = mix(fill, design::withAlpha(tint, 0.12), t);
    border = mix(border, design::withAlpha(tint, 0.30), t);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dragged)
        p.setOpacity(kDraggedOpacity);
    const QPointF centre = QRectF(rect()).center();
    const qreal s = m_scale->value();
    // Moving the origin to the centre and back makes the tab shrink and grow around its middle
    // instead of its top left corner.
    p.translate(centre);
    p.scale(s, s);
    p.translate(-centre);

    // The half-pixel inset puts the middle of the 1-wide border on pixel centres, inside the
    // widget's edge at scale 1.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, design::Radius::tabHighlight, design::Radius::tabHighlight);
    p.fillPath(shape, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(shape);

    const qreal bounce
        = m_bounce.state() == QAbstractAnimation::Running ? m_bounce.currentValue().toReal() : 1.0;
    // The bounce enlarges only the icon: 16 points at a text scale of 1 reach 19.2 at the peak.
    const qreal points = design::DesignScale::scaled(kIconPoints) * bounce;
    design::SymbolIcon::paint(p, QRectF(rect()), m_tool.icon, points, icon);
    if (hasFocus()) {
        p.setPen(QPen(colors.accent, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

void PinnedToolTab::enterEvent(QEvent *)
{
    m_hovered = true;
    updateScale();
}

void PinnedToolTab::leaveEvent(QEvent *)
{
    m_hovered = false;
    updateScale();
}

void PinnedToolTab::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Only remembers where the press began; whether it becomes a click or a drag is decided by the
    // move and release events.
    m_mouseDown = true;
    m_pressPos = event->pos();
}

void PinnedToolTab::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_mouseDown || (event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the signal, so one press asks for at most one drag and the later release is
    // not taken for a click.
    m_mouseDown = false;
    emit dragRequested(m_tool.id);
}

void PinnedToolTab::mouseReleaseEvent(QMouseEvent *event)
{
    // Worked out before the flag is cleared. Letting go outside the tab cancels the click.
    const bool click = m_mouseDown && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_mouseDown = false;
    if (click)
        press();
}

void PinnedToolTab::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return press();
    QWidget::keyPressEvent(event);
}

void PinnedToolTab::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasFormat(mimeType()))
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Sent once per entry, not on each move, so the grid reorders once each time the pointer
    // reaches a tab.
    emit dragEntered(m_tool.id);
}

void PinnedToolTab::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasFormat(mimeType()))
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PinnedToolTab::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(mimeType()))
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    emit dropped(m_tool.id);
}

} // namespace corvane
