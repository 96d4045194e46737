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
    StretchMeter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 cpu = threadCpuNs();
            if (m_clock.isValid()) {
                m_longest = std::max(m_longest, m_clock.nsecsElapsed());
                m_longestCpu = std::max(m_longestCpu, cpu - m_cpu);
            }
            m_clock.restart();
            m_cpu = cpu;
        });
        m_timer.start(0);
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_cpu = 0;
    qint64 m_longestCpu = 0;
};

} // namespace corvane::bench
