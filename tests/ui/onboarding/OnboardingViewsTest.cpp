// The onboarding's stages and window offscreen, with every duration at zero.

#include "InkPixels.h"
#include "TestSupport.h"

#include "ui/design/DesignTokens.h"

#include "platform/Clock.h"
#include "services/AppSettings.h"
#include "ui/design/Appearance.h"
#include "ui/onboarding/OnboardingChecklistView.h"
#include "ui/onboarding/OnboardingWindowController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using Item = OnboardingChecklistItem;
using Status = Item::Status;
using Case = Status::Case;

namespace {

// Ids not named in the map keep the default status, and a name that matches no item is ignored
// without complaint, so a typo shows up only as an unexpected default. The home is plain text
// here; no such folder has to exist.
std::vector<Item> itemsWith(const std::map<QString, Status> &statuses)
{
    std::vector<Item> items = Item::defaultItems("/home/ada", "ada", true);
    for (Item &item : items)
        if (auto it = statuses.find(item.id); it != statuses.end())
            item.status = it->second;
    return items;
}

const Status ok { Case::ok, {} };
const Status missing { Case::missing, {} };

// One object plays all three delegate roles, so it can be passed to a single stage or to the whole
// window. It counts calls instead of setting flags, because several tests care whether something
// was reported once or twice.
struct CountingDelegate
    : SplashStageViewDelegate
    , HelloStageViewDelegate
    , OnboardingWindowControllerDelegate {
    int splash = 0;
    int hello = 0;
    int completed = 0;
    void splashStageViewDidFinish() override { ++splash; }
    void helloStageViewDidFinish() override { ++hello; }
    void onboardingDidComplete() override { ++completed; }
};

} // namespace

// Continue needs git and node plus one complete tool, meaning a CLI together with its own sign-in.
// The view is judged as built from the given statuses, without being shown and without running any
// check.
TEST(OnboardingChecklistViewTest, ContinueAndHintFollowTheRequiredItemsAndOneReadyTool)
{
    struct Row {
        const char *name;
        std::map<QString, Status> statuses;
        bool canContinue;
        bool hint;
    };
    const std::map<QString, Status> required { { "git", ok }, { "node", ok } };
    // insert() leaves existing keys alone, so a status for git or node passed in `more` would win
    // over the required one.
    const auto with = [&required](std::map<QString, Status> more) {
        more.insert(required.begin(), required.end());
        return more;
    };
    // "Two half pairs" has one ok from each tool, but claude lacks its sign-in and codex-login
    // lacks its CLI, so neither counts as ready. In the last row a tool is ready but node is not:
    // Continue stays off and the hint stays away, since it speaks of the tools and appears only
    // once the required items are met.
    const Row rows[] = {
        { "only the required items", with({}), false, true },
        { "claude pair", with({ { "claude", ok }, { "claude-login", ok } }), true, false },
        { "codex pair", with({ { "codex", ok }, { "codex-login", ok } }), true, false },
        { "two half pairs", with({ { "claude", ok }, { "codex-login", ok } }), false, true },
        { "node missing", { { "git", ok }, { "claude", ok }, { "claude-login", ok } }, false, false },
    };
    for (const Row &row : rows) {
        OnboardingChecklistView view(std::make_unique<OnboardingChecklistViewModel>(itemsWith(row.statuses)),
                                     {});
        view.setStartsChecksWhenShown(false);
        EXPECT_EQ(view.continueButton()->isEnabled(), row.canContinue) << row.name;
        // The view is never shown, so isVisible() would be false for each child; isHidden() tells
        // whether the hint itself was hidden.
        EXPECT_EQ(!view.hint()->isHidden(), row.hint) << row.name;
    }
}

