#pragma once

#include <QtGlobal>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace corvane::bench {

// The main thread's CPU time sampled every 5 ms from a thread of its own, as a profiler outside
// the process sees it: the longest run of samples in which the thread was busy (at least 80 % of
// the sample). Work cut into slices queued back to back counts as one run here, however often the
// event loop turns between the slices, as it holds the window all the same.
class BusyRunMeter
{
public:
    static constexpr int sampleMs = 5;

    // Made on the thread it watches.
    BusyRunMeter()
    {
        pthread_getcpuclockid(pthread_self(), &m_clock);
        m_sampler = std::thread([this] { sample(); });
    }
    ~BusyRunMeter() { stop(); }

    void stop()
    {
        if (!m_sampler.joinable())
            return;
        m_stop = true;
        m_sampler.join();
    }
    // The CPU time of the longest busy run, in milliseconds (after stop()).
    double longestRunCpuMs() const { return double(m_longest) / 1e6; }

private:
    qint64 cpuNs() const
    {
        timespec now {};
        clock_gettime(m_clock, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    void sample()
    {
        qint64 previous = cpuNs();
        qint64 run = 0;
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            next += std::chrono::milliseconds(sampleMs);
            std::this_thread::sleep_until(next);
            const qint64 now = cpuNs();
            const qint64 used = now - previous;
            previous = now;
            if (used >= sampleMs * 800'000) {
                run += used;
            } else {
                // The run's last, partly busy sample still counts to it.
                m_longest = std::max(m_longest, run + (run > 0 ? used : 0));
                run = 0;
            }
        }
        m_longest = std::max(m_longest, run);
    }

    clockid_t m_clock {};
    std::atomic<bool> m_stop { false };
    qint64 m_longest = 0;
    std::thread m_sampler;
};

} // namespace corvane::bench
