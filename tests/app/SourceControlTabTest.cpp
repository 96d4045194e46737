/*
 * Drives the source-control tab of a real main window against git repositories in a temporary
 * folder. The fixture points git at a configuration of its own, builds origins and clones, and
 * opens a window on a workspace whose project is one of them. A test then clicks, types or
 * triggers menu entries and compares what the tab shows with the files on disk or with git's own
 * answers. The tab's git work ends some time after the click, so results are polled with waitUntil
 * before they are read. Repositories must be ready before the tab is opened on them, and windows
 * are closed before the environment and the store go.
 */
#include "AppTestSupport.h"
#include "FakeAgentTool.h"

#include "agent/ToolLocator.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "git/OpenFileService.h"
#include "session/SessionManager.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoTabBar.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/sourcecontrol/BranchSelectSheetView.h"
#include "ui/sourcecontrol/CommitTextInputView.h"
#include "ui/sourcecontrol/ModifiedFilesList.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"
#include "ui/sourcecontrol/ModifiedView.h"
#include "ui/sourcecontrol/PushStatusButton.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/windows/FilePreviewWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>

#include <fstream>
#include <iterator>

using namespace corvane;
using namespace corvane::test;

namespace {

// The window's source-control tab over a clone of a bare origin, with real git.
class SourceControlTabTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        // Remembered here for TearDown, which puts back each of the two variables changed below.
        for (const char *name : { "GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM" })
            saved.insert(name, qgetenv(name));
        QFile config(tempPath("gitconfig"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // Commits need an identity, new repositories start on main, and a pull of diverged
        // branches merges. The conflicted pull below relies on that last setting.
        config.write(
            "[user]\n\tname = Test User\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n"
            "[pull]\n\trebase = false\n");
        config.close();
        // Set in the environment, so git started by the tests and git started by the app both
        // inherit it. With the system file switched off as well, the machine's own git settings do
        // not change the results.
        qputenv("GIT_CONFIG_GLOBAL", tempPath("gitconfig").toLocal8Bit());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
    }
    void TearDown() override
    {
        // Windows go first, while the store and the git settings they work with are still in
        // place.
        windows.clear();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            // qgetenv gives an empty value for a variable that is not set, so an empty one is
            // unset again and not set to "".
            if (it.value().isEmpty())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
        AppStoreTest::TearDown();
    }
    // Runs git to its end and returns its output with the final newline, which is why expected
    // values end in "\n". A failing exit status is reported with git's error text, but the test
    // goes on.
    QString git(const QString &dir, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        // With no input to read, git cannot sit waiting for an answer.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("git"), arguments);
        process.waitForFinished(60000);
        EXPECT_EQ(process.exitCode(), 0)
            << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // Creates or replaces the file but makes no folders: a path below a new folder needs a mkpath
    // first.
    void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Opens a window numbered from 1 upwards, with the split view's animation off. The fixture
    // owns it, so the returned pointer is good until TearDown clears the windows.
    MainSplitViewController *newWindow()
    {
        windows.push_back(std::make_unique<MainWindowController>(m_container, int(windows.size()) + 1));
        auto *controller = windows.back().get();
        controller->splitViewController()->setAnimationDuration(0);
        controller->showWindow();
        return controller->splitViewController();
    }
    // Clicks the middle of the tab as a user would, so the bar's own hit testing is part of the
    // test. Positions count from 0.
    void clickTab(design::KestoTabBar *bar, int position)
    {
        const QPoint at = bar->tabRect(position).center().toPoint();
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);
    }
    // git's exit status, for commands expected to stop (a conflict).
    int gitStatus(const QString &dir, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("git"), arguments);
        process.waitForFinished(60000);
        return process.exitCode();
    }
    // A bare origin with `files` committed on main, cloned to tempPath(name).
    QString originWith(const QMap<QString, QByteArray> &files)
    {
        // Both this folder and the origin's have fixed names, so a test can build only one origin.
        const QString seed = tempPath("seed");
        QDir().mkpath(seed);
        git(seed, { "init", "-q", "-b", "main" });
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            write(seed + "/" + it.key(), it.value());
        git(seed, { "add", "." });
        git(seed, { "commit", "-q", "-m", "seed" });
        const QString origin = tempPath("origin.git");
        // The branch name comes from the fixture's init.defaultBranch. The origin's HEAD is thus
        // main, and a clone checks out the branch pushed below.
        git(tempPath(), { "init", "-q", "--bare", origin });
        git(seed, { "push", "-q", origin, "main" });
        return origin;
    }
    // The clone has the given repository as its remote "origin" and its main tracks origin's,
    // which the push, fetch and pull buttons depend on.
    QString cloneOf(const QString &origin, const QString &name)
    {
        git(tempPath(), { "clone", "-q", origin, tempPath(name) });
        return tempPath(name);
    }
    // Stages everything in the folder, so changes that lay there already go into the commit too.
    void commitAll(const QString &dir, const QMap<QString, QByteArray> &files, const QString &message)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            write(dir + "/" + it.key(), it.value());
        git(dir, { "add", "." });
        git(dir, { "commit", "-q", "-m", message });
    }
    // The window's source-control tab for a new workspace of project `name`.
    ModifiedView *tabFor(const QString &name, MainSplitViewController **splitOut = nullptr,
                         store::Ref<Workspace> *workspaceOut = nullptr)
    {
        // Tests put the repository at tempPath(name) before they call this, so the project finds
        // it there.
        auto project = addProject(name);
        auto workspace = addWorkspace("Feature", project);
        context().save();
        auto *split = newWindow();
        split->showWorkspace(workspace);
        InspectorView *inspector = split->inspectorView();
        // Position 1 is the source-control page. The cast below gives null while another page is
        // current, hence the wait.
        clickTab(inspector->workspaceTabBar(), 1);
        ModifiedView *tab = nullptr;
        // A function that returns a value cannot use ASSERT; on a timeout the failure is recorded
        // here and callers check the returned tab.
        EXPECT_TRUE(waitUntil([&] {
            tab = qobject_cast<ModifiedView *>(inspector->workspacePages()->currentWidget());
            return tab && tab->isVisible();
        }));
        if (tab)
            tab->setAnimationDuration(0);
        if (splitOut)
            *splitOut = split;
        if (workspaceOut)
            *workspaceOut = workspace;
        return tab;
    }
    // The listed paths as a set of strings to compare, with "U " in front of a file that git holds
    // as unmerged.
    static QStringList rows(ModifiedView *tab)
    {
        QStringList paths;
        ModifiedFilesModel *model = tab->filesList()->filesModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            const GitFileStatus file = model->fileAt(i);
            paths << (file.status == GitFileStatus::GitStatus::unmerged ? "U " : "") + file.path;
        }
        // Sorted with the prefix in place, so a conflicted file comes before plain lower-case
        // names: "U a.txt", then "b.txt".
        paths.sort();
        return paths;
    }
    // An unknown path gives a default, empty status, so tests first wait until the row is listed.
    static GitFileStatus rowFile(ModifiedView *tab, const QString &path)
    {
        ModifiedFilesModel *model = tab->filesList()->filesModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->fileAt(i).path == path)
                return model->fileAt(i);
        }
        return {};
    }
    // Finds an entry by its exact text; null when the menu has none.
    static QAction *menuItem(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // The git variables' values from before the test, by name.
    QMap<QByteArray, QByteArray> saved;
    std::vector<std::unique_ptr<MainWindowController>> windows;
};

} // namespace

