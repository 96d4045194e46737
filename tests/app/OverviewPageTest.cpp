#include "AppTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "git/GitWorktree.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/KestoButton.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/overview/OverviewBranchesSection.h"
#include "ui/overview/OverviewChatsSection.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/OverviewMemorySection.h"
#include "ui/overview/OverviewWorktreesSection.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/sheets/ProjectSettingsSheetView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTextBlock>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::ProjectOverviewView;

namespace {

using Kind = ContentState::Kind;

class OverviewWindowTest : public AppStoreTest
{
protected:
    void TearDown() override
    {
        window.reset();
        AppStoreTest::TearDown();
    }

    // The processes with the store's lock file open, for a failure message.
    static QString lockHolders()
    {
        QStringList holders;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
            for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::System | QDir::Files)) {
                if (!fd.symLinkTarget().endsWith(QStringLiteral(".store.lock")))
                    continue;
                QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
                cmdline.open(QIODevice::ReadOnly);
                holders << pid + QLatin1Char(' ') + QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
            }
        }
        return holders.join(QStringLiteral("; "));
    }

    std::unique_ptr<MainWindowController> window;
};

TEST_F(OverviewWindowTest, TheSidebarsProjectShowsItsOverviewWhoseActionsMoveTheWindow)
{
    auto project = addProject("repo");
    const QString repo = project->path().toLocalFile();
    QDir().mkpath(repo);
    git(repo, { "init", "-q", "-b", "main" });
    QFile readme(repo + "/README");
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("hello\n");
    readme.close();
    QFile memory(repo + "/CLAUDE.md");
    ASSERT_TRUE(memory.open(QIODevice::WriteOnly));
    memory.write("Old note\n");
    memory.close();
    git(repo, { "add", "README" });
    git(repo, { "commit", "-q", "-m", "first" });
    const QString linked = tempPath("side-wt");
    git(repo, { "worktree", "add", "-q", "-b", "side", linked });
    auto existing = addWorkspace("Existing", project);
    auto chat = addChat("Talk", project);
    chat->setWorkspace(existing);
    context().save();

    window = std::make_unique<MainWindowController>(m_container, 1);
    auto *split = window->splitViewController();
    split->setAnimationDuration(0);
    window->showWindow();

    // The sidebar's project row leads to the project's overview.
    Q_EMIT split->sidebarView()->onSelectProject(project);
    ASSERT_EQ(split->contentState().kind, Kind::projectInfo);
    auto *page = split->projectOverview();
    ASSERT_EQ(split->contentController(), static_cast<QWidget *>(page));
    ProjectOverviewViewModel *vm = split->overviewModel();
    // The main folder is not listed among the worktrees; the linked one is.
    ASSERT_TRUE(waitUntil(
        [&] { return vm->worktrees().size() == 1 && page->worktreesSection()->isVisible(); }, 30000));
    EXPECT_EQ(page->mode(), ProjectOverviewView::Mode::overview);
    EXPECT_TRUE(page->chatsSection()->isVisible());
    EXPECT_TRUE(page->branchesSection()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return page->chatsSection()->rows().size() == 1; }));

    // Opening a workspace selects it and its chat.
    Q_EMIT page->chatsSection()->selectWorkspace(existing->id());
    EXPECT_EQ(split->contentState().kind, Kind::workspace);
    EXPECT_EQ(split->contentState().workspace, existing);

    // The header's gear opens the project's settings over the window.
    split->showProjectInfo(project);
    ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget *>("overviewSettingsButton"); }));
    QTest::mouseClick(page->findChild<QWidget *>("overviewSettingsButton"), Qt::LeftButton);
    auto *sheet = window->window()->findChild<ProjectSettingsSheetView *>("projectSettingsSheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->close();

    // The header's new-workspace button makes "New Workspace" on the project's branch and shows it.
    project->setCurrentBranch(QStringLiteral("main"));
    QTest::mouseClick(page->findChild<QWidget *>("overviewNewWorkspaceButton"), Qt::LeftButton);
    ASSERT_EQ(split->contentState().kind, Kind::workspace);
    EXPECT_EQ(split->contentState().workspace->name(), "New Workspace");
    EXPECT_EQ(split->contentState().workspace->gitBranch(), QStringLiteral("main"));

    // A workspace in the linked worktree, named after its branch, and one in a worktree with none.
    split->showProjectInfo(project);
    GitWorktree side;
    for (const GitWorktree &worktree : vm->worktrees())
        if (worktree.branch == QStringLiteral("side"))
            side = worktree;
    ASSERT_EQ(side.path.toLocalFile(), QDir(linked).canonicalPath());
    // Through the worktree card's create button.
    ASSERT_TRUE(waitUntil([&] { return page->worktreesSection()->cards().size() == 1; }));
    ASSERT_TRUE(page->worktreesSection()->cards()[0]->createButton());
    page->worktreesSection()->cards()[0]->createButton()->click();
    ASSERT_EQ(split->contentState().kind, Kind::workspace);
    const auto made = split->contentState().workspace;
    EXPECT_EQ(made->name(), "side");
    EXPECT_TRUE(made->usesWorktree());
    EXPECT_EQ(made->worktreePath(), side.path.toLocalFile());
    EXPECT_EQ(made->worktreeBaseBranch(), QStringLiteral("side"));
    EXPECT_EQ(split->sidebarModel()->selectedWorkspaceId(), made->id());
    split->showProjectInfo(project);
    Q_EMIT page->newWorkspaceInWorktree(project, GitWorktree { side.path, std::nullopt, false });
    EXPECT_EQ(split->contentState().workspace->name(), "worktree");

    // The memory file: opened from its card, typed in, Back; the file and its preview changed.
    split->showProjectInfo(project);
    ui::OverviewMemoryCard *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *c : page->memorySection()->cards())
            if (c->file().path == QUrl::fromLocalFile(repo + "/CLAUDE.md"))
                card = c;
        return card != nullptr;
    }));
    QTest::mouseClick(card->card(), Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_TRUE(waitUntil([&] { return page->mode() == ProjectOverviewView::Mode::memoryFile; }));
    auto *text = page->memoryEditor()->editor()->textView();
    // Typing waits for the file's text: the editor takes none before it shows it.
    ASSERT_TRUE(waitUntil([&] { return page->memoryEditor()->editor()->text().startsWith("Old note"); }));
    text->setFocus();
    text->moveCursor(QTextCursor::Start);
    QTest::keyClicks(text, "New ");
    ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget *>("overviewBackButton"); }));
    QTest::mouseClick(page->findChild<QWidget *>("overviewBackButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->mode() == ProjectOverviewView::Mode::overview; }));
    QFile edited(repo + "/CLAUDE.md");
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    EXPECT_EQ(edited.readAll(), "New Old note\n");
    ASSERT_TRUE(waitUntil([&] {
        for (const MemoryFileInfo &f : vm->memoryFiles())
            if (f.path == QUrl::fromLocalFile(repo + "/CLAUDE.md"))
                return f.preview.startsWith("New Old note");
        return false;
    }));

    // Both are stored.
    const QUuid madeId = made->id();
    window.reset();
    // A git child of the page's reads that is still on its way to exec holds a copy of the lock
    // for a moment; the store opens once it has let go.
    QString lockError;
    const bool reopened = waitUntil([&] {
        try {
            reopen();
            return true;
        } catch (const store::StoreError &error) {
            lockError = error.description();
            return false;
        }
    });
    ASSERT_TRUE(reopened) << lockError.toStdString() << "\nheld by: " << lockHolders().toStdString();
    auto stored = context().fetchFirst<Workspace>(Workspace::Keys::id == madeId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->worktreePath(), side.path.toLocalFile());
    EXPECT_TRUE(context().fetchFirst<Workspace>(Workspace::Keys::name == QString("worktree")));
}

// The hygiene cards count what a commit and a stash made in the window changed, without the page's
// own refresh and within the ten minutes a scan is taken as fresh.
TEST_F(OverviewWindowTest, TheHygieneCountsFollowACommitAndAStashMadeInTheWindow)
{
    auto project = addProject("repo");
    const QString repo = project->path().toLocalFile();
    QDir().mkpath(repo);
    git(repo, { "init", "-q", "-b", "main" });
    // The window's own commit and stash need an author too.
    git(repo, { "config", "user.name", "Test" });
    git(repo, { "config", "user.email", "test@example.com" });
    const auto gitOutput = [](const QString &dir, const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.start("git", arguments);
        process.waitForFinished(30000);
        return process.readAllStandardOutput();
    };
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(repo + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("README", "hello\n");
    git(repo, { "add", "README" });
    git(repo, { "commit", "-q", "-m", "first" });
    write("README", "hello again\n");
    write("notes.md", "draft\n");
    auto existing = addWorkspace("Existing", project);
    auto chat = addChat("Talk", project);
    chat->setWorkspace(existing);
    context().save();

    window = std::make_unique<MainWindowController>(m_container, 1);
    auto *split = window->splitViewController();
    split->setAnimationDuration(0);
    window->showWindow();
    split->showProjectInfo(project);
    ProjectOverviewViewModel *vm = split->overviewModel();
    ASSERT_TRUE(
        waitUntil([&] { return vm->hygieneDetails() && project->hygieneUncommittedCount() == 2; }, 30000));
    EXPECT_EQ(project->hygieneStashCount(), 0);

    // Committed from the source-control tab of the workspace.
    split->showWorkspace(existing);
    InspectorViewModel *inspector = split->inspectorModel();
    ASSERT_TRUE(waitUntil([&] { return inspector->modifiedFiles().size() == 2; }, 30000));
    inspector->setCommitMessage(QStringLiteral("second"));
    inspector->commit();
    ASSERT_TRUE(waitUntil([&] { return gitOutput(repo, { "log", "--oneline" }).count('\n') == 2; }, 30000));
    split->showProjectInfo(project);
    EXPECT_TRUE(waitUntil([&] { return project->hygieneUncommittedCount() == 0; }, 30000));
    EXPECT_TRUE(vm->hygieneDetails() && vm->hygieneDetails()->uncommittedFiles.isEmpty());

    // A change stashed there.
    write("README", "stash me\n");
    split->showWorkspace(existing);
    ASSERT_TRUE(waitUntil([&] { return inspector->modifiedFiles().size() == 1; }, 30000));
    inspector->stash();
    ASSERT_TRUE(waitUntil([&] { return !gitOutput(repo, { "stash", "list" }).isEmpty(); }, 30000));
    split->showProjectInfo(project);
    EXPECT_TRUE(waitUntil([&] { return project->hygieneStashCount() == 1; }, 30000));
    EXPECT_TRUE(vm->hygieneDetails() && vm->hygieneDetails()->stashes.size() == 1);
}

// The calling thread's own bytes written so far (write calls of every kind).
qint64 threadBytesWritten()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &entry : io.readAll().split('\n'))
        if (entry.startsWith("wchar:"))
            return entry.mid(6).trimmed().toLongLong();
    return -1;
}

