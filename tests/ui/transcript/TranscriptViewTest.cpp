// The virtualized transcript over 10,000 rows, and the swipe that reveals time stamps.

#include "TranscriptTestSupport.h"

#include "platform/Clock.h"
#include "ui/transcript/ChatSwipeRevealState.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/TimestampBadgeView.h"
#include "ui/transcript/TranscriptView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace corvane;
using namespace corvane::transcript;
using corvane::test::TranscriptTest;
using corvane::test::processEvents;

namespace {

// Rows of known heights, estimated at a flat 60 until measured, counting what is asked of it.
class FakeSource : public TranscriptDataSource
{
public:
    explicit FakeSource(int rows)
    {
        for (int i = 0; i < rows; ++i)
            append();
    }
    void append(qreal height = -1)
    {
        const int i = int(keys.size());
        keys.push_back(QUuid::createUuid());
        heights.push_back(height > 0 ? height : 40 + (i * 37) % 160);
    }

    int rowCount() const override { return int(keys.size()); }
    QUuid rowKey(int row) const override { return keys[size_t(row)]; }
    QString reuseId(int row) const override { return row % 3 == 0 ? QStringLiteral("a") : QStringLiteral("b"); }
    QWidget *makeRowWidget(const QString &) override
    {
        ++made;
        return new QWidget;
    }
    void configureRowWidget(QWidget *widget, int row) override { widget->setProperty("row", row); }
    qreal heightForRow(int row, qreal width) override
    {
        ++measured;
        measuredRows.push_back(row);
        return byWidth ? byWidth(row, width) : heights[size_t(row)];
    }
    qreal estimatedHeightForRow(int, qreal) override { return 60; }
    QDateTime timestamp(int row) const override { return QDateTime::fromSecsSinceEpoch(1'700'000'000 + row * 60, Qt::UTC); }

    std::vector<QUuid> keys;
    std::vector<qreal> heights;
    // Heights that depend on the width, as text does; none: the fixed heights above.
    std::function<qreal(int, qreal)> byWidth;
    int made = 0;
    int measured = 0;
    std::vector<int> measuredRows;
};

class TranscriptViewTest : public TranscriptTest
{
protected:
    void SetUp() override
    {
        TranscriptTest::SetUp();
        view = std::make_unique<TranscriptView>();
        view->swipeRevealState()->setClock(&clock);
        view->resize(600, 800);
    }
    void TearDown() override
    {
        view.reset();
        TranscriptTest::TearDown();
    }

    void open(FakeSource &source)
    {
        // No event turn yet: the idle refinement has not run.
        view->setDataSource(&source);
        view->show();
    }
    void refineAll()
    {
        while (view->refineStep()) {
        }
    }
    // Every row of the visible range is exact and placed at its prefix-sum position.
    void expectPlacedExactly()
    {
        const auto [first, last] = view->visibleRange();
        ASSERT_GE(first, 0);
        const int top = view->scrollOffset();
        EXPECT_LE(view->rowTop(first), top);
        EXPECT_GT(view->rowTop(first) + view->rowHeight(first) + TranscriptView::rowSpacing, top);
        EXPECT_LT(view->rowTop(last), top + view->viewport()->height());
        for (int row = first; row <= last; ++row) {
            ASSERT_TRUE(view->isRowExact(row)) << row;
            KestoChatRowView *container = view->rowContainer(row);
            ASSERT_NE(container, nullptr) << row;
            EXPECT_EQ(container->y(), std::lround(view->rowTop(row)) - top) << row;
            EXPECT_EQ(container->height(), std::ceil(view->rowHeight(row))) << row;
            EXPECT_EQ(view->rowWidget(row)->property("row").toInt(), row);
        }
    }
    void wheel(Qt::ScrollPhase phase, QPoint pixels, QPoint angle = {})
    {
        // One pixel of a touchpad as a fifth of a wheel notch, so that vertical moves scroll.
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), pixels, angle.isNull() ? pixels * 24 : angle, Qt::NoButton,
                          Qt::NoModifier, phase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void tickUntilRest()
    {
        for (int i = 0; i < 200 && view->swipeRevealState()->isSpringing(); ++i)
            clock.advance(17);
    }

    ManualClock clock;
    std::unique_ptr<TranscriptView> view;
};

TEST_F(TranscriptViewTest, VisibleRangeFollowsPrefixSumsAcrossScrolls)
{
    FakeSource source(10'000);
    open(source);
    // Following: the view opens at the bottom, with only the rows near it measured.
    EXPECT_EQ(view->distanceFromBottom(), 0);
    EXPECT_LT(source.measured, 100);
    expectPlacedExactly();
    for (const int offset : { 0, 1234, 77'777, 250'000, view->verticalScrollBar()->maximum() / 2 }) {
        view->setScrollOffset(offset);
        expectPlacedExactly();
    }
    // Rows seen are exact; the estimates elsewhere were refined into the prefix sums.
    refineAll();
    for (int row = 0; row < 10'000; row += 997)
        EXPECT_EQ(view->rowHeight(row), source.heights[size_t(row)]);
    qreal total = 0;
    for (qreal h : source.heights)
        total += h + TranscriptView::rowSpacing;
    EXPECT_EQ(view->contentHeight(), total - TranscriptView::rowSpacing);
}

TEST_F(TranscriptViewTest, RefinementKeepsTheAnchorStill)
{
    FakeSource source(10'000);
    open(source);
    // Reading in the middle: the top visible row stays where it is while rows above are refined.
    view->setScrollOffset(view->verticalScrollBar()->maximum() / 2);
    EXPECT_FALSE(view->isFollowing());
    const int anchor = view->visibleRange().first;
    const qreal screenY = view->rowTop(anchor) - view->scrollOffset();
    ASSERT_TRUE(view->hasPendingRefinement());
    refineAll();
    EXPECT_NEAR(view->rowTop(anchor) - view->scrollOffset(), screenY, 1);
    EXPECT_FALSE(view->hasPendingRefinement());

    // Following: the bottom stays put.
    view->invalidateAllHeights();
    source.heights[10] += 300;
    view->scrollToBottom();
    refineAll();
    EXPECT_EQ(view->distanceFromBottom(), 0);
}

// A row sent to the top lands there though the rows above and around it carried estimates far
// from their heights, and stays there while the rest are refined.
TEST_F(TranscriptViewTest, ARowSentToTheTopLandsOnItsMeasuredPlace)
{
    struct Case {
        const char *what;
        qreal height; // every row's real height; estimates are 60
        int row;
        bool fromTop;
    };
    const Case cases[] = {
        { "taller than estimated, from the end", 420, 300, false },
        { "shorter than estimated, from the end", 44, 300, false },
        { "taller, from the top", 420, 300, true },
        { "the first row", 420, 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view = std::make_unique<TranscriptView>();
        view->resize(600, 800);
        FakeSource source(0);
        for (int i = 0; i < 400; ++i)
            source.append(c.height);
        open(source);
        view->setContentInsets(30, 50);
        if (c.fromTop)
            view->setScrollOffset(0);
        ASSERT_FALSE(view->isRowExact(c.row));

        view->scrollToRow(c.row);
        EXPECT_FALSE(view->isFollowing());
        EXPECT_TRUE(view->isRowExact(c.row));
        KestoChatRowView *container = view->rowContainer(c.row);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->y(), 30);
        if (c.row > 0)
            expectPlacedExactly();

        // The rest measured later moves nothing on screen.
        refineAll();
        container = view->rowContainer(c.row);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->y(), 30);
        EXPECT_FALSE(view->isFollowing());
    }
}

TEST_F(TranscriptViewTest, PoolsStayBoundedAndAppendingMeasuresOneRow)
{
    FakeSource source(10'000);
    open(source);
    view->setScrollOffset(0);
    for (int step = 0; step < 200; ++step) {
        view->setScrollOffset(view->scrollOffset() + 100);
        const auto [first, last] = view->overscanRange();
        EXPECT_LE(view->pooledWidgetCount(), last - first + 1);
    }
    const auto [first, last] = view->overscanRange();
    EXPECT_LE(view->liveWidgetCount(), 2 * (last - first + 1));
    EXPECT_LE(source.made, 2 * (last - first + 1) + 2);

    refineAll();
    view->scrollToBottom();
    const int measured = source.measured;
    source.append(120);
    view->reloadData();
    EXPECT_EQ(source.measured - measured, 1);
    EXPECT_EQ(view->distanceFromBottom(), 0);
    EXPECT_NE(view->rowWidget(10'000), nullptr);
    // A row far away has no widget.
    EXPECT_EQ(view->rowWidget(0), nullptr);
}

// Rows added at the end of a long transcript followed at the bottom leave the thumb where it is
// (at its least length, at the bottom): the bar is not repainted for them. A scroll that moves the
// thumb repaints it.
TEST_F(TranscriptViewTest, TheScrollBarRepaintsOnlyWhenItsThumbMoves)
{
    FakeSource source(3'000);
    open(source);
    refineAll();
    view->scrollToBottom();
    QScrollBar *bar = view->verticalScrollBar();
    test::PaintCounter paints;
    bar->installEventFilter(&paints);
    // A repaint asked for before this is done before a marker's repaint asked for in a later
    // turn of the loop (posted events keep their order).
    QWidget marker;
    test::PaintCounter markerPaints;
    marker.installEventFilter(&markerPaints);
    marker.resize(10, 10);
    marker.show();
    const auto painted = [&] {
        const int before = markerPaints.paints;
        QMetaObject::invokeMethod(&marker, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        return test::waitUntil([&] { return markerPaints.paints > before; }, 5000);
    };
    bar->update();
    ASSERT_TRUE(test::waitUntil([&] { return paints.paints > 0; }, 5000));
    ASSERT_TRUE(painted());
    for (int step = 0; step < 20; ++step) {
        // A check queued by the last change is done before the count starts.
        test::paintPendingNow(view->window());
        paints.paints = 0;
        source.append(120);
        view->reloadData();
        view->scrollToBottom();
        ASSERT_TRUE(painted());
        EXPECT_EQ(view->distanceFromBottom(), 0);
        EXPECT_EQ(paints.paints, 0) << "step " << step;
    }
    paints.paints = 0;
    view->setScrollOffset(view->scrollOffset() / 2);
    EXPECT_TRUE(test::waitUntil([&] { return paints.paints > 0; }, 5000));
}

TEST_F(TranscriptViewTest, UnusableHeightsBecomeTheRowMinimum)
{
    FakeSource source(4);
    source.heights = { std::nan(""), 12, 40.5, -3 };
    open(source);
    EXPECT_EQ(view->rowHeight(0), 40);
    EXPECT_EQ(view->rowHeight(1), 40);
    EXPECT_EQ(view->rowHeight(2), 40.5);
    EXPECT_EQ(view->rowHeight(3), 40);
    EXPECT_EQ(view->rowWidget(9), nullptr);
}

TEST_F(TranscriptViewTest, AHeightChangeMeasuresThatRowOnly)
{
    FakeSource source(10'000);
    open(source);
    refineAll();
    const int measured = source.measured;
    QWidget *earlier = view->rowWidget(9'998);
    source.heights[9'999] += 50;
    view->noteHeightChanged(9'999);
    EXPECT_EQ(source.measured - measured, 1);
    EXPECT_EQ(view->rowHeight(9'999), source.heights[9'999]);
    EXPECT_EQ(view->distanceFromBottom(), 0);
    EXPECT_EQ(view->rowWidget(9'998), earlier);
}

TEST_F(TranscriptViewTest, SwipeRecognition)
{
    struct Step {
        Qt::ScrollPhase phase;
        QPoint pixels;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        qreal offset; // after the steps
        int scrolled; // 1 yes, 0 no, -1 not asked
    } cases[] = {
        { "horizontal swipe tracks and does not scroll",
          { { Qt::ScrollBegin, { -3, 0 } }, { Qt::ScrollUpdate, { -3, 0 } }, { Qt::ScrollUpdate, { 0, -10 } } }, 6, 0 },
        { "mostly vertical passes for the whole gesture",
          { { Qt::ScrollBegin, { 0, -5 } }, { Qt::ScrollUpdate, { -20, 0 } } }, 0, 1 },
        { "small moves scroll while evaluating, then a clear horizontal lead tracks",
          { { Qt::ScrollBegin, { -2, -3 } }, { Qt::ScrollUpdate, { -6, 0 } } }, 8, 1 },
        { "exactly 1.4 times is not enough", { { Qt::ScrollBegin, { -7, 5 } } }, 0, -1 },
        { "a swipe to the right reveals nothing", { { Qt::ScrollBegin, { 10, 0 } } }, 0, 0 },
        { "momentum is plain scrolling", { { Qt::ScrollMomentum, { -30, 0 } } }, 0, -1 },
    };
    FakeSource source(200);
    open(source);
    for (const Case &c : cases) {
        view->setScrollOffset(1000);
        const int start = view->scrollOffset(); // rows measured on the way may have moved it
        for (const Step &step : c.steps)
            wheel(step.phase, step.pixels);
        EXPECT_NEAR(view->swipeRevealState()->offset(), c.offset, 1e-9) << c.name;
        if (c.scrolled >= 0) {
            EXPECT_EQ(view->scrollOffset() != start, bool(c.scrolled)) << c.name;
        }
        wheel(Qt::ScrollEnd, { 0, 0 });
        tickUntilRest();
    }
    // The end of a tracked swipe springs back to 0.
    wheel(Qt::ScrollBegin, { -20, 0 });
    EXPECT_EQ(view->swipeRevealState()->offset(), 20);
    wheel(Qt::ScrollEnd, { 0, 0 });
    EXPECT_TRUE(view->swipeRevealState()->isSpringing());
    tickUntilRest();
    EXPECT_EQ(view->swipeRevealState()->offset(), 0);

    // A mouse wheel has no pixel delta: it scrolls and never swipes.
    view->setScrollOffset(1000);
    const int start = view->scrollOffset();
    wheel(Qt::NoScrollPhase, { 0, 0 }, { -120, -120 });
    EXPECT_EQ(view->swipeRevealState()->offset(), 0);
    EXPECT_NE(view->scrollOffset(), start);
}

TEST_F(TranscriptViewTest, DragRubberBandAndSpring)
{
    ChatSwipeRevealState state(&clock);
    int changes = 0;
    QObject::connect(&state, &ChatSwipeRevealState::offsetChanged, [&](qreal) { ++changes; });
    state.beginDrag();
    state.applyDrag(120);
    EXPECT_NEAR(state.offset(), 81.29, 0.005);
    state.applyDrag(-200);
    EXPECT_EQ(state.offset(), 0);
    state.applyDrag(140);
    EXPECT_EQ(state.offset(), 60);

    changes = 0;
    state.animateOffset(0);
    int ticks = 0;
    while (state.isSpringing()) {
        clock.advance(17);
        ++ticks;
    }
    EXPECT_EQ(ticks, 26);
    EXPECT_EQ(state.offset(), 0.0);
    EXPECT_EQ(changes, 27); // one per tick, and the snap to the target
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Destroying a springing state stops its timer.
    {
        ChatSwipeRevealState springing(&clock);
        springing.animateOffset(60);
        EXPECT_EQ(clock.pendingTimers(), 1);
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(TranscriptViewTest, OffsetMovesRowsAndNewRowsComeUpShifted)
{
    FakeSource source(10'000);
    open(source);
    view->swipeRevealState()->beginDrag();
    view->swipeRevealState()->applyDrag(60);
    const auto [first, last] = view->overscanRange();
    for (int row = first; row <= last; ++row) {
        KestoChatRowView *container = view->rowContainer(row);
        EXPECT_EQ(container->x(), -60);
        EXPECT_EQ(container->badge()->geometry(), QRect(view->viewport()->width(), 0, 72, container->height()));
        EXPECT_EQ(container->badge()->date(), source.timestamp(row));
    }
    view->setScrollOffset(0);
    const auto [top, bottom] = view->visibleRange();
    for (int row = top; row <= bottom; ++row)
        EXPECT_EQ(view->rowContainer(row)->x(), -60);
}

TEST_F(TranscriptViewTest, AltRevealsAndDeactivationPutsRowsBack)
{
    FakeSource source(50);
    open(source);
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    processEvents(2);
    ASSERT_TRUE(view->isActiveWindow());

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(view->viewport(), &press);
    tickUntilRest();
    EXPECT_EQ(view->swipeRevealState()->offset(), 60);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
    tickUntilRest();
    EXPECT_EQ(view->swipeRevealState()->offset(), 0);

    // Held, then the window loses focus: the release never comes, the rows go back anyway.
    QApplication::sendEvent(view->viewport(), &press);
    tickUntilRest();
    EXPECT_EQ(view->swipeRevealState()->offset(), 60);
    QApplication::setActiveWindow(nullptr);
    processEvents(2);
    tickUntilRest();
    EXPECT_EQ(view->swipeRevealState()->offset(), 0);
    // While inactive, Alt does nothing.
    QApplication::sendEvent(view->viewport(), &press);
    tickUntilRest();
    EXPECT_EQ(view->swipeRevealState()->offset(), 0);
}

TEST_F(TranscriptViewTest, BadgeTexts)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 3, 18), QTime(15, 0));
    struct Case {
        QDateTime date;
        const char *day;
    } cases[] = {
        { QDateTime(QDate(2026, 3, 18), QTime(0, 5)), "Today" },
        { QDateTime(QDate(2026, 3, 17), QTime(23, 59)), "Yesterday" },
        { QDateTime(QDate(2026, 3, 15), QTime(9, 0)), "Sunday" },
        { QDateTime(QDate(2026, 3, 12), QTime(9, 0)), "Thursday" },
        { QDateTime(QDate(2026, 3, 11), QTime(9, 0)), "Mar 11" },
        { QDateTime(QDate(2026, 2, 1), QTime(9, 0)), "Feb 1" },
        { QDateTime(QDate(2025, 12, 31), QTime(9, 0)), "Dec 31, 2025" },
        { QDateTime(QDate(2026, 4, 1), QTime(9, 0)), "Apr 1, 2026" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimestampBadgeView::dayText(c.date, now), QString::fromLatin1(c.day)) << c.day;
    EXPECT_EQ(TimestampBadgeView::timeText(QDateTime(QDate(2026, 3, 18), QTime(14, 5))), QStringLiteral("2:05 PM"));

    // A badge reads "now" from the injected clock when its date is set.
    ManualClock badgeClock(now.toUTC());
    TimestampBadgeView::setClock(&badgeClock);
    TimestampBadgeView badge;
    badge.setDate(QDateTime(QDate(2026, 3, 17), QTime(8, 30)));
    EXPECT_EQ(badge.dayText(), QStringLiteral("Yesterday"));
    EXPECT_EQ(badge.timeText(), QStringLiteral("8:30 AM"));
    TimestampBadgeView::setClock(nullptr);
    QLocale::setDefault(saved);
}

} // namespace

// A transcript filled before it is shown measures its rows at the width it has before any layout
// (a hundred pixels or so); the first real width measures them all again.
TEST_F(TranscriptViewTest, TheFirstRealWidthMeasuresEveryRowAgain)
{
    FakeSource source(6);
    // A paragraph: 854 px high in a 98 px column, 310 px in one of 886 px.
    source.byWidth = [](int, qreal width) { return width < 200 ? 854.0 : 310.0; };
    // Inside its window, before any layout: the size of a new child widget.
    QWidget window;
    auto *fresh = new TranscriptView(&window);
    fresh->setDataSource(&source);
    fresh->reloadRows({ 0, 1, 2 }); // messages that changed while the chat was being bound
    ASSERT_LT(fresh->viewport()->width(), 200);
    ASSERT_TRUE(fresh->isRowExact(0));
    ASSERT_EQ(fresh->rowHeight(0), 854.0);
    window.resize(886, 900);
    fresh->setGeometry(0, 0, 886, 900);
    window.show();
    processEvents(5);
    while (fresh->refineStep()) { }
    ASSERT_GT(fresh->viewport()->width(), 200);
    for (int row = 0; row < fresh->rowCount(); ++row)
        EXPECT_EQ(fresh->rowHeight(row), 310.0) << row;
    EXPECT_EQ(fresh->contentHeight(), 6 * 310.0 + 5 * TranscriptView::rowSpacing);
}

// A narrower or wider view measures at once only the rows on screen, keeps the row read at the top
// where it was, and measures the others near the screen later, a slice at a time.
TEST_F(TranscriptViewTest, AWidthChangeMeasuresTheRowsOnScreenAndKeepsTheReadingPlace)
{
    FakeSource source(2'000);
    // Text: the narrower the column, the taller the row.
    source.byWidth = [&](int row, qreal width) { return std::ceil(source.heights[size_t(row)] * 600 / width); };
    open(source);
    view->setScrollOffset(view->verticalScrollBar()->maximum() / 2);
    refineAll();
    ASSERT_FALSE(view->hasPendingRefinement());
    const int anchor = view->visibleRange().first;
    const qreal screenY = view->rowTop(anchor) - view->scrollOffset();

    for (const int width : { 420, 760 }) {
        SCOPED_TRACE(width);
        source.measuredRows.clear();
        const auto [shownBefore, lastBefore] = view->visibleRange();
        view->resize(width, view->height());
        const auto [first, last] = view->visibleRange();
        ASSERT_GE(first, 0);
        // A row on screen at the old heights may be pushed off by the rows measured above it.
        const auto offScreen = std::count_if(source.measuredRows.begin(), source.measuredRows.end(), [&](int row) {
            return row < std::min(first, shownBefore) || row > std::max(last, lastBefore);
        });
        EXPECT_EQ(offScreen, 0) << "rows off screen measured at the resize";
        EXPECT_FALSE(source.measuredRows.empty());
        EXPECT_EQ(view->visibleRange().first, anchor);
        EXPECT_NEAR(view->rowTop(anchor) - view->scrollOffset(), screenY, 1);
        for (int row = first; row <= last; ++row)
            EXPECT_TRUE(view->isRowExact(row)) << row;
        // The rows near the screen follow between events, and the place holds.
        ASSERT_TRUE(view->hasPendingRefinement());
        ASSERT_TRUE(corvane::test::waitUntil([&] { return !view->hasPendingRefinement(); }));
        EXPECT_EQ(view->visibleRange().first, anchor);
        EXPECT_NEAR(view->rowTop(anchor) - view->scrollOffset(), screenY, 1);
    }
}

// Rows are measured once, at the width they show at: rows that bring the scroll bar with them are
// measured at the width the bar leaves, and a resize that keeps that width (the bar coming, the
// height alone changing) measures nothing again.
TEST_F(TranscriptViewTest, AResizeThatKeepsTheMeasuredWidthMeasuresNothing)
{
    FakeSource source(1);
    source.byWidth
        = [&](int row, qreal width) { return std::ceil(source.heights[size_t(row)] * 600 / width); };
    open(source);
    processEvents(5);
    ASSERT_FALSE(view->verticalScrollBar()->isVisible());
    const int fullWidth = view->viewport()->width();

    // A long chat replaces the short one: the bar comes a turn after its rows.
    for (int i = 0; i < 400; ++i)
        source.append();
    source.measuredRows.clear();
    view->reloadData();
    processEvents(5);
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    ASSERT_LT(view->viewport()->width(), fullWidth);
    std::vector<int> counts(size_t(source.rowCount()), 0);
    for (int row : source.measuredRows)
        ++counts[size_t(row)];
    const auto [first, last] = view->visibleRange();
    ASSERT_GE(first, 0);
    for (int row = first; row <= last; ++row) {
        EXPECT_EQ(counts[size_t(row)], 1) << "row " << row << " measured at each width";
        EXPECT_EQ(view->rowHeight(row), source.byWidth(row, view->viewport()->width())) << row;
    }

    const struct {
        const char *what;
        QSize size;
    } resizes[] = {
        { "taller", view->size() + QSize(0, 200) },
        { "shorter", view->size() - QSize(0, 300) },
        { "the same", view->size() - QSize(0, 300) },
    };
    refineAll();
    for (const auto &resize : resizes) {
        SCOPED_TRACE(resize.what);
        const auto [shownFirst, shownLast] = view->visibleRange();
        source.measuredRows.clear();
        view->resize(resize.size);
        processEvents(5);
        EXPECT_TRUE(source.measuredRows.empty()) << source.measuredRows.size() << " rows measured again";
        for (int row = shownFirst; row <= shownLast; ++row)
            EXPECT_TRUE(view->isRowExact(row)) << row;
    }
}
