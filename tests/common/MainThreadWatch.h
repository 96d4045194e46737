#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::test {

// Time that passed for the calling thread, leaving out what it spent waiting for a core: what
// its own work and its own waits took, the same on a busy machine as on an idle one. The
// kernel's per-thread scheduler figures give the wait; without them it is the wall clock.
class OwnTime
{
public:
    OwnTime()
        : m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
        m_waitedAtStart = rawWaitNs();
        m_clock.start();
    }
    ~OwnTime()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    OwnTime(const OwnTime &) = delete;
    OwnTime &operator=(const OwnTime &) = delete;

    // Only on the thread that made it.
    qint64 elapsedNs() const { return m_clock.nsecsElapsed() - (rawWaitNs() - m_waitedAtStart); }
    qint64 elapsedMs() const { return elapsedNs() / 1'000'000; }

private:
    // The second figure of schedstat: nanoseconds runnable but not running since the thread began.
    qint64 rawWaitNs() const
    {
        if (m_schedstat < 0)
            return 0;
        char text[96] = {};
        const ssize_t read = ::pread(m_schedstat, text, sizeof text - 1, 0);
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        if (read <= 0 || std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return m_waitedAtStart;
        return qint64(waiting);
    }

    QElapsedTimer m_clock;
    int m_schedstat = -1;
    qint64 m_waitedAtStart = 0;
};

// While alive, measures the longest stretch the main thread spent without turning its event
// loop: what a user would feel as a frozen window. Time the thread only waited for a core
// (other programs kept the machine busy) is not counted: that is the machine's, not the code's.
class MainThreadWatch
{
public:
    // A bound on a stretch, made for the optimised build. The sanitizer build runs many times
    // slower, more so beside other tests: its stretches say nothing of the app's, and are not held
    // to one.
    static constexpr qint64 allowed(qint64 ms)
    {
#if defined(__SANITIZE_ADDRESS__)
        (void)ms;
        return std::numeric_limits<qint64>::max();
#else
        return ms;
#endif
    }

    MainThreadWatch()
    {
        m_lastNs = m_time.elapsedNs();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_time.elapsedNs();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
        m_timer.start();
    }
    // Counts from now on.
    void reset()
    {
        m_lastNs = m_time.elapsedNs();
        m_longestNs = 0;
    }
    qint64 longestMs() const { return std::max(m_longestNs, m_time.elapsedNs() - m_lastNs) / 1'000'000; }

private:
    OwnTime m_time;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

} // namespace corvane::test
