/*
 * Checks the start-up window from its greeting overlay to the finished main window, first the
 * greeting view alone and then a whole MainWindowController. In the controller tests a window is
 * built, brought to the front and told to start its launch animation; the overlay then covers
 * content held at opacity 0 until launchAnimationFinished reports that overlay and opacity effect
 * are gone. The tests share the stored frame "MainWindow-1", so those that depend on it set or
 * remove it before building the controller. Signal spies are attached ahead of the call that
 * triggers the signal, because an earlier emission would not be counted. The last tests stretch
 * the greeting's timings to send keys and clicks while it is still up.
 */
#include "AppTestSupport.h"

#include "app/AppWindowPanels.h"
#include "app/LaunchGreetingView.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/WindowGeometry.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "platform/UserDefaults.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchWindowController.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QMainWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTreeView>
#include <QWindow>

#include <optional>

using namespace corvane;
using namespace corvane::test;

namespace {

// Pairs of times sit on either side of each switch: 11:59 is still morning and 12:00 is afternoon,
// 16:59 is still afternoon and 17:00 is evening. 0:30 pins the wrap past midnight, which goes back
// to morning and does not continue the evening.
TEST(LaunchGreeting, TheGreetingFollowsTheHourAndTheFirstName)
{
    struct Case {
        QTime time;
        const char *greeting;
    };
    const Case cases[] = {
        { QTime(11, 59), "Good Morning" },   { QTime(12, 0), "Good Afternoon" },
        { QTime(16, 59), "Good Afternoon" }, { QTime(17, 0), "Good Evening" },
        { QTime(0, 30), "Good Morning" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString());
        EXPECT_EQ(LaunchGreetingView::greeting(c.time, "Ada"), QString::fromLatin1(c.greeting) + ", Ada");
        // Without a usable name the comma has to go too. An empty name and one of blanks both give
        // "Good Morning" at 11:59, with no trailing ", ".
        EXPECT_EQ(LaunchGreetingView::greeting(c.time, {}), QString::fromLatin1(c.greeting));
        EXPECT_EQ(LaunchGreetingView::greeting(c.time, "  "), QString::fromLatin1(c.greeting));
    }
}

// The container reaches 240 past the view on all four sides, so it is 400 + 2 × 240 = 880 wide and
// 300 + 2 × 240 = 780 high. Its centre, (440, 390), is half of that size: the centre and the disc
// homes are measured from the container's own corner, while the container rectangle is placed
// relative to the view.
TEST(LaunchGreeting, TheGlowOfA400By300View)
{
    const auto g = design::ColourGlow::geometry(QSizeF(400, 300));
    EXPECT_DOUBLE_EQ(g.extension, 240);
    EXPECT_EQ(g.container, QRectF(-240, -240, 880, 780));
    EXPECT_DOUBLE_EQ(g.diameter, 572);
    EXPECT_DOUBLE_EQ(g.orbitRadius, 246.4);
    EXPECT_EQ(g.containerCentre, QPointF(440, 390));
    // The first disc sits straight above the centre; all sit on the orbit.
    EXPECT_NEAR(g.homes[0].x(), 440, 1e-9);
    // y grows downwards, so straight above the centre means subtracting the radius: 390 - 246.4 =
    // 143.6.
    EXPECT_NEAR(g.homes[0].y(), 390 - 246.4, 1e-9);
    for (const QPointF &home : g.homes)
        EXPECT_NEAR(QLineF(home, g.containerCentre).length(), 246.4, 1e-9);
    EXPECT_EQ(design::ColourGlow::blobColors()[5], QColor(255, 103, 120));
}

// Ties the three path helpers together: geometry gives each disc its home and angle, orbitPath
// turns them into a polyline, and pointAlongPath reads a position from that polyline for a
// fraction from 0 to 1.
TEST(LaunchGreeting, EachDiscFollowsAClosedWobblingLoopAtAnEvenPace)
{
    const auto g = design::ColourGlow::geometry(QSizeF(400, 300));
    for (int i = 0; i < design::ColourGlow::blobCount; ++i) {
        const QVector<QPointF> path = design::ColourGlow::orbitPath(g.homes[i], g.angles[i], g.wobbleRadius);
        // The closing point is stored as well, so 121 points make 120 segments. An ASSERT is
        // needed here because first() and last() below require a path that is not empty.
        ASSERT_EQ(path.size(), 121);
        EXPECT_NEAR(QLineF(path.first(), path.last()).length(), 0, 1e-9);
        // The wobble may carry a disc beyond wobbleRadius, but by no more than 30 percent; the
        // tiny extra term absorbs floating-point rounding.
        for (const QPointF &p : path)
            EXPECT_LE(QLineF(p, g.homes[i]).length(), g.wobbleRadius * 1.3 + 1e-9);
        EXPECT_EQ(design::ColourGlow::pointAlongPath(path, 0), path.first());
        EXPECT_NEAR(QLineF(design::ColourGlow::pointAlongPath(path, 1), path.last()).length(), 0, 1e-9);
    }
    // The loop time depends on the disc's index, so the discs do not go round in step.
    EXPECT_DOUBLE_EQ(design::ColourGlow::orbitSeconds(0), 10);
    EXPECT_DOUBLE_EQ(design::ColourGlow::orbitSeconds(6), 19);
    // Paced: halfway along a square's outline is its opposite corner.
    const QVector<QPointF> square { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } };
    // The fraction is of the outline's length, not of the number of points. The square's outline
    // is 4 long, so 0.5 means 2 units, which is (1, 1), and 0.125 means half a unit, the middle of
    // the first side. On sides of equal length the corner alone could not tell the two readings
    // apart, so the second check matters for interpolation.
    EXPECT_EQ(design::ColourGlow::pointAlongPath(square, 0.5), QPointF(1, 1));
    EXPECT_EQ(design::ColourGlow::pointAlongPath(square, 0.125), QPointF(0.5, 0));
}

