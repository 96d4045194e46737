/*
 * Moves a number to a target through a QVariantAnimation. Animated steps and direct jumps both end
 * in apply(), which stores the value, signals it and then repaints the widget.
 */
#include "ui/design/AnimatedValue.h"

#include "ui/design/DesignTokens.h"

#include <QWidget>

namespace corvane::design {

AnimatedValue::AnimatedValue(QWidget *widget, qreal initial)
    : QObject(widget)
    , m_widget(widget)
    , m_value(initial)
    , m_target(initial)
{
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { apply(v.toReal()); });
}

void AnimatedValue::animateTo(qreal target, int durationMs, QEasingCurve::Type easing)
{
    // A repeated request for the same target must not restart the easing. The + 1 is there because
    // qFuzzyCompare() is unsuitable for values at zero.
    if (qFuzzyCompare(target + 1, m_target + 1) && (isRunning() || qFuzzyCompare(m_value + 1, target + 1)))
        return;
    m_target = target;
    m_animation.stop();
    if (!Timing::animationsEnabled() || durationMs <= 0) {
        apply(target);
        return;
    }
    // Starting from the current value lets a reversal halfway, say at 0.4, continue from there
    // without a jump.
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(target);
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(easing);
    m_animation.start();
}

void AnimatedValue::jumpTo(qreal target)
{
    m_animation.stop();
    m_target = target;
    apply(target);
}

bool AnimatedValue::isRunning() const
{
    return m_animation.state() == QAbstractAnimation::Running;
}

void AnimatedValue::apply(qreal v)
{
    if (qFuzzyCompare(v + 1, m_value + 1))
        return;
    m_value = v;
    Q_EMIT valueChanged(v);
    if (m_widget)
        m_widget->update();
}

} // namespace corvane::design
