/*
 * Checks that an atomic write either replaces the whole file or leaves the old one untouched and
 * reports why. The fixture's helpers prepare and inspect files under the test's temporary
 * directory with plain Qt and stat calls, so the results do not rest on the code under test. One
 * test makes writes fail through a file size limit, the other covers links, permissions and a
 * missing directory.
 */
#include "FileSizeLimit.h"
#include "TestSupport.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace corvane;
using Failure = AtomicFileWrite::Failure;

class AtomicFileTest : public test::CorvaneTest
{
protected:
    // Creates missing parent directories first. The file is closed, and its bytes flushed, when
    // the local QFile goes out of scope on return.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(tempPath(name)).path());
        QFile file(tempPath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // Gives just the permission bits, or -1 when stat fails, which no real mode can equal.
    static int mode(const QString &path)
    {
        struct stat info {
        };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    }
    // The placeholder keeps a file that cannot be opened from passing as an empty one, which a
    // test below expects to find.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
};

TEST_F(AtomicFileTest, AWriteThatDoesNotFitKeepsTheOldFileAndSaysWhy)
{
    // Small texts sit in a write buffer until the very end; large ones are written at once.
    const std::vector<QByteArray> texts { "a new text, longer than the room", QByteArray(100'000, 'x') };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.size());
        const QString path = write("files/notes.md", "old");
        AtomicFileWrite written;
        {
            // The limit lasts until the end of this block, so the checks after it run without it.
            // Both texts are longer than its 8 bytes.
            test::FileSizeLimit full(8);
            ASSERT_TRUE(full.isActive());
            written = writeFileAtomically(path, text);
        }
        EXPECT_EQ(written.failure, Failure::writeFailed);
        EXPECT_EQ(written.reason, QString::fromLocal8Bit(std::strerror(EFBIG))); // "File too large"
        EXPECT_EQ(read(path), "old");
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would
        // also be found.
        EXPECT_EQ(QDir(tempPath("files")).entryList(QDir::Files | QDir::Hidden), QStringList { "notes.md" })
            << "no temporary file is left behind";
    }
}

TEST_F(AtomicFileTest, AWriteReplacesTheFileKeepingItsModeAndLinks)
{
    const QString path = write("notes.md", "old text");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(path, tempPath("link.md")));

    // Writing through the link must change its target; replacing the link itself would leave the
    // old text in notes.md.
    EXPECT_TRUE(writeFileAtomically(tempPath("link.md"), "new").ok());
    EXPECT_EQ(read(path), "new");
    EXPECT_TRUE(QFileInfo(tempPath("link.md")).isSymLink());
    EXPECT_EQ(mode(path), 0640);

    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    EXPECT_TRUE(writeFileAtomically(tempPath("private.txt"), "", ownerOnly).ok());
    EXPECT_EQ(read(tempPath("private.txt")), "");
    EXPECT_EQ(mode(tempPath("private.txt")), 0600);

    // A missing parent directory is not created but reported as a failure to open.
    const AtomicFileWrite nowhere = writeFileAtomically(tempPath("gone/notes.md"), "text");
    EXPECT_EQ(nowhere.failure, Failure::cannotOpen);
    EXPECT_FALSE(nowhere.reason.isEmpty());
}
