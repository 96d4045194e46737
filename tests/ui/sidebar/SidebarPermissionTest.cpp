// A chat in a real main window that the fake claude holds on a permission question: its workspace
// row turns orange and spins, the row's hover button is the one that closes sessions, and clicking
// it ends the tool.

#include "SidebarTestSupport.h"

#include "FakeAgentTool.h"
#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatTextView.h"
#include "ui/chat/ChatViewController.h"
#include "ui/foundation/RecordTreeModel.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTest>
#include <QTreeView>

using namespace corvane;
using namespace corvane::test;

namespace {

// Builds one scenario step from a line of JSON, placed under "out". Text that does not parse would
// give an empty object without an error, so a typing slip shows up later as a tool that says
// nothing useful.
QJsonObject out(const char *json)
{
    return QJsonObject { { "out", QJsonDocument::fromJson(json).object() } };
}

} // namespace

// Puts a fake agent tool in the place of the real one and gives the test a main window. Both are
// members, so TearDown can take things down in a fixed order.
class SidebarPermissionTest : public SidebarTest
{
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
        // The locator is shared by the whole process, so whatever starts an agent from now on
        // finds the fake; TearDown has to undo this for later tests.
        ToolLocator::setShared(fakeTool->locator());
    }
    void TearDown() override
    {
        // The window goes first so that no view watches the sessions being closed, and the events
        // that closing leaves behind run while the fake is still installed. The shared locator is
        // cleared before the fixture's members, the fake among them, are destroyed.
        window.reset();
        manager->closeAll();
        processEvents();
        ToolLocator::setShared(nullptr);
        SidebarTest::TearDown();
    }
    // Reads the fake's record anew on each call, so it can be polled while the tool is still
    // running.
    QStringList recordedEvents() const
    {
        QStringList events;
        for (const QJsonObject &entry : fakeTool->recorded())
            events << entry.value("event").toString();
        return events;
    }
    std::unique_ptr<test::FakeAgentTool> fakeTool;
    std::unique_ptr<MainWindowController> window;
};

