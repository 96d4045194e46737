#pragma once

#include "platform/Clock.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace corvane {

struct GitLineCounts;

namespace inspector {

// The user-facing description of any error the inspector's work can throw.
QString describe(const std::exception &error);

// A sleep on an injectable clock that can be ended early from outside.
struct SleepState {
    std::unique_ptr<TimerHandle> timer;
    std::coroutine_handle<> handle;
    bool woken = false;
};
// Resumes the sleeper in a later turn of the event loop (at most once).
void wake(const std::shared_ptr<SleepState> &state);

class ClockSleep
{
public:
    ClockSleep(Clock &clock, qint64 ms, std::shared_ptr<SleepState> state = std::make_shared<SleepState>())
        : m_clock(clock)
        , m_ms(ms)
        , m_state(std::move(state))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}

private:
    Clock &m_clock;
    qint64 m_ms;
    std::shared_ptr<SleepState> m_state;
};

// Awaits `task`: none when it succeeded, else its failure's description (its value is dropped).
template<typename T> QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task)
{
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    co_return failure;
}

// Line counts of untracked files, read off the main thread: regular files only (a FIFO or device
// is never opened for reading), at most `maxBytes` each; a file that cannot be read, or that git
// takes for binary, is left out. `added` counts lines as git does (a last line without a line
// feed counts, an empty file has none).
QMap<QString, GitLineCounts> countUntrackedLines(const QString &root, const QStringList &paths, qint64 maxBytes);

} // namespace inspector
} // namespace corvane
