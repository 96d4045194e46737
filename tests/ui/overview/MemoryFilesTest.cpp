/*
 * Checks how the overview finds, reads and saves Markdown memory files. Small tests fix the
 * preview text and the folder name, one test reads a file while a thread rewrites it, and the rest
 * go through the view model: load a project, wait for the list, then open a file, edit, save or
 * close. Reading pairs the text with a stamp of the same version, and a save is refused once the
 * file has changed on disk since it was read.
 */
#include "OverviewTestSupport.h"

#include "platform/AppPaths.h"
#include "ui/overview/MemoryFiles.h"
#include "ui/overview/OverviewRules.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: the test is marked
// as failed but goes on.
void put(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(MemoryPreview, Table)
{
    const QString longLine(250, QLatin1Char('x'));
    // A flag followed by a combining mark counts as user-perceived characters, not code units.
    const QString accented = QString(199, QLatin1Char('a')) + QStringLiteral("e\u0301tail");
    // Only the first three lines are kept, joined by spaces, up to 200 characters as a reader sees
    // them. The accented text starts with 199 letters a, then e with a combining accent: 200
    // characters but 201 code units, so cutting by units would drop the accent. A carriage return
    // turns into a space of its own, hence the two spaces between "one" and "two".
    const struct {
        QString content;
        QString preview;
    } cases[] = {
        { QString(), QString() },
        { QStringLiteral("one\ntwo\nthree\nfour"), QStringLiteral("one two three") },
        { QStringLiteral("one\r\ntwo"), QStringLiteral("one  two") },
        { longLine, QString(200, QLatin1Char('x')) },
        { accented, QString(199, QLatin1Char('a')) + QStringLiteral("e\u0301") },
        { QStringLiteral("\n\nthird\nfourth"), QStringLiteral("  third") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(overview::memoryPreview(c.content), c.preview) << c.content.toStdString();
}

TEST(MemoryPreview, AutomaticFolderNameKeepsSpacesAndDots)
{
    EXPECT_EQ(overview::autoMemoryFolderName("/Users/me/code/shop"), "-Users-me-code-shop");
    EXPECT_EQ(overview::autoMemoryFolderName("/home/me/my app.v2/"), "-home-me-my app.v2");
}

TEST_F(OverviewTest, AMemoryFileReadWhileAToolWritesItComesWithTheStampOfWhatWasRead)
{
    const QString path = tempPath("CLAUDE.md");
    // Large enough that a read often spans a step of the writer, small enough to fit between two.
    const QByteArray full(256 * 1024, 'm');
    put(path, full);
    // Emptied, then written whole, again and again, each step apart from the next.
    std::atomic<bool> stop = false;
    std::thread tool([&] {
        while (!stop) {
            QFile file(path);
            // Opening for writing cuts the file to nothing at once, which gives readers at least
            // 40 ms of an empty file before the text is written.
            if (!file.open(QIODevice::WriteOnly))
                return;
            QThread::msleep(40);
            file.write(full);
            file.close();
            QThread::msleep(40);
        }
    });
    int empty = 0;
    int whole = 0;
    // Reads of an empty file are quick: read for a while, so that both versions are met often.
    QElapsedTimer reading;
    reading.start();
    // A slow or busy machine meets the whole file less often: it reads on until it has.
    for (int i = 0; reading.elapsed() < 1500 || (whole == 0 && reading.elapsed() < 15000); ++i) {
        const overview::MemoryFileRead read = overview::readMemoryFileWithStamp(path);
        // No ASSERT here: leaving the test before join() would destroy a running std::thread,
        // which ends the whole program.
        if (!read.text || !read.stamp) {
            ADD_FAILURE() << "read " << i << " failed";
            continue;
        }
        const qint64 size = read.text->toUtf8().size();
        // The text is plain ASCII, so its UTF-8 size is its size on disk. A stamp of 262144 bytes
        // beside an empty text would mean that the two came from different versions of the file.
        EXPECT_EQ(read.stamp->size, size) << "read " << i;
        empty += size == 0;
        whole += size == full.size();
    }
    stop = true;
    tool.join();
    EXPECT_GT(empty, 0);
    EXPECT_GT(whole, 0);
}

TEST_F(OverviewTest, MemoryFilesInTheirFivePlacesInOrder)
{
    const QString project = tempPath("my project.d");
    const QString home = tempPath("home");
    // The override holds for the whole process, so it is taken back at the end of the test.
    AppPaths::setHomeOverride(home);
    const QString memory = home + "/.claude/projects/" + overview::autoMemoryFolderName(project) + "/memory";
    put(memory + "/notes.md", "notes");
    put(memory + "/.plan.md", "plan");
    put(memory + "/Notes.MD", "no");
    put(memory + "/list.txt", "no");
    put(memory + "/MEMORY.md", "memory\nsecond line");
    put(memory + "/latin1.md", "caf\xe9");
    // Opening a pipe for reading blocks until a writer comes, so the scan must pass over anything
    // that is not a regular file before it opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(memory + "/pipe.md").constData(), 0600), 0);
    QDir().mkpath(memory + "/folder.md");
    put(home + "/.claude/CLAUDE.md", "global");
    put(project + "/.claude/CLAUDE.md", "inner");
    put(project + "/CLAUDE.md", "root");

    auto record = addProject(project);
    vm->load(record);
    // Waits for at least six, not exactly six, so that a wrongly listed file shows up in the check
    // below with its name instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return vm->memoryFiles().size() >= 6; }));
    QStringList names;
    QStringList sources;
    for (const MemoryFileInfo &file : vm->memoryFiles()) {
        names << file.name;
        sources << MemoryFileInfo::rawValue(file.source);
    }
    ASSERT_EQ(names.size(), 6) << names.join(',').toStdString();
    EXPECT_EQ(names.mid(0, 4), QStringList({ "CLAUDE.md", ".claude/CLAUDE.md", "CLAUDE.md", "MEMORY.md" }));
    EXPECT_EQ(sources.mid(0, 4), QStringList({ "Project", "Project", "Global", "Auto" }));
    EXPECT_TRUE(names.mid(4).contains("notes.md"));
    EXPECT_TRUE(names.mid(4).contains(".plan.md"));
    EXPECT_EQ(vm->memoryFiles().at(3).preview, "memory second line");
    AppPaths::setHomeOverride({});
}

TEST_F(OverviewTest, SavingWritesAtomicallyThroughALinkAndAFailedSaveKeepsTheEditorOpen)
{
    const QString target = tempPath("real/CLAUDE.md");
    put(target, "old");
    const QString project = tempPath("project");
    QDir().mkpath(project);
    ASSERT_TRUE(QFile::link(target, project + "/CLAUDE.md"));
    auto record = addProject(project);
    vm->load(record);
    ASSERT_TRUE(waitUntil([&] { return vm->memoryFiles().size() == 1; }));

    ASSERT_TRUE(runBlocking(vm->openMemoryFile(vm->memoryFiles().first()), 5000));
    EXPECT_EQ(vm->memoryEditText(), "old");
    vm->setMemoryEditText("new text");
    EXPECT_TRUE(vm->hasUnsavedMemoryChanges());
    // Closing saves the pending edit first. Had the new file been moved over the link, the target
    // would still read "old" and the link would be gone.
    ASSERT_TRUE(vm->closeMemoryFile());
    EXPECT_EQ(contentOf(target), "new text");
    EXPECT_TRUE(QFileInfo(project + "/CLAUDE.md").isSymLink()) << "the link stays a link";
    EXPECT_FALSE(vm->selectedMemoryFile());

    // The file's folder disappears while the editor is open: the save fails and is reported.
    const QString doomed = tempPath("doomed/CLAUDE.md");
    put(doomed, "x");
    MemoryFileInfo file { QUuid::createUuid(), "CLAUDE.md", QUrl::fromLocalFile(doomed),
                          MemoryFileInfo::MemorySource::project, "x" };
    ASSERT_TRUE(runBlocking(vm->openMemoryFile(file), 5000));
    QDir(tempPath("doomed")).removeRecursively();
    vm->setMemoryEditText("lost?");
    EXPECT_FALSE(vm->saveMemoryFile());
    EXPECT_TRUE(vm->memorySaveError());
    EXPECT_TRUE(vm->hasUnsavedMemoryChanges());
    // Closing tries the save again and gives way when it fails, so the typed text is not lost.
    EXPECT_FALSE(vm->closeMemoryFile());
    EXPECT_TRUE(vm->selectedMemoryFile()) << "the editor stays open with the text";
    EXPECT_EQ(vm->memoryEditText(), "lost?");
}

TEST_F(OverviewTest, ASaveNeverOverwritesWhatAnAgentWroteSinceTheFileWasRead)
{
    const QString project = tempPath("project \"x\" -\u00e9");
    QDir().mkpath(project);
    const QString path = project + "/CLAUDE.md";
    put(path, "read\n");
    auto record = addProject(project);
    vm->load(record);
    ASSERT_TRUE(waitUntil([&] { return vm->memoryFiles().size() == 1; }));
    ASSERT_TRUE(runBlocking(vm->openMemoryFile(vm->memoryFiles().first()), 5000));

    // Typing saves while nobody else wrote.
    vm->setMemoryEditText("mine 1\n");
    ASSERT_TRUE(vm->saveMemoryFile());
    EXPECT_EQ(contentOf(path), "mine 1\n");

    // The agent writes the file; the next save asks instead of writing.
    put(path, "the agent's\n");
    // The agent's text is 12 bytes against the 7 of "mine 1" with its line end, so the size
    // differs even if both writes fall within one tick of the file's time.
    vm->setMemoryEditText("mine 2\n");
    EXPECT_FALSE(vm->saveMemoryFile());
    EXPECT_TRUE(vm->memoryFileChangedOnDisk());
    EXPECT_EQ(contentOf(path), "the agent's\n");
    EXPECT_FALSE(vm->closeMemoryFile()) << "closing would save over it";
    // A refused save must not take the new version as known; otherwise a second try would write
    // over it.
    EXPECT_FALSE(vm->saveMemoryFile());
    EXPECT_EQ(contentOf(path), "the agent's\n");

    // Reloading takes the file's text; overwriting, once asked, writes the editor's.
    ASSERT_TRUE(runBlocking(vm->reloadMemoryFile(), 5000));
    EXPECT_FALSE(vm->memoryFileChangedOnDisk());
    EXPECT_EQ(vm->memoryEditText(), "the agent's\n");
    EXPECT_FALSE(vm->hasUnsavedMemoryChanges());
    put(path, "the agent's again\n");
    vm->setMemoryEditText("mine 3\n");
    EXPECT_FALSE(vm->saveMemoryFile());
    EXPECT_TRUE(vm->overwriteMemoryFile());
    EXPECT_EQ(contentOf(path), "mine 3\n");
    EXPECT_FALSE(vm->memoryFileChangedOnDisk());
    // No agent wrote since the overwrite, so this save must pass: overwriting has to note the new
    // state of the file as its own.
    vm->setMemoryEditText("mine 4\n");
    EXPECT_TRUE(vm->closeMemoryFile());
    EXPECT_EQ(contentOf(path), "mine 4\n");
}
