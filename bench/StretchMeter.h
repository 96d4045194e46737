#pragma once

#include "ThreadCpu.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace corvane::bench {

// The longest stretch the main thread spent without returning to its event loop, by the wall
// clock and by the thread's own CPU time. On a busy machine the wall figure also holds the
// time the thread waited for a core; the CPU figure is the work it did.
class StretchMeter
{
public:
    // A 0 ms timer measures to the single event but keeps the thread busy while it is idle;
    // with an interval the thread sleeps between ticks, and a stretch is a gap beyond it.
    explicit StretchMeter(int intervalMs = 0)
        : m_intervalNs(qint64(intervalMs) * 1'000'000)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 cpu = threadCpuNs();
            if (m_clock.isValid()) {
                m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_intervalNs);
                m_longestCpu = std::max(m_longestCpu, cpu - m_cpu);
            }
            m_clock.restart();
            m_cpu = cpu;
            ++m_ticks;
        });
        if (intervalMs > 0)
            m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(intervalMs);
    }
    double longestMs() const { return double(std::max<qint64>(0, m_longest)) / 1e6; }
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }
    // Times the timer fired: the meter's own cost is about this many wake-ups.
    qint64 ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_intervalNs = 0;
    qint64 m_longest = 0;
    qint64 m_cpu = 0;
    qint64 m_longestCpu = 0;
    qint64 m_ticks = 0;
};

} // namespace corvane::bench
