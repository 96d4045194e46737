/*
 * Implements the clock twice, over Qt's timers and over a queue moved by hand. Either way the
 * caller gets a handle whose destruction cancels the callback. The manual queue shares each entry
 * with its handle, so cancelling only sets a flag, which advance() and pendingTimers() respect.
 */
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace corvane {

namespace {

class QtTimerHandle final : public TimerHandle
{
public:
    QtTimerHandle(qint64 delayMs, QObject *context, std::function<void()> callback, bool repeating)
        : m_timer(new QTimer())
    {
        m_timer->setSingleShot(!repeating);
        m_timer->setTimerType(Qt::PreciseTimer);
        // QTimer takes an int, so longer delays are capped at 2147483647 ms, about 24.8 days.
        m_timer->setInterval(int(std::min<qint64>(delayMs, std::numeric_limits<int>::max())));
        QPointer<QObject> guard(context);
        // A null guard alone could not tell a context that was destroyed from one that was never
        // given.
        const bool hasContext = context != nullptr;
        QObject::connect(m_timer, &QTimer::timeout, [guard, hasContext, callback = std::move(callback)] {
            if (hasContext && !guard)
                return;
            callback();
        });
        m_timer->start();
    }
    // A handle let go is a timer cancelled: a timeout already due must not run it.
    ~QtTimerHandle() override
    {
        m_timer->stop();
        // Deferred, because the handle may be destroyed from inside its own timer's callback.
        m_timer->deleteLater();
    }
    void cancel() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer *m_timer;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

qint64 SystemClock::monotonicMs() const
{
    // Started by the first call, which therefore returns about 0.
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<TimerHandle> SystemClock::schedule(qint64 delayMs, QObject *context, std::function<void()> callback,
                                                   bool repeating)
{
    return std::make_unique<QtTimerHandle>(delayMs, context, std::move(callback), repeating);
}

struct ManualClock::Entry {
    qint64 interval;
    bool repeating;
    bool hasContext;
    QPointer<QObject> context;
    std::function<void()> callback;
    // Also set once a one-shot entry is due, so its handle reports inactive while the callback
    // runs.
    bool cancelled = false;
};

class ManualClock::Handle final : public TimerHandle
{
public:
    explicit Handle(std::shared_ptr<Entry> entry)
        : m_entry(std::move(entry))
    {
    }
    ~Handle() override { cancel(); }
    void cancel() override { m_entry->cancelled = true; }
    bool isActive() const override { return !m_entry->cancelled; }

    std::shared_ptr<Entry> m_entry;
};

ManualClock::ManualClock(const QDateTime &start)
    : m_wallOffset(start.toMSecsSinceEpoch())
    , m_queue(std::make_shared<std::map<std::pair<qint64, quint64>, std::shared_ptr<Entry>>>())
{
}

ManualClock::~ManualClock() = default;

qint64 ManualClock::monotonicMs() const
{
    return m_monotonic;
}

QDateTime ManualClock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(m_wallOffset + m_monotonic, Qt::UTC);
}

std::unique_ptr<TimerHandle> ManualClock::schedule(qint64 delayMs, QObject *context, std::function<void()> callback,
                                                   bool repeating)
{
    auto entry = std::make_shared<Entry>(
        Entry{std::max<qint64>(delayMs, 0), repeating, context != nullptr, context, std::move(callback)});
    // The key is the due time, then a running number: a delay of 50 at time 1000 is due at 1050,
    // and entries due together fire in the order they were scheduled.
    m_queue->emplace(std::make_pair(m_monotonic + entry->interval, m_sequence++), entry);
    return std::make_unique<Handle>(entry);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_monotonic + std::max<qint64>(ms, 0);
    for (;;) {
        // Looked up afresh each round, since a callback may schedule or cancel timers.
        auto it = m_queue->begin();
        while (it != m_queue->end() && it->second->cancelled)
            it = m_queue->erase(it);
        if (it == m_queue->end() || it->first.first > target)
            break;
        const qint64 due = it->first.first;
        std::shared_ptr<Entry> entry = it->second;
        m_queue->erase(it);
        // The clock stands at the due time during the callback, so new timers count from there:
        // advancing from 1000 to 1200, a callback at 1050 that asks for 100 ms more gets it at
        // 1150, within the same call.
        m_monotonic = due;
        // The step is at least 1 ms, as a repeating interval of 0 would keep this loop from ever
        // reaching the target. Queued before the callback runs, the next round can still be
        // cancelled by it.
        if (entry->repeating)
            m_queue->emplace(std::make_pair(due + std::max<qint64>(entry->interval, 1), m_sequence++), entry);
        else
            entry->cancelled = true;
        if (entry->hasContext && !entry->context)
            continue;
        entry->callback();
    }
    m_monotonic = target;
}

void ManualClock::setNow(const QDateTime &wall)
{
    // now() adds the monotonic time back: at 5000 ms the offset is the wall time less 5000, so
    // now() gives exactly `wall` and no timer's due time moves.
    m_wallOffset = wall.toMSecsSinceEpoch() - m_monotonic;
}

int ManualClock::pendingTimers() const
{
    int n = 0;
    // Cancelled entries stay in the map until advance() finds them at the front, so the map's size
    // would count too many.
    for (const auto &[key, entry] : *m_queue)
        if (!entry->cancelled)
            ++n;
    return n;
}

} // namespace corvane
