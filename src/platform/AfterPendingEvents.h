#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <coroutine>

namespace corvane {

// Awaited on the main thread: resumes once every event posted before it has been handled, the
// windows' pending repaints included (Qt posts those at low priority, after everything else), so
// that work a click asked for starts after the frame the click produced.
struct AfterPendingEvents {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QCoreApplication::postEvent(receiver(), new Resume(handle), Qt::LowEventPriority);
    }
    void await_resume() const noexcept { }

private:
    class Resume : public QEvent
    {
    public:
        static QEvent::Type kind()
        {
            static const auto type = QEvent::Type(QEvent::registerEventType());
            return type;
        }
        explicit Resume(std::coroutine_handle<> handle)
            : QEvent(kind())
            , handle(handle)
        {
        }
        std::coroutine_handle<> handle;
    };

    class Receiver : public QObject
    {
    public:
        bool event(QEvent *event) override
        {
            if (event->type() != Resume::kind())
                return QObject::event(event);
            static_cast<Resume *>(event)->handle.resume();
            return true;
        }
    };

    static QObject *receiver()
    {
        static Receiver *instance = new Receiver;
        return instance;
    }
};

} // namespace corvane
