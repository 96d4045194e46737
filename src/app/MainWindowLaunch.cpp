// The start-up window's reveal: greeting, then the content fading in. The window is shown at its
// working frame from its first frame on: a window that grows after it is shown shows unpainted
// areas until its content has caught up.

#include "app/MainWindowController.h"

#include "app/MainSplitViewController.h"
#include "ui/chat/ChatViewController.h"

#include "ui/design/DesignTokens.h"

#include <QGraphicsOpacityEffect>
#include <QMainWindow>
#include <QPropertyAnimation>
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
    holdRowFlashes(true);
    m_launchTimings = design::Timing::animationsEnabled() ? LaunchTimings::standard() : LaunchTimings::immediate();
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
        if (launchGoesOn()) {
            buildContent(); // when no frame has been shown yet
            fadeContentIn();
        }
    });
    QTimer::singleShot(m_launchTimings.greetingDelayMs, this, [this] {
        if (launchGoesOn())
            m_greetingOverlay->showGreeting();
    });
}

void MainWindowController::holdRowFlashes(bool held)
{
    // A message pointed out under the greeting would flash unseen: it flashes once revealed.
    if (ui::ChatViewController *chatView = m_split ? m_split->chatViewController() : nullptr)
        chatView->setRowFlashesHeld(held);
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
    holdRowFlashes(false);
    followKeyHold(); // keys still held are played first

    if (!m_window)
        return;
    if (QWidget *content = m_window->centralWidget())
        content->setGraphicsEffect(nullptr); // an effect would cost every later paint
    saveFrame();
    Q_EMIT launchAnimationFinished();
}

} // namespace corvane
