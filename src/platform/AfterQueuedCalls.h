#pragma once

#include <QCoreApplication>

#include <coroutine>

namespace corvane {

// Awaited on the main thread: resumes in a later turn, after every call queued to the
// application object before it, so that what a job reported on its way lands before its result.
struct AfterQueuedCalls {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

} // namespace corvane
