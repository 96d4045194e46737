/*
 * Moves files and a link to the trash and checks both halves of the result: the item under
 * Trash/files and its record under Trash/info, from which the original path can be recovered. The
 * fixture saves the current folder and puts it back, because the test switches to an empty one to
 * notice anything dropped there by mistake.
 */
#include "TestSupport.h"

#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

using namespace corvane;

namespace {

class TrashTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        m_folder = QDir::currentPath();
    }
    void TearDown() override
    {
        // The current folder belongs to the whole process, so it is restored for later tests, and
        // before the base class tears down.
        QDir::setCurrent(m_folder);
        CorvaneTest::TearDown();
    }
    void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from an empty one, so a missing file
        // fails the comparison with a readable value.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private:
    QString m_folder;
};

} // namespace

TEST_F(TrashTest, ItemsGoToTheHomeTrashAndCanBeRestoredFromTheirInfo)
{
    // No data folder yet (the test's own), and a current folder that must stay untouched.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_TRUE(data.startsWith(homePath()));
    // The first move therefore has to create the trash folders itself.
    ASSERT_FALSE(QFileInfo::exists(data));
    QDir().mkpath(tempPath("current"));
    QDir::setCurrent(tempPath("current"));

    // The names include a percent sign, a line break and a non-ASCII letter, which the info file
    // must encode; "plain.txt" comes twice to force a name clash.
    const QStringList names { "plain.txt", "100% sure.txt", "line\nbreak", "\u00fcber.md", "plain.txt" };
    int round = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString source = tempPath("work/" + name);
        // Contents run from "1" to "5", so the two files called plain.txt differ and an
        // overwritten or mixed-up one would show.
        const QByteArray content = QByteArray::number(++round);
        write(source, content);
        const std::optional<QString> where = Trash::moveToTrash(source);
        ASSERT_TRUE(where);
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_EQ(QFileInfo(*where).absolutePath(), data + "/Trash/files");
        EXPECT_EQ(read(*where), content);
        const QString info = data + "/Trash/info/" + QFileInfo(*where).fileName() + ".trashinfo";
        const QList<QByteArray> lines = read(info).split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.at(0), "[Trash Info]");
        ASSERT_TRUE(lines.at(1).startsWith("Path="));
        // mid(5) drops "Path=". A raw line break in the name would have split this line, so
        // decoding it back to the full source path also proves the encoding.
        EXPECT_EQ(QUrl::fromPercentEncoding(lines.at(1).mid(5)), source);
        EXPECT_TRUE(lines.at(2).startsWith("DeletionDate="));
    }
    // The second plain.txt got a numbered name, with the number placed before the extension.
    EXPECT_TRUE(QFileInfo::exists(data + "/Trash/files/plain-2.txt"));
    EXPECT_EQ(QDir(tempPath("current")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // A link goes itself; its target stays.
    write(tempPath("target.txt"), "kept");
    ASSERT_TRUE(QFile::link(tempPath("target.txt"), tempPath("work/link")));
    const std::optional<QString> where = Trash::moveToTrash(tempPath("work/link"));
    ASSERT_TRUE(where);
    // isSymLink() looks at the trashed entry itself, which tells a moved link from a copy of its
    // target.
    EXPECT_TRUE(QFileInfo(*where).isSymLink());
    EXPECT_EQ(read(tempPath("target.txt")), "kept");

    EXPECT_EQ(Trash::moveToTrash(tempPath("work/missing")), std::nullopt);
}