TEST_F(SourceControlTabTest, AChangeIsCommittedAndPushedAndABranchMergedFromTheWindow)
{
    // origin with main; the project is its clone, with a branch "side" to merge later.
    const QString seed = tempPath("seed");
    QDir().mkpath(seed);
    git(seed, { "init", "-q", "-b", "main" });
    write(seed + "/README.md", "hello\n");
    git(seed, { "add", "." });
    git(seed, { "commit", "-q", "-m", "seed" });
    const QString origin = tempPath("origin.git");
    git(tempPath(), { "init", "-q", "--bare", origin });
    git(seed, { "push", "-q", origin, "main" });
    git(tempPath(), { "clone", "-q", origin, tempPath("p") });
    const QString clone = tempPath("p");
    // side.txt is committed on "side" only. After the checkout of main it is gone from the folder,
    // so its return proves the merge.
    git(clone, { "checkout", "-q", "-b", "side" });
    write(clone + "/side.txt", "side\n");
    git(clone, { "add", "." });
    git(clone, { "commit", "-q", "-m", "side work" });
    git(clone, { "checkout", "-q", "main" });
    // Written after the switch back to main and left uncommitted: this is the one row the tab has
    // to list.
    write(clone + "/README.md", "hello, world\n");

    auto project = addProject("p");
    auto workspace = addWorkspace("Feature", project);
    context().save();
    auto *split = newWindow();
    split->showWorkspace(workspace);
    InspectorView *inspector = split->inspectorView();
    ASSERT_TRUE(inspector->isVisible());

    // The Modified tab shows the tab with the changed file.
    clickTab(inspector->workspaceTabBar(), 1);
    ModifiedView *tab = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tab = qobject_cast<ModifiedView *>(inspector->workspacePages()->currentWidget());
        return tab && tab->isVisible();
    }));
    ModifiedFilesList *list = tab->filesList();
    // Rows come from git runs in the background, hence the longer limit of 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return list->filesModel()->rowCount() == 1; }, 30000));
    EXPECT_EQ(list->filesModel()->fileAt(0).path, "README.md");

    // A click on the row opens its diff window.
    const int diffs = int(DiffWindowController::openControllers().size());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->filesModel()->index(0)).center());
    EXPECT_EQ(int(DiffWindowController::openControllers().size()), diffs + 1);
    for (DiffWindowController *controller : DiffWindowController::openControllers())
        controller->window()->close();

    // Type a message, commit: the list empties; push: origin has the commit.
    QTest::keyClicks(tab->commitInput(), "Greet the world");
    // Typing enables the button only after a moment; a click on a disabled button would do
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return tab->commitButton()->isEnabled(); }));
    tab->commitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return list->filesModel()->rowCount() == 0; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return tab->pushButton()->isVisible(); }, 30000));
    // The commit just made is the only one origin lacks, so the button counts 1.
    EXPECT_EQ(tab->pushButton()->countText(), QString("1"));
    tab->pushButton()->click();
    // Asks the bare origin itself, so the push is proved by the repository that received it and
    // not by the clone's record of it.
    ASSERT_TRUE(waitUntil(
        [&] {
            return git(origin, { "log", "-1", "--format=%s", "main" }) == "Greet the world\n";
        },
        30000));

    // "Merge Branch...": pick "side", merged.
    QAction *merge = nullptr;
    for (QAction *action : tab->gitMenu()->actions()) {
        if (action->text() == "Merge Branch...")
            merge = action;
    }
    ASSERT_TRUE(merge);
    merge->trigger();
    // The sheet is not there right after the entry is triggered, so it is waited for before a
    // branch is picked.
    ASSERT_TRUE(waitUntil([&] { return tab->mergeSheet() != nullptr; }, 30000));
    tab->mergeSheet()->clickBranch("side");
    tab->mergeSheet()->actionButton()->click();
    // The file can appear while the merge is still being finished. Waiting for both means that the
    // error read next belongs to a merge that has ended.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(clone + "/side.txt") && !split->inspectorModel()->isMerging(); }, 30000));
    EXPECT_EQ(split->inspectorModel()->gitMenuError(), std::nullopt);
}

