#pragma once

#include <QUuid>

namespace corvane {

class SessionManager;

namespace sidebar {

// Takes the workspace's terminal panel and HEAD monitor out of the registry and stops them.
void closeWorkspaceServices(SessionManager &registry, const QUuid &workspaceId);

} // namespace sidebar
} // namespace corvane
