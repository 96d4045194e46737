/*
 * Tests which pinned tools are visible and in what order, the shape of their grid, and how
 * dragging, dropping and clicking tabs behave, both in a grid alone and inside the sidebar. Every
 * test gets its own settings over a temporary file, installed as the shared ones. A lone grid is
 * handed its tools by the test, while the sidebar's grid follows the settings. A drag is played as
 * beginDrag, an enter event, perhaps a drop event, then finishDrag: entering reorders the grid,
 * and the drop saves that order.
 */
#include "TestSupport.h"

#include "app/AppSidebarPresenter.h"
#include "model/ModelContainer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/tools/PinnedTool.h"
#include "ui/tools/PinnedToolTab.h"
#include "ui/tools/PinnedToolsGridView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

QStringList idsOf(const std::vector<PinnedTool> &tools)
{
    QStringList ids;
    for (const auto &tool : tools)
        ids << tool.id;
    return ids;
}

// Settings over a private defaults file, installed as the shared ones.
class PinnedToolsTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        defaults = std::make_unique<UserDefaults>(tempPath(QStringLiteral("defaults.ini")));
        settings = std::make_unique<AppSettings>(*defaults, NotificationCenter::shared());
        // PinnedTool::visibleTools takes no settings argument, so the shared instance is how a
        // test's values reach it.
        AppSettings::setShared(settings.get());
        // With animations off a tab stands at its final place as soon as the order changes, so
        // tests can read positions without waiting.
        design::Timing::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // Taken back before the object is destroyed, so the shared pointer never outlives it. The
        // settings then go before the defaults, which they were built on by reference.
        AppSettings::setShared(nullptr);
        settings.reset();
        defaults.reset();
        CorvaneTest::TearDown();
    }

    // The first n tools of the catalogue, in its order. Nothing checks n, so it must lie between 0
    // and the catalogue's size of 7.
    std::vector<PinnedTool> firstTools(int n)
    {
        return { PinnedTool::all().begin(), PinnedTool::all().begin() + n };
    }

    // Wraps a tool id as UTF-8 under the given format: the tab's own type for a tool drag, another
    // one for a foreign drag. The events below keep a plain pointer to the result, so it has to
    // outlive them.
    static std::unique_ptr<QMimeData> payload(const QString &format, const QString &id)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(format, id.toUtf8());
        return mime;
    }
    // What the platform sends a tab while a drag passes over it and is released on it.
    static bool enter(PinnedToolTab *tab, const QMimeData &mime)
    {
        QDragEnterEvent event(tab->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the accepted flag read next is
        // already the answer.
        QCoreApplication::sendEvent(tab, &event);
        return event.isAccepted();
    }
    static bool drop(PinnedToolTab *tab, const QMimeData &mime)
    {
        QDropEvent event(tab->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tab, &event);
        return event.isAccepted();
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
};

TEST_F(PinnedToolsTest, VisibleToolsFollowVisibilityAndSavedOrder)
{
    struct Case {
        const char *name;
        bool enableAll;
        QStringList disabled;
        QStringList order;
        QStringList expected;
    };
    const QStringList catalogue = { "ports", "terminals", "skills", "agents", "flows", "pulse", "planner" };
    // Worked example for the stray ids: from "nothing, flows, ports, flows, bogus" the unknown
    // names and the second "flows" drop out, leaving flows and ports, and the other five tools
    // follow in catalogue order. The last case lists "ports" in the order but hides it too, and a
    // saved order does not bring a hidden tool back.
    const Case cases[] = {
        { "all in catalogue order", true, {}, {}, catalogue },
        { "hidden set ignored while all are on", true, { "ports" }, {}, catalogue },
        { "hidden tools left out",
          false,
          { "pulse", "agents" },
          {},
          { "ports", "terminals", "skills", "flows", "planner" } },
        { "listed first, the rest in catalogue order",
          true,
          {},
          { "planner", "ports" },
          { "planner", "ports", "terminals", "skills", "agents", "flows", "pulse" } },
        { "stray and repeated ids",
          true,
          {},
          { "nothing", "flows", "ports", "flows", "bogus" },
          { "flows", "ports", "terminals", "skills", "agents", "pulse", "planner" } },
        { "unknown hidden id", false, { "nope" }, {}, catalogue },
        { "hidden tool shown after the listed ones",
          false,
          { "skills" },
          { "planner", "terminals" },
          { "planner", "terminals", "ports", "agents", "flows", "pulse" } },
        { "all hidden", false, catalogue, { "ports" }, {} },
    };
    for (const Case &c : cases) {
        // The cases share one settings object, so each sets all three values and inherits nothing
        // from the case before.
        settings->setEnableAllTools(c.enableAll);
        settings->setDisabledTools(QSet<QString>(c.disabled.begin(), c.disabled.end()));
        settings->setToolOrder(c.order);
        EXPECT_EQ(idsOf(PinnedTool::visibleTools()), c.expected) << c.name;
    }
    // The last case has hidden every tool, yet the full catalogue must come back unchanged:
    // settings filter and sort a result, not the catalogue itself.
    EXPECT_EQ(idsOf(PinnedTool::all()), catalogue);
    EXPECT_EQ(PinnedTool::all()[4].description, "Author automation flows that drive the Run Agent feature.");
}

TEST_F(PinnedToolsTest, GridShapeForZeroToSevenTools)
{
    struct Case {
        int tools, columns, rows, height;
    };
    // Rows are 36 high with gaps of 6, so two rows take 36 + 6 + 36 = 78 and three take 120. Four
    // tools are the exception to three columns: they form two rows of two, not three and one. No
    // tools means no rows and no height, but still one column.
    const Case cases[] = { { 0, 1, 0, 0 },  { 1, 1, 1, 36 }, { 2, 2, 1, 36 }, { 3, 3, 1, 36 },
                           { 4, 2, 2, 78 }, { 5, 3, 2, 78 }, { 6, 3, 2, 78 }, { 7, 3, 3, 120 } };
    for (const Case &c : cases) {
        EXPECT_EQ(PinnedToolsGeometry::columns(c.tools), c.columns) << c.tools;
        EXPECT_EQ(PinnedToolsGeometry::rows(c.tools), c.rows) << c.tools;
        EXPECT_EQ(PinnedToolsGeometry::height(c.tools), c.height) << c.tools;
    }

    // On screen: the last row starts at the left edge, under the first column.
    for (int n : { 7, 5, 4 }) {
        PinnedToolsGridView grid(firstTools(n), std::nullopt);
        // The height of 10 is not meant to last: the grid has to take the height that its geometry
        // gives for n tools.
        grid.resize(210, 10);
        grid.show();
        EXPECT_EQ(grid.height(), PinnedToolsGeometry::height(n));
        const int columns = PinnedToolsGeometry::columns(n);
        const QString last = PinnedTool::all()[size_t(n - 1)].id;
        const QRect lastRect = grid.tab(last)->geometry();
        const QRect firstRect = grid.tab(QStringLiteral("ports"))->geometry();
        // With 7 tools the last has index 6, and 6 % 3 = 0 puts it at the left edge. With 5 it has
        // index 4, so column 1: tabs are (210 - 12) / 3 = 66 wide, and its left edge is at 66 + 6
        // = 72.
        EXPECT_EQ(lastRect.left(), ((n - 1) % columns) * (firstRect.width() + 6)) << n;
        // One row step is 42, the tab height of 36 plus the gap of 6. Index 6 in three columns is
        // row 2, so its top is at 84.
        EXPECT_EQ(lastRect.top(), ((n - 1) / columns) * 42) << n;
        EXPECT_EQ(firstRect.width(), (210 - (columns - 1) * 6) / columns) << n;
        EXPECT_EQ(lastRect.height(), 36);
    }
}

TEST_F(PinnedToolsTest, DraggingOverATabReordersLiveWithoutSaving)
{
    struct Case {
        QString dragged, over;
        QStringList expected;
    };
    // The dragged tab takes the target's place and those between shift by one. Moving forward it
    // lands behind the target, moving back it lands in front, and over itself nothing changes.
    const Case cases[] = {
        { "ports", "skills", { "terminals", "skills", "ports" } },
        { "skills", "ports", { "skills", "ports", "terminals" } },
        { "ports", "ports", { "ports", "terminals", "skills" } },
    };
    for (const Case &c : cases) {
        PinnedToolsGridView grid(firstTools(3), std::nullopt);
        grid.resize(200, 36);
        grid.show();
        // The places are noted before the drag, because the tabs swap positions during it.
        std::vector<int> places;
        for (const QString &id : grid.orderedIds())
            places.push_back(grid.tab(id)->x());
        // Names the tool being dragged, so it has to come before the enter event that reorders the
        // grid.
        grid.beginDrag(c.dragged);
        const auto mime = payload(PinnedToolTab::mimeType(), c.dragged);
        EXPECT_TRUE(enter(grid.tab(c.over), *mime));
        EXPECT_EQ(grid.orderedIds(), c.expected)
            << c.dragged.toStdString() << " over " << c.over.toStdString();
        EXPECT_TRUE(grid.tab(c.dragged)->isDragged());
        // The dragged tab now stands where the target stood.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(grid.tab(c.expected[i])->x(), places[size_t(i)]);
        // No drop was sent, so the new order exists in this grid alone and the next case starts
        // from the catalogue order again.
        EXPECT_TRUE(settings->toolOrder().isEmpty());
    }
}

TEST_F(PinnedToolsTest, ADropSavesTheShownOrderAndOtherEndingsSaveNothing)
{
    // Collects the posts for changed tool settings. An ending that must not save is caught here
    // even if it were to write back the same order.
    std::vector<std::pair<QString, QVariantMap>> posts;
    const ObserverToken token = NotificationCenter::shared().addObserver(
        settingsNotifications::toolSettingsChanged, nullptr,
        [&](const QString &n, const QVariantMap &info) { posts.emplace_back(n, info); });
    const auto ours = payload(PinnedToolTab::mimeType(), QStringLiteral("ports"));

    {
        SCOPED_TRACE("dropped on a tab");
        PinnedToolsGridView grid(firstTools(3), std::nullopt);
        grid.beginDrag(QStringLiteral("ports"));
        enter(grid.tab(QStringLiteral("skills")), *ours);
        EXPECT_TRUE(drop(grid.tab(QStringLiteral("skills")), *ours));
        // Comes after the drop, as the end of the whole drag. It clears the drag state but must
        // not undo the order just saved.
        grid.finishDrag();
        EXPECT_EQ(settings->toolOrder(), QStringList({ "terminals", "skills", "ports" }));
        EXPECT_EQ(grid.orderedIds(), settings->toolOrder());
        EXPECT_FALSE(grid.draggedToolId());
        EXPECT_FALSE(grid.tab(QStringLiteral("ports"))->isDragged());
        // A drop writes the order once, so listeners hear of it once.
        EXPECT_EQ(posts.size(), 1u);
    }
    // The order is reset before the posts are cleared, because the reset is itself a settings
    // change that can post.
    settings->setToolOrder({});
    posts.clear();
    {
        SCOPED_TRACE("released outside every tab");
        PinnedToolsGridView grid(firstTools(3), std::nullopt);
        grid.beginDrag(QStringLiteral("ports"));
        enter(grid.tab(QStringLiteral("skills")), *ours);
        ASSERT_EQ(grid.orderedIds(), QStringList({ "terminals", "skills", "ports" }));
        // Without a drop before it, ending the drag puts the tabs back in the order they had when
        // it began.
        grid.finishDrag();
        EXPECT_EQ(grid.orderedIds(), QStringList({ "ports", "terminals", "skills" }));
        EXPECT_FALSE(grid.draggedToolId());
        EXPECT_FALSE(grid.tab(QStringLiteral("ports"))->isDragged());
        EXPECT_TRUE(posts.empty());
    }
    {
        SCOPED_TRACE("a foreign drag");
        PinnedToolsGridView grid(firstTools(3), std::nullopt);
        // Carries the same id as a real tool drag, so the format is the one thing left to refuse,
        // even while the grid has a drag of its own running.
        const auto text = payload(QStringLiteral("text/plain"), QStringLiteral("ports"));
        grid.beginDrag(QStringLiteral("ports"));
        // Refused on entering, so the platform delivers no drop.
        EXPECT_FALSE(enter(grid.tab(QStringLiteral("skills")), *text));
        grid.finishDrag();
        EXPECT_EQ(grid.orderedIds(), QStringList({ "ports", "terminals", "skills" }));
        EXPECT_TRUE(posts.empty());
        EXPECT_TRUE(settings->toolOrder().isEmpty());
    }
}

TEST_F(PinnedToolsTest, AClickRunsThePressSequenceAndTapsOnlyANewTool)
{
    PinnedToolsGridView grid(firstTools(3), QStringLiteral("ports"));
    grid.resize(200, 36);
    QSignalSpy taps(&grid, &PinnedToolsWidget::toolTapped);
    PinnedToolTab *selected = grid.tab(QStringLiteral("ports"));
    EXPECT_TRUE(selected->isSelected());

    QTest::mouseClick(selected, Qt::LeftButton);
    // The pressed look outlasts the click: it is still there after the mouse release and ends by
    // itself later, which the wait below covers.
    EXPECT_TRUE(selected->isPressed());
    EXPECT_DOUBLE_EQ(selected->scale(), 0.92);
    EXPECT_EQ(selected->bounceCount(), 1);
    // The tool was already selected, so the tab bounces but the grid reports no tap.
    EXPECT_EQ(taps.count(), 0);
    EXPECT_TRUE(waitUntil([&] { return !selected->isPressed(); }));
    EXPECT_DOUBLE_EQ(selected->scale(), 1.0);

    QTest::mouseClick(grid.tab(QStringLiteral("skills")), Qt::LeftButton);
    ASSERT_EQ(taps.count(), 1);
    EXPECT_EQ(taps.front().front().toString(), "skills");
    // The owner hands the selection back; the grid never selects on its own.
    EXPECT_TRUE(selected->isSelected());
    grid.setSelectedToolId(QStringLiteral("skills"));
    EXPECT_FALSE(selected->isSelected());
    EXPECT_TRUE(grid.tab(QStringLiteral("skills"))->isSelected());
}

// A tab's symbol is drawn at the text size: a new text size repaints the tabs at once, not at the
// next appearance flip.
TEST_F(PinnedToolsTest, ANewTextSizeRepaintsTheTabsSymbols)
{
    PinnedToolsGridView grid(firstTools(3), QStringLiteral("ports"));
    grid.resize(200, 36);
    grid.show();
    // The first paints come with the window's exposure. Waiting for it keeps them from being taken
    // for the repaint under test.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    PinnedToolTab *tab = grid.tab(QStringLiteral("skills"));
    PaintCounter counter;
    tab->installEventFilter(&counter);
    // Pending events are handled before the count is set to zero, so a paint left over from
    // showing the grid does not count.
    processEvents();
    counter.paints = 0;

    design::DesignScale::shared().setTextSizeScale(1.2);
    // The result is kept and checked only after the scale is back at 1.0, because the scale is
    // shared and would otherwise carry over into later tests.
    const bool repainted = waitUntil([&] { return counter.paints > 0; }, 500);
    design::DesignScale::shared().setTextSizeScale(1.0);
    EXPECT_TRUE(repainted);
}

// The application's sidebar with the grid under its header, over a real store.
TEST_F(PinnedToolsTest, SidebarShowsTheGridFollowsSettingsAndSelectsATool)
{
    auto container = openModelContainer().container;
    SidebarViewModel model(container);
    WindowStateModel windowState;
    auto presenter = std::make_shared<AppSidebarPresenter>();
    SidebarView sidebar(&model, &windowState, presenter);
    sidebar.resize(260, 600);
    sidebar.show();
    QSignalSpy selects(&sidebar, &SidebarView::onSelectTool);

    // The sidebar hands out its pinned tools under a more general type; the cast gives access to
    // the tabs and the drag calls.
    auto *grid = qobject_cast<PinnedToolsGridView *>(sidebar.pinnedTools());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->orderedIds().size(), 7);
    // Seven tools in three columns need three rows, hence 120.
    EXPECT_EQ(grid->height(), 120);
    EXPECT_EQ(grid->width(), 260 - 20);

    QTest::mouseClick(grid->tab(QStringLiteral("planner")), Qt::LeftButton);
    EXPECT_EQ(sidebar.state()->selectedToolId(), QStringLiteral("planner"));
    ASSERT_EQ(selects.count(), 1);
    EXPECT_EQ(selects.front().front().toString(), "planner");
    // The grid does not select by itself, so this shows that the sidebar passed its new selection
    // back down.
    EXPECT_TRUE(grid->tab(QStringLiteral("planner"))->isSelected());

    // A drop saves through the settings; the grid that is still handling it stays in place.
    const auto ours = payload(PinnedToolTab::mimeType(), QStringLiteral("ports"));
    grid->beginDrag(QStringLiteral("ports"));
    enter(grid->tab(QStringLiteral("skills")), *ours);
    ASSERT_TRUE(drop(grid->tab(QStringLiteral("skills")), *ours));
    grid->finishDrag();
    // The save changes the very settings the sidebar follows. Replacing the grid in answer would
    // destroy it in the middle of its own drop handling.
    EXPECT_EQ(sidebar.pinnedTools(), grid);
    // The whole shown order is saved, not just the tabs that moved: "ports" takes the place of
    // "skills", and the four tools behind keep theirs.
    EXPECT_EQ(settings->toolOrder(),
              QStringList({ "terminals", "skills", "ports", "agents", "flows", "pulse", "planner" }));
    EXPECT_EQ(grid->orderedIds(), settings->toolOrder());
    // Clears the saved order, so the next check sees the remaining tools in catalogue order.
    settings->setToolOrder({});

    // Hiding two tools reshapes the same grid; a saved order reorders it.
    settings->setEnableAllTools(false);
    // The hidden set counts only because showing all tools was switched off just before. Five
    // tools are left, which make three columns and two rows, 78 high.
    settings->setDisabledTools({ QStringLiteral("pulse"), QStringLiteral("agents") });
    EXPECT_EQ(sidebar.pinnedTools(), grid);
    EXPECT_EQ(grid->orderedIds(), QStringList({ "ports", "terminals", "skills", "flows", "planner" }));
    EXPECT_EQ(grid->height(), 78);
    // One id is enough for an order: "planner" moves to the front and the unlisted tools follow
    // it.
    settings->setToolOrder({ QStringLiteral("planner") });
    EXPECT_EQ(grid->orderedIds().front(), "planner");

    // Every tool hidden: no grid and no row; shown again: a new grid with the selection.
    const QStringList everyId = idsOf(PinnedTool::all());
    // Showing all tools is still off, so this hides the lot. The grid pointer must not be used
    // after this line, since the sidebar gives up that grid.
    settings->setDisabledTools(QSet<QString>(everyId.begin(), everyId.end()));
    EXPECT_EQ(sidebar.pinnedTools(), nullptr);
    EXPECT_FALSE(sidebar.findChild<QWidget *>(QStringLiteral("pinnedToolsRow"))->isVisible());
    // The hidden set still names every tool; switching this on overrides it without clearing it.
    settings->setEnableAllTools(true);
    auto *again = qobject_cast<PinnedToolsGridView *>(sidebar.pinnedTools());
    ASSERT_NE(again, nullptr);
    // The selection is kept in the sidebar's state rather than in the grid, so a newly built grid
    // can show it again.
    EXPECT_TRUE(again->tab(QStringLiteral("planner"))->isSelected());
    EXPECT_TRUE(sidebar.findChild<QWidget *>(QStringLiteral("pinnedToolsRow"))->isVisible());
}

} // namespace
} // namespace corvane::test