TEST(LaunchGreeting, TheGlowTimerLivesFromTheStartUntilTheFadeOut)
{
    QWidget parent;
    parent.resize(400, 300);
    // The parent owns the view and deletes it when it goes out of scope, which is why the raw
    // pointer is not freed here.
    auto *view = new LaunchGreetingView(QStringLiteral("Good Evening"), &parent);
    view->setTimings(LaunchTimings::immediate());
    parent.show();
    EXPECT_EQ(view->size(), QSize(400, 300));
    // The sample lies at half the width and a quarter of the height of the 400 by 300 view, the
    // same relative spot that is read again once the glow is running. Black here makes the later
    // brightness check meaningful.
    const QColor before = view->grab().toImage().pixelColor(200, 75);
    EXPECT_EQ(before, QColor(Qt::black));
    EXPECT_FALSE(view->hasGlowTimer());
    view->startAnimation();
    EXPECT_TRUE(view->isGlowing());
    EXPECT_TRUE(view->hasGlowTimer());
    // Resizing the parent alone must be enough; the test does not touch the view's own size.
    parent.resize(600, 500);
    EXPECT_EQ(view->size(), QSize(600, 500)) << "the overlay covers its window";

    QSignalSpy shown(view, &LaunchGreetingView::greetingShown);
    view->showGreeting();
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; }));
    EXPECT_EQ(view->greetingOpacity(), 1);
    // A frozen frame shows the discs' colours where there was black.
    view->freezeAt(3);
    const QImage picture = view->grab().toImage();
    // The position is taken from the picture's own size and not from the widget's, since a grab on
    // a scaled display can have more pixels than the widget has units.
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 4);
    // Black sums to 0 over the three channels, so a total above 200 shows colour without tying the
    // test to one exact blend of discs.
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 200);

    QSignalSpy faded(view, &LaunchGreetingView::fadedOut);
    view->fadeOut();
    ASSERT_TRUE(waitUntil([&] { return faded.count() == 1; }));
    EXPECT_EQ(view->viewOpacity(), 0);
    EXPECT_FALSE(view->isGlowing());
    // The repeating timer has to end with the fade, or an invisible view would go on asking for
    // repaints.
    EXPECT_FALSE(view->hasGlowTimer());
}

