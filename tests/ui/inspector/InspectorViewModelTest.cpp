#include "InspectorTestSupport.h"

#include "GitHubTestServer.h"
#include "git/FileSystemMonitor.h"
#include "git/OpenFileService.h"
#include "model/Issue.h"
#include "platform/Log.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/inspector/InspectorSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace corvane;
using corvane::test::GitHubTestServer;
using corvane::test::InspectorTest;
using corvane::test::processEvents;
using corvane::test::waitUntil;

TEST_F(InspectorTest, SwitchingChoosesTheStoredTabByIssueAndSourceControl)
{
    struct Case {
        std::optional<qint64> stored;
        bool hasIssue;
        bool sourceControl;
        InspectorTab expected;
    };
    const std::vector<Case> cases {
        { std::nullopt, true, true, InspectorTab::files }, { 0, true, true, InspectorTab::files },
        { 1, true, true, InspectorTab::plan },             { 1, false, true, InspectorTab::files },
        { 2, false, true, InspectorTab::modified },        { 2, true, false, InspectorTab::files },
        { 7, true, true, InspectorTab::files },
    };
    for (const Case &c : cases) {
        AppSettings::shared().setEnableSourceControl(c.sourceControl);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto workspace = context().insert(store::make<Workspace>(QUuid::createUuid(), "w", now, now, 0,
                                                                 WorkspacePlanStatus::backlog, std::nullopt,
                                                                 false, std::nullopt, std::nullopt));
        workspace->setInspectorTabRaw(c.stored);
        if (c.hasIssue)
            workspace->setIssue(context().insert(store::make<Issue>("i", std::nullopt, IssueStatus::backlog,
                                                                    IssueType::task, IssuePriority::medium, 0,
                                                                    std::nullopt)));
        vm->setWorkspace(workspace);
        EXPECT_EQ(vm->selectedTab(), c.expected) << c.stored.value_or(-1);
        EXPECT_EQ(vm->scrolledTab(), c.expected);
        EXPECT_EQ(vm->linkedIssue(), workspace->issue());
        // A changed tab is remembered; an unchanged one leaves the stored value alone.
        if (vm->selectedTab() != InspectorTab::files || !c.stored || *c.stored == 0) {
            EXPECT_EQ(workspace->inspectorTabRaw(), c.stored);
        }
        vm->setSelectedTab(InspectorTab::modified);
        EXPECT_EQ(workspace->inspectorTabRaw(), 2);
    }
    vm->setWorkspace(nullptr);
    EXPECT_EQ(vm->selectedTab(), InspectorTab::files);
    EXPECT_EQ(vm->workingDirectory(), std::nullopt);
    EXPECT_EQ(vm->gitService(), nullptr);
}

TEST_F(InspectorTest, CommitStateTravelsWithWorkspacesAndSessions)
{
    const QString repoA = makeRepo("a");
    const QString repoB = makeRepo("b");
    auto a = workspaceAt(repoA, "a");
    auto b = workspaceAt(repoB, "b");
    vm->setWorkspace(a);
    vm->setCommitMessage("typed in a");
    vm->setWorkspace(b);
    EXPECT_EQ(vm->commitMessage(), QString());
    vm->setWorkspace(a);
    EXPECT_EQ(vm->commitMessage(), "typed in a");
    EXPECT_EQ(vm->workingDirectory(), QUrl::fromLocalFile(repoA));

    SessionManager manager;
    manager.setModelContainer(container);
    ChatSession &first = *manager.session(QUuid::createUuid(), "one", repoA);
    ChatSession &second = *manager.session(QUuid::createUuid(), "two", repoB);
    first.setCommitMessage("from the session");
    vm->setSession(&first);
    EXPECT_EQ(vm->commitMessage(), "from the session");
    vm->setCommitMessage("edited");
    vm->setSession(&second);
    EXPECT_EQ(first.commitMessage(), "edited");
    EXPECT_EQ(vm->workingDirectory(), QUrl::fromLocalFile(repoB));
    vm->setSession(&first);
    EXPECT_EQ(vm->commitMessage(), "edited");
    vm->setSession(nullptr);
    EXPECT_EQ(vm->commitMessage(), QString());
    EXPECT_EQ(vm->workingDirectory(), std::nullopt);
}

