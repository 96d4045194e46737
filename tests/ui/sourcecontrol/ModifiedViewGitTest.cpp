/*
 * Drives the git tab against repositories on disk: a test prepares them with git commands, points
 * the view model at one, refreshes, builds the view, then types, clicks and triggers menu actions.
 * Results are checked in three places, the widgets, the view model and what git itself reports.
 * Git work and title generation answer later, so tests wait on conditions with a time limit and
 * call rendered() before reading most widget state. Success marks follow the fixture's clock,
 * which tests advance by hand. Remotes are local repositories, with a second clone standing for
 * another contributor.
 */
#include "ModifiedViewTestSupport.h"

#include "git/GitService.h"
#include "platform/Log.h"

#include <QFile>
#include <QJsonArray>

using namespace corvane;
using namespace corvane::test;

// Real repositories driven through the tab's own controls.

TEST_F(ModifiedViewTest, CommitTakesStagedAndUnstagedFilesAndAFailedCommitKeepsTheMessage)
{
    const QString repo = makeRepo("repo");
    // Builds one of each kind of change: staged.txt is new and in the index, tracked.txt is edited
    // but not added, and the accented name with a space is untracked. Each gives one row, hence
    // the 3 below.
    commitFile(repo, "tracked.txt", "1\n");
    writeFile(repo, "staged.txt", "staged\n");
    git(repo, { "add", "staged.txt" });
    writeFile(repo, "tracked.txt", "2\n");
    writeFile(repo, "new file \u00e9.txt", "new\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    makeView();
    ASSERT_EQ(rowPaths().size(), 3);

    // A hook that refuses: the banner says so and the message stays for another try.
    const QString hook = repo + "/.git/hooks/pre-commit";
    writeFile(repo, ".git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
    // Git skips a hook that is not executable, so without this bit the commit would succeed and
    // the failure path would never run.
    QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeOwner);
    QTest::keyClicks(view->commitInput(), "Add things");
    // Return adds a line break to the message and does not commit. That is where the "\n" at the
    // end of the text checked below comes from.
    QTest::keyClick(view->commitInput(), Qt::Key_Return);
    rendered();
    ASSERT_TRUE(view->commitButton()->isEnabled());
    view->commitButton()->click();
    // The error and the end of the commit are awaited together, so that the second click below
    // starts from an idle view model.
    ASSERT_TRUE(waitUntil([&] { return vm->gitMenuError().has_value() && !vm->isCommitting(); }, 30000));
    EXPECT_TRUE(vm->gitMenuError()->startsWith("Commit failed: ")) << vm->gitMenuError()->toStdString();
    rendered();
    EXPECT_TRUE(view->errorBanner()->isVisible());
    EXPECT_EQ(view->commitInput()->text(), "Add things\n");

    // Only the hook changes between the two attempts; the second click commits the message that
    // was kept, without typing it again.
    QFile::remove(hook);
    view->commitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return rowPaths().isEmpty() && !vm->isCommitting(); }, 30000));
    // The message is stored as "Add things\n", and git log ends its output with one more newline,
    // which makes two.
    EXPECT_EQ(git(repo, { "log", "-1", "--format=%B" }), "Add things\n\n");
    // An empty status proves that the staged, the unstaged and the untracked file all went into
    // the one commit.
    EXPECT_EQ(git(repo, { "status", "--porcelain" }), "");
    EXPECT_EQ(view->commitInput()->text(), "");
    // The message held two lines, so the input has to be back at its height of 40 once emptied.
    // The height may settle after the text, so it is awaited.
    EXPECT_TRUE(waitUntil([&] { return view->commitInput()->height() == 40; }));
    rendered();
    EXPECT_FALSE(view->errorBanner()->isVisible());
}

