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
// The blur that softens each disc: its edge fades over about ±2σ around the disc's radius.
constexpr qreal blurSigma = 35;

qreal easeOut(qreal t)
{
    return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::clamp<qreal>(t, 0, 1));
}
} // namespace

const std::array<QColor, LaunchGreetingView::blobCount> &LaunchGreetingView::blobColors()
{
    static const std::array<QColor, blobCount> colors {
        QColor(188, 130, 243), QColor(170, 110, 238), QColor(141, 159, 255), QColor(198, 134, 255),
        QColor(245, 185, 234), QColor(255, 103, 120), QColor(255, 186, 113),
    };
    return colors;
}

LaunchGreetingView::GlowGeometry LaunchGreetingView::glowGeometry(const QSizeF &viewSize)
{
    GlowGeometry g;
    g.extension = 0.6 * std::max(viewSize.width(), viewSize.height());
    const qreal w = viewSize.width() + 2 * g.extension;
    const qreal h = viewSize.height() + 2 * g.extension;
    g.container = QRectF(-g.extension, -g.extension, w, h);
    const qreal m = std::max(w, h);
    g.diameter = 0.65 * m;
    g.orbitRadius = 0.28 * m;
    g.wobbleRadius = 0.35 * g.orbitRadius;
    g.containerCentre = QPointF(w / 2, h / 2);
    for (int i = 0; i < blobCount; ++i) {
        const qreal theta = 2 * M_PI * i / blobCount - M_PI / 2;
        g.angles[i] = theta;
        g.homes[i] = QPointF(w / 2 + g.orbitRadius * std::cos(theta), h / 2 + g.orbitRadius * std::sin(theta));
    }
    return g;
}

QVector<QPointF> LaunchGreetingView::orbitPath(const QPointF &home, qreal angle, qreal wobbleRadius)
{
    QVector<QPointF> points;
    points.reserve(orbitPoints);
    for (int k = 0; k < orbitPoints; ++k) {
        const qreal phi = angle + 2 * M_PI * k / (orbitPoints - 1);
        points.append(QPointF(home.x() + wobbleRadius * std::cos(phi) * (1 + 0.3 * std::sin(2 * phi)),
                              home.y() + wobbleRadius * std::sin(phi) * (1 + 0.3 * std::cos(3 * phi))));
    }
    return points;
}

QPointF LaunchGreetingView::pointAlongPath(const QVector<QPointF> &path, qreal fraction)
{
    if (path.isEmpty())
        return {};
    qreal total = 0;
    for (int i = 1; i < path.size(); ++i)
        total += QLineF(path[i - 1], path[i]).length();
    if (total <= 0)
        return path.first();
    qreal remaining = std::clamp<qreal>(fraction, 0, 1) * total;
    for (int i = 1; i < path.size(); ++i) {
        const qreal segment = QLineF(path[i - 1], path[i]).length();
        if (remaining <= segment && segment > 0)
            return path[i - 1] + (path[i] - path[i - 1]) * (remaining / segment);
        remaining -= segment;
    }
    return path.last();
}

QString LaunchGreetingView::greeting(const QTime &time, const QString &firstName)
{
    const int hour = time.hour();
    const QString part = hour < 12 ? QStringLiteral("Good Morning")
        : hour < 17               ? QStringLiteral("Good Afternoon")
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
    return QWidget::eventFilter(watched, event);
}

void LaunchGreetingView::startAnimation()
{
    if (m_glowing)
        return;
    m_geometry = glowGeometry(size());
    for (int i = 0; i < blobCount; ++i)
        m_paths[i] = orbitPath(m_geometry.homes[i], m_geometry.angles[i], m_geometry.wobbleRadius);
    m_glowing = true;
    m_frozenAt = -1;
    m_clock.start();
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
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
    fade(&m_viewOpacity, 0, m_timings.fadeOutMs, QEasingCurve::InOutQuad, &LaunchGreetingView::tearDownGlow);
}

void LaunchGreetingView::tearDownGlow()
{
    delete m_timer;
    m_timer = nullptr;
    m_glowing = false;
    for (QVector<QPointF> &path : m_paths)
        path.clear();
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
        const qreal scaleIn = m_timings.glowScaleMs > 0 ? easeOut(t * 1000 / m_timings.glowScaleMs) : 1;
        const qreal fadeIn = m_timings.glowFadeMs > 0 ? easeOut(t * 1000 / m_timings.glowFadeMs) : 1;
        const qreal scale = 0.01 + (1 - 0.01) * scaleIn;
        // The container follows the view's size; the discs keep the sizes and paths they began with.
        const qreal e = 0.6 * std::max(width(), height());
        const QPointF origin(-e, -e);
        const QPointF centre = QRectF(rect()).center();
        painter.save();
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        painter.setOpacity(m_viewOpacity * fadeIn);
        const qreal radius = m_geometry.diameter / 2;
        const qreal outer = radius + 2.5 * blurSigma;
        for (int i = 0; i < blobCount; ++i) {
            const qreal loop = std::fmod(t / orbitSeconds(i), 1.0);
            const QPointF at = origin + pointAlongPath(m_paths[i], loop);
            QRadialGradient gradient(at, outer);
            QColor colour = blobColors()[i];
            constexpr int stops = 10;
            const qreal inner = std::max<qreal>(0, radius - 2.5 * blurSigma);
            gradient.setColorAt(0, colour);
            for (int s = 0; s <= stops; ++s) {
                const qreal r = inner + (outer - inner) * s / stops;
                colour.setAlphaF(std::clamp(0.5 * std::erfc((r - radius) / (blurSigma * M_SQRT2)), 0.0, 1.0));
                gradient.setColorAt(r / outer, colour);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(gradient);
            painter.drawEllipse(at, outer, outer);
        }
        painter.restore();
    }

    if (m_greetingOpacity > 0) {
        painter.setOpacity(m_viewOpacity * m_greetingOpacity);
        const QFont font = design::designFont(28, QFont::Bold, false);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QRect area = rect().adjusted(24, 0, -24, 0);
        const QString text = QFontMetrics(font).elidedText(m_greeting, Qt::ElideRight, area.width());
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
}

} // namespace corvane
