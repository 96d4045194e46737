#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <utility>

namespace corvane {

// Lets the operations of one service run one at a time, in the order they were started, without
// blocking a thread: an operation awaits its turn and holds it until its `Turn` is destroyed.
// All users must be on the thread that created the queue, and that thread runs an event loop.
class GitOperationQueue
{
public:
    class Turn
    {
    public:
        Turn() = default;
        explicit Turn(GitOperationQueue *queue)
            : m_queue(queue)
        {
        }
        Turn(Turn &&other) noexcept
            : m_queue(std::exchange(other.m_queue, nullptr))
        {
        }
        Turn &operator=(Turn &&other) noexcept
        {
            if (this != &other) {
                release();
                m_queue = std::exchange(other.m_queue, nullptr);
            }
            return *this;
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn() { release(); }

    private:
        void release()
        {
            if (auto *queue = std::exchange(m_queue, nullptr))
                queue->handOver();
        }
        GitOperationQueue *m_queue = nullptr;
    };

    struct Awaiter {
        GitOperationQueue *queue;
        bool await_ready() const noexcept
        {
            if (queue->m_busy)
                return false;
            queue->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { queue->m_waiters.push_back(handle); }
        Turn await_resume() const noexcept { return Turn(queue); }
    };

    Awaiter acquire() { return Awaiter { this }; }

    bool isBusy() const { return m_busy; }
    std::size_t waitingCount() const { return m_waiters.size(); }

private:
    // The turn passes straight to the next waiter, so the queue stays busy in between. The waiter
    // resumes from the event loop rather than inside the finishing operation, which keeps the
    // stack flat when many queued operations fail at once.
    void handOver()
    {
        if (m_waiters.empty()) {
            m_busy = false;
            return;
        }
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        QMetaObject::invokeMethod(
            &m_anchor, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    QObject m_anchor; // lives on the queue's thread; a waiter keeps the queue alive until resumed
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace corvane