// Covers two runs in a row on one view: the first is stopped while the tool is still held back,
// the second is left to finish. The spy counts both, so the waits look for 1 and then 2.
TEST_F(ModifiedViewTest, GeneratingCanBeStoppedKeepingTheTextAndALandedTitleReplacesIt)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a\n");
    writeFile(repo, "a.txt", "b\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    makeView();
    QTest::keyClicks(view->commitInput(), "typed");

    // The scripted tool prints its title only once the file "go" exists. This keeps the run in
    // progress for as long as the test needs to find and click Stop.
    titleScenario(QJsonObject { { "steps",
                                  QJsonArray { QJsonObject { { "waitFile", tempPath("go") } },
                                               QJsonObject { { "raw", "late: title\n" } } } },
                                { "atEnd", "exit" } });
    // The spy is attached before the click so that the end of the run cannot be missed.
    QSignalSpy ended(vm.get(), &InspectorViewModel::titleGenerationEnded);
    view->generateControl()->generateButton()->click();
    EXPECT_TRUE(vm->isGeneratingTitle());
    rendered();
    ASSERT_TRUE(view->generateControl()->stopButton()->isVisible());
    view->generateControl()->stopButton()->click();
    rendered();
    EXPECT_TRUE(view->generateControl()->generateButton()->isVisible());
    // Lets the held tool go only after Stop, so a title that still arrives has its chance to
    // overwrite the input. The text must stay "typed".
    writeFile(tempPath(), "go", "");
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 20000));
    EXPECT_EQ(view->commitInput()->text(), "typed");

    // The answer comes wrapped in double quotes with a newline after it; the message must be the
    // bare title, so "\"feat: add notes\"\n" becomes "feat: add notes".
    titleScenario(
        QJsonObject { { "steps", QJsonArray { QJsonObject { { "raw", "\"feat: add notes\"\n" } } } },
                      { "atEnd", "exit" } });
    view->generateControl()->generateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 2; }, 20000));
    EXPECT_EQ(vm->commitMessage(), "feat: add notes");
    // The view model has the title when the run ends, while the input and the button are given
    // time to follow it.
    EXPECT_TRUE(waitUntil([&] { return view->commitInput()->text() == "feat: add notes"; }));
    EXPECT_TRUE(waitUntil([&] { return view->generateControl()->generateButton()->isVisible(); }));
}

// The tool's standard error holds only a warning; its reason is what it printed as the answer.
TEST_F(ModifiedViewTest, AFailedGenerationSaysSoInThePanelWithTheToolsReason)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a\n");
    writeFile(repo, "a.txt", "b\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    makeView();
    QTest::keyClicks(view->commitInput(), "typed");

    // The script writes the warning to standard error and the reason to standard output, then
    // exits with 1, so the two streams can be told apart in the banner.
    titleScenario(QJsonObject {
        { "steps",
          QJsonArray { QJsonObject { { "err", "Warning: the deny rule \"Bash(rm:*)\" matches no tool\n" } },
                       QJsonObject { { "raw", "Error: Reached max turns (1)\n" } } } },
        { "atEnd", "exit" },
        { "exitCode", 1 } });
    QSignalSpy ended(vm.get(), &InspectorViewModel::titleGenerationEnded);
    // Capturing starts before the click, since the log line checked below is written while the run
    // is handled.
    LogCapture logs;
    view->generateControl()->generateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 20000));
    rendered();
    EXPECT_TRUE(view->errorBanner()->isVisible());
    // The whole text is compared, which also proves that the warning is left out and that the
    // newline after the reason is trimmed.
    EXPECT_EQ(view->errorLabel()->text(), "Commit message generation failed: Error: Reached max turns (1)");
    EXPECT_TRUE(logs.contains("Reached max turns (1)"));
    // A failed run must not cost the user the message already typed.
    EXPECT_EQ(view->commitInput()->text(), "typed");
    EXPECT_TRUE(view->generateControl()->generateButton()->isVisible());

    // Another try clears it.
    titleScenario(QJsonObject { { "steps", QJsonArray { QJsonObject { { "raw", "feat: b\n" } } } },
                                { "atEnd", "exit" } });
    view->generateControl()->generateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 2; }, 20000));
    rendered();
    EXPECT_FALSE(view->errorBanner()->isVisible());
    EXPECT_EQ(vm->commitMessage(), "feat: b");
}

// Follows one push through its button: "Push", then "Pushing..." and disabled, then "Pushed" while
// the success mark lasts, then hidden because nothing is left to push.
TEST_F(ModifiedViewTest, PushWithoutUpstreamSetsItShowsPushingAndPushedThenTheButtonGoes)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    // The branch exists only in the clone and has no upstream, which is why the tooltip offers to
    // set one. The commit gives the push something to send.
    git(clone, { "checkout", "-q", "-b", "feature" });
    commitFile(clone, "x.txt", "x\n");
    vm->setWorkspace(workspaceAt(clone));
    refreshNow();
    makeView();
    ASSERT_TRUE(view->pushButton()->isVisible());
    EXPECT_EQ(view->pushButton()->toolTip(), "Push and set upstream");
    EXPECT_EQ(view->pushButton()->labelTitle(), "Push");

    view->pushButton()->click();
    // The running state is read before waiting for the result, because the title has already moved
    // on to "Pushed" once the push succeeds.
    rendered();
    EXPECT_EQ(view->pushButton()->labelTitle(), "Pushing...");
    EXPECT_FALSE(view->pushButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return vm->pushSucceeded(); }, 30000));
    rendered();
    EXPECT_EQ(view->pushButton()->labelTitle(), "Pushed");
    EXPECT_TRUE(view->pushButton()->isVisible()); // until the mark ends
    // The mark ends when the clock has moved past it (however soon the model starts waiting).
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(InspectorViewModel::successMarkMs);
            return !vm->pushSucceeded();
        },
        30000));
    rendered();
    EXPECT_FALSE(view->pushButton()->isVisible());
    // Checks both ends: the clone's branch now tracks origin/feature, and the origin holds the
    // pushed commit. "change" is the subject commitFile gives when the test passes no message.
    EXPECT_EQ(git(clone, { "rev-parse", "--abbrev-ref", "feature@{upstream}" }), "origin/feature\n");
    EXPECT_EQ(git(origin, { "log", "-1", "--format=%s", "feature" }), "change\n");
}

