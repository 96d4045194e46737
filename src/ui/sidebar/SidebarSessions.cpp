/*
 * Ends a workspace's terminal sessions and git monitor, each after it has left the registry; one
 * that is not registered is skipped.
 */
#include "ui/sidebar/SidebarSessions.h"

#include "session/ChatSession.h"
#include "session/SessionManager.h"

namespace corvane::sidebar {

void closeWorkspaceServices(SessionManager &registry, const QUuid &workspaceId)
{
    if (const auto panel = registry.removeTerminalPanel(workspaceId))
        panel->terminateAllSessions();
    if (const auto monitor = registry.removeGitMonitor(workspaceId))
        monitor->stop();
}

} // namespace corvane::sidebar
