/*
 * Drives the source control tab's view by setting the model's state directly and reading back
 * which widgets are visible, enabled and how they are labelled. A test usually prepares the model,
 * calls makeView(), changes the model again and calls rendered() or waitUntil() before it looks,
 * since the widgets follow the model only on a later turn. The two sheets and the push button are
 * also built on their own, without the view. The file action tests work on real repositories,
 * where the workspace is set first, then the status refreshed, and the calls to the presenter are
 * recorded for comparison.
 */
#include "ModifiedViewTestSupport.h"

#include "platform/PathBytes.h"
#include "ui/sourcecontrol/PullRequestSectionView.h"

using namespace corvane;
using corvane::test::contentOf;
using corvane::test::InspectorTest;
using corvane::test::processEvents;
using corvane::test::waitUntil;
using namespace corvane::test;

// ---- sections over the model's state ------------------------------------------------------------

TEST_F(ModifiedViewTest, NoRepositoryShowsOnlyTheInitializeViewWhateverElseTheModelHolds)
{
    // Error, remote and changed file are all in place before the view is built, so its first
    // rendering already has to put the missing repository above them.
    vm->setIsGitInitialized(false);
    vm->setGitMenuError(QString("Push failed: x"));
    vm->setRemotes({ { "origin", "u" } });
    vm->setModifiedFiles({ { "a.txt", S::modified, true } });
    makeView();
    EXPECT_TRUE(view->noRepositoryView()->isVisible());
    EXPECT_FALSE(view->repositoryView()->isVisible());
    EXPECT_FALSE(view->errorBanner()->isVisible());
    EXPECT_EQ(view->initializeButton()->title(), "Initialize Git Repository");
    EXPECT_TRUE(view->initializeButton()->isEnabled());

    // Only this flag changes. The banner that then appears proves that the error was hidden and
    // not dropped from the model.
    vm->setIsGitInitialized(true);
    ASSERT_TRUE(waitUntil([&] { return view->repositoryView()->isVisible(); }));
    EXPECT_FALSE(view->noRepositoryView()->isVisible());
    EXPECT_TRUE(view->errorBanner()->isVisible());
}

