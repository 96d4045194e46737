#pragma once

#include <QUuid>

namespace corvane {

class SessionManager;

namespace sidebar {

// Takes the chat's live session out of the registry and cleans it up, if there is one; the
// registry announces "chatSessionDidChange" false either way.
void closeChatSession(SessionManager &registry, const QUuid &chatId);
// Takes the workspace's terminal panel and HEAD monitor out of the registry and stops them.
void closeWorkspaceServices(SessionManager &registry, const QUuid &workspaceId);

} // namespace sidebar
} // namespace corvane
