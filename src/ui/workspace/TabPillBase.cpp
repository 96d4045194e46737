/*
 * Turns two flags, selected and hovered, into two animated values: the alpha of the rounded fill
 * and the opacity of the trailing controls. Hover changes come in through event() and refresh both
 * values. setSelectedState only stores its flag, so the caller has to run updateBackground and
 * updateTrailingControls after it. Positions are left to layoutContent, which runs on a resize, on
 * a new text size and on each update of the controls.
 */
#include "ui/workspace/TabPillBase.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

namespace corvane::design {

TabPillBase::TabPillBase(QWidget *parent)
    : QWidget(parent)
    , m_fill(new AnimatedValue(this, 0.0))
    , m_controlsOpacity(new AnimatedValue(this, 0.0))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Titles and symbols are drawn at the text size: a new one redraws the whole pill, so no part
    // of it (a button's repaint) shows the new size over the old.
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        // Icons rendered ahead of time are redone first, so the layout and the repaint already
        // work with the new size.
        textSizeChanged();
        layoutContent();
        update();
    });
}

void TabPillBase::textSizeChanged() {}

qreal TabPillBase::backgroundAlpha() const
{
    return m_fill->value();
}

qreal TabPillBase::targetBackgroundAlpha() const
{
    return m_fill->target();
}

qreal TabPillBase::trailingControlsOpacity() const
{
    return m_controlsOpacity->value();
}

QColor TabPillBase::backgroundColor() const
{
    return withAlpha(DesignColors::of(this).primary, m_fill->value());
}

void TabPillBase::setTrailingControls(QWidget *controls)
{
    m_controls = controls;
    m_controlsEffect = new QGraphicsOpacityEffect(controls);
    // The effect starts from the present opacity, so the controls look right before the animation
    // next reports a value.
    m_controlsEffect->setOpacity(m_controlsOpacity->value());
    controls->setGraphicsEffect(m_controlsEffect);
    connect(m_controlsOpacity, &AnimatedValue::valueChanged, m_controlsEffect,
            [effect = m_controlsEffect](qreal v) { effect->setOpacity(v); });
}

bool TabPillBase::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        setHoveredState(true);
        break;
    case QEvent::Leave:
        setHoveredState(false);
        break;
    case QEvent::PaletteChange:
        updateBackground();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TabPillBase::setSelectedState(bool selected)
{
    m_selected = selected;
}

void TabPillBase::setHoveredState(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateBackground();
    updateTrailingControls();
}

void TabPillBase::updateBackground()
{
    // Selection outranks hover, so a selected pill keeps its alpha while the pointer comes and
    // goes.
    const qreal alpha = m_selected ? Alpha::tabPillSelected : m_hovered ? Alpha::tabPillHovered : 0.0;
    // qFuzzyCompare is unreliable against 0, hence the shift by 1 on both sides. Comparing with
    // the target, not the current value, lets a fade already heading there run on undisturbed.
    if (!qFuzzyCompare(alpha + 1, m_fill->target() + 1))
        m_fill->animateTo(alpha, Timing::hoverMs, QEasingCurve::InOutQuad);
    update();
}

void TabPillBase::updateTrailingControls()
{
    const qreal target = trailingControlsShown() ? 1.0 : 0.0;
    // The controls are faded, never hidden here, so that they can still be seen while fading out.
    if (m_controls)
        m_controls->setVisible(true);
    if (!qFuzzyCompare(target + 1, m_controlsOpacity->target() + 1))
        m_controlsOpacity->animateTo(target, Timing::hoverMs, QEasingCurve::InOutQuad);
    layoutContent();
    update();
}

void TabPillBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void TabPillBase::paintEvent(QPaintEvent *)
{
    const qreal alpha = m_fill->value();
    if (alpha <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), Radius::tabPill, Radius::tabPill);
    p.fillPath(path, withAlpha(DesignColors::of(this).primary, alpha));
}

} // namespace corvane::design
