#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace corvane {

// A scheduled callback; destroying the handle cancels it.
class TimerHandle
{
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Time and timers behind one interface, so debounces, stalls, retention and refresh can be driven
// by tests without sleeping. Callbacks run on the thread that scheduled them (the main thread).
class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds since an arbitrary origin; use for intervals.
    virtual qint64 monotonicMs() const = 0;
    // Wall-clock time; use for stored time stamps.
    virtual QDateTime now() const = 0;

    // Calls `callback` after `delayMs` (every `delayMs` when `repeating`) until the handle dies.
    // `context` bounds the callback's life like a Qt connection context (may be null).
    [[nodiscard]] virtual std::unique_ptr<TimerHandle> schedule(qint64 delayMs, QObject *context,
                                                                std::function<void()> callback,
                                                                bool repeating = false) = 0;

    // The real clock.
    static Clock &system();
};

class SystemClock final : public Clock
{
public:
    qint64 monotonicMs() const override;
    QDateTime now() const override;
    std::unique_ptr<TimerHandle> schedule(qint64 delayMs, QObject *context, std::function<void()> callback,
                                          bool repeating = false) override;
};

// Test clock: time moves only through advance(); due timers fire in time order while advancing.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(const QDateTime &start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    ~ManualClock() override;

    qint64 monotonicMs() const override;
    QDateTime now() const override;
    std::unique_ptr<TimerHandle> schedule(qint64 delayMs, QObject *context, std::function<void()> callback,
                                          bool repeating = false) override;

    void advance(qint64 ms);
    void setNow(const QDateTime &wall); // moves the wall clock only (e.g. across midnight)
    int pendingTimers() const;

private:
    struct Entry;
    class Handle;
    qint64 m_monotonic = 0;
    qint64 m_wallOffset = 0;
    quint64 m_sequence = 0;
    std::shared_ptr<std::map<std::pair<qint64, quint64>, std::shared_ptr<Entry>>> m_queue;
};

} // namespace corvane
