/*
 * Runs the Files tab on a real git repository whose names are not all UTF-8, then reads the disk
 * back as raw bytes and compares it with what the action should have left. makeRepo returns a
 * listing taken before the action, and a case's expected changes are laid over it, so an item
 * touched by mistake shows up just as a missing one does. Session holds the tree model and its
 * view, finds rows by bytes, and drives menus, renames and drops. Operations run on after the call
 * that starts them, so the disk is read only once runningOperations() is back at zero.
 */
#include "TestSupport.h"

#include "platform/PathBytes.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/files/FilesView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sys/stat.h>

using namespace corvane;
using corvane::test::CorvaneTest;
using corvane::test::waitUntil;

namespace {

// Names are bytes here, and every check reads the disk by them: Qt's file classes would read
// "zz\xFF.txt" as "zz\uFFFD.txt", which is its look-alike's name.
const QByteArray rawName("zz\xFF.txt");
// EF BF BD is the UTF-8 form of U+FFFD, the replacement character, so this name is valid text in
// its own right.
const QByteArray twinName("zz\xEF\xBF\xBD.txt"); // what the raw name reads as
const QByteArray literalName("zz\\xFF.txt"); // what the tree shows for the raw name
// E9 opens a three-byte UTF-8 sequence and the "." after it cannot continue one, so the name does
// not decode.
const QByteArray trackedName("del\xE9.txt");
// The byte FE occurs nowhere in valid UTF-8.
const QByteArray rawFolder("dir\xFE");

// The path goes to the stream as the bytes given, with no text conversion on the way. A failed
// ASSERT leaves only this helper; the caller carries on.
void writeBytes(const QByteArray &path, const QByteArray &content)
{
    std::ofstream out(path.constData(), std::ios::binary | std::ios::trunc);
    out.write(content.constData(), content.size());
    ASSERT_TRUE(out.good()) << path.toStdString();
}

// A file that cannot be opened gives nullopt, which keeps a missing file apart from an empty one.
std::optional<QByteArray> readBytes(const QByteArray &path)
{
    std::ifstream in(path.constData(), std::ios::binary);
    if (!in)
        return std::nullopt;
    // The empty braces stand for the end-of-stream iterator, so the whole file is read.
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Every item below `folder` (".git" left out): a file's path with its content, a folder's path
// ending in "/".
using Disk = std::map<QByteArray, QByteArray>;
// Walks the folder depth first. `prefix` is the path below the starting folder, empty at the top
// and "sub/" one level down, so the keys stay relative and listings of the same tree can be
// compared. The result goes out through `disk` because gtest's ASSERT macros need a function that
// returns void.
void listInto(const QByteArray &folder, const QByteArray &prefix, Disk &disk)
{
    DIR *dir = ::opendir(folder.constData());
    ASSERT_TRUE(dir) << folder.toStdString();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // The empty prefix limits the ".git" exception to the top level; a ".git" deeper down
        // would be listed.
        if (name == "." || name == ".." || (prefix.isEmpty() && name == ".git"))
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat info;
        // lstat looks at a link itself, so a link to a folder is not walked into.
        ASSERT_EQ(::lstat(path.constData(), &info), 0);
        if (S_ISDIR(info.st_mode)) {
            // A folder gets an entry of its own, with empty content, so an empty folder made or
            // lost still changes the listing.
            disk[prefix + name + '/'] = QByteArray();
            listInto(path, prefix + name + '/', disk);
        } else {
            // A file that will not open is kept under a marker, so it differs from one that is
            // gone.
            disk[prefix + name] = readBytes(path).value_or("<unreadable>");
        }
    }
    ::closedir(dir);
}

// Turns a listing into text for a failure message: the raw name prints as zz\xFF.txt=raw and the
// literal one as zz\\xFF.txt=literal.
std::string shown(const Disk &disk)
{
    std::string text;
    // A backslash of the name itself doubled, so the raw name reads apart from its spelling.
    const auto readable = [](QByteArray bytes) { return readableBytes(bytes.replace("\\", "\\\\")).toStdString(); };
    for (const auto &[path, content] : disk)
        text += readable(path) + "=" + readable(content) + "  ";
    return text;
}

// Makes the repositories on disk and reads them back, both through the file system and through
// git.
class UndecodableNamesTest : public CorvaneTest
{
protected:
    // Real git with no system or user configuration; its output as bytes.
    QByteArray git(const QString &dir, const QStringList &arguments)
    {
        // The checks in here are EXPECTs because a function with a return value cannot use ASSERT;
        // after a failed run the caller still gets whatever was printed.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GIT_CONFIG_NOSYSTEM", "1");
        env.insert("GIT_CONFIG_GLOBAL", "/dev/null");
        // With the configuration files shut out, git has no identity to commit under, so the
        // environment supplies one.
        env.insert("GIT_AUTHOR_NAME", "Test");
        env.insert("GIT_COMMITTER_NAME", "Test");
        env.insert("GIT_AUTHOR_EMAIL", "test@example.com");
        env.insert("GIT_COMMITTER_EMAIL", "test@example.com");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir);
        process.start("git", arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    // A committed repository holding the raw name beside both its look-alikes, a tracked name
    // that is not UTF-8, a plain folder and a folder whose name is not UTF-8.
    Disk makeRepo(const QString &folder)
    {
        QDir().mkpath(folder);
        // Naming the branch keeps the repository independent of git's built-in default.
        git(folder, { "init", "-q", "-b", "main" });
        const QByteArray base = QFile::encodeName(folder) + '/';
        writeBytes(base + rawName, "raw");
        writeBytes(base + twinName, "twin");
        writeBytes(base + literalName, "literal");
        writeBytes(base + trackedName, "tracked");
        ::mkdir((base + "sub").constData(), 0755);
        writeBytes(base + "sub/keep.txt", "keep");
        ::mkdir((base + rawFolder).constData(), 0755);
        writeBytes(base + rawFolder + "/inner.txt", "inner");
        // Everything is committed, so a later status holds only what the action under test
        // changed.
        git(folder, { "add", "-A" });
        git(folder, { "commit", "-q", "-m", "first" });
        // The listing is the state before the action, which callers use as the base of what they
        // expect.
        return disk(folder);
    }

    Disk disk(const QString &folder)
    {
        Disk found;
        // The empty prefix marks the top level, where listInto leaves out ".git".
        listInto(QFile::encodeName(folder), QByteArray(), found);
        return found;
    }

    // What git sees once every change is staged: a move shows as a rename, so the item arrived
    // under its own bytes with its own content.
    QByteArray stagedStatus(const QString &folder)
    {
        // With -z git prints names unquoted and ends each with a NUL, so odd bytes come through as
        // they are. A rename gives the new path first and then the old one: "R  sub/zz\xFF.txt",
        // NUL, "zz\xFF.txt", NUL.
        git(folder, { "add", "-A" });
        return git(folder, { "status", "--porcelain=v1", "-z" });
    }
};

// One open Files tab. `view` is built on a pointer to `tree` and is declared after it, so it is
// destroyed first.
struct Session {
    QString root;
    FileTreeViewModel tree;
    std::unique_ptr<FilesView> view;

