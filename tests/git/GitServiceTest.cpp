/*
 * Runs GitService against real git in temporary repositories. Most tests build a state with the
 * fixture's helpers, call the service, wait for its task with await or expectFailure, and then
 * check the outcome, often with a direct git call that does not go through the service. Tasks of
 * one service run one after another, in the order they were created; several tests rely on this by
 * creating a second task before they wait for the first. Waiting turns the event loop, which the
 * local servers and the resumed coroutines need. Scripts, hooks and a fake ssh stand in for slow
 * or asking programs.
 */
#include "GitRepoFixture.h"

#include "git/GitService.h"
#include "platform/Process.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

using namespace corvane;
using corvane::test::GitRepoTest;
using Status = GitFileStatus::GitStatus;

namespace {
QUrl folder(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Drops the result but lets an exception through, so that calls with different result types fit
// into one table of functions returning QCoro::Task<>. The task is taken by value and therefore
// lives in the coroutine until it has ended.
template<typename T> QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class GitServiceTest : public GitRepoTest
{
};

// ---- runner ---------------------------------------------------------------------------------

TEST_F(GitServiceTest, RunReturnsOutputUntrimmedAndFailuresCarryStatusAndTrimmedMessage)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    GitService service(folder(repo));
    EXPECT_EQ(await(service.run({ "rev-parse", "--abbrev-ref", "HEAD" })), "main\n");

    GitError error = expectFailure<GitError>(service.run({ "rev-parse", "--verify", "no-such-ref" }));
    EXPECT_EQ(error.exitCode(), 128);
    EXPECT_EQ(error.message(), "fatal: Needed a single revision");
    EXPECT_EQ(error.errorDescription(), error.message());

    // Leading spaces and the trailing newline of standard error are not part of the message.
    error = expectFailure<GitError>(
        service.run({ "-c", "alias.say=!printf '   padded message\\n' >&2; exit 5", "say" }));
    // The alias is a shell command, so the test picks both the text on standard error and the exit
    // code, and both have to come through git unchanged apart from the trimming.
    EXPECT_EQ(error.exitCode(), 5);
    EXPECT_EQ(error.message(), "padded message");

    // A failure without standard error has an empty message, not a made-up one.
    writeFile(repo, "a.txt", "changed\n");
    // With --quiet, git reports a difference by exit code 1 alone and prints nothing.
    error = expectFailure<GitError>(service.run({ "diff", "--quiet" }));
    EXPECT_EQ(error.exitCode(), 1);
    EXPECT_EQ(error.message(), "");

    EXPECT_EQ(GitError::commandFailed(1, "Could not determine default branch").errorDescription(),
              "Could not determine default branch");
}

// A pipe holds a limited amount. A runner that read standard output to its end before it turned to
// standard error would leave the child blocked on a full pipe, and neither side would go on. The
// text has no line break, so after trimming its size is still exactly 4000000.
TEST_F(GitServiceTest, MegabytesOnStandardErrorDoNotStallTheChild)
{
    const QString repo = makeRepo("r");
    GitService service(folder(repo));
    const GitError error = expectFailure<GitError>(service.run(
        { "-c", "alias.noisy=!head -c 4000000 /dev/zero | tr '\\0' x >&2; echo out; exit 3", "noisy" }));
    EXPECT_EQ(error.exitCode(), 3);
    EXPECT_EQ(error.message().size(), 4000000);
}

TEST_F(GitServiceTest, MissingFolderFailsWithTheLaunchFailureButStatusSummaryDoesNot)
{
    GitService service(folder(tempPath("does-not-exist")));
    // The working directory does not exist, so no git process starts and there is no exit code to
    // report. That is why this is a ProcessError and not a GitError. statusSummary turns the same
    // failure into a default summary.
    expectFailure<ProcessError>(service.fileStatuses());
    expectFailure<ProcessError>(service.listBranches());
    const GitService::StatusSummary summary = await(service.statusSummary());
    EXPECT_EQ(summary, GitService::StatusSummary {});
    EXPECT_FALSE(summary.isRepository);
}

// What a view shows for a failure: git's message, the launch failure's description, or the text.
TEST_F(GitServiceTest, FailuresReadForTheUserAsGitOrTheLaunchPutsThem)
{
    const QString repo = makeRepo("r");
    GitService service(folder(repo));
    const GitError gitError = expectFailure<GitError>(service.run({ "rev-parse", "--verify", "no-such-ref" }));
    EXPECT_EQ(userFacingDescription(gitError), "fatal: Needed a single revision");

    GitService missing(folder(tempPath("does-not-exist")));
    const ProcessError launchError = expectFailure<ProcessError>(missing.listBranches());
    EXPECT_EQ(userFacingDescription(launchError), launchError.description());
    EXPECT_TRUE(userFacingDescription(launchError).startsWith("Could not run ")) << userFacingDescription(launchError).toStdString();

    // An exception of neither kind is shown by its what() text.
    EXPECT_EQ(userFacingDescription(std::runtime_error("disk full")), "disk full");
}

TEST_F(GitServiceTest, GitNeverWaitsOnAPrompt)
{
    // An https remote that asks for credentials: no terminal, no askpass program reachable by
    // prompt, so git must give up at once instead of waiting.
    const QString repo = makeRepo("r");
    // The script creates this file when it runs, so its absence at the end proves that nobody
    // asked it.
    const QString marker = tempPath("askpass-ran");
    writeFile(tempPath(), "askpass.sh", ("#!/bin/sh\ntouch '" + marker + "'\necho secret\n").toUtf8());
    QFile::setPermissions(tempPath("askpass.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Both variables are among those the fixture saves, so TearDown removes the script from the
    // environment again.
    qputenv("GIT_ASKPASS", tempPath("askpass.sh").toLocal8Bit());
    qputenv("SSH_ASKPASS", tempPath("askpass.sh").toLocal8Bit());
    GitService service(folder(repo));
    const GitError error = expectFailure<GitError>(service.gitHubToken());
    EXPECT_EQ(error.exitCode(), 128);
    EXPECT_EQ(error.message(), GitHub::noCredentialsMessage);
    EXPECT_FALSE(QFile::exists(marker));
    // The probe answers the same question with false where gitHubToken fails.
    EXPECT_FALSE(await(GitService::probeGitHubCredentials(folder(repo))));
    EXPECT_EQ(GitService::gitEnvironment().value("GIT_TERMINAL_PROMPT"), "0");
}

TEST_F(GitServiceTest, ShowWithABoundReadsOnlyFilesWithinIt)
{
    const QString repo = makeRepo("r");
    // 3001 bytes with the line break: within the bound of 4096, above that of 1024. Without a
    // bound the whole file is read.
    const QByteArray content = QByteArray(3000, 'x') + "\n";
    commitFile(repo, "big.txt", content);
    GitService service(folder(repo));
    EXPECT_EQ(await(service.show("big.txt", "HEAD", 4096)), QString::fromLatin1(content));
    EXPECT_EQ(await(service.show("big.txt", "HEAD")), QString::fromLatin1(content));
    const GitError error = expectFailure<GitError>(service.show("big.txt", "HEAD", 1024));
    EXPECT_EQ(error.exitCode(), GitError::tooLargeExitCode);
    EXPECT_TRUE(error.message().contains("HEAD:big.txt")) << error.message().toStdString();
    // A path not in HEAD still fails as git says.
    EXPECT_NE(expectFailure<GitError>(service.show("none.txt", "HEAD", 1024)).exitCode(),
              GitError::tooLargeExitCode);
}

TEST_F(GitServiceTest, ArgumentsThatLookLikeOptionsAreRefusedBeforeGitRuns)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    GitService service(folder(repo));
    const QString outputFile = tempPath("written-by-git");
    // Several git commands take --output and would create this file. If a revision were passed on
    // as an option, the file would exist afterwards, which is checked below.
    const QString output = "--output=" + outputFile;

    struct Case {
        const char *name;
        std::function<QCoro::Task<>()> run;
    };
    // Each entry puts an option where a name, revision, path or address belongs. The functions
    // start nothing until the loop calls them, and they refer to the locals above, so they must
    // not be kept beyond this test.
    const std::vector<Case> cases {
        { "show revision", [&] { return discard(service.show("a.txt", output)); } },
        { "commitLogOneline", [&] { return discard(service.commitLogOneline(output)); } },
        { "diffStat", [&] { return discard(service.diffStat(output)); } },
        { "createBranch name", [&] { return service.createBranch("--force"); } },
        { "createBranch start", [&] { return service.createBranch("x", "--orphan"); } },
        { "deleteBranch", [&] { return service.deleteBranch("--remotes", true); } },
        { "addRemote name", [&] { return service.addRemote("-v", "https://example.com/x"); } },
        { "addRemote url", [&] { return service.addRemote("other", "--mirror=fetch"); } },
        { "setRemoteURL", [&] { return service.setRemoteURL("--push", "x"); } },
        { "removeWorktree", [&] { return service.removeWorktree("--force", false); } },
        { "push", [&] { return service.push("--all"); } },
        { "gitHubRepository", [&] { return discard(service.gitHubRepository("--help")); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GitError error = expectFailure<GitError>(c.run());
        EXPECT_EQ(error.exitCode(), 1);
        EXPECT_TRUE(error.message().contains("must not begin with '-'")) << error.message().toStdString();
    }
    // The messages alone would not show that git stayed out of it; the missing file, the single
    // branch and the empty remote list do.
    EXPECT_FALSE(QFile::exists(outputFile));
    EXPECT_EQ(git(repo, { "branch", "--format=%(refname:short)" }), "main\n");
    EXPECT_EQ(git(repo, { "remote" }), "");
}

TEST_F(GitServiceTest, NamesWithControlCharactersAreRefusedBeforeGitRuns)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    // This branch is the bait: an argument cut off at its NUL would read "nul", and the forced
    // deletions below would then hit a real branch.
    git(repo, { "branch", "nul" });
    GitService service(folder(repo));
    // The NUL is added as a QChar because a string literal would end there.
    const QString nul = QString("nul") + QChar(0) + "x";
    const QString newline = "nul\nx";
    const QString escape = QString("nul") + QChar(0x1b) + "[31m";
    const QString del = QString("nul") + QChar(0x7f);

    struct Case {
        const char *name;
        std::function<QCoro::Task<>()> run;
    };
    // Covers NUL, line break, tab, escape and DEL, spread over the calls that take names. The last
    // entry goes through run, which takes free-form arguments and so objects to the NUL but not to
    // line breaks.
    const std::vector<Case> cases {
        { "createBranch NUL", [&] { return service.createBranch(nul); } },
        { "createBranch line break", [&] { return service.createBranch(newline); } },
        { "createBranch start point", [&] { return service.createBranch("ok", escape); } },
        { "deleteBranch NUL", [&] { return service.deleteBranch(nul, true); } },
        { "deleteBranch DEL", [&] { return service.deleteBranch(del, true); } },
        { "addRemote name", [&] { return service.addRemote(nul, "https://example.com/x"); } },
        { "addRemote url", [&] { return service.addRemote("other", "https://example.com/" + nul); } },
        { "setRemoteURL", [&] { return service.setRemoteURL("origin", "https://example.com/\tx"); } },
        { "removeWorktree", [&] { return service.removeWorktree(repo + "/" + nul, true); } },
        { "push", [&] { return service.push(nul); } },
        { "gitHubRepository", [&] { return discard(service.gitHubRepository(nul)); } },
        { "show path", [&] { return discard(service.show("a.txt" + QString(QChar(0)) + "b", "HEAD")); } },
        { "show revision", [&] { return discard(service.show("a.txt", nul)); } },
        { "commitLogOneline", [&] { return discard(service.commitLogOneline(nul)); } },
        { "diffStat", [&] { return discard(service.diffStat(newline)); } },
        { "run with NUL",
          [&] {
              return discard(service.run({ "branch", "-D", nul }));
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GitError error = expectFailure<GitError>(c.run());
        EXPECT_EQ(error.exitCode(), 1);
        EXPECT_TRUE(error.message().contains("control characters")
                    || error.message().contains("NUL character"))
            << error.message().toStdString();
        // The message must not carry the raw character into a view or a log; the check further
        // down shows it spelled as \x00.
        EXPECT_FALSE(error.message().contains(QChar(0)));
    }
    EXPECT_EQ(git(repo, { "branch", "--format=%(refname:short)" }), "main\nnul\n");
    EXPECT_EQ(git(repo, { "remote" }), "");
    EXPECT_EQ(expectFailure<GitError>(service.createBranch(nul)).message(),
              "Invalid branch 'nul\\x00x': it must not contain control characters.");

    // Line breaks stay allowed in free-form arguments, such as a commit message.
    writeFile(repo, "b.txt", "b\n");
    await(service.run({ "add", "b.txt" }));
    await(service.run({ "commit", "-q", "-m", "first line\n\nbody" }));
    // The message ends in one line break of its own, and git log adds another after it.
    EXPECT_EQ(git(repo, { "log", "-1", "--format=%B" }), "first line\n\nbody\n\n");
}

TEST_F(GitServiceTest, ANetworkCommandToAServerThatNeverAnswersIsStoppedAndFreesTheQueue)
{
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // The sockets are kept open. A closed connection would make git fail at once, and the time
    // limit would not be tested. They are accepted only while the event loop turns, which the
    // waiting below takes care of.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held << socket;
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/repo.git").arg(silent.serverPort());
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    git(repo, { "remote", "add", "origin", url });
    GitService service(folder(repo));
    service.setNetworkTimeLimit(std::chrono::milliseconds(1500));

    struct Case {
        const char *name;
        std::function<QCoro::Task<>()> run;
        const char *subcommand;
    };
    // The subcommand is listed separately because it is not always the first argument: for
    // ls-remote the options "-c x.y=1" come first, and the message must still name ls-remote.
    const std::vector<Case> cases {
        { "push", [&] { return service.push("origin"); }, "push" },
        { "fetch",
          [&] {
              return discard(service.run({ "fetch", "origin" }));
          },
          "fetch" },
        { "pull",
          [&] {
              return discard(service.run({ "pull", "origin", "main" }));
          },
          "pull" },
        { "ls-remote",
          [&] {
              return discard(service.run({ "-c", "x.y=1", "ls-remote", url }));
          },
          "ls-remote" },
        { "clone",
          [&] {
              return discard(service.run({ "clone", "-q", url, tempPath("cloned") }));
          },
          "clone" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The next operation waits behind the stalled one and runs once it has been stopped.
        auto stalled = c.run();
        // Created before the first task is awaited, so it really stands in the queue behind it.
        // The single branch it returns later is main.
        auto next = service.listBranches();
        const GitError error = expectFailure<GitError>(std::move(stalled));
        EXPECT_EQ(error.exitCode(), GitError::timedOutExitCode);
        EXPECT_EQ(error.message(),
                  QStringLiteral("git %1 did not finish within 1500 ms and was stopped. Check the network "
                                 "connection and the remote's address.")
                      .arg(c.subcommand));
        EXPECT_EQ(await(std::move(next)).size(), 1);
    }
    EXPECT_FALSE(held.isEmpty()); // git did reach the server
    qDeleteAll(held);
}

TEST_F(GitServiceTest, NetworkCommandsGiveUpOnStalledTransfersUnlessTheUserChoseOtherwise)
{
    // Together the two settings make git drop an HTTP transfer that stays below 1000 bytes per
    // second for 30 seconds.
    EXPECT_EQ(GitService::networkOptions(),
              (QStringList { "-c", "http.lowSpeedLimit=1000", "-c", "http.lowSpeedTime=30" }));
    EXPECT_EQ(GitService(folder(tempPath())).networkTimeLimit(), std::chrono::minutes(10));

    // A fake ssh on PATH records how git calls it.
    const QString bin = tempPath("bin");
    QDir().mkpath(bin);
    const QString log = tempPath("ssh.log");
    writeFile(bin, "ssh", ("#!/bin/sh\necho \"$@\" >> '" + log + "'\nexit 1\n").toUtf8());
    QFile::setPermissions(bin + "/ssh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes to the front so that git finds the fake ssh before a real one. The fixture
    // does not manage PATH, so the test puts the old value back at its end.
    qputenv("PATH", bin.toLocal8Bit() + ":" + oldPath);
    // Either variable would take precedence over the ssh found on PATH, and the fake one would not
    // be called.
    qunsetenv("GIT_SSH_COMMAND");
    qunsetenv("GIT_SSH");
    const QString repo = makeRepo("r");
    GitService service(folder(repo));

    // The fake ssh exits with 1, so git gives up without any network access. What matters is the
    // argument list it leaves in the log.
    EXPECT_EQ(
        expectFailure<GitError>(service.run({ "ls-remote", "ssh://git@example.invalid/x.git" })).exitCode(),
        128);
    QFile first(log);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_TRUE(first.readAll().contains("ServerAliveInterval=15"));
    // The script appends to the log. Without this, the options of the first call would still be
    // there and the check for "ServerAlive" below would fail.
    QFile::remove(log);

    // The user's own ssh command is left as it is.
    git(repo, { "config", "core.sshCommand", bin + "/ssh -o User=me" });
    EXPECT_EQ(
        expectFailure<GitError>(service.run({ "ls-remote", "ssh://git@example.invalid/x.git" })).exitCode(),
        128);
    QFile second(log);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const QByteArray own = second.readAll();
    EXPECT_TRUE(own.contains("User=me"));
    EXPECT_FALSE(own.contains("ServerAlive"));
    qputenv("PATH", oldPath);
}

TEST_F(GitServiceTest, OperationsRunOneAtATimeInOrderAndOutliveTheirService)
{
    const QString repo = makeRepo("r");
    const QString log = tempPath("order.log");
    auto service = std::make_unique<GitService>(folder(repo));
    std::vector<QCoro::Task<QString>> tasks;
    // Each step writes a line, pauses for 50 ms and writes another. If two steps overlapped, one
    // start would land between the start and end of another, and the exact text compared below
    // would differ.
    for (int i = 0; i < 5; ++i) {
        const QString alias
            = QStringLiteral("alias.step=!echo start%1 >> '%2'; sleep 0.05; echo end%1 >> '%2'")
                  .arg(i)
                  .arg(log);
        tasks.push_back(service->run({ "-c", alias, "step" }));
    }
    // Four of the five steps may still be waiting at this point, so what the queue needs must not
    // depend on the service object being alive.
    service.reset(); // releasing the service stops nothing under way
    for (auto &task : tasks)
        await(std::move(task));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "start0\nend0\nstart1\nend1\nstart2\nend2\nstart3\nend3\nstart4\nend4\n");
}

TEST_F(GitServiceTest, MoreServicesThanWorkersAllFinishAndResumeOnTheMainThread)
{
    const QString repo = makeRepo("r");
    writeFile(repo, "new file.txt", "x\n");
    // commitFile adds only its own file, so "new file.txt" stays untracked. Together with the
    // change to tracked.txt on the next line that makes the two files expected in each status.
    commitFile(repo, "tracked.txt", "1\n");
    writeFile(repo, "tracked.txt", "2\n");
    int finished = 0;
    // The reference to finished lives in the lambda object and not in the coroutine, so check has
    // to outlive the tasks made from it. The service is a parameter taken by value, which the
    // coroutine keeps until it ends.
    const auto check = [&finished](std::shared_ptr<GitService> service) -> QCoro::Task<> {
        auto status = service->statusSummary();
        const GitStatusSummary summary = co_await std::move(status);
        // Checked after each wait, because a coroutine could otherwise go on in whatever thread
        // finished the work, where touching the interface would be wrong.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        EXPECT_EQ(summary.files.size(), 2);
        auto files = service->fileStatuses();
        const QList<GitFileStatus> statuses = co_await std::move(files);
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        EXPECT_EQ(statuses.size(), 2);
        auto stats = service->diffStats();
        const QMap<QString, GitLineCounts> counts = co_await std::move(stats);
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        EXPECT_EQ(counts.value("tracked.txt").added, 1);
        ++finished;
    };
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 12; ++i)
        tasks.push_back(check(std::make_shared<GitService>(folder(repo))));
    for (auto &task : tasks)
        await(std::move(task));
    EXPECT_EQ(finished, 12);
}

TEST_F(GitServiceTest, QueuedOperationsThatFailAtOnceAllFinish)
{
    // These operations end as soon as they are started. A queue that started the next one from
    // inside the completion of the last would nest 300 levels deep here.
    GitService service(folder(tempPath("missing")));
    std::vector<QCoro::Task<QString>> tasks;
    for (int i = 0; i < 300; ++i)
        tasks.push_back(service.run({ "status" }));
    for (auto &task : tasks)
        expectFailure<ProcessError>(std::move(task));
}

// ---- status ---------------------------------------------------------------------------------

TEST_F(GitServiceTest, StatusOfAFreshRepositoryAndADetachedHead)
{
    const QString repo = makeRepo("r");
    GitService service(folder(repo));
    GitService::StatusSummary summary = await(service.statusSummary());
    EXPECT_TRUE(summary.isRepository);
    EXPECT_FALSE(summary.hasCommits);
    EXPECT_EQ(summary.branch, QString("main"));
    EXPECT_EQ(summary.upstream, std::nullopt);
    EXPECT_EQ(summary.ahead, 0);
    EXPECT_EQ(summary.behind, 0);
    EXPECT_TRUE(summary.files.isEmpty());

    commitFile(repo, "a.txt", "a\n");
    // Now there is a commit but HEAD names no branch, the reverse of the fresh repository above.
    git(repo, { "checkout", "-q", "--detach" });
    summary = await(service.statusSummary());
    EXPECT_TRUE(summary.hasCommits);
    EXPECT_EQ(summary.branch, std::nullopt);

    // The temporary folder itself lies in no repository. The summary reports this as a plain
    // value, while the other two calls pass git's failure on.
    GitService outside(folder(tempPath()));
    EXPECT_FALSE(await(outside.statusSummary()).isRepository);
    const GitError error = expectFailure<GitError>(outside.fileStatuses());
    EXPECT_EQ(error.exitCode(), 128);
    EXPECT_TRUE(error.message().startsWith("fatal: not a git repository")) << error.message().toStdString();
    EXPECT_EQ(expectFailure<GitError>(outside.hasUncommittedChanges()).exitCode(), 128);
}

TEST_F(GitServiceTest, StatusListsEveryKindOfChangeWithDecodedNames)
{
    // Every file stands for one kind of change: edited, deleted, renamed in the index, staged and
    // then edited again, newly staged, and untracked with a name that git has to quote. The two
    // .DS_Store files must not show up.
    const QString repo = makeRepo("r");
    commitFile(repo, "modified.txt", "1\n");
    commitFile(repo, "deleted.txt", "1\n");
    commitFile(repo, "old name.txt", "1\n");
    commitFile(repo, "both.txt", "1\n");
    commitFile(repo, "sub/kept.txt", "k\n");
    writeFile(repo, "modified.txt", "2\n");
    QFile::remove(QDir(repo).filePath("deleted.txt"));
    git(repo, { "mv", "old name.txt", "new näme.txt" });
    writeFile(repo, "both.txt", "2\n");
    git(repo, { "add", "both.txt" });
    writeFile(repo, "both.txt", "3\n");
    writeFile(repo, "staged new.txt", "x\n");
    git(repo, { "add", "staged new.txt" });
    writeFile(repo, "üñí \"quoted\".txt", "u\n");
    writeFile(repo, "sub/.DS_Store", "junk");
    writeFile(repo, ".DS_Store", "junk");

    GitService service(folder(repo));
    const GitService::StatusSummary summary = await(service.statusSummary());
    // In this list a rename has its old name in a field of its own, and the flag tells staged from
    // unstaged: false for the rename and the new file, which are only in the index, and true for
    // both.txt, which was edited again after staging.
    const QList<GitFileStatus> expected {
        { "both.txt", Status::modified, true },     { "deleted.txt", Status::deleted, true },
        { "modified.txt", Status::modified, true }, { "new näme.txt", Status::renamed, false, "old name.txt" },
        { "staged new.txt", Status::added, false }, { "üñí \"quoted\".txt", Status::untracked, true },
    };
    EXPECT_EQ(summary.files, expected);

    QList<GitFileStatus> v1 = await(service.fileStatuses());
    // The older format gives the rename as one path with an arrow and sets the flag for every
    // entry, staged or not.
    const QList<GitFileStatus> expectedV1 {
        { "old name.txt -> new näme.txt", Status::renamed, true },
        { "both.txt", Status::modified, true },
        { "staged new.txt", Status::added, true },
        { "deleted.txt", Status::deleted, true },
        { "modified.txt", Status::modified, true },
        { "üñí \"quoted\".txt", Status::untracked, true },
    };
    // The contents matter here and not git's order, so both lists are sorted by the same
    // comparison before they are compared.
    std::sort(v1.begin(), v1.end(), [](auto &a, auto &b) { return a.path < b.path; });
    QList<GitFileStatus> sortedExpected = expectedV1;
    std::sort(sortedExpected.begin(), sortedExpected.end(), [](auto &a, auto &b) { return a.path < b.path; });
    EXPECT_EQ(v1, sortedExpected);
}

TEST_F(GitServiceTest, OnlyADSStoreStillCountsAsUncommitted)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    GitService service(folder(repo));
    EXPECT_FALSE(await(service.hasUncommittedChanges()));
    // By default git names only the topmost untracked folder. With a tracked file beside it, the
    // .DS_Store is reported under its own path and the filter can recognise it.
    commitFile(repo, "deep/er/kept.txt", "k\n");
    writeFile(repo, "deep/er/.DS_Store", "junk");
    // This call counts what git reports, unfiltered, whereas the two lists below leave the
    // .DS_Store out. A caller can therefore see uncommitted changes and an empty list together.
    EXPECT_TRUE(await(service.hasUncommittedChanges()));
    EXPECT_TRUE(await(service.fileStatuses()).isEmpty());
    EXPECT_TRUE(await(service.statusSummary()).files.isEmpty());
}

TEST_F(GitServiceTest, StatusShowsUpstreamCountsAndUnmergedFiles)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString mine = cloneOf(origin, "mine");
    const QString theirs = cloneOf(origin, "theirs");
    // One commit goes to the origin from here and two are made in the other clone, which yields
    // ahead 2 and behind 1 after the fetch. Both sides change README, so the merge further down
    // has to conflict.
    commitFile(theirs, "README", "theirs\n", "theirs");
    git(theirs, { "push", "-q", "origin", "main" });
    commitFile(mine, "README", "mine\n", "mine 1");
    commitFile(mine, "other.txt", "x\n", "mine 2");
    git(mine, { "fetch", "-q" });

    GitService service(folder(mine));
    GitService::StatusSummary summary = await(service.statusSummary());
    EXPECT_EQ(summary.branch, QString("main"));
    EXPECT_EQ(summary.upstream, QString("origin/main"));
    EXPECT_EQ(summary.ahead, 2);
    EXPECT_EQ(summary.behind, 1);

    // A failure is what is wanted, so this uses gitStatus; the git helper would report it as a
    // test failure.
    EXPECT_NE(gitStatus(mine, { "merge", "-q", "origin/main" }), 0);
    summary = await(service.statusSummary());
    EXPECT_EQ(summary.files, (QList<GitFileStatus> { { "README", Status::unmerged, true } }));
    EXPECT_EQ(await(service.fileStatuses()), (QList<GitFileStatus> { { "README", Status::unmerged, true } }));
}

// ---- branches, remotes, stashes ---------------------------------------------------------------

TEST_F(GitServiceTest, BranchesRemoteBranchesCreateAndDelete)
{
    const QString origin = makeOrigin("origin", { "main", "release" });
    const QString repo = cloneOf(origin, "clone");
    GitService service(folder(repo));
    await(service.createBranch("topic"));
    // createBranch does not switch to the new branch, so this commit lands on main and topic stays
    // one commit behind it.
    commitFile(repo, "t.txt", "t\n");
    // Starting from a remote branch makes git set that branch as the upstream, which the list
    // below expects. The topic branch started from HEAD and has none.
    await(service.createBranch("from-origin", QString("origin/release")));

    const QList<GitBranch> branches = await(service.listBranches());
    const QList<GitBranch> expected {
        { "from-origin", "from-origin", false, QString("origin/release"), false },
        { "main", "main", true, QString("origin/main"), false },
        { "topic", "topic", false, std::nullopt, false },
    };
    EXPECT_EQ(branches, expected);
    EXPECT_EQ(git(repo, { "rev-parse", "from-origin" }), git(repo, { "rev-parse", "origin/release" }));

    const QList<GitBranch> remote = await(service.listRemoteBranches());
    // The clone also has an origin/HEAD, which must not be counted: only main and release remain.
    ASSERT_EQ(remote.size(), 2);
    EXPECT_EQ(remote.at(0), (GitBranch { "origin/main", "origin/main", false, std::nullopt, true }));
    EXPECT_EQ(remote.at(1).name, "origin/release");

    // "topic" lacks nothing of main, but a branch with a commit of its own needs the force flag.
    git(repo, { "checkout", "-q", "-b", "ahead" });
    commitFile(repo, "only-here.txt", "x\n");
    git(repo, { "checkout", "-q", "main" });
    const GitError error = expectFailure<GitError>(service.deleteBranch("ahead", false));
    EXPECT_EQ(error.exitCode(), 1);
    EXPECT_TRUE(error.message().contains("not fully merged")) << error.message().toStdString();
    await(service.deleteBranch("ahead", true));
    await(service.deleteBranch("from-origin", true));
    EXPECT_EQ(git(repo, { "branch", "--format=%(refname:short)" }), "main\ntopic\n");
}

TEST_F(GitServiceTest, RemotesAreListedOnceWithTheirFetchURL)
{
    const QString repo = makeRepo("r");
    GitService service(folder(repo));
    EXPECT_TRUE(await(service.listRemotes()).isEmpty());
    await(service.addRemote("origin", "https://github.com/acme/tools.git"));
    await(service.addRemote("fork", "git@github.com:me/tools.git"));
    // With a push address of its own, origin shows which of the two lines is used. If the
    // addresses were equal, taking the wrong one would go unnoticed.
    git(repo, { "remote", "set-url", "--push", "origin", "https://push.example.com/acme/tools.git" });
    // git lists remotes by name, each twice (fetch, then push).
    EXPECT_EQ(await(service.listRemotes()),
              (QList<GitRemote> { { "fork", "git@github.com:me/tools.git" },
                                  { "origin", "https://github.com/acme/tools.git" } }));
    await(service.setRemoteURL("fork", "https://github.com/me/tools"));
    EXPECT_EQ(await(service.listRemotes()).at(0), (GitRemote { "fork", "https://github.com/me/tools" }));
}

TEST_F(GitServiceTest, StashesAreListedAppliedAndDropped)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    writeFile(repo, "a.txt", "first\n");
    // The colon in the text checks that only the "stash@{n}: " in front is cut off and that the
    // message is not split a second time.
    git(repo, { "stash", "push", "-q", "-m", "experiment: one" });
    writeFile(repo, "a.txt", "second\n");
    git(repo, { "stash", "push", "-q", "-m", "two" });
    GitService service(folder(repo));
    // Position 0 is the newest stash. Positions shift with every push and drop, while the commit
    // id stays, so apply and drop take both.
    const QString two = git(repo, { "rev-parse", "stash@{0}" }).trimmed();
    const QString one = git(repo, { "rev-parse", "stash@{1}" }).trimmed();
    EXPECT_EQ(await(service.listStashes()),
              (QList<GitStash> { { 0, "On main: two", two }, { 1, "On main: experiment: one", one } }));
    await(service.applyStash(1, one));
    // The index still has the old content: applying brings the change back to the working tree
    // only.
    EXPECT_EQ(git(repo, { "show", ":a.txt" }), "a\n");
    QFile file(QDir(repo).filePath("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first\n");
    // Dropped by position only while the position still holds that stash.
    EXPECT_NE(expectFailure<GitError>(service.dropStash(0, one)).exitCode(), 0);
    // An empty id does not mean "whatever is there"; it is refused like a wrong one.
    EXPECT_NE(expectFailure<GitError>(service.dropStash(0, QString())).exitCode(), 0);
    EXPECT_EQ(await(service.listStashes()).size(), 2);
    await(service.dropStash(0, two));
    // The older stash has moved from position 1 to 0 and kept its commit id.
    EXPECT_EQ(await(service.listStashes()), (QList<GitStash> { { 0, "On main: experiment: one", one } }));
    EXPECT_NE(expectFailure<GitError>(service.dropStash(5, one)).exitCode(), 0);
}

// A stash pushed since the list was read (by an agent, a terminal) moves the listed ones: Apply
// and Drop both refuse the position that now holds another stash, and act at the new one.
TEST_F(GitServiceTest, ApplyAndDropActOnlyOnTheStashThatWasListed)
{
    enum class Verb { apply, drop };
    for (const Verb verb : { Verb::apply, Verb::drop }) {
        SCOPED_TRACE(verb == Verb::apply ? "apply" : "drop");
        const QString repo = makeRepo(verb == Verb::apply ? "apply" : "drop");
        commitFile(repo, "a.txt", "a\n");
        writeFile(repo, "a.txt", "listed\n");
        // Quotes, a letter outside ASCII and something that looks like an option, in case a
        // message is ever passed through a command line or compared as text.
        git(repo, { "stash", "push", "-q", "-m", "listed \"one\" \u00fc -x" });
        GitService service(folder(repo));
        const GitStash listed = await(service.listStashes()).at(0);
        writeFile(repo, "a.txt", "newer\n");
        git(repo, { "stash", "push", "-q", "-m", "pushed since" });
        // Passes the id that was read with the list, whatever position is asked for, as a view
        // holding an old list would.
        const auto act = [&](int index) {
            return verb == Verb::apply ? service.applyStash(index, listed.commitId)
                                       : service.dropStash(index, listed.commitId);
        };
        // listed.id is 0, but position 0 now holds the stash pushed since. Without the comparison
        // of ids, apply would bring in the wrong change and drop would delete the wrong stash.
        const GitError refused = expectFailure<GitError>(act(listed.id));
        EXPECT_TRUE(refused.message().startsWith("The stash list has changed since it was read"))
            << refused.message().toStdString();
        EXPECT_EQ(git(repo, { "status", "--porcelain" }), "") << "nothing applied";
        EXPECT_EQ(await(service.listStashes()).size(), 2) << "nothing dropped";

        // The listed stash has moved to position 1. There the id matches and the same call goes
        // through.
        await(act(1));
        const QList<GitStash> after = await(service.listStashes());
        if (verb == Verb::apply) {
            QFile file(QDir(repo).filePath("a.txt"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "listed\n");
            EXPECT_EQ(after.size(), 2);
        } else {
            ASSERT_EQ(after.size(), 1);
            EXPECT_EQ(after.at(0).message, "On main: pushed since");
        }
    }
}

TEST_F(GitServiceTest, StaleBranchesAreOlderThanTheAgeOldestFirst)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    const QDateTime now = QDateTime::currentDateTime();
    // Makes a branch off main whose tip is the given number of days old. Both dates are set, so it
    // does not matter which of the two the age is taken from.
    auto commitAged = [&](const QString &branch, int days) {
        git(repo, { "checkout", "-q", "-b", branch, "main" });
        writeFile(repo, branch + ".txt", "x\n");
        git(repo, { "add", "." });
        const QString date = now.addDays(-days).toString(Qt::ISODate);
        git(repo, { "commit", "-q", "-m", branch },
            { { "GIT_COMMITTER_DATE", date }, { "GIT_AUTHOR_DATE", date } });
    };
    // The branches are made in neither rising nor falling order of age, so the order of the result
    // cannot just be the order of creation.
    commitAged("recent", 30);
    commitAged("ancient", 200);
    commitAged("old", 120);
    git(repo, { "checkout", "-q", "main" });

    GitService service(folder(repo));
    // With a limit of 90 days the branch of 30 days drops out, and so does main, whose commit is
    // new. 200 and 120 remain, the oldest first.
    const QList<StaleBranch> stale = await(service.staleBranches(90));
    ASSERT_EQ(stale.size(), 2);
    EXPECT_EQ(stale.at(0).name, "ancient");
    EXPECT_EQ(stale.at(0).daysSinceLastCommit, 200);
    EXPECT_EQ(stale.at(1).name, "old");
    EXPECT_EQ(stale.at(1).id, "old");
    EXPECT_EQ(stale.at(1).daysSinceLastCommit, 120);
    // Compared in whole seconds, since the date passed to git in ISO form has lost its
    // milliseconds.
    EXPECT_EQ(stale.at(1).lastCommitDate.toSecsSinceEpoch(), now.addDays(-120).toSecsSinceEpoch());
}

TEST_F(GitServiceTest, ShowGivesAFileAtARevision)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "dir/file name.txt", "at head\n");
    // The file on disk differs from the committed one, so a call that read the disk would be
    // noticed.
    writeFile(repo, "dir/file name.txt", "on disk\n");
    GitService service(folder(repo));
    EXPECT_EQ(await(service.show("dir/file name.txt", "HEAD")), "at head\n");
    EXPECT_EQ(expectFailure<GitError>(service.show("missing.txt", "HEAD")).exitCode(), 128);
}

// ---- push, counts, default branch ---------------------------------------------------------

TEST_F(GitServiceTest, PushSetsTheUpstreamAndCountsFollowIt)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString repo = cloneOf(origin, "clone");
    git(repo, { "checkout", "-q", "-b", "feature" });
    commitFile(repo, "f.txt", "f\n");
    GitService service(folder(repo));