// Follows one permission question from the typed message to the closed session, through the real
// window, the session manager and a separate tool process.
TEST_F(SidebarPermissionTest, AChatWaitingForAPermissionShowsOnItsRowUntilItsSessionsAreClosed)
{
    QFile scenario(tempPath("scenario.json"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    // The tool waits for the user's message, announces its session, asks to run a command and then
    // waits for an answer to request r1. The test never gives that answer, so the question stays
    // open until the sessions are closed. Recording the termination signal lets the test see how
    // the tool was ended.
    scenario.write(
        QJsonDocument(
            QJsonObject {
                { "onSigterm", "record" },
                { "steps",
                  QJsonArray {
                      QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
                      out(R"({"type":"system","subtype":"init","session_id":"s1","model":"opus","tools":["Bash"]})"),
                      out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"),
                      out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"},"tool_use_id":"t1"}})"),
                      QJsonObject { { "waitStdin", "\"r1\"" } },
                  } },
            })
            .toJson());
    // Closing writes out what is buffered, so the scenario is complete on disk before a tool can
    // read it.
    scenario.close();
    auto profile = addProfile("Work", 0, true);
    profile->setLastLoginAt(clock.now());
    const QString repo = makeRepo("shop");
    commitFile(repo, "README.md", "shop\n");
    auto project = addProject("shop", profile, 0, repo);
    auto workspace = addWorkspace(project);
    auto chat = addChat(workspace, "Fix login");
    context().save();

    window = std::make_unique<MainWindowController>(container, 1);
    MainSplitViewController *split = window->splitViewController();
    // With no animation the split view reaches its final layout at once, which matters for the row
    // positions computed below.
    split->setAnimationDuration(0);
    window->showWindow();
    split->showChat(chat);
    processEvents(20);
    ProfileProjectListPage *page = split->sidebarView()->currentPage();
    ASSERT_TRUE(page);
    auto *treeModel = page->treeModel();
    const QModelIndex projectIndex = treeModel->index(0, 0);
    // The workspace row may appear after the project row, and asking for its index too early would
    // give an invalid one.
    ASSERT_TRUE(waitUntil([&] { return treeModel->rowCount(projectIndex) == 1; }));
    // A persistent index follows its row while the tree changes; a plain QModelIndex kept across
    // these event loops could point to the wrong row.
    const QPersistentModelIndex row = treeModel->index(0, 0, projectIndex);
    EXPECT_FALSE(row.data(sidebar_roles::busy).toBool());
    // The workspace is selected in the sidebar, as a click on its row does.
    split->sidebarView()->state()->selectWorkspace(workspace);
    processEvents(20);
    // Makes sure the workspace is selected now, or the check at the end that the selection is gone
    // would prove nothing.
    ASSERT_EQ(split->sidebarModel()->selectedWorkspaceId(), workspace->id());

    ChatInputView *composer = split->chatViewController()->inputView();
    ASSERT_TRUE(composer);
    // Return sends the text, and this is the user message the first step of the scenario waits
    // for.
    QTest::keyClicks(composer->textView(), "List the files");
    QTest::keyClick(composer->textView(), Qt::Key_Return);

    // The question holds the turn: the row is orange and turning.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Fifteen seconds cover starting the tool's process and the exchange with it. If the
            // wait fails, the events recorded so far are printed to show how far the tool got.
            return split->sidebarModel()->activityState(chat->id())
                == ChatActivityState::waitingForPermission;
        },
        15000))
        << recordedEvents().join(",").toStdString();
    // The row learns of the state separately from the model, so it gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return row.data(sidebar_roles::busy).toBool(); }));
    EXPECT_EQ(row.data(sidebar_roles::tint).value<QColor>(), QColor(0xff, 0x95, 0x00));
    EXPECT_TRUE(row.data(sidebar_roles::hasSession).toBool());
    // The symbol is chosen by whether the row has a session, so the value is taken from the row
    // itself.
    EXPECT_EQ(WorkspaceRowView::hoverButtonSymbol(row.data(sidebar_roles::hasSession).toBool()), "xmark");
    EXPECT_TRUE(recordedEvents().contains("start"));

    // Hovering the row and clicking its button closes the sessions: the tool is told to stop.
    QTreeView *tree = page->tree();
    QRect rect = tree->visualRect(row);
    // visualRect() leaves out the indentation of the branch, while the button is placed within the
    // full width of the row. The right edge of a QRect is inclusive, hence the minus one: a
    // viewport 240 wide ends at 239.
    rect.setLeft(0);
    rect.setRight(tree->viewport()->width() - 1);
    const QPoint button = WorkspaceRowView::hoverButtonRect(rect).center();
    // The pointer is moved over the button before the click, as a user's would be, so the row is
    // in its hovered state when the press arrives.
    QMouseEvent hover(QEvent::MouseMove, button, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &hover);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, button);
    ASSERT_TRUE(waitUntil([&] { return !row.data(sidebar_roles::hasSession).toBool(); }, 15000));
    EXPECT_FALSE(manager->isChatActive(chat->id()));
    EXPECT_FALSE(row.data(sidebar_roles::busy).toBool());
    // Either trace counts as being told to stop: the signal, or the end of the tool's input. Which
    // one is recorded depends on how the tool came to its end.
    EXPECT_TRUE(waitUntil(
        [&] { return recordedEvents().contains("sigterm") || recordedEvents().contains("eof"); }, 15000))
        << recordedEvents().join(",").toStdString();
    // No question is put to the user on the way; the click closes the sessions directly.
    EXPECT_EQ(split->sidebarView()->confirmation(), nullptr);
    // The closed workspace is no longer selected; its project is shown.
    EXPECT_FALSE(split->sidebarModel()->selectedWorkspaceId());
    EXPECT_FALSE(split->sidebarModel()->selectedChatId());
    // With no workspace or chat selected, the content area falls back to the project they belonged
    // to.
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::projectInfo);
}
