/*
 * Ends terminal shells and the processes below them in two steps: a listing with gentle signals
 * now, SIGKILL after a delay. Both steps run as jobs on a single worker thread and share one heap
 * vector, which the first job fills and the delayed job reads. Processes are remembered by pid
 * together with start time, so a later step can tell a reused pid from the process that was
 * listed. A global list of weak pointers to those vectors lets the blocking path used at quit take
 * over SIGKILL steps whose timers have not fired.
 */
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
#include <mutex>
#include <vector>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane {

namespace {

// The pair identifies a process across the delay: a pid alone could belong to a newcomer by the
// time SIGKILL is due.
struct Listed {
    qint64 pid;
    quint64 startTime;
};

struct Listing {
    std::vector<Listed> forced; // what the SIGKILL step reaches
    QList<ListedShell> shells; // the shells found running
};

// Lists and signals as `endShells` describes.
Listing listAndTerminate(const QList<ShellEnding> &shells)
{
    Listing listing;
    std::vector<Listed> &forced = listing.forced;
    // The process table is read only if some shell wants its descendants ended; otherwise the
    // start times are looked up pid by pid.
    bool needsTable = false;
    for (const ShellEnding &shell : shells)
        needsTable = needsTable || shell.children;
    const std::vector<ProcessIdentity::Entry> table
        = needsTable ? ProcessIdentity::snapshot() : std::vector<ProcessIdentity::Entry>();
    const auto startOf = [&table](qint64 pid) -> std::optional<quint64> {
        // The binary search relies on the snapshot being sorted by ascending pid. A pid absent
        // from it, as with the empty table, is asked for directly.
        const auto found = std::lower_bound(
            table.cbegin(), table.cend(), pid,
            [](const ProcessIdentity::Entry &entry, qint64 value) { return entry.pid < value; });
        if (found != table.cend() && found->pid == pid)
            return found->stat.startTime;
        return ProcessIdentity::startTime(pid);
    };
    for (const ShellEnding &shell : shells) {
        // kill() gives zero and negative pids a group or broadcast meaning, and pid 1 is init. The
        // default shellPid of 0 is dropped here too.
        if (shell.shellPid <= 1)
            continue;
        const std::optional<quint64> shellStart = startOf(shell.shellPid);
        // Without a start time the shell counts as not running: it is left out of the result and
        // its descendants are not looked up.
        if (!shellStart)
            continue;
        listing.shells.append({ shell.shellPid, *shellStart });
        std::vector<Listed> descendants;
        if (shell.children) {
            for (const qint64 pid : ProcessIdentity::descendantPIDs(table, shell.shellPid)) {
                // A descendant with no start time could not be recognised later, so it is neither
                // signalled nor forced.
                if (const auto start = startOf(pid))
                    descendants.push_back({ pid, *start });
            }
            // The shell leads its own session's group; never signal ours.
            const pid_t group = ::getpgid(pid_t(shell.shellPid));
            if (group == pid_t(shell.shellPid) && group != ::getpgrp()
                && !ProcessIdentity::hasEnded(shell.shellPid, *shellStart))
                ::kill(-group, SIGTERM);
            // Signalled one by one as well, because a shell with job control puts its jobs into
            // process groups of their own, which the group signal above does not reach.
            for (const Listed &process : descendants)
                ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGTERM);
        }
        if (shell.hangUp) {
            ProcessIdentity::signalIfSame(shell.shellPid, *shellStart, SIGHUP);
            ProcessIdentity::signalIfSame(shell.shellPid, *shellStart, SIGTERM);
        }
        if (shell.forceShell)
            forced.push_back({ shell.shellPid, *shellStart });
        // Descendants are forced whatever forceShell says; the list is empty when children is
        // false.
        forced.insert(forced.end(), descendants.cbegin(), descendants.cend());
    }
    return listing;
}

// The lists whose SIGKILL step has not run yet, for a quit that comes before it.
std::mutex g_pendingMutex;
// Weak, so a vector lives only as long as the jobs and timer that use it. The mutex guards this
// list, not the vectors' contents, which are ordered by the serial worker.
std::vector<std::weak_ptr<std::vector<Listed>>> g_pendingForces;

