#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace corvane {

class TaskTimeout : public std::runtime_error
{
public:
    TaskTimeout()
        : std::runtime_error("task did not finish in time")
    {
    }
};

namespace detail {
template<typename T>
struct BlockingState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<BlockingState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}
} // namespace detail

// Runs a task to completion in a nested event loop and returns its value or rethrows its
// exception (QCoro::waitFor swallows exceptions and then never returns). For tests and the few
// places that must finish work synchronously, such as quitting.
template<typename T>
T runBlocking(QCoro::Task<T> task, int timeoutMs = -1)
{
    // Shared with the driver: after a timeout the task may still finish later.
    auto state = std::make_shared<detail::BlockingState<T>>();
    auto driver = detail::drive<T>(std::move(task), state);
    if (!state->done) {
        QTimer timer;
        if (timeoutMs >= 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &state->loop, &QEventLoop::quit);
            timer.start(timeoutMs);
        }
        state->loop.exec();
    }
    if (!state->done)
        throw TaskTimeout();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace corvane
