#pragma once

#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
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

    template<typename F>
    QCoro::Task<std::invoke_result_t<F>> run(F job)
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            QFuture<std::exception_ptr> future = QtConcurrent::run(&m_pool, [job = std::move(job)]() mutable {
                try {
                    job();
                    return std::exception_ptr();
                } catch (...) {
                    return std::current_exception();
                }
            });
            std::exception_ptr error = co_await future;
            if (error)
                std::rethrow_exception(error);
        } else {
            struct Outcome {
                std::optional<R> value;
                std::exception_ptr error;
            };
            QFuture<std::shared_ptr<Outcome>> future =
                QtConcurrent::run(&m_pool, [job = std::move(job)]() mutable {
                    auto outcome = std::make_shared<Outcome>();
                    try {
                        outcome->value.emplace(job());
                    } catch (...) {
                        outcome->error = std::current_exception();
                    }
                    return outcome;
                });
            std::shared_ptr<Outcome> outcome = co_await future;
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            co_return std::move(*outcome->value);
        }
    }

    // Blocks until every job queued so far has run (tests, shutdown).
    void waitForIdle();

private:
    QString m_label;
    QThreadPool m_pool;
};

// Runs `fn` on the main thread: at once when already there, else queued.
void runOnMainThread(std::function<void()> fn);

} // namespace corvane
