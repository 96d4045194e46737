#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTime>
#include <QVector>
#include <QWidget>

#include "ui/design/ColourGlow.h"

#include <array>

class QTimer;
class QVariantAnimation;

namespace corvane {

// How long each step of the start-up window's reveal takes; all zero in tests.
struct LaunchTimings {
    int glowScaleMs = 1200;
    int glowFadeMs = 800;
    int greetingDelayMs = 800;
    int greetingFadeMs = 500;
    int holdMs = 2500;
    int fadeOutMs = 500;
    int contentFadeMs = 300;

    static LaunchTimings standard() { return {}; }
    static LaunchTimings immediate() { return { 0, 0, 0, 0, 0, 0, 0 }; }
};

// The black overlay of the start-up window: the colour glow and a greeting by time of day with the
// user's first name. One timer at the display rate moves the glow while it lives, and it is stopped
// and freed when the view has faded out. It follows its parent's size.
class LaunchGreetingView : public QWidget
{
    Q_OBJECT
public:
    // "Good Morning" before 12:00, "Good Afternoon" before 17:00, else "Good Evening"; followed
    // by ", " and the first name when there is one.
    static QString greeting(const QTime &time, const QString &firstName);

    // The greeting for now and the settings' first name.
    explicit LaunchGreetingView(QWidget *parent = nullptr);
    LaunchGreetingView(const QString &greetingText, QWidget *parent = nullptr);
    ~LaunchGreetingView() override;

    void setTimings(const LaunchTimings &timings) { m_timings = timings; }
    QString greetingText() const { return m_greeting; }
    qreal greetingOpacity() const { return m_greetingOpacity; }
    qreal viewOpacity() const { return m_viewOpacity; }
    bool isGlowing() const { return m_glowing; }
    bool hasGlowTimer() const { return m_timer != nullptr; }

    // Builds the glow and starts moving it (scales in and fades in).
    void startAnimation();
    // Fades the greeting in; greetingShown() when done.
    void showGreeting();
    // Fades the whole view out and then tears the glow down; fadedOut() when done. From its start,
    // clicks pass through the view to what lies under it.
    void fadeOut();
    // Holds the glow still at `seconds` after its start and the view at `opacity` (pictures of
    // the view; below 1 it is part way through fading out over its window).
    void freezeAt(qreal seconds, qreal opacity = 1);

Q_SIGNALS:
    void greetingShown();
    void fadedOut();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tearDownGlow();
    qreal glowSeconds() const;
    void fade(qreal *value, qreal to, int durationMs, const QEasingCurve &curve,
              void (LaunchGreetingView::*done)());

    QString m_greeting;
    LaunchTimings m_timings;
    design::ColourGlow m_glow;
    bool m_glowing = false;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_clock;
    qreal m_frozenAt = -1;
    qreal m_greetingOpacity = 0;
    qreal m_viewOpacity = 1;
};

} // namespace corvane
