/*
 * Drives the main window's split view through its show and toggle calls and reads back the panes,
 * the content state and the window state. The fixture seeds a store with a project, a workspace
 * holding one chat and a workspace holding none, and newWindow() opens a controller on that store.
 * Animations are off unless a test turns them on, so a collapse can be checked right after the
 * call that causes it. Some view changes land on a later turn of the event loop, and there the
 * tests pump events or wait on a condition before they look.
 */
#include "AppTestSupport.h"
#include "InkPixels.h"

#include "app/EmptyStateView.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/SplitItem.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/EmptyWorkspaceView.h"
#include "ui/design/Appearance.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/inspector/InspectorView.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = ContentState::Kind;

// Owns the windows as well as the seeded objects. The windows are built on the base fixture's
// container, so they have to go before it does.
class SplitViewTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        project = addProject("p");
        workspace = addWorkspace("Feature", project);
        chat = addChat("Talk", project);
        // This link makes "Talk" the active chat of "Feature" and gives the chat header its title.
        // The workspace seeded next stays without a chat, for the case where nothing can become
        // active.
        chat->setWorkspace(workspace);
        emptyWorkspace = addWorkspace("Empty", project);
        context().save();
    }
    void TearDown() override
    {
        // Windows first: each controller was given m_container, which the base TearDown takes
        // apart.
        windows.clear();
        AppStoreTest::TearDown();
    }

    MainWindowController *newWindow()
    {
        // The size is read before the new element is added, so the first window gets index 0 + 1 =
        // 1 and the next one 2. The vector keeps ownership and callers get a plain pointer, which
        // stays valid when the vector grows because just the unique_ptr moves.
        windows.push_back(std::make_unique<MainWindowController>(m_container, int(windows.size()) + 1));
        auto *controller = windows.back().get();
        // Set before the window shows, so that panes jump to their end state and tests need not
        // wait for them. A test of the animation sets its own duration afterwards.
        controller->splitViewController()->setAnimationDuration(0);
        controller->showWindow();
        return controller;
    }

    store::Ref<Project> project;
    store::Ref<Workspace> workspace;
    store::Ref<Workspace> emptyWorkspace;
    store::Ref<Chat> chat;
    std::vector<std::unique_ptr<MainWindowController>> windows;
};

