/*
 * Drives whole main windows over a store with one project and two workspaces, and checks what
 * their inspectors show. A test opens a window through the fixture, moves it by calls, sidebar
 * signals or clicks, and then reads that window's own inspector model and view. Open files, by
 * contrast, are held in a shared service under their workspace's id, so the tests that open one
 * close it again. Directory listings and git status arrive some time after the action that causes
 * them and are waited for, while selections are read straight after the call.
 */
#include "AppTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/SplitItem.h"
#include "git/OpenFileService.h"
#include "model/Skill.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/KestoButton.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FilesView.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillInfoInspectorView.h"
#include "ui/inspector/SkillVersionHistoryView.h"
#include "ui/sidebar/SidebarView.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = ContentState::Kind;

// Each workspace has one chat, so a window can be sent to either workspace directly or through its
// chat.
class InspectorWindowTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        project = addProject("p");
        // The record alone makes no folder on disk, and the file tests write into this one and run
        // git there.
        QDir().mkpath(project->path().toLocalFile());
        workspace = addWorkspace("Feature", project);
        chat = addChat("Talk", project);
        chat->setWorkspace(workspace);
        other = addWorkspace("Other", project);
        otherChat = addChat("Elsewhere", project);
        otherChat->setWorkspace(other);
        context().save();
    }
    void TearDown() override
    {
        // The windows work on the base class's container, so they are destroyed before it is torn
        // down.
        windows.clear();
        AppStoreTest::TearDown();
    }
    // The fixture keeps the window, so the returned controller is valid until TearDown.
    MainSplitViewController *newWindow()
    {
        // The number is taken before the window is added to the list: the first window gets 1, the
        // second 2.
        windows.push_back(std::make_unique<MainWindowController>(m_container, int(windows.size()) + 1));
        auto *controller = windows.back().get();
        // Set before the window shows, so that a pane's collapsed state and width are final as
        // soon as a call returns.
        controller->splitViewController()->setAnimationDuration(0);
        controller->showWindow();
        return controller->splitViewController();
    }
    // Only the record is made; no SKILL.md is written at the path it names.
    store::Ref<Skill> newSkill()
    {
        return context().insert(
            store::make<Skill>(QUuid::createUuid(), "review", std::nullopt, std::nullopt, std::nullopt,
                               QStringList(), SkillType::modelInvoked, tempPath("skills/review/SKILL.md"),
                               SkillSourceKind::personal, std::nullopt, QDateTime::currentDateTimeUtc(), 0));
    }

    store::Ref<Project> project;
    store::Ref<Workspace> workspace, other;
    store::Ref<Chat> chat, otherChat;
    std::vector<std::unique_ptr<MainWindowController>> windows;
};

TEST_F(InspectorWindowTest, TheInspectorFollowsTheWindowsWorkspaceChatAndClearSelection)
{
    auto *split = newWindow();
    InspectorViewModel *inspector = split->inspectorModel();
    split->showWorkspace(workspace);
    EXPECT_EQ(inspector->currentWorkspace(), workspace);
    // The workspace works in the project's own folder here, so that is the path expected.
    EXPECT_EQ(inspector->workingDirectory(), project->path());
    EXPECT_TRUE(split->inspectorView()->isVisible());

    // A chat of another workspace: that workspace's record, not the old one over its folder.
    split->showChat(otherChat);
    EXPECT_EQ(inspector->currentWorkspace(), other);

    // Leaving for the overview lets the session go; the workspace stays until the clear.
    split->showProjectInfo(project);
    EXPECT_FALSE(inspector->workingDirectory());
    EXPECT_EQ(inspector->currentWorkspace(), other);
    split->showWorkspace(workspace);
    // The sidebar's signal is emitted instead of calling the window, so its connection to the
    // window is tested too.
    emit split->sidebarView()->onClearSelection();
    EXPECT_FALSE(inspector->currentWorkspace());
    EXPECT_EQ(split->contentState().kind, Kind::empty);
}

TEST_F(InspectorWindowTest, SkillsShowInTheInspectorUntilAChatTakesTheWindowBack)
{
    auto *split = newWindow();
    InspectorViewModel *inspector = split->inspectorModel();
    split->showTool("skills");
    // Has to hold before the selection, or finding the pane open afterwards would prove nothing.
    ASSERT_TRUE(split->inspectorItem()->isCollapsed());
    const auto skill = newSkill();
    split->selectSkillForInspector(skill);
    EXPECT_FALSE(split->inspectorItem()->isCollapsed());
    EXPECT_EQ(inspector->selectedSkill(), skill);
    // Rendered by hand so that the mode can be read at once, without waiting for the event loop.
    split->inspectorView()->render();
    EXPECT_EQ(split->inspectorView()->mode(), InspectorMode::skill);
    // The skill's own pages, not stand-ins.
    auto *info = qobject_cast<SkillInfoInspectorView *>(split->inspectorView()->skillPages()->widget(0));
    // The cast gives null for a widget of another type, so this also checks which page stands at
    // index 0.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nameLabel()->text(), skill->name());
    EXPECT_TRUE(qobject_cast<SkillVersionHistoryView *>(split->inspectorView()->skillPages()->widget(2)));
    // Selecting no skill closes the pane again, as the tools page has nothing else to show in it.
    split->selectSkillForInspector(nullptr);
    EXPECT_TRUE(split->inspectorItem()->isCollapsed());

    // Coming back to a chat clears the skill, so the workspace pages show again.
    split->selectSkillForInspector(skill);
    split->showWorkspace(workspace);
    EXPECT_FALSE(inspector->selectedSkill());

    // The panel's own toggle closes the pane.
    split->inspectorView()->toggleButton()->click();
    EXPECT_TRUE(split->inspectorItem()->isCollapsed());
}