    // Joins bytes to bytes and makes the URL last, so a name that does not decode is still told
    // apart from its look-alikes.
    QUrl url(const QByteArray &relative) const
    {
        return localURLOfBytes(QFile::encodeName(root) + '/' + relative);
    }
    // The index is looked up anew on each call, since a plain QModelIndex must not be kept across
    // a change to the model. It is invalid while the item has no row.
    QModelIndex row(const QByteArray &relative) const { return view->itemModel()->indexOf(url(relative)); }
    // Waits up to ten seconds. On a timeout the ASSERT returns from settle alone, and the caller
    // goes on with a failed test.
    void settle() { ASSERT_TRUE(waitUntil([&] { return tree.runningOperations() == 0; }, 10000)); }
    // Picks a context menu entry of the row by its exact title and waits for the operation it
    // starts. A missing row or entry fails before anything is triggered.
    void trigger(const QByteArray &relative, const QString &title)
    {
        const QModelIndex index = row(relative);
        ASSERT_TRUE(index.isValid()) << readableBytes(relative).toStdString();
        // The menu is held until this call ends, so the action found in it outlives both the
        // trigger and the wait.
        std::unique_ptr<QMenu> menu(view->makeContextMenu(index, nullptr));
        QAction *found = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == title)
                found = action;
        ASSERT_TRUE(found) << title.toStdString();
        found->trigger();
        settle();
    }
    // Renames through the inline field, as a user does: menu entry, typed text, Return.
    void renameTo(const QByteArray &relative, const QString &text)
    {
        trigger(relative, "Rename");
        ASSERT_TRUE(waitUntil([&] { return view->renameField() && view->renameField()->isVisible(); }));
        // The field starts with the name as the row shows it.
        EXPECT_EQ(view->renameField()->text(), row(relative).data().toString());
        // The text replaces the whole name, extension included. A \xFF spelled out in it has to
        // come back as the single byte: "zz\xFF-renamed.txt" typed for the raw row must give a
        // name with the byte FF in it.
        view->renameField()->setText(text);
        QTest::keyClick(view->renameField(), Qt::Key_Return);
        settle();
        // A cleared renamingURL marks the end of the rename, also when the name was kept and there
        // may be no file operation to wait for.
        ASSERT_TRUE(waitUntil([&] { return !tree.renamingURL(); }));
    }
    // Takes a URL for the item because it may lie outside the root, while the target is a row of
    // the tree.
    void drop(const QUrl &item, const QByteArray &ontoRow)
    {
        QWidget *viewport = view->treeView()->viewport();
        const QPoint at = view->treeView()->visualRect(row(ontoRow)).center();
        // The events only point to this data, so it has to outlive both sendEvent calls; these
        // deliver at once, which makes a local object enough.
        QMimeData data;
        data.setUrls({ item });
        // The drag enters before it is dropped, as in a real one, and the view must accept it
        // first. Both copy and move are offered, leaving the choice to the view: the cases expect
        // a row of the tree to move and a file from outside to be copied.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropped);
        ASSERT_TRUE(dropped.isAccepted());
        settle();
    }
    // Gives null while no failure box exists. The box still belongs to the view, and one left over
    // would be found again by a later call.
    QMessageBox *failure() const { return view->findChild<QMessageBox *>("filesFailure"); }
};

} // namespace