// A pull stopped by conflicts is finished in the tab: the conflicted files show as such, one whose
// markers are gone is marked resolved, Commit is refused only while markers remain and then
// records the merge.
TEST_F(SourceControlTabTest, AConflictedPullIsResolvedAndCommittedInTheTab)
{
    // Each side changes both files from the same base line, so both of them conflict.
    const QString origin = originWith({ { "a.txt", "base\n" }, { "b.txt", "base\n" } });
    const QString clone = cloneOf(origin, "p");
    const QString other = cloneOf(origin, "other");
    commitAll(other, { { "a.txt", "theirs\n" }, { "b.txt", "theirs\n" } }, "theirs");
    git(other, { "push", "-q" });
    // Committed without a fetch: the clone does not know yet that origin has moved on, so Fetch
    // has to come before Pull.
    commitAll(clone, { { "a.txt", "ours\n" }, { "b.txt", "ours\n" } }, "ours");
    // Kept to show that a refused Commit leaves HEAD where it was.
    const QString head = git(clone, { "rev-parse", "HEAD" });

    MainSplitViewController *split = nullptr;
    ModifiedView *tab = tabFor("p", &split);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->fetchButton()->isVisible(); }, 30000));
    tab->fetchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab->pullButton()->isVisible(); }, 30000));
    // The pull merges, as the fixture's configuration sets pull.rebase to false, and stops at the
    // conflicts.
    tab->pullButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab->operationBar()->isVisible(); }, 30000));
    EXPECT_EQ(tab->operationLabel()->text(), "Merge in progress: 2 files have conflicts");
    EXPECT_TRUE(tab->continueButton()->isVisible());
    EXPECT_TRUE(tab->abortButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return rows(tab) == QStringList({ "U a.txt", "U b.txt" }); }, 30000));

    // Markers left: Commit is refused and names the files.
    tab->dismissErrorButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !tab->errorBanner()->isVisible(); }));
    QTest::keyClicks(tab->commitInput(), "Merge theirs");
    ASSERT_TRUE(waitUntil([&] { return tab->commitButton()->isEnabled(); }));
    tab->commitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab->errorBanner()->isVisible(); }, 30000));
    EXPECT_EQ(tab->errorLabel()->text(),
              "Commit failed: 2 files still have conflict markers (a.txt, b.txt). Resolve them before "
              "committing.");
    EXPECT_EQ(git(clone, { "rev-parse", "HEAD" }), head);

    // b.txt rewritten without markers: marked resolved from its menu. a.txt still has them.
    write(clone + "/b.txt", "both\n");
    std::unique_ptr<QMenu> menu(tab->makeFileMenu(rowFile(tab, "b.txt"), tab));
    ASSERT_TRUE(menuItem(menu.get(), "Mark as Resolved"));
    menuItem(menu.get(), "Mark as Resolved")->trigger();
    // "Mark as Resolved" stages b.txt: the row loses its "U " but stays listed, because the merge
    // is not committed yet.
    ASSERT_TRUE(waitUntil(
        [&] {
            return rows(tab) == QStringList({ "U a.txt", "b.txt" });
        },
        30000))
        << rows(tab).join(", ").toStdString() << " " << tab->errorLabel()->text().toStdString();
    EXPECT_EQ(tab->operationLabel()->text(), "Merge in progress: 1 file has conflicts");
    menu.reset(tab->makeFileMenu(rowFile(tab, "a.txt"), tab));
    menuItem(menu.get(), "Mark as Resolved")->trigger();
    ASSERT_TRUE(waitUntil(
        [&] { return tab->errorLabel()->text().contains("\u201ca.txt\u201d still has conflict markers"); },
        30000));
    // The refusal has changed nothing: a.txt is still unmerged and b.txt still resolved.
    EXPECT_EQ(rows(tab), QStringList({ "U a.txt", "b.txt" }));

    // a.txt rewritten too: Commit stages it and records the merge.
    write(clone + "/a.txt", "both\n");
    // The message typed before the refused Commit is still in the input, so the button is enabled
    // without typing again. The commit's subject below confirms it.
    ASSERT_TRUE(tab->commitButton()->isEnabled());
    tab->commitButton()->click();
    // A finished merge takes away both the bar and the rows.
    ASSERT_TRUE(waitUntil([&] { return !tab->operationBar()->isVisible() && rows(tab).isEmpty(); }, 30000));
    EXPECT_FALSE(tab->errorBanner()->isVisible());
    EXPECT_EQ(git(clone, { "log", "-1", "--format=%s", "HEAD" }), "Merge theirs\n");
    // rev-list prints the commit followed by its parents on one line: three words mean two
    // parents, so the merge was recorded and not an ordinary commit.
    EXPECT_EQ(git(clone, { "rev-list", "--parents", "-n", "1", "HEAD" }).split(' ').size(), 3);
    // Empty output means that no change and no untracked file is left over.
    EXPECT_EQ(git(clone, { "status", "--porcelain" }), "");
}

