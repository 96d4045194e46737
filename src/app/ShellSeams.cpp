/*
 * Adapters that let lower subsystems reach the session registry, the desktop notifications and the
 * application delegate, with the functions that install them. The session adapters hold no state
 * of their own: a call looks up the shared registry or service at that moment and forwards to it.
 * The connect functions and the session environment hand out plain pointers to function-local
 * statics, so these adapters stay valid after the installing call returns. The preferences host
 * alone carries state, a guarded pointer to the delegate, which is set before the host is
 * installed.
 */
#include "app/ShellSeams.h"

#include "services/SignInAlertHost.h"
#include "ui/preferences/PreferencesWindowController.h"

#include "app/AppDelegate.h"
#include "app/AppLinks.h"
#include "app/UpdaterController.h"
#include "ui/preferences/PreferencesHost.h"

#include "automation/MainAutomationCoordinatorBridge.h"
#include "git/GitStateMonitor.h"
#include "services/ArchiveCleanupService.h"
#include "services/BackgroundNotificationService.h"
#include "session/ChatSession.h"
#include "ui/terminals/TerminalPanelViewController.h"

#include <QUrl>

namespace corvane {

namespace {

// Owns its GitStateMonitor by value, so releasing the last shared pointer to this wrapper also
// ends the monitor behind it.
class HeadMonitor : public WorkspaceHeadMonitor
{
public:
    explicit HeadMonitor(const QString &workingDirectory)
        : m_monitor(QUrl::fromLocalFile(workingDirectory))
    {
    }
    void start() override { m_monitor.start(); }
    void stop() override { m_monitor.stop(); }

private:
    GitStateMonitor m_monitor;
};

} // namespace

void DesktopSessionNotifier::notifyCompletion(const QString &chatName, const QUuid &chatId)
{
    BackgroundNotificationService::shared().sendCompletionNotification(chatName, chatId);
}

void DesktopSessionNotifier::notifyPermissionNeeded(const QString &chatName, const QUuid &chatId,
                                                    const QString &toolName)
{
    BackgroundNotificationService::shared().sendPermissionNotification(chatName, chatId, toolName);
}

void DesktopSessionNotifier::notifyQuestionAsked(const QString &chatName, const QUuid &chatId,
                                                 const QString &question)
{
    BackgroundNotificationService::shared().sendQuestionNotification(chatName, chatId, question);
}

void SessionArchiveRegistry::closeChatSession(const QUuid &chatId)
{
    // The session leaves the registry before its cleanup, so a lookup made while it cleans up no
    // longer finds it. An empty result means there is nothing to close.
    if (auto session = SessionManager::shared().removeSession(chatId))
        session->cleanup();
}

void SessionArchiveRegistry::notifySessionChanged(const QUuid &chatId, bool hasSession)
{
    SessionManager::shared().notifySessionChanged(chatId, hasSession);
}

void SessionArchiveRegistry::closeTerminalPanel(const QUuid &workspaceId)
{
    // Taken out of the registry first, as with sessions; the local pointer keeps the panel alive
    // until its terminals have been told to end.
    if (auto panel = SessionManager::shared().removeTerminalPanel(workspaceId))
        panel->terminateAllSessions();
}

void SessionArchiveRegistry::closeGitMonitor(const QUuid &workspaceId)
{
    if (auto monitor = SessionManager::shared().removeGitMonitor(workspaceId))
        monitor->stop();
}

SessionTerminalRegistry &SessionTerminalRegistry::shared()
{
    // Built on the first call and shared by later ones; the language makes this initialisation
    // thread-safe.
    static SessionTerminalRegistry registry;
    return registry;
}

std::map<QUuid, std::shared_ptr<TerminalPanelView>> SessionTerminalRegistry::workspaceTerminals() const
{
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> views;
    for (const auto &[id, panel] : SessionManager::shared().allTerminalPanels()) {
        // The registry stores panels under a more general type. One that is not a
        // TerminalPanelView is skipped, so the result can hold fewer entries than the registry;
        // the cast shares ownership with it.
        if (auto view = std::dynamic_pointer_cast<TerminalPanelView>(panel))
            views.emplace(id, std::move(view));
    }
    return views;
}

std::vector<store::Ref<Chat>> SessionTerminalRegistry::sessionChats() const
{
    std::vector<store::Ref<Chat>> chats;
    for (const auto &[id, session] : SessionManager::shared().allSessions())
        chats.push_back(session->chat());
    return chats;
}

std::shared_ptr<TerminalPanelView>
SessionTerminalRegistry::existingTerminalPanel(const QUuid &workspaceId) const
{
    // Null has two meanings here: the workspace has no panel, or its panel is not a
    // TerminalPanelView.
    return std::dynamic_pointer_cast<TerminalPanelView>(
        SessionManager::shared().existingTerminalPanel(workspaceId));
}

SessionEnvironment applicationSessionEnvironment()
{
    // Static because the returned environment keeps only its address.
    static DesktopSessionNotifier notifier;
    // Starts from a copy of the registry's environment, so whatever is not assigned below keeps
    // its present value. The changed copy is only returned; putting it to use is up to the caller.
    SessionEnvironment environment = SessionManager::shared().environment();
    environment.notifier = &notifier;
    environment.coordinator = &MainAutomationCoordinatorBridge::shared();
    // Each call makes a separate monitor, and it is handed over without being started.
    environment.makeHeadMonitor
        = [](const QString &workingDirectory) -> std::shared_ptr<WorkspaceHeadMonitor> {
        return std::make_shared<HeadMonitor>(workingDirectory);
    };
    environment.makeTerminalPanel
        = [](const QString &workingDirectory) -> std::shared_ptr<WorkspaceTerminalPanel> {
        return std::make_shared<TerminalPanelViewController>(workingDirectory);
    };
    return environment;
}

void connectArchiveSeams()
{
    static SessionArchiveRegistry registry;
    WorkspaceArchiveService::setSessionRegistry(&registry);
    // The order matters: the workspace deletion comes first, the chat deletion second. Both
    // callbacks take the same parameters, so their types do not show which is which.
    ArchiveCleanupService::shared().setDeletions(
        { [](QUuid id, ArchiveCleanupService::Container container) {
             return WorkspaceArchiveService::deleteWorkspacePermanently(id, std::move(container));
         },
          [](QUuid id, ArchiveCleanupService::Container container) {
              return WorkspaceArchiveService::deleteChatPermanently(id, std::move(container));
          } });
}

void connectNotificationSeams()
{
    // The registry is asked each time the check runs, so the answer follows the chat on screen at
    // that moment.
    BackgroundNotificationService::shared().setChatActiveCheck(
        [](const QUuid &chatId) { return SessionManager::shared().isChatActive(chatId); });
}

namespace {

// Once the delegate is gone, the calls that need it turn harmless: queries answer false or null,
// and actions do nothing.
class AppPreferencesHost : public PreferencesHost
{
public:
    QUrl roadmapAddress() const override { return AppLinks::current().roadmap; }
    QUrl donateAddress() const override { return AppLinks::current().donate; }
    bool automaticUpdateChecks() const override
    {
        return delegate && delegate->updaterController()->automaticallyChecksForUpdates();
    }
    void setAutomaticUpdateChecks(bool enabled) override
    {
        if (delegate)
            delegate->updaterController()->setAutomaticallyChecksForUpdates(enabled);
    }
    void checkForUpdates() override
    {
        if (delegate)
            delegate->checkForUpdates();
    }
    std::shared_ptr<store::ModelContainer> modelContainer() const override
    {
        return delegate ? delegate->modelContainer() : nullptr;
    }
    void restoreAndNavigateToChat(const QUuid &chatId) override
    {
        if (delegate)
            delegate->restoreAndNavigateToChat(chatId);
    }
    void restoreAndNavigateToWorkspace(const QUuid &workspaceId) override
    {
        if (delegate)
            delegate->restoreAndNavigateToWorkspace(workspaceId);
    }

    // Guarded because the host is a static and can outlive the delegate; the pointer turns null
    // when the delegate is destroyed.
    QPointer<AppDelegate> delegate;
};

// The sign-in alert's "Open Settings" goes to the settings window's profiles tab.
class AppSignInAlertHost : public SignInAlertHost
{
public:
    void openProfilesSettings() override { PreferencesWindowController::show(PreferencesTab::profiles); }
};

} // namespace

void connectPreferencesSeams(AppDelegate *delegate)
{
    // A later call reuses this host and only replaces its delegate.
    static AppPreferencesHost host;
    host.delegate = delegate;
    PreferencesHost::install(&host);
    static AppSignInAlertHost signInAlerts;
    SignInAlertHost::setCurrent(&signInAlerts);
}

} // namespace corvane