// Adds the screen's usable area to the store fixture, so that window frames in these tests can be
// placed relative to the real screen.
class LaunchTest : public AppStoreTest
{
protected:
    QRect visible() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(LaunchTest, TheStartUpWindowOpensAtItsWorkingFrameAndSavesItOnceRevealed)
{
    UserDefaults::standard().remove("MainWindow-1");
    // The number 1 picks the stored frame "MainWindow-1", and true makes this the start-up window
    // with a greeting. With false, as in the test of later windows, there is no overlay and
    // starting the animation does nothing.
    MainWindowController controller(m_container, 1, true);
    QMainWindow *window = controller.window();
    EXPECT_TRUE(controller.isAnimatingLaunch());
    ASSERT_TRUE(controller.greetingOverlay());
    EXPECT_EQ(window->geometry(), controller.initialFrame());
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));
    // The content exists from the start but is hidden by an opacity effect and not by hide(), so
    // it takes part in the layout while the greeting lies over it.
    auto *hidden = qobject_cast<QGraphicsOpacityEffect *>(window->centralWidget()->graphicsEffect());
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->opacity(), 0);

    controller.bringToFront();
    // Moved by the user before the reveal: it stays where it is now.
    const QRect moved(visible().left() + 10, visible().top() + 10, 900, 600);
    // 900 by 600 is exactly the minimum size checked above, so the window's own limits do not
    // alter the requested frame.
    window->setGeometry(moved);
    ASSERT_TRUE(waitUntil([&] { return window->geometry() == moved; })); // the platform settles the frame
    // An explicit save before the reveal must leave the store untouched, so a launch that is
    // broken off cannot replace the user's frame.
    controller.saveFrame();
    EXPECT_FALSE(UserDefaults::standard().contains("MainWindow-1")) << "saved only once revealed";

    QSignalSpy finished(&controller, &MainWindowController::launchAnimationFinished);
    controller.startLaunchAnimation();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(controller.isAnimatingLaunch());
    EXPECT_FALSE(controller.greetingOverlay());
    EXPECT_EQ(window->geometry(), moved);
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));
    // The effect is removed and not just raised to opacity 1; a graphics effect left in place
    // would keep routing the content's painting through it.
    EXPECT_FALSE(window->centralWidget()->graphicsEffect());
    EXPECT_EQ(parseFrameText(UserDefaults::standard().stringValue("MainWindow-1")), window->geometry());

    // A second start must be ignored. The events are run first so that a wrongly repeated signal
    // has time to arrive before the count is read.
    controller.startLaunchAnimation();
    processEvents(20);
    EXPECT_EQ(finished.count(), 1) << "the reveal runs once";
}

TEST_F(LaunchTest, TheStartUpWindowEndsAtTheFrameTheUserLeftItAt)
{
    // Inside the screen, away from the default frame.
    const QRect left(visible().left() + 30, visible().top() + 20, visible().width() - 40,
                     visible().height() - 30);
    // The frame is stored before the controller is built because the position is checked straight
    // after construction. On a usable area of 1920 by 1080 at (0, 0) it is 1880 by 1050 at (30,
    // 20), which leaves 10 free at the right and at the bottom.
    UserDefaults::standard().set("MainWindow-1", frameText(left));
    MainWindowController controller(m_container, 1, true);
    QMainWindow *window = controller.window();
    controller.setLaunchTimings(LaunchTimings::immediate());
    EXPECT_EQ(window->geometry().topLeft(), left.topLeft()) << "the reveal starts where the user left it";
    controller.bringToFront();
    QSignalSpy finished(&controller, &MainWindowController::launchAnimationFinished);
    controller.startLaunchAnimation();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // Where the user left it (no smaller than the window can be), not 1200×800 around the centre.
    EXPECT_EQ(window->geometry().topLeft(), left.topLeft());
    // A small screen can make the wanted frame smaller than the window allows, so the expectation
    // is raised in the same way. With a usable width of 920, left is 880 wide and the window is
    // expected to be at least 900.
    EXPECT_EQ(window->size(),
              left.size().expandedTo(window->minimumSizeHint()).expandedTo(window->minimumSize()));
    EXPECT_NE(window->size(), MainWindowController::defaultSize);
    EXPECT_EQ(parseFrameText(UserDefaults::standard().stringValue("MainWindow-1")), window->geometry());
}

