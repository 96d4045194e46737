#pragma once

#include "app/StoreContainer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace corvane {

class AppDelegate;
class MainSplitViewController;
class MainWindowController;
class UpdaterController;
class UsageReporter;

// The services start-up hands the store to and starts, one call per step. The defaults use the
// shared services; tests record the calls.
class AppServices
{
public:
    virtual ~AppServices() = default;
    virtual void applyAppearance();
    virtual StoreOpening openStore();
    // A message the user must see before going on (a modal box; tests record it).
    virtual void tellUser(const QString &title, const QString &text);
    virtual void handStoreToSessions(const std::shared_ptr<store::ModelContainer> &container);
    virtual void connectCoordinatorBridge();
    virtual void configureCoordinatorBridge(store::ModelContext &context);
    virtual void restoreOrchestratorRuns(store::ModelContext &context);
    virtual void startArchiveCleanup(const std::shared_ptr<store::ModelContainer> &container);
    virtual void startActivityBackfill(const std::shared_ptr<store::ModelContainer> &container);
    virtual void startNotifications(AppDelegate &delegate);
    virtual UsageReporter &usage();
    virtual void quit();
};

// Shows the onboarding window; its subsystem installs one. It calls onboardingDidComplete() on
// the delegate when the user has finished.
class OnboardingPresenter
{
public:
    virtual ~OnboardingPresenter() = default;
    virtual void showOnboarding(AppDelegate &delegate) = 0;
    virtual void closeOnboarding() = 0;
};

// The root of the running program: opens the store, starts the services in order, repairs old
// records, opens the main windows and keeps their list; the program quits when the last main
// window closes. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // At quit, how long agent and terminal children have after SIGTERM before SIGKILL.
    static constexpr int childQuitGraceMs = 2000;

    // Null: the shared services.
    explicit AppDelegate(AppServices *services = nullptr, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence. Returns 0 when the program goes on, else the exit status (the store
    // could not be opened; the user has been told why).
    int applicationDidFinishLaunching();
    // Quitting: every session's pending save is written and the main context saved; then every
    // agent and terminal child gets SIGTERM and, after childQuitGraceMs, SIGKILL. Runs once.
    void applicationWillTerminate();

    // Opened on first read; null when it could not be opened.
    std::shared_ptr<store::ModelContainer> modelContainer();

    static void setOnboardingPresenter(OnboardingPresenter *presenter);
    bool shouldShowOnboarding() const;
    void showOnboarding();
    void onboardingDidComplete();

    MainWindowController *openNewMainWindow();
    MainWindowController *makeMainWindowController();
    void performOnActiveMainWindow(const std::function<void(MainSplitViewController &)> &action);
    // A click on one of our desktop notifications.
    void handleNotificationResponse(const QVariantMap &userInfo);

    // Restoring an archived chat or workspace from elsewhere (the archive panes, the archived-chat
    // window): shown in the key main window, or a new one.
    void restoreAndNavigateToChat(const QUuid &chatId);
    void restoreAndNavigateToWorkspace(const QUuid &workspaceId);

    // The application's own menu actions.
    void showAbout();
    void checkForUpdates();
    // "Feature Request", "Issue Ticket" or "Message".
    void showFeedback(const QString &type);
    // "website", "roadmap", "donate" or "blog", opened in the browser.
    void openWebLink(const QString &key);
    // Whether this build has the address behind a link or the feedback form: without one, its
    // menu item is not shown.
    static bool hasWebLink(const QString &key);
    static bool canShowFeedback();

    // Read and written by the Updates preferences; created with the delegate.
    UpdaterController *updaterController() const { return m_updaterController; }

    const QList<MainWindowController *> &windowControllers() const { return m_windowControllers; }
    int windowCounter() const { return m_windowCounter; }

Q_SIGNALS:
    void lastMainWindowClosed();

private:
    void windowWillClose(MainWindowController *controller);
    MainWindowController *keyController() const;
    MainWindowController *createMainWindowController(bool animateLaunch);

    AppServices *m_services;
    std::unique_ptr<AppServices> m_ownServices;
    QList<MainWindowController *> m_windowControllers;
    int m_windowCounter = 0;
    bool m_storeOpened = false;
    bool m_onboardingShown = false;
    StoreOpening m_store;
    UpdaterController *m_updaterController;
    bool m_terminated = false;
};

} // namespace corvane
