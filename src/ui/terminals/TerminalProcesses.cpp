#include "ui/terminals/TerminalProcesses.h"

#include "platform/Clock.h"
#include "services/ProcessIdentity.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace corvane {

namespace {

struct Listed {
    qint64 pid;
    quint64 startTime;
};

// Lists and signals as `endShells` describes; returns what the SIGKILL step reaches.
std::vector<Listed> listAndTerminate(const QList<ShellEnding> &shells)
{
    std::vector<Listed> forced;
    bool needsTable = false;
    for (const ShellEnding &shell : shells)
        needsTable = needsTable || shell.children;
    const std::vector<ProcessIdentity::Entry> table
        = needsTable ? ProcessIdentity::snapshot() : std::vector<ProcessIdentity::Entry>();
    const auto startOf = [&table](qint64 pid) -> std::optional<quint64> {
        const auto found = std::lower_bound(
            table.cbegin(), table.cend(), pid,
            [](const ProcessIdentity::Entry &entry, qint64 value) { return entry.pid < value; });
        if (found != table.cend() && found->pid == pid)
            return found->stat.startTime;
        return ProcessIdentity::startTime(pid);
    };
    for (const ShellEnding &shell : shells) {
        if (shell.shellPid <= 1)
            continue;
        const std::optional<quint64> shellStart = startOf(shell.shellPid);
        if (!shellStart)
            continue;
        std::vector<Listed> descendants;
        if (shell.children) {
            for (const qint64 pid : ProcessIdentity::descendantPIDs(table, shell.shellPid)) {
                if (const auto start = startOf(pid))
                    descendants.push_back({ pid, *start });
            }
            // The shell leads its own session's group; never signal ours.
            const pid_t group = ::getpgid(pid_t(shell.shellPid));
            if (group == pid_t(shell.shellPid) && group != ::getpgrp()
                && !ProcessIdentity::hasEnded(shell.shellPid, *shellStart))
                ::kill(-group, SIGTERM);
            for (const Listed &process : descendants)
                ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGTERM);
        }
        if (shell.hangUp) {
            ProcessIdentity::signalIfSame(shell.shellPid, *shellStart, SIGHUP);
            ProcessIdentity::signalIfSame(shell.shellPid, *shellStart, SIGTERM);
        }
        if (shell.forceShell)
            forced.push_back({ shell.shellPid, *shellStart });
        forced.insert(forced.end(), descendants.cbegin(), descendants.cend());
    }
    return forced;
}

} // namespace

QThreadPool &terminalProcessWorker()
{
    // Never destroyed: a delayed step may still be queued while the application ends.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

QFuture<void> endShells(const QList<ShellEnding> &shells, Clock &clock, qint64 forceDelayMs)
{
    auto forced = std::make_shared<std::vector<Listed>>();
    QFuture<void> listed = QtConcurrent::run(&terminalProcessWorker(),
                                             [shells, forced] { *forced = listAndTerminate(shells); });
    auto holder = std::make_shared<std::unique_ptr<TimerHandle>>();
    *holder = clock.schedule(forceDelayMs, nullptr, [forced, holder] {
        // Queued behind the listing on the same serial worker, so it sees the list complete.
        QtConcurrent::run(&terminalProcessWorker(), [forced] {
            for (const Listed &process : *forced)
                ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGKILL);
        });
        QTimer::singleShot(0, [holder] { holder->reset(); });
    });
    return listed;
}

void endProcessTree(qint64 shellPid, Clock &clock, qint64 forceDelayMs, bool forceShell)
{
    ShellEnding ending;
    ending.shellPid = shellPid;
    ending.forceShell = forceShell;
    endShells({ ending }, clock, forceDelayMs);
}

bool endShellsNow(const QList<qint64> &shellPids, qint64 graceMs)
{
    QList<ShellEnding> shells;
    for (const qint64 pid : shellPids)
        shells.append({ pid, true, true, true });
    const std::vector<Listed> listed = listAndTerminate(shells);
    const auto allEnded = [&listed] {
        for (const Listed &process : listed) {
            if (!ProcessIdentity::hasEnded(process.pid, process.startTime))
                return false;
        }
        return true;
    };
    const QDeadlineTimer grace(graceMs);
    while (!allEnded() && !grace.hasExpired())
        QThread::msleep(10);
    if (allEnded())
        return true;
    for (const Listed &process : listed)
        ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGKILL);
    return false;
}

} // namespace corvane
