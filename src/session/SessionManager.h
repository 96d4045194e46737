#pragma once

#include "platform/NotificationCenter.h"
#include "platform/store/ModelContainer.h"
#include "session/ChatActivityState.h"
#include "session/WorkspaceServices.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

namespace corvane {

class ChatSession;
class Clock;
class CoordinatorBridge;
class FloatingPromptPresenter;
class NotificationCenter;
class SessionNotifier;
class UserDefaults;

// What sessions and the registry take from the rest of the application. Everything may be
// left empty: the session then skips that service (the clock and centre fall back to the
// system's, the stored permission mode to the standard user defaults).
struct SessionEnvironment {
    Clock *clock = nullptr;
    NotificationCenter *notificationCenter = nullptr;
    UserDefaults *defaults = nullptr;
    SessionNotifier *notifier = nullptr;
    CoordinatorBridge *coordinator = nullptr;
    FloatingPromptPresenter *prompts = nullptr;
    std::function<std::shared_ptr<WorkspaceTerminalPanel>(const QString &workingDirectory)> makeTerminalPanel;
    std::function<std::shared_ptr<WorkspaceHeadMonitor>(const QString &workingDirectory)> makeHeadMonitor;
    // Folders besides the workspace from which a plan file may be read (the tool's plans folders);
    // empty: "~/.claude/plans".
    QStringList planFolders;
};

// The registry of live chat sessions (one per chat), of the chats a chat view shows, and of one
// terminal panel and one HEAD monitor per workspace. Main thread only. It owns the sessions and
// hands out QPointers, which turn null when the session closes.
class SessionManager : public QObject
{
    Q_OBJECT
public:
    static constexpr char chatActivityStateDidChange[] = "chatActivityStateDidChange";
    static constexpr char chatSessionDidChange[] = "chatSessionDidChange";
    static constexpr char chatArchiveStateDidChange[] = "chatArchiveStateDidChange";
    static constexpr char chatDidRename[] = "chatDidRename";
    static constexpr char workspaceDidRename[] = "workspaceDidRename";
    static constexpr char chatActivityDaysDidBackfill[] = "chatActivityDaysDidBackfill";

    explicit SessionManager(SessionEnvironment environment = {});
    ~SessionManager() override;
    SessionManager(const SessionManager &) = delete;
    SessionManager &operator=(const SessionManager &) = delete;

    static SessionManager &shared();
    // Tests and the application shell put their own registry in place (null restores the default).
    static void setShared(SessionManager *manager);

    const SessionEnvironment &environment() const { return m_environment; }
    void setEnvironment(SessionEnvironment environment);
    std::shared_ptr<store::ModelContainer> modelContainer() const { return m_modelContainer; }
    void setModelContainer(std::shared_ptr<store::ModelContainer> container)
    {
        m_modelContainer = std::move(container);
    }

    // The chat's session, opened on first use.
    QPointer<ChatSession> session(const QUuid &chatId, const QString &chatName, const QString &workingDirectory);
    QPointer<ChatSession> existingSession(const QUuid &chatId) const;
    bool hasSession(const QUuid &chatId) const;
    ChatActivityState activityState(const QUuid &chatId) const;
    bool isChatActive(const QUuid &chatId) const;
    void markChatActive(const QUuid &chatId);
    void markChatInactive(const QUuid &chatId);
    void closeSession(const QUuid &chatId);
    // Takes the session out without cleaning it up or announcing it; the caller does both.
    std::unique_ptr<ChatSession> removeSession(const QUuid &chatId);
    std::map<QUuid, QPointer<ChatSession>> allSessions() const;

    std::shared_ptr<WorkspaceTerminalPanel> terminalPanel(const QUuid &workspaceId,
                                                          const QString &workingDirectory);
    std::shared_ptr<WorkspaceTerminalPanel> existingTerminalPanel(const QUuid &workspaceId) const;
    std::shared_ptr<WorkspaceTerminalPanel> removeTerminalPanel(const QUuid &workspaceId);
    std::map<QUuid, std::shared_ptr<WorkspaceTerminalPanel>> allTerminalPanels() const;

    std::shared_ptr<WorkspaceHeadMonitor> gitMonitor(const QUuid &workspaceId,
                                                     const QString &workingDirectory);
    std::shared_ptr<WorkspaceHeadMonitor> removeGitMonitor(const QUuid &workspaceId);

    // The termination sweep (quitting): empties every collection, then cleans up the sessions,
    // ends the terminals with everything under them before returning, and stops the monitors.
    void closeAll();

    // Expires when the registry is destroyed; sessions drop their queued work then.
    std::weak_ptr<bool> aliveToken() const { return m_alive; }

    void notifySessionChanged(const QUuid &chatId, bool hasSession);
    void notifyActivityStateChanged(const QUuid &chatId);

signals:
    // Beside "chatSessionDidChange": at once, when a session is opened and after one is closed.
    void sessionOpened(const QUuid &chatId);
    void sessionClosed(const QUuid &chatId);

private:
    NotificationCenter &center() const;
    void observeRenames();

    SessionEnvironment m_environment;
    std::shared_ptr<store::ModelContainer> m_modelContainer;
    std::map<QUuid, std::unique_ptr<ChatSession>> m_sessions;
    QSet<QUuid> m_activeChatIds;
    std::map<QUuid, std::shared_ptr<WorkspaceTerminalPanel>> m_workspaceTerminals;
    std::map<QUuid, std::shared_ptr<WorkspaceHeadMonitor>> m_workspaceGitMonitors;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ObserverToken m_renameObserver;
};

} // namespace corvane
