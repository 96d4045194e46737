#pragma once

#include <QtGlobal>

#include <ctime>

namespace corvane::bench {

// CPU time the calling thread has used: the work it did, without the time it waited for a core.
inline qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline double threadCpuMs()
{
    return double(threadCpuNs()) / 1e6;
}

} // namespace corvane::bench
