/*
 * Tests the service that keeps a list of open files and one active file for each workspace, and
 * reads and writes their text. The fixture replaces the dialogs with callbacks that record the
 * question or message and give a prepared answer, and an observer turns notifications into short
 * strings. A test usually creates a file, opens it, edits the contents, then saves or closes, and
 * compares the return value, the recorded lists and the bytes on disk. The lists keep growing, so
 * they are cleared just before the step under test.
 */
#include "FileSizeLimit.h"
#include "TestSupport.h"

#include "git/FileSystemService.h"
#include "git/OpenFileService.h"
#include "platform/Coro.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Opening with WriteOnly truncates, so the bytes replace earlier content; the QFile destructor
// flushes and closes. The function returns void because ASSERT_TRUE requires it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class OpenFileServiceTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        dir = tempPath("files");
        QDir().mkpath(dir);
        // The answer is read at the moment of the question, so a test can change the member
        // between two closes. It starts as Cancel, so an unexpected prompt makes a close fail
        // instead of passing unnoticed.
        service.setSavePrompt([this](const QString &name) {
            prompts << name;
            return answer;
        });
        // Overwriting is accepted each time; the tests look at whether the question was asked at
        // all.
        service.setOverwritePrompt([this](const QString &name) {
            overwritePrompts << name;
            return true;
        });
        service.setFailureAlert([this](const QString &message, const QString &info) {
            alerts << message;
            alertDetails << info;
        });
        // A notification with a url is noted by file name, such as "editorDidSaveFile:a.txt"; one
        // without is noted by its workspace id, in the form that changed() builds.
        auto record = [this](const QString &name, const QVariantMap &info) {
            notes << name + ":"
                    + (info.contains("url") ? info.value("url").toUrl().fileName()
                                            : info.value("workspaceId").toUuid().toString());
        };
        tokens.push_back(NotificationCenter::shared().addObserver("openFilesDidChange", nullptr, record));
        tokens.push_back(NotificationCenter::shared().addObserver("editorDidSaveFile", nullptr, record));
    }

    void TearDown() override
    {
        // The observers capture this and write to notes, so they go before the base fixture is
        // torn down.
        tokens.clear();
        CorvaneTest::TearDown();
    }

    // Content is written only if the file does not exist yet. A second call with the same name
    // returns the URL and leaves the bytes alone, so tests that loop over contents need a new name
    // each time.
    QUrl file(const QString &name, const QByteArray &content = "text\n")
    {
        const QString path = dir + "/" + name;
        if (!QFileInfo::exists(path))
            writeBytes(path, content);
        return QUrl::fromLocalFile(path);
    }

    QString changed(const QUuid &ws) const { return "openFilesDidChange:" + ws.toString(); }

    QString dir;
    OpenFileService service;
    OpenFileService::SaveAnswer answer = OpenFileService::SaveAnswer::Cancel;
    QStringList prompts;
    QStringList overwritePrompts;
    QStringList alerts;
    QStringList alertDetails;
    QStringList notes;
    std::vector<ObserverToken> tokens;
    const QUuid ws1 = QUuid::createUuid();
    const QUuid ws2 = QUuid::createUuid();
};

} // namespace

TEST_F(OpenFileServiceTest, OpeningAgainKeepsEditsAndAddsNoTab)
{
    const QUrl a = file("a.txt", "disk");
    const QUrl b = file("b.txt");
    ASSERT_TRUE(service.open(a, ws1));
    ASSERT_TRUE(service.open(b, ws1));
    service.openFiles(ws1)[0]->setContents("edited");
    notes.clear();
    // The second open of a must not read the disk again, or "edited" would turn back into "disk".
    // One change is still announced, because a takes over from b as the active file.
    ASSERT_TRUE(service.open(a, ws1));
    EXPECT_EQ(service.openFiles(ws1).size(), 2);
    EXPECT_EQ(service.activeFile(ws1)->url, a);
    EXPECT_EQ(service.activeFile(ws1)->contents(), "edited");
    EXPECT_TRUE(service.activeFile(ws1)->isDirty());
    EXPECT_EQ(notes, QStringList { changed(ws1) });
}

