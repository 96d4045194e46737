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
    // Setting the bound also stops glibc from moving it.
    mallopt(M_MMAP_THRESHOLD, int(ownMappingFrom));
}

int FreedMemory::releases()
{
    return g_releases.load(std::memory_order_relaxed);
}

} // namespace corvane
