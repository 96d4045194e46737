/*
 * Runs the application's start-up against a real store in the test's own location and checks the
 * order of its steps, the repairs it makes, the onboarding, the windows and how notifications are
 * routed. A recording set of services notes each step in one list and passes most of them on to
 * the real code. The fixture's start() makes a fresh delegate on such services, and finish()
 * releases whatever holds the store. A test has to call finish() before it opens the store itself
 * after a start, because an open store counts as already in use.
 */
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/AppOnboardingPresenter.h"
#include "app/LaunchMigrations.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "model/Profile.h"
#include "platform/Log.h"
#include "platform/UsageReporter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "services/SignInAlertHost.h"
#include "session/SessionManager.h"
#include "ui/onboarding/OnboardingChecklistView.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMainWindow>
#include <QPushButton>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Keeps usage signals instead of sending them on. With steps set, each signal also joins the
// shared list, which shows where it falls among the start-up steps.
class RecordingUsage : public UsageReporter
{
public:
    void signal(const QString &name, const Parameters &parameters) override
    {
        sent.append({ name, parameters });
        // The prefix tells signals from steps: "app.launched" is listed as "usage:app.launched".
        if (steps)
            *steps << "usage:" + name;
    }
    QList<QPair<QString, Parameters>> sent;
    // Not owned, and may be null when the order does not matter.
    QStringList *steps = nullptr;
};

// The real start-up steps, recorded; services that would outlive the test are only recorded.
class RecordingServices : public AppServices
{
public:
    // Both members exist by the time this body runs, so the reporter can safely keep the address
    // of the list. It stays valid for as long as this object lives.
    RecordingServices() { usageReporter.steps = &steps; }
    void applyAppearance() override { steps << "appearance"; }
    StoreOpening openStore() override
    {
        steps << "store";
        // The copy lets tests ask how the opening went. It also keeps a hold on the store, which
        // is why finish() has to clear it.
        opening = AppServices::openStore();
        return opening;
    }
    void tellUser(const QString &title, const QString &text) override
    {
        steps << "tell";
        // Title and text are joined into one string, so a test can search a message without
        // knowing which part holds the words.
        told << title + ": " + text;
    }
    void handStoreToSessions(const std::shared_ptr<store::ModelContainer> &container) override
    {
        steps << "sessions";
        SessionManager::shared().setModelContainer(container);
    }
    void connectCoordinatorBridge() override
    {
        steps << "bridge.connect";
        AppServices::connectCoordinatorBridge();
    }
    void configureCoordinatorBridge(store::ModelContext &context) override
    {
        steps << "bridge.configure";
        AppServices::configureCoordinatorBridge(context);
    }
    void restoreOrchestratorRuns(store::ModelContext &context) override
    {
        steps << "orchestrator.restore";
        AppServices::restoreOrchestratorRuns(context);
    }
    // Recorded and not started, like the notifications below.
    void startArchiveCleanup(const std::shared_ptr<store::ModelContainer> &) override { steps << "archive"; }
    void startActivityBackfill(const std::shared_ptr<store::ModelContainer> &container) override
    {
        steps << "backfill";
        // Counted before the work starts and counted down by its callback, so the number cannot
        // drop below zero. The callback uses this object, which therefore has to outlive the
        // backfill; finish() waits for that.
        ++backfillsRunning;
        corvane::startActivityBackfill(container, [this](BackfillResult) { --backfillsRunning; });
    }
    void startNotifications(AppDelegate &) override { steps << "notifications"; }
    UsageReporter &usage() override { return usageReporter; }
    // Recorded instead of carried out, so the test process keeps running and can check that
    // quitting was asked for.
    void quit() override { steps << "quit"; }

    QStringList steps;
    QStringList told;
    StoreOpening opening;
    RecordingUsage usageReporter;
    int backfillsRunning = 0;
};