TEST_F(InspectorTest, StatusCountsUntrackedLinesAndNeverReadsAFifo)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "tracked.txt", "one\n");
    writeFile(repo, "tracked.txt", "one\ntwo\n");
    writeFile(repo, "a", "a\nb\n");
    writeFile(repo, "empty", "");
    writeFile(repo, "bad", QByteArray("\xff\xfe\x00\n", 4));
    ASSERT_EQ(::mkfifo(QFile::encodeName(repo + "/pipe").constData(), 0600), 0);
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    EXPECT_TRUE(vm->isGitInitialized());
    EXPECT_EQ(vm->currentBranch(), QString("main"));
    EXPECT_TRUE(vm->hasCommits());
    EXPECT_FALSE(vm->hasUpstream());
    EXPECT_EQ(vm->diffStats().value("a"), (GitLineCounts { 2, 0 }));
    EXPECT_EQ(vm->diffStats().value("empty"), (GitLineCounts { 0, 0 }));
    EXPECT_FALSE(vm->diffStats().contains("bad")) << "git counts no lines of a binary file";
    EXPECT_EQ(vm->diffStats().value("tracked.txt"), (GitLineCounts { 1, 0 }));
    // git lists no FIFO, but one can take a file's place after the status was read.
    const auto counts = inspector::countUntrackedLines(repo, { "pipe", "a", "missing" },
                                                       InspectorViewModel::maxCountedFileBytes);
    EXPECT_EQ(counts.keys(), QStringList { "a" });
    EXPECT_TRUE(inspector::countUntrackedLines(repo, { "a" }, 3).isEmpty()); // over the limit
}

// An untracked file shows the lines git shows for it once it is added, and a new folder's files
// are rows of their own with their names.
TEST_F(InspectorTest, UntrackedFilesAreListedAndCountedAsGitCountsThemAdded)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "README", "root\n");
    struct Case {
        QString path;
        QByteArray content;
    };
    const std::vector<Case> cases {
        { "one line", "only line\n" },
        { "no line feed", "first\nlast" },
        { "crlf.txt", "a\r\nb\r\n" },
        { "empty", "" },
        { "blank lines", "\n\n\n" },
        { "binary.bin", QByteArray("PK\x00\x01\n\n", 6) },
        { "new folder/notes \"q\".md", "# Title\n\ntext\n" },
        { "new folder/deeper/-x \u00e9t\u00e9.md", "\u00fcber\n" },
    };
    for (const Case &c : cases)
        writeFile(repo, c.path, c.content);
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    QStringList listed;
    for (const GitFileStatus &file : vm->modifiedFiles())
        listed << file.path;
    const QMap<QString, GitLineCounts> untracked = vm->diffStats();

    git(repo, { "add", "-A" });
    refreshNow();
    const QMap<QString, GitLineCounts> staged = vm->diffStats();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_TRUE(listed.contains(c.path)) << listed.join(" | ").toStdString();
        EXPECT_EQ(untracked.contains(c.path), staged.contains(c.path));
        EXPECT_EQ(untracked.value(c.path), staged.value(c.path));
    }
    EXPECT_EQ(untracked.value("one line"), (GitLineCounts { 1, 0 }));
    EXPECT_EQ(listed.size(), int(cases.size())) << "no row for the folder itself";
}

TEST_F(InspectorTest, OnlyTheNewestReloadWrites)
{
    const QString dirty = makeRepo("dirty");
    commitFile(dirty, "f.txt", "1\n");
    writeFile(dirty, "f.txt", "2\n");
    const QString plain = tempPath("plain");
    QDir().mkpath(plain);

    vm->updateWorkingDirectory(QUrl::fromLocalFile(dirty));
    const qint64 generation = vm->refreshGeneration();
    // The directory changes while the first reload runs: its results are dropped.
    vm->updateWorkingDirectory(QUrl::fromLocalFile(plain));
    EXPECT_GT(vm->refreshGeneration(), generation);
    refreshNow();
    processEvents(200);
    EXPECT_FALSE(vm->isGitInitialized());
    EXPECT_TRUE(vm->modifiedFiles().isEmpty());
    EXPECT_EQ(vm->currentBranch(), std::nullopt);

    // Two reloads in a row: the first is overtaken before it writes.
    vm->updateWorkingDirectory(QUrl::fromLocalFile(dirty));
    refreshNow();
    ASSERT_EQ(paths(), QStringList { "f.txt" });
    writeFile(dirty, "g.txt", "new\n");
    vm->refresh();
    vm->refresh();
    refreshNow();
    EXPECT_EQ(paths(), (QStringList { "f.txt", "g.txt" }));

    vm->updateWorkingDirectory(std::nullopt);
    refreshNow();
    EXPECT_TRUE(vm->isGitInitialized());
    EXPECT_TRUE(vm->modifiedFiles().isEmpty());
    EXPECT_EQ(vm->gitService(), nullptr);
}