// A rebase stopped by a conflict leaves HEAD detached: no "Push and set upstream" then. Abort puts
// the branch back; Continue after resolving finishes the rebase.
TEST_F(SourceControlTabTest, ARebaseStoppedByAConflictIsAbortedOrContinued)
{
    const QString origin = originWith({ { "a.txt", "base\n" } });
    const QString clone = cloneOf(origin, "p");
    // "topic" and main both change the same line of a.txt, so replaying topic's commit onto main
    // has to stop.
    git(clone, { "checkout", "-q", "-b", "topic" });
    commitAll(clone, { { "a.txt", "topic\n" } }, "topic work");
    git(clone, { "checkout", "-q", "main" });
    commitAll(clone, { { "a.txt", "main\n" } }, "main work");
    git(clone, { "checkout", "-q", "topic" });
    // An abort must bring the branch back to exactly this commit.
    const QString topicHead = git(clone, { "rev-parse", "HEAD" });

    MainSplitViewController *split = nullptr;
    ModifiedView *tab = tabFor("p", &split);
    ASSERT_TRUE(tab);
    // A branch without upstream offers to push and set it.
    ASSERT_TRUE(waitUntil([&] { return tab->pushButton()->isVisible(); }, 30000));
    EXPECT_EQ(tab->pushButton()->toolTip(), "Push and set upstream");

    // Brings the tab from a clean "topic" to a rebase stopped at its conflict. An ASSERT in here
    // leaves only the lambda, not the test.
    const auto rebaseOntoMain = [&] {
        QAction *rebase = menuItem(tab->gitMenu(), "Rebase Branch...");
        ASSERT_TRUE(rebase);
        rebase->trigger();
        ASSERT_TRUE(waitUntil([&] { return tab->rebaseSheet() != nullptr; }, 30000));
        tab->rebaseSheet()->clickBranch("main");
        tab->rebaseSheet()->actionButton()->click();
        ASSERT_TRUE(waitUntil([&] { return tab->operationBar()->isVisible(); }, 30000));
    };
    // The order counts. Abort puts "topic" back on its old commit, so the second round meets the
    // same conflict; after Continue the branch already stands on main and would not stop again.
    for (const char *ending : { "abort", "continue" }) {
        SCOPED_TRACE(ending);
        rebaseOntoMain();
        EXPECT_EQ(tab->operationLabel()->text(), "Rebase in progress: 1 file has conflicts");
        // HEAD is detached during the rebase, so there is no current branch. The inspector learns
        // this on its own schedule, hence the wait before the push controls are checked.
        ASSERT_TRUE(waitUntil([&] { return !split->inspectorModel()->currentBranch().has_value(); }, 30000));
        EXPECT_FALSE(tab->pushButton()->isVisible());
        EXPECT_FALSE(menuItem(tab->gitMenu(), "Push Changes")->isEnabled());

        if (QString(ending) == "abort") {
            tab->abortButton()->click();
            ASSERT_TRUE(waitUntil([&] { return !tab->operationBar()->isVisible(); }, 30000));
            EXPECT_EQ(git(clone, { "rev-parse", "--abbrev-ref", "HEAD" }), "topic\n");
            // Same branch and same commit as before the rebase: the abort left no trace in the
            // history.
            EXPECT_EQ(git(clone, { "rev-parse", "HEAD" }), topicHead);
            ASSERT_TRUE(waitUntil([&] { return tab->pushButton()->isVisible(); }, 30000));
        } else {
            // Continue is refused while the markers are there.
            tab->continueButton()->click();
            // The refusal names the file, and the bar checked below must stay, since the rebase is
            // still open.
            ASSERT_TRUE(waitUntil(
                [&] {
                    return tab->errorLabel()->text().contains("\u201ca.txt\u201d still has conflict markers");
                },
                30000));
            EXPECT_TRUE(tab->operationBar()->isVisible());
            // The refused attempt may still hold the button disabled for a moment, and a click
            // then would be lost.
            ASSERT_TRUE(waitUntil([&] { return tab->continueButton()->isEnabled(); }, 30000));
            // A text that belongs to neither side, so finding it in HEAD below shows that this
            // resolution was the one committed.
            write(clone + "/a.txt", "main and topic\n");
            tab->continueButton()->click();
            ASSERT_TRUE(waitUntil([&] { return !tab->operationBar()->isVisible(); }, 30000));
            EXPECT_FALSE(tab->errorBanner()->isVisible()) << tab->errorLabel()->text().toStdString();
            EXPECT_EQ(git(clone, { "rev-parse", "--abbrev-ref", "HEAD" }), "topic\n");
            // Newest first: topic's commit, with its own message, now stands on main's commit.
            EXPECT_EQ(git(clone, { "log", "--format=%s", "-2" }), "topic work\nmain work\n");
            EXPECT_EQ(git(clone, { "show", "HEAD:a.txt" }), "main and topic\n");
        }
    }
}

// Discard All in a stopped merge says beforehand that the merge is ended, and says so afterwards.
TEST_F(SourceControlTabTest, DiscardAllDuringAMergeSaysItEndsTheMerge)
{
    const QString origin = originWith({ { "a.txt", "base\n" } });
    const QString clone = cloneOf(origin, "p");
    git(clone, { "checkout", "-q", "-b", "side" });
    commitAll(clone, { { "a.txt", "side\n" } }, "side");
    git(clone, { "checkout", "-q", "main" });
    // Main and "side" now differ in the same line of a.txt, so the merge below cannot finish.
    commitAll(clone, { { "a.txt", "main\n" } }, "main");
    // Run through gitStatus because git ends with an error status at a conflict, which the git
    // helper would report as a failure.
    ASSERT_NE(gitStatus(clone, { "merge", "side" }), 0);

    ModifiedView *tab = tabFor("p");
    ASSERT_TRUE(tab);
    // The tab is opened on a merge begun outside it, so the bar has to come from the repository's
    // state and not from an action in the window.
    ASSERT_TRUE(waitUntil(
        [&] { return tab->discardAllButton()->isVisible() && tab->operationBar()->isVisible(); }, 30000));
    tab->discardAllButton()->click();
    QMessageBox *box = tab->discardConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(
        box->informativeText(),
        "This will discard all uncommitted changes and end the merge in progress. This action cannot be "
        "undone.");
    // Return or a stray key press must not throw work away, so Cancel is the default.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    // Found by its object name, so the test does not depend on the button's wording.
    box->findChild<QPushButton *>("confirmDiscardAll")->click();
    ASSERT_TRUE(waitUntil([&] { return tab->noticeBanner()->isVisible(); }, 30000));
    EXPECT_EQ(tab->noticeLabel()->text(), "Discarded all changes and ended the merge in progress.");
    // git keeps MERGE_HEAD for as long as a merge is open; without it, the next commit is an
    // ordinary one.
    EXPECT_FALSE(QFile::exists(clone + "/.git/MERGE_HEAD"));
    ASSERT_TRUE(waitUntil([&] { return !tab->operationBar()->isVisible() && rows(tab).isEmpty(); }, 30000));
    tab->dismissNoticeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !tab->noticeBanner()->isVisible(); }));
}

