#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

namespace corvane {

// Delivers callbacks on the main thread in the order they were posted, each as its own step after
// the caller's flow has returned. `flushThen` runs everything still pending first, so a callback
// made "at once" (an exit, a stall) never overtakes events read before it.
class CallbackQueue
{
public:
    explicit CallbackQueue(QObject *owner);
    ~CallbackQueue();
    CallbackQueue(const CallbackQueue &) = delete;
    CallbackQueue &operator=(const CallbackQueue &) = delete;

    void post(std::function<void()> callback);
    // Both return false when a callback destroyed the queue (and its owner) meanwhile.
    bool flushThen(const std::function<void()> &callback);
    bool drain();
    void clear();
    bool isEmpty() const { return m_pending.empty(); }

private:
    QPointer<QObject> m_owner;
    std::deque<std::function<void()>> m_pending;
    bool m_scheduled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