TEST(OnboardingChecklistViewTest, EachStatusShowsItsControls)
{
    // Node.js is missing on purpose: it gates claude and codex, so the same data shows a gated
    // missing row and a gated failed one. notifications has no dependency and gives the
    // contrasting failure that can be retried.
    std::vector<Item> items = itemsWith({ { "git", ok },
                                          { "node", missing },
                                          { "claude", missing },
                                          { "claude-login", { Case::installing, {} } },
                                          { "codex", Status::failed("boom") },
                                          { "codex-login", missing },
                                          { "notifications", Status::failed("") },
                                          { "microphone", { Case::checking, {} } } });
    // Index 4 is codex. Its log differs from the status message "boom", so the expectation further
    // down can tell which of the two the opened log shows.
    items[4].failureLog = "npm ERR! boom\n";
    OnboardingChecklistView view(std::make_unique<OnboardingChecklistViewModel>(items), {});
    view.setStartsChecksWhenShown(false);
    view.resize(800, 500);
    view.show();

    EXPECT_EQ(view.row("git")->statusArea(), "ok");
    EXPECT_EQ(view.row("node")->statusArea(), "action");
    EXPECT_EQ(view.row("node")->actionButton()->text(), "Install");
    EXPECT_EQ(view.row("claude")->statusArea(), "requires");
    EXPECT_EQ(view.row("claude")->requiresLabel()->text(), "Requires Node.js");
    // Claude is missing, so this row is gated too, but a running action takes precedence over the
    // "requires" text.
    EXPECT_EQ(view.row("claude-login")->statusArea(), "installing");
    EXPECT_EQ(view.row("microphone")->statusArea(), "progress");
    // Codex has failed rather than being missing; a dependency in any state but ok would not do
    // for the row that needs it, and its title is what the user reads.
    EXPECT_EQ(view.row("codex-login")->requiresLabel()->text(), "Requires Codex CLI");

    // A gated failure cannot be retried; its log opens and closes under the row.
    OnboardingChecklistRow *codex = view.row("codex");
    EXPECT_EQ(codex->statusArea(), "failed");
    EXPECT_FALSE(codex->retryButton()->isEnabled());
    EXPECT_EQ(codex->logToggle()->toolTip(), "Show error log");
    // This row was already failed when the view was built, so its log starts closed. A failure
    // that follows an action in the open view shows its log without a click.
    QTest::mouseClick(codex->logToggle(), Qt::LeftButton);
    EXPECT_TRUE(codex->failureLog()->isVisible());
    EXPECT_EQ(codex->failureLog()->toPlainText(), "npm ERR! boom\n");
    EXPECT_EQ(codex->logToggle()->toolTip(), "Hide error log");
    // A failure with an empty log toggles but opens nothing.
    OnboardingChecklistRow *notifications = view.row("notifications");
    EXPECT_TRUE(notifications->retryButton()->isEnabled());
    QTest::mouseClick(notifications->logToggle(), Qt::LeftButton);
    // Being expanded and showing a log are separate: the toggle flips the first, while the log
    // widget also needs text before it appears.
    EXPECT_TRUE(notifications->isFailureExpanded());
    EXPECT_FALSE(notifications->failureLog()->isVisible());

    const QStringList titles { OnboardingChecklistRow::actionTitle(Item::Kind::Type::dependency),
                               OnboardingChecklistRow::actionTitle(Item::Kind::Type::claudeLogin),
                               OnboardingChecklistRow::actionTitle(Item::Kind::Type::codexLogin),
                               OnboardingChecklistRow::actionTitle(Item::Kind::Type::permissionMicrophone) };
    // The title follows from the item's kind alone, so it can be asked for without a row. The two
    // sign-ins have different wordings, and a test that looks for a button by its text must use
    // the right one.
    EXPECT_EQ(titles, QStringList({ "Install", "Sign In", "Login", "Grant" }));
}

