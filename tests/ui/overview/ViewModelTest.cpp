/*
 * Runs the overview's view model against git repositories made in temporary folders and checks
 * both what it exposes and what it writes to the project. The usual path is addProject(), then
 * vm->load(), which starts asynchronous work, then waitIdle(), after which the git lists, the
 * hygiene details and the project's saved counters can be compared. Actions such as dropStash() or
 * deleteBranch() are run to their end with runBlocking() and give an optional text: empty for
 * success, a message for a refusal. The fixture's clock decides the age of a scan and its scans
 * count tells how many were started. The concurrency tests hold work back with gates, so the order
 * in which results arrive is fixed and not a matter of timing.
 */
#include "OverviewTestSupport.h"

#include "platform/store/Observation.h"

#include <QFileInfo>

using namespace corvane;
using namespace corvane::test;
using store::Ref;

namespace {

struct LoadCase {
    const char *name;
    bool otherProjectBefore; // another project was shown in between
    bool firstShow;          // the project was never shown by this view model
    // Age of the last check when the project is loaded for the last time, measured on the test's
    // clock; nullopt means it was never checked.
    std::optional<qint64> ageSeconds;
    // Whether that last load must start a scan: true stands for exactly one, false for none.
    bool scans;
};

class LoadingTable : public OverviewTest, public ::testing::WithParamInterface<LoadCase>
{
};

} // namespace

// Brings the view model into the state the row describes, then counts the scans that one more load
// of A starts.
TEST_P(LoadingTable, ScansByProjectAgeAndFlag)
{
    const LoadCase c = GetParam();
    auto a = addProject(makeCommittedRepo("a"), "A");
    auto b = addProject(makeCommittedRepo("b"), "B");
    // For a first show A is left unloaded here, so the load under test is the first one this view
    // model sees.
    if (!c.firstShow) {
        vm->load(a);
        waitIdle();
    }
    if (c.otherProjectBefore) {
        vm->load(b);
        waitIdle();
    }
    // Set after the loads above because each finished scan stamps the check time itself and would
    // overwrite it. With 599 the stored time is the clock's now minus 599 seconds.
    a->setHygieneCheckedAt(c.ageSeconds ? std::optional(clock.now().addSecs(-*c.ageSeconds)) : std::nullopt);
    // The loads above have scanned already, so only the difference from here on counts.
    const int before = scans;
    vm->load(a);
    waitIdle();
    EXPECT_EQ(scans - before, c.scans ? 1 : 0) << c.name;
    // Holds without a new scan too: in the 599 s row the details come from the earlier load of A.
    EXPECT_TRUE(vm->hasLoadedHygieneForCurrentProject());
}

