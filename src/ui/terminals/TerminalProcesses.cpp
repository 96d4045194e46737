#include "ui/terminals/TerminalProcesses.h"

#include "platform/Clock.h"
#include "services/ProcessIdentity.h"

#include <QList>
#include <QTimer>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace corvane {

namespace {

struct Listed {
    qint64 pid;
    quint64 startTime;
};

} // namespace

void endProcessTree(qint64 shellPid, Clock &clock, qint64 forceDelayMs, bool forceShell)
{
    if (shellPid <= 1)
        return;
    QList<Listed> listed;
    if (forceShell) {
        if (const auto start = ProcessIdentity::startTime(shellPid))
            listed.append({ shellPid, *start });
    }
    for (const qint64 pid : ProcessIdentity::descendantPIDs(shellPid)) {
        if (const auto start = ProcessIdentity::startTime(pid))
            listed.append({ pid, *start });
    }
    // The shell leads its own session's group; never signal ours.
    const pid_t group = ::getpgid(pid_t(shellPid));
    if (group == pid_t(shellPid) && group != ::getpgrp())
        ::kill(-group, SIGTERM);
    for (const Listed &process : listed) {
        if (process.pid != shellPid)
            ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGTERM);
    }
    if (listed.isEmpty())
        return;
    auto holder = std::make_shared<std::unique_ptr<TimerHandle>>();
    *holder = clock.schedule(forceDelayMs, nullptr, [listed, holder] {
        for (const Listed &process : listed)
            ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGKILL);
        QTimer::singleShot(0, [holder] { holder->reset(); });
    });
}

} // namespace corvane
