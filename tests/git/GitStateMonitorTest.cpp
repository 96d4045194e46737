/*
 * Runs GitStateMonitor on real repositories made with the git command line and checks which git
 * operations lead to a "gitStateDidChange" notification. The fixture prepares a repository with
 * one commit and two branches, and an observer that appends the working directory of each
 * notification to a list. A test runs git to completion first, then spins the event loop until the
 * list holds the expected count. Where no post is expected there is nothing to wait for, so the
 * loop is spun for a fixed time before the counts are compared.
 */
#include "TestSupport.h"

#include "git/GitStateMonitor.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include <QProcess>

#include <QDir>
#include <QFile>

using namespace corvane;
using test::processEvents;
using test::waitUntil;

namespace {

class GitStateMonitorTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        repo = tempPath("repo");
        QDir().mkpath(repo);
        git(repo, { "init", "-q", "-b", "main" });
        QFile file(repo + "/README.md");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        git(repo, { "add", "README.md" });
        git(repo, { "commit", "-q", "-m", "first" });
        // A branch needs a commit to point at, so this comes after the commit. HEAD stays on main,
        // which makes a later checkout of feature a real move.
        git(repo, { "branch", "feature" });
        token = NotificationCenter::shared().addObserver(
            "gitStateDidChange", nullptr, [this](const QString &, const QVariantMap &info) {
                posts.append(info.value("workingDirectory").toUrl());
            });
    }

    void TearDown() override
    {
        // Dropped before the base fixture is torn down, because the observer's lambda captures
        // this and appends to posts.
        token.reset();
        CorvaneTest::TearDown();
    }

    // A fatal assertion in here returns from this helper only: the calling test is marked as
    // failed but runs on.
    void git(const QString &dir, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Commits need an identity. Taking it from the environment keeps the tests independent of
        // the git configuration of the machine.
        for (const char *key : { "GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME" })
            env.insert(key, "Test");
        for (const char *key : { "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL" })
            env.insert(key, "test@example.com");
        env.insert("GIT_CONFIG_NOSYSTEM", "1");
        process.setProcessEnvironment(env);
        // With empty input, a git command that asks for something reads end of file instead of
        // waiting for the timeout.
        process.setStandardInputFile(QProcess::nullDevice());
        // Blocking on purpose: HEAD events are read afterwards, when the test spins the event loop.
        process.start("git", arguments);
        ASSERT_TRUE(process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0)
            << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
    }

    int postsFor(const QString &dir) const { return int(posts.count(QUrl::fromLocalFile(dir))); }

    QString repo;
    ObserverToken token;
    QList<QUrl> posts;
};

} // namespace

TEST_F(GitStateMonitorTest, EveryCheckoutPostsAndACommitDoesNot)
{
    LogCapture log;
    GitStateMonitor monitor(QUrl::fromLocalFile(repo));
    monitor.start();
    ASSERT_TRUE(monitor.isRunning());
    EXPECT_TRUE(log.contains("[GitStateMonitor] Started monitoring " + repo + "/.git/HEAD"));

    git(repo, { "checkout", "-q", "feature" });
    ASSERT_TRUE(waitUntil([&] { return postsFor(repo) == 1; }));
    EXPECT_TRUE(log.contains("[GitStateMonitor] Git state changed, posting notification"));

    // The first switch replaced HEAD by a rename; the second must still be seen.
    git(repo, { "checkout", "-q", "main" });
    ASSERT_TRUE(waitUntil([&] { return postsFor(repo) == 2; }));

    // Neither command moves HEAD: the commit advances the branch main, which HEAD still names, and
    // update-ref moves a branch that is not checked out. The total therefore stays at the two
    // posts from the checkouts.
    git(repo, { "commit", "-q", "--allow-empty", "-m", "on main" });
    git(repo, { "update-ref", "refs/heads/feature", "HEAD" });
    processEvents(300);
    EXPECT_EQ(posts.size(), 2);
}

TEST_F(GitStateMonitorTest, FollowsALinkedWorktreeToItsOwnHead)
{
    const QString worktree = tempPath("wt");
    // In a linked worktree .git is a file that points to a directory of its own inside the main
    // repository, with a separate HEAD. Git refuses to check out one branch in two worktrees, so
    // the switches below use feature and topic and leave main alone.
    git(repo, { "worktree", "add", "-q", worktree, "-b", "topic" });
    GitStateMonitor main(QUrl::fromLocalFile(repo));
    GitStateMonitor linked(QUrl::fromLocalFile(worktree));
    main.start();
    linked.start();
    ASSERT_TRUE(linked.isRunning());

    git(worktree, { "checkout", "-q", "feature" });
    ASSERT_TRUE(waitUntil([&] { return postsFor(worktree) == 1; }));
    git(worktree, { "checkout", "-q", "topic" });
    ASSERT_TRUE(waitUntil([&] { return postsFor(worktree) == 2; }));
    processEvents(200);
    EXPECT_EQ(postsFor(repo), 0); // the main working copy's HEAD did not move
}

TEST_F(GitStateMonitorTest, GitDirectoryResolution)
{
    EXPECT_EQ(GitStateMonitor::gitDirectory(repo), repo + "/.git");
    const QString plain = tempPath("plain");
    QDir().mkpath(plain);
    EXPECT_EQ(GitStateMonitor::gitDirectory(plain), QString());

    const QString relative = tempPath("rel");
    QDir().mkpath(relative);
    QFile file(relative + "/.git");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A relative gitdir counts from the folder that holds the .git file, so rel/../repo/.git has
    // to come out as the cleaned path repo/.git.
    file.write("gitdir: ../repo/.git\n");
    file.close();
    EXPECT_EQ(GitStateMonitor::gitDirectory(relative), repo + "/.git");
}

TEST_F(GitStateMonitorTest, AFolderWithoutHeadIsNotWatched)
{
    LogCapture log;
    const QString plain = tempPath("plain");
    QDir().mkpath(plain);
    GitStateMonitor monitor(QUrl::fromLocalFile(plain));
    monitor.start();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(log.contains("[GitStateMonitor] No .git/HEAD found at " + plain + "/.git/HEAD"));
}

TEST_F(GitStateMonitorTest, RestartAndStop)
{
    GitStateMonitor monitor(QUrl::fromLocalFile(repo));
    monitor.start();
    monitor.start(); // one watch, not two: one checkout posts once
    git(repo, { "checkout", "-q", "feature" });
    ASSERT_TRUE(waitUntil([&] { return postsFor(repo) == 1; }));
    // The wait above returns at the first post; this extra time lets a duplicate arrive and be
    // counted.
    processEvents(200);
    EXPECT_EQ(postsFor(repo), 1);

    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    git(repo, { "checkout", "-q", "main" });
    processEvents(300);
    EXPECT_EQ(postsFor(repo), 1);
    monitor.stop();
}

TEST_F(GitStateMonitorTest, AnObserverMayDestroyTheMonitor)
{
    auto monitor = std::make_unique<GitStateMonitor>(QUrl::fromLocalFile(repo));
    monitor->start();
    // The monitor is destroyed from inside the notification it caused, so it may be gone before
    // the posting code continues. The token is declared after monitor and thus released first, so
    // the callback does not outlive the pointer it refers to.
    ObserverToken destroyer = NotificationCenter::shared().addObserver(
        "gitStateDidChange", nullptr, [&](const QString &, const QVariantMap &) { monitor.reset(); });
    git(repo, { "checkout", "-q", "feature" });
    ASSERT_TRUE(waitUntil([&] { return !monitor; }));
    processEvents(100);
    EXPECT_EQ(postsFor(repo), 1);
}