// The error banner leads with git's error or fatal line, not its progress or "To ..." lines, and
// its whole text can be shown and copied.
TEST_F(SourceControlTabTest, TheErrorBannerShowsGitsReasonFirstAndAllOfItOnRequest)
{
    const QString origin = originWith({ { "a.txt", "base\n" } });
    const QString clone = cloneOf(origin, "p");
    const QString other = cloneOf(origin, "other");
    commitAll(other, { { "a.txt", "theirs\n" } }, "theirs");
    git(other, { "push", "-q" });
    // A different file, so nothing conflicts. The push is rejected only because origin has a
    // commit that this clone has not fetched.
    commitAll(clone, { { "b.txt", "ours\n" } }, "ours");

    ModifiedView *tab = tabFor("p");
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->pushButton()->isVisible(); }, 30000));
    tab->pushButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab->errorBanner()->isVisible(); }, 30000));
    QLabel *label = tab->errorLabel();
    // A copy of the whole text, compared with the clipboard after the banner has been expanded.
    const QString shown = label->text();
    // git prints its "To ..." and "[rejected]" lines before the "error:" line. The banner moves
    // the reason to the front and keeps the others after it.
    EXPECT_TRUE(shown.startsWith("Push failed: error: failed to push some refs to")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("[rejected]")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("To ")) << shown.toStdString();
    // Collapsed, the first of the two lines shown is the reason; the rest waits behind the toggle.
    const int line = label->fontMetrics().lineSpacing();
    // The label is laid out a little later, so its height is polled: at least one line, at most
    // two.
    ASSERT_TRUE(waitUntil([&] { return label->height() >= line && label->height() <= 2 * line; }));
    ASSERT_TRUE(tab->expandErrorButton()->isVisible());
    tab->expandErrorButton()->click();
    // Expanded means that the label is as high as its wrapped text needs at its present width, and
    // higher than the two lines it had when collapsed.
    ASSERT_TRUE(waitUntil([&] {
        return label->height() >= label->heightForWidth(label->width()) && label->height() > 2 * line;
    }));
    // Part of the text can be taken with the mouse; the button below copies all of it.
    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    tab->copyErrorButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), shown);

    // A host that cannot be found: named in the banner.
    git(clone, { "remote", "set-url", "origin", "https://nonexistent.invalid/tools.git" });
    // Clears the push error, so a visible banner after the click is the fetch's.
    tab->dismissErrorButton()->click();
    tab->fetchButton()->click();
    // A name lookup can take long to give up, hence two minutes. The prefix is checked as well,
    // because the same label held the push error before.
    ASSERT_TRUE(waitUntil(
        [&] { return tab->errorBanner()->isVisible() && label->text().startsWith("Fetch failed: "); },
        120000))
        << label->text().toStdString();
    EXPECT_TRUE(label->text().startsWith("Fetch failed: fatal: ")) << label->text().toStdString();
    // The host must be in the first line, the part still seen when the banner is collapsed.
    EXPECT_TRUE(label->text().section('\n', 0, 0).contains("nonexistent.invalid"))
        << label->text().toStdString();
}

// Files of untracked folders are told apart by their folder, shown after the name as for a changed
// tracked file in a folder.
TEST_F(SourceControlTabTest, ChangedFilesShowTheirFolderTrackedOrNot)
{
    const QString folder = tempPath("repo");
    QDir().mkpath(folder);
    git(folder, { "init", "-q", "-b", "main" });
    // The helper that writes files makes no folders, so each one is made before its files.
    QDir().mkpath(folder + "/src");
    commitAll(folder, { { "src/a.md", "1\n" }, { "README.md", "1\n" } }, "first");
    write(folder + "/src/a.md", "2\n");
    write(folder + "/README.md", "2\n");
    // Neither folder is ever added. By default git status names such a folder as one entry,
    // "notes/", while the tab has to list the file inside.
    QDir().mkpath(folder + "/notes");
    QDir().mkpath(folder + "/docs/old");
    write(folder + "/notes/a.md", "new\n");
    write(folder + "/docs/old/a.md", "new\n");
    ModifiedView *tab = tabFor("repo");
    ASSERT_TRUE(tab);
    // Two changed tracked files and two untracked ones. Three of the four are called a.md, so only
    // the folder tells them apart.
    ASSERT_TRUE(waitUntil([&] { return rows(tab).size() == 4; }, 30000));
    ModifiedFilesModel *model = tab->filesList()->filesModel();
    QMap<QString, QString> shown;
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i);
        // Keyed by the full path, with the shown name and folder joined by a blank: "src/a.md"
        // gives "a.md src". For a file at the top the folder is empty, and trimming takes off the
        // blank left behind.
        shown[index.data(ModifiedFilesModel::pathRole).toString()]
            = (index.data(Qt::DisplayRole).toString() + " "
               + index.data(ModifiedFilesModel::folderRole).toString())
                  .trimmed();
    }
    EXPECT_EQ(shown,
              (QMap<QString, QString> { { "README.md", "README.md" },
                                        { "src/a.md", "a.md src" },
                                        { "notes/a.md", "a.md notes" },
                                        { "docs/old/a.md", "a.md docs/old" } }));
}

