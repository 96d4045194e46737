#pragma once

#include <QFuture>
#include <QList>
#include <QtGlobal>

class QThreadPool;

namespace corvane {

class Clock;

// How one terminal's shell is ended.
struct ShellEnding {
    qint64 shellPid = 0;
    // SIGTERM to the shell's process group (when it leads one that is not ours) and to every
    // descendant, SIGKILL to those still there after the delay.
    bool children = true;
    // SIGHUP and SIGTERM to the shell itself, after its descendants were listed (an interactive
    // shell ignores SIGTERM; the hang-up is what a closed pty sends it).
    bool hangUp = false;
    // The shell is among those SIGKILLed after the delay.
    bool forceShell = false;
};

// A shell that `endShells` found running, and when it started.
struct ListedShell {
    qint64 pid = 0;
    quint64 startTime = 0;
};

// Ends the shells' trees on the terminals' worker thread: one read of the process table lists
// every shell's descendants before any of them is signalled. The SIGKILL step follows
// `forceDelayMs` later by `clock`, even when the caller is gone by then; nothing is signalled
// whose pid was reused meanwhile, nor pid 1 or less. The future finishes once the listing and the
// first signals are done, after which the shells may lose their ptys; its result is the shells
// that were found running.
QFuture<QList<ListedShell>> endShells(const QList<ShellEnding> &shells, Clock &clock, qint64 forceDelayMs);

// Hangs up a shell listed by `endShells` on the worker thread, so after every listing asked
// before: SIGHUP and SIGTERM, SIGKILL `forceDelayMs` later by `clock`. A reused pid is never hit.
// The result is a descriptor of the shell that becomes readable once it has ended (a terminal
// does not report a shell ended by a signal), for the caller to close; -1 when it has ended
// already or cannot be watched.
QFuture<int> hangUpShell(const ListedShell &shell, Clock &clock, qint64 forceDelayMs);

// One shell ended as `endShells` does.
void endProcessTree(qint64 shellPid, Clock &clock, qint64 forceDelayMs, bool forceShell);

// For quitting, when no event loop will run a delayed step: the same on the calling thread,
// shells hung up, then up to `graceMs` for everything listed to end before SIGKILL reaches what
// is left, shells included. Returns whether all ended within the grace.
bool endShellsNow(const QList<qint64> &shellPids, qint64 graceMs);

// The serial worker thread of `endShells`: endings run one at a time, in the order asked.
QThreadPool &terminalProcessWorker();

} // namespace corvane