TEST_F(InspectorTest, DiscardingAStagedFileARenameAndAnAddedFile)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "staged.txt", "base\n");
    commitFile(repo, "old.txt", "keep\n");
    commitFile(repo, "gone.txt", "gone\n");
    writeFile(repo, "staged.txt", "staged change\n");
    git(repo, { "add", "staged.txt" });
    writeFile(repo, "staged.txt", "and more\n");
    git(repo, { "mv", "old.txt", "new.txt" });
    git(repo, { "rm", "-q", "gone.txt" });
    writeFile(repo, "added.txt", "added\n");
    git(repo, { "add", "added.txt" });
    writeFile(repo, "untracked.txt", "u\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();

    int posts = 0;
    auto token = NotificationCenter::shared().addObserver("gitStateDidChange", nullptr,
                                                          [&](const QString &, const QVariantMap &) { ++posts; });
    const QList<GitFileStatus> files = vm->modifiedFiles();
    ASSERT_EQ(files.size(), 5);
    for (const GitFileStatus &file : files)
        run(vm->discardChanges(file));
    EXPECT_EQ(posts, 5);
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    EXPECT_EQ(git(repo, { "status", "--porcelain" }), QString());
    QFile staged(repo + "/staged.txt");
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), "base\n");
    EXPECT_TRUE(QFileInfo::exists(repo + "/old.txt"));
    EXPECT_TRUE(QFileInfo::exists(repo + "/gone.txt"));
    EXPECT_FALSE(QFileInfo::exists(repo + "/added.txt"));
    EXPECT_FALSE(QFileInfo::exists(repo + "/untracked.txt"));
    // Both can be restored from the trash of the data folder.
    const QString root = QFileInfo(repo).canonicalFilePath();
    const QMap<QString, QByteArray> trashed
        = test::trashedItems(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    EXPECT_EQ(trashed.value(root + "/added.txt"), "added\n");
    EXPECT_EQ(trashed.value(root + "/untracked.txt"), "u\n");
    EXPECT_EQ(trashed.value(root + "/new.txt"), "keep\n");

    // A path that leads out of the working tree is refused and shown.
    run(vm->discardChanges(GitFileStatus { "../outside.txt", GitFileStatus::GitStatus::untracked, true }));
    ASSERT_TRUE(vm->gitMenuError());
    EXPECT_TRUE(vm->gitMenuError()->startsWith("Discard failed: "));
}

TEST_F(InspectorTest, MergeConflictsShowTheUnmergedFilesAndASecondMergeIsRefused)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "f.txt", "base\n");
    git(repo, { "checkout", "-q", "-b", "feature" });
    commitFile(repo, "f.txt", "feature\n");
    git(repo, { "checkout", "-q", "main" });
    commitFile(repo, "f.txt", "main\n");
    git(repo, { "branch", "fix" });
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();

    run(vm->loadBranches());
    QStringList branches;
    for (const GitBranch &branch : vm->localBranches())
        branches << branch.name;
    EXPECT_EQ(branches, (QStringList { "feature", "fix" }));

    auto first = vm->merge("feature");
    auto second = vm->merge("feature");
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(vm->isMerging());
    run(std::move(first));
    EXPECT_FALSE(vm->isMerging());
    ASSERT_TRUE(vm->gitMenuError());
    EXPECT_TRUE(vm->gitMenuError()->startsWith("Merge failed: "));
    ASSERT_EQ(vm->modifiedFiles().size(), 1);
    EXPECT_EQ(vm->modifiedFiles().first().status, GitFileStatus::GitStatus::unmerged);
    git(repo, { "merge", "--abort" });

    run(vm->merge("--help"));
    EXPECT_TRUE(vm->gitMenuError()->startsWith("Merge failed: "));
    const auto refused = run(vm->addRemote("-x", "https://example.invalid/r.git"));
    EXPECT_TRUE(refused.has_value());
    EXPECT_EQ(run(vm->addRemote("origin", "https://example.invalid/r.git")), std::nullopt);
    const auto duplicate = run(vm->addRemote("origin", "https://example.invalid/other.git"));
    ASSERT_TRUE(duplicate.has_value());
    EXPECT_TRUE(duplicate->contains("origin"));
    EXPECT_FALSE(vm->isAddingRemote());
}