TEST_F(OpenFileServiceTest, TextThatIsNotUtf8IsReportedNotMangled)
{
    const QUrl good = file("good.txt", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E");
    ASSERT_TRUE(service.open(good, ws1));
    EXPECT_EQ(service.activeFile(ws1)->contents(), QString::fromUtf8("héllo € 𝄞"));

    const QByteArray bad[] = {
        "\xFF\xFE"
        "latin", // not a lead byte
        "caf\xE9", // Latin-1
        "\xC0\xAF", // overlong "/"
        "\xED\xA0\x80", // surrogate
        "\xE2\x82", // cut short
        "\xF4\x90\x80\x80", // above U+10FFFF
    };
    int n = 0;
    for (const QByteArray &bytes : bad) {
        // The counter gives each byte sequence its own file, bad0.txt to bad5.txt, since file()
        // would not overwrite an existing one.
        const QString name = QStringLiteral("bad%1.txt").arg(n++);
        alerts.clear();
        notes.clear();
        EXPECT_FALSE(service.open(file(name, bytes), ws1)) << bytes.toHex().toStdString();
        EXPECT_EQ(alerts, QStringList { "Couldn't open " + name });
        EXPECT_TRUE(notes.isEmpty());
        // A refused open leaves the workspace as it was: the earlier file is still active and is
        // the only one listed.
        EXPECT_EQ(service.activeFile(ws1)->url, good);
        EXPECT_EQ(service.openFiles(ws1).size(), 1);
    }

    // The same holds for a workspace that has no files yet: a failed open leaves it without a list
    // entry or an active file.
    EXPECT_FALSE(service.open(QUrl::fromLocalFile(dir + "/missing.txt"), ws2));
    EXPECT_EQ(alerts.last(), "Couldn't open missing.txt");
    EXPECT_TRUE(service.openFiles(ws2).isEmpty());
    EXPECT_FALSE(service.activeFileURL(ws2));
}

// A NUL byte is valid UTF-8: the text goes on after it, nothing is cut off.
// A name from an archive or an old system that is not valid UTF-8: the tree spells the odd bytes
// out, a folder of such a name lists, and opening says plainly why the editor cannot.
TEST_F(OpenFileServiceTest, ANameThatIsNotUtf8IsListedReadablyAndOpeningSaysWhyNot)
{
    // These names hold bytes that are not valid UTF-8, so they are built as byte arrays and
    // created with POSIX calls instead of going through QString and QFile.
    const QByteArray folder = QFile::encodeName(dir) + "/old\xe9s";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    for (const QByteArray &path :
         { QByteArray(QFile::encodeName(dir) + "/bad\xff\xfename.txt"), folder + "/inner.txt" }) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        ASSERT_EQ(::write(fd, "text\n", 5), 5);
        ::close(fd);
    }
    FileSystemService files(QUrl::fromLocalFile(dir));
    const QList<FileNodePtr> nodes = runBlocking(files.loadChildren(), 5000);
    ASSERT_EQ(nodes.size(), 2);
    // The folder comes first although "bad" sorts before "old", so directories precede files. The
    // byte E9 appears in the name as the four characters \xE9.
    EXPECT_EQ(nodes[0]->name, "old\\xE9s");
    EXPECT_TRUE(nodes[0]->isDirectory);
    EXPECT_EQ(nodes[1]->name, "bad\\xFF\\xFEname.txt");
    // Listing the folder works only if its URL still leads to the real bytes on disk and not to
    // the spelled-out name.
    const QList<FileNodePtr> inner = runBlocking(files.loadChildren(nodes[0]->url), 5000);
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0]->name, "inner.txt");

    EXPECT_FALSE(service.open(nodes[1]->url, ws1));
    EXPECT_EQ(alerts, QStringList { "Couldn't open bad\\xFF\\xFEname.txt" });
    // value(0) yields an empty string when no alert was recorded, so the check fails cleanly where
    // an index would be out of range.
    EXPECT_TRUE(alertDetails.value(0).contains("not valid UTF-8")) << alertDetails.value(0).toStdString();
    EXPECT_TRUE(service.openFiles(ws1).isEmpty());
    // Inside such a folder the name is fine, the path is not.
    EXPECT_FALSE(service.open(inner[0]->url, ws1));
    EXPECT_EQ(alerts.value(1), "Couldn't open inner.txt");
}