TEST_F(ModifiedViewTest, FetchShowsThreeToPullAndPullBringsThem)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    // This second clone pushes three commits that the first one cannot know of until it fetches,
    // so the pull button starts out hidden.
    const QString other = cloneOf(origin, "other");
    for (int i = 0; i < 3; ++i)
        commitFile(other, QString("f%1.txt").arg(i), "x\n");
    git(other, { "push", "-q" });
    vm->setWorkspace(workspaceAt(clone));
    refreshNow();
    makeView();
    EXPECT_FALSE(view->pullButton()->isVisible());

    view->fetchButton()->click();
    // Waiting for both the count and the end of the fetch makes sure the button is read in its
    // resting state, with the badge and not the running title.
    ASSERT_TRUE(waitUntil([&] { return vm->behindCount() == 3 && !vm->isFetching(); }, 30000));
    rendered();
    ASSERT_TRUE(view->pullButton()->isVisible());
    EXPECT_EQ(view->pullButton()->trailingBadge(), "3");
    EXPECT_EQ(view->pullButton()->toolTip(), "Pull 3 commit(s) from remote");

    view->pullButton()->click();
    // The count falls from 3 to 0, which empties the badge, yet the button stays until the success
    // mark ends. Visibility therefore depends on more than the count.
    ASSERT_TRUE(waitUntil([&] { return vm->pullSucceeded() && vm->behindCount() == 0; }, 30000));
    rendered();
    EXPECT_TRUE(view->pullButton()->isVisible()); // for the success mark
    EXPECT_EQ(view->pullButton()->trailingBadge(), "");
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(InspectorViewModel::successMarkMs);
            return !vm->pullSucceeded();
        },
        30000));
    rendered();
    EXPECT_FALSE(view->pullButton()->isVisible());
    // f2.txt is the last of f0.txt to f2.txt, so its presence in the work tree shows that the pull
    // brought the newest commit and did not merely update the refs.
    EXPECT_TRUE(QFile::exists(clone + "/f2.txt"));
}

// Uses one edited tracked file and one untracked file inside a folder, since discarding means
// restoring the first and deleting the second.
TEST_F(ModifiedViewTest, DiscardAllDiscardsOnlyAfterTheConfirmation)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a\n");
    writeFile(repo, "a.txt", "changed\n");
    writeFile(repo, "dir/untracked file.txt", "u\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    makeView();
    view->discardAllButton()->click();
    QMessageBox *box = view->discardConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Discard all changes?");
    EXPECT_EQ(box->informativeText(),
              "This will discard all uncommitted changes. This action cannot be undone.");
    auto *confirm = box->findChild<QPushButton *>("confirmDiscardAll");
    ASSERT_TRUE(confirm);
    // Cancelled: nothing is discarded, however long git is given.
    box->button(QMessageBox::Cancel)->click();
    // The confirmation must be gone as soon as it is cancelled, so this is checked without
    // waiting.
    EXPECT_FALSE(view->discardConfirmation());
    refreshNow();
    refreshNow();
    EXPECT_EQ(rowPaths().size(), 2);
    EXPECT_EQ(contentOf(repo + "/a.txt"), "changed\n");
    EXPECT_TRUE(QFile::exists(repo + "/dir/untracked file.txt"));

    view->discardAllButton()->click();
    // The first box was dismissed, so the box and its button are looked up again; pointers from
    // the first round must not be reused.
    box = view->discardConfirmation();
    ASSERT_TRUE(box);
    confirm = box->findChild<QPushButton *>("confirmDiscardAll");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Discard All");
    EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return rowPaths().isEmpty(); }, 30000));
    // The untracked file is deleted, and below a.txt is back to its committed content "a\n".
    EXPECT_FALSE(QFile::exists(repo + "/dir/untracked file.txt"));
    EXPECT_EQ(contentOf(repo + "/a.txt"), "a\n");
}

