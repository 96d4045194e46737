/*
 * Drives a FileTreeViewModel against a real temporary folder and checks both the tree it holds in
 * memory and the files it leaves on disk. A test writes files under root, loads them with
 * loadRoot, acts on the model and calls settle before looking, because listings and file
 * operations run on after the call that starts them. The node helper looks in the model's tree
 * while names looks on the disk, so the two can be checked apart. The hidden-files setting is
 * shared application state, so SetUp puts it back to false before each test.
 */
#include "TestSupport.h"

#include "git/FileSystemService.h"
#include "git/OpenFileService.h"
#include "services/AppSettings.h"
#include "ui/files/FileTreeViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace corvane;
using corvane::test::CorvaneTest;
using corvane::test::waitUntil;

class FileTreeTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        root = tempPath("app");
        QDir().mkpath(root);
        AppSettings::shared().setShowHiddenFilesInInspector(false);
    }
    // Creates missing parent folders, so "src/lib/util.c" also makes src and src/lib; an existing
    // file is truncated. A failed ASSERT returns from this helper alone: the test is marked
    // failed, but the caller goes on.
    void write(const QString &relative, const QByteArray &text = "x")
    {
        const QString path = root + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // An empty path gives the root without a trailing slash. QUrl equality sees that slash, and
    // the tests compare these URLs directly.
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(root + (relative.isEmpty() ? "" : "/" + relative)); }
    // Waits until every started operation has ended.
    void settle() { ASSERT_TRUE(waitUntil([&] { return model.runningOperations() == 0; }, 10000)); }
    void loadRoot()
    {
        model.setRootURL(url({}));
        model.reload();
        settle();
    }
    // Walks the loaded tree one component at a time: "src/lib/x.c" is looked up as src, then lib,
    // then x.c. Null can also mean that a parent folder has not been listed, so it does not prove
    // that the file is absent from the disk.
    FileNodePtr node(const QString &relative) const
    {
        QList<FileNodePtr> level = model.rootNode() && model.rootNode()->children ? *model.rootNode()->children
                                                                                  : QList<FileNodePtr>();
        FileNodePtr found;
        for (const QString &part : relative.split('/')) {
            // Without this reset, a missing component would leave its parent behind as the answer.
            found.reset();
            for (const auto &n : level) {
                if (n->name == part)
                    found = n;
            }
            if (!found)
                return nullptr;
            // A folder that was not listed has no children value; the empty list makes the next
            // round return null.
            level = found->children.value_or(QList<FileNodePtr>());
        }
        return found;
    }
    // Reads the disk, hidden entries included, so an unexpected leftover breaks the exact
    // comparisons. The sort puts "b 2.txt" before "b.txt", because a space sorts before a dot.
    QStringList names(const QString &folder) const
    {
        QStringList result;
        for (const QString &name : QDir(root + "/" + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            result << name;
        result.sort();
        return result;
    }

    QString root;
    FileTreeViewModel model;
};

TEST_F(FileTreeTest, ExpansionSurvivesReloadsButNotRootChangesAndCountsLandedListings)
{
    write("src/main.c");
    write("src/lib/util.c");
    write("docs/readme.md");
    // With no root set, a reload leaves the tree empty and the version at 0.
    model.reload();
    EXPECT_EQ(model.rootNode(), nullptr);
    EXPECT_EQ(model.treeVersion(), 0);

    loadRoot();
    EXPECT_EQ(model.treeVersion(), 1);
    ASSERT_TRUE(node("src"));
    // Listing the root does not descend: src has a row, but its children wait until it is
    // expanded.
    EXPECT_FALSE(node("src")->isLoaded);

    model.toggleExpansion(node("src"));
    settle();
    EXPECT_EQ(model.treeVersion(), 2);
    EXPECT_TRUE(model.expandedPaths().contains(url("src")));
    model.toggleExpansion(node("src/lib"));
    settle();
    EXPECT_EQ(model.treeVersion(), 3);

    // Closing and opening a listed folder does not list it again.
    model.toggleExpansion(node("src"));
    model.toggleExpansion(node("src"));
    // Checked without settling first, so a listing started by either toggle would show in this
    // count or in the version.
    EXPECT_EQ(model.runningOperations(), 0);
    EXPECT_EQ(model.treeVersion(), 3);

    // The new file lies two levels down, so it appears only if the reload also lists the open
    // folders. The whole reload still adds one to the version, from 3 to 4.
    write("src/lib/new.c");
    const FileNodePtr rootBefore = model.rootNode();
    model.reload();
    settle();
    EXPECT_EQ(model.treeVersion(), 4);
    // The root node object is kept across a reload, so a pointer taken earlier still leads to the
    // current tree.
    EXPECT_EQ(model.rootNode(), rootBefore);
    ASSERT_TRUE(node("src/lib/new.c"));
    EXPECT_FALSE(node("docs")->isLoaded);

    // A file row changes nothing.
    model.toggleExpansion(node("src/main.c"));
    EXPECT_EQ(model.expandedPaths().size(), 2);

    // Setting the root, even the same one, closes everything.
    model.setRootURL(url({}));
    EXPECT_TRUE(model.expandedPaths().isEmpty());
    model.reload();
    settle();
    EXPECT_FALSE(node("src")->isLoaded);
    model.setRootURL(std::nullopt);
    EXPECT_EQ(model.rootNode(), nullptr);
}

// Expansion is remembered by URL, apart from the nodes. A folder that is hidden or deleted loses
// its node but not its place in expandedPaths, so it opens again by itself when it returns.
TEST_F(FileTreeTest, HiddenToggleAndADeletedOpenFolder)
{
    write(".config/settings.json");
    write("gone/file.txt");
    write(".git/HEAD");
    AppSettings::shared().setShowHiddenFilesInInspector(true);
    loadRoot();
    // Showing hidden files brings in .config but still leaves .git out.
    EXPECT_FALSE(node(".git"));
    model.toggleExpansion(node(".config"));
    model.toggleExpansion(node("gone"));
    settle();

    AppSettings::shared().setShowHiddenFilesInInspector(false); // the notification reloads
    settle();
    EXPECT_FALSE(node(".config"));
    AppSettings::shared().setShowHiddenFilesInInspector(true);
    settle();
    ASSERT_TRUE(node(".config/settings.json"));

    QDir(root + "/gone").removeRecursively();
    model.reload();
    settle();
    EXPECT_FALSE(node("gone"));
    EXPECT_TRUE(model.expandedPaths().contains(url("gone")));
    write("gone/back.txt");
    model.reload();
    settle();
    EXPECT_TRUE(node("gone/back.txt"));
}

// The root changes while the first listing is still running. Version 0 shows that the late result
// was neither shown nor counted, and the new root stays empty because nothing has reloaded it.
TEST_F(FileTreeTest, AListingForAFormerRootIsDropped)
{
    write("a.txt");
    const QString other = tempPath("other");
    QDir().mkpath(other);
    model.setRootURL(url({}));
    model.reload();
    model.setRootURL(QUrl::fromLocalFile(other));
    settle();
    EXPECT_EQ(model.rootNode(), nullptr);
    EXPECT_EQ(model.treeVersion(), 0);
}

TEST_F(FileTreeTest, AMoveOfThreeItemsWithTwoConflictsAsksBoth)
{
    write("a.txt", "new a");
    write("b.txt", "new b");
    write("c.txt", "c");
    write("dest/a.txt", "old a");
    write("dest/b.txt", "old b");
    loadRoot();
    for (const char *name : { "a.txt", "b.txt", "c.txt" })
        model.moveItem(url(name), url("dest"));
    settle();
    ASSERT_TRUE(model.pendingConflict());
    EXPECT_EQ(model.pendingConflict()->sourceURL, url("a.txt"));
    EXPECT_TRUE(model.pendingConflict()->isMove);
    // Two conflicts exist, but the count leaves out the one being asked about, so it is 1.
    EXPECT_EQ(model.queuedConflictCount(), 1);

    model.resolveConflictReplace();
    // The next question takes the pending place as soon as the first is answered, with no settle
    // between.
    ASSERT_TRUE(model.pendingConflict());
    EXPECT_EQ(model.pendingConflict()->sourceURL, url("b.txt"));
    model.resolveConflictKeepBoth();
    EXPECT_FALSE(model.pendingConflict());
    settle();
    EXPECT_EQ(names("dest"), (QStringList { "a.txt", "b 2.txt", "b.txt", "c.txt" }));
    QFile replaced(root + "/dest/a.txt");
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), "new a");
    // All three sources have left the root, including b.txt, which landed as "b 2.txt".
    EXPECT_EQ(names({}), (QStringList { "dest" }));
}