    // The new branch has no upstream yet. This is passed on as a failure and not answered with 0,
    // which would read as "nothing to push".
    const GitError noUpstream = expectFailure<GitError>(service.commitsAheadOfUpstream());
    EXPECT_EQ(noUpstream.exitCode(), 128);
    EXPECT_FALSE(noUpstream.message().isEmpty());

    // Besides sending the commits, this makes origin/feature the upstream, without which the
    // counts below would fail as above.
    await(service.push("origin"));
    EXPECT_EQ(git(repo, { "rev-parse", "--abbrev-ref", "feature@{upstream}" }), "origin/feature\n");
    EXPECT_EQ(await(service.commitsAheadOfUpstream()), 0);
    commitFile(repo, "g.txt", "g\n");
    EXPECT_EQ(await(service.commitsAheadOfUpstream()), 1);
    // Both f.txt and g.txt are commits that origin/main lacks, hence 2. The total of 3 adds the
    // commit the origin was made with.
    EXPECT_EQ(await(service.commitsAheadOfDefaultBranch()), 2);
    EXPECT_EQ(await(service.commitCount()), 3);

    EXPECT_EQ(expectFailure<GitError>(service.push("nowhere")).exitCode(), 128);
}

TEST_F(GitServiceTest, DefaultBranchAndCountsAgainstIt)
{
    // main and master: main wins.
    const QString both = cloneOf(makeOrigin("both", { "main", "master" }), "both-clone");
    commitFile(both, "x.txt", "x\n");
    GitService bothService(folder(both));
    EXPECT_EQ(await(bothService.defaultBranch()), "origin/main");
    EXPECT_EQ(await(bothService.commitsAheadOfDefaultBranch()), 1);

    // master only.
    const QString master = cloneOf(makeOrigin("master", { "master" }), "master-clone");
    commitFile(master, "x.txt", "x\n");
    commitFile(master, "y.txt", "y\n");
    GitService masterService(folder(master));
    EXPECT_EQ(await(masterService.defaultBranch()), "origin/master");
    EXPECT_EQ(await(masterService.commitsAheadOfDefaultBranch()), 2);

    // No remote at all: every commit on HEAD counts; no default branch.
    const QString lonely = makeRepo("lonely");
    commitFile(lonely, "a.txt", "a\n");
    commitFile(lonely, "b.txt", "b\n");
    GitService lonelyService(folder(lonely));
    // With nothing to compare against, the count falls back to all commits, although defaultBranch
    // fails in the same repository.
    EXPECT_EQ(await(lonelyService.commitsAheadOfDefaultBranch()), 2);
    const GitError error = expectFailure<GitError>(lonelyService.defaultBranch());
    EXPECT_EQ(error.exitCode(), 1);
    EXPECT_EQ(error.message(), "Could not determine default branch");

    // An empty origin behaves like none.
    const QString empty = cloneOf(makeOrigin("empty", {}), "empty-clone");
    EXPECT_EQ(expectFailure<GitError>(GitService(folder(empty)).defaultBranch()).exitCode(), 1);

    // No commits: 0, never a failure.
    GitService fresh(folder(makeRepo("fresh")));
    // HEAD names a branch that does not exist yet, which git treats as an error when asked to
    // count. The service is expected to answer 0 instead.
    EXPECT_EQ(await(fresh.commitsAheadOfDefaultBranch()), 0);
    EXPECT_EQ(await(fresh.commitCount()), 0);
}

