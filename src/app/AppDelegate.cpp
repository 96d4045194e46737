/*
 * Carries the program from launch to quit: start-up opens the store once, hands it to the sessions
 * and background services in a fixed order, then shows either the onboarding or a main window. The
 * steps go through AppServices, whose methods forward to shared objects and can be overridden. The
 * delegate keeps the main window controllers in one list, which routes chat navigation and
 * notification clicks to a window. When that list empties outside onboarding, the delegate asks
 * the services to quit; the application's aboutToQuit signal then runs the final saves and ends
 * the child processes.
 */
#include "app/AppDelegate.h"

#include "app/AboutWindowController.h"
#include "app/AppLinks.h"
#include "app/AppWindowPanels.h"
#include "app/DesktopIdentity.h"
#include "app/FormWindowController.h"
#include "app/LaunchMigrations.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/ShellSeams.h"
#include "app/UpdaterController.h"
#include "automation/AutomatedAgentOrchestrator.h"
#include "automation/MainAutomationCoordinatorBridge.h"
#include "model/Project.h"
#include "platform/AfterFirstFrame.h"
#include "platform/Log.h"
#include "platform/ProcessReaper.h"
#include "platform/SessionBus.h"
#include "platform/UpdateChecker.h"
#include "platform/UsageReporter.h"
#include "platform/UserDefaults.h"
#include "platform/WebLinks.h"
#include "services/AppSettings.h"
#include "services/ArchiveCleanupService.h"
#include "services/BackgroundNotificationService.h"
#include "session/SessionManager.h"
#include "ui/chat/FloatingPromptWindows.h"
#include "ui/design/Appearance.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

namespace corvane {

namespace {
// Not owned: whoever installs a presenter must put null here before destroying it. It is shared by
// all delegates in the process.
OnboardingPresenter *g_onboarding = nullptr;
}

// ---- the shared services ----------------------------------------------------------------------

void AppServices::applyAppearance()
{
    design::installAppearanceApplier();
    design::fitDialogsToTheirTitles();
    AppSettings::shared().applyAppearance();
}

StoreOpening AppServices::openStore()
{
    return makeModelContainer();
}

void AppServices::tellUser(const QString &title, const QString &text)
{
    // exec() blocks until the user closes the box, so the start-up step after a message waits for
    // the answer.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.exec();
}

void AppServices::handStoreToSessions(const std::shared_ptr<store::ModelContainer> &container)
{
    SessionManager &sessions = SessionManager::shared();
    // The application's standard environment is taken whole and one field replaced. The sessions
    // receive it before the container.
    SessionEnvironment environment = applicationSessionEnvironment();
    // Prompts of chats no window shows, and plan approvals, open floating panels.
    environment.prompts = &FloatingPromptWindows::shared();
    sessions.setEnvironment(std::move(environment));
    sessions.setModelContainer(container);
    connectArchiveSeams();
}

void AppServices::connectCoordinatorBridge()
{
    AutomatedAgentOrchestrator::shared().setCoordinatorBridge(&MainAutomationCoordinatorBridge::shared());
}

void AppServices::configureCoordinatorBridge(store::ModelContext &context)
{
    MainAutomationCoordinatorBridge::shared().configure(context);
}

void AppServices::restoreOrchestratorRuns(store::ModelContext &context)
{
    AutomatedAgentOrchestrator::shared().restoreRuns(context);
}

void AppServices::startArchiveCleanup(const std::shared_ptr<store::ModelContainer> &container)
{
    ArchiveCleanupService::shared().start(container);
}

void AppServices::startActivityBackfill(const std::shared_ptr<store::ModelContainer> &container)
{
    // It reads every chat's messages on its thread: it starts once the first window is drawn.
    afterFirstFrame(QCoreApplication::instance(), [container] { corvane::startActivityBackfill(container); });
}

void AppServices::startNotifications(AppDelegate &delegate)
{
    // The first use asks the desktop whether notifications may be shown; the answer comes later.
    // It needs the session bus, connected on a worker once the first frame is drawn.
    afterFirstFrame(&delegate, [&delegate] {
        whenSessionBusReady(&delegate, [&delegate](const QDBusConnection &) {
            BackgroundNotificationService &notifications = BackgroundNotificationService::shared();
            connectNotificationSeams();
            // UniqueConnection keeps one click from being handled twice if this runs again for the
            // same delegate. It works because the receiver is a member function; Qt can't compare
            // lambdas that way.
            QObject::connect(&notifications, &BackgroundNotificationService::notificationActivated, &delegate,
                             &AppDelegate::handleNotificationResponse, Qt::UniqueConnection);
        });
    });
}

UsageReporter &AppServices::usage()
{
    return UsageReporter::shared();
}

void AppServices::quit()
{
    QCoreApplication::quit();
}

// ---- the delegate -----------------------------------------------------------------------------

AppDelegate::AppDelegate(AppServices *services, QObject *parent)
    : QObject(parent)
    , m_updaterController(new UpdaterController(
          new UpdateChecker(AppLinks::current().updateFeed, AppLinks::current().version), nullptr, this))
{
    // m_services is the pointer used everywhere else; m_ownServices is set just for the default
    // case, to free that object. Services passed in stay the caller's and must live as long as the
    // delegate uses them.
    if (!services) {
        m_ownServices = std::make_unique<AppServices>();
        services = m_ownServices.get();
    }
    m_services = services;
    connectPreferencesSeams(this);
}

AppDelegate::~AppDelegate()
{
    // The list is emptied before the controllers are deleted. If one announces its closing while
    // being destroyed, windowWillClose() doesn't find it and returns, so there is no second
    // deletion and no quit request.
    const auto controllers = m_windowControllers;
    m_windowControllers.clear();
    qDeleteAll(controllers);
}

std::shared_ptr<store::ModelContainer> AppDelegate::modelContainer()
{
    // The flag is set whatever the outcome, so a failed opening isn't tried again: later calls
    // return the same null container, and m_store keeps the failure text for the message.
    if (!m_storeOpened) {
        m_storeOpened = true;
        m_store = m_services->openStore();
    }
    return m_store.container;
}

int AppDelegate::applicationDidFinishLaunching()
{
    // Main windows are counted by the delegate: panels and dialogs never keep the program open.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // With Qt's own rule off, closing the last window no longer ends the program by itself;
        // windowWillClose() asks for the quit instead. Under a plain QCoreApplication, or with no
        // application object, this block is skipped.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        applyDesktopIdentity();
    }

