#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#include <malloc.h>

namespace corvane {

namespace {
bool g_scheduled = false;
std::atomic<int> g_releases { 0 };
} // namespace

void FreedMemory::releaseSoon()
{
    if (g_scheduled || !QCoreApplication::instance())
        return;
    g_scheduled = true;
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [] {
        g_scheduled = false;
        QThreadPool::globalInstance()->start([] {
            malloc_trim(0);
            g_releases.fetch_add(1, std::memory_order_relaxed);
        });
    });
}

void FreedMemory::install()
{
    // Setting the bound also stops glibc from moving it, and with it the size of free memory
    // at the heap's top that is given back at once: left at its 128 KB start, every free of a
    // block read from a tool's output shrank the heap and the next allocation grew it again.
    // glibc's own rule keeps twice the bound; the release after a long reply trims the rest.
    mallopt(M_MMAP_THRESHOLD, int(ownMappingFrom));
    mallopt(M_TRIM_THRESHOLD, int(2 * ownMappingFrom));
}

int FreedMemory::releases()
{
    return g_releases.load(std::memory_order_relaxed);
}

} // namespace corvane