// ---- worktrees --------------------------------------------------------------------------------

TEST_F(GitServiceTest, WorktreesLinkedDetachedAndLocked)
{
    // The names with spaces check that paths are taken whole from git's output. The commit is
    // needed because the worktrees below are created from HEAD.
    const QString repo = makeRepo("main repo");
    commitFile(repo, "a.txt", "a\n");
    const QString feature = tempPath("wt feature");
    const QString detached = tempPath("wt-detached");
    const QString locked = tempPath("wt-locked");
    const QString reasoned = tempPath("wt-reason");
    git(repo, { "worktree", "add", "-q", "-b", "feature", feature });
    git(repo, { "worktree", "add", "-q", "--detach", detached });
    git(repo, { "worktree", "add", "-q", "-b", "locked", locked });
    git(repo, { "worktree", "lock", locked });
    git(repo, { "worktree", "add", "-q", "-b", "reason", reasoned });
    git(repo, { "worktree", "lock", "--reason", "on a stick", reasoned });

    GitService service(folder(repo));
    const QList<GitWorktree> worktrees = await(service.listWorktrees());
    // Git prints resolved paths, so the expected ones are resolved too. Otherwise the test would
    // fail wherever the temporary folder is reached through a symbolic link.
    const QList<GitWorktree> expected {
        { folder(QFileInfo(repo).canonicalFilePath()), QString("main"), false },
        { folder(QFileInfo(feature).canonicalFilePath()), QString("feature"), false },
        { folder(QFileInfo(detached).canonicalFilePath()), std::nullopt, false },
        { folder(QFileInfo(locked).canonicalFilePath()), QString("locked"), true },
        { folder(QFileInfo(reasoned).canonicalFilePath()), QString("reason"), true },
    };
    EXPECT_EQ(worktrees, expected);

    // A dirty worktree needs the force flag.
    writeFile(feature, "dirty.txt", "x\n");
    // The untracked file is enough for git to refuse, as removing the folder would lose it.
    EXPECT_EQ(expectFailure<GitError>(service.removeWorktree(feature, false)).exitCode(), 128);
    await(service.removeWorktree(feature, true));
    EXPECT_FALSE(QFileInfo::exists(feature));
    EXPECT_EQ(await(service.listWorktrees()).size(), 4);
    // A locked one goes only when the lock is overridden too.
    EXPECT_NE(expectFailure<GitError>(service.removeWorktree(reasoned, true)).exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(reasoned));
    // The third argument overrides the lock. The second one alone, which was enough for the dirty
    // worktree, has just failed for this locked one.
    await(service.removeWorktree(reasoned, true, true));
    EXPECT_FALSE(QFileInfo::exists(reasoned));
}