TEST(OnboardingStagesTest, StrokeFilesAreReadOrRefused)
{
    // Takes the rest of the JSON object as text, not a coordinate, so a caller supplies the
    // complete p3 member; p0 to p2 are always the same.
    const auto segment
        = [](const char *p3) { return QByteArray(R"({"p0":[0,0],"p1":[1,1],"p2":[2,1],)") + p3 + "}"; };
    // Each input gets one step further than the one before: no JSON at all, an object without
    // strokes, a different key, then the right key with an empty list. All of them give an empty
    // result, so a caller has one case to handle.
    EXPECT_FALSE(HelloStrokeData::parse("not json"));
    EXPECT_FALSE(HelloStrokeData::parse(R"({})"));
    EXPECT_FALSE(HelloStrokeData::parse(R"({"lines":[]})"));
    EXPECT_FALSE(HelloStrokeData::parse(R"({"strokes":[]})")) << "no strokes is no data";
    // The curve runs from (0,0) to (0,3): it has a height, but every x is 0.
    EXPECT_FALSE(HelloStrokeData::parse(R"({"strokes":[[{"p0":[0,0],"p1":[0,1],"p2":[0,2],"p3":[0,3]}]]})"))
        << "no width is no data";
    // A segment without p3 is left out; the next continues from the last curve's end.
    const auto data = HelloStrokeData::parse(
        "{\"strokes\":[[" + segment(R"("p3":[150,0])") + ","
        + QByteArray(R"({"p0":[9,9],"p1":[1,1],"p2":[2,2]})") + ","
        + QByteArray(R"({"p0":[9,9],"p1":[150,0],"p2":[150,0],"p3":[150,-10]})") + "]]}");
    // Must stop the test, since the lines below dereference the result.
    ASSERT_TRUE(data);
    ASSERT_EQ(data->strokes.size(), 1u);
    // QPainterPath counts one element for the move to the start and three for each cubic curve.
    // Three segments were given and the middle one is dropped, which leaves 1 + 3 + 3 = 7. The
    // last segment's p0 of (9,9) is not used as a new start; a further move would have made it 8.
    EXPECT_EQ(data->strokes[0].elementCount(), 1 + 3 + 3);
    // The first curve spans x from 0 to 150 and the second stays at 150, so the ignored points at
    // (9,9) leave the width alone. The tolerance allows for rounding in the bounds.
    EXPECT_NEAR(data->bounds.width(), 150, 0.5);
    // Reads the drawing that comes with the application, so a build without it, or with one the
    // parser refuses, fails here and not as an empty stage on screen.
    ASSERT_TRUE(HelloStrokeData::load()) << "our own drawing is shipped";
}

TEST(OnboardingStagesTest, SplashAndHelloRunToTheirButtons)
{
    // Declared before the views because they report to it by pointer; it has to outlive them.
    CountingDelegate delegate;
    SplashStageView splash(&delegate, OnboardingTimings::immediate());
    splash.resize(300, 500);
    EXPECT_FALSE(splash.hasStarted()) << "nothing runs before the view is shown";
    splash.show();
    // Zero durations still pass through the event loop, so the end of the sequence is waited for
    // and not expected right after show().
    ASSERT_TRUE(waitUntil([&] { return splash.textOpacity() == 1; }));
    // The 150-pixel square is centred across the 300-pixel width: (300 - 150) / 2 = 75. Vertically
    // its centre is at 135 + 75 = 210, which is 40 above the middle of the 500-pixel height.
    EXPECT_EQ(splash.gradientFrame(), QRectF(75, 135, 150, 150));
    QTest::mouseClick(splash.getStartedButton(), Qt::LeftButton);
    QTest::mouseClick(splash.getStartedButton(), Qt::LeftButton);
    // The view passes on each press without a guard of its own. Ignoring a repeated press is the
    // job of the receiver, as the window test below shows.
    EXPECT_EQ(delegate.splash, 2) << "one call per press";

    HelloStageView hello(&delegate, OnboardingTimings::immediate());
    hello.resize(800, 500);
    hello.show();
    // The button counts as shown before it has to be fully opaque, so both are waited for before
    // it is clicked.
    ASSERT_TRUE(waitUntil([&] { return hello.hasShownButton() && hello.buttonOpacity() == 1; }));
    EXPECT_TRUE(hello.isGlowing());
    // A lower bound, because with zero durations further cycles may have begun by the time the
    // button is ready.
    EXPECT_GE(hello.cyclesStarted(), 1);
    QTest::mouseClick(hello.continueButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.hello, 1);
    // A hidden stage must not keep its animation and glow running; both have to stop here, not
    // when the view is destroyed.
    hello.hide();
    EXPECT_FALSE(hello.isAnimating());
    EXPECT_FALSE(hello.isGlowing());

    // Without a drawing the button comes at once and nothing is drawn.
    HelloStageView blank(nullptr, OnboardingTimings::immediate());
    // Set before show(), which is what starts the stage. An unreadable file is no error: the stage
    // has zero strokes and still reaches its button, so a missing drawing cannot block the
    // onboarding.
    blank.setStrokeFile(QStringLiteral("/nonexistent/hello.json"));
    blank.resize(800, 500);
    blank.show();
    ASSERT_TRUE(waitUntil([&] { return blank.hasShownButton(); }));
    EXPECT_EQ(blank.strokeCount(), 0);
    EXPECT_EQ(blank.cyclesStarted(), 1) << "no later cycle is scheduled";
}

