#pragma once

#include <QProcess>

#include <qcoro/coroutine.h>

#include <memory>

namespace corvane {

namespace detail {
struct ProcessWaitState;
}

// Awaits one outcome of a QProcess. The process's signals are watched through direct
// connections that are all cut at the first outcome, and the waiting coroutine is resumed once,
// from a later event-loop turn; a burst of signals (a child that starts and ends before the
// event loop looks) or a destroyed waiter can never resume it twice or resume a finished frame.
class ProcessAwaiter
{
public:
    enum class Until { started, finished };

    ProcessAwaiter(QProcess &process, Until until, int timeoutMs);
    ~ProcessAwaiter();
    ProcessAwaiter(ProcessAwaiter &&other) noexcept = default;
    ProcessAwaiter &operator=(ProcessAwaiter &&) = delete;

    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const;

private:
    std::shared_ptr<detail::ProcessWaitState> m_state;
};

// True once the process has started (it may have ended since); false when it failed to start.
[[nodiscard]] ProcessAwaiter waitUntilStarted(QProcess &process);
// True once the process has ended; false when `timeoutMs` (>= 0) passed first.
[[nodiscard]] ProcessAwaiter waitUntilFinished(QProcess &process, int timeoutMs = -1);

} // namespace corvane
