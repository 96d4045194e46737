// The start-up window's reveal: greeting, growth to the working size, content fading in.

#include "app/MainWindowController.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/WindowCentring.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace corvane {

namespace {
// Animates `property` of `target` to `to`, then runs `next` (always later, never inside the call);
// nothing runs when `context` has gone.
template<typename Next>
void animateThen(QObject *target, const QByteArray &property, const QVariant &to, int durationMs,
                 QEasingCurve::Type curve, QObject *context, Next next)
{
    if (durationMs <= 0) {
        target->setProperty(property.constData(), to);
        QTimer::singleShot(0, context, next);
        return;
    }
    auto *animation = new QPropertyAnimation(target, property, context);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    animation->setEndValue(to);
    QObject::connect(animation, &QPropertyAnimation::finished, context, next);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
} // namespace

void MainWindowController::setLaunchTimings(const LaunchTimings &timings)
{
    m_launchTimings = timings;
    if (m_greetingOverlay)
        m_greetingOverlay->setTimings(timings);
}

void MainWindowController::prepareLaunch()
{
    if (!m_window)
        return;
    m_animatingLaunch = true;
    m_launchTimings = design::Timing::animationsEnabled() ? LaunchTimings::standard() : LaunchTimings::immediate();
    m_window->setMinimumSize(launchSize);
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        m_window->setGeometry(centredFrame(launchSize, screen->availableGeometry()));
    else
        m_window->resize(launchSize);
    if (QWidget *content = m_window->centralWidget()) {
        auto *hidden = new QGraphicsOpacityEffect(content);
        hidden->setOpacity(0);
        content->setGraphicsEffect(hidden);
    }
    // A content built later is hidden as it is built.
    m_greetingOverlay = new LaunchGreetingView(m_window);
    m_greetingOverlay->setTimings(m_launchTimings);
    m_greetingOverlay->raise();
    m_greetingOverlay->show();
}

bool MainWindowController::launchGoesOn() const
{
    if (m_window && m_window->isVisible() && m_greetingOverlay)
        return true;
    // Closed on the way: the glow stops with its view; nothing else is touched.
    if (m_greetingOverlay)
        m_greetingOverlay->deleteLater();
    return false;
}

void MainWindowController::startLaunchAnimation()
{
    if (!m_animatingLaunch || !m_greetingOverlay)
        return;
    LaunchGreetingView *overlay = m_greetingOverlay;
    overlay->startAnimation();
    connect(overlay, &LaunchGreetingView::greetingShown, this, [this] {
        QTimer::singleShot(m_launchTimings.holdMs, this, [this] {
            if (launchGoesOn())
                m_greetingOverlay->fadeOut();
        });
    });
    connect(overlay, &LaunchGreetingView::fadedOut, this, [this] {
        if (launchGoesOn())
            growWindow();
    });
    QTimer::singleShot(m_launchTimings.greetingDelayMs, this, [this] {
        if (launchGoesOn())
            m_greetingOverlay->showGreeting();
    });
}

void MainWindowController::growWindow()
{
    buildContent(); // when no frame has been shown yet
    // The frame the user left the window at last time, else the working size around the centre.
    QRect target;
    if (const std::optional<QRect> saved = savedFrame()) {
        target = *saved;
    } else {
        const QPointF centre = QRectF(m_window->geometry()).center();
        target = QRect(qRound(centre.x() - defaultSize.width() / 2.0),
                       qRound(centre.y() - defaultSize.height() / 2.0), defaultSize.width(),
                       defaultSize.height());
    }
    animateThen(m_window, "geometry", target, m_launchTimings.growMs, QEasingCurve::InOutQuad, this, [this] {
        if (m_window && m_window->isVisible())
            fadeContentIn();
    });
}

void MainWindowController::fadeContentIn()
{
    QWidget *content = m_window->centralWidget();
    auto *effect = content ? qobject_cast<QGraphicsOpacityEffect *>(content->graphicsEffect()) : nullptr;
    if (!effect) {
        finishLaunch();
        return;
    }
    animateThen(effect, "opacity", 1.0, m_launchTimings.contentFadeMs, QEasingCurve::OutQuad, this,
                [this] { finishLaunch(); });
}

void MainWindowController::finishLaunch()
{
    delete m_greetingOverlay.data();
    m_animatingLaunch = false;
    if (!m_window)
        return;
    if (QWidget *content = m_window->centralWidget())
        content->setGraphicsEffect(nullptr); // an effect would cost every later paint
    m_window->setMinimumSize(minimumSize);
    saveFrame();
    Q_EMIT launchAnimationFinished();
}

} // namespace corvane
