#pragma once

#include "git/WorkspaceArchiveService.h"
#include "services/TerminalService.h"
#include "session/SessionManager.h"
#include "session/SessionNotifier.h"

namespace corvane {

class AppDelegate;

// The joints between subsystems that only the application shell sees: each adapts the session
// registry or the desktop notifications to what a lower subsystem asks for.

// Session notifications go to the desktop's notification service (created on first use).
class DesktopSessionNotifier : public SessionNotifier
{
public:
    void notifyCompletion(const QString &chatName, const QUuid &chatId) override;
    void notifyPermissionNeeded(const QString &chatName, const QUuid &chatId,
                                const QString &toolName) override;
    void notifyQuestionAsked(const QString &chatName, const QUuid &chatId, const QString &question) override;
};

// Archiving closes sessions, terminals and HEAD monitors through the session registry.
class SessionArchiveRegistry : public ArchiveSessionRegistry
{
public:
    void closeChatSession(const QUuid &chatId) override;
    void notifySessionChanged(const QUuid &chatId, bool hasSession) override;
    void closeTerminalPanel(const QUuid &workspaceId) override;
    void closeGitMonitor(const QUuid &workspaceId) override;
};

// The terminals overview reads the registry's terminal panels and live sessions.
class SessionTerminalRegistry : public TerminalRegistrySource
{
public:
    static SessionTerminalRegistry &shared();
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> workspaceTerminals() const override;
    std::vector<store::Ref<Chat>> sessionChats() const override;
    std::shared_ptr<TerminalPanelView> existingTerminalPanel(const QUuid &workspaceId) const override;
};

// The session environment of the running application: desktop notifications, a HEAD monitor per
// workspace and the automation bridge for coordinator chats.
SessionEnvironment applicationSessionEnvironment();

// Connects the seams the lower subsystems leave open: the archive registry, the archive sweep's
// permanent deletions and the notifications' check for chats on screen.
void connectArchiveSeams();
void connectNotificationSeams();
// Gives the settings window the build's public pages.
void connectPreferencesSeams(AppDelegate *delegate);

} // namespace corvane