TEST_F(InspectorWindowTest, EachWindowKeepsItsOwnInspector)
{
    auto *first = newWindow();
    auto *second = newWindow();
    first->showWorkspace(workspace);
    second->showWorkspace(other);
    EXPECT_NE(first->inspectorModel(), second->inspectorModel());
    EXPECT_EQ(first->inspectorModel()->currentWorkspace(), workspace);
    EXPECT_EQ(second->inspectorModel()->currentWorkspace(), other);
    first->inspectorModel()->setSelectedTab(InspectorTab::modified);
    // Nothing has set a tab in the second window, so it still has the one it started with.
    EXPECT_EQ(second->inspectorModel()->selectedTab(), InspectorTab::files);
}

} // namespace

namespace {

TEST_F(InspectorWindowTest, AFileClickedInTheFilesTabOpensForThisWindowsWorkspace)
{
    QFile file(project->path().toLocalFile() + "/notes.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello\n");
    file.close();
    auto *first = newWindow();
    auto *second = newWindow();
    first->showWorkspace(workspace);
    second->showWorkspace(other); // the last workspace any window showed
    FilesView *files = first->inspectorView()->filesView();
    // The folder is listed in the background, so there may be no rows yet when the window shows.
    ASSERT_TRUE(waitUntil([&] { return files->itemModel()->rowCount() > 0; }, 10000));
    EXPECT_EQ(first->inspectorView()->workspacePages()->currentWidget(), files);
    const QModelIndex row = files->itemModel()->indexOf(QUrl::fromLocalFile(file.fileName()));
    ASSERT_TRUE(row.isValid());
    files->clickRow(row);
    const OpenFilePtr active = OpenFileService::shared().activeFile(workspace->id());
    ASSERT_TRUE(active);
    EXPECT_EQ(active->url, QUrl::fromLocalFile(file.fileName()));
    // Both workspaces lie over the same folder, so the file's path cannot tell them apart; only
    // the workspace id the file was opened under does.
    EXPECT_FALSE(OpenFileService::shared().activeFile(other->id()));
    // The service outlives the test, so the file is closed under the same url and workspace id it
    // was opened with.
    OpenFileService::shared().close(active->url, workspace->id(), false);
}

} // namespace

namespace {

TEST_F(InspectorWindowTest, FromTheSidebarThroughTheFilesTabToASavedModifiedFile)
{
    const QString folder = project->path().toLocalFile();
    // One process object runs the commands in turn, so each must have finished before the next
    // starts.
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start("git", { "init", "-q" });
    ASSERT_TRUE(git.waitForFinished(30000));
    QFile file(folder + "/notes.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello\n");
    file.close();
    git.start("git", { "-c", "user.name=t", "-c", "user.email=t@t", "add", "notes.txt" });
    ASSERT_TRUE(git.waitForFinished(30000));
    // The file is committed so that the later edit counts as a change to a tracked file. The name
    // and mail are given on the command line because a commit needs them and the machine may have
    // none configured.
    git.start("git", { "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "first" });
    ASSERT_TRUE(git.waitForFinished(30000));

    auto *split = newWindow();
    emit split->sidebarView()->onSelectWorkspace(workspace);
    EXPECT_FALSE(split->inspectorItem()->isCollapsed());
    FilesView *files = split->inspectorView()->filesView();
    EXPECT_EQ(split->inspectorView()->workspacePages()->currentWidget(), files);
    // Waits for the row of this very file, not just for any row.
    ASSERT_TRUE(waitUntil(
        [&] { return files->itemModel()->indexOf(QUrl::fromLocalFile(file.fileName())).isValid(); }, 10000));
    // The index is looked up again rather than kept from the wait, since a model index is not
    // meant to be held while the model may change.
    files->clickRow(files->itemModel()->indexOf(QUrl::fromLocalFile(file.fileName())));

    auto *editor
        = qobject_cast<WorkspaceFileEditorViewController *>(split->chatViewController()->fileEditorOverlay());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textView()->toPlainText(), "hello\n");
    // From the end of the text, after the line break, the typed letter makes "hello\nw"; at the
    // start it would make "whello\n".
    editor->textView()->moveCursor(QTextCursor::End);
    // The key code is 0 because the editor inserts the event's text, not its key.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, "w");
    // sendEvent delivers before it returns and goes straight to the editor, so neither keyboard
    // focus nor a wait is needed.
    QCoreApplication::sendEvent(editor->textView(), &typed);
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
    QCoreApplication::sendEvent(editor->textView(), &save);
    // Read back from disk, not from the editor, to show that Ctrl+S wrote the file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "hello\nw");
    file.close();
    InspectorViewModel *inspector = split->inspectorModel();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The list is fetched anew on each try, as the status is refreshed some time after the
            // save. Paths in it are relative to the repository, hence the bare file name.
            const auto modified = inspector->modifiedFiles();
            return std::any_of(modified.cbegin(), modified.cend(),
                               [](const GitFileStatus &status) { return status.path == "notes.txt"; });
        },
        15000));
    OpenFileService::shared().close(QUrl::fromLocalFile(file.fileName()), workspace->id(), false);
}

} // namespace
