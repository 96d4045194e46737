/*
 * Paints the black launch overlay with its moving glow and greeting, and fades them in and out.
 * The owner calls startAnimation(), showGreeting() and fadeOut() in turn; greetingShown() and
 * fadedOut() tell it when the last two are done. The glow is worked out from the elapsed time at
 * each paint, so the timer only asks for repaints and a late tick loses no ground. The greeting
 * and the whole view have separate opacities, which fade() changes and paintEvent() multiplies.
 */
#include "app/LaunchGreetingView.h"

#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>

#include <cmath>

namespace corvane {

namespace {
// The clamp holds the value at 1 once the time has passed the duration. Halfway through, 0.5 gives
// 0.75.
qreal easeOut(qreal t)
{
    return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::clamp<qreal>(t, 0, 1));
}
} // namespace

QString LaunchGreetingView::greeting(const QTime &time, const QString &firstName)
{
    // The small hours count as morning, as does an invalid time, whose hour is -1.
    const int hour = time.hour();
    const QString part = hour < 12 ? QStringLiteral("Good Morning")
        : hour < 17                ? QStringLiteral("Good Afternoon")
                                   : QStringLiteral("Good Evening");
    const QString name = firstName.trimmed();
    return name.isEmpty() ? part : part + QStringLiteral(", ") + name;
}

LaunchGreetingView::LaunchGreetingView(QWidget *parent)
    : LaunchGreetingView(greeting(QTime::currentTime(), AppSettings::shared().displayFirstName()), parent)
{
}

LaunchGreetingView::LaunchGreetingView(const QString &greetingText, QWidget *parent)
    : QWidget(parent)
    , m_greeting(greetingText)
{
    setObjectName(QStringLiteral("launchGreeting"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // No layout sizes the overlay: it takes the parent's rectangle now and follows later resizes
    // through the event filter.
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

LaunchGreetingView::~LaunchGreetingView() = default;

bool LaunchGreetingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only watched, not consumed, so the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

void LaunchGreetingView::startAnimation()
{
    // A second call while the glow lives would leave the first timer running beside a new one.
    if (m_glowing)
        return;
    // The glow is built for the present size, so the view should have its geometry before this
    // call.
    m_glow.build(size());
    m_glowing = true;
    m_frozenAt = -1;
    m_clock.start();
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    // Without a screen or a usable rate, 60 is taken. 60 Hz gives int(16.67) = 16 ms and 144 Hz
    // gives 6 ms; the lower bound of 1 keeps the interval from reaching 0.
    const qreal rate = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60;
    m_timer->setInterval(std::max(1, int(1000 / rate)));
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_timer->start();
    update();
}

void LaunchGreetingView::freezeAt(qreal seconds, qreal opacity)
{
    if (m_timer)
        m_timer->stop();
    // From here glowSeconds() returns this value and not the clock; a negative one means not
    // frozen, so seconds must be 0 or more.
    m_frozenAt = seconds;
    m_viewOpacity = std::clamp<qreal>(opacity, 0, 1);
    update();
}

qreal LaunchGreetingView::glowSeconds() const
{
    if (m_frozenAt >= 0)
        return m_frozenAt;
    return m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0;
}

// Moves one of the opacity members from its present value to the target, then calls done. The
// pointer must be to a member of this view, because it is written on each step until the animation
// ends; the animation is a child of the view and goes with it.
void LaunchGreetingView::fade(qreal *value, qreal to, int durationMs, const QEasingCurve &curve,
                              void (LaunchGreetingView::*done)())
{
    if (durationMs <= 0) {
        *value = to;
        update();
        // Completions always come later, as they do after a real fade.
        QTimer::singleShot(0, this, [this, done] { (this->*done)(); });
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(*value);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, value](const QVariant &v) {
        *value = v.toReal();
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, done] { (this->*done)(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LaunchGreetingView::showGreeting()
{
    fade(&m_greetingOpacity, 1, m_timings.greetingFadeMs, QEasingCurve::OutQuad,
         &LaunchGreetingView::greetingShown);
}

void LaunchGreetingView::fadeOut()
{
    // As it fades, what it covered shows through: a click there reaches it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The end of the fade runs tearDownGlow(), so fadedOut() is heard only after the timer and the
    // glow are gone.
    fade(&m_viewOpacity, 0, m_timings.fadeOutMs, QEasingCurve::InOutQuad, &LaunchGreetingView::tearDownGlow);
}

void LaunchGreetingView::tearDownGlow()
{
    delete m_timer;
    m_timer = nullptr;
    m_glowing = false;
    m_glow.clear();
    update();
    Q_EMIT fadedOut();
}

void LaunchGreetingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_viewOpacity);
    painter.fillRect(rect(), Qt::black);

    if (m_glowing) {
        const qreal t = glowSeconds();
        // With the standard timings, at 0.6 s the scale is half through its 1200 ms, so scaleIn is
        // 0.75 and scale is 0.01 + 0.99 × 0.75 = 0.7525; the fade is at 600 of 800 ms, which gives
        // 0.9375.
        const qreal scaleIn = m_timings.glowScaleMs > 0 ? easeOut(t * 1000 / m_timings.glowScaleMs) : 1;
        const qreal fadeIn = m_timings.glowFadeMs > 0 ? easeOut(t * 1000 / m_timings.glowFadeMs) : 1;
        const qreal scale = 0.01 + (1 - 0.01) * scaleIn;
        m_glow.paint(painter, QRectF(rect()), t, scale, fadeIn);
    }

    if (m_greetingOpacity > 0) {
        // Multiplied so that the text leaves with the background: a full greeting in a view at 0.5
        // is drawn at 0.5.
        painter.setOpacity(m_viewOpacity * m_greetingOpacity);
        const QFont font = design::designFont(28, QFont::Bold, false);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Leaves 24 pixels free on each side; a longer greeting is cut with an ellipsis.
        const QRect area = rect().adjusted(24, 0, -24, 0);
        const QString text = QFontMetrics(font).elidedText(m_greeting, Qt::ElideRight, area.width());
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
}

} // namespace corvane
