#pragma once

#include <QString>

namespace corvane {

// The terminal panel of one workspace, kept by the session registry; the terminal subsystem
// provides it.
class WorkspaceTerminalPanel
{
public:
    virtual ~WorkspaceTerminalPanel() = default;
    // Stops every terminal of the panel: their child processes, shells and views.
    virtual void terminateAllSessions() = 0;
};

// The watcher of a workspace's `.git/HEAD`, kept by the session registry; the git subsystem
// provides it.
class WorkspaceHeadMonitor
{
public:
    virtual ~WorkspaceHeadMonitor() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace corvane