TEST_F(ModifiedViewTest, MergeThroughTheMenuOpensTheSheetAfterLoadingAndAConflictShowsUnmergedRows)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "base\n");
    // Both branches change the same line of a.txt, from "base" to "theirs" on other and to "ours"
    // on main, so merging them is bound to conflict.
    git(repo, { "checkout", "-q", "-b", "other" });
    commitFile(repo, "a.txt", "theirs\n");
    git(repo, { "checkout", "-q", "main" });
    commitFile(repo, "a.txt", "ours\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    // A remote so that the menu shows.
    git(repo, { "remote", "add", "origin", makeOrigin("origin", { "main" }) });
    // The remote was added behind the view model's back, so another refresh is needed before the
    // menu button can show.
    refreshNow();
    makeView();
    ASSERT_TRUE(view->gitMenuButton()->isVisible());
    // A refresh does not read the branches. They are loaded when a menu action asks for them,
    // which is why each sheet below is awaited.
    EXPECT_TRUE(vm->localBranches().isEmpty());

    QSignalSpy opened(view.get(), &ModifiedView::branchSheetOpened);
    actionNamed(view->gitMenu(), "Rebase Branch...")->trigger();
    EXPECT_FALSE(view->rebaseSheet()); // only once the branches are read
    ASSERT_TRUE(waitUntil([&] { return view->rebaseSheet() != nullptr; }, 30000));
    EXPECT_EQ(view->rebaseSheet()->windowTitle(), "Rebase onto Branch");
    EXPECT_EQ(view->rebaseSheet()->actionButton()->text(), "Rebase");
    // Escape in the search field closes the sheet without rebasing, so the merge below starts from
    // an unchanged repository.
    QTest::keyClick(view->rebaseSheet()->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(view->rebaseSheet());

    actionNamed(view->gitMenu(), "Merge Branch...")->trigger();
    ASSERT_TRUE(waitUntil([&] { return view->mergeSheet() != nullptr; }, 30000));
    BranchSelectSheetView *sheet = view->mergeSheet();
    EXPECT_EQ(sheet->windowTitle(), "Merge Branch");
    // The origin was added but never fetched, so there is no origin/main to offer. With main
    // itself left out, "other" is the only row.
    ASSERT_EQ(sheet->listModel()->rowCount(), 1); // the branches other than the current one
    EXPECT_EQ(sheet->listModel()->index(0).data().toString(), "other");
    sheet->clickBranch("other");
    sheet->actionButton()->click();
    EXPECT_FALSE(view->mergeSheet()); // closed before the merge starts
    ASSERT_TRUE(waitUntil([&] { return vm->gitMenuError().has_value() && !vm->isMerging(); }, 30000));
    EXPECT_TRUE(vm->gitMenuError()->startsWith("Merge failed: ")) << vm->gitMenuError()->toStdString();
    // The conflicted row is awaited separately, as the file list may catch up only after the merge
    // has reported its failure.
    ASSERT_TRUE(waitUntil([&] { return rowPaths() == QStringList { "a.txt" }; }, 30000));
    EXPECT_EQ(view->filesList()->filesModel()->fileAt(0).status, S::unmerged);
    rendered();
    EXPECT_TRUE(view->errorBanner()->isVisible());
    // One signal for the rebase sheet and one for the merge sheet; closing a sheet or starting the
    // merge adds none.
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(ModifiedViewTest, StashThroughTheMenuPutsTheChangesAway)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    writeFile(clone, "README", "changed\n");
    vm->setWorkspace(workspaceAt(clone));
    refreshNow();
    makeView();
    // The action is kept so that the same object can be checked again at the end: enabled while
    // there are changes, disabled once the list is empty.
    QAction *stash = actionNamed(view->gitMenu(), "Stash Changes");
    ASSERT_TRUE(stash->isEnabled());
    stash->trigger();
    ASSERT_TRUE(waitUntil([&] { return rowPaths().isEmpty() && !vm->isStashing(); }, 30000));
    // A stash entry shows that the changes were put away; an empty list alone could also mean that
    // they were discarded.
    EXPECT_FALSE(git(clone, { "stash", "list" }).isEmpty());
    rendered();
    EXPECT_FALSE(stash->isEnabled());
}

TEST_F(ModifiedViewTest, AFailedAddKeepsTheSheetWithGitsMessageAndASuccessfulOneGivesWayToFetch)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    makeView();
    ASSERT_TRUE(view->addRemoteButton()->isVisible());
    view->addRemoteButton()->click();
    AddRemoteSheet *sheet = view->addRemoteSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->urlField()->text(), "");
    // Git would read a URL that begins with '-' as an option, so it has to be refused. The empty
    // list of remotes below shows that nothing was added.
    QTest::keyClicks(sheet->urlField(), "-upload-pack=touch");
    sheet->addButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->error().isEmpty(); }, 30000));
    EXPECT_TRUE(sheet->error().contains("must not begin with '-'")) << sheet->error().toStdString();
    // Still the same sheet, so the user can correct the URL in place, as the next step does.
    EXPECT_EQ(view->addRemoteSheet(), sheet);
    EXPECT_EQ(git(repo, { "remote" }), "");

    const QString origin = makeOrigin("origin", { "main" });
    // The spaces around the path must be trimmed: git reports the stored URL as the bare path and
    // a newline.
    sheet->urlField()->setText("  " + origin + "  ");
    sheet->addButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->addRemoteSheet() == nullptr; }, 30000));
    EXPECT_EQ(git(repo, { "remote", "get-url", "origin" }), origin + "\n");
    // The sheet can close before the view model has read the remotes again, so this is a wait of
    // its own; the buttons depend on that list.
    ASSERT_TRUE(waitUntil([&] { return !vm->remotes().isEmpty(); }, 30000));
    rendered();
    EXPECT_FALSE(view->addRemoteButton()->isVisible());
    EXPECT_TRUE(view->fetchButton()->isVisible());
    EXPECT_TRUE(view->gitMenuButton()->isVisible());

    // Opening it again shows an empty field.
    vm->setRemotes({});
    rendered();
    view->addRemoteButton()->click();
    ASSERT_TRUE(view->addRemoteSheet());
    EXPECT_EQ(view->addRemoteSheet()->urlField()->text(), "");
}