    m_services->applyAppearance();
    // Quick search in every window, unless another set of panels is in place already.
    static AppWindowPanels panels;
    // Installed by address, so the panels are static and outlive this call.
    if (!WindowPanels::installed())
        WindowPanels::install(&panels);

    const auto container = modelContainer();
    if (!container) {
        m_services->tellUser(tr("Corvane cannot start"), m_store.failure);
        return 1;
    }
    // Unlike a missing container, a reset store isn't fatal: the user is told, and start-up goes
    // on with the container that was opened.
    if (!m_store.resetReason.isEmpty())
        m_services->tellUser(tr("Corvane's data was set aside"), storeResetText(m_store));
    m_services->handStoreToSessions(container);

    store::ModelContext &main = container->mainContext();
    // The bridge knows the runs' coordinator chats before the orchestrator resumes the runs.
    m_services->connectCoordinatorBridge();
    m_services->configureCoordinatorBridge(main);
    m_services->restoreOrchestratorRuns(main);

    m_services->startArchiveCleanup(container);
    m_services->startActivityBackfill(container);
    // Both repairs run before a main window is created here, so the first window is built on
    // records that have already been converted.
    migrateRunCommandsToActions(main);
    wrapChatsInWorkspaces(main);
    m_services->startNotifications(*this);

    int projectCount = 0;
    // A failed count doesn't stop the launch; the report then carries a projectCount of 0.
    try {
        projectCount = main.fetchCount<Project>();
    } catch (const store::StoreError &e) {
        clog("AppDelegate") << "Projects could not be counted:" << e.description();
    }
    m_services->usage().signal(QStringLiteral("app.launched"),
                               { { QStringLiteral("projectCount"), QString::number(projectCount) } });

    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &AppDelegate::applicationWillTerminate, Qt::UniqueConnection);
    }

    if (shouldShowOnboarding())
        showOnboarding();
    else
        openNewMainWindow();
    m_updaterController->checkAtStartup();
    return 0;
}