// ---- diffs --------------------------------------------------------------------------------------

TEST_F(GitServiceTest, DiffStatsAddStagedAndUnstagedAndSkipBinaries)
{
    const QString repo = makeRepo("r");
    // Staging adds a, b and c: 3 added, 0 removed. The later edit adds d and e and removes the 3:
    // 2 added, 1 removed. The sum is { 5, 1 }. The NUL byte in blob.bin makes git treat it as
    // binary, so it has no line counts.
    commitFile(repo, "f.txt", "1\n2\n3\n");
    commitFile(repo, "blob.bin", QByteArray("\0\1\2", 3));
    writeFile(repo, "f.txt", "1\n2\n3\na\nb\nc\n");
    git(repo, { "add", "f.txt" });
    writeFile(repo, "f.txt", "1\n2\na\nb\nc\nd\ne\n");
    writeFile(repo, "blob.bin", QByteArray("\0\3\4", 3));
    GitService service(folder(repo));
    const QMap<QString, GitLineCounts> stats = await(service.diffStats());
    EXPECT_EQ(stats, (QMap<QString, GitLineCounts> { { "f.txt", { 5, 1 } } }));
}

TEST_F(GitServiceTest, DiffForCommitMessageFallsBackToStatus)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    GitService service(folder(repo));
    EXPECT_EQ(await(service.diffForCommitMessage()), "");
    writeFile(repo, "new.txt", "n\n");
    // An untracked file appears in no diff, so the status is given under a heading of its own.
    // With no changes at all the text above stays empty.
    EXPECT_EQ(await(service.diffForCommitMessage()), "git status:\n?? new.txt\n");
    writeFile(repo, "a.txt", "b\n");
    git(repo, { "add", "new.txt" });
    // a.txt is changed only in the working tree and new.txt only in the index. Both have to be in
    // the text, a.txt first, and the status is not used once there is a diff.
    const QString text = await(service.diffForCommitMessage());
    EXPECT_TRUE(text.startsWith("diff --git a/a.txt b/a.txt")) << text.toStdString();
    EXPECT_LT(text.indexOf("a/a.txt"), text.indexOf("b/new.txt"));
}