// Takes a plain folder through three states: no repository, a repository without commits, and one
// whose first commit can be pushed.
TEST_F(ModifiedViewTest, AFolderBecomesARepositoryAndItsFirstCommitBringsThePushButton)
{
    const QString folder = tempPath("plain folder");
    writeFile(folder, "notes.txt", "n\n");
    vm->setWorkspace(workspaceAt(folder));
    refreshNow();
    makeView();
    ASSERT_TRUE(view->noRepositoryView()->isVisible());
    view->initializeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->repositoryView()->isVisible(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return rowPaths() == QStringList { "notes.txt" }; }, 30000));

    // With a remote but no commit there is nothing to push, so the button must stay hidden. This
    // separates the effect of the commit from that of the remote.
    git(folder, { "remote", "add", "origin", makeOrigin("origin", { "main" }) });
    refreshNow();
    rendered();
    EXPECT_FALSE(view->pushButton()->isVisible()); // no commit yet
    QTest::keyClicks(view->commitInput(), "First");
    rendered();
    view->commitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return vm->hasCommits() && !vm->isCommitting(); }, 30000));
    rendered();
    EXPECT_TRUE(view->pushButton()->isVisible());
    // The new branch has no upstream yet, so the first push is the one that sets it.
    EXPECT_EQ(view->pushButton()->toolTip(), "Push and set upstream");
}