TEST_F(OpenFileServiceTest, ANulByteDoesNotEndTheText)
{
    // The length is given explicitly because a plain C string would end at the NUL: 6 letters, the
    // NUL and 5 letters make 12.
    const QString path = file("nul.txt", QByteArray("before\0after", 12)).toLocalFile();
    const std::optional<QString> text = OpenFileService::readText(path, nullptr, nullptr);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 12);
    EXPECT_TRUE(text->endsWith(QStringLiteral("after")));
}

TEST_F(OpenFileServiceTest, WorkspacesAreIndependent)
{
    const QUrl a = file("a.txt");
    ASSERT_TRUE(service.open(a, ws1));
    ASSERT_TRUE(service.open(a, ws2));
    const OpenFilePtr first = service.activeFile(ws1);
    // The same URL gives each workspace its own file object, so an edit or save in one leaves the
    // text held by the other untouched.
    ASSERT_NE(first, service.activeFile(ws2));
    first->setContents("one");
    notes.clear();
    ASSERT_TRUE(service.save(first));
    // The order counts as well: the saved file is announced before the changed list.
    EXPECT_EQ(notes, (QStringList { "editorDidSaveFile:a.txt", changed(ws1) }));
    EXPECT_EQ(readBytes(a.toLocalFile()), "one");
    EXPECT_EQ(service.activeFile(ws2)->contents(), "text\n");

    // Saving unchanged text writes nothing; an edit over a change on disk is written once asked.
    notes.clear();
    EXPECT_TRUE(overwritePrompts.isEmpty());
    writeBytes(a.toLocalFile(), "changed on disk");
    // The file is clean after the first save, so this one succeeds without asking or writing, and
    // the newer text on disk survives.
    ASSERT_TRUE(service.save(first));
    EXPECT_TRUE(overwritePrompts.isEmpty());
    EXPECT_EQ(readBytes(a.toLocalFile()), "changed on disk");
    EXPECT_TRUE(notes.isEmpty());
    first->setContents("two");
    // Cleared after the edit, so that the two notes counted below come from the save alone.
    notes.clear();
    ASSERT_TRUE(service.save(first));
    EXPECT_EQ(overwritePrompts, QStringList { "a.txt" });
    EXPECT_EQ(readBytes(a.toLocalFile()), "two");
    EXPECT_EQ(notes.size(), 2);
}

TEST_F(OpenFileServiceTest, ClosingPicksTheLastOpenedFile)
{
    const QUrl a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    for (const QUrl &u : { a, b, c })
        ASSERT_TRUE(service.open(u, ws1));
    service.setActiveFile(b, ws1);

    // Prompting is on, but the files are unedited, so no question comes up; the default Cancel
    // would make the close return false.
    ASSERT_TRUE(service.close(a, ws1, true));
    EXPECT_EQ(service.activeFile(ws1)->url, b); // another file was active: it stays
    ASSERT_TRUE(service.close(b, ws1, true));
    EXPECT_EQ(service.activeFile(ws1)->url, c);

    notes.clear();
    ASSERT_TRUE(service.close(c, ws1, true));
    EXPECT_TRUE(service.openFiles(ws1).isEmpty());
    EXPECT_FALSE(service.activeFileURL(ws1));
    EXPECT_EQ(notes, QStringList { changed(ws1) });

    notes.clear();
    // Closing a file that is not open counts as success and announces nothing, even in a workspace
    // that never had one.
    EXPECT_TRUE(service.close(c, ws1, true)); // not open
    EXPECT_TRUE(service.close(c, ws2, true));
    EXPECT_TRUE(notes.isEmpty());
}

