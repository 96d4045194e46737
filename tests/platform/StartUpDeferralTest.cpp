/*
 * Pins down when deferred start-up work runs: after the first window has painted, or in a later
 * event loop turn if one is on screen already, and not at all once its context object is
 * destroyed. The session bus tests ask the same of whenSessionBusReady(), adding the thread on
 * which the callback arrives. Proving that something did not happen needs a fixed point to look
 * from, which finishTheNextTurn() supplies by letting the event loop run on first.
 */
#include "TestSupport.h"

#include "platform/AfterFirstFrame.h"
#include "platform/SessionBus.h"

#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

using namespace corvane;
using corvane::test::processEvents;
using corvane::test::waitUntil;

namespace {

// A window that remembers whether it has painted.
class PaintedWindow : public QWidget
{
public:
    PaintedWindow() { resize(200, 100); }
    bool painted = false;

protected:
    void paintEvent(QPaintEvent *) override { painted = true; }
};

// Runs the queued work of this turn and the next one: what a deferral to "the next turn" would have
// done by then, it has done.
void finishTheNextTurn()
{
    bool reached = false;
    // The inner timer is started only when the outer one fires, so the flag cannot be set in the
    // same pass that runs work already queued.
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { reached = true; }); });
    ASSERT_TRUE(waitUntil([&] { return reached; }));
}

} // namespace

TEST(AfterFirstFrame, WorkWaitsForTheFirstWindowToBeDrawnAndFollowsItsFrame)
{
    QObject context;
    PaintedWindow window;
    int runs = 0;
    bool paintedWhenRun = false;
    afterFirstFrame(&context, [&] {
        ++runs;
        // Recorded inside the callback, because by the time the wait below returns the window may
        // have painted anyway.
        paintedWhenRun = window.painted;
    });
    finishTheNextTurn();
    EXPECT_EQ(runs, 0) << "no window has been drawn yet";

    window.show();
    ASSERT_TRUE(waitUntil([&] { return runs > 0; }));
    EXPECT_TRUE(paintedWhenRun);
    window.hide();
    window.show(); // later frames start nothing more
    finishTheNextTurn();
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstFrame, AWindowOnScreenAlreadyLetsWorkRunInTheNextTurnUnlessItsContextIsGone)
{
    PaintedWindow window;
    window.show();
    // Waiting for the paint first makes sure that the calls below meet a window already drawn, not
    // one merely shown.
    ASSERT_TRUE(waitUntil([&] { return window.painted; }));

    QObject context;
    int runs = 0;
    afterFirstFrame(&context, [&] { ++runs; });
    EXPECT_EQ(runs, 0) << "never inside the caller";
    finishTheNextTurn();
    EXPECT_EQ(runs, 1);

    auto gone = std::make_unique<QObject>();
    afterFirstFrame(gone.get(), [&] { ++runs; });
    // The context goes while the work is still queued, before the event loop gets a turn; the
    // count must stay at the 1 from above.
    gone.reset();
    finishTheNextTurn();
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstFrame, WorkForAContextThatGoesBeforeTheFrameNeverRuns)
{
    PaintedWindow window;
    int runs = 0;
    {
        // The block ends the context before the window is shown, so the later frame finds work
        // whose context no longer exists.
        QObject context;
        afterFirstFrame(&context, [&] { ++runs; });
    }
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.painted; }));
    finishTheNextTurn();
    EXPECT_EQ(runs, 0);
}

TEST(SessionBus, TheConnectionIsHandedOverOnTheContextsThreadAndNeverToAContextThatIsGone)
{
    QObject context;
    QThread *calledOn = nullptr;
    bool called = false;
    whenSessionBusReady(&context, [&](const QDBusConnection &) {
        called = true;
        // Taken inside the callback, since this is where a call made directly from a pool thread
        // would show.
        calledOn = QThread::currentThread();
    });
    EXPECT_FALSE(called) << "never inside the caller";

    int goneCalls = 0;
    auto gone = std::make_unique<QObject>();
    whenSessionBusReady(gone.get(), [&](const QDBusConnection &) { ++goneCalls; });
    gone.reset();

    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_EQ(calledOn, context.thread());
    // Every connection attempt has ended and posted its answer; the answers are delivered.
    QThreadPool::globalInstance()->waitForDone();
    finishTheNextTurn();
    EXPECT_EQ(goneCalls, 0);
}