TEST(OnboardingWindowTest, TheStagesRunOnceEachAndTheWindowGrowsAboutItsCentre)
{
    // The width grows by 800 - 300 = 500, half of it on each side, so x goes from 100 to 100 - 250
    // = -150, while y and the height stay. The result is not moved back onto the screen when x
    // turns negative.
    EXPECT_EQ(OnboardingWindowController::expandedFrame(QRect(100, 50, 300, 500)), QRect(-150, 50, 800, 500));

    CountingDelegate delegate;
    // Passed to the controller as a factory for the checklist's model. The items start without
    // results and a real validator has to find them ready, so the test also covers the checks that
    // run when the stage appears.
    const auto everythingReady = [] {
        std::vector<Item> items = itemsWith({});
        // Any file that surely exists will do as the tool. With the claude hook below answering
        // true, claude and its sign-in form a complete pair, so Continue can become enabled
        // without a click on any row.
        for (Item &item : items)
            if (item.kind.type == Item::Kind::Type::dependency)
                item.kind.checkPaths = QStringList { QStringLiteral("/bin/sh") };
        OnboardingValidator::Hooks hooks;
        hooks.shell = "/bin/sh";
        hooks.claudeSignedIn = []() -> QCoro::Task<bool> { co_return true; };
        hooks.notificationsAuthorized = [] { return true; };
        hooks.microphoneMissing = [] { return QStringList(); };
        return std::make_unique<OnboardingChecklistViewModel>(items,
                                                              std::make_shared<OnboardingValidator>(hooks));
    };
    OnboardingWindowController controller(OnboardingTimings::immediate(), everythingReady);
    controller.setOnboardingDelegate(&delegate);
    int closedEarly = 0;
    controller.setClosedEarlyHandler([&closedEarly] { ++closedEarly; });
    // Gives the growth a known starting point; the centre compared further down is worked out from
    // this position.
    controller.window()->move(100, 50);
    controller.showWindow();
    EXPECT_EQ(controller.window()->size(), QSize(300, 500));

    OnboardingViewController *stages = controller.viewController();
    // The stage view is fetched anew after each change of stage, and the cast doubles as the check
    // that the right kind of view is in place. A pointer from an earlier stage should not be used
    // once the stage has moved on.
    auto *splash = qobject_cast<SplashStageView *>(stages->currentStageView());
    ASSERT_TRUE(splash);
    // A second press while moving on does nothing.
    stages->splashStageViewDidFinish();
    // Called on the controller directly, since the splash view itself forwards a double press as
    // two calls. If both counted, the second would push the sequence beyond the checklist.
    stages->splashStageViewDidFinish();
    ASSERT_TRUE(
        waitUntil([&] { return stages->currentStage() == OnboardingViewController::Stage::checklist; }));
    // The stage and the window's size are waited for separately, as the growth need not be
    // finished when the stage changes.
    ASSERT_TRUE(waitUntil([&] { return controller.window()->size() == QSize(800, 500); }));
    // QRect puts the centre at (left + right) / 2 in whole numbers: (100 + 399) / 2 = 249 before
    // and (-150 + 649) / 2 = 249 after, so an exact comparison works.
    EXPECT_EQ(controller.window()->geometry().center().x(), QRect(100, 50, 300, 500).center().x());
    auto *checklist = qobject_cast<OnboardingChecklistView *>(stages->currentStageView());
    ASSERT_TRUE(checklist);
    // Continue stays disabled until the validator has reported on the items, even though all of
    // them are ready.
    ASSERT_TRUE(waitUntil([&] { return checklist->continueButton()->isEnabled(); }));
    QTest::mouseClick(checklist->continueButton(), Qt::LeftButton);
    // No waiting here: the step from the checklist to hello happens within the click, unlike the
    // one out of the splash.
    ASSERT_EQ(stages->currentStage(), OnboardingViewController::Stage::hello);
    EXPECT_EQ(controller.window()->size(), QSize(800, 500)) << "the window keeps its size";
    auto *hello = qobject_cast<HelloStageView *>(stages->currentStageView());
    ASSERT_TRUE(hello);
    stages->helloStageViewDidFinish();
    stages->helloStageViewDidFinish();
    // The last stage is guarded against a second press as well, so completion is reported once.
    EXPECT_EQ(delegate.completed, 1);
    EXPECT_EQ(closedEarly, 0);
    controller.close();
    EXPECT_EQ(closedEarly, 0) << "closing at the end is no early close";
}

