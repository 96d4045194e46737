/*
 * Runs posted callbacks in order from one queued call that empties the deque. A callback may
 * destroy the queue, so a shared flag is checked before members are touched again.
 */
#include "platform/CallbackQueue.h"

namespace corvane {

CallbackQueue::CallbackQueue(QObject *owner)
    : m_owner(owner)
{
}

CallbackQueue::~CallbackQueue()
{
    *m_alive = false;
}

void CallbackQueue::post(std::function<void()> callback)
{
    m_pending.push_back(std::move(callback));
    // The call already queued will deliver this callback too.
    if (m_scheduled || !m_owner)
        return;
    m_scheduled = true;
    // Bound to the owner: a queue whose owner is gone delivers nothing.
    QMetaObject::invokeMethod(
        m_owner.data(),
        [this] {
            // Cleared first, so that a post() from a callback can schedule again.
            m_scheduled = false;
            drain();
        },
        Qt::QueuedConnection);
}

bool CallbackQueue::flushThen(const std::function<void()> &callback)
{
    if (!drain())
        return false;
    const std::shared_ptr<bool> alive = m_alive;
    callback();
    return *alive;
}

bool CallbackQueue::drain()
{
    // This copy outlives the queue.
    const std::shared_ptr<bool> alive = m_alive;
    while (!m_pending.empty()) {
        // Taken out before it runs, so a nested drain() cannot repeat it.
        std::function<void()> next = std::move(m_pending.front());
        m_pending.pop_front();
        next();
        if (!*alive)
            return false;
    }
    return true;
}

void CallbackQueue::clear()
{
    m_pending.clear();
}

} // namespace corvane