// Notes that onboarding was asked for without opening a window. The tests that use it report its
// completion to the delegate themselves.
class RecordingOnboarding : public OnboardingPresenter
{
public:
    void showOnboarding(AppDelegate &) override
    {
        if (steps)
            *steps << "onboarding";
        shown = true;
    }
    void closeOnboarding() override { shown = false; }
    bool shown = false;
    QStringList *steps = nullptr;
};

// Holds one delegate and its services at a time, and can restart them within a test to play a
// second launch on the same store.
class StartupTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        close(); // start-up opens the store itself
        // With onboarding marked as done, start-up goes straight to the main window. The
        // onboarding tests remove this key again.
        UserDefaults::standard().set(onboardingKeys::hasCompleted, true);
    }
    void TearDown() override
    {
        // The delegate and the container references have to be gone before the base fixture takes
        // down the store.
        finish();
        // The presenter is shared by all delegates and points at a local of the test body, which
        // no longer exists by now. Clearing it keeps the next test from inheriting it.
        AppDelegate::setOnboardingPresenter(nullptr);
        AppStoreTest::TearDown();
    }

    // Starts a fresh delegate; returns its exit status.
    int start()
    {
        // Ends an earlier run first, so a second start() finds the store closed and the old
        // delegate is gone before its services are replaced.
        finish();
        services = std::make_unique<RecordingServices>();
        delegate = std::make_unique<AppDelegate>(services.get());
        return delegate->applicationDidFinishLaunching();
    }
    // Lets the backfill end and releases everything that holds the store.
    void finish()
    {
        if (services) {
            // The backfill works on the store and calls back into the services, so nothing may be
            // released while it runs.
            EXPECT_TRUE(waitUntil([&] { return services->backfillsRunning == 0; }));
        }
        // The delegate, the session manager and the recorded opening each refer to the store, and
        // leaving one of them out could keep it open. The services object itself stays, so its
        // records can still be read after finish().
        delegate.reset();
        SessionManager::shared().setModelContainer(nullptr);
        if (services)
            services->opening = {};
        processEvents(10);
    }
    QString storePath() const { return modelStoreConfiguration().storePath(); }
    QStringList setAside() const
    {
        // Matches by name the files that start-up moved out of the way, in the folder where the
        // store lives.
        return QDir(QFileInfo(storePath()).absolutePath()).entryList({ "*.corrupt-*" }, QDir::Files);
    }
    int profiles()
    {
        // Opens the store for the count and closes it again, so call this after finish() and not
        // while a delegate is running.
        open();
        const int n = context().fetchCount<Profile>();
        close();
        return n;
    }

    // Declared before the delegate, which holds a plain pointer to it, and so destroyed after it.
    std::unique_ptr<RecordingServices> services;
    std::unique_ptr<AppDelegate> delegate;
};

// The full sequence on a machine without a store. The list is compared as a whole, so an added,
// missing or moved step fails.
TEST_F(StartupTest, StepsRunInOrderAndTheFirstStartMakesTheDefaultProfile)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(services->steps,
              (QStringList { "appearance", "store", "sessions", "bridge.connect", "bridge.configure",
                             "orchestrator.restore", "archive", "backfill", "notifications",
                             "usage:app.launched" }));
    ASSERT_EQ(services->usageReporter.sent.size(), 1);
    // Parameters travel as text, hence "0" and not the number.
    EXPECT_EQ(services->usageReporter.sent[0].second.value("projectCount"), "0");
    EXPECT_TRUE(services->opening.ranFirstOpenFixes);
    EXPECT_TRUE(services->told.isEmpty());
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    EXPECT_EQ(delegate->windowControllers()[0]->index(), 1);
    EXPECT_TRUE(delegate->windowControllers()[0]->window()->isVisible());
    EXPECT_EQ(delegate->windowControllers()[0]->window()->windowTitle(), "Corvane");
    // Needed before profiles(), which opens the store again.
    finish();
    EXPECT_EQ(profiles(), 1);
}