// A line of 500,000 characters pasted with Ctrl+V into the open memory file of the real window,
// and keys typed at once after it: the file comes to hold exactly the text typed, with nothing left
// to save, and its writes, each of the whole file, run off the main thread (on it, the paste and
// three keys wrote 2 MB there and held each key for the write).
TEST_F(OverviewWindowTest, ALongLinePastedIntoTheMemoryFileIsWrittenAsTypedOffTheMainThread)
{
    auto project = addProject("notes");
    const QString repo = project->path().toLocalFile();
    QDir().mkpath(repo);
    git(repo, { "init", "-q", "-b", "main" });
    const QString path = repo + "/CLAUDE.md";
    QFile memory(path);
    ASSERT_TRUE(memory.open(QIODevice::WriteOnly));
    memory.write("# Notes\nBuild with make.\n");
    memory.close();
    context().save();

    window = std::make_unique<MainWindowController>(m_container, 1);
    auto *split = window->splitViewController();
    split->setAnimationDuration(0);
    window->showWindow();
    split->showProjectInfo(project);
    auto *page = split->projectOverview();
    ProjectOverviewViewModel *vm = split->overviewModel();
    ui::OverviewMemoryCard *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *c : page->memorySection()->cards())
            if (c->file().path == QUrl::fromLocalFile(path))
                card = c;
        return card != nullptr;
    }));
    QTest::mouseClick(card->card(), Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_TRUE(waitUntil([&] {
        return page->mode() == ProjectOverviewView::Mode::memoryFile
            && page->memoryEditor()->editor()->text().startsWith("# Notes");
    }));
    transcript::MarkdownTextView *text = page->memoryEditor()->editor()->textView();
    text->setFocus();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    QTextCursor caret(text->document()->findBlockByNumber(1));
    text->setTextCursor(caret);

    QString line;
    for (int i = 0; line.size() < 500'000; ++i)
        line += QStringLiteral("word%1 ").arg(i % 97);
    line.truncate(500'000);
    QApplication::clipboard()->setText(line);
    const qint64 before = threadBytesWritten();
    ASSERT_GE(before, 0);
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(text, "xyz");
    const QByteArray expected = "# Notes\n" + line.toUtf8() + "xyzBuild with make.\n";
    const auto fileBytes = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(waitUntil([&] { return !vm->isWritingMemoryFile() && fileBytes() == expected; }))
        << "the file holds " << fileBytes().size() << " bytes, not the " << expected.size() << " typed";
    const qint64 written = threadBytesWritten() - before;
    EXPECT_LT(written, line.size() / 4) << "the main thread wrote " << written << " bytes";
    EXPECT_FALSE(vm->hasUnsavedMemoryChanges());
    EXPECT_FALSE(vm->memorySaveError());
    EXPECT_TRUE(waitUntil([&] { return !page->headerItems().contains("overviewSaveButton"); }));
}

} // namespace