TEST_F(GitServiceTest, LogAndStatAgainstABase)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n", "base");
    // The branch stays at the first commit while main moves on, so exactly the two later commits
    // lie between them.
    git(repo, { "branch", "base" });
    commitFile(repo, "b.txt", "b\nb\n", "second");
    commitFile(repo, "c.txt", "c\n", "third");
    GitService service(folder(repo));
    const QStringList log = await(service.commitLogOneline("base")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.at(0).endsWith(" third"));
    EXPECT_TRUE(log.at(1).endsWith(" second"));
    const QString stat = await(service.diffStat("base"));
    // Two lines in b.txt and one in c.txt make the three insertions.
    EXPECT_TRUE(stat.contains("2 files changed, 3 insertions(+)")) << stat.toStdString();
    EXPECT_TRUE(stat.endsWith('\n'));
}

// Reading the status must not take the index lock: a refresh of the index in the background
// would make the user's own git command in that repository fail with "index.lock exists".
TEST_F(GitServiceTest, ReadingTheStatusLeavesTheIndexAlone)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    // Same content, new time stamp: a plain `git status` would rewrite the index to record it.
    QFile file(repo + "/a.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    const QString index = repo + "/.git/index";
    const QDateTime before = QFileInfo(index).lastModified();
    // Gives a rewritten index a clearly later time stamp. Without the pause it could get the same
    // one on a coarse clock, and the comparison below would miss the rewrite.
    QThread::msleep(20);

    GitService service(folder(repo));
    EXPECT_TRUE(await(service.fileStatuses()).isEmpty());
    await(service.statusSummary());
    EXPECT_EQ(QFileInfo(index).lastModified(), before);
}

