/*
 * Exercises readRegularFile() against a folder of prepared entries and checks three things for
 * each: the failure, the bytes and the reason text. The entries cover plain files on both sides of
 * the size limit, a pipe, a folder, links to each sort of target and a name that does not exist. A
 * second test covers the wording of limits and a file whose reported size cannot be relied on.
 */
#include "TestSupport.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace corvane;
using Failure = RegularFileRead::Failure;

class RegularFileTest : public test::CorvaneTest
{
protected:
    // The QFile closes as it leaves scope, so the bytes have left its buffer before the caller can
    // read the file back.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(tempPath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
};

TEST_F(RegularFileTest, OnlyRegularFilesWithinTheLimitAreRead)
{
    const QString fifo = tempPath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, tempPath("link-to-fifo")));
    // This device never reaches an end, so reading until the end would not finish; the link must
    // be judged by what it points to.
    ASSERT_TRUE(QFile::link("/dev/zero", tempPath("link-to-zero")));
    ASSERT_TRUE(QDir().mkpath(tempPath("folder")));
    write("ten.txt", "0123456789");
    write("eleven.txt", "0123456789A");
    write("empty.txt", "");
    ASSERT_TRUE(QFile::link(tempPath("ten.txt"), tempPath("link-to-ten")));

    struct Case {
        const char *name;
        Failure failure;
        QByteArray bytes;
    };
    const std::vector<Case> cases {
        { "ten.txt", Failure::none, "0123456789" }, // exactly at the limit
        { "link-to-ten", Failure::none, "0123456789" },
        { "empty.txt", Failure::none, "" },
        { "eleven.txt", Failure::tooLarge, "" },
        { "fifo", Failure::notRegularFile, "" }, // no writer: a blocking open would never return
        { "link-to-fifo", Failure::notRegularFile, "" },
        { "link-to-zero", Failure::notRegularFile, "" },
        { "folder", Failure::notRegularFile, "" },
        { "missing", Failure::cannotOpen, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RegularFileRead read = readRegularFile(tempPath(c.name), 10);
        EXPECT_EQ(read.failure, c.failure);
        // A refusal carries no partial data: eleven.txt must not come back as its first 10 bytes.
        EXPECT_EQ(read.bytes, c.bytes);
        // Success and an empty reason go together, and a failure needs a reason to show.
        EXPECT_EQ(read.ok(), read.reason.isEmpty());
    }
    EXPECT_EQ(readRegularFile(tempPath("eleven.txt"), 10).reason,
              "It is larger than 10 bytes, the most that is read at once.");
    EXPECT_EQ(readRegularFile(tempPath("link-to-zero"), 10).reason, "It is not a regular file.");
}

TEST_F(RegularFileTest, LimitsReadInMegabytes)
{
    // 10 * 1024 * 1024 divides evenly and is shortened to megabytes; one byte over 1 MB does not,
    // so the exact count is kept.
    EXPECT_EQ(byteLimitText(10 * 1024 * 1024), "10 MB");
    EXPECT_EQ(byteLimitText(1024 * 1024 + 1), "1048577 bytes");
    // A file whose size the system does not report (as in /proc) is still read to its end.
    const RegularFileRead read = readRegularFile("/proc/self/status", 1024 * 1024);
    ASSERT_TRUE(read.ok()) << read.reason.toStdString();
    EXPECT_TRUE(read.bytes.startsWith("Name:"));
}