TEST_F(LaunchTest, AWindowClosedOnTheWayEndsTheRevealQuietly)
{
    // Each value closes the window after that many turns of the event loop, from 0, before a turn
    // made here, to 3, so the close falls on different steps of the starting animation.
    for (int closeAfterTurns : { 0, 1, 2, 3 }) {
        SCOPED_TRACE(closeAfterTurns);
        UserDefaults::standard().remove("MainWindow-1");
        // Held by pointer so that the controller can be destroyed in the middle of the round while
        // the test goes on running events.
        auto controller = std::make_unique<MainWindowController>(m_container, 1, true);
        QSignalSpy finished(controller.get(), &MainWindowController::launchAnimationFinished);
        controller->bringToFront();
        controller->startLaunchAnimation();
        for (int i = 0; i < closeAfterTurns; ++i)
            QCoreApplication::processEvents();
        controller->window()->close();
        processEvents(30);
        // A closed window must not report a finished reveal, and its frame must not be stored
        // either. The events run beforehand give late steps the chance to do so.
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(controller->window()->size(), controller->initialFrame().size());
        EXPECT_FALSE(UserDefaults::standard().contains("MainWindow-1"));
        // And the controller going away in the middle leaves nothing behind to run.
        controller->window()->show();
        // Whatever the controller had queued or timed would run in the events that follow, when
        // its memory is already gone.
        controller.reset();
        processEvents(30);
    }
}

TEST_F(LaunchTest, TheStartUpWindowShowsItsGreetingFirstAndBuildsItsContentAfterThatFrame)
{
    UserDefaults::standard().remove("MainWindow-1");
    MainWindowController controller(m_container, 1, true, MainWindowController::Content::afterFirstFrame);
    controller.setLaunchTimings(LaunchTimings::immediate());
    QMainWindow *window = controller.window();
    EXPECT_FALSE(controller.hasContent());
    EXPECT_FALSE(window->centralWidget());
    const QSize working = controller.initialFrame().size();
    EXPECT_EQ(window->size(), working);

    // What the first expose of the window finds.
    struct ExposeProbe : QObject {
        // The probe is declared after the controller and so is destroyed before it, which keeps
        // this pointer valid for as long as the filter can be called. Destroying a QObject also
        // removes it as an event filter.
        MainWindowController *controller = nullptr;
        std::optional<bool> contentAtFirstExpose;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The optional stays empty until the first expose and is then left alone, so later
            // exposes, which may find the content built, do not overwrite the answer.
            if (event->type() == QEvent::Expose && !contentAtFirstExpose)
                contentAtFirstExpose = controller->hasContent();
            // False lets the event continue to the window; the probe just watches.
            return false;
        }
    } probe;
    probe.controller = &controller;
    // windowHandle() is null until the native window exists, and the filter must be in place
    // before bringToFront() or the first expose would be missed.
    window->winId(); // the native window, not yet shown
    window->windowHandle()->installEventFilter(&probe);
    controller.bringToFront();
    // The content arrives by itself once the window has been shown: startLaunchAnimation() has not
    // been called yet.
    ASSERT_TRUE(waitUntil([&] { return controller.hasContent(); }));
    ASSERT_TRUE(probe.contentAtFirstExpose.has_value());
    EXPECT_FALSE(*probe.contentAtFirstExpose) << "the first frame is the greeting alone";
    // Built hidden under the greeting, with its menus.
    ASSERT_TRUE(window->centralWidget());
    auto *hidden = qobject_cast<QGraphicsOpacityEffect *>(window->centralWidget()->graphicsEffect());
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->opacity(), 0);
    const QList<QWidget *> stacked = window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Qt keeps sibling widgets in stacking order with the topmost last. The content and menu bar
    // are created later than the greeting, so without raising it again they would cover it.
    EXPECT_EQ(stacked.last(), controller.greetingOverlay())
        << "the menu bar and content lie under the greeting";
    EXPECT_TRUE(controller.mainMenu());

    QSignalSpy finished(&controller, &MainWindowController::launchAnimationFinished);
    controller.startLaunchAnimation();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(window->centralWidget()->graphicsEffect());
    EXPECT_EQ(window->size(), working);
}