// "zz\xFF.txt" reads as "zz\uFFFD.txt", a name that is there too, and is shown as "zz\\xFF.txt",
// also a name that is there: every action of the Files tab on the row reaches the row's own item
// by its bytes, or says it cannot and touches nothing.
TEST_F(UndecodableNamesTest, EveryActionOfTheFilesTabReachesTheItemByItsBytes)
{
    const QString outside = tempPath("outside");
    QDir().mkpath(outside);
    const QByteArray outsideRaw = QFile::encodeName(outside) + "/out\xFF.txt";
    writeBytes(outsideRaw, "from outside");
    // The home trash on a Linux desktop keeps its items in Trash/files below the user's data
    // folder.
    const QByteArray trash = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        + "/Trash/files/";

    // An action together with its full effect. Paths in `changes` are relative to the root and a
    // folder ends in "/", as in the listing.
    struct Case {
        const char *name;
        std::function<void(Session &)> act;
        // Items that are gone (no content) or new or changed (their content).
        std::map<QByteArray, std::optional<QByteArray>> changes;
        QByteArray status; // `git status -z` with everything staged
    };
    // Each NUL is added as a char of its own, because a literal turned into a QByteArray ends at
    // its first NUL. Where a literal would meet that char directly it is wrapped in QByteArray
    // first; a bare literal plus a char would only move a pointer.
    const std::vector<Case> cases {
        { "trash",
          [](Session &s) { s.trigger(rawName, "Move to Trash"); },
          { { rawName, std::nullopt } },
          "D  " + rawName + '\0' },
        { "cut and paste into a folder",
          [](Session &s) {
              s.trigger(trackedName, "Cut");
              s.trigger("sub", "Paste");
          },
          { { trackedName, std::nullopt }, { "sub/" + trackedName, "tracked" } },
          "R  sub/" + trackedName + '\0' + trackedName + '\0' },
        { "copy and paste into a folder",
          [](Session &s) {
              // The source stays in place, so git reports an addition; a rename would need a
              // deleted path to pair with the new one.
              s.trigger(rawName, "Copy");
              s.trigger("sub", "Paste");
          },
          { { "sub/" + rawName, "raw" } },
          "A  sub/" + rawName + '\0' },
        { "copy and paste twice into a folder, keeping both",
          [](Session &s) {
              s.trigger(rawName, "Copy");
              s.trigger("sub", "Paste");
              // The first paste finds the name free. This one meets the file it left there and has
              // to ask.
              s.trigger("sub", "Paste");
              ASSERT_TRUE(waitUntil([&] { return s.view->conflictDialog() != nullptr; }));
              auto *box = qobject_cast<QMessageBox *>(s.view->conflictDialog());
              // The dialog uses the shown spelling, so the backslash here is an ordinary character
              // of the message.
              EXPECT_EQ(box->text(), "A file named \"zz\\xFF.txt\" already exists in this location.");
              // The copy gets " 2" before its extension and keeps the odd byte. In the status it
              // comes ahead of the first copy, since git sorts by bytes and a space (20) is below
              // "." (2E).
              box->findChild<QPushButton *>("keepBothButton")->click();
              s.settle();
          },
          { { "sub/" + rawName, "raw" }, { QByteArray("sub/zz\xFF 2.txt"), "raw" } },
          QByteArray("A  sub/zz\xFF 2.txt") + '\0' + "A  sub/" + rawName + '\0' },
        { "copy and paste into a folder whose name is not UTF-8",
          [](Session &s) {
              // Here the odd bytes are in the target folder, and the item's own name is valid text
              // that must not change on the way.
              s.trigger(twinName, "Copy");
              s.trigger(rawFolder, "Paste");
          },
          { { rawFolder + "/" + twinName, "twin" } },
          "A  " + rawFolder + "/" + twinName + '\0' },
        { "duplicate",
          [](Session &s) { s.trigger(rawName, "Duplicate"); },
          { { "zz\xFF 2.txt", "raw" } },
          QByteArray("A  zz\xFF 2.txt") + '\0' },
        { "rename keeping the shown name",
          [](Session &s) { s.renameTo(rawName, readableBytes(rawName)); },
          {},
          "" },
        { "rename keeping the odd byte",
          [](Session &s) { s.renameTo(rawName, "zz\\xFF-renamed.txt"); },
          { { rawName, std::nullopt }, { "zz\xFF-renamed.txt", "raw" } },
          QByteArray("R  zz\xFF-renamed.txt") + '\0' + rawName + '\0' },
        { "rename to a plain name",
          [](Session &s) { s.renameTo(trackedName, "plain.txt"); },
          { { trackedName, std::nullopt }, { "plain.txt", "tracked" } },
          "R  plain.txt" + QByteArray(1, '\0') + trackedName + '\0' },
        { "drop a row onto a folder",
          [](Session &s) { s.drop(s.row(rawName).data(FileTreeItemModel::urlRole).toUrl(), "sub"); },
          { { rawName, std::nullopt }, { "sub/" + rawName, "raw" } },
          "R  sub/" + rawName + '\0' + rawName + '\0' },
        { "drop a file from outside",
          [&](Session &s) { s.drop(urlFromLocalBytes(outsideRaw), "sub"); },
          { { QByteArray("sub/out\xFF.txt"), "from outside" } },
          QByteArray("A  sub/out\xFF.txt") + '\0' },
        { "new file and new folder in a folder whose name is not UTF-8",
          [](Session &s) {
              s.trigger(rawFolder, "New File");
              // Git does not track empty folders, so "made/" shows in the disk listing while the
              // status names only "untitled".
              ASSERT_TRUE(s.view->createFolder(s.url(rawFolder), "made"));
          },
          { { rawFolder + "/untitled", "" }, { rawFolder + "/made/", "" } },
          "A  " + rawFolder + "/untitled" + '\0' },
        { "copy as pathname",
          [](Session &s) {
              // A known text on the clipboard shows whether the action wrote to it.
              QApplication::clipboard()->setText("before");
              s.trigger(rawName, "Copy as Pathname");
              // No text holds the name: nothing is copied, and the tab says why.
              EXPECT_EQ(QApplication::clipboard()->text(), "before");
              ASSERT_TRUE(s.failure());
              EXPECT_TRUE(s.failure()->text().contains("not valid UTF-8")) << s.failure()->text().toStdString();
              // Without this the check after the next copy would find the old box and take it for
              // a new failure.
              delete s.failure();
              // The twin's name is valid UTF-8, U+FFFD included, so its path can be copied as
              // text.
              s.trigger(twinName, "Copy as Pathname");
              EXPECT_EQ(QApplication::clipboard()->text(), s.root + "/zz\uFFFD.txt");
              EXPECT_FALSE(s.failure());
          },
          {},
          "" },
    };

    // Each case has its own repository and session, so no case sees what an earlier one left in
    // its tree.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        // The pointer difference is the case's index, giving "repo 0", "repo 1" and so on; it
        // works only because `c` is a reference into the vector.
        s.root = tempPath(QString("repo %1").arg(&c - cases.data()));
        Disk expected = makeRepo(s.root);
        s.tree.setRootURL(QUrl::fromLocalFile(s.root));
        s.tree.reload();
        s.settle();
        s.view = std::make_unique<FilesView>(&s.tree);
        // The view needs a real size and has to be shown, since a drop aims at the centre of a
        // row's rectangle.
        s.view->resize(360, 500);
        s.view->show();
        ASSERT_TRUE(waitUntil([&] { return s.row(rawName).isValid() && s.row(rawFolder).isValid(); }));

        // A failed ASSERT inside the action leaves only its lambda, so the disk is still compared
        // afterwards.
        c.act(s);
        // Needed for actions that end without settling, such as the createFolder call.
        ASSERT_TRUE(waitUntil([&] { return s.tree.runningOperations() == 0; }));
        for (const auto &[path, content] : c.changes) {
            if (content)
                expected[path] = *content;
            else
                expected.erase(path);
        }
        // The whole tree is compared, so a look-alike changed in place of the raw item fails here
        // even if the raw one looks right.
        const Disk now = disk(s.root);
        EXPECT_EQ(now, expected) << "on disk: " << shown(now) << "\nwanted:  " << shown(expected);
        EXPECT_EQ(stagedStatus(s.root), c.status);
        // The name is wrapped because comparing two char pointers would compare addresses.
        if (QByteArray(c.name) == "trash") {
            // The content tells which of the three look-alikes was really moved.
            EXPECT_EQ(readBytes(trash + rawName), QByteArray("raw"));
        }
        if (QByteArray(c.name) == "drop a file from outside") {
            EXPECT_EQ(readBytes(outsideRaw), QByteArray("from outside")); // copied, not moved
        }
    }
}

