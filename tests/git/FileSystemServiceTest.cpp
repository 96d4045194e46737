#include "TestSupport.h"

#include "git/FileSystemService.h"
#include "platform/Coro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include <sys/stat.h>

using namespace corvane;

namespace {

void writeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList names(const QList<FileNodePtr> &nodes)
{
    QStringList result;
    for (const FileNodePtr &node : nodes)
        result << node->name + (node->isDirectory ? "/" : "");
    return result;
}

class FileSystemServiceTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        root = tempPath("ws");
        QDir().mkpath(root);
        service = std::make_unique<FileSystemService>(QUrl::fromLocalFile(root));
    }

    QString at(const QString &relative) const { return root + "/" + relative; }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(at(relative)); }

    QList<FileNodePtr> list(const QString &relative = {}, bool recursive = false, bool showHidden = false)
    {
        std::optional<QUrl> folder;
        if (!relative.isEmpty())
            folder = url(relative);
        return runBlocking(service->loadChildren(folder, recursive, showHidden), 5000);
    }

    QString root;
    std::unique_ptr<FileSystemService> service;
};

} // namespace

TEST_F(FileSystemServiceTest, ListingOrderAndHiddenItems)
{
    struct Case {
        const char *title;
        QStringList files;
        QStringList folders;
        bool showHidden;
        QStringList expected;
    };
    const Case cases[] = {
        { "folders first, then files, case-insensitive",
          { "b.txt", "a.md" },
          { "src", "Docs" },
          false,
          { "Docs/", "src/", "a.md", "b.txt" } },
        { "names equal but for case keep upper case first", { "a", "A", "B" }, {}, false, { "A", "a", "B" } },
        { "hidden items left out", { ".gitignore", ".env", "x" }, { ".github", ".git" }, false, { "x" } },
        { "hidden items shown, .git and .DS_Store never",
          { ".gitignore", ".env", ".DS_Store", "x" },
          { ".github", ".git" },
          true,
          { ".github/", ".env", ".gitignore", "x" } },
        { "only .git and .DS_Store", { ".DS_Store" }, { ".git" }, true, {} },
        { "a name that only looks like .git is an ordinary hidden item", {}, { ".GIT" }, true, { ".GIT/" } },
        { "empty folder", {}, {}, true, {} },
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString folder = QStringLiteral("case%1").arg(n++);
        QDir().mkpath(at(folder));
        for (const QString &f : c.files)
            writeFile(at(folder + "/" + f));
        for (const QString &d : c.folders)
            QDir().mkpath(at(folder + "/" + d + "/inner"));
        EXPECT_EQ(names(list(folder, false, c.showHidden)), c.expected) << c.title;
    }
}

TEST_F(FileSystemServiceTest, ListsTheRootWhenNoFolderIsGivenAndLoadsSubfoldersOnlyWhenRecursive)
{
    writeFile(at("top.txt"));
    writeFile(at("src/main.cpp"));
    writeFile(at("src/lib/util.cpp"));

    const QList<FileNodePtr> shallow = list();
    ASSERT_EQ(names(shallow), (QStringList { "src/", "top.txt" }));
    EXPECT_EQ(shallow[0]->url, url("src"));
    EXPECT_FALSE(shallow[0]->children.has_value());
    EXPECT_FALSE(shallow[0]->isLoaded);
    EXPECT_FALSE(shallow[1]->isLoaded);

    const QList<FileNodePtr> deep = list({}, true);
    ASSERT_TRUE(deep[0]->isLoaded);
    ASSERT_EQ(names(*deep[0]->children), (QStringList { "lib/", "main.cpp" }));
    const FileNodePtr lib = deep[0]->children->at(0);
    ASSERT_TRUE(lib->isLoaded);
    EXPECT_EQ(names(*lib->children), QStringList { "util.cpp" });
    EXPECT_FALSE(deep[1]->children.has_value()); // files never carry children
}

TEST_F(FileSystemServiceTest, SymbolicLinksAreItemsOfTheirOwnAndNeverFollowed)
{
    const QString outside = tempPath("outside");
    writeFile(outside + "/secret.txt");
    ASSERT_TRUE(QFile::link(outside, at("link")));
    ASSERT_TRUE(QFile::link(at("."), at("loop"))); // would never end if followed
    const QList<FileNodePtr> nodes = list({}, true, true);
    ASSERT_EQ(names(nodes), (QStringList { "link", "loop" }));
    EXPECT_FALSE(nodes[0]->isDirectory);
    EXPECT_FALSE(nodes[0]->isLoaded);
}

TEST_F(FileSystemServiceTest, ListingSomethingThatIsNotAFolderThrows)
{
    writeFile(at("file.txt"));
    EXPECT_THROW(list("missing"), std::filesystem::filesystem_error);
    EXPECT_THROW(list("file.txt"), std::filesystem::filesystem_error);
}