// Two windows on two workspaces: each tab's "Open in Editor" opens the file for its own window.
TEST_F(SourceControlTabTest, OpenInEditorOpensInTheTabsOwnWorkspace)
{
    store::Ref<Workspace> first;
    store::Ref<Workspace> second;
    QStringList folders;
    std::vector<ModifiedView *> tabs;
    // Each round makes a repository with one changed file and opens a window on it; both windows
    // stay open. The first workspace goes into `first`, the next one into `second`.
    for (const char *name : { "one", "two" }) {
        const QString folder = tempPath(name);
        QDir().mkpath(folder);
        git(folder, { "init", "-q", "-b", "main" });
        commitAll(folder, { { "notes.txt", "1\n" } }, "first");
        write(folder + "/notes.txt", "2\n");
        folders << folder;
        store::Ref<Workspace> workspace;
        tabs.push_back(tabFor(name, nullptr, &workspace));
        ASSERT_TRUE(tabs.back());
        (first ? second : first) = workspace;
    }
    // Waited for only once both windows are up, so both tabs are live when the entries are
    // triggered.
    for (ModifiedView *tab : tabs)
        ASSERT_TRUE(waitUntil([&] { return rows(tab) == QStringList({ "notes.txt" }); }, 30000));

    for (int i : { 0, 1 }) {
        SCOPED_TRACE(i);
        std::unique_ptr<QMenu> menu(tabs[i]->makeFileMenu(rowFile(tabs[i], "notes.txt"), tabs[i]));
        menuItem(menu.get(), "Open in Editor")->trigger();
        // Both files are called notes.txt, so only the folder in the URL shows which window's file
        // was opened.
        const QUrl url = QUrl::fromLocalFile(folders[i] + "/notes.txt");
        EXPECT_EQ(OpenFileService::shared().activeFileURL((i == 0 ? first : second)->id()), url);
        if (i == 0) {
            // Checked in the first round only, while nothing has been opened from the second
            // window: a file sent to the wrong workspace would show up there.
            EXPECT_NE(OpenFileService::shared().activeFileURL(second->id()), url);
        }
    }
}

namespace {

// The registry of live chat sessions over the test's store, as the app sets it up, for the test's
// length.
struct ScmTabSessionRegistry {
    // The tool is built first, since its locator is installed before the session manager is set up
    // and shared.
    ScmTabSessionRegistry(const QString &home, const QString &folder,
                          const std::shared_ptr<store::ModelContainer> &container)
        : tool(home, folder)
    {
        ToolLocator::setShared(tool.locator());
        sessions.setModelContainer(container);
        SessionManager::setShared(&sessions);
    }
    ~ScmTabSessionRegistry()
    {
        // Sessions close while the manager and the locator are still shared. Both pointers are
        // cleared before the members they point to are destroyed.
        sessions.closeAll();
        SessionManager::setShared(nullptr);
        ToolLocator::setShared(nullptr);
    }
    // Declared before the sessions, so it is destroyed after them.
    FakeAgentTool tool;
    SessionManager sessions;
};

// Bytes written and read by a path's bytes: no QString names a file whose name is not UTF-8.
void writeNamedBytes(const QByteArray &path, const QByteArray &content)
{
    std::ofstream out(path.constData(), std::ios::binary | std::ios::trunc);
    out.write(content.constData(), content.size());
    ASSERT_TRUE(out.good()) << path.toStdString();
}

// No value when the file cannot be opened, so a missing file is told apart from an empty one.
std::optional<QByteArray> readNamedBytes(const QByteArray &path)
{
    std::ifstream in(path.constData(), std::ios::binary);
    if (!in)
        return std::nullopt;
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

} // namespace

// A message typed in the tab waits while the window shows the project overview, and is there
// again when the workspace comes back, by its own row or by its chat's.
TEST_F(SourceControlTabTest, ACommitMessageIsKeptWhileTheProjectOverviewIsShown)
{
    ScmTabSessionRegistry registry(homePath(), tempPath(), m_container);
    // `backByChat` needs `withChat`, because without a chat there is no row to select.
    struct Case {
        const char *name;
        bool withChat;
        bool backByChat;
    };
    const std::vector<Case> cases {
        { "bare", false, false },
        { "chat-workspace", true, false },
        { "chat-chat", true, true },
    };
    for (const Case &c : cases) {
        // Each case has its own repository, project and window; the windows of earlier cases stay
        // open until TearDown.
        SCOPED_TRACE(c.name);
        const QString folder = tempPath(c.name);
        QDir().mkpath(folder);
        git(folder, { "init", "-q", "-b", "main" });
        commitAll(folder, { { "notes.txt", "1\n" } }, "first");
        write(folder + "/notes.txt", "2\n");
        auto project = addProject(c.name);
        auto workspace = addWorkspace("Feature", project);
        store::Ref<Chat> chat;
        if (c.withChat) {
            chat = addChat("Talk", project);
            chat->setWorkspace(workspace);
        }
        context().save();

        auto *split = newWindow();
        // Emits the sidebar's signal itself, which takes the same road through the split view as a
        // chosen row without looking for the row on screen.
        emit split->sidebarView()->onSelectWorkspace(workspace);
        InspectorView *inspector = split->inspectorView();
        clickTab(inspector->workspaceTabBar(), 1);
        ModifiedView *tab = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            tab = qobject_cast<ModifiedView *>(inspector->workspacePages()->currentWidget());
            return tab && tab->isVisible();
        }));
        tab->commitInput()->setFocus();
        QTest::keyClicks(tab->commitInput(), "Keep this message");
        // The model must hold the message before the window moves on, or the check after the
        // return would prove nothing.
        ASSERT_EQ(split->inspectorModel()->commitMessage(), "Keep this message");

        emit split->sidebarView()->onSelectProject(project);
        // Makes sure that the window really left the workspace; otherwise the message would be
        // kept trivially.
        ASSERT_EQ(split->contentState().kind, ContentState::Kind::projectInfo);
        if (c.backByChat)
            emit split->sidebarView()->onSelectChat(chat);
        else
            emit split->sidebarView()->onSelectWorkspace(workspace);
        ASSERT_NE(split->contentState().kind, ContentState::Kind::projectInfo);
        // The model is read at once, as it must have the message as soon as the workspace is back.
        // The input follows a little later and is polled.
        EXPECT_EQ(split->inspectorModel()->commitMessage(), "Keep this message");
        // The input shows what the model holds once it has followed it.
        ASSERT_TRUE(waitUntil(
            [&] { return tab->commitInput()->text() == split->inspectorModel()->commitMessage(); }));
        EXPECT_EQ(tab->commitInput()->text(), "Keep this message");
    }
}