TEST_F(InspectorTest, APushThatFailsAfterASwitchStaysWithItsWorkspace)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    commitFile(clone, "x.txt", "x\n");
    QDir(origin).removeRecursively(); // the push will fail
    const QString other = makeRepo("other");
    auto first = workspaceAt(clone, "first");
    auto second = workspaceAt(other, "second");
    vm->setWorkspace(first);
    refreshNow();
    ASSERT_TRUE(vm->hasUpstream());

    auto push = vm->push();
    EXPECT_TRUE(vm->isPushing());
    EXPECT_TRUE(vm->push().isReady()); // a second push waits for nothing
    vm->setWorkspace(second);
    EXPECT_FALSE(vm->isPushing());
    run(std::move(push));
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    EXPECT_FALSE(vm->workspaceStates().value(first->id()).isPushing);
    vm->setWorkspace(first);
    EXPECT_FALSE(vm->isPushing());
}

TEST_F(InspectorTest, PushAndPullMarkSuccessForOneAndAHalfSeconds)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    const QString other = cloneOf(origin, "other");
    commitFile(other, "y.txt", "y\n");
    git(other, { "push", "-q" });
    vm->setWorkspace(workspaceAt(clone));
    refreshNow();

    run(vm->fetch(false));
    EXPECT_EQ(vm->behindCount(), 1);
    auto pull = vm->pull();
    EXPECT_TRUE(vm->pull().isReady()); // one pull at a time
    EXPECT_TRUE(waitUntil([&] { return vm->pullSucceeded() && vm->behindCount() == 0; }, 30000));
    processEvents(100);
    EXPECT_TRUE(vm->pullSucceeded()); // still marked until the clock moves
    clock.advance(InspectorViewModel::successMarkMs);
    run(std::move(pull));
    EXPECT_FALSE(vm->pullSucceeded());

    commitFile(clone, "x.txt", "x\n");
    refreshNow();
    EXPECT_EQ(vm->aheadCount(), 1);
    auto push = vm->push();
    EXPECT_TRUE(vm->push().isReady()); // one push per workspace at a time
    EXPECT_TRUE(waitUntil([&] { return vm->pushSucceeded() && vm->aheadCount() == 0; }, 30000));
    processEvents(100);
    EXPECT_TRUE(vm->pushSucceeded());
    clock.advance(InspectorViewModel::successMarkMs);
    run(std::move(push));
    EXPECT_FALSE(vm->pushSucceeded());
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
}

TEST_F(InspectorTest, PeriodicFetchRunsOnTheClockAndEndsWhenTheSettingIsOff)
{
    AppSettings::shared().setFetchAndRefreshServerStatus(true);
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    const QString other = cloneOf(origin, "other");
    vm->setWorkspace(workspaceAt(clone));
    refreshNow();
    ASSERT_TRUE(vm->isAutoFetchRunning());
    commitFile(other, "y.txt", "y\n");
    git(other, { "push", "-q" });

    clock.advance(InspectorViewModel::autoFetchIntervalMs - 1);
    processEvents(100);
    EXPECT_EQ(vm->behindCount(), 0);
    clock.advance(1);
    EXPECT_TRUE(waitUntil([&] { return vm->behindCount() == 1 && !vm->isFetching(); }, 30000));

    AppSettings::shared().setFetchAndRefreshServerStatus(false);
    clock.advance(InspectorViewModel::autoFetchIntervalMs);
    EXPECT_TRUE(waitUntil([&] { return !vm->isAutoFetchRunning(); }));
}

