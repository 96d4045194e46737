// While a turn runs, its animations repaint themselves alone: the thinking dots under the reply
// repaint over the transcript's own fill, leaving the chat's backdrop under it alone, and the
// pulsing stop control in the composer repaints over its own fill, leaving the transcript under
// the composer alone.

#include "LiveChatFixture.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/transcript/ThinkingDotsView.h"

#include <QAbstractAnimation>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

// Counts the paint events a widget and the widgets in it receive whose region meets a rectangle
// of the window.
class AreaPaintCounter : public QObject
{
public:
    AreaPaintCounter(QWidget *root, QWidget *window)
        : m_root(root)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~AreaPaintCounter() override { qApp->removeEventFilter(this); }

    void watch(const QRect &inWindow)
    {
        m_area = inWindow;
        m_count = 0;
    }
    int count() const { return m_count; }
    // Counts the paint events of this widget alone, not of those in it.
    void countOnly(QWidget *widget) { m_only = widget; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() != QEvent::Paint || !widget || !(widget == m_root || m_root->isAncestorOf(widget))
            || (m_only && widget != m_only))
            return false;
        const QRect area(widget->mapFrom(m_window, m_area.topLeft()), m_area.size());
        if (static_cast<QPaintEvent *>(event)->region().intersects(area))
            ++m_count;
        return false;
    }

private:
    QWidget *m_root;
    QWidget *m_window;
    QWidget *m_only = nullptr;
    QRect m_area;
    int m_count = 0;
};

class BusyChatRepaintTest : public LiveChatTest
{
protected:
    static QRect inWindow(const QWidget *widget)
    {
        return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
    }

    template<class Widget> static Widget *shownIn(QWidget *root)
    {
        for (auto *candidate : root->findChildren<Widget *>())
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }

    // Lets the chat finish what it still had to do (a pending refresh or refinement, posted layouts)
    // and paints the window now: what is counted next is the test's own.
    static bool settle(ui::ChatViewController *view)
    {
        const bool idle = waitUntil([&] {
            return !view->updateCoalescer().hasPending() && !view->transcriptView()->hasPendingRefinement();
        });
        paintPendingNow(view->view()->window());
        return idle;
    }

    static transcript::ThinkingDotsView *shownDots(ui::ChatViewController *view)
    {
        return shownIn<transcript::ThinkingDotsView>(view->transcriptView());
    }

    // A turn that stays busy after a reply longer than the view, laid out, with the dots showing.
    ui::ChatViewController *startLongTurn()
    {
        QString reply;
        for (int i = 0; i < 60; ++i)
            reply += QStringLiteral("A line of the reply that fills the transcript down to the composer.\n\n");
        fakeTool->writeScenario(QJsonObject {
            { "steps", QJsonArray { waitForTurn(), init(), assistantText(reply), fakeTool->gate("never") } },
        });
        auto *view = showChat();
        if (!view)
            return nullptr;
        send(view, "Write at length");
        const bool laidOut = waitUntil(
            [&] {
                const store::Ref<Message> last = lastMessage(view->currentSession());
                // The reply is laid out: it is longer than the view, so the scroll bar shows.
                return last && last->role() == MessageRole::assistant && shownDots(view)
                    && view->transcriptView()->verticalScrollBar()->isVisible();
            },
            10000);
        return laidOut ? view : nullptr;
    }
};