// The look-alikes are three rows; the one whose name is not UTF-8 reads apart from the one that
// spells its bytes as text, and trashing a missing item says so and touches nothing.
TEST_F(UndecodableNamesTest, LookAlikesAreToldApartAndAFailedTrashTouchesNothing)
{
    Session s;
    s.root = tempPath("repo");
    const Disk before = makeRepo(s.root);
    s.tree.setRootURL(QUrl::fromLocalFile(s.root));
    s.tree.reload();
    s.settle();
    s.view = std::make_unique<FilesView>(&s.tree);
    s.view->show();
    ASSERT_TRUE(waitUntil([&] { return s.row(rawName).isValid(); }));

    const QModelIndex raw = s.row(rawName);
    const QModelIndex twin = s.row(twinName);
    const QModelIndex literal = s.row(literalName);
    ASSERT_TRUE(twin.isValid() && literal.isValid());
    // The raw and the literal row show the very same text, so only the role and the tooltip
    // checked below tell them apart.
    EXPECT_EQ(raw.data().toString(), "zz\\xFF.txt");
    EXPECT_EQ(twin.data().toString(), "zz\uFFFD.txt");
    EXPECT_EQ(literal.data().toString(), "zz\\xFF.txt");
    EXPECT_TRUE(raw.data(FileTreeItemModel::undecodableNameRole).toBool());
    EXPECT_FALSE(literal.data(FileTreeItemModel::undecodableNameRole).toBool());
    EXPECT_FALSE(twin.data(FileTreeItemModel::undecodableNameRole).toBool());
    EXPECT_FALSE(raw.data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_TRUE(literal.data(Qt::ToolTipRole).toString().isEmpty());

    // The raw item gone from under the row: the trash says so, and its look-alikes stay.
    ::unlink((QFile::encodeName(s.root) + '/' + rawName).constData());
    // Called directly with a URL built from the bytes, so the result can be checked and nothing
    // depends on the row still being there.
    EXPECT_FALSE(s.view->moveToTrash(s.url(rawName)));
    ASSERT_TRUE(s.failure());
    EXPECT_EQ(s.failure()->text(), "\"zz\\xFF.txt\" could not be moved to the trash.");
    // The test itself removed the raw file; the twin and the literal file must both still be
    // there.
    Disk expected = before;
    expected.erase(rawName);
    EXPECT_EQ(disk(s.root), expected);
}

// Copy as Pathname refuses a path that is not UTF-8 and names the name at fault: the item's own,
// a folder's on its path, or both.
TEST_F(UndecodableNamesTest, CopyAsPathnameNamesTheNameThatIsNotUtf8)
{
    Session s;
    s.root = tempPath("repo");
    makeRepo(s.root);
    // Both the file's name and its folder's name fail to decode, which gives the third wording of
    // the refusal.
    const QByteArray rawInRawFolder = rawFolder + "/b\xFE.txt";
    writeBytes(QFile::encodeName(s.root) + '/' + rawInRawFolder, "both");
    s.tree.setRootURL(QUrl::fromLocalFile(s.root));
    s.tree.reload();
    s.settle();
    s.view = std::make_unique<FilesView>(&s.tree);
    s.view->resize(360, 500);
    s.view->show();
    ASSERT_TRUE(waitUntil([&] { return s.row(rawName).isValid() && s.row(rawFolder).isValid(); }));
    // Rows inside the folder are there only once it is opened, and trigger needs a valid row.
    s.view->clickRow(s.row(rawFolder));
    ASSERT_TRUE(waitUntil(
        [&] { return s.row(rawFolder + "/inner.txt").isValid() && s.row(rawInRawFolder).isValid(); }));

    // `refusal` is the whole message, so the wording and the spelling of each odd byte are
    // checked.
    struct Case {
        QByteArray item;
        QString refusal;
    };
    const Case cases[] = {
        { rawName,
          "Couldn't copy the path of \"zz\\xFF.txt\": its name is not valid UTF-8, so no text can name it." },
        { rawFolder + "/inner.txt",
          "Couldn't copy the path of \"inner.txt\": the folder name \"dir\\xFE\" in its path is not valid "
          "UTF-8, "
          "so no text can name it." },
        { rawInRawFolder,
          "Couldn't copy the path of \"b\\xFE.txt\": its name and the folder name \"dir\\xFE\" in its path "
          "are not "
          "valid UTF-8, so no text can name it." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(readableBytes(c.item).toStdString());
        // Set again in each round, so every refusal is checked against a clipboard known to be
        // untouched.
        QApplication::clipboard()->setText("before");
        s.trigger(c.item, "Copy as Pathname");
        EXPECT_EQ(QApplication::clipboard()->text(), "before");
        ASSERT_TRUE(s.failure());
        EXPECT_EQ(s.failure()->text(), c.refusal);
        // The next round looks the box up by name and must find its own, not this one.
        delete s.failure();
    }
}