// The 599 and 600 rows pin the limit: an age of exactly 600 seconds is already too old. The last
// three rows show that age stops mattering once the project is shown for the first time or again
// after another one; even a check 0 seconds old is then repeated.
INSTANTIATE_TEST_SUITE_P(
    Overview, LoadingTable,
    ::testing::Values(LoadCase { "same, 599 s", false, false, 599, false },
                      LoadCase { "same, 600 s", false, false, 600, true },
                      LoadCase { "same, never checked", false, false, std::nullopt, true },
                      LoadCase { "first show, checked just now", false, true, 0, true },
                      LoadCase { "other in between, checked just now", true, false, 0, true },
                      LoadCase { "other in between, 599 s", true, false, 599, true }),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "same,
        // 599 s" becomes "same__599_s". Rows must still differ after this replacement.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Builds a repository with a known number of each finding, compares details and counters with it,
// then changes the stash list behind the view model's back.
TEST_F(OverviewTest, HygieneScanOfARealRepository)
{
    const QString repo = makeCommittedRepo("scan");
    // A branch whose last commit is 120 days old.
    git(repo, { "switch", "-q", "-c", "old" });
    const QString old = clock.now().addDays(-120).toString(Qt::ISODate);
    writeFile(repo, "old.txt", "old\n");
    git(repo, { "add", "old.txt" });
    // Both dates are set, so the branch's age does not depend on which of them is read.
    git(repo, { "commit", "-q", "-m", "old" }, { { "GIT_COMMITTER_DATE", old }, { "GIT_AUTHOR_DATE", old } });
    // Back on main, "old" is no longer the checked-out branch and old.txt leaves the working tree,
    // so it cannot add to the uncommitted files.
    git(repo, { "switch", "-q", "main" });
    // Two stashes, then one modified and one untracked file.
    for (const char *text : { "one\n", "two\n" }) {
        // Each stash puts README back to its committed text, so the second write is a change
        // again. The stash made last, "two", becomes stash@{0}.
        writeFile(repo, "README", text);
        git(repo, { "stash", "-q" });
    }
    writeFile(repo, "README", "changed\n");
    writeFile(repo, "new file.txt", "new\n");

    auto project = addProject(repo);
    vm->load(project);
    waitIdle();
    ASSERT_TRUE(vm->hygieneDetails());
    // Describes the first scan only: the checks after a rescan ask the view model again, and the
    // stash needed later is copied out.
    const HygieneDetails &details = *vm->hygieneDetails();
    ASSERT_EQ(details.stashes.size(), 2);
    EXPECT_EQ(details.stashes.at(0).id, 0);
    ASSERT_EQ(details.uncommittedFiles.size(), 2);
    EXPECT_EQ(details.uncommittedFiles.at(0).status, GitFileStatus::GitStatus::modified);
    EXPECT_EQ(details.uncommittedFiles.at(1).path, "new file.txt");
    EXPECT_EQ(details.uncommittedFiles.at(1).status, GitFileStatus::GitStatus::untracked);
    ASSERT_EQ(details.staleBranches.size(), 1);
    EXPECT_EQ(details.staleBranches.at(0).name, "old");
    // One day less than 120 is accepted, so a count of whole days that comes out just short does
    // not fail.
    EXPECT_GE(details.staleBranches.at(0).daysSinceLastCommit, 119);
    EXPECT_EQ(project->hygieneStashCount(), 2);
    EXPECT_EQ(project->hygieneUncommittedCount(), 2);
    EXPECT_EQ(project->hygieneStaleBranchCount(), 1);
    EXPECT_EQ(project->hygieneZombieCount(), 0);
    // Exact equality is possible because the scan takes its time from the test's clock.
    EXPECT_EQ(project->hygieneCheckedAt(), clock.now());
    EXPECT_FALSE(context().hasChanges()) << "the counters are saved";

    // A stash pushed since the scan (by an agent, a terminal) takes stash@{0}: dropping the
    // scanned stash@{0} is refused, both stay, and the rescan shows all three.
    const GitStash scanned = details.stashes.at(0);
    // The commit id names the stash itself, while its number shifts with every push; comparing the
    // two is what reveals a changed list.
    EXPECT_EQ(scanned.commitId, git(repo, { "rev-parse", "stash@{0}" }).trimmed());
    // Quotes, a backslash, a non-ASCII letter and a trailing "-x" must all survive the way through
    // git's output.
    const QString message = QStringLiteral("agent's \"w\u00eep\" \\ -x");
    git(repo, { "stash", "push", "-q", "-m", message });
    const auto refused = runBlocking(vm->dropStash(scanned), 30000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "The stash list has changed since it was read; nothing was dropped.");
    waitIdle();
    // Apply is refused the same way, applying nothing.
    const auto notApplied = runBlocking(vm->applyStash(scanned), 30000);
    ASSERT_TRUE(notApplied);
    EXPECT_EQ(*notApplied, "The stash list has changed since it was read; nothing was applied.");
    // The push above also stashed the "changed" README, so the file equals its commit again and an
    // empty diff proves that nothing was applied.
    EXPECT_EQ(git(repo, { "diff", "--", "README" }), "");
    waitIdle();
    ASSERT_EQ(vm->hygieneDetails()->stashes.size(), 3);
    // Git puts the branch in front of a stash message, hence the comparison of the end only.
    EXPECT_TRUE(vm->hygieneDetails()->stashes.at(0).message.endsWith(message));
    EXPECT_EQ(vm->hygieneDetails()->stashes.at(1).commitId, scanned.commitId);

    // Dropping it at its new place works; the rescan shows two, the newest kept.
    EXPECT_EQ(runBlocking(vm->dropStash(vm->hygieneDetails()->stashes.at(1)), 30000), std::nullopt);
    waitIdle();
    ASSERT_EQ(vm->hygieneDetails()->stashes.size(), 2);
    EXPECT_TRUE(vm->hygieneDetails()->stashes.at(0).message.endsWith(message));
    // Place 1 now holds the oldest stash, "one", which moved up from place 2.
    EXPECT_NE(vm->hygieneDetails()->stashes.at(1).commitId, scanned.commitId);
    EXPECT_EQ(project->hygieneStashCount(), 2);
    // A stash that does not exist: git's message comes back, and a scan still runs.
    const int before = scans;
    const auto failure
        = runBlocking(vm->applyStash(GitStash { 7, QString(), QStringLiteral("0123abcd") }), 30000);
    ASSERT_TRUE(failure);
    // The wording is git's own, so only its presence is checked.
    EXPECT_FALSE(failure->isEmpty());
    waitIdle();
    EXPECT_EQ(scans - before, 1);
}

TEST_F(OverviewTest, AFolderThatIsNotARepositoryWritesZeroCountersAndEmptyGitSections)
{
    const QString folder = tempPath("plain folder");
    QDir().mkpath(folder);
    auto project = addProject(folder);
    vm->load(project);
    waitIdle();
    EXPECT_TRUE(vm->branches().isEmpty());
    EXPECT_TRUE(vm->currentBranch().isEmpty());
    EXPECT_TRUE(vm->worktrees().isEmpty());
    ASSERT_TRUE(vm->hygieneDetails());
    // Zero means that a scan looked and found nothing, unlike nullopt, which means that no value
    // was written.
    EXPECT_EQ(project->hygieneStashCount(), 0);
    EXPECT_EQ(project->hygieneUncommittedCount(), 0);
    EXPECT_EQ(project->hygieneStaleBranchCount(), 0);
    EXPECT_TRUE(project->hygieneCheckedAt());

    // The folder goes away while shown: nothing breaks, the lists stay empty.
    QDir(folder).removeRecursively();
    vm->refresh();
    waitIdle();
    EXPECT_TRUE(vm->branches().isEmpty());
    runBlocking(vm->loadDiskUsage(), 30000);
    // A folder that is gone leaves the size unset; it is not recorded as 0.
    EXPECT_EQ(project->hygieneDiskUsage(), std::nullopt);
}

// The project's path is the link while git reports real paths, so the main worktree must be
// recognised through the link; otherwise it would be listed as a second "other" worktree.
TEST_F(OverviewTest, GitDataListsOtherWorktreesAlsoThroughASymbolicLink)
{
    const QString repo = makeCommittedRepo("repo");
    git(repo, { "branch", "feature" });
    git(repo, { "worktree", "add", "-q", tempPath("linked tree"), "feature" });
    const QString link = tempPath("link");
    ASSERT_TRUE(QFile::link(repo, link));
    auto project = addProject(link);
    vm->load(project);
    waitIdle();
    ASSERT_EQ(vm->branches().size(), 2);
    EXPECT_EQ(vm->branches().at(0).name, "feature");
    EXPECT_EQ(vm->currentBranch(), "main");
    ASSERT_EQ(vm->worktrees().size(), 1);
    // Only the last part is compared, since the folders above it may be spelled differently once
    // links are resolved.
    EXPECT_EQ(QFileInfo(vm->worktrees().at(0).path.toLocalFile()).fileName(), "linked tree");

    // Removing a worktree with uncommitted work: git refuses and says why; forced, it goes.
    writeFile(tempPath("linked tree"), "dirty.txt", "x\n");
    const QString tree = vm->worktrees().at(0).path.toLocalFile();
    const auto refused = runBlocking(vm->removeWorktree(tree), 30000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(vm->worktrees().size(), 1);
    EXPECT_EQ(runBlocking(vm->removeWorktree(tree, true), 30000), std::nullopt);
    // Read without waitIdle(): the list is already reloaded when the removal's task ends.
    EXPECT_TRUE(vm->worktrees().isEmpty());
}

namespace {
// Lists the worktrees at once, then holds the answer until the test opens the gate.
class LateWorktreesGitService : public GitService
{
public:
    // Copies of a QFutureInterface share one state, so finishing the test's gate also finishes the
    // copy held here. The flag behind listed belongs to the test and must outlive the listing.
    LateWorktreesGitService(const QUrl &folder, QFutureInterface<void> gate, bool *listed)
        : GitService(folder)
        , m_gate(std::move(gate))
        , m_listed(listed)
    {
    }
    QCoro::Task<QList<GitWorktree>> listWorktrees() override { return late(this); }

private:
    // self must live until the real listing is back, because the flag and the gate are read from
    // it then; past the gate only local values are used.
    static QCoro::Task<QList<GitWorktree>> late(LateWorktreesGitService *self)
    {
        // The qualified call skips virtual dispatch; a plain listWorktrees() would enter this
        // override again without end.
        auto listing = self->GitService::listWorktrees();
        const QList<GitWorktree> trees = co_await std::move(listing);
        *self->m_listed = true;
        QFuture<void> gate = self->m_gate.future();
        co_await gate;
        co_return trees;
    }
    QFutureInterface<void> m_gate;
    bool *m_listed;
};
} // namespace

TEST_F(OverviewTest, AnOlderGitLoadThatEndsLastLeavesTheNewerAnswer)
{
    const QString repo = makeCommittedRepo("repo");
    auto project = addProject(repo);
    QFutureInterface<void> gate;
    // Marks the gate as running, so waiting on it suspends until reportFinished().
    gate.reportStarted();
    bool listed = false;
    int made = 0;
    vm->setGitServiceFactory([&](const QUrl &folder) -> std::shared_ptr<GitService> {
        // The first service asked for is the late one; every further request gets an ordinary
        // service.
        if (made++ == 0)
            return std::make_shared<LateWorktreesGitService>(folder, gate, &listed);
        return std::make_shared<GitService>(folder);
    });
    vm->load(project);
    // The first listing must be taken before the worktree is added, or it would contain "side" too
    // and both answers would be equal.
    ASSERT_TRUE(waitUntil([&] { return listed; }));
    // A worktree added after the first listing; the second load sees it.
    git(repo, { "worktree", "add", "-q", "-b", "side", tempPath("side") });
    vm->load(project);
    ASSERT_TRUE(waitUntil([&] { return vm->worktrees().size() == 1; }));

    // Now the first load gets its empty list. If it were accepted, the count would fall from 1 to
    // 0.
    gate.reportFinished();
    waitIdle();
    EXPECT_EQ(vm->worktrees().size(), 1) << "the first load's answer came last and is older";
}

TEST_F(OverviewTest, BranchActionsReturnGitsMessageAndReload)
{
    const QString repo = makeCommittedRepo("actions");
    git(repo, { "switch", "-q", "-c", "unmerged" });
    commitFile(repo, "u.txt", "u\n");
    git(repo, { "switch", "-q", "main" });
    auto project = addProject(repo);
    vm->load(project);
    waitIdle();

    const auto refused = runBlocking(vm->deleteBranch("unmerged", false), 30000);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains("not fully merged")) << refused->toStdString();
    EXPECT_EQ(vm->branches().size(), 2);

    EXPECT_EQ(runBlocking(vm->switchBranch("unmerged"), 30000), std::nullopt);
    EXPECT_EQ(vm->currentBranch(), "unmerged");
    // Back to main first: a merge goes into the checked-out branch, and git refuses to delete the
    // branch it is on.
    EXPECT_EQ(runBlocking(vm->switchBranch("main"), 30000), std::nullopt);
    EXPECT_EQ(runBlocking(vm->mergeBranch("unmerged"), 30000), std::nullopt);
    // The same unforced call that was refused above now passes, because the merge made the commit
    // reachable from main.
    EXPECT_EQ(runBlocking(vm->deleteBranch("unmerged", false), 30000), std::nullopt);
    ASSERT_EQ(vm->branches().size(), 1);
    EXPECT_TRUE(runBlocking(vm->switchBranch("missing"), 30000));
}

TEST_F(OverviewTest, ScanAskedForWhileOneRunsRunsOnceMoreAfterIt)
{
    auto project = addProject(makeCommittedRepo("gated"));
    // Git is held back, so the first scan is certain to be still running when the next two
    // requests arrive.
    gateGit();
    vm->load(project);
    ASSERT_TRUE(vm->isLoadingHygiene());
    vm->loadHygiene();
    // Two requests during one scan collapse into a single further scan, so three requests give two
    // scans in all.
    vm->loadHygiene();
    bool loadingWhenSecondStarted = false;
    // Connected after the first scan has started, so the slot sees the second start; the loading
    // flag must already be on at that moment.
    QObject::connect(vm.get(), &ProjectOverviewViewModel::hygieneScanStarted,
                     [&] { loadingWhenSecondStarted = vm->isLoadingHygiene(); });
    EXPECT_EQ(scans, 1);
    openGate();
    waitIdle();
    EXPECT_EQ(scans, 2);
    EXPECT_TRUE(loadingWhenSecondStarted);
    EXPECT_FALSE(vm->isLoadingHygiene());
}

TEST_F(OverviewTest, ProjectALateResultsAndReportNeverReachB)
{
    const QString repoA = makeCommittedRepo("a");
    writeFile(repoA, "README", "stashed\n");
    git(repoA, { "stash", "-q" });
    writeFile(repoA, "package.json", "{}\n");
    auto a = addProject(repoA, "A");
    auto b = addProject(makeCommittedRepo("b"), "B");
    // npm answers for A only once the test lets it.
    const QString gate = tempPath("npm-gate");
    const QString bin = fakeProgram(
        "npm", QStringLiteral("while [ ! -e '%1' ]; do /bin/sleep 0.05; done\n"
                              "echo '{\"left-pad\":{\"current\":\"1.0.0\",\"latest\":\"1.3.0\"}}'\n")
                   .arg(gate)
                   .toUtf8());
    ScopedEnv path("PATH", bin.toUtf8());

    gateGit();
    vm->load(a);
    vm->checkDependencies();
    EXPECT_TRUE(vm->isCheckingDependencies());
    openGate();
    // Loads B without waiting for A, so A's scan and its npm check both end while B is shown.
    vm->load(b);
    EXPECT_FALSE(vm->hygieneDetails()) << "A's report went with A";
    EXPECT_FALSE(vm->isCheckingDependencies()) << "the flag follows the project shown";
    ASSERT_TRUE(waitUntil([&] { return !vm->isLoadingHygiene() && vm->hygieneDetails(); }, 30000));
    // Creating the empty file is enough, since the script tests only for its existence.
    QFile(gate).open(QIODevice::WriteOnly);
    // A's own scan goes on after the switch and may end after its npm report.
    ASSERT_TRUE(waitUntil(
        [&] { return a->hygieneOutdatedDepsCount().has_value() && a->hygieneStashCount().has_value(); }, 30000));
    waitIdle();
    EXPECT_EQ(a->hygieneOutdatedDepsCount(), 1) << "A's result went to A";
    EXPECT_EQ(a->hygieneStashCount(), 1);
    // Nobody checked B's dependencies, so its count must stay unset and not become 0 or A's 1.
    EXPECT_EQ(b->hygieneOutdatedDepsCount(), std::nullopt);
    EXPECT_EQ(b->hygieneStashCount(), 0);
    ASSERT_TRUE(vm->hygieneDetails());
    EXPECT_TRUE(vm->hygieneDetails()->stashes.isEmpty());
    EXPECT_FALSE(vm->hygieneDetails()->dependencyReport);
}

TEST_F(OverviewTest, FieldsNotifyOnlyOnChange)
{
    auto project = addProject(makeCommittedRepo("notify"));
    vm->load(project);
    waitIdle();
    int notified = 0;
    // The fields read inside trackAccess() are the ones observed; a change to one of them raises
    // the counter.
    auto token = store::observe(store::trackAccess([&] {
                                    vm->branches();
                                    vm->currentBranch();
                                    vm->isLoadingHygiene();
                                }),
                                [&] { ++notified; });
    runBlocking(vm->loadGitData(), 30000);
    EXPECT_EQ(notified, 0) << "the same branches again change nothing";
    vm->setShowingArchivedChats(false);
    runBlocking(vm->loadHygiene(), 30000);
    // The scan switches isLoadingHygiene, one of the fields read above. How many notifications
    // that gives is left open.
    EXPECT_GE(notified, 1);
}
