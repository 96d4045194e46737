#pragma once

#include "agent/AgentProfile.h"

#include <QString>

#include <optional>

class QWidget;

namespace corvane {

// The terminal panel of one workspace, kept by the session registry; the terminal subsystem
// provides it.
class WorkspaceTerminalPanel
{
public:
    virtual ~WorkspaceTerminalPanel() = default;
    // Stops every terminal of the panel: their child processes, shells and views.
    virtual void terminateAllSessions() = 0;
    // The same for quitting, when no event loop runs a delayed step: everything under the
    // terminals is ended before this returns, forced after a short grace.
    virtual void terminateAllSessionsBeforeQuit() { terminateAllSessions(); }
    // The panel's view, hosted in the chat area's terminal pane; none while it has no view.
    virtual QWidget *widget() { return nullptr; }
    // Shows (and focuses) the panel's active terminal again after the pane was re-hosted.
    virtual void showActiveTerminal() {}
    // Adds a terminal session when the panel has none.
    virtual void addSessionIfEmpty() {}
    // The workspace's project profile, whose account the tools started in later shells use.
    virtual void setProfile(const std::optional<AgentProfile> &profile) { (void)profile; }
    // Runs a project action in a new terminal named after it.
    virtual void runAction(const QString &name, const QString &script)
    {
        (void)name;
        (void)script;
    }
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