void AppDelegate::applicationWillTerminate()
{
    // The flag is set before the work begins, so a second call, or one made from within the steps
    // below, does nothing.
    if (m_terminated)
        return;
    m_terminated = true;
    for (MainWindowController *controller : std::as_const(m_windowControllers))
        controller->saveFrame();
    // Closing a session writes what it has streamed (its throttled save runs now) and lets its
    // tool go with SIGTERM.
    SessionManager::shared().closeAll();
    // Read from m_store rather than through modelContainer(), which would open the store during
    // quit if nothing had opened it before. A failed save is logged and the remaining steps still
    // run, so the children are ended either way.
    if (m_store.container) {
        try {
            m_store.container->mainContext().save();
        } catch (const store::StoreError &e) {
            clog("AppDelegate") << "The main context could not be saved at quit:" << e.description();
        }
        // The next start then has no log to read back before its first window.
        m_store.container->emptyWriteAheadLog();
    }
    // No child outlives the application: what has not ended in the grace is killed.
    if (!ProcessReaper::shared().finishAll(childQuitGraceMs))
        clog("AppDelegate") << "Some child processes had to be killed at quit";
}

void AppDelegate::setOnboardingPresenter(OnboardingPresenter *presenter)
{
    g_onboarding = presenter;
}

// An explicit false under the enabled key wins over everything else. Otherwise the completed flag
// decides: with neither key stored the onboarding is shown, and with completed stored as true it
// isn't, even when enabled is true.
bool AppDelegate::shouldShowOnboarding() const
{
    const UserDefaults &defaults = UserDefaults::standard();
    const QString enabled = QString::fromLatin1(onboardingKeys::enabled);
    if (defaults.contains(enabled) && !defaults.boolValue(enabled, true))
        return false;
    return !defaults.boolValue(QString::fromLatin1(onboardingKeys::hasCompleted), false);
}

void AppDelegate::showOnboarding()
{
    if (!g_onboarding) {
        clog("AppDelegate") << "There is no onboarding window yet; opening the main window.";
        openNewMainWindow();
        return;
    }
    // Set just on this path, not on the fallback above: while it is true, closing the last main
    // window doesn't quit the program.
    m_onboardingShown = true;
    g_onboarding->showOnboarding(*this);
}

void AppDelegate::onboardingDidComplete()
{
    UserDefaults::standard().set(QString::fromLatin1(onboardingKeys::hasCompleted), true);
    m_services->usage().signal(QStringLiteral("onboarding.completed"));
    // The main window is opened before the flag is cleared and the onboarding closed, so the list
    // of main windows is already filled when the normal quit rule applies again.
    makeMainWindowController()->showWindow();
    m_onboardingShown = false;
    if (g_onboarding)
        g_onboarding->closeOnboarding();
}

MainWindowController *AppDelegate::createMainWindowController(bool animateLaunch)
{
    // The counter goes up and never down, so a number isn't reused: open two windows, close one,
    // and the next is number 3.
    ++m_windowCounter;
    // The start-up window's first frame is its greeting; what it covers is built after that frame.
    const auto content = animateLaunch ? MainWindowController::Content::afterFirstFrame
                                       : MainWindowController::Content::withWindow;
    auto *controller
        = new MainWindowController(modelContainer(), m_windowCounter, animateLaunch, content, this);
    m_windowControllers.append(controller);
    connect(controller, &MainWindowController::windowWillClose, this, &AppDelegate::windowWillClose);
    return controller;
}

MainWindowController *AppDelegate::makeMainWindowController()
{
    return createMainWindowController(false);
}

MainWindowController *AppDelegate::openNewMainWindow()
{
    // The start-up window: at its working frame, revealed by the greeting.
    MainWindowController *controller = createMainWindowController(true);
    controller->bringToFront();
    controller->startLaunchAnimation();
    return controller;
}