TEST_F(ModifiedViewTest, EachSectionComesAndGoesWithItsRule)
{
    vm->setCurrentBranch(QString("main"));
    vm->setModifiedFiles({ { "a.txt", S::modified, true } });
    makeView();
    // No remote: the add-remote section; no fetch, pull, menu or push; Discard All for the file.
    EXPECT_TRUE(view->addRemoteButton()->isVisible());
    EXPECT_FALSE(view->fetchButton()->isVisible());
    EXPECT_FALSE(view->gitMenuButton()->isVisible());
    EXPECT_FALSE(view->pushButton()->isVisible());
    EXPECT_FALSE(view->pullRequestSection()->isVisible());
    EXPECT_TRUE(view->discardAllButton()->isVisible());

    // The ahead count is left alone here: without an upstream, a remote and a commit are enough
    // for the push button, whose help then speaks of setting the upstream.
    vm->setRemotes({ { "origin", "u" } });
    vm->setHasCommits(true);
    rendered();
    EXPECT_FALSE(view->addRemoteButton()->isVisible());
    EXPECT_TRUE(view->fetchButton()->isVisible());
    EXPECT_TRUE(view->gitMenuButton()->isVisible());
    EXPECT_FALSE(view->pullRequestSection()->isVisible()); // "main"
    // Without an upstream: push once a commit exists, never pull.
    EXPECT_TRUE(view->pushButton()->isVisible());
    EXPECT_EQ(view->pushButton()->toolTip(), "Push and set upstream");
    EXPECT_EQ(view->pushButton()->symbol(), "arrow.up.to.line");
    // A behind count alone must not bring up Pull while there is no upstream to pull from. The 3
    // stays in the model and takes effect further down, once the upstream is set.
    vm->setBehindCount(3);
    rendered();
    EXPECT_FALSE(view->pullButton()->isVisible());

    // "Main" differs from "main" only in case and still counts as another branch, so the pull
    // request section appears. The upstream set next changes the push rule as well: from now on
    // having commits is not enough, the branch must be ahead.
    vm->setCurrentBranch(QString("Main"));
    vm->setHasUpstream(true);
    rendered();
    EXPECT_TRUE(view->pullRequestSection()->isVisible());
    ASSERT_TRUE(qobject_cast<PullRequestSectionView *>(view->pullRequestSection()));
    // With an upstream and nothing ahead: no push button; 3 behind: Pull with its badge and help.
    EXPECT_FALSE(view->pushButton()->isVisible());
    EXPECT_TRUE(view->pullButton()->isVisible());
    EXPECT_EQ(view->pullButton()->title(), "Pull");
    EXPECT_EQ(view->pullButton()->trailingBadge(), "3");
    EXPECT_EQ(view->pullButton()->toolTip(), "Pull 3 commit(s) from remote");
    EXPECT_TRUE(view->pullButton()->isEnabled());
    // The behind count is still 3, so the empty badge below comes from the running pull and not
    // from a changed count.
    vm->setIsPulling(true);
    vm->setIsFetching(true);
    rendered();
    EXPECT_EQ(view->pullButton()->title(), "Pulling...");
    EXPECT_TRUE(view->pullButton()->isLoading());
    EXPECT_EQ(view->pullButton()->trailingBadge(), "");
    EXPECT_FALSE(view->pullButton()->isEnabled());
    EXPECT_EQ(view->fetchButton()->title(), "Fetching...");
    EXPECT_FALSE(view->fetchButton()->isEnabled());

    // Push label states, in order of precedence.
    vm->setAheadCount(2);
    rendered();
    // With an upstream the push button returns because the branch is 2 ahead, and it carries that
    // number as its count.
    EXPECT_TRUE(view->pushButton()->isVisible());
    EXPECT_EQ(view->pushButton()->labelTitle(), "Push");
    EXPECT_EQ(view->pushButton()->countText(), QString("2"));
    EXPECT_EQ(view->pushButton()->symbol(), "icloud.and.arrow.up");
    EXPECT_EQ(view->pushButton()->toolTip(), "Push commits to remote");
    EXPECT_TRUE(view->pushButton()->isEnabled());
    EXPECT_TRUE(actionNamed(view->gitMenu(), "Push Changes")->isEnabled());
    // The branch is still 2 ahead, so "Pushing..." has to win over the plain "Push". The menu
    // entry is disabled together with the button.
    vm->setIsPushing(true);
    rendered();
    EXPECT_EQ(view->pushButton()->labelTitle(), "Pushing...");
    EXPECT_FALSE(view->pushButton()->isEnabled());
    EXPECT_FALSE(actionNamed(view->gitMenu(), "Push Changes")->isEnabled());
    // The pushing flag is still set here. "Pushed" showing anyway is what proves that success
    // ranks above a push in progress.
    vm->setPushSucceeded(true);
    rendered();
    EXPECT_EQ(view->pushButton()->labelTitle(), "Pushed");
    EXPECT_EQ(view->pushButton()->symbol(), "checkmark.circle.fill");

    // The list empty: no Discard All, Stash disabled, the other entries enabled.
    EXPECT_TRUE(actionNamed(view->gitMenu(), "Stash Changes")->isEnabled());
    vm->setModifiedFiles({});
    rendered();
    EXPECT_FALSE(view->discardAllButton()->isVisible());
    EXPECT_FALSE(actionNamed(view->gitMenu(), "Stash Changes")->isEnabled());
    EXPECT_TRUE(actionNamed(view->gitMenu(), "Merge Branch...")->isEnabled());
    // Entries that can't be used stay in the menu, disabled, so its order is the same whatever the
    // state. A "-" in the list stands for a separator.
    EXPECT_EQ(
        actionTexts(view->gitMenu()),
        (QStringList { "Merge Branch...", "Rebase Branch...", "-", "Stash Changes", "-", "Push Changes" }));
}

