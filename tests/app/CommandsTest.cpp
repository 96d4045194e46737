// The window's commands: validation and titles, permission answers, new workspaces, closing,
// tool pages and navigation by identifier.

#include "MenuTestSupport.h"

#include "app/SplitItem.h"
#include "session/ChatSession.h"
#include "ui/chat/ChatTextView.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/KestoButton.h"
#include "ui/design/TerminalKeys.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/tools/PinnedToolTab.h"
#include "ui/tools/PinnedToolsGridView.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = ContentState::Kind;

// Requests made here differ only in their id, so a test can tell which one was answered by the id
// alone.
AgentPermissionRequest request(const QString &id)
{
    AgentPermissionRequest r;
    r.requestId = id;
    r.toolName = QStringLiteral("Bash");
    r.toolInput = QJsonObject { { "command", "make" } };
    return r;
}

} // namespace

// Adds a second project to the records of MenuTest, and two helpers: one gives a chat a live
// session whose answers can be read back, the other puts the window in a named content state.
class CommandsTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // With two projects a test can tell which of them a command picked.
        other = addProject("beta");
        context().save();
    }
    // The chat's live session with a recording agent tool.
    RecordingAdapter *startSession(const store::Ref<Chat> &forChat)
    {
        // The session is registered under the chat's id, which is how the tests find it again
        // through existingSession().
        ChatSession *session = sessions->session(forChat->id(), forChat->name(), tempPath());
        auto adapter = std::make_unique<RecordingAdapter>();
        // The plain pointer is taken before the move, since the session owns the adapter from then
        // on. It may be used only while the session keeps this adapter.
        RecordingAdapter *raw = adapter.get();
        session->setAdapter(std::move(adapter));
        session->setClaudeStarted(true);
        session->setClaudeReady(true);
        return raw;
    }
    // Four names stand for content states of their own. Any other string goes to showTool() as a
    // tool's identifier, so a misspelt state name is not caught here.
    void enter(MainSplitViewController *split, const QString &state)
    {
        if (state == "empty")
            split->showEmptyState();
        else if (state == "project")
            split->showProjectInfo(project);
        else if (state == "chat")
            split->showChat(chat);
        else if (state == "workspace")
            split->showWorkspace(workspace);
        else
            split->showTool(state);
        // Work queued by the change of content runs before the caller reads any command's state.
        QCoreApplication::processEvents();
    }

    store::Ref<Project> other;
};