// The desktop matches the windows to the installed entry and shows the application's own icon.
TEST_F(StartupTest, TheApplicationTakesItsDesktopEntryNameAndIcon)
{
    // Both values belong to the whole application and may be left from an earlier start, so they
    // are cleared to prove that this start sets them.
    QGuiApplication::setDesktopFileName(QString());
    QGuiApplication::setWindowIcon(QIcon());
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QString("corvane"));
    QMainWindow *window = delegate->windowControllers()[0]->window();
    const QImage icon = window->windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    // An empty icon gives a null picture, from which no pixel could be read.
    ASSERT_FALSE(icon.isNull());
    // Samples a point in the upper middle of the 64 by 64 picture; an alpha above 200 out of 255
    // means that something nearly opaque is painted there.
    EXPECT_GT(icon.pixelColor(32, 20).alpha(), 200) << "the picture is drawn, not an empty icon";
}

TEST_F(StartupTest, TheLaunchSignalCountsTheProjects)
{
    // Written and closed again before the start, which opens the store itself and has to find the
    // three projects on disk.
    open();
    for (int i = 0; i < 3; ++i)
        addProject(QStringLiteral("p%1").arg(i));
    context().save();
    close();
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(services->usageReporter.sent.size(), 1);
    EXPECT_EQ(services->usageReporter.sent[0].first, "app.launched");
    EXPECT_EQ(services->usageReporter.sent[0].second,
              (UsageReporter::Parameters { { "projectCount", "3" } }));
}

// The first start repairs old data and says so in the log; the second finds nothing to repair and
// adds no rows.
TEST_F(StartupTest, AnExistingStoreIsFixedOnceAndASecondStartLogsNothing)
{
    open();
    auto project = addProject("old");
    // Added without a workspace, which is what makes the chat an orphan for the migration to move.
    addChat("Orphan", project);
    context().save();
    close();

    LogCapture first;
    ASSERT_EQ(start(), 0);
    // Waits for the backfill as well, so its line is in the log before the checks look for it.
    finish();
    EXPECT_TRUE(first.contains("Migrated 1 orphaned chat(s) into workspaces"));
    EXPECT_TRUE(first.contains("Backfilled 1 activity day(s) across 1 chat(s)"));
    open();
    auto stored = context().fetch<Project>();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0]->profile()) << "a project without a profile gets the default one";
    // One orphan gave one workspace. The same count after the second start shows that the
    // migration did not run again.
    EXPECT_EQ(context().fetchCount<Workspace>(), 1);
    close();

    LogCapture second;
    ASSERT_EQ(start(), 0);
    finish();
    // Parts of the messages are enough here: none of the repairs may report anything, whatever the
    // numbers in the line would be.
    for (const char *line : { "Migrated", "[Migration]", "Backfilled" })
        EXPECT_FALSE(second.contains(line)) << line;
    open();
    EXPECT_EQ(context().fetchCount<Workspace>(), 1);
    EXPECT_EQ(context().fetchCount<Profile>(), 1);
    close();
}

// A returning user's start reads back whatever write-ahead log the last run left, before its
// first window: the orderly quit leaves none.
TEST_F(StartupTest, TheOrderlyQuitLeavesTheStoreWithAnEmptyWriteAheadLog)
{
    ASSERT_EQ(start(), 0);
    // The backfill may still be writing, and a write of its own could reach the log after the quit
    // had emptied it.
    ASSERT_TRUE(waitUntil([&] { return services->backfillsRunning == 0; }));
    store::ModelContext &main = delegate->modelContainer()->mainContext();
    // Saved but not yet moved into the main file, so the log holds something that the quit must
    // bring over.
    main.insert(store::make<Project>(QStringLiteral("Written last"), QUrl::fromLocalFile(tempPath()), 0));
    main.save();
    const QString log = storePath() + "-wal";
    // Without this the later check for size 0 could pass on a log that had never been filled.
    ASSERT_GT(QFileInfo(log).size(), 0);
    delegate->applicationWillTerminate();
    // QFileInfo gives 0 for a missing file too, so it does not matter whether the log is emptied
    // or removed.
    EXPECT_EQ(QFileInfo(log).size(), 0);
    finish();
    open();
    // The project is still there, so the log was merged into the store and not just thrown away.
    EXPECT_EQ(context().fetchCount<Project>(), 1);
    close();
}

