/*
 * Keeps one live session per chat id, plus the panels and monitors keyed by workspace, creating
 * each on first request and handing back the stored one after that. Every removal takes the entry
 * out of its map first, so code that runs during teardown no longer finds it here. Opening and
 * closing go out twice: a direct signal at once, and a notification through the centre in a later
 * turn. Queued notifications carry a weak reference to m_alive and do nothing once the registry is
 * gone. The model container must be set before the first session is opened.
 */
#include "session/SessionManager.h"

#include "platform/NotificationCenter.h"
#include "session/ChatSession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QVariantMap>

namespace corvane {

namespace {

// Not owned: whoever installs a registry here keeps it alive until it is replaced or set back to
// null.
SessionManager *g_override = nullptr;

QString idPrefix(const QUuid &id)
{
    // Six hex digits are enough to tell chats apart in a log line: an id beginning "3f2a9c71-"
    // becomes "3F2A9C".
    return id.toString(QUuid::WithoutBraces).toUpper().left(6);
}

// Runs `work` in a later turn of the main thread.
void onMainQueue(std::function<void()> work)
{
    // The application object is the context, so the work still runs after the registry is
    // destroyed; callers therefore capture m_alive weakly and test it themselves.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

SessionManager::SessionManager(SessionEnvironment environment)
    : m_environment(std::move(environment))
{
    observeRenames();
}

SessionManager::~SessionManager()
{
    // Has to come before the cleanup loop: anything that checks the token, including posts queued
    // earlier, then sees it expired while the sessions are being taken down.
    m_alive.reset();
    // Work the sessions queued must not reach back into us.
    for (auto &[id, session] : m_sessions)
        session->cleanup();
}

void SessionManager::setEnvironment(SessionEnvironment environment)
{
    m_environment = std::move(environment);
    // The new environment may bring another notification centre, so the rename observer is
    // registered again with the one now in force.
    observeRenames();
}

void SessionManager::observeRenames()
{
    m_renameObserver = center().addObserver(
        QString::fromLatin1(chatDidRename), this, [this](const QString &, const QVariantMap &userInfo) {
            const QVariant value = userInfo.value(QStringLiteral("chatId"));
            // The id is accepted as a QUuid or as its text form. Text that does not parse gives a
            // null id, which normally matches no session.
            const QUuid chatId = value.userType() == QMetaType::QUuid ? value.toUuid() : QUuid(value.toString());
            // The renamed chat was saved in another context; its change reaches the session's
            // context in a later turn, queued before this one.
            QMetaObject::invokeMethod(
                this,
                [session = existingSession(chatId)] {
                    // The lookup happened when the notification arrived, but this runs a turn
                    // later; the QPointer is null if the chat had no session then or it has closed
                    // since.
                    if (session)
                        session->refreshChatName();
                },
                Qt::QueuedConnection);
        });
}

SessionManager &SessionManager::shared()
{
    // The override is tested on each call, so installing one later also takes effect after the
    // default registry has been created.
    if (g_override)
        return *g_override;
    // Built on the first call that finds no override. As it is never destroyed, no session cleanup
    // runs during static destruction, when the application object is already gone.
    static SessionManager *instance = new SessionManager(); // never released
    return *instance;
}

void SessionManager::setShared(SessionManager *manager)
{
    g_override = manager;
}

NotificationCenter &SessionManager::center() const
{
    return m_environment.notificationCenter ? *m_environment.notificationCenter
                                            : NotificationCenter::shared();
}

QPointer<ChatSession> SessionManager::session(const QUuid &chatId, const QString &chatName,
                                              const QString &workingDirectory)
{
    Q_ASSERT(QThread::currentThread() == thread());
    auto found = m_sessions.find(chatId);
    // For a chat that is already open the name and directory passed in are ignored; the session
    // keeps those it was created with.
    if (found != m_sessions.end())
        return found->second.get();
    Q_ASSERT(m_modelContainer);
    auto session = std::make_unique<ChatSession>(chatId, chatName, workingDirectory, m_modelContainer, *this);
    // Taken before the unique_ptr is moved into the map, since the local pointer is null
    // afterwards.
    QPointer<ChatSession> handle = session.get();
    m_sessions.emplace(chatId, std::move(session));
    // Announced only once the session is in the map, so a slot on sessionOpened can look it up. If
    // such a slot closes the chat again, the returned handle is null.
    notifySessionChanged(chatId, true);
    return handle;
}

QPointer<ChatSession> SessionManager::existingSession(const QUuid &chatId) const
{
    auto found = m_sessions.find(chatId);
    return found == m_sessions.end() ? nullptr : found->second.get();
}

bool SessionManager::hasSession(const QUuid &chatId) const
{
    return m_sessions.count(chatId) > 0;
}

ChatActivityState SessionManager::activityState(const QUuid &chatId) const
{
    auto found = m_sessions.find(chatId);
    // A chat without a session reads as idle, so callers need not check hasSession first.
    return found == m_sessions.end() ? ChatActivityState::idle : found->second->activityState();
}

bool SessionManager::isChatActive(const QUuid &chatId) const
{
    return m_activeChatIds.contains(chatId);
}

void SessionManager::markChatActive(const QUuid &chatId)
{
    // Kept apart from the sessions: a chat can be marked active before it has a session, and
    // marking it twice changes nothing.
    m_activeChatIds.insert(chatId);
}

void SessionManager::markChatInactive(const QUuid &chatId)
{
    m_activeChatIds.remove(chatId);
}

void SessionManager::closeSession(const QUuid &chatId)
{
    // From here on lookups for this chat find nothing, even those made from within cleanup()
    // below.
    std::unique_ptr<ChatSession> removed = removeSession(chatId);
    const size_t remaining = m_sessions.size();
    if (removed) {
        qInfo().noquote() << QStringLiteral("[SessionManager] closeSession: %1 (%2), remaining sessions=%3")
                                 .arg(removed->chatName(), idPrefix(chatId))
                                 .arg(remaining);
        removed->cleanup();
        // Destroyed before the announcement, so QPointers to the session are already null when
        // listeners hear of the closing.
        removed.reset();
    } else {
        qInfo().noquote() << QStringLiteral("[SessionManager] closeSession: no session found for ")
                + idPrefix(chatId);
    }
    // Sent even when there was no session, so listeners must accept a closing for a chat they
    // never saw open.
    notifySessionChanged(chatId, false);
}

std::unique_ptr<ChatSession> SessionManager::removeSession(const QUuid &chatId)
{
    // The active mark goes even if the chat has no session.
    m_activeChatIds.remove(chatId);
    auto found = m_sessions.find(chatId);
    if (found == m_sessions.end())
        return nullptr;
    // Ownership moves out before the erase, which would otherwise destroy the session along with
    // its map entry.
    auto session = std::move(found->second);
    m_sessions.erase(found);
    return session;
}

std::map<QUuid, QPointer<ChatSession>> SessionManager::allSessions() const
{
    // A snapshot: the caller may close sessions while walking it, and the entries concerned turn
    // null.
    std::map<QUuid, QPointer<ChatSession>> sessions;
    for (const auto &[id, session] : m_sessions)
        sessions.emplace(id, session.get());
    return sessions;
}

std::shared_ptr<WorkspaceTerminalPanel> SessionManager::terminalPanel(const QUuid &workspaceId,
                                                                      const QString &workingDirectory)
{
    auto found = m_workspaceTerminals.find(workspaceId);
    if (found != m_workspaceTerminals.end())
        return found->second;
    std::shared_ptr<WorkspaceTerminalPanel> panel;
    if (m_environment.makeTerminalPanel)
        panel = m_environment.makeTerminalPanel(workingDirectory);
    // Only a real panel is stored. With no factory, or one that returned null, the next call tries
    // again instead of finding a null entry.
    if (panel)
        m_workspaceTerminals.emplace(workspaceId, panel);
    return panel;
}

std::shared_ptr<WorkspaceTerminalPanel> SessionManager::existingTerminalPanel(const QUuid &workspaceId) const
{
    auto found = m_workspaceTerminals.find(workspaceId);
    return found == m_workspaceTerminals.end() ? nullptr : found->second;
}

std::shared_ptr<WorkspaceTerminalPanel> SessionManager::removeTerminalPanel(const QUuid &workspaceId)
{
    auto found = m_workspaceTerminals.find(workspaceId);
    if (found == m_workspaceTerminals.end())
        return nullptr;
    auto panel = std::move(found->second);
    m_workspaceTerminals.erase(found);
    return panel;
}

std::map<QUuid, std::shared_ptr<WorkspaceTerminalPanel>> SessionManager::allTerminalPanels() const
{
    return m_workspaceTerminals;
}

std::shared_ptr<WorkspaceHeadMonitor> SessionManager::gitMonitor(const QUuid &workspaceId,
                                                                 const QString &workingDirectory)
{
    auto found = m_workspaceGitMonitors.find(workspaceId);
    if (found != m_workspaceGitMonitors.end())
        return found->second;
    std::shared_ptr<WorkspaceHeadMonitor> monitor;
    if (m_environment.makeHeadMonitor)
        monitor = m_environment.makeHeadMonitor(workingDirectory);
    if (!monitor)
        return nullptr;
    m_workspaceGitMonitors.emplace(workspaceId, monitor);
    // Started once, on creation; later calls return the monitor already running.
    monitor->start();
    return monitor;
}

std::shared_ptr<WorkspaceHeadMonitor> SessionManager::removeGitMonitor(const QUuid &workspaceId)
{
    auto found = m_workspaceGitMonitors.find(workspaceId);
    if (found == m_workspaceGitMonitors.end())
        return nullptr;
    // The monitor is handed over without being stopped; stopping it is left to the caller.
    auto monitor = std::move(found->second);
    m_workspaceGitMonitors.erase(found);
    return monitor;
}

void SessionManager::closeAll()
{
    std::map<QUuid, std::unique_ptr<ChatSession>> sessions;
    std::map<QUuid, std::shared_ptr<WorkspaceTerminalPanel>> panels;
    std::map<QUuid, std::shared_ptr<WorkspaceHeadMonitor>> monitors;
    // Swapping into locals empties the registry before any teardown runs, so a callback that
    // closes or looks up a chat meets empty maps and cannot invalidate the loops below.
    sessions.swap(m_sessions);
    panels.swap(m_workspaceTerminals);
    monitors.swap(m_workspaceGitMonitors);
    m_activeChatIds.clear();
    // All sessions are cleaned up before the first is destroyed, so no cleanup runs with some of
    // its siblings already gone.
    for (auto &[id, session] : sessions)
        session->cleanup();
    for (auto &[id, session] : sessions) {
        session.reset();
        // Only the direct signal is sent here; no post to the centre is queued.
        emit sessionClosed(id);
    }
    for (auto &[id, panel] : panels)
        panel->terminateAllSessionsBeforeQuit();
    for (auto &[id, monitor] : monitors)
        monitor->stop();
}

void SessionManager::notifySessionChanged(const QUuid &chatId, bool hasSession)
{
    if (hasSession)
        emit sessionOpened(chatId);
    else
        emit sessionClosed(chatId);
    std::weak_ptr<bool> alive = m_alive;
    // The centre is chosen now, not when the post runs, so a change of environment in between does
    // not redirect it.
    NotificationCenter *centre = &center();
    onMainQueue([alive, centre, chatId, hasSession] {
        if (alive.expired())
            return;
        centre->post(QString::fromLatin1(chatSessionDidChange),
                     QVariantMap { { QStringLiteral("chatId"), QVariant::fromValue(chatId) },
                                   { QStringLiteral("hasSession"), hasSession } });
    });
}

void SessionManager::notifyActivityStateChanged(const QUuid &chatId)
{
    const QPointer<ChatSession> session = existingSession(chatId);
    if (!session)
        return;
    std::weak_ptr<bool> alive = m_alive;
    NotificationCenter *centre = &center();
    onMainQueue([alive, session, centre, chatId] {
        // A session closed in the meantime has no state to report, so its post is dropped.
        if (alive.expired() || !session)
            return;
        // The state is read at delivery. Two changes queued in the same turn give two posts, both
        // carrying the later state.
        centre->post(
            QString::fromLatin1(chatActivityStateDidChange),
            QVariantMap { { QStringLiteral("chatId"), QVariant::fromValue(chatId) },
                          { QStringLiteral("state"), QVariant::fromValue(session->activityState()) } });
    });
}

} // namespace corvane
