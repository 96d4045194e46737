#pragma once

#include "TestSupport.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace corvane::test {

// Keeps every thread of a pool busy until released (or destroyed), so that work queued on it
// meanwhile cannot start, let alone end: a slow worker, made deterministic.
class ThreadPoolHeld
{
public:
    explicit ThreadPoolHeld(QThreadPool &pool)
        : m_threads(pool.maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            pool.start([held = m_held, hold = m_hold] {
                held->release();
                hold->acquire();
            });
        // The loop runs meanwhile: a job ahead of these that waits on this thread still ends.
        m_holding = waitUntil([&] { return m_held->tryAcquire(m_threads); }, 30000);
    }
    ~ThreadPoolHeld() { release(); }
    ThreadPoolHeld(const ThreadPoolHeld &) = delete;
    ThreadPoolHeld &operator=(const ThreadPoolHeld &) = delete;

    // Whether every thread was taken.
    bool holding() const { return m_holding; }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_hold->release(m_threads);
    }

private:
    int m_threads;
    // Shared with the held jobs, which may still be leaving `acquire` when this is gone.
    std::shared_ptr<QSemaphore> m_held = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_hold = std::make_shared<QSemaphore>();
    bool m_holding = false;
    bool m_released = false;
};

} // namespace corvane::test
