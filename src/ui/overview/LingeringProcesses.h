#pragma once

#include "ui/overview/OverviewValues.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane::overview {

// Command texts never listed as lingering processes (case-sensitive substrings).
QStringList excludedProcessWords();

// The processes of this user whose working folder, or one of whose open files, is `folder` or one of
// its top-level entries, from the kernel's process table at `procRoot`, in pid order. Our own process,
// its descendants (agents, terminals, git) and processes of other users are left out. Reads many small files:
// call it off the main thread.
QList<ZombieProcess> findLingeringProcesses(const QString &folder, qint64 ownPid,
                                            const QString &procRoot = QStringLiteral("/proc"));

} // namespace corvane::overview