MainWindowController *AppDelegate::keyController() const
{
    // Null when another kind of window, such as a dialog, or another program has the focus.
    // Callers choose their own fallback.
    for (MainWindowController *controller : m_windowControllers) {
        if (controller->window() && controller->window()->isActiveWindow())
            return controller;
    }
    return nullptr;
}

void AppDelegate::performOnActiveMainWindow(const std::function<void(MainSplitViewController &)> &action)
{
    // The active main window is preferred, then the oldest one still open, since the list is in
    // order of creation. With none open, a new one is made without the launch greeting; it has
    // just been appended, so last() is that window. The action is dropped if the chosen window has
    // no split view controller.
    MainWindowController *controller = keyController();
    if (!controller) {
        if (m_windowControllers.isEmpty()) {
            makeMainWindowController()->showWindow();
            controller = m_windowControllers.last();
        } else {
            controller = m_windowControllers.first();
        }
    }
    controller->bringToFront();
    if (auto *split = controller->splitViewController())
        action(*split);
}

void AppDelegate::restoreAndNavigateToChat(const QUuid &chatId)
{
    performOnActiveMainWindow(
        [chatId](MainSplitViewController &split) { split.restoreAndNavigateToChat(chatId); });
}

void AppDelegate::restoreAndNavigateToWorkspace(const QUuid &workspaceId)
{
    performOnActiveMainWindow(
        [workspaceId](MainSplitViewController &split) { split.restoreAndNavigateToWorkspace(workspaceId); });
}

void AppDelegate::handleNotificationResponse(const QVariantMap &userInfo)
{
    // The map comes from outside the delegate, so the id is checked twice: a value that isn't a
    // QString is ignored, and text that isn't a UUID parses to a null id and is ignored too.
    const QVariant value = userInfo.value(QStringLiteral("chatId"));
    if (value.userType() != QMetaType::QString)
        return;
    const QUuid chatId = QUuid::fromString(value.toString());
    if (chatId.isNull())
        return;
    // A window already showing the chat is preferred over the active one. For example, with window
    // 1 active and the chat open in window 2, window 2 comes forward and window 1 keeps its chat.
    for (MainWindowController *controller : std::as_const(m_windowControllers)) {
        if (controller->splitViewController()
            && controller->splitViewController()->activeChatId() == chatId) {
            controller->bringToFront();
            return;
        }
    }
    // Unlike performOnActiveMainWindow(), this doesn't open a window: with no main window left,
    // the click has no effect.
    MainWindowController *controller = keyController();
    if (!controller && !m_windowControllers.isEmpty())
        controller = m_windowControllers.first();
    if (!controller)
        return;
    if (auto *split = controller->splitViewController())
        split->navigateToChat(chatId);
    controller->bringToFront();
}

void AppDelegate::showAbout()
{
    AboutWindowController::show();
}

void AppDelegate::checkForUpdates()
{
    m_updaterController->checkForUpdates();
}

void AppDelegate::showFeedback(const QString &type)
{
    FormWindowController::show(type);
}

void AppDelegate::openWebLink(const QString &key)
{
    const QUrl url = AppLinks::current().webLink(key);
    if (url.isEmpty()) {
        clog("AppDelegate") << "This build has no address for the link" << key;
        return;
    }
    openWebAddress(url);
}

bool AppDelegate::hasWebLink(const QString &key)
{
    return !AppLinks::current().webLink(key).isEmpty();
}

bool AppDelegate::canShowFeedback()
{
    return FormWindowController::isAvailable();
}

void AppDelegate::windowWillClose(MainWindowController *controller)
{
    // A controller no longer in the list has been dealt with, so a repeated signal neither deletes
    // it again nor asks for another quit.
    if (!m_windowControllers.removeAll(controller))
        return;
    // The signal comes from the controller itself, so its deletion waits for the event loop;
    // deleting it here would destroy an object whose code is still running.
    controller->deleteLater();
    if (m_windowControllers.isEmpty() && !m_onboardingShown) {
        Q_EMIT lastMainWindowClosed();
        m_services->quit();
    }
}

} // namespace corvane
