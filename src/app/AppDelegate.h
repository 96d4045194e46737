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
    static constexpr char hasCompletedOnboardingKey[] = "hasCompletedOnboarding";
    static constexpr char onboardingEnabledKey[] = "onboardingEnabled";

    // Null: the shared services.
    explicit AppDelegate(AppServices *services = nullptr, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence. Returns 0 when the program goes on, else the exit status (the store
    // could not be opened; the user has been told why).
    int applicationDidFinishLaunching();
    // Quitting: every live session stops.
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

    // The application menu's items and the Help menu's links and forms.
    void showAbout();
    void checkForUpdates();
    void showFeedback(const QString &type);
    void openWebLink(const QString &key);
    // The build's address for "website", "roadmap", "donate", "blog" or "feedback"; empty when
    // this build has none (the item is then not shown).
    static QString webAddress(const QString &key);

    const QList<MainWindowController *> &windowControllers() const { return m_windowControllers; }
    int windowCounter() const { return m_windowCounter; }

Q_SIGNALS:
    void lastMainWindowClosed();

private:
    void windowWillClose(MainWindowController *controller);
    MainWindowController *keyController() const;

    AppServices *m_services;
    std::unique_ptr<AppServices> m_ownServices;
    QList<MainWindowController *> m_windowControllers;
    int m_windowCounter = 0;
    bool m_storeOpened = false;
    bool m_onboardingShown = false;
    StoreOpening m_store;
};

} // namespace corvane
