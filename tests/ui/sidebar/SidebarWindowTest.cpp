// The sidebar in a real main window: a project from the folder chooser, a worktree workspace from
// the real sheet, and its archive through the confirmation, over a real store and real git.

#include "SidebarTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "platform/UsageReporter.h"
#include "ui/chat/ChatViewController.h"
#include "ui/foundation/RecordTreeModel.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace corvane;
using namespace corvane::test;
using store::Ref;

namespace {

// Keeps the signal names in arrival order and drops their parameters, so a test can ask whether an
// event was reported but not with what details.
struct UsageRecorder : UsageReporter {
    QStringList names;
    void signal(const QString &name, const Parameters &) override { names << name; }
};

// Fires the actions whose text equals the title exactly, and looks only at the menu's own entries,
// not into submenus. A title that matches nothing is passed over silently, so a renamed entry
// shows up as a failure in the caller's next assertion.
void trigger(QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (action->text() == title)
            action->trigger();
}

} // namespace

// Each test saves its records first and then builds the main window over the same container, so
// the window starts from stored data. The tests drive it through real mouse and key events, and
// wait with waitUntil wherever git or queued events must finish before the next step.
class SidebarWindowTest : public SidebarTest
{
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        // Installed before a test creates its window, so signals sent while the window is being
        // built are recorded too.
        UsageReporter::setShared(&usage);
    }
    void TearDown() override
    {
        // The window goes first, while the store and the reporter it works with still exist. The
        // events left in the queue then run before either is taken away.
        window.reset();
        processEvents();
        // The shared reporter points at a member of this fixture, so it must be cleared before the
        // fixture is destroyed.
        UsageReporter::setShared(nullptr);
        SidebarTest::TearDown();
    }
    // Declared before the window, so it is destroyed after it.
    UsageRecorder usage;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(SidebarWindowTest, FromAChosenFolderToAnArchivedWorktreeWorkspace)
{
    auto profile = addProfile("Work", 0, true);
    profile->setLastLoginAt(clock.now());
    context().save();
    const QString repo = makeRepo("shop");
    // A new worktree branch needs a commit to start from.
    commitFile(repo, "README.md", "shop\n");

    // At this point the store holds a profile and no project, which is why the page must show its
    // empty state below.
    window = std::make_unique<MainWindowController>(container, 1);
    MainSplitViewController *split = window->splitViewController();
    // Without animation the layout does not change over time, so the row positions computed for
    // clicks further down stay true.
    split->setAnimationDuration(0);
    window->showWindow();
    processEvents();
    SidebarView *sidebar = split->sidebarView();
    SidebarViewModel *sidebarModel = split->sidebarModel();
    ProfileProjectListPage *page = sidebar->currentPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->emptyState()->isVisible());

    // Add the project through the page's own button and the folder chooser.
    QString asked;
    // Stands in for the folder dialog, which would otherwise block the test. It keeps the message
    // it was given and answers with the repo at once.
    page->setFolderChooser([&](QWidget *, const QString &message) -> std::optional<QString> {
        asked = message;
        return repo;
    });
    QTest::mouseClick(page->findChild<QPushButton *>("emptyAddProject"), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(asked, "Select a folder for your project");
    ASSERT_EQ(sidebarModel->projects().size(), 1u);
    const auto project = sidebarModel->projects().front();
    auto *treeModel = page->treeModel();
    // A persistent index follows the project's row while workspaces are added and removed beneath
    // it. It is used until the archive is done, long after a plain index could have gone stale.
    const QPersistentModelIndex projectIndex = treeModel->index(0, 0);
    EXPECT_TRUE(page->tree()->isExpanded(projectIndex));
    // The one row is the workspace that was created along with the project.
    ASSERT_EQ(treeModel->rowCount(projectIndex), 1);
    // This has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(sidebarModel->selectedWorkspaceId());
    const auto first = sidebarModel->workspace(*sidebarModel->selectedWorkspaceId());
    EXPECT_EQ(first->name(), "New Workspace");
    ASSERT_FALSE(first->activeChats().empty());
    const auto chat = first->activeChats().front();
    EXPECT_EQ(sidebarModel->selectedChatId(), chat->id());
    // The window shows that chat.
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::chat);
    EXPECT_EQ(split->contentState().chat, chat);
    EXPECT_EQ(split->contentController(), split->chatViewController()->view());
    EXPECT_TRUE(usage.names.contains("project.created"));
    EXPECT_TRUE(usage.names.contains("chat.created"));

    // A worktree workspace through the project menu and the real sheet.
    {
        // The menu belongs to the caller and is destroyed at the end of this block. The sheet it
        // opened belongs to the sidebar and stays.
        std::unique_ptr<QMenu> menu(page->projectMenu(project));
        trigger(*menu, "New Worktree Workspace");
    }
    auto *sheet = qobject_cast<NewChatSheetView *>(sidebar->sheet());
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->branchNameField(), "feature/cart");
    // The button is enabled only some time after the name is typed, and a click on a disabled
    // button does nothing. The wait is long because real git is at work.
    ASSERT_TRUE(waitUntil([&] { return sheet->createButton()->isEnabled(); }, 30000));
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sidebar->sheet(); }, 30000));
    EXPECT_FALSE(sidebar->state()->newChatRequest());
    // The tree may follow a moment after the sheet closes. Two rows are the first workspace and
    // the new one.
    ASSERT_TRUE(waitUntil([&] { return treeModel->rowCount(projectIndex) == 2; }));
    // Creating the worktree workspace also selected it, so the selection leads to the new record,
    // which is named after its branch.
    const auto worktree = sidebarModel->workspace(*sidebarModel->selectedWorkspaceId());
    ASSERT_TRUE(worktree);
    EXPECT_EQ(worktree->name(), "feature/cart");
    ASSERT_TRUE(worktree->usesWorktree() && worktree->worktreePath());
    const QString folder = *worktree->worktreePath();
    EXPECT_TRUE(QFileInfo::exists(folder));
    // The project's first workspace opened as a chat; this one opens as a workspace.
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::workspace);

    // Dirty it, then archive from its row's hover button: the warning, confirm, the row leaves.
    writeFile(folder, "cart.txt", "work in progress\n");
    QTreeView *tree = page->tree();
    QModelIndex row;
    // The row is found by its record id, so the test does not depend on where a new workspace is
    // sorted.
    for (int i = 0; i < treeModel->rowCount(projectIndex); ++i)
        if (treeModel->index(i, 0, projectIndex).data(sidebar_roles::recordId) == QVariant(worktree->id()))
            row = treeModel->index(i, 0, projectIndex);
    ASSERT_TRUE(row.isValid());
    // visualRect leaves out the tree's indentation, while the button's position is worked out from
    // the full width of the row. QRect's right edge is inclusive: a viewport 300 wide gives left 0
    // and right 299, which is a width of 300.
    QRect rect = tree->visualRect(row);
    rect.setLeft(0);
    rect.setRight(tree->viewport()->width() - 1);
    const QPoint button = WorkspaceRowView::hoverButtonRect(rect).center();
    // The move without a pressed button comes first, so the view knows the pointer is over the row
    // before the click lands on its hover button. It is sent straight to the viewport and does not
    // depend on where the real pointer is.
    auto clickHoverButton = [&] {
        QMouseEvent hover(QEvent::MouseMove, button, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &hover);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, button);
    };
    // The window shows the new workspace's chat, so it has a live session: the button closes it
    // first, and archives once the row has none.
    ASSERT_TRUE(waitUntil([&] { return row.data(sidebar_roles::hasSession).toBool(); }));
    clickHoverButton();
    ASSERT_TRUE(waitUntil([&] { return !row.data(sidebar_roles::hasSession).toBool(); }));
    // The first click only closed the session, so no question may have come up yet.
    EXPECT_EQ(sidebar->confirmation(), nullptr);
    clickHoverButton();
    // The box is read as soon as it exists and already names the uncommitted changes, so git must
    // have looked at the worktree before it appears. Hence the longer limit.
    ASSERT_TRUE(waitUntil([&] { return sidebar->confirmation() != nullptr; }, 30000));
    QMessageBox *box = sidebar->confirmation();
    EXPECT_EQ(box->text(), "Archive \"feature/cart\"?");
    EXPECT_TRUE(box->informativeText().contains("This worktree has uncommitted changes"));
    box->findChild<QPushButton *>("destructiveButton")->click();
    // The records are archived first, the worktree removed after: wait for the whole archive.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The row count falls from 2 to 1, and the id leaves the archiving set when the work
            // ends. Waiting for isArchived alone could reach the folder check below while git is
            // still deleting.
            return worktree->isArchived() && treeModel->rowCount(projectIndex) == 1
                && sidebarModel->archivingWorkspaceIds().isEmpty();
        },
        30000));
    EXPECT_FALSE(sidebar->state()->workspacePendingArchive());
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A reopened store has it archived and the first workspace as it was.
    window.reset();
    processEvents();
    // The window is already gone, so nothing in it holds on to the store being replaced.
    reopenStore();
    // The old references serve only for their ids; the records that are checked come from the
    // reopened store.
    EXPECT_TRUE(stored<Workspace>(worktree->id())->isArchived());
    EXPECT_FALSE(stored<Workspace>(first->id())->isArchived());
}

