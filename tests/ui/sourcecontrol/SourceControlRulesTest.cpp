#include "ui/sourcecontrol/SourceControlRules.h"
#include "ui/design/DesignTokens.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::sourcecontrol;
using S = GitFileStatus::GitStatus;

TEST(SourceControlRules, PullShowsWithAnUpstreamWhileSomethingIsToPullOrAPullRunsOrJustEnded)
{
    struct Case {
        bool remotes, upstream;
        int behind;
        bool pulling, succeeded, shown;
    };
    const Case cases[] = {
        { true, true, 3, false, false, true },   { true, true, 0, false, false, false },
        { true, true, 0, true, false, true },    { true, true, 0, false, true, true },
        { true, false, 3, false, false, false }, { false, true, 3, true, true, false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pullRule(c.remotes, c.upstream, c.behind, c.pulling, c.succeeded), c.shown)
            << c.remotes << c.upstream << c.behind << c.pulling << c.succeeded;
    }
}

TEST(SourceControlRules, PushShowsWithCommitsAheadOrWithoutUpstreamOnceACommitExists)
{
    struct Case {
        bool remotes, upstream;
        int ahead;
        bool commits, shown;
    };
    const Case cases[] = {
        { true, true, 2, true, true },    { true, true, 0, true, false },  { true, false, 0, true, true },
        { true, false, 0, false, false }, { false, true, 2, true, false }, { false, false, 0, true, false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pushRule(c.remotes, c.upstream, c.ahead, c.commits), c.shown)
            << c.remotes << c.upstream << c.ahead;
        EXPECT_EQ(pushRule(c.remotes, c.upstream, c.ahead, c.commits, true), c.shown);
        // A detached HEAD (a rebase stopped half way) has no branch to push or to set upstream for.
        EXPECT_FALSE(pushRule(c.remotes, c.upstream, c.ahead, c.commits, false));
    }
}