// The start-up window, with and without a frame the user left it at: its first expose and its
// first paint are at the size it ends at, so no part of it is ever shown unpainted while it grows.
TEST_F(LaunchTest, TheStartUpWindowIsPaintedAtItsFinalSizeFromItsFirstFrame)
{
    const QRect left(visible().left() + 30, visible().top() + 20, visible().width() - 40, visible().height() - 30);
    // The stored frame is set or removed in each round, so neither round depends on what an
    // earlier controller saved.
    for (const bool saved : { false, true }) {
        SCOPED_TRACE(saved ? "saved frame" : "no saved frame");
        if (saved)
            UserDefaults::standard().set("MainWindow-1", frameText(left));
        else
            UserDefaults::standard().remove("MainWindow-1");
        MainWindowController controller(m_container, 1, true, MainWindowController::Content::afterFirstFrame);
        controller.setLaunchTimings(LaunchTimings::immediate());
        QMainWindow *window = controller.window();

        struct FirstFrameProbe : QObject {
            QWidget *window = nullptr;
            std::optional<QSize> atExpose, atPaint;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // One probe filters two objects: exposes come to the native window and paints to
                // the widget. Comparing the watched object keeps the two apart.
                if (event->type() == QEvent::Expose && watched == window->windowHandle() && !atExpose)
                    atExpose = window->size();
                if (event->type() == QEvent::Paint && watched == window && !atPaint)
                    atPaint = window->size();
                return false;
            }
        } probe;
        probe.window = window;
        window->winId();
        window->windowHandle()->installEventFilter(&probe);
        window->installEventFilter(&probe);
        QSignalSpy finished(&controller, &MainWindowController::launchAnimationFinished);
        controller.bringToFront();
        // The animation is started without waiting for the content, so the controller has to cope
        // with a start that comes before the first frame has led to the build.
        controller.startLaunchAnimation();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        processEvents(5);
        ASSERT_TRUE(probe.atExpose && probe.atPaint);
        // Both recorded sizes are compared with the size after the reveal. A window that opened
        // small and then grew would differ here even if its final frame were right.
        EXPECT_EQ(*probe.atExpose, window->size());
        EXPECT_EQ(*probe.atPaint, window->size());
        if (saved) {
            EXPECT_EQ(window->geometry().topLeft(), left.topLeft());
        }
        EXPECT_EQ(parseFrameText(UserDefaults::standard().stringValue("MainWindow-1")), window->geometry());
    }
}

// splitViewController() is more than a getter on a window with postponed content: it builds the
// content and menus on the spot, even when the window has not been shown. Code that just wants to
// look should ask hasContent() first, as the key test below does.
TEST_F(LaunchTest, AskingForTheContentOfAStartUpWindowBuildsItAtOnce)
{
    MainWindowController controller(m_container, 1, true, MainWindowController::Content::afterFirstFrame);
    ASSERT_TRUE(controller.splitViewController());
    EXPECT_TRUE(controller.hasContent());
    EXPECT_EQ(controller.window()->centralWidget(), controller.splitViewController()->view());
    EXPECT_TRUE(controller.mainMenu());
}

// A frame of 1200 by 800 is in place at once, and starting the animation is harmless: no signal
// comes, so a caller must not wait for one on such a window.
TEST_F(LaunchTest, LaterWindowsOpenInTheirWorkingGeometryWithoutAGreeting)
{
    MainWindowController controller(m_container, 2, false);
    EXPECT_FALSE(controller.isAnimatingLaunch());
    EXPECT_FALSE(controller.greetingOverlay());
    EXPECT_EQ(controller.window()->size(), QSize(1200, 800));
    QSignalSpy finished(&controller, &MainWindowController::launchAnimationFinished);
    controller.startLaunchAnimation();
    processEvents(20);
    EXPECT_EQ(finished.count(), 0);
}