// `forceDelayMs` later by `clock`: SIGKILL to what `forced` holds by then, queued on the serial
// worker, so behind the job that fills it.
void scheduleForce(const std::shared_ptr<std::vector<Listed>> &forced, Clock &clock, qint64 forceDelayMs)
{
    {
        std::lock_guard lock(g_pendingMutex);
        // Entries whose SIGKILL job has finished have expired by now; dropping them here keeps the
        // list from growing with each ending.
        std::erase_if(g_pendingForces, [](const auto &pending) { return pending.expired(); });
        g_pendingForces.push_back(forced);
    }
    // The callback holds the holder, which holds the timer handle, so the timer needs no owner
    // outside. The reset below breaks that cycle, and waits for a later event loop turn so that
    // the handle is not destroyed from inside its own callback.
    auto holder = std::make_shared<std::unique_ptr<TimerHandle>>();
    *holder = clock.schedule(forceDelayMs, nullptr, [forced, holder] {
        QtConcurrent::run(&terminalProcessWorker(), [forced] {
            for (const Listed &process : *forced)
                ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGKILL);
        });
        QTimer::singleShot(0, [holder] { holder->reset(); });
    });
}

} // namespace

QThreadPool &terminalProcessWorker()
{
    // Never destroyed: a delayed step may still be queued while the application ends.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        // One thread makes the pool a queue: a listing job finishes before the SIGKILL job queued
        // behind it reads the same vector.
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

QFuture<QList<ListedShell>> endShells(const QList<ShellEnding> &shells, Clock &clock, qint64 forceDelayMs)
{
    auto forced = std::make_shared<std::vector<Listed>>();
    // The shells are captured by value and the vector by shared pointer, so the job depends on
    // nothing of the caller's.
    QFuture<QList<ListedShell>> listed = QtConcurrent::run(&terminalProcessWorker(), [shells, forced] {
        Listing listing = listAndTerminate(shells);
        *forced = std::move(listing.forced);
        return listing.shells;
    });
    scheduleForce(forced, clock, forceDelayMs);
    return listed;
}

QFuture<int> hangUpShell(const ListedShell &shell, Clock &clock, qint64 forceDelayMs)
{
    auto forced = std::make_shared<std::vector<Listed>>();
    QFuture<int> watch = QtConcurrent::run(&terminalProcessWorker(), [shell, forced] {
        // Opened before the start time is checked, so it refers to the listed process.
        int fd = int(::syscall(SYS_pidfd_open, pid_t(shell.pid), 0));
        // If the listed process has ended, the descriptor may refer to a successor with the same
        // pid, so it is closed and -1 is returned.
        if (fd >= 0 && ProcessIdentity::hasEnded(shell.pid, shell.startTime)) {
            ::close(fd);
            fd = -1;
        }
        ProcessIdentity::signalIfSame(shell.pid, shell.startTime, SIGHUP);
        ProcessIdentity::signalIfSame(shell.pid, shell.startTime, SIGTERM);
        // Added without a condition, since the SIGKILL step compares the start time again before
        // signalling.
        forced->push_back({ shell.pid, shell.startTime });
        return fd;
    });
    scheduleForce(forced, clock, forceDelayMs);
    return watch;
}

void endProcessTree(qint64 shellPid, Clock &clock, qint64 forceDelayMs, bool forceShell)
{
    // children and hangUp keep their defaults, so the shell itself gets SIGTERM only as a member
    // of its own group. The returned future is dropped, which does not wait for the job.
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
    std::vector<Listed> listed = listAndTerminate(shells).forced;
    // What earlier endings would force after a delay that no event loop will run any more.
    // (Read only once the worker that fills them is idle.)
    if (terminalProcessWorker().waitForDone(int(graceMs))) {
        std::lock_guard lock(g_pendingMutex);
        // The exchange empties the list, so each pending vector is taken over once. If the worker
        // is still busy after the wait, this is skipped, because a job could be writing to a
        // vector.
        for (const auto &pending : std::exchange(g_pendingForces, {})) {
            if (const auto forced = pending.lock())
                listed.insert(listed.end(), forced->cbegin(), forced->cend());
        }
    }
    const auto allEnded = [&listed] {
        for (const Listed &process : listed) {
            if (!ProcessIdentity::hasEnded(process.pid, process.startTime))
                return false;
        }
        return true;
    };
    // Polls every 10 ms. With nothing listed, allEnded holds at once and the function returns true
    // without sleeping.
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