TEST_F(OpenFileServiceTest, ClosingADirtyFile)
{
    using Answer = OpenFileService::SaveAnswer;
    struct Case {
        const char *title;
        bool promptIfDirty;
        Answer answer;
        bool result;
        bool stillOpen;
        QByteArray onDisk;
    };
    // The first row sets the answer to Save although no prompt is shown: the answer must have no
    // effect, so the edit is lost and the disk keeps "text\n".
    const Case cases[] = {
        { "no prompt discards", false, Answer::Save, true, false, "text\n" },
        { "cancel keeps it open", true, Answer::Cancel, false, true, "text\n" },
        { "don't save discards", true, Answer::DontSave, true, false, "text\n" },
        { "save writes", true, Answer::Save, true, false, "edited" },
    };
    int n = 0;
    for (const Case &c : cases) {
        const QUrl u = file(QStringLiteral("d%1.txt").arg(n++));
        ASSERT_TRUE(service.open(u, ws1));
        service.activeFile(ws1)->setContents("edited");
        prompts.clear();
        answer = c.answer;
        EXPECT_EQ(service.close(u, ws1, c.promptIfDirty), c.result) << c.title;
        EXPECT_EQ(prompts, c.promptIfDirty ? QStringList { u.fileName() } : QStringList {}) << c.title;
        EXPECT_EQ(service.openFiles(ws1).size() == 1, c.stillOpen) << c.title;
        EXPECT_EQ(readBytes(u.toLocalFile()), c.onDisk) << c.title;
        // Only the Cancel row leaves a file open here. Closing it without a prompt empties the
        // list, which the size check of the next row relies on.
        service.close(u, ws1, false);
    }
}

TEST_F(OpenFileServiceTest, AFailedSaveKeepsTheFileOpenAndDirty)
{
    const QString sub = dir + "/sub";
    QDir().mkpath(sub);
    writeBytes(sub + "/x.txt", "x");
    const QUrl u = QUrl::fromLocalFile(sub + "/x.txt");
    ASSERT_TRUE(service.open(u, ws1));
    service.activeFile(ws1)->setContents("edited");
    ASSERT_TRUE(QDir(sub).removeRecursively()); // nowhere to write to any more
    // Asked where, the user keeps the old place.
    service.setSaveLocationPrompt([](const QString &old) { return std::optional<QString>(old); });
    answer = OpenFileService::SaveAnswer::Save;
    notes.clear();
    // The user chose to save, so closing depends on the save. As that fails, close returns false
    // and the edit stays in memory instead of being lost with the tab.
    EXPECT_FALSE(service.close(u, ws1, true));
    EXPECT_EQ(alerts, QStringList { "Couldn't save x.txt" });
    EXPECT_FALSE(alertDetails[0].isEmpty());
    ASSERT_EQ(service.openFiles(ws1).size(), 1);
    EXPECT_TRUE(service.activeFile(ws1)->isDirty());
    EXPECT_TRUE(notes.isEmpty());
}

TEST_F(OpenFileServiceTest, ASaveThatDoesNotFitKeepsTheOldBytesAndTheEdits)
{
    const QUrl u = file("notes.txt", "old\n");
    ASSERT_TRUE(service.open(u, ws1));
    service.activeFile(ws1)->setContents("old\nand a line that does not fit\n");
    notes.clear();
    {
        // The limit is kept to this block, so it ends before the checks that follow. The new text
        // is longer than it allows, which makes the write fail partway as on a full disk.
        test::FileSizeLimit full(2);
        ASSERT_TRUE(full.isActive());
        EXPECT_FALSE(service.save(service.activeFile(ws1)));
    }
    // The old bytes survive only if the save does not truncate the file before the new text is
    // completely written.
    EXPECT_EQ(readBytes(u.toLocalFile()), "old\n");
    EXPECT_EQ(alerts, QStringList { "Couldn't save notes.txt" });
    // EFBIG is the error for writing past a file size limit. Building the expected text with
    // strerror avoids a fixed wording.
    EXPECT_EQ(alertDetails, QStringList { QString::fromLocal8Bit(std::strerror(EFBIG)) });
    EXPECT_TRUE(service.activeFile(ws1)->isDirty());
    EXPECT_TRUE(notes.isEmpty()) << "no save is announced";
}