// A branch and its upstream with commits of their own: the pull asks Merge or Rebase and pulls
// with the answer (Cancel leaves the branch as it was); the sheets offer the remote-tracking branch.
TEST_F(ModifiedViewTest, ADivergedPullAsksMergeOrRebaseAndPullsThatWay)
{
    // Each answer gets repositories of its own, named after it, so one round's commits cannot
    // affect the next. The view model is shared by all three rounds, while the view is built anew
    // in each.
    for (const char *answer : { "Merge", "Rebase", "Cancel" }) {
        SCOPED_TRACE(answer);
        const QString name = QString::fromLatin1(answer);
        const QString origin = makeOrigin("origin-" + name, { "main" });
        const QString clone = cloneOf(origin, "clone-" + name);
        const QString other = cloneOf(origin, "other-" + name);
        // The quotes, the accents and the "-x" in names and messages have to come through both the
        // merge and the rebase unharmed; the file is looked for by its exact name afterwards.
        commitFile(other, "theirs \"q\" \u00e9.txt", "theirs\n", "their -x \u00e9");
        git(other, { "push", "-q" });
        commitFile(clone, "mine.txt", "mine\n", "my \"work\"");
        // Fetching makes the divergence known before the pull: one commit behind and one ahead, so
        // the pull button is there to click.
        git(clone, { "fetch", "-q" });
        const QString before = git(clone, { "rev-parse", "HEAD" });
        vm->setWorkspace(workspaceAt(clone));
        refreshNow();
        makeView();
        ASSERT_EQ(vm->behindCount(), 1);

        view->pullButton()->click();
        ASSERT_TRUE(waitUntil([&] { return view->reconcileQuestion() != nullptr; }, 30000));
        // The pull has ended by the time the question shows; the answer starts a new one. No error
        // may be set, or the banner would report a failure.
        EXPECT_FALSE(vm->isPulling());
        EXPECT_EQ(vm->gitMenuError(), std::nullopt) << "a question, not a failure";
        QMessageBox *question = view->reconcileQuestion();
        // Cancel is the default, so pressing Return by reflex leaves the branch alone.
        EXPECT_EQ(question->defaultButton()->text(), "Cancel");
        bool clicked = false;
        for (QAbstractButton *button : question->buttons())
            if (button->text() == name) {
                button->click();
                clicked = true;
            }
        // Without this check a missing or renamed button would only show up as a timeout further
        // down.
        ASSERT_TRUE(clicked);
        ASSERT_TRUE(waitUntil([&] { return !view->reconcileQuestion(); }, 30000));
        if (name == "Cancel") {
            // Cancelling gives no result to wait for, so events run for a while to let a pull
            // started by mistake show itself before HEAD is compared.
            processEvents(300);
            EXPECT_EQ(git(clone, { "rev-parse", "HEAD" }), before);
            EXPECT_FALSE(vm->isPulling());
        } else {
            ASSERT_TRUE(waitUntil([&] { return vm->pullSucceeded(); }, 30000))
                << vm->gitMenuError().value_or("").toStdString();
            // rev-list prints the commit followed by its parents. A merge commit gives 3 fields,
            // itself and two parents; a rebased commit gives 2.
            const QStringList parents = git(clone, { "rev-list", "--parents", "-n", "1", "HEAD" }).split(' ');
            EXPECT_EQ(parents.size(), name == "Merge" ? 3 : 2);
            if (name == "Rebase") {
                // The local commit was replayed on top of the remote one, so its parent is exactly
                // origin/main.
                EXPECT_EQ(git(clone, { "rev-parse", "HEAD~1" }), git(clone, { "rev-parse", "origin/main" }));
            }
            EXPECT_TRUE(QFile::exists(clone + "/theirs \"q\" \u00e9.txt"));
            EXPECT_TRUE(QFile::exists(clone + "/mine.txt"));
            EXPECT_TRUE(waitUntil([&] { return vm->behindCount() == 0; }, 30000));
            // After a merge the branch is ahead by the local commit and the merge commit, 2 in
            // all; after a rebase only by the replayed commit, 1.
            EXPECT_EQ(vm->aheadCount(), name == "Merge" ? 2 : 1);
        }
        // The success mark must end here, or pullSucceeded() would already be true in the next
        // round and its wait would prove nothing. After Cancel there is no mark, so the first
        // check passes.
        ASSERT_TRUE(waitUntil(
            [&] {
                clock.advance(InspectorViewModel::successMarkMs);
                return !vm->pullSucceeded();
            },
            30000));

        // The rebase sheet offers the remote-tracking branch.
        actionNamed(view->gitMenu(), "Rebase Branch...")->trigger();
        ASSERT_TRUE(waitUntil([&] { return view->rebaseSheet() != nullptr; }, 30000));
        QStringList offered;
        for (int row = 0; row < view->rebaseSheet()->listModel()->rowCount(); ++row)
            offered << view->rebaseSheet()->listModel()->index(row).data().toString();
        EXPECT_TRUE(offered.contains("origin/main")) << offered.join(" | ").toStdString();
        QTest::keyClick(view->rebaseSheet()->searchField(), Qt::Key_Escape);
        view.reset();
    }
}

// The upstream branch was deleted once its pull request was merged, and fetch pruned it: new
// local commits still show Push with their count, and it publishes the branch again.
TEST_F(ModifiedViewTest, AGoneUpstreamOffersToPublishTheBranchAgainWithItsCommits)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    const QString branch = QStringLiteral("feature/\u00e9t\u00e9-\"q\"");
    git(clone, { "switch", "-q", "-c", branch });
    commitFile(clone, "merged.txt", "merged\n");
    git(clone, { "push", "-q", "-u", "origin", branch });
    const QString other = cloneOf(origin, "other");
    git(other, { "fetch", "-q" });
    // Merges the branch into main by fast-forward, then one push publishes main and, through the
    // refspec with nothing before the colon, deletes the branch on the origin.
    git(other, { "merge", "-q", "--ff-only", "origin/" + branch });
    git(other, { "push", "-q", "origin", "main", ":" + branch });
    // Pruning removes the clone's remote-tracking ref, while its configuration still names that
    // branch as the upstream. This is what makes the upstream gone and not simply unset.
    git(clone, { "fetch", "-q", "--prune" });
    commitFile(clone, "new one.txt", "1\n");
    commitFile(clone, "new two.txt", "2\n");
    vm->setWorkspace(workspaceAt(clone));
    refreshNow();
    makeView();
    rendered();
    ASSERT_TRUE(view->pushButton()->isVisible());
    // The branch has three commits of its own, but the one with merged.txt has reached
    // origin/main. Only the two made after the prune are on no remote branch, so the count is 2.
    EXPECT_EQ(vm->aheadCount(), 2);
    EXPECT_EQ(view->pushButton()->toolTip(), "Push and set upstream");

    view->pushButton()->click();
    // Stops on success or on an error, so a failed push is reported by the next check with its
    // message and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return vm->pushSucceeded() || vm->gitMenuError(); }, 30000));
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    // The branch exists on the origin again and points at the clone's HEAD, so both new commits
    // were published.
    EXPECT_EQ(git(origin, { "rev-parse", branch }), git(clone, { "rev-parse", "HEAD" }));
    EXPECT_TRUE(waitUntil([&] { return vm->hasUpstream(); }, 30000));
    EXPECT_EQ(vm->aheadCount(), 0);
}