// Once Create is clicked, the result no longer depends on the sheet: Cancel, Escape and even
// deleting the sheet must still end in a stored, selected workspace with its worktree on disk.
TEST_F(SidebarWindowTest, ACreationUnderWayIsFiledWhateverTheSheetDoes)
{
    auto profile = addProfile("Work", 0, true);
    profile->setLastLoginAt(clock.now());
    auto project = addProject("shop", profile, 0, makeRepo("shop"));
    commitFile(project->path().toLocalFile(), "README.md", "shop\n");
    context().save();

    window = std::make_unique<MainWindowController>(container, 1);
    MainSplitViewController *split = window->splitViewController();
    split->setAnimationDuration(0);
    window->showWindow();
    processEvents();
    SidebarView *sidebar = split->sidebarView();
    ProfileProjectListPage *page = sidebar->currentPage();
    ASSERT_TRUE(page);
    {
        std::unique_ptr<QMenu> menu(page->projectMenu(project));
        trigger(*menu, "New Worktree Workspace");
    }
    auto *sheet = qobject_cast<NewChatSheetView *>(sidebar->sheet());
    ASSERT_TRUE(sheet);
    const QString branch = QStringLiteral("caf\u00e9/\u00fcber-cart");
    // With key code 0 only the text of the event counts, so letters without a plain key of their
    // own reach the field unchanged. Each accented letter here is a single QChar, so one event per
    // QChar does not split a character.
    for (const QChar c : branch) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(sheet->branchNameField(), &press);
    }
    // Makes sure the accented name reached the model intact, because the search for the finished
    // workspace compares against the same string.
    ASSERT_EQ(sheet->model().branchName(), branch);
    ASSERT_TRUE(waitUntil([&] { return sheet->createButton()->isEnabled(); }, 30000));
    // Becomes null when the sheet is deleted, which can happen by itself if git finishes early.
    // From the wait below on, the sheet is reached only through this pointer.
    const QPointer<NewChatSheetView> guard(sheet);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);

    // While git works, Cancel and Escape ask nothing: the sheet stays, and Cancel turns off.
    sheet->cancelButton()->click();
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(guard);
    EXPECT_EQ(sidebar->sheet(), sheet);
    // Git may finish before Cancel is ever seen disabled, so the wait also ends when the sheet is
    // gone or has stopped creating. Without those two ways out a fast run would time out.
    ASSERT_TRUE(waitUntil(
        [&] { return !guard || !guard->model().isCreating() || !guard->cancelButton()->isEnabled(); }));
    // Cancel's state means something only while the creation is still running; in the other two
    // cases there is nothing to check.
    if (guard && guard->model().isCreating()) {
        EXPECT_FALSE(guard->cancelButton()->isEnabled());
    }
    // Even a sheet that goes away (its window closing) leaves the creation to be filed.
    delete guard.data();

    // Goes through the project's workspaces anew on each call, since the record appears only when
    // the creation ends. Until then the result is null, which is what the wait tests for.
    const auto filed = [&]() -> Ref<Workspace> {
        for (const auto &workspace : project->workspaces())
            if (workspace->name() == branch)
                return workspace;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return filed() != nullptr; }, 30000));
    const auto workspace = filed();
    ASSERT_TRUE(workspace->usesWorktree() && workspace->worktreePath());
    EXPECT_TRUE(QFileInfo::exists(*workspace->worktreePath()));
    // The selection and the cleared request show that the remaining steps ran too, although the
    // sheet that started them was deleted.
    EXPECT_EQ(split->sidebarModel()->selectedWorkspaceId(), workspace->id());
    EXPECT_FALSE(sidebar->state()->newChatRequest());
}