TEST_F(OpenFileServiceTest, SavingThroughASymbolicLinkWritesItsTarget)
{
    const QUrl target = file("real.txt", "old");
    // Group read access without any access for others is a recognisable mode. A save that replaces
    // the file could lose it, or turn the link itself into a regular file.
    QFile::setPermissions(target.toLocalFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = dir + "/link.txt";
    ASSERT_TRUE(QFile::link(target.toLocalFile(), link));
    ASSERT_TRUE(service.open(QUrl::fromLocalFile(link), ws1));
    service.activeFile(ws1)->setContents("new");
    ASSERT_TRUE(service.save(service.activeFile(ws1)));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(target.toLocalFile()), "new");
    // Only the group and other bits are compared; of these, group read must be the one still set.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(target.toLocalFile()).permissions() & others, QFile::ReadGroup);
    EXPECT_FALSE(service.activeFile(ws1)->isDirty());
}

TEST_F(OpenFileServiceTest, ActiveFileMustBeInTheList)
{
    const QUrl a = file("a.txt");
    ASSERT_TRUE(service.open(a, ws1));
    notes.clear();
    // The URL is not among the open files, so there is no active file object to return. This call
    // and the one that clears the selection each announce a change.
    service.setActiveFile(QUrl::fromLocalFile(dir + "/elsewhere.txt"), ws1);
    EXPECT_EQ(service.activeFile(ws1), nullptr);
    service.setActiveFile(std::nullopt, ws1);
    EXPECT_FALSE(service.activeFileURL(ws1));
    EXPECT_EQ(notes, (QStringList { changed(ws1), changed(ws1) }));
}

TEST_F(OpenFileServiceTest, AByteOrderMarkIsKeptAsRead)
{
    const QUrl marked = file("marked.txt", "\xEF\xBB\xBFline\n");
    const QUrl plain = file("plain.txt", "line\n");
    ASSERT_TRUE(service.open(marked, ws1));
    ASSERT_TRUE(service.open(plain, ws1));
    const auto files = service.openFiles(ws1);
    EXPECT_EQ(files[0]->contents(), "line\n"); // the mark is not text in the editor
    EXPECT_FALSE(files[0]->isDirty());

    // Neither file was edited, so both must keep their bytes: the marked one its mark, the plain
    // one without gaining any.
    ASSERT_TRUE(service.save(files[0]));
    ASSERT_TRUE(service.save(files[1]));
    EXPECT_EQ(readBytes(marked.toLocalFile()), "\xEF\xBB\xBFline\n");
    EXPECT_EQ(readBytes(plain.toLocalFile()), "line\n");
    files[0]->setContents("edited\n");
    ASSERT_TRUE(service.save(files[0]));
    // The literal is in two parts because the e of "edited" is a hex digit and would otherwise be
    // read as part of the escape before it.
    EXPECT_EQ(readBytes(marked.toLocalFile()),
              "\xEF\xBB\xBF"
              "edited\n");
}

TEST_F(OpenFileServiceTest, OnlyRegularFilesUpToTheLimitOpen)
{
    const QString fifo = dir + "/pipe.txt";
    // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero never ends.
    // Reading either like a normal file would hang the test, so they must be refused by type, the
    // second one through its link.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir + "/zero.txt"));
    QFile large(dir + "/large.txt");
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused. resize sets the length
    // without the test having to write that much data.
    ASSERT_TRUE(large.resize(OpenFileService::maxFileBytes + 1));
    large.close();

    struct Case {
        const char *name;
        const char *reason;
    };
    const Case cases[] = {
        { "pipe.txt", "It is not a regular file." },
        { "zero.txt", "It is not a regular file." },
        { "large.txt", "It is larger than 10 MB, the most that is read at once." },
    };
    for (const Case &c : cases) {
        // Adds the file name to failure messages, since the checks in the loop look the same for
        // each case.
        SCOPED_TRACE(c.name);
        alerts.clear();
        alertDetails.clear();
        EXPECT_FALSE(service.open(QUrl::fromLocalFile(dir + "/" + c.name), ws1));
        EXPECT_EQ(alerts, QStringList { QString("Couldn't open ") + c.name });
        EXPECT_EQ(alertDetails, QStringList { c.reason });
    }
    EXPECT_TRUE(service.openFiles(ws1).isEmpty());
}