// Closes the window itself, as a user would, while the splash is still up. Neither a delegate nor
// a model factory is set, so the early-close handler must work without them.
TEST(OnboardingWindowTest, ClosingTheWindowBeforeTheEndIsReported)
{
    OnboardingWindowController controller(OnboardingTimings::immediate());
    int closedEarly = 0;
    controller.setClosedEarlyHandler([&closedEarly] { ++closedEarly; });
    controller.showWindow();
    controller.window()->close();
    EXPECT_EQ(closedEarly, 1);
}

namespace {

// The checklist over real files: the dependencies are found or not in a private home.
class OnboardingRefocusTest : public CorvaneTest
{
protected:
    // All dependencies exist as files and claude is never signed in, so its sign-in row is the one
    // that can be made to fail. That leaves codex to decide about Continue: with auth.json its
    // pair is complete, without it no tool is ready and the hint shows.
    std::unique_ptr<OnboardingChecklistViewModel> model(bool codexSignedIn)
    {
        const QString home = homePath();
        std::vector<Item> items = Item::defaultItems(home, "someone", true);
        for (Item &item : items) {
            if (item.kind.type != Item::Kind::Type::dependency)
                continue;
            for (QString &path : item.kind.checkPaths)
                path = home + "/fixed" + path;
            // One existing path is enough for an item to count as installed, so the others in the
            // list are left absent.
            writeTool(item.kind.checkPaths.constFirst());
        }
        // Both passes of the test share one home, and the first leaves a signed-in file behind.
        // Without the removal the second pass would find codex signed in as well.
        QFile::remove(home + "/.codex/auth.json");
        if (codexSignedIn)
            writeText(home + "/.codex/auth.json", R"({"OPENAI_API_KEY":"sk-x"})");
        OnboardingValidator::Hooks hooks;
        hooks.home = home;
        hooks.shell = "/bin/sh";
        hooks.environment = QProcessEnvironment::systemEnvironment();
        hooks.codexHome = home + "/.codex";
        hooks.claudeSignedIn = []() -> QCoro::Task<bool> { co_return false; };
        // Asked during each validation, so the count tells the test that a re-check has taken
        // place. The answer stays false to keep the row unchanged between runs.
        hooks.notificationsAuthorized = [this] {
            ++validations;
            return false;
        };
        hooks.microphoneMissing = [] { return QStringList { "an audio input device" }; };
        // No terminal: the sign-in fails with a line in its log.
        return std::make_unique<OnboardingChecklistViewModel>(
            items, std::make_shared<OnboardingValidator>(hooks), &clock);
    }
    static void writeText(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The permissions are set through a second QFile after writeText() has returned, by which time
    // its own file object has gone out of scope and closed the file.
    static void writeTool(const QString &path)
    {
        writeText(path, "#!/bin/sh\n");
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Moves only when the test advances it, so a scheduled re-check cannot run before the test is
    // ready to watch.
    ManualClock clock;
    int validations = 0;
};

} // namespace

// A failed row's log open, then going to another window and back, re-checks everything: the log
// stays open, Continue keeps its state and the hint does not flash while nothing changed.
TEST_F(OnboardingRefocusTest, ComingBackToTheWindowKeepsAFailedLogContinueAndTheHint)
{
    // The two passes are mirror images: Continue enabled with the hint hidden, then Continue
    // disabled with the hint visible. Each is a state that a re-check could disturb for a moment.
    for (const bool codexReady : { true, false }) {
        SCOPED_TRACE(codexReady ? "Continue enabled" : "the hint shown");
        OnboardingChecklistView view(model(codexReady), {});
        view.resize(700, 800);
        view.show();
        view.activateWindow();
        // The re-check is scheduled on the clock, so the window has to be active first; time
        // advanced earlier would pass before the delay had begun.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        clock.advance(OnboardingChecklistViewModel::revalidateDelayMs);
        // "action" means the first run is over for this row: claude was found, so nothing gates
        // it, and the sign-in came back as missing.
        ASSERT_TRUE(waitUntil([&] { return view.row("claude-login")->statusArea() == "action"; }));
        QTest::mouseClick(view.row("claude-login")->actionButton(), Qt::LeftButton);
        OnboardingChecklistRow *row = view.row("claude-login");
        ASSERT_TRUE(waitUntil([&] { return row->statusArea() == "failed"; }));
        // The action just failed: its log is open without a click.
        ASSERT_TRUE(row->failureLog()->isVisible());
        // Kept to compare with the text after the re-check; a log that was cleared and filled
        // again differently would still be visible.
        const QString log = row->failureLog()->toPlainText();
        EXPECT_EQ(log, "The terminal for this step cannot be shown here.\n");
        EXPECT_EQ(view.continueButton()->isEnabled(), codexReady);
        EXPECT_EQ(view.hint()->isVisible(), !codexReady);

        // Every state the window passes through on the way.
        QStringList seen;
        // Puts everything the user could see flicker into one string, so a single comparison
        // covers it and a failure prints all four parts.
        const auto state = [&] {
            return QString("%1 continue=%2 hint=%3 log=%4")
                .arg(row->statusArea())
                .arg(view.continueButton()->isEnabled())
                .arg(view.hint()->isVisible())
                .arg(row->failureLog()->isVisible());
        };
        const QString before = state();
        // Records the state at each change of the items. A row that briefly went back to checking,
        // or a hint that flashed, would be gone by the end and is caught only here.
        QObject::connect(&view.model(), &OnboardingChecklistViewModel::itemsChanged, &view,
                         [&] { seen << state(); });

        // A second top-level window is needed because it is losing and regaining the activation
        // that brings about the re-check.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // Read after the window is active again but before the clock moves. The re-check is still
        // waiting for its delay, so it cannot have been counted yet.
        const int earlier = validations;
        clock.advance(OnboardingChecklistViewModel::revalidateDelayMs);
        ASSERT_TRUE(waitUntil([&] { return validations > earlier; })) << "coming back re-checks";
        // The count goes up somewhere within a validation, not necessarily at its end, so pending
        // events are handled before the states are compared.
        test::processEvents();
        // An empty list passes too: if nothing changed, no signal is needed. That the re-check
        // took place is already shown by the count.
        for (const QString &s : std::as_const(seen))
            EXPECT_EQ(s, before);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(row->failureLog()->toPlainText(), log);
    }
}

// The checklist, with a row in each status, keeps its texts and symbols readable while the
// appearance flips light and dark, both ways.
TEST(OnboardingChecklistViewTest, EveryRowStaysReadableWhileTheAppearanceFlips)
{
    using Mode = AppSettings::AppearanceMode;
    // Chosen to put different controls on screen together: a finished row, an action button, a
    // "requires" text, a failure and a progress indicator. Items not named keep their default
    // status.
    std::vector<Item> items = itemsWith({ { "git", ok },
                                          { "node", missing },
                                          { "claude", missing },
                                          { "codex", Status::failed("boom") },
                                          { "microphone", { Case::checking, {} } } });
    // The inner list holds the other mode first and then the opening one, so a view opened light
    // is seen dark and light again, and the reverse. This catches colours taken at construction
    // and ones that fail to return.
    for (const Mode opened : { Mode::light, Mode::dark }) {
        // Applied before the view is built, so that the view really starts in this mode and does
        // not switch to it.
        design::applyAppearance(opened);
        OnboardingChecklistView view(std::make_unique<OnboardingChecklistViewModel>(items), {});
        view.setStartsChecksWhenShown(false);
        view.resize(800, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (const Mode now : { opened == Mode::light ? Mode::dark : Mode::light, opened }) {
            design::applyAppearance(now);
            // Lets the widgets take on the new palette and repaint before their pixels are judged.
            processEvents(20);
            // Comparing with an empty list, instead of asking whether it is empty, makes a failure
            // name the parts that cannot be read.
            EXPECT_EQ(inklessParts(&view), QStringList())
                << "opened " << (opened == Mode::light ? "light" : "dark") << ", shown "
                << (now == Mode::light ? "light" : "dark");
        }
    }
    // The appearance applies to the whole application and outlasts the view; the last pass leaves
    // it dark, which would carry over into later tests.
    design::applyAppearance(Mode::light);
}

// The hello stage's "Get Started" reads on the glow at 4.5:1, light and dark (on the drawn pixels:
// its title against the button's own fill).
TEST(OnboardingStagesTest, GetStartedReadsOnTheGlow)
{
    // Set on the view alone, so the application's appearance is not touched and nothing has to be
    // put back.
    for (const QPalette &palette : { design::lightPalette(), design::darkPalette() }) {
        SCOPED_TRACE(design::isDarkPalette(palette) ? "dark" : "light");
        HelloStageView hello(nullptr, OnboardingTimings::immediate());
        hello.setPalette(palette);
        hello.resize(800, 500);
        // Stops the animation at a fixed point; with a running glow the measured colours would
        // depend on the moment of the grab.
        hello.freezeAt(4.0, 1.0);
        const QImage image = hello.grab().toImage();
        const QRect button = hello.continueButton()->geometry();
        // The fill beside the title, inside the rounded ends.
        const QColor fill = image.pixelColor(button.left() + button.height(), button.top() + 2);
        // 1 is the lowest possible contrast ratio, that of two equal colours.
        qreal best = 1;
        // Glyph edges are blended with the fill and score lower, so the strongest pixel is taken
        // as the title's true colour. Both loops include their end, because QRect's bottom() and
        // right() are the last row and column inside the rectangle.
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x)
                best = std::max(best, design::contrastRatio(image.pixelColor(x, y), fill));
        EXPECT_GE(best, 4.5);
    }
}
