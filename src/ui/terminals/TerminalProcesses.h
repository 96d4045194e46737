#pragma once

#include <QtGlobal>

namespace corvane {

class Clock;

// Ends what runs under a shell a terminal started: SIGTERM to the shell's process group (when it
// leads one that is not ours) and to every descendant, then SIGKILL to those still running
// `forceDelayMs` later (the shell too when `forceShell`), each only if its pid was not reused
// meanwhile. The forced step runs even when the caller is gone by then. Pids of 1 or less are
// never signalled.
void endProcessTree(qint64 shellPid, Clock &clock, qint64 forceDelayMs, bool forceShell);

} // namespace corvane