TEST_F(FileTreeTest, CutPastedIntoItsOwnFolderMovesNothing)
{
    write("src/lib/x.c");
    loadRoot();
    struct Case {
        QString item;
        QString target;
    };
    // A file pasted into its own parent, a folder into its descendant and a folder onto itself.
    // Each paste uses up the cut clipboard at once, asks nothing and leaves the file in place.
    for (const Case &c : { Case { "src/lib/x.c", "src/lib" }, Case { "src", "src/lib" }, Case { "src", "src" } }) {
        model.setClipboard(FileClipboardOperation::cut(url(c.item)));
        model.paste(url(c.target));
        EXPECT_FALSE(model.clipboard());
        settle();
        EXPECT_FALSE(model.pendingConflict());
        EXPECT_TRUE(QFileInfo::exists(root + "/src/lib/x.c"));
    }
    // Copying a folder into itself is refused; copying a file into its own folder asks.
    model.copyItem(url("src"), url("src/lib"));
    settle();
    EXPECT_EQ(names("src/lib"), (QStringList { "x.c" }));
    model.setClipboard(FileClipboardOperation::copy(url("src/lib/x.c")));
    model.paste(url("src/lib"));
    ASSERT_TRUE(model.pendingConflict());
    // Unlike a cut, a copy stays on the clipboard, which lets the second paste below reuse it.
    EXPECT_TRUE(model.clipboard());
    model.resolveConflictReplace(); // the same item on both sides: kept
    settle();
    EXPECT_TRUE(QFileInfo::exists(root + "/src/lib/x.c"));
    model.paste(url("src/lib"));
    model.resolveConflictKeepBoth();
    settle();
    EXPECT_EQ(names("src/lib"), (QStringList { "x 2.c", "x.c" }));
}