TEST_F(StartupTest, ACorruptStoreIsSetAsideTheUserIsToldAndTheDefaultProfileIsMade)
{
    // QFile does not create folders, and nothing has opened a store at this path yet in this test.
    QDir().mkpath(QFileInfo(storePath()).absolutePath());
    {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two blocks of 4096 bytes without the header that starts an SQLite file, so the content
        // cannot be taken for a database.
        file.write(QByteArray(8192, 'x'));
    }
    ASSERT_EQ(start(), 0);
    // Start-up succeeds on a replacement store, but the opening does not report the first-open
    // fixes as it does for a store that is simply new.
    EXPECT_FALSE(services->opening.ranFirstOpenFixes);
    ASSERT_EQ(setAside().size(), 1);
    ASSERT_EQ(services->told.size(), 1);
    // The message has to name the file that was set aside, so the user can find the old data.
    EXPECT_TRUE(services->told[0].contains(setAside()[0])) << services->told[0].toStdString();
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    // The sidebar has a profile to add projects to.
    EXPECT_EQ(delegate->windowControllers()[0]->splitViewController()->sidebarModel()->profiles().size(),
              size_t(1));
    finish();
    EXPECT_EQ(profiles(), 1) << "the profile repair runs on the new, empty store too";
}

// Three ways in which the store cannot be used although its data may be fine. In each one start-up
// has to tell the user, return a failure and leave the path as it is.
TEST_F(StartupTest, StoresThatAreNotCorruptStayInPlaceAndTheProgramStops)
{
    struct Case {
        const char *name;
        std::function<void()> prepare;
        const char *told;
    };
    // Keeps the store open during the "locked" start. It lives outside the cases so that it
    // outlasts the prepare call.
    std::shared_ptr<store::ModelContainer> holder;
    const Case cases[] = {
        { "locked", [&] { holder = openModelContainer().container; }, "already running" },
        { "newer",
          [&] {
              // Creates a valid store. The result is dropped at once, so the store is closed again
              // before SQLite edits it directly.
              openModelContainer();
              sqlite3 *db = nullptr;
              ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
              // Writes a version above the program's own into the store's metadata, as a later
              // release would.
              sqlite3_exec(db, "UPDATE \"_meta\" SET \"value\" = '9.0.0' WHERE \"key\" = 'version'", nullptr,
                           nullptr, nullptr);
              sqlite3_close(db);
          },
          "newer version" },
        // A folder where the store file should be: the store can be neither read nor written.
        { "unwritable", [&] { QDir().mkpath(storePath()); }, "cannot read or write" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with an empty folder, so a file or folder left by the case before
        // cannot affect it.
        QDir(QFileInfo(storePath()).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        c.prepare();
        LogCapture log;
        EXPECT_NE(start(), 0);
        ASSERT_EQ(services->told.size(), 1);
        EXPECT_TRUE(services->told[0].contains(c.told)) << services->told[0].toStdString();
        // Nothing comes after "tell": no sessions, no bridge, no windows and no launch signal.
        EXPECT_EQ(services->steps, (QStringList { "appearance", "store", "tell" }));
        EXPECT_TRUE(delegate->windowControllers().isEmpty());
        // Holds for the "unwritable" case too, where the path is a folder, since exists() does not
        // ask what kind of entry it finds.
        EXPECT_TRUE(QFileInfo::exists(storePath()));
        EXPECT_TRUE(setAside().isEmpty());
        // Lets go of the store before the next case deletes its folder.
        holder.reset();
        finish();
    }
}

TEST_F(StartupTest, OnboardingIsShownAsTheKeysSay)
{
    // A missing key is a value of its own here, because the two keys have opposite defaults:
    // enabled counts as yes when absent, completed as no.
    enum class Value { absent, yes, no };
    auto put = [](const char *key, Value value) {
        if (value == Value::absent)
            UserDefaults::standard().remove(key);
        else
            UserDefaults::standard().set(key, value == Value::yes);
    };
    // A local delegate that is only asked for its decision and never launched, so no store is
    // opened. It hides the fixture's member of the same name.
    AppDelegate delegate;
    for (Value enabled : { Value::absent, Value::yes, Value::no }) {
        for (Value completed : { Value::absent, Value::yes, Value::no }) {
            put(onboardingKeys::enabled, enabled);
            put(onboardingKeys::hasCompleted, completed);
            // Of the nine combinations four show onboarding: enabled absent or yes, together with
            // completed absent or no. For example, both absent shows it, while enabled yes with
            // completed yes does not.
            const bool expected = enabled != Value::no && completed != Value::yes;
            EXPECT_EQ(delegate.shouldShowOnboarding(), expected)
                << "enabled " << int(enabled) << ", completed " << int(completed);
        }
    }
}

TEST_F(StartupTest, AFirstStartShowsOnboardingAfterTheLaunchSignalAndFinishingItOpensAWindow)
{
    UserDefaults::standard().remove(onboardingKeys::hasCompleted);
    RecordingOnboarding onboarding;
    AppDelegate::setOnboardingPresenter(&onboarding);
    // Set up by hand instead of through start(), because the onboarding recorder needs the address
    // of the new step list before the launch begins.
    services = std::make_unique<RecordingServices>();
    onboarding.steps = &services->steps;
    delegate = std::make_unique<AppDelegate>(services.get());
    ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
    // Takes the last two entries, so this test does not depend on the steps before them.
    EXPECT_EQ(services->steps.mid(services->steps.size() - 2),
              (QStringList { "usage:app.launched", "onboarding" }));
    EXPECT_TRUE(delegate->windowControllers().isEmpty());

    // Reports the end of onboarding in place of the window, which the recorder never opened.
    delegate->onboardingDidComplete();
    EXPECT_TRUE(UserDefaults::standard().boolValue(onboardingKeys::hasCompleted));
    EXPECT_EQ(services->usageReporter.sent.last().first, "onboarding.completed");
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    // The onboarding used up no window number, so the first main window still gets 1.
    EXPECT_EQ(delegate->windowControllers()[0]->index(), 1);
    EXPECT_FALSE(onboarding.shown);
}

// Clicks through the real onboarding window from splash to checklist to hello, and checks that
// main windows wait until the last click.
TEST_F(StartupTest, AFirstStartWithTheRealOnboardingGoesThroughItsStagesToOneMainWindow)
{
    UserDefaults::standard().remove(onboardingKeys::hasCompleted);
    // Every item ready on this machine: the dependencies point at a file that exists, the tools are
    // signed in and the desktop answers.
    AppOnboardingPresenter onboarding(OnboardingTimings::immediate(), [] {
        std::vector<OnboardingChecklistItem> items = OnboardingChecklistItem::defaultItems();
        for (OnboardingChecklistItem &item : items)
            if (item.kind.type == OnboardingChecklistItem::Kind::Type::dependency)
                item.kind.checkPaths = QStringList { QStringLiteral("/bin/sh") };
        // These hooks answer for the machine, so the result does not depend on an account, the
        // desktop's permission or a microphone being present.
        OnboardingValidator::Hooks hooks;
        hooks.shell = QStringLiteral("/bin/sh");
        hooks.claudeSignedIn = []() -> QCoro::Task<bool> { co_return true; };
        hooks.notificationsAuthorized = [] { return true; };
        hooks.microphoneMissing = [] { return QStringList(); };
        return std::make_unique<OnboardingChecklistViewModel>(items,
                                                              std::make_shared<OnboardingValidator>(hooks));
    });
    AppDelegate::setOnboardingPresenter(&onboarding);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(onboarding.controller());
    QWidget *window = onboarding.controller()->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(delegate->windowControllers().isEmpty()) << "no main window during the onboarding";

    OnboardingViewController *stages = onboarding.controller()->viewController();
    auto *splash = qobject_cast<SplashStageView *>(stages->currentStageView());
    // The cast gives null if another stage is showing, so this also checks which stage comes
    // first.
    ASSERT_TRUE(splash);
    splash->getStartedButton()->click();
    // The stage changes some time after the click, and the view fetched next has to belong to the
    // new stage.
    ASSERT_TRUE(
        waitUntil([&] { return stages->currentStage() == OnboardingViewController::Stage::checklist; }));
    auto *checklist = qobject_cast<OnboardingChecklistView *>(stages->currentStageView());
    ASSERT_TRUE(checklist);
    // The button is enabled once the checks have passed, and they run asynchronously. A click on a
    // disabled button would do nothing.
    ASSERT_TRUE(waitUntil([&] { return checklist->continueButton()->isEnabled(); }));
    checklist->continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return stages->currentStage() == OnboardingViewController::Stage::hello; }));
    auto *hello = qobject_cast<HelloStageView *>(stages->currentStageView());
    ASSERT_TRUE(hello);
    // A QPointer turns null when its widget is destroyed, which lets the test watch the window
    // without keeping it alive.
    const QPointer<QWidget> onboardingWindow = window;
    hello->continueButton()->click();

    EXPECT_TRUE(UserDefaults::standard().boolValue(onboardingKeys::hasCompleted));
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    EXPECT_TRUE(delegate->windowControllers()[0]->window()->isVisible());
    EXPECT_FALSE(onboarding.controller());
    // The window still exists here and is merely hidden: its button's click is what led to the
    // closing, so its deletion is put off.
    ASSERT_TRUE(onboardingWindow);
    EXPECT_FALSE(onboardingWindow->isVisible());
    // No event loop is running that would carry out deferred deletions, so they are delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(onboardingWindow) << "the onboarding window goes";
    // Closing the onboarding window must not count as closing the last main window.
    EXPECT_FALSE(services->steps.contains("quit"));
}