// git's standard error as the banner gets it: the action's words, then the error and fatal lines.
TEST(SourceControlRules, TheErrorBannerLeadsWithGitsErrorAndFatalLines)
{
    const struct {
        const char *name;
        QString error;
        QString shown;
    } cases[] = {
        { "rejected push",
          "Push failed: To /tmp/x/origin.git\n ! [rejected]        main -> main (fetch first)\n"
          "error: failed to push some refs to '/tmp/x/origin.git'\nhint: Updates were rejected because the "
          "remote "
          "contains work that you do\nhint: not have locally.\n",
          "Push failed: error: failed to push some refs to '/tmp/x/origin.git'\nTo /tmp/x/origin.git\n ! "
          "[rejected]"
          "        main -> main (fetch first)\nhint: Updates were rejected because the remote contains work "
          "that "
          "you do\nhint: not have locally." },
        { "diverged pull",
          "Pull failed: hint: You have divergent branches and need to specify how to reconcile them.\n"
          "hint: You can do so by running one of the following commands sometime before\n\n"
          "fatal: Need to specify how to reconcile divergent branches.\n",
          "Pull failed: fatal: Need to specify how to reconcile divergent branches.\nhint: You have "
          "divergent "
          "branches and need to specify how to reconcile them.\nhint: You can do so by running one of the "
          "following commands sometime before" },
        { "unknown host with progress",
          "Fetch failed: Fetching origin\r\nremote: Counting objects: 10%\rremote: Counting objects: 100%\n"
          "fatal: unable to access 'https://example.invalid/r.git/': Could not resolve host: "
          "example.invalid\n",
          "Fetch failed: fatal: unable to access 'https://example.invalid/r.git/': Could not resolve host: "
          "example.invalid\nFetching origin\nremote: Counting objects: 100%" },
        { "our own words", "Commit failed: \u201ca.txt\u201d still has conflict markers.",
          "Commit failed: \u201ca.txt\u201d still has conflict markers." },
        { "no action", "error: one\nplain", "error: one\nplain" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorBannerText(c.error), c.shown) << c.name;
}

TEST(SourceControlRules, AStoppedOperationIsNamedWithItsConflictsAndDiscardAllSaysItEndsIt)
{
    EXPECT_EQ(operationTitle(GitOperation::merge, 0), "Merge in progress");
    EXPECT_EQ(operationTitle(GitOperation::rebase, 1), "Rebase in progress: 1 file has conflicts");
    EXPECT_EQ(operationTitle(GitOperation::cherryPick, 3), "Cherry-pick in progress: 3 files have conflicts");
    EXPECT_EQ(discardAllText(std::nullopt),
              "This will discard all uncommitted changes. This action cannot be undone.");
    EXPECT_EQ(
        discardAllText(GitOperation::rebase),
        "This will discard all uncommitted changes and end the rebase in progress. This action cannot be "
        "undone.");
}

TEST(SourceControlRules, PullRequestSectionNeedsARemoteAndALinkOrABranchOtherThanMainOrMaster)
{
    struct Case {
        bool remotes, linked;
        std::optional<QString> branch;
        bool shown;
    };
    const Case cases[] = {
        { true, false, QString("main"), false },
        { true, false, QString("master"), false },
        { true, false, QString("Main"), true },
        { true, false, QString("feature/x"), true },
        { true, false, std::nullopt, false },
        { true, true, std::nullopt, true }, // a linked pull request without a branch
        { true, true, QString("main"), true },
        { false, true, QString("feature/x"), false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pullRequestRule(c.remotes, c.linked, c.branch), c.shown)
            << c.remotes << c.linked << c.branch.value_or("<none>").toStdString();
    }
}

TEST(SourceControlRules, EachStatusHasItsLetterAndColour)
{
    struct Case {
        S status;
        const char *letter;
        StatusTone tone;
    };
    const Case cases[] = {
        { S::added, "A", StatusTone::green },       { S::modified, "M", StatusTone::orange },
        { S::deleted, "D", StatusTone::red },       { S::renamed, "R", StatusTone::secondary },
        { S::copied, "C", StatusTone::secondary },  { S::untracked, "A", StatusTone::green },
        { S::ignored, "!", StatusTone::secondary }, { S::unmerged, "U", StatusTone::secondary },
    };
    const design::DesignColors colors = design::DesignColors::resolve(design::lightPalette());
    const QMap<StatusTone, QColor> colourOf { { StatusTone::green, colors.green },
                                              { StatusTone::orange, colors.orange },
                                              { StatusTone::red, colors.red },
                                              { StatusTone::secondary, colors.secondary } };
    for (const Case &c : cases) {
        EXPECT_EQ(statusLetter(c.status), c.letter) << c.letter;
        EXPECT_EQ(statusTone(c.status), c.tone) << c.letter;
        EXPECT_EQ(statusColor(c.status, colors), colourOf.value(c.tone)) << c.letter;
    }
}

TEST(SourceControlRules, CountsShowOnlyWhatChanged)
{
    struct Case {
        GitLineCounts counts;
        const char *added, *removed;
    };
    const Case cases[] = {
        { { 12, 0 }, "+12", "" }, { { 0, 3 }, "", "-3" }, { { 0, 0 }, "", "" }, { { 5, 7 }, "+5", "-7" }
    };
    for (const Case &c : cases) {
        EXPECT_EQ(addedText(c.counts), c.added);
        EXPECT_EQ(removedText(c.counts), c.removed);
    }
    EXPECT_EQ(fileName("README.md"), "README.md");
    EXPECT_EQ(fileName("src/app/Main Window.cpp"), "Main Window.cpp");
}

TEST(SourceControlRules, PullTitleBadgeAndHelp)
{
    EXPECT_EQ(pullTitle(false), "Pull");
    EXPECT_EQ(pullTitle(true), "Pulling...");
    EXPECT_EQ(pullBadge(false, 3), QString("3"));
    EXPECT_EQ(pullBadge(true, 3), std::nullopt); // no count while pulling
    EXPECT_EQ(pullBadge(false, 0), std::nullopt);
    EXPECT_EQ(pullHelp(3), "Pull 3 commit(s) from remote");
    EXPECT_EQ(pullHelp(0), "Pull 0 commit(s) from remote");
    EXPECT_EQ(fetchTitle(true), "Fetching...");
    EXPECT_EQ(fetchTitle(false), "Fetch");
}

TEST(SourceControlRules, PushLabelPrefersPushedThenPushingThenIdle)
{
    struct Case {
        bool succeeded, pushing;
        PushLabelState state;
        const char *title;
    };
    const Case cases[] = {
        { true, true, PushLabelState::pushed, "Pushed" },
        { true, false, PushLabelState::pushed, "Pushed" },
        { false, true, PushLabelState::pushing, "Pushing..." },
        { false, false, PushLabelState::idle, "Push" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pushLabelState(c.succeeded, c.pushing), c.state) << c.title;
        EXPECT_EQ(pushLabelTitle(c.state), c.title);
        EXPECT_EQ(pushButtonEnabled(c.pushing, c.succeeded), !c.pushing && !c.succeeded) << c.title;
    }
    EXPECT_EQ(pushCountText(PushLabelState::idle, 3), QString("3"));
    EXPECT_EQ(pushCountText(PushLabelState::idle, 0), std::nullopt);
    EXPECT_EQ(pushCountText(PushLabelState::pushing, 3), std::nullopt);
    EXPECT_EQ(pushIdleSymbol(true), "icloud.and.arrow.up");
    EXPECT_EQ(pushIdleSymbol(false), "arrow.up.to.line");
    EXPECT_EQ(pushHelp(true), "Push commits to remote");
    EXPECT_EQ(pushHelp(false), "Push and set upstream");
}

TEST(SourceControlRules, CommitNeedsTextBesidesBlanksAndNoCommitRunning)
{
    struct Case {
        const char *message;
        bool committing, enabled;
    };
    const Case cases[] = { { "", false, false },
                           { "  \n\t\n", false, false },
                           { "fix", false, true },
                           { "fix\n\n", false, true },
                           { "fix", true, false } };
    for (const Case &c : cases)
        EXPECT_EQ(commitEnabled(c.message, c.committing), c.enabled) << c.message;
    EXPECT_FALSE(addRemoteEnabled(" \n "));
    EXPECT_TRUE(addRemoteEnabled(" git@host:r.git "));
    EXPECT_EQ(trimmedRemoteURL(" \tgit@host:r.git\n"), "git@host:r.git");
    EXPECT_EQ(generateHelp(true), "Stop generating");
    EXPECT_EQ(generateHelp(false), "Generate commit message with AI");
}

TEST(SourceControlRules, FilteredBranchesMatchCaseInsensitivelyInOrderWithoutTrimming)
{
    QList<GitBranch> branches;
    for (const char *name : { "main", "feature/x", "domain-main-fix", "with space", "Mainly" })
        branches.append({ name, name, false, std::nullopt, false });
    const auto names = [](const QList<GitBranch> &list) {
        QStringList result;
        for (const GitBranch &branch : list)
            result << branch.name;
        return result;
    };
    struct Case {
        const char *search;
        QStringList kept;
    };
    const Case cases[] = {
        { "", { "main", "feature/x", "domain-main-fix", "with space", "Mainly" } },
        { "MAIN", { "main", "domain-main-fix", "Mainly" } },
        { " space", { "with space" } },
        { " main", {} },
        { "zzz", {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(filteredBranches(branches, c.search)), c.kept) << c.search;
}

TEST(ModifiedFilesModel, ARefreshChangesRowsInPlaceKeyedByPath)
{
    ModifiedFilesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto list = [](std::initializer_list<const char *> paths) {
        QList<GitFileStatus> files;
        for (const char *path : paths)
            files.append({ path, S::modified, true });
        return files;
    };
    model.setFiles(list({ "a", "b", "c", "d", "e" }));
    const QPersistentModelIndex b = model.index(1);
    const QPersistentModelIndex e = model.index(4);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // One removed, one inserted, one re-ordered, one changed status.
    QList<GitFileStatus> next = list({ "e", "b", "x", "d" });
    next[3].status = S::deleted;
    model.setFiles(next);
    EXPECT_EQ(resets.count(), 0);
    QStringList paths;
    for (const GitFileStatus &file : model.files())
        paths << file.path;
    EXPECT_EQ(paths, (QStringList { "e", "b", "x", "d" }));
    EXPECT_EQ(model.files(), next);
    EXPECT_EQ(b.row(), 1); // the same row objects, moved rather than rebuilt
    EXPECT_EQ(e.row(), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.index(0).data(Qt::ToolTipRole).toString(), "e");

    // The same listing again changes nothing.
    model.setFiles(next);
    EXPECT_EQ(changes.count(), 1);
    model.setFiles({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
}