// The moments of the start-up window a user may press keys or click in, each held as long as the
// test needs by the greeting's own timings.
struct LaunchMoment {
    const char *name;
    LaunchTimings timings;
    // Polled until it returns true, possibly before the content exists or after the overlay is
    // gone, so an implementation has to check both before reading the greeting.
    std::function<bool(MainWindowController &)> reached;
};

std::vector<LaunchMoment> launchMoments()
{
    // The greeting appears without delay and is held for 600,000 ms, ten minutes, far longer than
    // the test needs.
    LaunchTimings greetingStays;
    greetingStays.greetingDelayMs = 0;
    greetingStays.greetingFadeMs = 0;
    greetingStays.holdMs = 600'000;
    // Here the greeting passes straight to a fade-out that takes ten minutes, so the overlay stays
    // partly faded while the test acts.
    LaunchTimings greetingEnds;
    greetingEnds.greetingDelayMs = 0;
    greetingEnds.greetingFadeMs = 0;
    greetingEnds.holdMs = 0;
    greetingEnds.fadeOutMs = 600'000;
    // The order matters: the click test takes the last entry with back() and relies on it being
    // the fade-out.
    return {
        { "as the window appears", greetingStays, [](MainWindowController &) { return true; } },
        { "while the greeting shows", greetingStays,
          [](MainWindowController &c) {
              return c.hasContent() && c.greetingOverlay() && c.greetingOverlay()->greetingOpacity() > 0;
          } },
        { "as the greeting fades out", greetingEnds,
          [](MainWindowController &c) {
              return c.hasContent() && c.greetingOverlay() && c.greetingOverlay()->viewOpacity() < 1;
          } },
    };
}

// The glow stands still (a moving one repaints the whole window at the display's rate, which a
// greeting held for minutes would spend the test's time on); the greeting goes on as timed.
void freezeGlow(MainWindowController &controller)
{
    // A window without a greeting has a null overlay, and then there is nothing to freeze. The
    // tests call this after startLaunchAnimation(), which sets the glow going.
    if (LaunchGreetingView *greeting = controller.greetingOverlay())
        greeting->freezeAt(1);
}

// Where a key pressed now goes, as the desktop sends it: the focused widget, else the active window.
QWidget *keyTarget(MainWindowController &controller)
{
    // Asked again for each key, because focus may move from the main window to the panel in the
    // middle of a word. When nothing has focus and no window is active yet, the key goes to the
    // controller's own window.
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return QApplication::activeWindow() ? QApplication::activeWindow() : controller.window();
}

// Ctrl+K pressed from the moment the start-up window appears, and the word typed right after it
// (before the panel it opens has been given the focus), open quick search with the word in its
// field, whatever the greeting is doing.
TEST_F(LaunchTest, KeysPressedAtStartReachWhatTheyOpen)
{
    AppWindowPanels panels;
    WindowPanels *const before = WindowPanels::installed();
    WindowPanels::install(&panels);
    for (const LaunchMoment &moment : launchMoments()) {
        SCOPED_TRACE(moment.name);
        UserDefaults::standard().remove("MainWindow-1");
        MainWindowController controller(m_container, 1, true, MainWindowController::Content::afterFirstFrame);
        controller.setLaunchTimings(moment.timings);
        controller.bringToFront();
        controller.startLaunchAnimation();
        freezeGlow(controller);
        ASSERT_TRUE(waitUntil([&] { return moment.reached(controller); }));
        QTest::keyClick(keyTarget(controller), Qt::Key_K, Qt::ControlModifier);
        for (const QChar c : QStringLiteral("hello"))
            QTest::keyClick(keyTarget(controller), c.toLatin1());
        QuickSearchWindowController *search = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // hasContent() comes first because splitViewController() would itself build the
            // content, and the test would then cause what it is waiting for.
            search = controller.hasContent()
                ? controller.splitViewController()->findChild<QuickSearchWindowController *>()
                : nullptr;
            return search && search->isVisible() && search->view()->searchField()->text() == "hello";
        })) << (search ? search->view()->searchField()->text().toStdString() : "no quick search");
        // The long timings keep the animation running, so the word must have arrived during the
        // greeting and not been delivered at its end.
        EXPECT_TRUE(controller.isAnimatingLaunch()) << "pressed before the greeting is over";
        // Typed once the panel has the focus, a key goes straight to it, after those held.
        ASSERT_TRUE(waitUntil([&] { return search && QApplication::activeWindow() == search->panel(); }));
        // The expected text is "hello!", so the new key must land behind the letters typed
        // earlier; a late replay of those would put it in the wrong place.
        QTest::keyClick(keyTarget(controller), '!');
        EXPECT_TRUE(waitUntil([&] { return search->view()->searchField()->text() == "hello!"; }))
            << search->view()->searchField()->text().toStdString();
        if (search)
            search->close();
    }
    WindowPanels::install(before);
}

