// The source-control tab in its states, and its sheets and confirmation.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "ui/inspector/InspectorViewModel.h"
#include "ui/sourcecontrol/AddRemoteSheet.h"
#include "ui/sourcecontrol/BranchSelectSheetView.h"
#include "ui/sourcecontrol/ModifiedView.h"

#include <QLineEdit>
#include <QMessageBox>

using namespace corvane;
using namespace corvane::gallery;

namespace {

using S = GitFileStatus::GitStatus;

// Shows the source-control tab in several repository states, along with two sheets and the discard
// confirmation. Each tab entry passes a function that fills a fresh view model; the shared helper
// applies it, builds the view on that model and renders it once. The states are set by hand
// through the model's setters, so no repository is involved. The sheets and the confirmation take
// no view model and are built straight from literal values.
ModifiedView *makeTab(GallerySeed &seed, const std::function<void(InspectorViewModel &)> &state)
{
    auto *vm = new InspectorViewModel(seed.clock());
    // The state is complete before the view is constructed, so the view starts from it and needs
    // no series of updates.
    state(*vm);
    auto *view = new ModifiedView(*vm, nullptr);
    // The view was given the model by reference, so the model must live as long as the view. As a
    // child it is deleted by the QObject base destructor, after the view's own destructor has run.
    vm->setParent(view);
    // With no animation time, a render shows its end state at once and a picture cannot catch a
    // transition halfway.
    view->setAnimationDuration(0);
    view->render();
    return view;
}

// The common base for the entries with a file list. Callers run it first and then override or add
// to what it set, so a call placed after their own setters would undo some of them.
void withChanges(InspectorViewModel &vm)
{
    vm.setRemotes({ { QStringLiteral("origin"), QStringLiteral("https://github.com/user/repo.git") } });
    vm.setCurrentBranch(QStringLiteral("main"));
    vm.setHasCommits(true);
    vm.setHasUpstream(true);
    // Eight files with eight different statuses, among them a path with spaces and a name too long
    // for the row.
    vm.setModifiedFiles({
        { QStringLiteral("src/app/MainWindow.cpp"), S::modified, true },
        { QStringLiteral("src/app/NewPanel.cpp"), S::added, false },
        { QStringLiteral("docs/old-guide.md"), S::deleted, true },
        { QStringLiteral("src/ui/Renamed.h"), S::renamed, false },
        { QStringLiteral("src/ui/Copied.h"), S::copied, false },
        { QStringLiteral("notes with spaces.txt"), S::untracked, true },
        { QStringLiteral("build/cache.bin"), S::ignored, true },
        { QStringLiteral("src/conflicted/a-very-long-file-name-that-does-not-fit-the-row.cpp"), S::unmerged,
          true },
    });
    // Stats are matched to files by path, so the keys repeat paths from the list above. Four files
    // have an entry and four have none, and one entry is zero on both sides, which puts "no stats"
    // and "no changed lines" in the same picture.
    vm.setDiffStats({ { QStringLiteral("src/app/MainWindow.cpp"), { 12, 3 } },
                      { QStringLiteral("src/app/NewPanel.cpp"), { 40, 0 } },
                      { QStringLiteral("docs/old-guide.md"), { 0, 27 } },
                      { QStringLiteral("notes with spaces.txt"), { 0, 0 } } });
}

// Just the one flag is set; everything else keeps the view model's initial values.
QWidget *noRepository(GallerySeed &seed, QSize)
{
    return makeTab(seed, [](InspectorViewModel &vm) { vm.setIsGitInitialized(false); });
}

QWidget *changes(GallerySeed &seed, QSize)
{
    return makeTab(seed, [](InspectorViewModel &vm) {
        withChanges(vm);
        // Both counts are non-zero, as for a branch that has diverged: 3 commits to pull and 2 to
        // push.
        vm.setBehindCount(3);
        vm.setAheadCount(2);
        // Two lines with a long path, so the error area has to cope with wrapping as well as a
        // line break.
        vm.setGitMenuError(QStringLiteral(
            "Merge failed: CONFLICT (content): Merge conflict in src/conflicted/a-very-long-file-name.cpp\n"
            "Automatic merge failed; fix conflicts and then commit the result."));
        // The operation matches the error above: a merge that stopped on a conflict is still in
        // progress.
        vm.setOperationInProgress(GitOperation::merge);
    });
}

QWidget *generating(GallerySeed &seed, QSize)
{
    return makeTab(seed, [](InspectorViewModel &vm) {
        withChanges(vm);
        // Replaces the "main" that withChanges has set, so it has to come after that call.
        vm.setCurrentBranch(QStringLiteral("feature/login"));
        vm.setAheadCount(1);
        // A subject, a blank line and a body, so the message field holds several lines.
        vm.setCommitMessage(QStringLiteral("Fix the login form\n\nThe password field lost its value."));
        // Generating, pushing and fetching are switched on together to show the three busy states
        // in one picture.
        vm.setIsGeneratingTitle(true);
        vm.setIsPushing(true);
        vm.setIsFetching(true);
    });
}

// Does not build on withChanges, because this state is meant to have no modified files. The
// remote, branch and upstream are therefore set again here.
QWidget *pushed(GallerySeed &seed, QSize)
{
    return makeTab(seed, [](InspectorViewModel &vm) {
        vm.setRemotes({ { QStringLiteral("origin"), QStringLiteral("https://github.com/user/repo.git") } });
        vm.setCurrentBranch(QStringLiteral("main"));
        vm.setHasCommits(true);
        vm.setHasUpstream(true);
        vm.setAheadCount(1);
        vm.setPushSucceeded(true);
        vm.setIsPulling(true);
        vm.setGitMenuNotice(QStringLiteral("Discarded all changes and ended the merge in progress."));
    });
}

// Sets no remote, commit or upstream flag, so those stay at their initial values; one untracked
// file gives the list a row.
QWidget *noRemote(GallerySeed &seed, QSize)
{
    return makeTab(seed, [](InspectorViewModel &vm) {
        vm.setCurrentBranch(QStringLiteral("main"));
        vm.setModifiedFiles({ { QStringLiteral("README.md"), S::untracked, true } });
    });
}

QWidget *addRemoteSheet(GallerySeed &, QSize)
{
    auto *sheet = new AddRemoteSheet;
    // The URL starts with a dash, which is what the message below complains about. The error is
    // set directly, so the picture does not depend on submitting the sheet.
    sheet->urlField()->setText(QStringLiteral("-upload-pack=touch"));
    sheet->setError(QStringLiteral("Remote URL must not start with '-'"));
    return sheet;
}

QWidget *branchSheet(GallerySeed &, QSize)
{
    QList<GitBranch> branches;
    // The same string fills both text members of each branch. The names are converted as Latin-1,
    // so a name added here must stay within that character set.
    for (const char *name :
         { "main", "develop", "feature/login", "feature/a-branch-with-a-rather-long-name-indeed",
           "fix/crash-on-start", "release/2.0" })
        branches.append({ QString::fromLatin1(name), QString::fromLatin1(name), false, std::nullopt, false });
    auto *sheet
        = new BranchSelectSheetView(QStringLiteral("Merge Branch"), QStringLiteral("Merge"), branches);
    // Selects a row the way a click would; the name has to be in the list above.
    sheet->clickBranch(QStringLiteral("develop"));
    return sheet;
}

QWidget *discardConfirmation(GallerySeed &, QSize)
{
    return ModifiedView::makeDiscardConfirmation(nullptr, GitOperation::merge);
}

// The chain adds entries from left to right and stops at the first add that returns false.
const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("sourcecontrol-no-repository"), QSize(375, 560), &noRepository })
    && GalleryRegistry::shared().add({ QStringLiteral("sourcecontrol-changes"), QSize(375, 560), &changes })
    && GalleryRegistry::shared().add(
        { QStringLiteral("sourcecontrol-generating"), QSize(375, 560), &generating })
    && GalleryRegistry::shared().add({ QStringLiteral("sourcecontrol-pushed"), QSize(375, 560), &pushed })
    && GalleryRegistry::shared().add(
        { QStringLiteral("sourcecontrol-no-remote"), QSize(375, 560), &noRemote })
    && GalleryRegistry::shared().add(
        { QStringLiteral("sourcecontrol-add-remote-sheet"), QSize(400, 240), &addRemoteSheet })
    && GalleryRegistry::shared().add(
        { QStringLiteral("sourcecontrol-branch-sheet"), QSize(360, 380), &branchSheet })
    && GalleryRegistry::shared().add(
        { QStringLiteral("sourcecontrol-discard-confirmation"), QSize(440, 180), &discardConfirmation });

} // namespace