// A name that is not UTF-8 reads like a plain name with backslashes ("bad\xFF\xFEname.txt"), and
// such a file may be there too: every action on the row reaches the row's own file, by its bytes,
// or says it cannot.
TEST_F(SourceControlTabTest, ARowWhoseNameIsNotUtf8IsActedOnByItsBytes)
{
    const QString folder = tempPath("repo");
    QDir().mkpath(folder);
    git(folder, { "init", "-q", "-b", "main" });
    // Paths to the odd files are joined as bytes, since going through a QString would lose the
    // bytes that are not UTF-8.
    const QByteArray base = QFile::encodeName(folder) + '/';
    // The bytes 0xFF and 0xFE never occur in UTF-8. The escape ends at the "n", which is not a hex
    // digit.
    const QByteArray changed("bad\xff\xfename.txt");
    // Here the backslashes are real characters: this is the text the row shows, and also the name
    // of an ordinary file made below.
    const QString changedLooksLike = QStringLiteral("bad\\xFF\\xFEname.txt");
    const QByteArray fresh("new\xfe.txt");
    const QString freshLooksLike = QStringLiteral("new\\xFE.txt");
    writeNamedBytes(base + changed, "one\ntwo\n");
    // The look-alikes are committed and never changed, so they get no rows. Their own contents
    // show when an action has reached the wrong file.
    write(folder + "/" + changedLooksLike, "look-alike\n");
    write(folder + "/" + freshLooksLike, "other look-alike\n");
    git(folder, { "add", "." });
    git(folder, { "commit", "-q", "-m", "first" });
    // One tracked file is changed and one new file added, both after the commit: these are the two
    // rows.
    writeNamedBytes(base + changed, "one\nTWO\n");
    writeNamedBytes(base + fresh, "fresh\n");

    store::Ref<Workspace> workspace;
    ModifiedView *tab = tabFor("repo", nullptr, &workspace);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitUntil([&] { return rows(tab) == QStringList({ changedLooksLike, freshLooksLike }); }, 30000))
        << rows(tab).join(", ").toStdString();
    // Makes a new menu from the row as it is now, since the rows change between the actions.
    const auto trigger = [&](const QString &path, const QString &entry) {
        std::unique_ptr<QMenu> menu(tab->makeFileMenu(rowFile(tab, path), tab));
        QAction *action = menuItem(menu.get(), entry);
        ASSERT_TRUE(action) << entry.toStdString();
        action->trigger();
    };

    // The editor cannot open such a name, says so and opens nothing else.
    OpenFileService files;
    QStringList failures;
    files.setFailureAlert([&](const QString &message, const QString &) { failures << message; });
    OpenFileService::setShared(&files);
    trigger(changedLooksLike, "Open in Editor");
    // Cleared right after use, because `files` is a local object and the shared pointer must not
    // outlive it.
    OpenFileService::setShared(nullptr);
    EXPECT_EQ(failures, QStringList { "Couldn't open " + changedLooksLike });
    // The look-alike exists on disk and could be opened by the row's text; an empty list shows
    // that it was not.
    EXPECT_TRUE(files.openFiles(workspace->id()).isEmpty());

    // Its diff and preview read the file itself, and HEAD's version of it.
    const auto diffs = DiffWindowController::openControllers().size();
    trigger(changedLooksLike, "Open Diff");
    ASSERT_EQ(DiffWindowController::openControllers().size(), diffs + 1);
    // The window just opened is the last in the list; the count above has made sure that there is
    // one.
    DiffWindowController *diff = DiffWindowController::openControllers().last();
    // The two sides are read after the window opens, so the text is compared only once the layout
    // has left `loading`.
    ASSERT_TRUE(waitUntil([&] { return diff->layout() != DiffView::Layout::loading; }, 30000));
    ASSERT_EQ(diff->layout(), DiffView::Layout::sideBySide);
    // HEAD's version is on the left and the folder's on the right. Reading by the row's text would
    // give "look-alike" instead.
    EXPECT_EQ(diff->leftTextView()->toPlainText(), "one\ntwo\n");
    EXPECT_EQ(diff->rightTextView()->toPlainText(), "one\nTWO\n");
    diff->window()->close();
    const auto previews = FilePreviewWindowController::openControllers().size();
    trigger(changedLooksLike, "Preview");
    ASSERT_EQ(FilePreviewWindowController::openControllers().size(), previews + 1);
    FilePreviewWindowController *preview = FilePreviewWindowController::openControllers().last();
    ASSERT_TRUE(waitUntil([&] { return !preview->isLoading(); }, 30000));
    EXPECT_EQ(preview->content().text(), "one\nTWO\n");
    EXPECT_EQ(preview->window()->windowTitle(), changedLooksLike);
    preview->window()->close();

    // No text holds the name: its path is not copied, and the tab says why.
    QApplication::clipboard()->setText("before");
    trigger(changedLooksLike, "Copy as Pathname");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_TRUE(waitUntil([&] { return tab->errorBanner()->isVisible(); }));

    // Discard restores the committed file from HEAD, and trashes the new one; the look-alikes stay.
    trigger(changedLooksLike, "Discard Changes");
    // Only the tracked file's row goes; the new file is still listed and is discarded next.
    ASSERT_TRUE(waitUntil([&] { return rows(tab) == QStringList { freshLooksLike }; }, 30000))
        << rows(tab).join(", ").toStdString();
    EXPECT_EQ(readNamedBytes(base + changed), QByteArray("one\ntwo\n"));
    // HEAD has no version of this file to restore, so discarding takes it out of the folder and
    // into the trash.
    trigger(freshLooksLike, "Discard Changes");
    ASSERT_TRUE(waitUntil([&] { return rows(tab).isEmpty(); }, 30000)) << rows(tab).join(", ").toStdString();
    EXPECT_EQ(readNamedBytes(base + fresh), std::nullopt);
    // Both look-alikes still hold their own text, so neither discard went by the name as shown.
    EXPECT_EQ(readNamedBytes(QFile::encodeName(folder + "/" + changedLooksLike)), QByteArray("look-alike\n"));
    EXPECT_EQ(readNamedBytes(QFile::encodeName(folder + "/" + freshLooksLike)), QByteArray("other look-alike\n"));
    const QByteArray trash
        = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash");
    // The file keeps its raw byte name in the trash.
    EXPECT_EQ(readNamedBytes(trash + "/files/" + fresh), QByteArray("fresh\n"));
    const std::optional<QByteArray> info = readNamedBytes(trash + "/info/" + fresh + ".trashinfo");
    ASSERT_TRUE(info);
    // The trash's record holds the path percent-encoded byte by byte with the slashes left alone,
    // so the name ends as "new%FE.txt" and the file can be put back under its exact bytes.
    EXPECT_TRUE(info->contains("\nPath=" + (base + fresh).toPercentEncoding("/") + "\n")) << info->toStdString();
}