TEST_F(ModifiedViewTest, TheBannerShowsTwoLinesAtMostAndDismissingClearsTheError)
{
    makeView();
    EXPECT_FALSE(view->errorBanner()->isVisible());
    vm->setGitMenuError(QString("Fetch failed: one\ntwo\nthree\nfour"));
    rendered();
    ASSERT_TRUE(view->errorBanner()->isVisible());
    // The label keeps all four lines of text. The limit of two applies to its height, checked
    // below, and not to the string.
    EXPECT_EQ(view->errorLabel()->text(), "Fetch failed: one\ntwo\nthree\nfour");
    QWidget *banner = view->errorBanner();
    // The banner's right height depends on its width, because the text wraps. Measuring the label
    // before the layout has settled on that height would give a meaningless result.
    EXPECT_TRUE(waitUntil([&] { return banner->height() == banner->heightForWidth(banner->width()); }));
    const int lineSpacing = QFontMetrics(view->errorLabel()->font()).lineSpacing();
    EXPECT_LE(view->errorLabel()->height(), 2 * lineSpacing + 1);
    QTest::mouseClick(view->dismissErrorButton(), Qt::LeftButton);
    // The click clears the error in the model, and the banner goes only because of that. Hence the
    // model is checked first and the widget after the next rendering.
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    rendered();
    EXPECT_FALSE(view->errorBanner()->isVisible());
}

TEST_F(ModifiedViewTest, CommitEnablementAndTheGenerateControlFollowTheModel)
{
    makeView();
    CommitTextInputView *input = view->commitInput();
    EXPECT_FALSE(view->commitButton()->isEnabled());
    // Two spaces and a line break reach the model unchanged as "  \n", but a message of white
    // space alone doesn't enable Commit.
    QTest::keyClicks(input, "  ");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(vm->commitMessage(), "  \n");
    rendered();
    EXPECT_FALSE(view->commitButton()->isEnabled());
    // One visible character is enough: the message is now "  \nx", with the leading blanks still
    // in it.
    QTest::keyClicks(input, "x");
    rendered();
    EXPECT_TRUE(view->commitButton()->isEnabled());
    // The message is still valid, so it is the running commit alone that disables the button.
    vm->setIsCommitting(true);
    rendered();
    EXPECT_FALSE(view->commitButton()->isEnabled());
    EXPECT_TRUE(view->commitButton()->isLoading());

    EXPECT_TRUE(view->generateControl()->generateButton()->isVisible());
    EXPECT_FALSE(view->generateControl()->stopButton()->isVisible());
    EXPECT_EQ(view->generateControl()->toolTip(), "Generate commit message with AI");
    // The control swaps its two buttons, so that just one of them shows, and its help text changes
    // with them.
    vm->setIsGeneratingTitle(true);
    rendered();
    EXPECT_FALSE(view->generateControl()->generateButton()->isVisible());
    EXPECT_TRUE(view->generateControl()->stopButton()->isVisible());
    EXPECT_EQ(view->generateControl()->toolTip(), "Stop generating");
}

// ---- the commit input ---------------------------------------------------------------------------

