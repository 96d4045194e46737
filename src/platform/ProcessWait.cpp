/*
 * Turns the signals of a QProcess into one resumption of a waiting coroutine. await_ready()
 * answers at once when the process's state already decides the matter; otherwise await_suspend()
 * connects the signals to a relay object, and the first one to arrive calls settle(). That cuts
 * the connections and queues the resumption, after which await_resume() reads the stored result.
 * The state is shared between the awaiter and the queued call, so the call can still find
 * `abandoned` set after the awaiter is gone.
 */
#include "platform/ProcessWait.h"

#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

namespace corvane {

namespace detail {

struct ProcessWaitState : std::enable_shared_from_this<ProcessWaitState> {
    QPointer<QProcess> process;
    ProcessAwaiter::Until until = ProcessAwaiter::Until::started;
    int timeoutMs = -1;
    std::optional<bool> result; // none: decided on resumption, from the process's error
    bool settled = false;
    bool abandoned = false; // the awaiter is gone: its coroutine must not be resumed
    std::coroutine_handle<> handle;
    QObject *relay = nullptr; // lives in the waiting thread; carries the connections and the resumption
    std::vector<QMetaObject::Connection> connections;

    void settle(std::optional<bool> outcome)
    {
        // One exit can raise both stateChanged and finished; the first signal decides and later
        // ones change nothing.
        if (settled)
            return;
        settled = true;
        result = outcome;
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
        connections.clear();
        // Never inside the process's own signal: the resumed code may delete the process.
        QMetaObject::invokeMethod(
            relay,
            [self = shared_from_this()] {
                // The handle is cleared before resuming, because the resumed coroutine may destroy
                // the awaiter. `self` keeps this state alive until the call returns.
                if (!self->abandoned && self->handle)
                    std::exchange(self->handle, nullptr).resume();
            },
            Qt::QueuedConnection);
    }
};

} // namespace detail

ProcessAwaiter::ProcessAwaiter(QProcess &process, Until until, int timeoutMs)
    : m_state(std::make_shared<detail::ProcessWaitState>())
{
    m_state->process = &process;
    m_state->until = until;
    m_state->timeoutMs = timeoutMs;
}

ProcessAwaiter::~ProcessAwaiter()
{
    if (!m_state)
        return; // moved from
    // Covers a resumption that is already queued: cutting the connections cannot recall it, so it
    // checks this flag when it runs.
    m_state->abandoned = true;
    for (const QMetaObject::Connection &connection : m_state->connections)
        QObject::disconnect(connection);
    m_state->connections.clear();
    // Possibly running inside the relay's own queued call, so not deleted at once.
    if (m_state->relay)
        m_state->relay->deleteLater();
}

bool ProcessAwaiter::await_ready()
{
    QProcess *process = m_state->process;
    if (!process) {
        // A process that was deleted counts as finished, but not as started.
        m_state->result = m_state->until == Until::finished;
        return true;
    }
    const QProcess::ProcessState state = process->state();
    if (m_state->until == Until::started) {
        if (state == QProcess::Starting)
            return false;
        // A child that has run and ended by now still counts as started; only FailedToStart makes
        // this false.
        m_state->result = state == QProcess::Running || process->error() != QProcess::FailedToStart;
        return true;
    }
    if (state == QProcess::NotRunning) {
        m_state->result = true;
        return true;
    }
    // A timeout of 0 is a plain poll, answered without suspending. With -1 the wait has no time
    // limit, as no timer is made for it.
    if (m_state->timeoutMs == 0) {
        m_state->result = false;
        return true;
    }
    return false;
}

void ProcessAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    // The lambdas below hold this raw pointer. That works because settle() and the awaiter's
    // destructor cut the connections before the state can go away.
    detail::ProcessWaitState *state = m_state.get();
    state->handle = handle;
    // Created here, so it belongs to the thread that awaits, and the queued resumption runs in
    // that thread's event loop.
    state->relay = new QObject();
    QProcess *process = state->process;
    QObject *relay = state->relay;
    auto &connections = state->connections;

    if (state->until == Until::started) {
        connections.push_back(QObject::connect(process, &QProcess::started, relay, [state] { state->settle(true); }));
        connections.push_back(QObject::connect(process, &QProcess::errorOccurred, relay,
                                               [state](QProcess::ProcessError error) {
                                                   // Other errors, such as a crash or a failed write,
                                                   // say nothing about whether the start succeeded.
                                                   if (error == QProcess::FailedToStart)
                                                       state->settle(false);
                                               }));
        // Qt reports NotRunning before the error that says why: decide when resuming.
        connections.push_back(QObject::connect(process, &QProcess::stateChanged, relay,
                                               [state](QProcess::ProcessState now) {
                                                   if (now == QProcess::NotRunning)
                                                       state->settle(std::nullopt);
                                               }));
        // Settled with a definite value, so await_resume() has no need to ask a process that no
        // longer exists.
        connections.push_back(
            QObject::connect(process, &QObject::destroyed, relay, [state] { state->settle(false); }));
        return;
    }

    connections.push_back(QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                                           relay, [state] { state->settle(true); }));
    // Also covers a process that fails to start, which reaches NotRunning without emitting
    // finished.
    connections.push_back(QObject::connect(process, &QProcess::stateChanged, relay, [state](QProcess::ProcessState now) {
        if (now == QProcess::NotRunning)
            state->settle(true);
    }));
    connections.push_back(QObject::connect(process, &QObject::destroyed, relay, [state] { state->settle(true); }));
    if (state->timeoutMs > 0) {
        // Owned by the relay, so it is deleted along with it. If the process ends first, settle()
        // has cut the timeout's connection and a later timeout has no effect.
        auto *timer = new QTimer(relay);
        timer->setSingleShot(true);
        connections.push_back(QObject::connect(timer, &QTimer::timeout, relay, [state] { state->settle(false); }));
        timer->start(state->timeoutMs);
    }
}

bool ProcessAwaiter::await_resume() const
{
    if (m_state->result)
        return *m_state->result;
    // Reached when NotRunning settled a wait for the start without a verdict. The resumption is
    // queued, so the process has set its error by now; if it was deleted in between, the answer is
    // false.
    return m_state->process && m_state->process->error() != QProcess::FailedToStart;
}

ProcessAwaiter waitUntilStarted(QProcess &process)
{
    return ProcessAwaiter(process, ProcessAwaiter::Until::started, -1);
}

ProcessAwaiter waitUntilFinished(QProcess &process, int timeoutMs)
{
    return ProcessAwaiter(process, ProcessAwaiter::Until::finished, timeoutMs);
}

} // namespace corvane