TEST_F(InspectorTest, PullRequestRefreshWritesTheStateByPrecedenceAndShowsErrors)
{
    GitHubTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a\n");
    git(repo, { "remote", "add", "origin", "https://github.com/acme/tools.git" });
    writeFile(tempPath(), "credentials", "https://alice:tok-123@github.com\n");
    git(tempPath(), { "config", "--global", "credential.helper", "store --file=" + tempPath("credentials") });
    vm->setPRAPIEndpoint(server.base() + "/");
    auto workspace = workspaceAt(repo);
    vm->setWorkspace(workspace);
    run(vm->refreshPR(false)); // no number: nothing asked
    EXPECT_TRUE(server.requests.isEmpty());
    workspace->setPrNumber(7);
    workspace->setPrURL(QString("https://github.com/acme/tools/pull/7"));

    struct Case {
        QByteArray fields;
        QString expected;
    };
    const std::vector<Case> cases {
        { "\"state\":\"closed\",\"draft\":true,\"merged\":true", "merged" },
        { "\"state\":\"closed\",\"draft\":true", "closed" },
        { "\"state\":\"open\",\"draft\":true", "draft" },
        { "\"state\":\"open\"", "open" },
    };
    for (const Case &c : cases) {
        server.respond(200, "{\"number\":7,\"title\":\"T\",\"html_url\":\"u\",\"head\":{\"ref\":\"h\"},"
                            "\"base\":{\"ref\":\"main\"},"
                            + c.fields + "}");
        run(vm->refreshPR(false));
        EXPECT_EQ(workspace->prStateRaw(), c.expected);
        EXPECT_EQ(workspace->prTitle(), QString("T"));
        EXPECT_EQ(vm->prConnectError(), std::nullopt);
    }
    EXPECT_EQ(workspace->prURL(), QString("https://github.com/acme/tools/pull/7"));

    server.respond(404, "{\"message\":\"Not Found\"}");
    run(vm->refreshPR(false));
    ASSERT_TRUE(vm->prConnectError());
    EXPECT_EQ(*vm->prConnectError(), "Repository acme/tools not found or not accessible.");
    EXPECT_FALSE(vm->isRefreshingPR());
    vm->setPrConnectError(QString("earlier"));
    run(vm->refreshPR(true));
    EXPECT_EQ(vm->prConnectError(), QString("earlier"));
}

TEST_F(InspectorTest, ACancelledTitleIsDroppedAndAFailedOneChangesNothing)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a\n");
    writeFile(repo, "a.txt", "b\n");
    auto workspace = workspaceAt(repo);
    vm->setWorkspace(workspace);
    vm->setCommitMessage("typed");

    titleScenario(QJsonObject { { "steps", QJsonArray { QJsonObject { { "waitFile", tempPath("go") } },
                                                        QJsonObject { { "raw", "late: title\n" } } } },
                                { "atEnd", "exit" } });
    int ended = 0;
    QObject::connect(vm.get(), &InspectorViewModel::titleGenerationEnded, [&] { ++ended; });
    vm->generateCommitTitle();
    vm->generateCommitTitle(); // one run per workspace
    EXPECT_TRUE(vm->isGeneratingTitle());
    processEvents(300);
    vm->cancelCommitTitleGeneration();
    EXPECT_FALSE(vm->isGeneratingTitle());
    writeFile(tempPath(), "go", "");
    EXPECT_TRUE(waitUntil([&] { return ended == 1; }, 20000));
    processEvents(100);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(vm->commitMessage(), "typed");

    titleScenario(QJsonObject { { "steps", QJsonArray { QJsonObject { { "err", "boom" } } } },
                                { "atEnd", "exit" }, { "exitCode", 3 } });
    LogCapture log;
    vm->generateCommitTitle();
    EXPECT_TRUE(waitUntil([&] { return ended == 2; }, 20000));
    EXPECT_EQ(vm->commitMessage(), "typed");
    EXPECT_FALSE(vm->isGeneratingTitle());
    EXPECT_TRUE(log.contains("[InspectorVM] Title generation failed:"));
}