TEST_F(ModifiedViewTest, TheCommitInputGrowsToItsLargestHeightThenScrollsAndShrinksBack)
{
    makeView();
    CommitTextInputView *input = view->commitInput();
    QSignalSpy heights(input, &CommitTextInputView::heightChanged);
    // The spy is attached after the view was built and still sees the first height, which is
    // therefore reported on a later turn. The wait also keeps last() below from being called on an
    // empty list.
    ASSERT_TRUE(waitUntil([&] { return !heights.isEmpty(); }));
    EXPECT_EQ(heights.last().first().toReal(), 40);
    EXPECT_EQ(input->height(), 40);
    EXPECT_FALSE(input->placeholderText().isEmpty());

    // Return inserts a line break; the height reaches the host on a later turn, not during the edit.
    heights.clear();
    QTest::keyClicks(input, "one");
    for (int line = 0; line < 4; ++line)
        QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(vm->commitMessage(), "one\n\n\n\n");
    EXPECT_TRUE(heights.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return input->height() > 40; }));
    // Five lines lie between the limits: higher than the smallest height of 40, lower than the
    // largest of 300.
    const int grown = input->height();
    EXPECT_LT(grown, 300);

    // Sixty lines need more than 300, which the content height below confirms. The text is set in
    // the model and not typed, so this also covers the way from the model to the input.
    QString tall;
    for (int line = 0; line < 60; ++line)
        tall += QString("line %1\n").arg(line);
    vm->setCommitMessage(tall);
    ASSERT_TRUE(waitUntil([&] { return input->height() == 300; }));
    // The scroll bar is on at the largest height, where the content no longer fits, and off again
    // once the input has shrunk.
    EXPECT_EQ(input->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_GT(input->contentHeight(), 300);

    vm->setCommitMessage(QString());
    ASSERT_TRUE(waitUntil([&] { return input->height() == 40; }));
    EXPECT_EQ(input->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The view keeps the reported height too, and it has to agree with the input's own height.
    EXPECT_EQ(view->commitTextHeight(), 40);
}

// ---- sheets -------------------------------------------------------------------------------------

TEST_F(ModifiedViewTest, BranchSheetKeysSelectionAndAHiddenSelection)
{
    QList<GitBranch> branches;
    for (const char *name : { "main", "develop", "domain-main-fix" })
        branches.append({ name, name, false, std::nullopt, false });
    BranchSelectSheetView sheet("Merge Branch", "Merge", branches);
    sheet.show();
    QSignalSpy selected(&sheet, &BranchSelectSheetView::onSelect);
    QSignalSpy cancelled(&sheet, &BranchSelectSheetView::onCancel);
    EXPECT_EQ(sheet.width(), 360);
    EXPECT_EQ(sheet.listView()->height(), 200);
    EXPECT_EQ(sheet.actionButton()->text(), "Merge");

    // Nothing chosen: the button is disabled and Return does nothing.
    EXPECT_FALSE(sheet.actionButton()->isEnabled());
    QTest::keyClick(sheet.searchField(), Qt::Key_Return);
    EXPECT_TRUE(selected.isEmpty());

    // A click on a row selects it; a search that hides it keeps it.
    const QModelIndex develop = sheet.listModel()->index(1);
    // Rectangles from visualRect() are in viewport coordinates, and an item view takes its mouse
    // events there, so the click goes to the viewport and not to the list.
    QTest::mouseClick(sheet.listView()->viewport(), Qt::LeftButton, {},
                      sheet.listView()->visualRect(develop).center());
    EXPECT_EQ(sheet.selectedBranch(), QString("develop"));
    // The search ignores case and matches anywhere in the name: "MAIN" leaves "main" and
    // "domain-main-fix", two rows, and hides the selected "develop".
    QTest::keyClicks(sheet.searchField(), "MAIN");
    EXPECT_EQ(sheet.listModel()->rowCount(), 2);
    EXPECT_TRUE(sheet.actionButton()->isEnabled());
    QTest::keyClick(sheet.searchField(), Qt::Key_Return);
    // Return reports the hidden "develop" and not the first row still shown, because the selection
    // is independent of the filter.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toString(), "develop");
    EXPECT_TRUE(sheet.isVisible()); // the host closes it

    QTest::keyClick(sheet.searchField(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(ModifiedViewTest, AddRemoteSheetKeysAndBlanks)
{
    AddRemoteSheet sheet;
    sheet.show();
    QSignalSpy added(&sheet, &AddRemoteSheet::addRequested);
    QSignalSpy cancelled(&sheet, &AddRemoteSheet::cancelRequested);
    EXPECT_EQ(sheet.width(), 400);
    EXPECT_EQ(sheet.urlField()->placeholderText().size(), 32);
    QTest::keyClicks(sheet.urlField(), " \t ");
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    // Return obeys the same rule as the button: while Add is disabled it reports nothing.
    QTest::keyClick(sheet.urlField(), Qt::Key_Return);
    EXPECT_TRUE(added.isEmpty());
    // The text follows the blanks already typed, so the field has white space at both ends. The
    // reported URL comes without it.
    QTest::keyClicks(sheet.urlField(), "git@host:repo.git  ");
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    QTest::keyClick(sheet.urlField(), Qt::Key_Return);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.first().first().toString(), "git@host:repo.git");
    QTest::keyClick(sheet.urlField(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
}

// ---- file actions -------------------------------------------------------------------------------

TEST_F(ModifiedViewTest, RowClicksOpenDiffsAndTheMenuActsOnTheFile)
{
    // The space here, and the space and the non-ASCII letter in the file's name, would show up any
    // step that confuses a path with its encoded URL.
    const QString repo = makeRepo("repo with space");
    // Committing "1\n" and then writing "2\n" makes the file a modified one. The committed content
    // is what Discard Changes has to bring back at the end.
    commitFile(repo, "dir/n\u00e4me one.txt", "1\n");
    writeFile(repo, "dir/n\u00e4me one.txt", "2\n");
    auto workspace = workspaceAt(repo);
    // The workspace must be set before the refresh, which fills the list of changed files from its
    // repository.
    vm->setWorkspace(workspace);
    refreshNow();
    makeView();
    ASSERT_EQ(rowPaths(), QStringList { "dir/n\u00e4me one.txt" });
    const QString absolute = QDir(QUrl::fromLocalFile(repo).toLocalFile()).filePath("dir/n\u00e4me one.txt");
    const QUrl url = QUrl::fromLocalFile(absolute);

    // Every click opens another diff window.
    clickRow("dir/n\u00e4me one.txt");
    clickRow("dir/n\u00e4me one.txt");
    const RecordingPresenter::Call diff { "diff", url, "dir/n\u00e4me one.txt" };
    EXPECT_EQ(presenter.calls, (QList<RecordingPresenter::Call> { diff, diff }));
    // Emptied so that the later checks see only what the menu entries cause.
    presenter.calls.clear();

    QMenu *menu = view->makeFileMenu(vm->modifiedFiles().first(), view.get());
    EXPECT_EQ(actionTexts(menu),
              (QStringList { "Open in Editor", "Preview", "Open Diff", "-", "Copy as Pathname",
                             "Show in File Manager", "-", "Discard Changes" }));
    actionNamed(menu, "Copy as Pathname")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), absolute);

    // "Open in Editor" opens in the tab's own workspace, whatever another window showed last.
    OpenFileService files;
    // The shared service now points at a local object, so it has to be reset before this function
    // ends.
    OpenFileService::setShared(&files);
    // A fresh id stands for a workspace other than the tab's. A file opened there by mistake would
    // be found by the second check below.
    files.currentWorkspaceId = QUuid::createUuid();
    actionNamed(menu, "Open in Editor")->trigger();
    EXPECT_EQ(files.activeFileURL(workspace->id()), url);
    EXPECT_EQ(files.activeFileURL(*files.currentWorkspaceId), std::nullopt);
    // Opening in the editor goes through the file service alone, whereas Preview goes through the
    // presenter.
    EXPECT_TRUE(presenter.calls.isEmpty());
    actionNamed(menu, "Preview")->trigger();
    EXPECT_EQ(presenter.calls, (QList<RecordingPresenter::Call> { { "preview", url, {} } }));
    OpenFileService::setShared(nullptr);

    // Discard asks nothing.
    actionNamed(menu, "Discard Changes")->trigger();
    // Discarding finishes later, and both effects are awaited: the content on disk is back to
    // "1\n" and the row has left the list.
    EXPECT_TRUE(waitUntil([&] { return contentOf(absolute) == "1\n" && rowPaths().isEmpty(); }, 30000));
    delete menu;
}

TEST_F(ModifiedViewTest, TheBottomPanelAnimatesWhenThePushRuleThePullRuleOrTheListsEmptinessChanges)
{
    design::Timing::setAnimationsEnabled(true);
    // The starting point: an upstream with nothing ahead or behind and no changed files. Each step
    // below then flips one rule at a time, so an animation can be traced to its cause.
    vm->setRemotes({ { "origin", "u" } });
    vm->setCurrentBranch(QString("main"));
    vm->setHasUpstream(true);
    vm->setHasCommits(true);
    makeView();
    // Long enough for the animation to be still running when rendered() returns, which the checks
    // after each step rely on.
    view->setAnimationDuration(250);
    rendered();
    // Each step has to start from a panel at rest. An animation left over from the step before
    // would satisfy the next check by itself.
    const auto settle = [&] { return waitUntil([&] { return !view->isPanelAnimating(); }); };
    EXPECT_FALSE(view->isPanelAnimating());

    vm->setAheadCount(1); // the push rule
    rendered();
    EXPECT_TRUE(view->isPanelAnimating());
    EXPECT_TRUE(view->pushButton()->isVisible());
    ASSERT_TRUE(settle());

    vm->setCommitMessage("x"); // anything else changes at once
    // Going from 1 to 2 ahead changes the count but not the rule, which was already true, so
    // nothing moves.
    vm->setAheadCount(2);
    rendered();
    EXPECT_FALSE(view->isPanelAnimating());

    vm->setModifiedFiles({ { "a.txt", S::modified, true } }); // the list's emptiness
    rendered();
    EXPECT_TRUE(view->isPanelAnimating());
    ASSERT_TRUE(settle());
    vm->setBehindCount(2); // the pull rule
    rendered();
    EXPECT_TRUE(view->isPanelAnimating());
    ASSERT_TRUE(settle());

    // Leaving, the push button stays until the animation has carried it out.
    vm->setAheadCount(0);
    rendered();
    EXPECT_TRUE(view->isPanelAnimating());
    EXPECT_TRUE(view->pushButton()->isVisible());
    ASSERT_TRUE(settle());
    // Hiding the button is checked one rendering after the animation has ended, not at the moment
    // it stops.
    rendered();
    EXPECT_FALSE(view->pushButton()->isVisible());

    // Duration 0: at once.
    view->setAnimationDuration(0);
    // Going from 0 to 1 ahead flips the push rule, which animated above. Now the button must be
    // there at once.
    vm->setAheadCount(1);
    rendered();
    EXPECT_FALSE(view->isPanelAnimating());
    EXPECT_TRUE(view->pushButton()->isVisible());
}

TEST_F(ModifiedViewTest, RowsHighlightUnderThePointerShowKnownCountsAndKeepTheirHeightAtALargerTextSize)
{
    vm->setModifiedFiles(
        { { "a.txt", S::modified, true }, { "b.txt", S::added, true }, { "c.txt", S::deleted, true } });
    // b.txt has no entry at all, so its counts are unknown, while those of c.txt are known to be
    // zero. Both rows must look the same.
    vm->setDiffStats({ { "a.txt", { 12, 0 } }, { "c.txt", { 0, 0 } } });
    makeView();
    ModifiedFilesList *list = view->filesList();
    // The index is made anew on each use, because a QModelIndex is not meant to be kept across
    // changes of the model.
    const auto index = [&](int row) { return list->filesModel()->index(row); };
    const QPoint over = list->visualRect(index(0)).center();
    // The move is sent straight to the viewport, so the result doesn't depend on where the real
    // pointer is.
    QMouseEvent move(QEvent::MouseMove, over, list->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(list->hoveredIndex(), index(0));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &leave);
    EXPECT_FALSE(list->hoveredIndex().isValid());

    // 12 and 0: only "+12"; no entry, or 0 and 0: nothing.
    const auto layoutOf
        = [&](int row) { return list->rowDelegate()->layout(list->visualRect(index(row)), index(row)); };
    // The layout gives a rectangle for each part of the row, and an empty one means that the part
    // takes no room: a.txt has 12 added and 0 removed, so only the first has one.
    EXPECT_FALSE(layoutOf(0).added.isEmpty());
    EXPECT_TRUE(layoutOf(0).removed.isEmpty());
    EXPECT_TRUE(layoutOf(1).added.isEmpty() && layoutOf(1).removed.isEmpty());
    EXPECT_TRUE(layoutOf(2).added.isEmpty() && layoutOf(2).removed.isEmpty());
    EXPECT_EQ(layoutOf(0).letter.width(), 20);
    EXPECT_EQ(list->visualRect(index(0)).height(), 24);

    // A row height that followed the text size would become 24 * 1.5 = 36 here.
    design::DesignScale::shared().setTextSizeScale(1.5);
    rendered();
    EXPECT_EQ(list->rowDelegate()->sizeHint(QStyleOptionViewItem(), index(0)).height(), 24);
    EXPECT_EQ(list->visualRect(index(1)).height(), 24);
    // The scale is shared by the whole process and outlives this test, so it is put back for the
    // tests that follow.
    design::DesignScale::shared().setTextSizeScale(1.0);
}

TEST_F(ModifiedViewTest, ThePushSymbolGrowsInAtEachChangeOfState)
{
    design::Timing::setAnimationsEnabled(true);
    PushStatusButton button;
    // The first state given to a new button appears at full size, without an entrance.
    button.setState(false, false, true, 1);
    EXPECT_FALSE(button.isSymbolEntering());
    EXPECT_EQ(button.symbolScale(), 1);
    // Only the second flag changes, and that is enough for an entrance. The scale is read right
    // away, while the symbol is still near the start of its growth.
    button.setState(false, true, true, 1);
    EXPECT_TRUE(button.isSymbolEntering());
    EXPECT_LT(button.symbolScale(), 0.5);
    ASSERT_TRUE(waitUntil([&] { return !button.isSymbolEntering(); }));
    button.setState(false, true, true, 1); // no change, no entrance
    EXPECT_FALSE(button.isSymbolEntering());
    // The first flag brings the checkmark even with a count of 0, and as a new state it starts
    // another entrance.
    button.setState(true, false, true, 0);
    EXPECT_TRUE(button.isSymbolEntering());
    EXPECT_EQ(button.symbol(), "checkmark.circle.fill");
}

// Copy as Pathname refuses a changed file whose path is not UTF-8 and names the name at fault:
// the file's own, a folder's on its path, or both.
TEST_F(ModifiedViewTest, CopyAsPathnameNamesTheNameThatIsNotUtf8)
{
    // The repository only provides the workspace. The files of the cases are never written to
    // disk; each menu gets a status built by hand.
    const QString repo = makeRepo("repo");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    makeView();
    struct Case {
        QByteArray path;
        QString refusal;
    };
    // The bytes 0xFE and 0xFF occur in no valid UTF-8 text. In the expected messages such a byte
    // appears as the four characters \xFE. A hex escape takes in all hex digits that follow it, so
    // the "." or "/" after each one is what ends it.
    const Case cases[] = {
        { "dir/b\xFE.txt",
          "Couldn't copy the path of \"dir/b\\xFE.txt\": its name is not valid UTF-8, so no text can name "
          "it." },
        { "odd\xFE/a.txt",
          "Couldn't copy the path of \"odd\\xFE/a.txt\": the folder name \"odd\\xFE\" in its path is not "
          "valid "
          "UTF-8, so no text can name it." },
        { "odd\xFE/b\xFF.txt",
          "Couldn't copy the path of \"odd\\xFE/b\\xFF.txt\": its name and the folder name \"odd\\xFE\" in "
          "its path "
          "are not valid UTF-8, so no text can name it." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(readableBytes(c.path).toStdString());
        GitFileStatus file(readableBytes(c.path), S::untracked, true);
        // The status is built with the readable path, which is valid text. Only the raw bytes show
        // that the real name is not UTF-8.
        file.rawPath = c.path;
        // Clearing the error and filling the clipboard on each pass keeps one case from passing on
        // what an earlier one left, and makes any write to the clipboard visible.
        vm->setGitMenuError(std::nullopt);
        QApplication::clipboard()->setText("before");
        // Owned by the loop body, so each menu is gone before the next pass and while the view
        // still exists.
        std::unique_ptr<QMenu> menu(view->makeFileMenu(file, view.get()));
        actionNamed(menu.get(), "Copy as Pathname")->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), "before");
        // The refusal arrives in the same field that feeds the view's error banner.
        EXPECT_EQ(vm->gitMenuError(), c.refusal);
    }
}
