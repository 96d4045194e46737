/*
 * Checks timers and time on two clocks. The manual clock moves only when a test advances or sets
 * it, so its timers can be checked to the exact millisecond without waiting, while the system
 * clock needs a running event loop. On both, the handle returned by schedule owns the timer, and
 * letting it go cancels the timer.
 */
#include "TestSupport.h"

#include "platform/Clock.h"

#include <QElapsedTimer>

using namespace corvane;

TEST(ManualClock, FiresDueTimersInOrderAndRepeats)
{
    ManualClock clock;
    QStringList fired;
    auto a = clock.schedule(300, nullptr, [&] { fired << QString("a@%1").arg(clock.monotonicMs()); });
    auto b = clock.schedule(100, nullptr, [&] { fired << QString("b@%1").arg(clock.monotonicMs()); }, true);
    clock.advance(250);
    EXPECT_EQ(fired, (QStringList{"b@100", "b@200"}));
    // Time goes from 250 to 350 and both timers fall due at 300, where a, scheduled first, fires
    // first. Callbacks see their own due time, not the 350 at which the advance ends.
    clock.advance(100);
    EXPECT_EQ(fired, (QStringList{"b@100", "b@200", "a@300", "b@300"}));
    EXPECT_EQ(clock.monotonicMs(), 350);
}

TEST(ManualClock, CancelledOrContextlessTimersDoNotFire)
{
    ManualClock clock;
    int calls = 0;
    auto handle = clock.schedule(10, nullptr, [&] { ++calls; });
    handle.reset();
    auto context = std::make_unique<QObject>();
    auto other = clock.schedule(10, context.get(), [&] { ++calls; });
    // The handle is still held here, so it is the end of the context object alone that stops this
    // timer.
    context.reset();
    clock.advance(100);
    EXPECT_EQ(calls, 0);
}

TEST(ManualClock, TimerScheduledFromCallbackFiresWithinTheSameAdvance)
{
    ManualClock clock;
    // Declared outside the callback so that the handle outlives it; a handle local to the callback
    // would cancel the second timer at once.
    std::unique_ptr<TimerHandle> second;
    int calls = 0;
    auto first = clock.schedule(10, nullptr, [&] { second = clock.schedule(10, nullptr, [&] { ++calls; }); });
    // The first timer fires at 10 and schedules the second for 20, still within the 25 being
    // advanced.
    clock.advance(25);
    EXPECT_EQ(calls, 1);
}

TEST(ManualClock, WallClockFollowsAdvanceAndSetNow)
{
    ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(23, 59), Qt::UTC));
    // Two minutes after 23:59 is 00:01, so the date must change as well.
    clock.advance(2 * 60 * 1000);
    EXPECT_EQ(clock.now().date(), QDate(2026, 3, 2));
    clock.setNow(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(clock.now().date().year(), 2030);
}

TEST(SystemClock, TimerFiresOnTheEventLoop)
{
    bool fired = false;
    auto handle = Clock::system().schedule(5, nullptr, [&] { fired = true; });
    EXPECT_TRUE(test::waitUntil([&] { return fired; }, 2000));
    EXPECT_GE(Clock::system().monotonicMs(), 0);
}

// A handle let go once its time has come, before the event loop saw it, is a cancelled timer.
TEST(SystemClock, AHandleLetGoWhenDueNeverFires)
{
    bool fired = false;
    bool later = false;
    auto handle = Clock::system().schedule(1, nullptr, [&] { fired = true; });
    auto marker = Clock::system().schedule(20, nullptr, [&] { later = true; });
    QElapsedTimer due;
    due.start();
    // Spins without running the event loop, so both timers, set for 1 and 20 ms, are past due but
    // undelivered when the handle is reset.
    while (due.elapsed() < 30) {
    }
    handle.reset();
    // Once the later timer has fired, the loop has had its chance to deliver the earlier one,
    // which gives the check below its meaning.
    EXPECT_TRUE(test::waitUntil([&] { return later; }, 2000));
    EXPECT_FALSE(fired);
}