// Each state is entered in turn and the commands' enabled flags are joined into a string of
// digits, so a failure shows the whole row at once. The second half toggles panes and reads the
// titles, then swaps what the commands are sent to.
TEST_F(CommandsTest, ValidationOfEveryStateAndTheToggleTitles)
{
    MainMenu *menu = newWindow()->mainMenu();
    MainSplitViewController *split = windows.back()->splitViewController();
    split->sidebarModel()->loadProjects();
    // The order here is the order of the digits in every row below. A command added in the middle
    // needs a digit at the same place in each row.
    const QList<WindowCommand> columns {
        WindowCommand::toggleInspectorMenu, WindowCommand::toggleTerminalMenu,
        WindowCommand::closeChat,           WindowCommand::focusChatInput,
        WindowCommand::stopAgent,           WindowCommand::newChat,
        WindowCommand::quickOpen,           WindowCommand::denyPermission,
        WindowCommand::toggleSidebarMenu,   WindowCommand::newChatInWorkspace
    };
    // Inspector, terminal, close, focus, stop, new workspace, quick open, deny, sidebar, new chat.
    const struct {
        const char *state;
        // One digit for each entry of `columns`, 1 for enabled. "1000010011" for "skills" reads:
        // inspector, new workspace, sidebar and new chat are enabled, the other six are not.
        // "ports" differs from it only in the first digit, as its page has no inspector to toggle.
        const char *enabled;
    } rows[] = {
        { "empty", "0000010011" },     { "project", "0000010011" }, { "chat", "1111110011" },
        { "workspace", "1111110011" }, { "ports", "0000010011" },   { "skills", "1000010011" },
        { "planner", "1000010011" },   { "pulse", "0000010011" },
    };
    for (const auto &row : rows) {
        enter(split, row.state);
        QString got;
        for (WindowCommand command : columns)
            got += menu->commandAction(command)->isEnabled() ? '1' : '0';
        EXPECT_EQ(got, QString::fromLatin1(row.enabled)) << row.state;
    }

    // Titles follow the panes.
    split->showWorkspace(workspace);
    // No events are processed after the workspace is shown, so the states are brought up to date
    // by hand before the titles are read.
    menu->refreshCommandStates();
    EXPECT_EQ(menu->commandAction(WindowCommand::toggleSidebarMenu)->text(), "Hide Sidebar");
    EXPECT_EQ(menu->commandAction(WindowCommand::toggleInspectorMenu)->text(), "Hide Inspector");
    // No refresh follows these two calls: performing a command has to update the titles itself.
    split->perform(WindowCommand::toggleInspectorMenu);
    split->perform(WindowCommand::toggleSidebarMenu);
    EXPECT_EQ(menu->commandAction(WindowCommand::toggleInspectorMenu)->text(), "Show Inspector");
    EXPECT_EQ(menu->commandAction(WindowCommand::toggleSidebarMenu)->text(), "Show Sidebar");
    EXPECT_EQ(menu->commandAction(WindowCommand::toggleTerminalMenu)->text(), "Show Terminal");
    // The toggle takes its direction from the workspace's record. With the flag already true it
    // asks the target to hide the terminal, not to show it.
    workspace->setIsTerminalVisible(true);
    split->perform(WindowCommand::toggleTerminalMenu);
    EXPECT_EQ(target.calls.last(), "hideTerminal");
    // The chat view has not changed the workspace's panel here; the title follows the record.
    EXPECT_EQ(menu->commandAction(WindowCommand::toggleTerminalMenu)->text(), "Hide Terminal");

    // Without the chat view's side the chat commands are disabled; the panels enable theirs.
    FakePanels panels;
    // Quick open was 0 in every row of the table. With panels installed it is enabled, although
    // the chat target is removed on the next line.
    WindowPanels::install(&panels);
    split->setChatCommandTarget(nullptr);
    EXPECT_FALSE(menu->commandAction(WindowCommand::focusChatInput)->isEnabled());
    EXPECT_TRUE(menu->commandAction(WindowCommand::quickOpen)->isEnabled());
    EXPECT_TRUE(menu->commandAction(WindowCommand::newIssue)->isEnabled());
    split->perform(WindowCommand::newIssue);
    ASSERT_TRUE(split->newIssueController());
    // The sheet opens with a project already chosen, while a workspace is still the shown content.
    EXPECT_EQ(split->newIssueController()->sheetView()->form().selectedProjectId, project->id());
    split->newIssueController()->close();
}