TEST_F(StartupTest, TheSignInAlertOpensTheSettingsOnProfiles)
{
    ASSERT_EQ(start(), 0);
    // Goes through the host that start-up is expected to have put in place, the way the alert
    // itself would.
    SignInAlertHost::current().openProfilesSettings();
    PreferencesWindowController *preferences = PreferencesWindowController::current();
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->window()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return preferences->shownTab() == PreferencesTab::profiles; }));
    // Removed here so that the settings window does not stay open into later tests.
    delete preferences;
}

TEST_F(StartupTest, WithoutAnOnboardingWindowStartUpSaysSoAndOpensTheMainWindow)
{
    // Onboarding is due, but no presenter is set, as TearDown clears it after each test. Start-up
    // has to log that and go on instead of leaving the user without a window.
    UserDefaults::standard().remove(onboardingKeys::hasCompleted);
    LogCapture log;
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(log.contains("onboarding"));
    EXPECT_EQ(delegate->windowControllers().size(), 1);
}

TEST_F(StartupTest, TheProgramQuitsAfterTheLastMainWindowClosesWhateverElseIsOpen)
{
    ASSERT_EQ(start(), 0);
    MainWindowController *second = delegate->makeMainWindowController();
    second->showWindow();
    EXPECT_EQ(second->index(), 2);
    // A dialog that belongs to a main window and a tool panel without a parent: neither may keep
    // the program running or count as a main window.
    QWidget dialog(delegate->windowControllers()[0]->window(), Qt::Dialog);
    dialog.show();
    QWidget panel(nullptr, Qt::Tool);
    panel.show();

    delegate->windowControllers()[0]->window()->close();
    // The closed window leaves the list during close(), with no events pumped in between.
    EXPECT_EQ(delegate->windowControllers(), QList<MainWindowController *> { second });
    EXPECT_FALSE(services->steps.contains("quit"));
    second->window()->close();
    EXPECT_TRUE(delegate->windowControllers().isEmpty());
    EXPECT_TRUE(services->steps.contains("quit"));
    // The counter stays at 2 with no windows left, so it counts the windows made and not those
    // open.
    EXPECT_EQ(delegate->windowCounter(), 2) << "indexes are never reused";
}

