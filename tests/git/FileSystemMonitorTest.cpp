#include "TestSupport.h"

#include "git/FileSystemMonitor.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include <QProcess>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace corvane;
using test::processEvents;
using test::waitUntil;

namespace {

void touch(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(content);
}

// Runs git to completion; true when it succeeded.
bool git(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *key : { "GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME" })
        env.insert(key, "Test");
    for (const char *key : { "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL" })
        env.insert(key, "test@example.com");
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start("git", arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

class FileSystemMonitorTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        root = tempPath("ws");
        QDir().mkpath(root);
        monitor = std::make_unique<FileSystemMonitor>(QUrl::fromLocalFile(root), clock);
        token = NotificationCenter::shared().addObserver("fileSystemDidChange", nullptr,
                                                         [this](const QString &, const QVariantMap &info) {
                                                             posts.append(info.value("workingDirectory"));
                                                         });
    }

    void TearDown() override
    {
        token.reset();
        monitor.reset();
        CorvaneTest::TearDown();
    }

    // Starts the monitor and waits until its background walk has reached every folder.
    void startWatchingAll()
    {
        monitor->start();
        int folders = 0;
        std::vector<QString> pending { root };
        while (!pending.empty()) {
            const QString folder = pending.back();
            pending.pop_back();
            ++folders;
            for (const QFileInfo &entry :
                 QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                if (!entry.isSymLink() && entry.fileName() != ".git")
                    pending.push_back(entry.filePath());
        }
        ASSERT_TRUE(waitUntil([&] { return monitor->watchedFolderCount() == folders; }));
    }

    // Lets the monitor read what the kernel reported.
    bool changeSeen()
    {
        return waitUntil([&] { return monitor->hasPendingNotification(); }, 3000);
    }

    // Checks that nothing was reported and nothing will be.
    void expectQuiet()
    {
        processEvents(200);
        EXPECT_FALSE(monitor->hasPendingNotification());
        clock.advance(5000);
        EXPECT_TRUE(posts.isEmpty());
    }

    QString root;
    ManualClock clock;
    std::unique_ptr<FileSystemMonitor> monitor;
    ObserverToken token;
    QVariantList posts;
};

} // namespace

TEST_F(FileSystemMonitorTest, ABurstPostsOnceHalfASecondAfterTheLastChange)
{
    LogCapture log;
    monitor->start();
    EXPECT_TRUE(log.contains("[FileSystemMonitor] Started monitoring " + root));
    for (int i = 0; i < 10; ++i)
        touch(root + QStringLiteral("/file%1.txt").arg(i));
    ASSERT_TRUE(changeSeen());
    processEvents(50);
    clock.advance(300);
    touch(root + "/late.txt"); // pushes the notification back
    processEvents(100);
    clock.advance(499);
    EXPECT_TRUE(posts.isEmpty());
    clock.advance(1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].toUrl(), QUrl::fromLocalFile(root));
    EXPECT_TRUE(log.contains("[FileSystemMonitor] File system changed, posting notification"));
    clock.advance(5000);
    EXPECT_EQ(posts.size(), 1);
}

TEST_F(FileSystemMonitorTest, ChangesInsideGitFolderPostNothing)
{
    touch(root + "/tracked.txt");
    ASSERT_TRUE(git(root, { "init", "-q", "-b", "main" }));
    ASSERT_TRUE(git(root, { "add", "tracked.txt" }));
    ASSERT_TRUE(git(root, { "commit", "-q", "-m", "first" }));
    startWatchingAll();

    ASSERT_TRUE(git(root, { "commit", "-q", "--allow-empty", "-m", "second" }));
    ASSERT_TRUE(git(root, { "update-index", "--refresh" }));
    ASSERT_TRUE(git(root, { "gc", "-q" }));
    touch(root + "/.git/objects/ab/cdef");
    expectQuiet();
}