TEST_F(BusyChatRepaintTest, TheThinkingDotsRepaintOverTheTranscriptsOwnFill)
{
    auto *view = startLongTurn();
    ASSERT_TRUE(view);
    transcript::ThinkingDotsView *dots = shownDots(view);
    ASSERT_TRUE(dots);

    // Each frame of the dots repaints them over the transcript, not the chat's backdrop under it.
    ASSERT_TRUE(settle(view));
    QWidget *window = view->view()->window();
    AreaPaintCounter dotsPaints(dots, window);
    dotsPaints.watch(inWindow(dots));
    AreaPaintCounter backdropPaints(view->view(), window);
    backdropPaints.watch(inWindow(dots));
    backdropPaints.countOnly(view->view());
    for (int frame = 1; frame <= 3; ++frame) {
        const int before = dotsPaints.count();
        dots->update();
        ASSERT_TRUE(waitUntil([&] { return dotsPaints.count() > before; }, 5000)) << "frame " << frame;
    }
    EXPECT_EQ(backdropPaints.count(), 0) << "the thinking dots repainted the chat's backdrop under the transcript";
}

// The dots' own frames repaint the dots, not the width of their row: the transcript beside them
// is left as painted.
TEST_F(BusyChatRepaintTest, TheThinkingDotsFramesRepaintTheDotsAlone)
{
    // The dots tick only with animations on.
    const bool animations = design::Timing::animationsEnabled();
    design::Timing::setAnimationsEnabled(true);
    const auto restore = qScopeGuard([animations] { design::Timing::setAnimationsEnabled(animations); });
    auto *view = startLongTurn();
    ASSERT_TRUE(view);
    transcript::ThinkingDotsView *dots = shownDots(view);
    ASSERT_TRUE(dots);
    ASSERT_TRUE(dots->isAnimating());
    ASSERT_GT(dots->width(), 200);

    // With animations on, the transcript may still be gliding to its end: count once it stands there.
    QScrollBar *bar = view->transcriptView()->verticalScrollBar();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto running = view->transcriptView()->findChildren<QAbstractAnimation *>();
            return bar->value() == bar->maximum()
                && std::none_of(running.begin(), running.end(), [](const QAbstractAnimation *animation) {
                       return animation->state() == QAbstractAnimation::Running;
                   });
        },
        5000));
    ASSERT_TRUE(settle(view));
    QWidget *window = view->view()->window();
    AreaPaintCounter dotsPaints(dots, window);
    dotsPaints.watch(inWindow(dots));
    // The row's right half, well clear of the three dots at its start.
    const QRect row = inWindow(dots);
    AreaPaintCounter besidePaints(view->transcriptView(), window);
    besidePaints.watch(QRect(row.center().x(), row.top(), row.width() / 2, row.height()));
    ASSERT_TRUE(waitUntil([&] { return dotsPaints.count() >= 3; }, 5000));
    EXPECT_EQ(besidePaints.count(), 0) << "a frame of the dots repainted the transcript across their row";
}

// Each step of the stop control's pulse repaints the control over its own fill: the transcript
// under the composer is not repainted with it.
TEST_F(BusyChatRepaintTest, TheStopControlsPulseRepaintsTheControlAlone)
{
    auto *view = startLongTurn();
    ASSERT_TRUE(view);
    design::PulsingStopButton *stop = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stop = shownIn<design::PulsingStopButton>(view->view())) != nullptr; }, 10000));
    QWidget *window = view->view()->window();
    // The control stands over the transcript's viewport, so a repaint beneath it would reach it.
    ASSERT_TRUE(inWindow(view->transcriptView()->viewport()).contains(inWindow(stop)));

    AreaPaintCounter stopPaints(stop, window);
    stopPaints.watch(inWindow(stop));
    AreaPaintCounter transcriptPaints(view->transcriptView(), window);
    transcriptPaints.watch(inWindow(stop));
    int transcriptRepaints = 0;
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(settle(view));
        const int stopBefore = stopPaints.count();
        const int transcriptBefore = transcriptPaints.count();
        stop->update();
        // The step's repaint as the event loop runs it, with nothing else in between.
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        ASSERT_GT(stopPaints.count(), stopBefore) << "step " << step;
        transcriptRepaints += transcriptPaints.count() - transcriptBefore;
    }
    EXPECT_EQ(transcriptRepaints, 0) << "the stop control's pulse repainted the transcript under the composer";
}

} // namespace
