/*
 * Hands out a replaceable process-wide reporter, whose default drops each signal.
 */
#include "platform/UsageReporter.h"

namespace corvane {

namespace {
UsageReporter *g_shared = nullptr;
}

void UsageReporter::signal(const QString &, const Parameters &) { }

UsageReporter &UsageReporter::shared()
{
    static UsageReporter silent;
    return g_shared ? *g_shared : silent;
}

// The reporter is not owned: it must live until it is replaced.
void UsageReporter::setShared(UsageReporter *reporter)
{
    g_shared = reporter;
}

} // namespace corvane