TEST_F(FileSystemServiceTest, UniqueDestinationNumbersFromTwo)
{
    struct Case {
        QStringList existing;
        QString proposed;
        QString expected;
    };
    const Case cases[] = {
        { {}, "free.txt", "free.txt" },
        { { "notes.txt" }, "notes.txt", "notes 2.txt" },
        { { "notes.txt", "notes 2.txt" }, "notes.txt", "notes 3.txt" },
        { { "notes 2.txt" }, "notes 2.txt", "notes 2 2.txt" },
        { { "archive.tar.gz" }, "archive.tar.gz", "archive.tar 2.gz" },
        { { ".gitignore" }, ".gitignore", ".gitignore 2" },
        { { "Makefile" }, "Makefile", "Makefile 2" },
        { { "report.pdf", "report 2.pdf" }, "report.pdf", "report 3.pdf" },
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString folder = QStringLiteral("u%1").arg(n++);
        for (const QString &f : c.existing)
            writeFile(at(folder + "/" + f));
        const QUrl result = runBlocking(service->uniqueDestination(url(folder + "/" + c.proposed)));
        EXPECT_EQ(result, url(folder + "/" + c.expected)) << c.proposed.toStdString();
    }
    // A dangling symbolic link takes its name too.
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));
    EXPECT_EQ(runBlocking(service->uniqueDestination(url("dangling"))), url("dangling 2"));
}

TEST_F(FileSystemServiceTest, MoveAndCopyGoToAFreeName)
{
    writeFile(at("notes.txt"), "original");
    runBlocking(service->copyItem(url("notes.txt"), url("notes.txt")));
    EXPECT_EQ(readFile(at("notes 2.txt")), "original");

    writeFile(at("src/a.txt"), "a");
    writeFile(at("dst/src/keep.txt"), "keep");
    runBlocking(service->copyItem(url("src"), url("dst/src")));
    EXPECT_EQ(readFile(at("dst/src 2/a.txt")), "a");
    EXPECT_EQ(readFile(at("dst/src/keep.txt")), "keep");

    runBlocking(service->moveItem(url("notes.txt"), url("dst/notes.txt")));
    EXPECT_FALSE(QFileInfo::exists(at("notes.txt")));
    EXPECT_EQ(readFile(at("dst/notes.txt")), "original");
    writeFile(at("notes.txt"), "second");
    runBlocking(service->moveItem(url("notes.txt"), url("dst/notes.txt")));
    EXPECT_EQ(readFile(at("dst/notes 2.txt")), "second");
    EXPECT_EQ(readFile(at("dst/notes.txt")), "original");
}

TEST_F(FileSystemServiceTest, CopyingAFolderCopiesLinksAsLinks)
{
    const QString outside = tempPath("outside");
    writeFile(outside + "/big.txt", "outside");
    writeFile(at("proj/file.txt"));
    ASSERT_TRUE(QFile::link(outside, at("proj/ext")));
    runBlocking(service->copyItem(url("proj"), url("copy")));
    const QFileInfo copied(at("copy/ext"));
    EXPECT_TRUE(copied.isSymLink());
    EXPECT_EQ(copied.symLinkTarget(), outside);
    EXPECT_EQ(readFile(at("copy/file.txt")), "x");
}

TEST_F(FileSystemServiceTest, ReplacingRemovesTheDestinationFirst)
{
    writeFile(at("a.txt"), "new");
    runBlocking(service->moveItemReplacing(url("a.txt"), url("free.txt")));
    EXPECT_EQ(readFile(at("free.txt")), "new");

    writeFile(at("incoming/one.txt"), "1");
    writeFile(at("target/old.txt"), "old");
    runBlocking(service->moveItemReplacing(url("incoming"), url("target")));
    EXPECT_FALSE(QFileInfo::exists(at("target/old.txt")));
    EXPECT_EQ(readFile(at("target/one.txt")), "1");
    EXPECT_FALSE(QFileInfo::exists(at("incoming")));

    writeFile(at("b.txt"), "b");
    runBlocking(service->copyItemReplacing(url("b.txt"), url("free.txt")));
    EXPECT_EQ(readFile(at("free.txt")), "b");
    EXPECT_EQ(readFile(at("b.txt")), "b");

    // A destination that is a link to a folder elsewhere: the link goes, not what it points to.
    const QString outside = tempPath("outside");
    writeFile(outside + "/precious.txt", "p");
    ASSERT_TRUE(QFile::link(outside, at("linked")));
    runBlocking(service->copyItemReplacing(url("b.txt"), url("linked")));
    EXPECT_EQ(readFile(at("linked")), "b");
    EXPECT_EQ(readFile(outside + "/precious.txt"), "p");
}