TEST_F(FileTreeTest, RenamingCreatingAndDuplicatingTakeFreeNames)
{
    write("notes.md");
    write("todo.md");
    write("LICENSE");
    write("archive.tar.gz");
    write("folder/inner.txt");
    loadRoot();
    model.toggleExpansion(node("folder"));
    settle();

    struct Case {
        QString item;
        QString newName;
        QString expected; // empty: nothing renamed
    };
    // A taken name gets a number before the extension. Blank, unchanged, slash, dot-dot and NUL
    // names rename nothing, and surrounding white space is trimmed.
    const std::vector<Case> cases {
        { "todo.md", "notes.md", "notes 2.md" }, { "LICENSE", "  ", "" },      { "LICENSE", "LICENSE", "" },
        { "LICENSE", "a/b", "" },                { "LICENSE", "..", "" },      { "LICENSE", QString("x") + QChar(0), "" },
        { "folder", " renamed \n", "renamed" },
    };
    for (const Case &c : cases) {
        // Set first so that the check after the rename shows the edit state is cleared, even when
        // the name is refused.
        model.setRenamingURL(url(c.item));
        model.rename(url(c.item), c.newName);
        settle();
        EXPECT_FALSE(model.renamingURL());
        if (c.expected.isEmpty())
            EXPECT_TRUE(QFileInfo::exists(root + "/" + c.item)) << c.newName.toStdString();
        else
            EXPECT_TRUE(QFileInfo::exists(root + "/" + c.expected)) << c.expected.toStdString();
    }
    // The folder was expanded under its old name, so its expansion has to follow the rename.
    EXPECT_TRUE(model.expandedPaths().contains(url("renamed")));
    EXPECT_FALSE(model.expandedPaths().contains(url("folder")));

    model.duplicate(url("LICENSE"));
    model.duplicate(url("archive.tar.gz"));
    model.createFile(url("renamed"));
    settle();
    model.createFile(url("renamed"));
    settle();
    // Without an extension the number goes at the end; otherwise it goes before the last dot, so
    // "archive.tar.gz" becomes "archive.tar 2.gz".
    EXPECT_TRUE(QFileInfo::exists(root + "/LICENSE 2"));
    EXPECT_TRUE(QFileInfo::exists(root + "/archive.tar 2.gz"));
    EXPECT_EQ(names("renamed"), (QStringList { "inner.txt", "untitled", "untitled 2" }));
    EXPECT_TRUE(node("renamed/untitled 2"));
}

