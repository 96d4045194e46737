#pragma once

#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

// A serial queue on a thread of its own (an "actor"): jobs run one at a time in the order given.
// `co_await executor.run(job)` resumes the awaiting coroutine on its own thread (the main thread
// for views and services) with the job's result, or rethrows the job's exception there.
class SerialExecutor
{
public:
    explicit SerialExecutor(QString label);
    ~SerialExecutor(); // waits for queued jobs

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    const QString &label() const { return m_label; }

    void post(std::function<void()> job);

    // GCC 12 destroys a temporary with a non-trivial destructor twice when it is made inside a
    // co_await expression. Make the job (or the task) in a statement of its own:
    //     auto task = executor.run(std::move(job));
    //     T value = co_await std::move(task);
    template<typename F>
    QCoro::Task<std::invoke_result_t<std::decay_t<F> &>> run(F &&job)
    {
        using R = std::invoke_result_t<std::decay_t<F> &>;
        auto outcome = std::make_shared<Outcome<R>>();
        QFuture<void> future = QtConcurrent::run(&m_pool, [job = std::decay_t<F>(std::forward<F>(job)), outcome]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    outcome->value.emplace(job());
            } catch (...) {
                outcome->error = std::current_exception();
            }
        });
        return awaitOutcome<R>(std::move(future), std::move(outcome));
    }

    // Blocks until every job queued so far has run (tests, shutdown).
    void waitForIdle();

private:
    template<typename R>
    struct Outcome {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };

    template<typename R>
    static QCoro::Task<R> awaitOutcome(QFuture<void> future, std::shared_ptr<Outcome<R>> outcome)
    {
        co_await future;
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome->value);
    }

    QString m_label;
    QThreadPool m_pool;
};

// Runs `fn` on the main thread: at once when already there, else queued.
void runOnMainThread(std::function<void()> fn);

} // namespace corvane