TEST_F(FileSystemServiceTest, AReplaceThatCannotFinishLeavesTheDestinationAsItWas)
{
    // Names with quotes, a leading dash, a backslash, a line break and non-ASCII letters.
    const QString name = QStringLiteral("-r\u00e9sum\u00e9 \"v2\" \\ 'x'\nz");
    writeFile(at("src/" + name + "/one.txt"), "new");
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("src/" + name + "/pipe")).constData(), 0600), 0);
    writeFile(at(name + "/keep.txt"), "old");
    writeFile(at("file.txt"), "file");

    EXPECT_THROW(runBlocking(service->copyItemReplacing(url("src/" + name), url(name))),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(readFile(at(name + "/keep.txt")), "old");
    EXPECT_FALSE(QFileInfo::exists(at(name + "/one.txt")));
    // Nothing half-made is left beside it.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({ name, "file.txt", "src" }));

    // Once the copy can finish, the replace goes through and only the new item stays.
    QFile::remove(at("src/" + name + "/pipe"));
    runBlocking(service->copyItemReplacing(url("src/" + name), url(name)));
    EXPECT_EQ(readFile(at(name + "/one.txt")), "new");
    EXPECT_FALSE(QFileInfo::exists(at(name + "/keep.txt")));
    runBlocking(service->moveItemReplacing(url("file.txt"), url(name)));
    EXPECT_EQ(readFile(at(name)), "file");
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({ name, "src" }));
}

TEST_F(FileSystemServiceTest, RefusesOperationsThatWouldLoseTheSource)
{
    writeFile(at("dir/inner/file.txt"), "keep");
    writeFile(at("same.txt"), "keep");
    struct Case {
        const char *title;
        std::function<QCoro::Task<>()> op;
    };
    const Case cases[] = {
        { "replace onto itself",
          [&] { return service->moveItemReplacing(url("same.txt"), url("same.txt")); } },
        { "copy-replace onto itself",
          [&] { return service->copyItemReplacing(url("same.txt"), url("./same.txt")); } },
        { "replace the folder holding the source",
          [&] { return service->moveItemReplacing(url("dir/inner"), url("dir")); } },
        { "copy-replace the folder holding the source",
          [&] { return service->copyItemReplacing(url("dir/inner/file.txt"), url("dir")); } },
        { "replace into the source itself",
          [&] { return service->moveItemReplacing(url("dir"), url("dir/inner")); } },
        { "copy a folder into itself", [&] { return service->copyItem(url("dir"), url("dir/inner/dir")); } },
        { "move a folder into itself", [&] { return service->moveItem(url("dir"), url("dir/inner/dir")); } },
    };
    for (const Case &c : cases) {
        EXPECT_THROW(runBlocking(c.op()), std::filesystem::filesystem_error) << c.title;
        EXPECT_EQ(readFile(at("dir/inner/file.txt")), "keep") << c.title;
        EXPECT_EQ(readFile(at("same.txt")), "keep") << c.title;
    }
    EXPECT_FALSE(QFileInfo::exists(at("dir/inner/dir")));
}

TEST_F(FileSystemServiceTest, RefusesToWriteOutsideTheRoot)
{
    writeFile(at("file.txt"), "f");
    const QString sibling = tempPath("ws-other"); // shares the root's text prefix
    QDir().mkpath(sibling);
    const QString outside = tempPath("outside");
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, at("escape")));

    const QUrl targets[] = {
        QUrl::fromLocalFile(sibling + "/file.txt"),
        url("escape/file.txt"),
        url("../outside/file.txt"),
        QUrl::fromLocalFile(root),
    };
    for (const QUrl &target : targets) {
        EXPECT_THROW(runBlocking(service->copyItem(url("file.txt"), target)),
                     std::filesystem::filesystem_error)
            << target.toString().toStdString();
        EXPECT_THROW(runBlocking(service->moveItemReplacing(url("file.txt"), target)),
                     std::filesystem::filesystem_error);
    }
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(QDir(sibling).isEmpty());
    EXPECT_EQ(readFile(at("file.txt")), "f");

    // Copying in from elsewhere is fine.
    writeFile(outside + "/in.txt", "in");
    runBlocking(service->copyItem(QUrl::fromLocalFile(outside + "/in.txt"), url("in.txt")));
    EXPECT_EQ(readFile(at("in.txt")), "in");
}

TEST_F(FileSystemServiceTest, RenameTakesAFreeNameAndRefusesBadNames)
{
    writeFile(at("old.txt"), "o");
    writeFile(at("taken.txt"), "t");
    const QUrl renamed = runBlocking(service->renameItem(url("old.txt"), "taken.txt"));
    EXPECT_EQ(renamed, url("taken 2.txt"));
    EXPECT_EQ(readFile(at("taken 2.txt")), "o");
    EXPECT_EQ(readFile(at("taken.txt")), "t");

    for (const QString &bad : { QString(), QString("."), QString(".."), QString("a/b"), QString("../x"),
                                QString("a") + QChar(0) + "b" }) {
        EXPECT_THROW(runBlocking(service->renameItem(url("taken.txt"), bad)),
                     std::filesystem::filesystem_error)
            << bad.toStdString();
        EXPECT_EQ(readFile(at("taken.txt")), "t");
    }
    EXPECT_EQ(names(list()), (QStringList { "taken 2.txt", "taken.txt" }));
}