TEST_F(FileTreeTest, InsideRootComparesWholeComponents)
{
    // "app-old" starts with the letters of "app", so a plain prefix comparison would wrongly place
    // it inside the root.
    QDir().mkpath(tempPath("app-old"));
    QDir().mkpath(root + "/sub");
    EXPECT_FALSE(model.isInsideRoot(url("sub")));
    model.setRootURL(url({}));
    EXPECT_TRUE(model.isInsideRoot(url("sub")));
    EXPECT_TRUE(model.isInsideRoot(url({})));
    EXPECT_FALSE(model.isInsideRoot(QUrl::fromLocalFile(tempPath("app-old/file"))));
    // The link lies inside the root by name but leads outside it, and its destination is what
    // counts.
    QFile::link(tempPath("app-old"), root + "/link");
    EXPECT_FALSE(model.isInsideRoot(url("link")));
}

TEST_F(FileTreeTest, AnItemCutInOneWorkspaceIsMovedIntoAnotherOnPaste)
{
    // Spaces, quotes, a backslash, a leading dash and accented letters would upset code that
    // pasted these paths into a command line.
    const QString other = tempPath("other \"ws\" -\u00e9");
    QDir().mkpath(other + "/in");
    const QString name = QStringLiteral("-n\u00f6tes 'a' \\ \"b\".md");
    write(name, "cut me");
    write("taken.md", "here");
    {
        // The write helper works under root, so this file is made by hand. The block closes it,
        // which flushes "there" before the model acts.
        QFile taken(other + "/in/taken.md");
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("there");
    }
    loadRoot();
    model.setClipboard(FileClipboardOperation::cut(url(name)));

    // The window shows another workspace: the Files tab follows it, the clipboard stays.
    model.setRootURL(QUrl::fromLocalFile(other));
    model.reload();
    settle();
    ASSERT_TRUE(model.clipboard());
    model.paste(QUrl::fromLocalFile(other + "/in"));
    EXPECT_FALSE(model.clipboard());
    settle();
    EXPECT_FALSE(QFileInfo::exists(root + "/" + name));
    QFile moved(other + "/in/" + name);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "cut me");

    // A name taken there asks; Keep Both moves it under a free name.
    model.setRootURL(url({}));
    model.reload();
    settle();
    model.setClipboard(FileClipboardOperation::cut(url("taken.md")));
    // No reload follows this root change: the paste works from URLs and does not need a loaded
    // tree.
    model.setRootURL(QUrl::fromLocalFile(other));
    model.paste(QUrl::fromLocalFile(other + "/in"));
    ASSERT_TRUE(model.pendingConflict());
    model.resolveConflictKeepBoth();
    settle();
    EXPECT_FALSE(QFileInfo::exists(root + "/taken.md"));
    QStringList there = QDir(other + "/in").entryList(QDir::Files | QDir::Hidden);
    there.sort();
    EXPECT_EQ(there, QStringList({ name, "taken 2.md", "taken.md" }));
}

TEST_F(FileTreeTest, AnOpenFileRenamedOrMovedHereStaysOpenUnderItsNewName)
{
    OpenFileService files;
    OpenFileService::setShared(&files);
    // Runs on a failed ASSERT too. Being declared after files, it is destroyed first, so the
    // shared pointer is cleared before the service goes away.
    struct Restore {
        ~Restore() { OpenFileService::setShared(nullptr); }
    } restore;
    files.setOverwritePrompt([](const QString &name) {
        ADD_FAILURE() << "asked to overwrite " << name.toStdString();
        return true;
    });
    write("notes.md", "old\n");
    write("dest/keep.txt");
    loadRoot();
    const QUuid workspace = QUuid::createUuid();
    ASSERT_TRUE(files.open(url("notes.md"), workspace));
    const OpenFilePtr file = files.activeFile(workspace);
    // Turns "old" into "new" without saving, so the rename and the move must carry an unsaved edit
    // along.
    file->applyEdit(0, 3, "new", nullptr);

    model.setRenamingURL(url("notes.md"));
    model.rename(url("notes.md"), "renamed.md");
    settle();
    EXPECT_EQ(file->url, url("renamed.md"));
    EXPECT_EQ(files.activeFileURL(workspace), url("renamed.md"));
    model.moveItem(url("renamed.md"), url("dest"));
    settle();
    EXPECT_EQ(file->url, url("dest/renamed.md"));
    EXPECT_FALSE(file->missingOnDisk());

    ASSERT_TRUE(files.save(file));
    QFile saved(root + "/dest/renamed.md");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "new\n");
    EXPECT_FALSE(QFileInfo::exists(root + "/notes.md")) << "the old name does not come back";
    EXPECT_FALSE(QFileInfo::exists(root + "/renamed.md"));
}
