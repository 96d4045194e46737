/*
 * Puts work off to a later turn of the event loop: directly when there is no frame to wait for,
 * otherwise through an application-wide event filter that ends at the first expose or at the time
 * limit, whichever comes first.
 */
#include "platform/AfterFirstFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace corvane {

namespace {

bool anyWindowExposed()
{
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](QWindow *window) { return window->isExposed(); });
}

// Watches the application's events for the first expose, then hands the work to the next turn.
class FirstFrameWatch : public QObject
{
public:
    // As a child of the context the watch dies with it, and its timers and filter go too.
    FirstFrameWatch(QObject *context, std::function<void()> work)
        : QObject(context)
        , m_work(std::move(work))
    {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(firstFrameWaitLimitMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            // Expose events also report a window that is no longer visible, hence the isExposed()
            // check.
            auto *window = qobject_cast<QWindow *>(watched);
            // The frame is drawn while this event is delivered; the work follows it.
            if (window && window->isExposed())
                QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run()
    {
        // The time limit and several exposes may each have queued a call; only the first gets
        // through.
        if (m_done)
            return;
        // Set before the work, which may itself run an event loop.
        m_done = true;
        QCoreApplication::instance()->removeEventFilter(this);
        m_work();
        deleteLater();
    }

    std::function<void()> m_work;
    bool m_done = false;
};

} // namespace

void afterFirstFrame(QObject *context, std::function<void()> work)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || anyWindowExposed()) {
        QTimer::singleShot(0, context, std::move(work));
        return;
    }
    new FirstFrameWatch(context, std::move(work));
}

} // namespace corvane