// A commit whose hook runs past the limit of quick git commands is not stopped by it: it shows
// that it runs, the list still refreshes, and Cancel ends it with its hook, keeping the message.
TEST_F(ModifiedViewTest, ALongCommitShowsThatItRunsAndCancelEndsIt)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "1\n");
    writeFile(repo, "a.txt", "2\n");
    const QString started = tempPath("hook started");
    // The hook creates a marker file and then sleeps for 600 seconds, far longer than the waits
    // here. The path has a space in it, hence the quotes in the script.
    writeFile(repo, ".git/hooks/pre-commit", ("#!/bin/sh\ntouch '" + started + "'\nsleep 600\n").toUtf8());
    const QString hook = repo + "/.git/hooks/pre-commit";
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    vm->setWorkspace(workspaceAt(repo));
    // Short enough that a commit held to it would be stopped here, long enough for the quick
    // reads beside it on a loaded machine.
    vm->gitService()->setLocalTimeLimit(std::chrono::milliseconds(2000));
    refreshNow();
    makeView();
    rendered();
    EXPECT_FALSE(view->cancelGitButton()->isVisible());

    QTest::keyClicks(view->commitInput(), "Keep \"me\" -x");
    rendered();
    ASSERT_TRUE(view->commitButton()->isEnabled());
    view->commitButton()->click();
    // The marker proves that the hook is running, so the 2500 ms that follow are counted from a
    // commit in progress and reach past the limit of 2000 ms.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }, 30000));
    processEvents(2500); // past the limit
    EXPECT_TRUE(vm->isCommitting());
    rendered();
    ASSERT_TRUE(view->cancelGitButton()->isVisible());
    EXPECT_EQ(view->cancelGitButton()->title(), "Cancel Commit");
    writeFile(repo, "b.txt", "new\n");
    refreshNow(); // not held up by the commit
    // a.txt is still uncommitted and b.txt has just been written, so a working refresh finds 2
    // files.
    EXPECT_EQ(vm->modifiedFiles().size(), 2);

    view->cancelGitButton()->click();
    // The hook would sleep on for minutes, so a commit that ends within this wait was ended by the
    // cancel.
    ASSERT_TRUE(waitUntil([&] { return !vm->isCommitting(); }, 30000));
    EXPECT_EQ(vm->gitMenuError(), QString("Commit failed: git commit was cancelled."));
    // Only the commit from the setup exists; the cancelled one left nothing behind in the history.
    EXPECT_EQ(git(repo, { "rev-list", "--count", "HEAD" }), "1\n");
    EXPECT_EQ(view->commitInput()->text(), "Keep \"me\" -x");
    rendered();
    EXPECT_FALSE(view->cancelGitButton()->isVisible());
}