// Two requests arrive for each command, and the command must answer the first and leave the
// second. The last part sends real key presses, to see which widget or command gets a shortcut
// when both could use it.
TEST_F(CommandsTest, PermissionCommandsAnswerTheEarliestArrivedRequest)
{
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    MainMenu *menu = window->mainMenu();
    const struct {
        WindowCommand command;
        bool allowed;
    } cases[] = {
        { WindowCommand::approvePermissionOnce, true },
        { WindowCommand::approvePermissionSession, true },
        { WindowCommand::denyPermission, false },
    };
    for (const auto &c : cases) {
        // A new chat for each case gives it a session and an adapter of its own. The request left
        // unanswered by the case before stays with that case's chat and cannot enable the command
        // here.
        const auto talk = addChat("Talk", project);
        talk->setWorkspace(workspace);
        context().save();
        split->showChat(talk);
        RecordingAdapter *adapter = startSession(talk);
        QCoreApplication::processEvents();
        // A live session is not enough: with no request waiting there is nothing to answer.
        EXPECT_FALSE(menu->commandAction(c.command)->isEnabled());
        QPointer<ChatSession> session = sessions->existingSession(talk->id());
        session->didRequestPermission(request("req-9"));
        session->didRequestPermission(request("req-10"));
        // The menu learns of the requests through the event loop, so its state is read only after
        // a turn of it.
        QCoreApplication::processEvents();
        ASSERT_TRUE(menu->commandAction(c.command)->isEnabled());

        menu->commandAction(c.command)->trigger();
        // Stops the test here if nothing was answered, since the next lines index the first
        // answer.
        ASSERT_EQ(adapter->answers.size(), 1);
        EXPECT_EQ(adapter->answers[0].first, "req-9"); // text order would pick "req-10"
        EXPECT_EQ(adapter->answers[0].second, c.allowed);
        // Two arrived and one was answered, so one is left, and all three commands must stay
        // enabled for it.
        EXPECT_EQ(session->pendingRequests().size(), 1u);
        EXPECT_EQ(session->pendingRequests().begin()->first, "req-10");
        QCoreApplication::processEvents();
        for (WindowCommand command :
             { WindowCommand::approvePermissionOnce, WindowCommand::approvePermissionSession,
               WindowCommand::denyPermission })
            EXPECT_TRUE(menu->commandAction(command)->isEnabled());
    }

    // Ctrl+Y (Allow Once) while typing in the composer, and Ctrl+D in a terminal, which keeps it.
    const auto talk = addChat("Keys", project);
    talk->setWorkspace(workspace);
    context().save();
    split->showChat(talk);
    RecordingAdapter *adapter = startSession(talk);
    QPointer<ChatSession> session = sessions->existingSession(talk->id());
    session->didRequestPermission(request("req-1"));
    session->didRequestPermission(request("req-2"));
    QCoreApplication::processEvents();
    // The shown chat's own composer.
    auto *composer = split->chatViewController()->view()->findChild<ChatTextView *>();
    ASSERT_NE(composer, nullptr);
    composer->setFocus();
    // The key goes to the focused composer itself, so the command has to get it ahead of the text
    // view.
    QTest::keyClick(composer, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(adapter->answers.size(), 1);
    EXPECT_EQ(adapter->answers[0].first, "req-1");

    struct Terminal : QWidget {
        int ctrlD = 0;
        // The comparison adds 1 for D and 0 for any other key, so a press of Ctrl by itself is not
        // counted.
        void keyPressEvent(QKeyEvent *event) override { ctrlD += event->key() == Qt::Key_D; }
    };
    // Created without a parent; the chat's view owns it, and deletes it, once setParent() is
    // called below.
    auto *terminal = new Terminal;
    terminal->setFocusPolicy(Qt::StrongFocus);
    design::markAsTerminal(terminal);
    terminal->setParent(split->chatViewController()->view());
    // Qt hides a widget when its parent changes, and a hidden widget does not get the focus at
    // once, so it is shown before setFocus().
    terminal->show();
    terminal->setFocus();
    QTest::keyClick(terminal, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(terminal->ctrlD, 1);
    // Still the one answer from Ctrl+Y, with "req-2" waiting. Had Ctrl+D also reached the deny
    // command, there would be two answers and no request left.
    EXPECT_EQ(adapter->answers.size(), 1); // not denied
    EXPECT_EQ(session->pendingRequests().size(), 1u);
}

// Each case arranges a sidebar selection and a shown page, then runs the same command and checks
// which project got the workspace. A selected project counts first, then the project of what is
// shown.
TEST_F(CommandsTest, NewWorkspaceTargetsAProjectByTable)
{
    MainSplitViewController *split = newWindow()->splitViewController();
    SidebarViewModel *sidebar = split->sidebarModel();
    sidebar->loadProjects();
    const auto orphan = addChat("Loose", nullptr);
    context().save();
    // Taken from the loaded sidebar, so the test does not depend on how projects are sorted.
    const auto first = sidebar->projects().front();
    struct Case {
        const char *what;
        // Run inside the loop, not while the table is built, so each case starts from the content
        // the one before left and must set all that it relies on.
        std::function<void()> arrange;
        QString expected; // the new workspace's project, empty for none
    };
    const Case cases[] = {
        { "selected project",
          [&] {
              // Showing a chat selects its row, which deselects any project: the project is picked after.
              split->showChat(chat);
              sidebar->setSelectedProjectId(other->id());
          },
          "beta" },
        { "unknown selection on a tool page: the first project",
          [&] {
              // A random id matches no project, and a tool page has none to offer, which leaves
              // the first project in the sidebar.
              sidebar->setSelectedProjectId(QUuid::createUuid());
              split->showTool("ports");
          },
          first->name() },
        { "no selection, the overview",
          [&] {
              sidebar->setSelectedProjectId(std::nullopt);
              split->showProjectInfo(other);
          },
          "beta" },
        { "no selection, a workspace",
          [&] {
              sidebar->setSelectedProjectId(std::nullopt);
              split->showWorkspace(workspace);
          },
          "alpha" },
        { "no selection, a chat without a project",
          [&] {
              // Neither the selection nor the shown chat leads to a project, so no workspace may
              // be made.
              sidebar->setSelectedProjectId(std::nullopt);
              split->showChat(orphan);
          },
          QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Collapsed before every case, so that finding it expanded afterwards can only be the
        // command's doing.
        other->setIsExpanded(false);
        // Some cases already show a workspace, so the kind of content alone would not prove that a
        // new one was made; it is compared with this one.
        const auto before = split->contentState().workspace;
        // Despite its name, newChat makes a workspace, with a chat in it that becomes the selected
        // one.
        split->perform(WindowCommand::newChat);
        const auto &state = split->contentState();
        if (c.expected.isEmpty()) {
            EXPECT_NE(state.kind, Kind::workspace);
            continue;
        }
        ASSERT_EQ(state.kind, Kind::workspace);
        ASSERT_NE(state.workspace, before);
        EXPECT_EQ(state.workspace->name(), "New Workspace");
        EXPECT_EQ(state.workspace->project()->name(), c.expected);
        EXPECT_EQ(sidebar->selectedWorkspaceId(), state.workspace->id());
        EXPECT_EQ(sidebar->selectedChatId(), state.workspace->activeChats().front()->id());
        if (c.expected == "beta") {
            EXPECT_TRUE(other->isExpanded());
        }
    }
}

TEST_F(CommandsTest, CloseActsOnTheShownChatOrWorkspaceOnly)
{
    MainMenu *menu = newWindow()->mainMenu();
    MainSplitViewController *split = windows.back()->splitViewController();
    // The overview and a tool page: nothing, and the item is disabled.
    for (const char *state : { "project", "ports" }) {
        enter(split, state);
        EXPECT_FALSE(menu->commandAction(WindowCommand::closeChat)->isEnabled());
        // Performed directly, past the disabled menu item: the command itself must also do
        // nothing. Closing would leave the empty state, as it does for a chat below.
        split->perform(WindowCommand::closeChat);
        EXPECT_NE(split->contentState().kind, Kind::empty) << state;
    }
    // A chat on its own is archived.
    split->showChat(chat);
    split->perform(WindowCommand::closeChat);
    EXPECT_EQ(split->contentState().kind, Kind::empty);
    EXPECT_EQ(chat->statusRaw(), QString("archived"));
    // A workspace is closed: its chats' sessions end; its records stay.
    const auto talk = addChat("Other", project);
    talk->setWorkspace(workspace);
    context().save();
    split->showWorkspace(workspace);
    startSession(talk);
    // Checked before closing, so that the missing session afterwards proves it was ended and not
    // simply never there.
    ASSERT_TRUE(sessions->existingSession(talk->id()));
    split->perform(WindowCommand::closeChat);
    EXPECT_EQ(split->contentState().kind, Kind::empty);
    EXPECT_FALSE(sessions->existingSession(talk->id()));
    EXPECT_FALSE(workspace->isArchived());
}

// Each tool page is entered from a workspace with the inspector open, then checked for its widget,
// its inspector and a repeated visit. The end checks that a page does not outlive its visit.
TEST_F(CommandsTest, ToolPagesAreRebuiltPerVisitAndPutTheInspectorAway)
{
    MainSplitViewController *split = newWindow()->splitViewController();
    InspectorViewModel *inspector = split->inspectorModel();
    // Every tool has its real page; none has a close button of the window's own.
    const struct {
        const char *tool;
        bool closeButton;
        bool built;
    } tools[] = { { "ports", false, true },  { "terminals", false, true }, { "skills", false, true },
                  { "agents", false, true }, { "flows", false, true },     { "pulse", false, true },
                  { "planner", false, true } };
    for (const auto &t : tools) {
        SCOPED_TRACE(t.tool);
        // The round before may have left the inspector collapsed. Showing the workspace has to
        // bring it back, or the check after showTool() would prove nothing.
        split->showWorkspace(workspace);
        ASSERT_FALSE(split->inspectorItem()->isCollapsed());
        split->showTool(t.tool);
        QWidget *page = split->toolPage(t.tool);
        ASSERT_TRUE(page);
        EXPECT_EQ(split->contentController(), page);
        EXPECT_TRUE(split->inspectorItem()->isCollapsed());
        if (QString(t.tool) == "skills") {
            EXPECT_TRUE(qobject_cast<SkillsOverviewToolView *>(page));
        }
        const auto *notice = page->findChild<QLabel *>();
        // A page without any label counts as built, since `notice` is then null and the left side
        // false. With `built` true, both sides are false.
        EXPECT_EQ(notice && notice->text().contains("not built yet"), !t.built);
        EXPECT_EQ(page->findChild<design::KestoButton *>("toolPageClose") != nullptr, t.closeButton);
        // The inspector toggle works on the skills and planner pages only.
        split->toggleInspector();
        // The page starts with the inspector collapsed. On "skills" the toggle opens it, so
        // isCollapsed() is false; on "ports" the toggle is ignored and it stays true.
        const bool toggles = QString(t.tool) == "skills" || QString(t.tool) == "planner";
        EXPECT_EQ(split->inspectorItem()->isCollapsed(), !toggles);
        // The active tab again changes nothing.
        split->showTool(t.tool);
        // The same widget must come back, and an inspector opened by the toggle must not be
        // collapsed again.
        EXPECT_EQ(split->toolPage(t.tool), page);
        EXPECT_EQ(split->inspectorItem()->isCollapsed(), !toggles);
    }
    // A later visit builds a new page; the old one is deleted.
    QPointer<QWidget> old = split->toolPage("skills");
    split->showWorkspace(workspace);
    inspector->setSelectedSkill(nullptr);
    split->showTool("skills");
    // Deletions put off with deleteLater() wait for an event loop that the test does not run. They
    // are delivered by hand here, so that the QPointer shows whether the old page is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(split->toolPage("skills"));
}

TEST_F(CommandsTest, AGridTabShowsItsToolAndAWorkspaceClearsTheTab)
{
    MainSplitViewController *split = newWindow()->splitViewController();
    auto *grid = qobject_cast<PinnedToolsGridView *>(split->sidebarView()->pinnedTools());
    ASSERT_TRUE(grid);
    PinnedToolTab *ports = grid->tab(QStringLiteral("ports"));
    // A real click on the tab, so the whole way from the grid to the window's content is covered.
    QTest::mouseClick(ports, Qt::LeftButton);
    EXPECT_EQ(split->contentState().kind, Kind::tool);
    EXPECT_EQ(split->contentController(), split->toolPage(QStringLiteral("ports")));
    EXPECT_TRUE(ports->isSelected());

    // Only the sidebar's model is told. The grid's tab and the stored tool id both have to follow
    // from that.
    split->sidebarModel()->setSelectedWorkspaceId(workspace->id());
    EXPECT_FALSE(ports->isSelected());
    EXPECT_FALSE(split->sidebarView()->state()->selectedToolId());
}

// Covers going to chats, messages and workspaces by id: ids without a record, a delayed scroll,
// archived records and a collapsed project.
TEST_F(CommandsTest, NavigationByIdentifier)
{
    ManualClock clock;
    MainSplitViewController *split = newWindow()->splitViewController();
    // The delay before scrolling runs on this clock, so the test moves time itself and can check
    // the exact millisecond.
    split->setClock(clock);
    SidebarViewModel *sidebar = split->sidebarModel();

    // A chat that no longer exists: nothing happens.
    const auto gone = addChat("Gone", project);
    gone->setWorkspace(workspace);
    context().save();
    // Copied while the record still exists; after the removal only the id is used.
    const QUuid goneId = gone->id();
    context().remove(gone);
    context().save();
    split->showTool("ports");
    sidebar->setSelectedChatId(std::nullopt);
    split->navigateToChat(goneId);
    split->navigateToMessage(QUuid::createUuid(), goneId);
    split->navigateToWorkspace(QUuid::createUuid());
    EXPECT_EQ(split->contentState().kind, Kind::tool);
    EXPECT_EQ(sidebar->selectedChatId(), std::nullopt);
    // A failed lookup must not leave a scroll waiting either, as it would fire later on whatever
    // chat is shown then.
    EXPECT_EQ(clock.pendingTimers(), 0);

    // A message: the chat first, the scroll 150 ms later.
    const QUuid message = QUuid::createUuid();
    split->navigateToMessage(message, chat->id());
    EXPECT_EQ(split->contentState().kind, Kind::chat);
    EXPECT_EQ(split->contentState().chat->id(), chat->id());
    EXPECT_EQ(sidebar->selectedWorkspaceId(), workspace->id());
    EXPECT_EQ(sidebar->selectedChatId(), chat->id());
    clock.advance(149);
    EXPECT_TRUE(target.scrolledTo.isEmpty());
    // 149 + 1 = 150 ms: the scroll comes exactly on time, and the list comparison also requires
    // that it came only once.
    clock.advance(1);
    EXPECT_EQ(target.scrolledTo, QList<QUuid>({ message }));

    // Restoring an archived chat of an archived workspace brings both back, in the main context.
    sidebar->archiveChat(chat);
    workspace->setStatusRaw(QStringLiteral("archived"));
    context().save();
    // With the empty state shown first, the chat found in the content below can only come from the
    // restore.
    split->showEmptyState();
    split->restoreAndNavigateToChat(chat->id());
    EXPECT_EQ(chat->statusRaw(), QString("active"));
    EXPECT_FALSE(workspace->isArchived());
    EXPECT_EQ(split->contentState().chat, chat);

    // A chat without a workspace gets one named after it, holding only that chat.
    const auto loose = addChat("Loose", project);
    loose->setStatusRaw(QStringLiteral("archived"));
    context().save();
    split->restoreAndNavigateToChat(loose->id());
    // The next lines dereference the workspace, so the test ends here if none was made.
    ASSERT_TRUE(loose->workspace());
    EXPECT_EQ(loose->workspace()->name(), "Loose");
    EXPECT_EQ(loose->workspace()->chats().size(), 1);
    EXPECT_EQ(split->contentState().chat, loose);

    // Revealing a workspace expands its project.
    project->setIsExpanded(false);
    context().save();
    split->revealWorkspace(workspace);
    EXPECT_TRUE(project->isExpanded());
    EXPECT_EQ(split->contentState().kind, Kind::workspace);
    EXPECT_EQ(sidebar->selectedWorkspaceId(), workspace->id());
}