// Closing the shown workspace's sessions, from its row's hover button or from its menu, shows its
// project's page with the project highlighted in the sidebar.
TEST_F(SidebarWindowTest, ClosingTheShownWorkspaceSelectsItsProjectWhicheverWay)
{
    auto profile = addProfile("Work", 0, true);
    profile->setLastLoginAt(clock.now());
    auto project = addProject("shop", profile, 0, makeRepo("shop"));
    commitFile(project->path().toLocalFile(), "README.md", "shop\n");
    // A row under a collapsed parent has an empty visual rectangle, so the project must be open
    // for the click positions below to be usable.
    project->setIsExpanded(true);
    auto workspace = addWorkspace(project);
    addChat(workspace, "cart");
    context().save();

    window = std::make_unique<MainWindowController>(container, 1);
    MainSplitViewController *split = window->splitViewController();
    split->setAnimationDuration(0);
    window->showWindow();
    processEvents();
    SidebarView *sidebar = split->sidebarView();
    SidebarViewModel *sidebarModel = split->sidebarModel();
    ProfileProjectListPage *page = sidebar->currentPage();
    ASSERT_TRUE(page);
    QTreeView *tree = page->tree();
    auto *treeModel = page->treeModel();
    const QPersistentModelIndex projectIndex = treeModel->index(0, 0);
    // Both conditions are needed before measuring: the row must exist, and its parent must be
    // expanded for it to have a place on screen.
    ASSERT_TRUE(
        waitUntil([&] { return treeModel->rowCount(projectIndex) == 1 && tree->isExpanded(projectIndex); }));
    const QPersistentModelIndex row = treeModel->index(0, 0, projectIndex);
    // Measured once for both rounds. With one project and one workspace the row does not move
    // between them.
    QRect rect = tree->visualRect(row);
    rect.setLeft(0);
    rect.setRight(tree->viewport()->width() - 1);

    // One way of closing the sessions, with a name that SCOPED_TRACE adds to a failure so it is
    // clear which way broke.
    struct Road {
        const char *name;
        std::function<void()> close;
    };
    const Road roads[] = {
        { "hover button",
          [&] {
              const QPoint button = WorkspaceRowView::hoverButtonRect(rect).center();
              QMouseEvent hover(QEvent::MouseMove, button, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
              QApplication::sendEvent(tree->viewport(), &hover);
              QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, button);
          } },
        { "menu",
          [&] {
              std::unique_ptr<QMenu> menu(page->workspaceMenu(workspace));
              trigger(*menu, "Close Sessions");
          } },
    };
    // Both ways run in the same window, so the second round starts from the project page the first
    // one left and also proves that the workspace can be shown again from there.
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // Show the workspace by clicking its row; showing its chat starts a session.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 40, rect.center().y()));
        ASSERT_TRUE(waitUntil([&] { return sidebarModel->selectedWorkspaceId() == workspace->id(); }));
        // There must be a live session before closing, or the wait for its end would pass at once
        // and prove nothing.
        ASSERT_TRUE(waitUntil([&] { return row.data(sidebar_roles::hasSession).toBool(); }));
        EXPECT_FALSE(sidebar->state()->selectedOverviewProjectId());
        EXPECT_FALSE(sidebarModel->selectedProjectId());

        road.close();
        ASSERT_TRUE(waitUntil([&] { return !row.data(sidebar_roles::hasSession).toBool(); }));
        // Lets queued work triggered by the closing run before the content and the selection are
        // compared.
        processEvents();
        EXPECT_EQ(split->contentState().kind, ContentState::Kind::projectInfo);
        EXPECT_EQ(split->contentState().project, project);
        EXPECT_EQ(sidebarModel->selectedWorkspaceId(), std::nullopt);
        // The sidebar's state and the view model each report a selected project. Both are checked,
        // so that the highlight and the content cannot drift apart.
        EXPECT_EQ(sidebar->state()->selectedOverviewProjectId(), std::optional<QUuid>(project->id()));
        EXPECT_EQ(sidebarModel->selectedProjectId(), std::optional<QUuid>(project->id()));
    }
    // Showing a workspace again leaves no project selected.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 40, rect.center().y()));
    ASSERT_TRUE(waitUntil([&] { return sidebarModel->selectedWorkspaceId() == workspace->id(); }));
    EXPECT_EQ(sidebarModel->selectedProjectId(), std::nullopt);
    EXPECT_EQ(sidebar->state()->selectedOverviewProjectId(), std::nullopt);
}