TEST_F(SplitViewTest, ANewWindowHasThreePanesInOrderWithTheirBounds)
{
    auto *window = newWindow();
    auto *split = window->splitViewController();
    QSplitter *splitter = split->view();
    // A fatal check, because the widget(0) to widget(2) lookups below would return null with fewer
    // panes.
    ASSERT_EQ(splitter->count(), 3);
    EXPECT_EQ(splitter->widget(0), split->sidebarItem()->widget());
    EXPECT_EQ(splitter->widget(1), split->contentItem()->widget());
    EXPECT_EQ(splitter->widget(2), split->inspectorItem()->widget());
    EXPECT_EQ(split->contentController(), split->emptyStateView());
    EXPECT_FALSE(split->chatViewController()->view()->isVisible());
    EXPECT_FALSE(split->sidebarItem()->isCollapsed());
    // The window opens in the empty state, and the inspector is collapsed there. The widget's
    // visibility is checked too, so a pane that merely reports itself collapsed would fail.
    EXPECT_TRUE(split->inspectorItem()->isCollapsed());
    EXPECT_FALSE(split->inspectorItem()->widget()->isVisible());
    EXPECT_EQ(split->contentState().kind, Kind::empty);
    EXPECT_EQ(window->window()->size(), QSize(1200, 800));
    EXPECT_EQ(window->window()->minimumSize(), QSize(900, 600));
    // The sidebar pane is the window's sidebar; the inspector pane its inspector panel.
    EXPECT_EQ(split->sidebarItem()->widget(), static_cast<QWidget *>(split->sidebarView()));
    EXPECT_EQ(split->sidebarView()->model(), split->sidebarModel());
    EXPECT_EQ(split->inspectorItem()->widget(), static_cast<QWidget *>(split->inspectorView()));
    EXPECT_EQ(split->inspectorView()->inspectorVM(), split->inspectorModel());

    // Dragging a divider far either way keeps every pane within its bounds. (The inspector
    // toggle is inert in the empty state, so the pane is opened directly.)
    split->expandInspectorIfCollapsed();
    // Sends a press, a move and a release straight to a divider's handle. The three events are
    // built before the first is sent, because the handle itself travels with the move and
    // mapToGlobal() would then give another point. The move names no button of its own but carries
    // the left one as held; the release carries none as held.
    auto drag = [&](int handle, int dx) {
        QSplitterHandle *h = splitter->handle(handle);
        const QPoint from = h->rect().center();
        const QPoint to = from + QPoint(dx, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, h->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, to, h->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, to, h->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(h, &press);
        QCoreApplication::sendEvent(h, &move);
        QCoreApplication::sendEvent(h, &release);
    };
    // Handle 1 lies between sidebar and content, handle 2 between content and inspector;
    // QSplitter's handle 0 is the hidden one at the edge. A pull of 1000 in a window 1200 wide
    // goes far enough to run into the panes' limits.
    for (const auto &[handle, dx] :
         { std::pair { 1, -1000 }, std::pair { 1, 1000 }, std::pair { 2, -1000 }, std::pair { 2, 1000 } }) {
        drag(handle, dx);
        const QList<int> now = splitter->sizes();
        // All three panes are measured after each drag, since moving one divider can also squeeze
        // the pane beyond its neighbour. The content pane has a lower bound and no upper one, as
        // it takes up what the others leave.
        EXPECT_GE(now[0], MainSplitViewController::sidebarMinimum);
        EXPECT_LE(now[0], MainSplitViewController::sidebarMaximum);
        EXPECT_GE(now[1], MainSplitViewController::contentMinimum);
        EXPECT_GE(now[2], MainSplitViewController::inspectorMinimum);
        EXPECT_LE(now[2], MainSplitViewController::inspectorMaximum);
        if (handle == 1) { // the drag reached the bound it pushed against
            EXPECT_EQ(now[0],
                      dx < 0 ? MainSplitViewController::sidebarMinimum
                             : MainSplitViewController::sidebarMaximum);
        }
    }

    // Widening the window: only the content pane grows.
    splitter->setSizes({ 250, 575, 375 });
    // Read back instead of reusing the requested numbers, because QSplitter fits a request to the
    // space it has and to the panes' limits.
    const QList<int> before = splitter->sizes();
    window->window()->resize(window->window()->width() + 300, window->window()->height());
    // Lets the layout react to the new window size before the sizes are read again.
    processEvents(10);
    const QList<int> after = splitter->sizes();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    // The side panes must match exactly, while the content pane may be one pixel off the full 300.
    EXPECT_NEAR(after[1], before[1] + 300, 1);
}

// Renders the project page in each appearance mode and counts the pixels in its label that differ
// from the page, so text that blends into its background is caught.
TEST_F(SplitViewTest, StandInTextsAreReadableInEveryAppearance)
{
    // The appearance is applied to the whole application, so the palette is kept here and put back
    // at the end for the tests that follow.
    const QPalette before = QApplication::palette();
    MainWindowController *controller = newWindow();
    auto *split = controller->splitViewController();
    split->showProjectInfo(project);
    for (const auto mode : { AppSettings::AppearanceMode::light, AppSettings::AppearanceMode::dark,
                             AppSettings::AppearanceMode::system }) {
        SCOPED_TRACE(int(mode));
        design::applyAppearance(mode);
        QWidget *page = split->projectInfoView();
        // The page is not sure to be visible as soon as the call returns, and grabbing too early
        // would picture something else.
        ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
        auto *label = page->findChild<QLabel *>();
        ASSERT_TRUE(label);
        const QImage window = controller->window()->grab().toImage();
        // The picture's origin is the window's top left corner, so the label's rectangle is mapped
        // from its own coordinates to the window's before the cut.
        const QRect text(label->mapTo(controller->window(), QPoint(0, 0)), label->size());
        // Two pixels in from the page's corner, a spot taken to show plain background in the
        // current mode.
        const QColor background = window.pixelColor(page->mapTo(controller->window(), QPoint(2, 2)));
        EXPECT_GT(inkPixels(window.copy(text), background), 20) << "the text is drawn";
    }
    QApplication::setPalette(before);
}

// Walks one window through a chain of states. Each step starts from what the step before left
// behind, so the order is part of the test: "workspace from chat keeps it" needs the inspector
// that the first step opened.
TEST_F(SplitViewTest, EveryTransitionReachesItsStateWithTheInspectorAsItShouldBe)
{
    auto *split = newWindow()->splitViewController();
    // One transition and what must hold after it. A null content means that the content widget is
    // not compared, as for the tool page.
    struct Step {
        const char *what;
        std::function<void()> run;
        Kind state;
        bool inspectorCollapsed;
        QWidget *content;
    };
    const std::vector<Step> steps = {
        { "chat from empty expands the inspector", [&] { split->showChat(chat); }, Kind::chat, false,
          split->chatViewController()->view() },
        { "workspace from chat keeps it", [&] { split->showWorkspace(workspace); }, Kind::workspace, false,
          split->chatViewController()->view() },
        { "project overview collapses it a turn later",
          [&] {
              // The inspector does not collapse within this call but on a later turn, so the step
              // pumps events before the shared checks run. The other steps are checked without
              // pumping.
              split->showProjectInfo(project);
              processEvents(10);
          },
          Kind::projectInfo, true, split->projectInfoView() },
        { "chat from the overview expands it", [&] { split->showChat(chat); }, Kind::chat, false,
          split->chatViewController()->view() },
        { "a tool page collapses it", [&] { split->showTool("ports"); }, Kind::tool, true, nullptr },
        { "workspace from a tool expands it", [&] { split->showWorkspace(workspace); }, Kind::workspace,
          false, split->chatViewController()->view() },
        { "the empty state collapses it", [&] { split->showEmptyState(); }, Kind::empty, true,
          split->emptyStateView() },
    };
    for (const Step &step : steps) {
        step.run();
        EXPECT_EQ(split->contentState().kind, step.state) << step.what;
        EXPECT_EQ(split->inspectorItem()->isCollapsed(), step.inspectorCollapsed) << step.what;
        // The pane and the window state are separate records of the same fact, and a transition
        // has to update both.
        EXPECT_EQ(split->windowState()->isInspectorCollapsed(), step.inspectorCollapsed) << step.what;
        if (step.content) {
            EXPECT_EQ(split->contentController(), step.content) << step.what;
        }
    }
}

// Follows the active chat through a chat, its workspace, an empty workspace and a project page;
// the last two must clear it.
TEST_F(SplitViewTest, ChatsAndWorkspacesSetTheActiveChat)
{
    auto *split = newWindow()->splitViewController();
    EXPECT_FALSE(split->activeChatId());
    split->showChat(chat);
    EXPECT_EQ(split->activeChatId(), chat->id());
    // The header names the chat's workspace.
    EXPECT_EQ(split->chatViewController()->titleLabel()->text(), "Feature");
    split->showWorkspace(workspace);
    // "Talk" is the one chat in "Feature", so showing the workspace leads to the same id as
    // showing the chat did.
    EXPECT_EQ(split->activeChatId(), chat->id());
    split->showWorkspace(emptyWorkspace);
    EXPECT_FALSE(split->activeChatId());
    // A fatal check, since the button below is reached through this pointer.
    ASSERT_TRUE(split->chatViewController()->emptyWorkspaceView());
    // Starts as a null id, so the comparison after the click fails both when the signal does not
    // come and when it carries another workspace's id.
    QUuid asked;
    QObject::connect(split->chatViewController(), &ui::ChatViewController::addChat,
                     [&](const QUuid &id) { asked = id; });
    split->chatViewController()->emptyWorkspaceView()->newChatButton()->click();
    EXPECT_EQ(asked, emptyWorkspace->id());
    split->showProjectInfo(project);
    EXPECT_FALSE(split->activeChatId());
    // The same project again changes nothing.
    QWidget *content = split->contentController();
    split->showProjectInfo(project);
    EXPECT_EQ(split->contentController(), content);
}

// The window empties for a notification that names the shown chat by a real QUuid and has
// hasSession as a real false. Wrong types, a missing key or another chat's id leave the content
// alone.
TEST_F(SplitViewTest, ASessionThatEndsForTheShownChatEmptiesTheWindow)
{
    auto *split = newWindow()->splitViewController();
    // One notification and its outcome. show runs before the post and sets what the window
    // displays.
    struct Case {
        const char *what;
        std::function<void()> show;
        QVariantMap userInfo;
        bool empties;
    };
    // The right id in the wrong type, which shows that the id is not converted from text.
    const QString text = chat->id().toString();
    const Case cases[] = {
        { "session started",
          [&] { split->showChat(chat); },
          { { "chatId", QVariant::fromValue(chat->id()) }, { "hasSession", true } },
          false },
        { "another chat's session",
          [&] { split->showChat(chat); },
          { { "chatId", QVariant::fromValue(QUuid::createUuid()) }, { "hasSession", false } },
          false },
        { "chat id as text",
          [&] { split->showChat(chat); },
          { { "chatId", text }, { "hasSession", false } },
          false },
        { "hasSession as text",
          [&] { split->showChat(chat); },
          { { "chatId", QVariant::fromValue(chat->id()) }, { "hasSession", "false" } },
          false },
        { "hasSession missing",
          [&] { split->showChat(chat); },
          { { "chatId", QVariant::fromValue(chat->id()) } },
          false },
        { "the shown chat's session ended",
          [&] { split->showChat(chat); },
          { { "chatId", QVariant::fromValue(chat->id()) }, { "hasSession", false } },
          true },
        { "the workspace's chat's session ended",
          [&] { split->showWorkspace(workspace); },
          { { "chatId", QVariant::fromValue(chat->id()) }, { "hasSession", false } },
          true },
    };
    for (const Case &c : cases) {
        // Shown afresh for each case, because a case that empties the window would leave the next
        // one nothing to lose.
        c.show();
        // The state is read right after the post with no events pumped, so the window has to react
        // within the call.
        NotificationCenter::shared().post(SessionManager::chatSessionDidChange, c.userInfo);
        // Compares two booleans: for the cases that must not empty the window, any state other
        // than empty passes.
        EXPECT_EQ(split->contentState().kind == Kind::empty, c.empties) << c.what;
        if (c.empties) {
            EXPECT_TRUE(split->inspectorItem()->isCollapsed()) << c.what;
        }
    }
}

// A chat is shown in one window at a time. The second window's request raises the first, which
// already has the chat through its workspace, and leaves the second as it was.
TEST_F(SplitViewTest, AChatShownInAnotherWindowBringsThatWindowForward)
{
    auto *first = newWindow();
    auto *second = newWindow();
    first->splitViewController()->showWorkspace(workspace);
    int raised = 0;
    // Connected after the first window shows its workspace, so the count covers just what the
    // second window's request causes.
    QObject::connect(first, &MainWindowController::broughtToFront, [&] { ++raised; });
    second->splitViewController()->showChat(chat);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(second->splitViewController()->contentState().kind, Kind::empty);
    EXPECT_EQ(first->splitViewController()->contentState().kind, Kind::workspace);

    // Each window keeps its own panes.
    second->splitViewController()->toggleSidebar();
    EXPECT_TRUE(second->splitViewController()->sidebarItem()->isCollapsed());
    EXPECT_FALSE(first->splitViewController()->sidebarItem()->isCollapsed());

    // A closed window hears no more session changes.
    windows.front().reset();
    // The message would empty the first window if that were still there. It goes out with the
    // controller destroyed, so a subscription left behind would be called on a dead object.
    NotificationCenter::shared().post(
        SessionManager::chatSessionDidChange,
        { { "chatId", QVariant::fromValue(chat->id()) }, { "hasSession", false } });
    EXPECT_EQ(second->splitViewController()->contentState().kind, Kind::empty);
}

// Uses a real animation to separate what changes at once from what is checked when the movement is
// over.
TEST_F(SplitViewTest, TogglingTheSidebarTwiceReturnsAndTheStateFollowsTheAnimation)
{
    auto *split = newWindow()->splitViewController();
    split->setAnimationDuration(200);
    split->showChat(chat);
    // Showing the chat opens the inspector, now with an animation. Waiting for it leaves the
    // sidebar as the pane that moves next.
    ASSERT_TRUE(waitUntil([&] { return !split->inspectorItem()->isAnimating(); }));
    auto *chatView = split->chatViewController();
    split->toggleSidebar();
    // The item reports its target as soon as the toggle is called, while the window state and the
    // widget's visibility are read after the animation has ended.
    EXPECT_TRUE(split->sidebarItem()->isCollapsed());
    ASSERT_TRUE(waitUntil([&] { return !split->sidebarItem()->isAnimating(); }));
    EXPECT_TRUE(split->windowState()->isSidebarCollapsed());
    EXPECT_FALSE(split->sidebarItem()->widget()->isVisible());
    // isVisibleTo() asks whether the button would show inside the chat view, whatever the state of
    // the windows around it. The button stands in for the sidebar and goes again when the sidebar
    // returns.
    EXPECT_TRUE(chatView->sidebarButton()->isVisibleTo(chatView->view()));
    split->toggleSidebar();
    ASSERT_TRUE(waitUntil([&] { return !split->sidebarItem()->isAnimating(); }));
    EXPECT_FALSE(split->sidebarItem()->isCollapsed());
    EXPECT_FALSE(split->windowState()->isSidebarCollapsed());
    EXPECT_TRUE(split->sidebarItem()->widget()->isVisible());
    // The pane must come back at a usable width and not just be marked as open.
    EXPECT_GE(split->view()->sizes()[0], MainSplitViewController::sidebarMinimum);
    EXPECT_FALSE(chatView->sidebarButton()->isVisibleTo(chatView->view()));
}

// The empty state has a sidebar button of its own, shown while the sidebar is collapsed; clicking
// it has to undo the collapse and hide the button.
TEST_F(SplitViewTest, TheEmptyStateButtonBringsTheSidebarBack)
{
    auto *split = newWindow()->splitViewController();
    EmptyStateView *empty = split->emptyStateView();
    EXPECT_FALSE(empty->sidebarButton()->isVisible());
    split->toggleSidebar();
    processEvents(10); // the view renders on the next turn
    EXPECT_TRUE(empty->sidebarButton()->isVisible());
    EXPECT_EQ(empty->sidebarButton()->pos(), QPoint(8, 6));
    empty->sidebarButton()->click();
    processEvents(10);
    EXPECT_FALSE(split->sidebarItem()->isCollapsed());
    EXPECT_FALSE(empty->sidebarButton()->isVisible());
}

} // namespace