// Git work the user starts in the tab shows that it runs from the click until its answer, however
// long the remote takes to serve it: here the remote's side of git waits for the test to let it
// go. A pull on a diverged branch shows it pulls until the question comes; a push from the menu
// with nothing to push shows it pushes as the button's push does.
TEST_F(ModifiedViewTest, GitWorkWaitingOnTheRemoteShowsThatItRunsUntilItsAnswer)
{
    enum class Act { pull, fetch, push, pushFromMenu };
    const struct {
        const char *name;
        Act act;
    } cases[] = {
        { "pull on a diverged branch", Act::pull },
        { "fetch", Act::fetch },
        { "push", Act::push },
        { "push from the menu, nothing to push", Act::pushFromMenu },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the case name usable as a single word in paths: "push from the menu, nothing to
        // push" becomes "push-from-the-menu-nothing-to-push".
        const QString name = QString::fromLatin1(c.name).replace(' ', '-').remove(',');
        const QString origin = makeOrigin(name + "-origin", { "main" });
        const QString clone = cloneOf(origin, name + "-clone");
        // Prepares what each action needs: a pull gets commits on both sides, a fetch one waiting
        // on the origin, a push one local commit. The push from the menu gets none, which keeps
        // the push button hidden.
        if (c.act == Act::pull || c.act == Act::fetch) {
            const QString other = cloneOf(origin, name + "-other");
            commitFile(other, "theirs.txt", "theirs\n");
            git(other, { "push", "-q" });
            if (c.act == Act::pull) {
                git(clone, { "fetch", "-q" });
                commitFile(clone, "mine.txt", "mine\n");
            }
        } else if (c.act == Act::push) {
            commitFile(clone, "mine.txt", "mine\n");
        }
        // The remote's side of git starts, says so, and serves only once the gate is there.
        const QString started = tempPath(name + "-started");
        const QString gate = tempPath(name + "-gate");
        // Writes an executable script that creates the started marker, checks for the gate file
        // every 20 ms and then becomes the real git program with the arguments it was given. The
        // path returned is what git is told to run on the remote's side.
        const auto gated = [&](const QString &script, const char *program) {
            writeFile(tempPath(), script,
                      QStringLiteral("#!/bin/sh\ntouch '%1'\nwhile [ ! -e '%2' ]; do sleep 0.02; done\nexec git %3 "
                                     "\"$@\"\n")
                          .arg(started, gate, QString::fromLatin1(program))
                          .toUtf8());
            QFile::setPermissions(tempPath(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return tempPath(script);
        };
        // Set only after the preparation is done, because a fetch from this clone would now wait
        // for a gate that nobody opens. Fetch and pull go through upload-pack, push through
        // receive-pack.
        git(clone, { "config", "remote.origin.uploadpack", gated(name + "-upload", "upload-pack") });
        git(clone, { "config", "remote.origin.receivepack", gated(name + "-receive", "receive-pack") });
        vm->setWorkspace(workspaceAt(clone, c.name));
        refreshNow();
        makeView();

        // One condition serves both directions: it must become true while the gate is closed and
        // false again after the answer. It asks for a visible, disabled button with the running
        // title, and for pull and fetch also the loading state.
        const auto busyShown = [&] {
            switch (c.act) {
            case Act::pull:
                return view->pullButton()->isVisible() && view->pullButton()->title() == "Pulling..."
                    && view->pullButton()->isLoading() && !view->pullButton()->isEnabled();
            case Act::fetch:
                return view->fetchButton()->isVisible() && view->fetchButton()->title() == "Fetching..."
                    && view->fetchButton()->isLoading() && !view->fetchButton()->isEnabled();
            case Act::push:
            case Act::pushFromMenu:
                return view->pushButton()->isVisible() && view->pushButton()->labelTitle() == "Pushing..."
                    && !view->pushButton()->isEnabled();
            }
            return false;
        };
        switch (c.act) {
        case Act::pull:
            ASSERT_TRUE(view->pullButton()->isVisible());
            view->pullButton()->click();
            break;
        case Act::fetch:
            view->fetchButton()->click();
            break;
        case Act::push:
            ASSERT_TRUE(view->pushButton()->isVisible());
            view->pushButton()->click();
            break;
        case Act::pushFromMenu:
            // With nothing to push the button is hidden at first, so busyShown can only hold if
            // the push from the menu brings it up.
            ASSERT_FALSE(view->pushButton()->isVisible());
            actionNamed(view->gitMenu(), "Push Changes")->trigger();
            break;
        }
        // While the remote is reached and keeps git waiting, the tab says that git runs.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }, 30000));
        EXPECT_TRUE(waitUntil(busyShown, 10000));
        EXPECT_EQ(view->reconcileQuestion(), nullptr);

        // Creating the gate file ends the script's loop, and the remote starts to serve.
        writeFile(tempPath(), name + "-gate", "");
        switch (c.act) {
        case Act::pull:
            ASSERT_TRUE(waitUntil([&] { return view->reconcileQuestion() != nullptr; }, 30000))
                << vm->gitMenuError().value_or("").toStdString();
            // Declining the question keeps the pull from starting again, so the button can come to
            // rest. It must not count as an error either, as the check after the switch shows.
            view->reconcileQuestion()->reject();
            break;
        case Act::fetch:
            ASSERT_TRUE(waitUntil([&] { return !vm->isFetching(); }, 30000));
            break;
        case Act::push:
        case Act::pushFromMenu:
            ASSERT_TRUE(waitUntil([&] { return !vm->isPushing(); }, 30000));
            break;
        }
        EXPECT_EQ(vm->gitMenuError(), std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return !busyShown(); }, 10000));
        // Ends either success mark before the next case, since the view model is carried over
        // while the view is rebuilt.
        ASSERT_TRUE(waitUntil(
            [&] {
                clock.advance(InspectorViewModel::successMarkMs);
                return !vm->pushSucceeded() && !vm->pullSucceeded();
            },
            30000));
        view.reset();
    }
}
