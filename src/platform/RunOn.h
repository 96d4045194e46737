#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

namespace detail {

template<typename R> struct RunOutcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value {};
    std::exception_ptr error;
};

template<typename R>
QCoro::Task<R> awaitRunOutcome(QFuture<void> done, std::shared_ptr<RunOutcome<R>> outcome)
{
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

} // namespace detail

// Runs `job` on a thread of `pool`. The awaiting coroutine resumes on its own thread with the
// job's value, or with the job's exception rethrown there.
// GCC 12 destroys a temporary with a non-trivial destructor twice when it is made inside a
// co_await expression: make the task in a statement of its own, then await it.
template<typename F> QCoro::Task<std::invoke_result_t<std::decay_t<F> &>> runOn(QThreadPool &pool, F &&job)
{
    using R = std::invoke_result_t<std::decay_t<F> &>;
    auto outcome = std::make_shared<detail::RunOutcome<R>>();
    QFuture<void> done
        = QtConcurrent::run(&pool, [job = std::decay_t<F>(std::forward<F>(job)), outcome]() mutable {
              try {
                  if constexpr (std::is_void_v<R>)
                      job();
                  else
                      outcome->value.emplace(job());
              } catch (...) {
                  outcome->error = std::current_exception();
              }
          });
    return detail::awaitRunOutcome<R>(std::move(done), std::move(outcome));
}

} // namespace corvane