// Pull on a diverged branch whose remote is slow to serve (its side of git waits for the test to
// let it go): from the click until the Merge/Rebase question the tab in the window shows that git
// runs, and the question comes once git has refused.
TEST_F(SourceControlTabTest, ASlowPullOnADivergedBranchShowsThatItRunsUntilTheQuestion)
{
    const QString origin = originWith({ { "a.txt", "base\n" } });
    const QString clone = cloneOf(origin, "p");
    const QString other = cloneOf(origin, "other");
    // The two sides commit different files: the branches diverge, but joining them would meet no
    // conflict.
    commitAll(other, { { "theirs.txt", "theirs\n" } }, "theirs");
    git(other, { "push", "-q" });
    // Fetched beforehand, so the clone already knows that it is behind and the tab offers Pull
    // without a fetch from the window.
    git(clone, { "fetch", "-q" });
    commitAll(clone, { { "mine.txt", "mine\n" } }, "mine");
    // No way to join diverged branches configured: git refuses and the tab asks.
    git(clone, { "config", "pull.rebase", "false" });
    // Settings in the repository win over the fixture's global file. With fast-forward only, git
    // refuses diverged branches instead of merging them.
    git(clone, { "config", "pull.ff", "only" });
    // Two files serve as signals: the remote side creates the first when it starts, and the test
    // creates the second to let it go on.
    const QString started = tempPath("remote started");
    const QString gate = tempPath("remote gate");
    const QString script = tempPath("slow-upload-pack");
    // The script announces itself, sleeps in short steps until the gate exists, then becomes the
    // real upload-pack with the arguments it was given. The paths are quoted because they contain
    // blanks.
    write(script,
          QStringLiteral("#!/bin/sh\ntouch '%1'\nwhile [ ! -e '%2' ]; do sleep 0.02; done\nexec git upload-pack \"$@\"\n")
              .arg(started, gate)
              .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Makes git run the script as the remote's side of a fetch. Set only after the test's own
    // fetch above, which would otherwise wait at the gate until its time ran out.
    git(clone, { "config", "remote.origin.uploadpack", script });

    ModifiedView *tab = tabFor("p");
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->pullButton()->isVisible() && tab->pullButton()->isEnabled(); }, 30000));
    // True only when all the signs show together: the button's running title, its spinner and
    // disabled state, and a visible "Cancel Pull".
    const auto busy = [&] {
        return tab->pullButton()->isVisible() && tab->pullButton()->title() == "Pulling..."
            && tab->pullButton()->isLoading() && !tab->pullButton()->isEnabled()
            && tab->cancelGitButton()->isVisible() && tab->cancelGitButton()->title() == "Cancel Pull";
    };
    QTest::mouseClick(tab->pullButton(), Qt::LeftButton);
    // Once this file exists, git is running and held at the gate, so the busy state can be checked
    // for as long as needed.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }, 30000));
    EXPECT_TRUE(waitUntil(busy, 10000));
    // While the remote side is held git has not refused yet, so there must be no question.
    EXPECT_EQ(tab->reconcileQuestion(), nullptr);

    // An empty file is enough, as the script only looks whether it exists.
    write(gate, "");
    ASSERT_TRUE(waitUntil([&] { return tab->reconcileQuestion() != nullptr; }, 30000))
        << tab->errorLabel()->text().toStdString();
    // The refusal leads to the question alone and is not shown as an error too.
    EXPECT_FALSE(tab->errorBanner()->isVisible());
    // After the question has come the tab is at rest again, with Pull ready for another try.
    EXPECT_TRUE(waitUntil([&] { return !busy() && tab->pullButton()->isEnabled(); }, 10000));
    // Closes the question without choosing Merge or Rebase, so no further git command is asked for
    // before the test ends.
    tab->reconcileQuestion()->reject();
}
