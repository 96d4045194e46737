#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace corvane::test {

// While alive, measures the longest stretch the main thread spent without turning its event
// loop: what a user would feel as a frozen window.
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
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestMs = std::max(m_longestMs, now - m_lastMs);
            m_lastMs = now;
        });
        m_timer.start();
    }
    // Counts from now on.
    void reset()
    {
        m_lastMs = m_clock.elapsed();
        m_longestMs = 0;
    }
    qint64 longestMs() const { return std::max(m_longestMs, m_clock.elapsed() - m_lastMs); }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastMs = 0;
    qint64 m_longestMs = 0;
};

} // namespace corvane::test