// ---- failures, limits and prompts ---------------------------------------------------------------

TEST_F(GitServiceTest, FailuresGiveGitsReasonWhereverGitWroteIt)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString mine = cloneOf(origin, "mine");
    const QString theirs = cloneOf(origin, "theirs");
    commitFile(theirs, "README", "theirs\n", "theirs");
    git(theirs, { "push", "-q", "origin", "main" });
    commitFile(mine, "README", "mine\n", "mine");
    git(mine, { "fetch", "-q" });
    // A local name for the fetched commit, so that merge and pull bring in the same change and
    // must give the same message.
    git(mine, { "branch", "topic", "origin/main" });

    // Merge and pull write their conflicts to standard output; a pull's standard error only has
    // the fetch's lines.
    struct Case {
        const char *name;
        QStringList arguments;
    };
    // The two sides have diverged, and without a stated way of joining them newer git versions
    // refuse to pull; pull.rebase=false asks for a merge.
    const std::vector<Case> cases {
        { "merge", { "merge", "topic" } },
        { "pull", { "-c", "pull.rebase=false", "pull", "origin", "main" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GitService service(folder(mine));
        const GitError error = expectFailure<GitError>(service.run(c.arguments));
        EXPECT_EQ(error.exitCode(), 1);
        EXPECT_EQ(error.message(),
                  "Auto-merging README\nCONFLICT (content): Merge conflict in README\n"
                  "Automatic merge failed; fix conflicts and then commit the result.");
        // Takes the repository back to its state before the merge, so that the next case starts
        // from the same point.
        git(mine, { "merge", "--abort" });
    }
}

TEST_F(GitServiceTest, ALocalCommandThatHangsIsStoppedWithItsHookAndFreesTheQueue)
{
    EXPECT_EQ(GitService(folder(tempPath())).localTimeLimit(), std::chrono::minutes(2));
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    writeFile(repo, "a.txt", "b\n");
    // A pre-commit hook that waits for a writer that never comes.
    const QString fifo = tempPath("never");
    // Opening a fifo for reading blocks until someone opens it for writing. Nobody does, so the
    // hook hangs without using the processor.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString pidFile = tempPath("hook.pid");
    const QString hook = repo + "/.git/hooks/pre-commit";
    // The pid is written to a side file and renamed, so whoever sees the file finds it complete.
    // exec replaces the shell with cat under the same pid, which makes the recorded process the
    // one that hangs.
    writeFile(repo, ".git/hooks/pre-commit",
              ("#!/bin/sh\necho $$ > '" + pidFile + ".part'\nmv '" + pidFile + ".part' '" + pidFile
               + "'\nexec cat '" + fifo + "'\n")
                  .toUtf8());
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A loaded machine may stop git before it has run the hook, or the next command too: that
    // round counts for nothing and goes again with a longer limit.
    GitService service(folder(repo));
    bool counted = false;
    for (const int limitMs : { 500, 5500, 30500 }) {
        SCOPED_TRACE(limitMs);
        service.setLocalTimeLimit(std::chrono::milliseconds(limitMs));
        auto stalled = service.run({ "commit", "-am", "waits" });
        // Queued behind the commit that hangs, so it can give a result only if stopping that
        // commit frees the queue.
        auto next = service.listBranches();
        const GitError error = expectFailure<GitError>(std::move(stalled));
        EXPECT_EQ(error.exitCode(), GitError::timedOutExitCode);
        EXPECT_EQ(error.message(),
                  QStringLiteral("git commit did not finish within %1 ms and was stopped. A hook or another "
                                 "program may be waiting on something.")
                      .arg(limitMs));
        // -1 means that the list did not come in time, which the catch below allows only for a
        // timeout.
        int branches = -1;
        try {
            branches = int(await(std::move(next)).size());
        } catch (const GitError &late) {
            EXPECT_EQ(late.exitCode(), GitError::timedOutExitCode) << late.message().toStdString();
        }
        // A round counts if the hook had started and the list came back. If git was stopped after
        // 500 ms before it reached the hook, the file is missing and the loop goes on with 5500.
        if (QFileInfo::exists(pidFile) && branches >= 0) {
            EXPECT_EQ(branches, 1);
            counted = true;
            break;
        }
    }
    ASSERT_TRUE(counted);

    // The hook went with git: nothing of the command is left running.
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString stat = "/proc/" + QString::fromLatin1(pid.readAll().trimmed()) + "/stat";
    EXPECT_TRUE(corvane::test::waitUntil([&] {
        QFile file(stat);
        // In this file the state letter follows the command name in parentheses. Z is a process
        // that has ended but has not been collected by its parent, so it counts as gone. The check
        // is repeated because ending a process takes a moment.
        return !file.open(QIODevice::ReadOnly) || file.readAll().contains(") Z ");
    }));
    EXPECT_EQ(git(repo, { "rev-list", "--count", "HEAD" }).trimmed(), "1");
    // A lock left behind would make later git commands that write the index fail in this
    // repository.
    EXPECT_FALSE(QFileInfo::exists(repo + "/.git/index.lock"));
}

namespace {
// Whether the process of the pid written in `pidFile` has gone (or is only a zombie).
bool processGone(const QString &pidFile)
{
    QFile pid(pidFile);
    // Without a readable pid nothing is known about the process, so the answer is no and a caller
    // that waits goes on waiting.
    if (!pid.open(QIODevice::ReadOnly))
        return false;
    QFile stat("/proc/" + QString::fromLatin1(pid.readAll().trimmed()) + "/stat");
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

// Lets a test do other things while the task runs and look at ended now and then. Both pointers
// are written when the task finishes, so their targets must live until then. Only a GitError is
// caught here; another exception stays in the returned task and leaves ended false.
QCoro::Task<> watchToEnd(QCoro::Task<QString> task, bool *ended, std::optional<GitError> *failure)
{
    try {
        co_await std::move(task);
    } catch (const GitError &error) {
        *failure = error;
    }
    *ended = true;
}
} // namespace

// A commit or merge the user started runs as long as its hooks take, past the limit of quick
// commands, while status reads go on; cancelled, it ends with its hook, and a merge it began is
// undone.
TEST_F(GitServiceTest, UserCommandsRunPastTheLocalLimitUntilCancelled)
{
    struct Case {
        const char *label;
        const char *hook; // the hook that sleeps
        QStringList command;
        bool cancel;
        QString message; // when cancelled
    };
    // The first case lets the hook finish after the limit has passed, the other two cancel while
    // it runs. Only the merge has something to undo, which its message says. The odd characters in
    // the arguments have to reach git unchanged.
    const std::vector<Case> cases {
        { "commit past the limit", "pre-commit", { "commit", "-am", "slow \"hook\" \u00e9 -x" }, false, {} },
        { "commit cancelled", "pre-commit", { "commit", "-am", "never" }, true, "git commit was cancelled." },
        { "merge cancelled",
          "pre-merge-commit",
          { "merge", "--no-edit", "side-\u00e9" },
          true,
          "git merge was cancelled. The merge it began was undone." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString repo = makeRepo(QString::fromLatin1(c.label).replace(' ', '-'));
        commitFile(repo, "a.txt", "a\n");
        git(repo, { "switch", "-q", "-c", "side-\u00e9" });
        commitFile(repo, "side.txt", "side\n");
        git(repo, { "switch", "-q", "main" });
        // Gives main a commit that the side branch lacks. Otherwise the merge would be a
        // fast-forward, which makes no merge commit and does not run the pre-merge-commit hook.
        commitFile(repo, "main.txt", "main\n");
        // For the commit cases this is what gets committed. For the merge it is the user's
        // unfinished work, which has to survive the cancelling.
        writeFile(repo, "a.txt", "changed\n");
        const QString head = git(repo, { "rev-parse", "HEAD" });
        const QString pidFile = tempPath(QString::fromLatin1(c.label) + ".pid");
        const QString hook = repo + "/.git/hooks/" + c.hook;
        // Runs until the test lets it go or cancels it; it names itself in a file renamed into place.
        const QString gate = tempPath(QString::fromLatin1(c.label) + ".go");
        // The hook reports its pid and then waits for the gate file, so the test and not a fixed
        // sleep decides how long the command runs. The paths are quoted because the labels in them
        // contain spaces.
        writeFile(repo, QString(".git/hooks/") + c.hook,
                  ("#!/bin/sh\necho $$ > '" + pidFile + ".part'\nmv '" + pidFile + ".part' '" + pidFile
                   + "'\nwhile [ ! -e '" + gate + "' ]; do sleep 0.05; done\n")
                      .toUtf8());
        QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Short enough that a command held to it would be stopped here, long enough for the quick
        // reads around a cancel (what to undo) on a loaded machine.
        GitService service(folder(repo));
        service.setLocalTimeLimit(std::chrono::milliseconds(2000));
        // Shared between the test and the running command: the test sets the flag and the command
        // is expected to notice it.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        auto running = service.runUserCommand(c.command, cancel);
        bool ended = false;
        std::optional<GitError> failure;
        auto watch = watchToEnd(std::move(running), &ended, &failure);
        // Only when the pid file is there has git reached the hook. Cancelling earlier would not
        // show that the hook is stopped as well.
        ASSERT_TRUE(corvane::test::waitUntil([&] { return QFileInfo::exists(pidFile); }, 30000));
        // Quick reads keep going meanwhile, and the limit passes.
        EXPECT_TRUE(await(service.statusSummary()).isRepository);
        // 2500 ms is more than the local limit of 2000, so a command held to that limit would have
        // ended by now.
        corvane::test::processEvents(2500);
        EXPECT_FALSE(ended);
        // Two ways to the end: the flag stops the command from outside, while creating the gate
        // file lets the hook return and the commit complete.
        if (c.cancel)
            cancel->store(true);
        else
            QFile(gate).open(QIODevice::WriteOnly);
        ASSERT_TRUE(corvane::test::waitUntil([&] { return ended; }, 30000));
        if (!c.cancel) {
            EXPECT_FALSE(failure) << failure->message().toStdString();
            EXPECT_EQ(git(repo, { "log", "-1", "--format=%s" }), "slow \"hook\" \u00e9 -x\n");
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->exitCode(), GitError::cancelledExitCode);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_TRUE(corvane::test::waitUntil([&] { return processGone(pidFile); }));
        // HEAD is where it was, so neither a commit nor a merge slipped through while the command
        // was being stopped.
        EXPECT_EQ(git(repo, { "rev-parse", "HEAD" }), head);
        // The M in the second column means that a.txt is changed but not staged: what "commit -a"
        // had begun to stage has not stayed in the index.
        EXPECT_EQ(git(repo, { "status", "--porcelain" }), " M a.txt\n")
            << "only the user's own change is left";
        EXPECT_FALSE(QFileInfo::exists(repo + "/side.txt"));
        EXPECT_FALSE(QFileInfo::exists(repo + "/.git/MERGE_HEAD"));
        EXPECT_FALSE(QFileInfo::exists(repo + "/.git/index.lock"));
    }
}

TEST_F(GitServiceTest, CredentialQuestionsTellHelpersNeverToAsk)
{
    const QString repo = makeRepo("r");
    const QString log = tempPath("helper.log");
    const QString helper = tempPath("helper.sh");
    // The helper writes down what it was told about asking and returns no credentials, so both
    // calls below fail to find any, but not before it has run.
    writeFile(
        tempPath(), "helper.sh",
        ("#!/bin/sh\necho \"$GCM_INTERACTIVE $(git config --get credential.interactive)\" >> '" + log + "'\n")
            .toUtf8());
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    git(repo, { "config", "credential.helper", helper });

    GitService service(folder(repo));
    expectFailure<GitError>(service.gitHubToken());
    EXPECT_FALSE(await(GitService::probeGitHubCredentials(folder(repo))));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line for each of the two calls. "never" comes from the environment variable and "false"
    // from git's configuration as the helper itself reads it, so a helper that heeds only one of
    // them is covered too.
    EXPECT_EQ(file.readAll(), "never false\nnever false\n");
}

TEST_F(GitServiceTest, DiffStatsOfASubfolderAreNamedLikeItsStatus)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "app/src/a.txt", "1\n");
    commitFile(repo, "top.txt", "1\n");
    writeFile(repo, "app/src/a.txt", "1\n2\n");
    writeFile(repo, "top.txt", "1\n2\n");
    // The service works in a folder below the top of the repository. top.txt lies outside it and
    // must not be counted, and paths start at app, so the file is "src/a.txt" and not
    // "app/src/a.txt".
    GitService service(folder(repo + "/app"));
    EXPECT_EQ(await(service.diffStats()), (QMap<QString, GitLineCounts> { { "src/a.txt", { 1, 0 } } }));
    const GitService::StatusSummary summary = await(service.statusSummary());
    ASSERT_FALSE(summary.files.isEmpty());
    // Counts are looked up by the path of a status entry, so the two calls have to spell it the
    // same way.
    EXPECT_EQ(summary.files.first().path, "src/a.txt");
}
