/*
 * Checks the owner-only modes that PrivateFiles gives to folders and files, by reading the mode
 * bits back from disk. The fixture sets a known umask before each test. Afterwards it puts the old
 * one back and clears the application folder override, as both would otherwise carry over into
 * later tests.
 */
#include "TestSupport.h"

#include "platform/AppPaths.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace corvane;

namespace {

// lstat looks at a link itself and not at its target. The mask drops the file type, so 0100600
// gives 0600; a path that cannot be read gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Every test here runs with the common umask, which leaves new files readable by everyone.
class PrivateFilesTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // With 022 a new file gets 0666 & ~022 = 0644, so an owner-only mode cannot come from the
        // umask.
        m_umask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(m_umask);
        AppPaths::setApplicationSupportOverride(QString());
        CorvaneTest::TearDown();
    }
    mode_t m_umask = 0;
};

} // namespace

TEST_F(PrivateFilesTest, FoldersAreMadeAndTightenedOwnerOnly)
{
    const QString base = tempPath("base");
    ASSERT_TRUE(QDir().mkpath(base));
    ::chmod(QFile::encodeName(base).constData(), 0755);

    ASSERT_TRUE(PrivateFiles::makeFolder(base + "/a/b/c"));
    EXPECT_EQ(modeOf(base), 0755); // a parent that was there stays as it was
    for (const char *made : { "/a", "/a/b", "/a/b/c" })
        EXPECT_EQ(modeOf(base + made), 0700) << made;

    ASSERT_TRUE(QDir().mkpath(base + "/open"));
    ::chmod(QFile::encodeName(base + "/open").constData(), 0755);
    ASSERT_TRUE(PrivateFiles::makeFolder(base + "/open"));
    EXPECT_EQ(modeOf(base + "/open"), 0700);

    // The application's data folder.
    AppPaths::setApplicationSupportOverride(base + "/data/Corvane");
    // Asking for the path is also what makes the folder: no other step here creates it.
    EXPECT_EQ(AppPaths::applicationSupport(), base + "/data/Corvane");
    EXPECT_EQ(modeOf(base + "/data/Corvane"), 0700);
    EXPECT_EQ(modeOf(base + "/data"), 0700);
}

TEST_F(PrivateFilesTest, FilesAreMadeAndTightenedOwnerOnly)
{
    const QString made = tempPath("made.json");
    // With true a missing file is created, empty. Without it, as further down, it stays missing
    // and the call still succeeds.
    ASSERT_TRUE(PrivateFiles::restrictFile(made, true));
    EXPECT_EQ(modeOf(made), 0600);
    EXPECT_EQ(QFileInfo(made).size(), 0);

    const QString open = tempPath("open.json");
    {
        QFile f(open);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    // The file starts out readable by others, so the 0600 that follows is the work of
    // restrictFile().
    EXPECT_EQ(modeOf(open), 0644);
    ASSERT_TRUE(PrivateFiles::restrictFile(open, true));
    EXPECT_EQ(modeOf(open), 0600);
    EXPECT_EQ(QFileInfo(open).size(), 2); // content untouched

    EXPECT_TRUE(PrivateFiles::restrictFile(tempPath("absent"))); // nothing to do
    EXPECT_FALSE(QFile::exists(tempPath("absent")));

    // A link is not followed: its target is someone else's business.
    const QString target = tempPath("target");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(target).constData(), 0644);
    ASSERT_TRUE(QFile::link(target, tempPath("link")));
    EXPECT_FALSE(PrivateFiles::restrictFile(tempPath("link"), true));
    EXPECT_EQ(modeOf(target), 0644);
}