TEST_F(InspectorTest, SavedFileIsListedTitledCommittedAndTheTreeReloaded)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "notes.txt", "one\n");
    auto workspace = workspaceAt(repo);
    vm->setWorkspace(workspace);
    refreshNow();
    EXPECT_TRUE(vm->modifiedFiles().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return vm->fileTreeVM().runningOperations() == 0; }));
    const qint64 treeVersion = vm->fileTreeVM().treeVersion();

    QStringList usage;
    QObject::connect(vm.get(), &InspectorViewModel::usageSignal, [&](const QString &name) { usage << name; });
    OpenFileService files;
    OpenFileService::setShared(&files);
    ASSERT_TRUE(files.open(QUrl::fromLocalFile(repo + "/notes.txt"), workspace->id()));
    auto file = files.activeFile(workspace->id());
    file->setContents("one\ntwo\nthree\n");
    ASSERT_TRUE(files.save(file)); // "editorDidSaveFile" reloads status and tree
    EXPECT_TRUE(waitUntil([&] { return paths() == QStringList { "notes.txt" }; }));
    EXPECT_EQ(vm->diffStats().value("notes.txt"), (GitLineCounts { 2, 0 }));
    EXPECT_TRUE(waitUntil([&] { return vm->fileTreeVM().treeVersion() > treeVersion; }));

    titleScenario(QJsonObject { { "steps", QJsonArray { QJsonObject { { "raw", "\"feat: add notes\"\n" } } } },
                                { "atEnd", "exit" } });
    vm->generateCommitTitle();
    EXPECT_TRUE(waitUntil([&] { return !vm->isGeneratingTitle(); }, 20000));
    EXPECT_EQ(vm->commitMessage(), "feat: add notes");

    auto commit = vm->commit();
    EXPECT_TRUE(vm->isCommitting());
    EXPECT_TRUE(vm->commit().isReady());
    run(std::move(commit));
    EXPECT_FALSE(vm->isCommitting());
    EXPECT_TRUE(vm->modifiedFiles().isEmpty());
    EXPECT_EQ(vm->commitMessage(), QString());
    EXPECT_EQ(git(repo, { "log", "-1", "--format=%s" }).trimmed(), "feat: add notes");
    EXPECT_EQ(usage, (QStringList { "git.commitTitleGenerated", "git.commit" }));
    OpenFileService::setShared(nullptr);
}

TEST_F(InspectorTest, ChangeNotificationsFollowTheSettingButSavesAlwaysReload)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    AppSettings::shared().setRefreshLocalStatusAuto(false);
    qint64 generation = vm->refreshGeneration();
    NotificationCenter::shared().post("gitStateDidChange");
    NotificationCenter::shared().post("fileSystemDidChange");
    EXPECT_EQ(vm->refreshGeneration(), generation);
    NotificationCenter::shared().post("editorDidSaveFile");
    EXPECT_EQ(vm->refreshGeneration(), generation + 1);
    AppSettings::shared().setRefreshLocalStatusAuto(true);
    NotificationCenter::shared().post("gitStateDidChange");
    EXPECT_EQ(vm->refreshGeneration(), generation + 2);

    // A released view model hears nothing more.
    vm.reset();
    EXPECT_EQ(NotificationCenter::shared().observerCount("gitStateDidChange"), 0);
    EXPECT_EQ(NotificationCenter::shared().observerCount("editorDidSaveFile"), 0);
}

// A branch switched in a terminal changes no working file; the inspector still follows it, for a
// checkout, a linked worktree (whose HEAD lives in a git folder of its own) and a subfolder project.
TEST_F(InspectorTest, ABranchSwitchedOutsideTheAppIsFollowedWithoutAFileChange)
{
    AppSettings::shared().setRefreshLocalStatusAuto(true);
    const QString repo = makeRepo("repo");
    commitFile(repo, "pkg/a.txt", "a\n");
    git(repo, { "branch", "other" });
    git(repo, { "branch", "third" });
    const QString linked = tempPath("linked wt");
    git(repo, { "worktree", "add", "-q", "-b", "feature", linked });

    struct Case {
        const char *name;
        QString folder;
        QStringList command;
        QString before;
        QString after;
    };
    const Case cases[] = {
        { "checkout", repo, { "switch", "-q", "other" }, "main", "other" },
        { "linked worktree", linked, { "checkout", "-q", "third" }, "feature", "third" },
        { "subfolder project", repo + "/pkg", { "switch", "-q", "main" }, "other", "main" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vm->setWorkspace(workspaceAt(c.folder, c.name));
        refreshNow();
        ASSERT_EQ(vm->currentBranch(), c.before);
        ASSERT_TRUE(waitUntil([&] { return vm->fileSystemMonitor()->isWatchingHead(); }, 30000));
        git(c.folder, c.command);
        ASSERT_TRUE(waitUntil([&] { return vm->fileSystemMonitor()->hasPendingNotification(); }, 30000));
        clock.advance(FileSystemMonitor::debounceIntervalMs);
        EXPECT_TRUE(waitUntil([&] { return vm->currentBranch() == c.after; }, 30000))
            << vm->currentBranch().value_or("(none)").toStdString();
    }
}