// A click on the window as its greeting fades out reaches what lies under the greeting: here the
// sidebar's row of a workspace, which the window then shows.
TEST_F(LaunchTest, AClickAsTheGreetingEndsActs)
{
    const auto project = addProject("App");
    listUnderSignedInProfile(project);
    const auto workspace = addWorkspace("Login page", project);
    context().save();
    const LaunchMoment moment = launchMoments().back();
    UserDefaults::standard().remove("MainWindow-1");
    MainWindowController controller(m_container, 1, true, MainWindowController::Content::afterFirstFrame);
    controller.setLaunchTimings(moment.timings);
    controller.bringToFront();
    controller.startLaunchAnimation();
    freezeGlow(controller);
    // The first expose is awaited before asking for the split view, since asking builds the
    // content at once and would bypass the normal order of greeting first, content second.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    MainSplitViewController *split = controller.splitViewController();
    ASSERT_TRUE(split);
    ProfileProjectListPage *page = nullptr;
    QTreeView *tree = nullptr;
    QModelIndex row;
    ASSERT_TRUE(waitUntil([&] {
        // The sidebar, its page, the tree and its model may each still be missing on an early
        // poll, so every step is checked before the next is used.
        page = split->sidebarView() ? split->sidebarView()->currentPage() : nullptr;
        tree = page ? page->tree() : nullptr;
        if (!tree || !tree->model())
            return false;
        const QModelIndex projectRow = tree->model()->index(0, 0);
        if (projectRow.isValid() && !tree->isExpanded(projectRow))
            tree->expand(projectRow);
        for (int r = 0; r < tree->model()->rowCount(projectRow); ++r) {
            const QModelIndex child = tree->model()->index(r, 0, projectRow);
            // The row is matched by the record's id and not by its title or position, so the
            // search does not depend on how the list is sorted or labelled.
            if (child.data(sidebar_roles::recordId).toUuid() == workspace->id())
                row = child;
        }
        // A row can be in the model and still have an empty rectangle while its parent is
        // collapsed or it is out of layout. A click needs a real place on the screen.
        return row.isValid() && !tree->visualRect(row).isEmpty();
    }));
    ASSERT_TRUE(waitUntil([&] { return moment.reached(controller); }));
    // If the workspace were showing already, the final check would pass without the click having
    // done anything.
    ASSERT_NE(split->contentState().kind, ContentState::Kind::workspace);
    // Clicked where the row is, as the desktop sends a click: to the window, at that point.
    const QPoint at = tree->viewport()->mapTo(controller.window(), QPoint(40, tree->visualRect(row).center().y()));
    // visualRect() is in viewport coordinates, so the point was mapped to the window: a row
    // centred at y 60 in a viewport whose corner is at (0, 50) gives (40, 110). Sending the click
    // to the native window leaves Qt to find the widget under it, so the overlay on top takes
    // part; a click sent to the tree would bypass it.
    QTest::mouseClick(controller.window()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitUntil([&] {
        // The kind is tested before the workspace pointer and the pointer before its id, because
        // this is polled while the content state may still be changing.
        return split->contentState().kind == ContentState::Kind::workspace && split->contentState().workspace
            && split->contentState().workspace->id() == workspace->id();
    }));
    EXPECT_TRUE(controller.isAnimatingLaunch()) << "clicked before the greeting is over";
}

} // namespace
