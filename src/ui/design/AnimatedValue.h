#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

class QWidget;

namespace corvane::design {

// A number that eases towards its target and repaints its widget on every step. With animations
// off (tests, gallery) it jumps.
class AnimatedValue : public QObject
{
    Q_OBJECT
public:
    explicit AnimatedValue(QWidget *widget, qreal initial = 0.0);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    void animateTo(qreal target, int durationMs, QEasingCurve::Type easing = QEasingCurve::InOutQuad);
    void jumpTo(qreal target);
    bool isRunning() const;

Q_SIGNALS:
    void valueChanged(qreal value);

private:
    void apply(qreal v);
    QPointer<QWidget> m_widget;
    QVariantAnimation m_animation;
    qreal m_value;
    qreal m_target;
};

} // namespace corvane::design