TEST_F(StartupTest, ANotificationClickRaisesTheWindowShowingTheChatAndIgnoresBadIdentifiers)
{
    open();
    auto project = addProject("p");
    auto chat = addChat("Shown", project);
    context().save();
    // The id is copied while the store is open, since the chat object is not to be used after
    // close().
    const QUuid chatId = chat->id();
    close();
    ASSERT_EQ(start(), 0);
    MainWindowController *first = delegate->windowControllers()[0];
    MainWindowController *second = delegate->makeMainWindowController();
    second->showWindow();
    first->splitViewController()->navigateToChat(chatId);
    ASSERT_EQ(first->splitViewController()->activeChatId(), chatId);

    int raisedFirst = 0;
    QObject::connect(first, &MainWindowController::broughtToFront, [&] { ++raisedFirst; });
    // Neither malformed text nor an id of the wrong type may raise a window.
    delegate->handleNotificationResponse({ { "chatId", "not-a-uuid" } });
    delegate->handleNotificationResponse({ { "chatId", QVariant::fromValue(chatId) } }); // not text
    EXPECT_EQ(raisedFirst, 0);
    // Upper case and without braces, yet it must be recognised as the same chat, so the text is
    // parsed and not compared letter by letter.
    delegate->handleNotificationResponse({ { "chatId", chatId.toString(QUuid::WithoutBraces).toUpper() } });
    EXPECT_EQ(raisedFirst, 1);
    // The chat was already on show in the first window, so the second must not have been sent to
    // it as well.
    EXPECT_FALSE(second->splitViewController()->activeChatId());
}