TEST_F(FileSystemMonitorTest, GitLookalikesAndTheGitFolderItselfCount)
{
    QDir().mkpath(root + "/sub");
    const QStringList changes = { "/.github/workflows/ci.yml", "/.gitignore", "/sub/.git" };
    for (const QString &change : changes) {
        posts.clear();
        startWatchingAll();
        if (change.endsWith(".git"))
            QDir().mkpath(root + change); // the .git entry itself, not something inside it
        else
            touch(root + change);
        ASSERT_TRUE(changeSeen()) << change.toStdString();
        clock.advance(500);
        EXPECT_EQ(posts.size(), 1) << change.toStdString();
    }
}

TEST_F(FileSystemMonitorTest, NewFoldersAreWatchedAsTheyAppear)
{
    QDir().mkpath(root + "/existing/deep");
    QDir().mkpath(root + "/.git/objects/ab");
    startWatchingAll();
    EXPECT_EQ(monitor->watchedFolderCount(), 3); // git's own folder is left out

    QDir().mkpath(root + "/new/a/b/c"); // created faster than events can be read
    ASSERT_TRUE(changeSeen());
    clock.advance(500);
    ASSERT_EQ(posts.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return monitor->watchedFolderCount() == 7; }));

    touch(root + "/new/a/b/c/file.txt");
    ASSERT_TRUE(changeSeen());
    clock.advance(500);
    EXPECT_EQ(posts.size(), 2);

    touch(root + "/existing/deep/file.txt");
    ASSERT_TRUE(changeSeen());
    clock.advance(500);
    EXPECT_EQ(posts.size(), 3);
    // Reported for the watched folder, not the sub-folder.
    EXPECT_EQ(posts.last().toUrl(), QUrl::fromLocalFile(root));

    // A folder moved out of the tree is no longer watched.
    ASSERT_TRUE(QDir().rename(root + "/existing", tempPath("moved-out")));
    ASSERT_TRUE(changeSeen());
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return monitor->watchedFolderCount() == 5; }));
    touch(tempPath("moved-out/deep/other.txt"));
    processEvents(200);
    EXPECT_FALSE(monitor->hasPendingNotification());
}

TEST_F(FileSystemMonitorTest, StopAndRestartDropAPendingNotification)
{
    monitor->start();
    touch(root + "/a.txt");
    ASSERT_TRUE(changeSeen());
    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());
    touch(root + "/b.txt");
    expectQuiet();

    monitor->start();
    touch(root + "/c.txt");
    ASSERT_TRUE(changeSeen());
    monitor->start(); // restart while a notification is pending
    expectQuiet();
    touch(root + "/d.txt");
    ASSERT_TRUE(changeSeen());
    clock.advance(500);
    EXPECT_EQ(posts.size(), 1);

    monitor->stop();
    monitor->stop(); // harmless
}

TEST_F(FileSystemMonitorTest, AWorkingDirectoryReachedThroughALinkIsWatched)
{
    QDir().mkpath(root + "/src");
    const QString link = tempPath("link-to-ws");
    ASSERT_TRUE(QFile::link(root, link));
    FileSystemMonitor linked(QUrl::fromLocalFile(link), clock);
    linked.start();
    ASSERT_TRUE(linked.isRunning());
    ASSERT_TRUE(waitUntil([&] { return linked.watchedFolderCount() == 2; }));
    touch(root + "/src/main.cpp");
    ASSERT_TRUE(waitUntil([&] { return linked.hasPendingNotification(); }));
    clock.advance(500);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].toUrl(), QUrl::fromLocalFile(link));
}

TEST_F(FileSystemMonitorTest, AMissingFolderLeavesTheMonitorIdle)
{
    LogCapture log;
    FileSystemMonitor missing(QUrl::fromLocalFile(tempPath("nope")), clock);
    missing.start();
    EXPECT_FALSE(missing.isRunning());
    EXPECT_TRUE(log.contains("[FileSystemMonitor] Failed to create event stream"));
}
