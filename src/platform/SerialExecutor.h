#pragma once

#include "platform/RunOn.h"

#include <QString>
#include <QThreadPool>

#include <functional>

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
        return runOn(m_pool, std::forward<F>(job));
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