TEST_F(StartupTest, ANotificationForAChatNoWindowShowsNavigatesTheKeyElseTheFirstWindow)
{
    open();
    auto project = addProject("p");
    // Just the ids are kept, because the store is closed again before the start.
    const QUuid firstChat = addChat("One", project)->id();
    const QUuid secondChat = addChat("Two", project)->id();
    context().save();
    close();
    ASSERT_EQ(start(), 0);
    MainWindowController *first = delegate->windowControllers()[0];
    MainWindowController *second = delegate->makeMainWindowController();
    second->showWindow();

    // No window is key: the first one navigates.
    QApplication::setActiveWindow(nullptr);
    // Makes sure that the premise holds, as a window that is still active would turn this into the
    // other case.
    ASSERT_FALSE(first->window()->isActiveWindow() || second->window()->isActiveWindow());
    delegate->handleNotificationResponse({ { "chatId", firstChat.toString() } });
    EXPECT_EQ(first->splitViewController()->activeChatId(), firstChat);
    EXPECT_FALSE(second->splitViewController()->activeChatId());

    // The key window navigates; no window is opened for a notification.
    QApplication::setActiveWindow(second->window());
    ASSERT_TRUE(second->window()->isActiveWindow());
    // This id comes without braces and the one above with them; both forms have to work.
    delegate->handleNotificationResponse({ { "chatId", secondChat.toString(QUuid::WithoutBraces) } });
    EXPECT_EQ(second->splitViewController()->activeChatId(), secondChat);
    EXPECT_EQ(first->splitViewController()->activeChatId(), firstChat);
    EXPECT_EQ(delegate->windowControllers().size(), 2);

    // No id, a number and an empty text. The checks after the loop show that both windows keep the
    // chats they had.
    for (const QVariantMap &bad :
         { QVariantMap {}, QVariantMap { { "chatId", 42 } }, QVariantMap { { "chatId", "" } } })
        delegate->handleNotificationResponse(bad);
    EXPECT_EQ(first->splitViewController()->activeChatId(), firstChat);
    EXPECT_EQ(second->splitViewController()->activeChatId(), secondChat);
}

} // namespace
