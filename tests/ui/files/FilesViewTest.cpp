/*
 * Tests the files panel from its menu and naming functions up to real widgets that receive mouse,
 * key and drop events. The fixture makes two folders, one used as the workspace root and one
 * outside it; open loads the root into a FileTreeViewModel and then shows a FilesView on top of
 * it. Input enters through the view or the drop delegates, the model carries out the moves, copies
 * and renames, and results are read from the disk, the model and the rows. Because settle waits
 * for the model alone, changes in the widgets are awaited separately with waitUntil.
 */
#include "TestSupport.h"

#include "git/OpenFileService.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/files/FileDropDelegates.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/files/FilesView.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace corvane;
using corvane::test::CorvaneTest;
using corvane::test::waitUntil;

namespace {

using I = FilesMenuItem;

// Open in Editor belongs to files and Paste to folders, and Paste also needs something on the
// clipboard. A file row therefore has the same menu with or without a clipboard.
TEST(FilesMenu, ItemsFollowTheKindOfRowAndTheClipboard)
{
    const QList<I> common { I::preview,      I::open,      I::openWith,  I::separator, I::showInFileManager,
                            I::copyPathname, I::separator, I::newFolder, I::newFile,   I::separator,
                            I::rename,       I::duplicate, I::separator, I::copy,      I::cut };
    struct Case {
        bool isDirectory;
        bool clipboard;
        QList<I> items;
    } const cases[] = {
        { false, false, QList<I> { I::openInEditor } + common + QList<I> { I::separator, I::moveToTrash } },
        { false, true, QList<I> { I::openInEditor } + common + QList<I> { I::separator, I::moveToTrash } },
        { true, false, common + QList<I> { I::separator, I::moveToTrash } },
        { true, true, common + QList<I> { I::paste, I::separator, I::moveToTrash } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(filesMenuItems(c.isDirectory, c.clipboard), c.items) << c.isDirectory << c.clipboard;
    EXPECT_EQ(filesMenuTitle(I::showInFileManager), "Show in File Manager");
    EXPECT_EQ(filesMenuTitle(I::copyPathname), "Copy as Pathname");
    EXPECT_EQ(filesMenuTitle(I::moveToTrash), "Move to Trash");
}

TEST(FilesNames, NewFolderNamesAndTheConflictTitle)
{
    // The NUL is added as a QChar because inside a string literal it would end the text early.
    for (const QString &bad : { QString("a/b"), QString("."), QString(".."), QString("x") + QChar(0) })
        EXPECT_TRUE(newFolderNameProblem(bad)) << bad.toStdString();
    // An empty name is not reported as a problem, so callers of newFolderNameProblem cannot rely
    // on it to catch one. A leading dot is allowed.
    for (const QString &good : { QString(), QString("untitled folder"), QString(".config"), QString("a b") })
        EXPECT_FALSE(newFolderNameProblem(good)) << good.toStdString();
    // Source and target are named differently to show that the title quotes the target, the name
    // that is already taken.
    const FileConflict conflict { QUrl::fromLocalFile("/elsewhere/source.txt"),
                                  QUrl::fromLocalFile("/w/report.txt"), false };
    EXPECT_EQ(conflictTitle(conflict), "A file named \"report.txt\" already exists in this location.");
}

class FilesViewTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        AppSettings::shared().setShowHiddenFilesInInspector(false);
        root = tempPath("work");
        outside = tempPath("outside");
        QDir().mkpath(root);
        QDir().mkpath(outside);
    }
    void TearDown() override
    {
        // Member destructors run after TearDown, so the view is destroyed here, while the base
        // fixture is still set up.
        view.reset();
        CorvaneTest::TearDown();
    }
    // Takes a full path, so that tests can also place files in the outside folder.
    void write(const QString &path, const QByteArray &text = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(root + "/" + relative); }
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return tree.runningOperations() == 0; }, 10000));
    }
    // The tree is loaded before the view exists, so the view must build its rows from a model that
    // is already filled. The wait needs at least one row, so a test has to write a visible file
    // before calling this.
    void open()
    {
        tree.setRootURL(QUrl::fromLocalFile(root));
        tree.reload();
        settle();
        view = std::make_unique<FilesView>(&tree);
        view->resize(360, 400);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->itemModel()->rowCount() > 0; }));
    }
    // Looked up afresh on each use, because a plain QModelIndex must not be kept across changes to
    // the rows.
    QModelIndex row(const QString &relative) { return view->itemModel()->indexOf(url(relative)); }
    // The rectangle is in viewport coordinates, which is why the events are sent to the viewport
    // and not to the tree view itself.
    QPoint centre(const QModelIndex &index) { return view->treeView()->visualRect(index).center(); }
    void click(const QModelIndex &index)
    {
        QWidget *viewport = view->treeView()->viewport();
        const QPoint at = centre(index);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // On release the left button is the one that changed, but it no longer counts as held,
        // hence NoButton for the held buttons.
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QCoreApplication::sendEvent(viewport, &release);
    }
    bool exists(const QString &path) const { return QFileInfo::exists(path); }

    QString root;
    QString outside;
    // Declared before view, which receives a pointer to it, so the model outlives the view.
    FileTreeViewModel tree;
    std::unique_ptr<FilesView> view;
};

// Uses the drop delegates directly on the model, with no view. Each dropped item is judged by
// itself, so one drop can move a.txt from inside the root and copy b.txt from outside it.
TEST_F(FilesViewTest, DropRulesMoveFromInsideCopyFromOutsideAndRefuseTheRest)
{
    write(root + "/a.txt");
    write(root + "/dest/keep.txt");
    write(outside + "/b.txt");
    tree.setRootURL(QUrl::fromLocalFile(root));
    tree.reload();
    settle();

    QMimeData text;
    text.setText("hello");
    QMimeData web;
    web.setUrls({ QUrl("https://example.com/a.txt") });
    QMimeData files;
    files.setUrls({ url("a.txt"), QUrl::fromLocalFile(outside + "/b.txt") });
    EXPECT_FALSE(acceptsFileDrop(&text));
    EXPECT_FALSE(acceptsFileDrop(&web));
    EXPECT_TRUE(acceptsFileDrop(&files));

    // Entering B after A, then A's late exit: B stays the target; B's exit clears it.
    FolderDropDelegate a(url("dest"), tree);
    RootDropDelegate b(tree);
    a.dropEntered();
    EXPECT_EQ(tree.dropTargetURL(), url("dest"));
    b.dropEntered();
    a.dropExited();
    EXPECT_EQ(tree.dropTargetURL(), QUrl::fromLocalFile(root));
    b.dropExited();
    EXPECT_FALSE(tree.dropTargetURL());

    a.dropEntered();
    EXPECT_TRUE(a.performDrop(&files));
    // The target is cleared by the drop itself, before the move and the copy have finished.
    EXPECT_FALSE(tree.dropTargetURL());
    settle();
    EXPECT_FALSE(exists(root + "/a.txt")); // moved
    EXPECT_TRUE(exists(root + "/dest/a.txt"));
    EXPECT_TRUE(exists(outside + "/b.txt")); // copied
    EXPECT_TRUE(exists(root + "/dest/b.txt"));

    // Without a root there is no folder to drop into, so the same files are refused.
    FileTreeViewModel rootless;
    EXPECT_FALSE(RootDropDelegate(rootless).performDrop(&files));
}

TEST_F(FilesViewTest, AReloadUpdatesFoldersInPlaceKeepingScrollAndOpenFolders)
{
    // The number is padded to three digits, giving file000.txt to file119.txt. That is far more
    // than a view 400 pixels high can show, so there is something to scroll.
    for (int i = 0; i < 120; ++i)
        write(root + QString("/file%1.txt").arg(i, 3, 10, QChar('0')));
    write(root + "/aaa/inner.txt");
    open();
    click(row("aaa"));
    ASSERT_TRUE(waitUntil([&] { return view->treeView()->isExpanded(row("aaa")); }));
    EXPECT_TRUE(view->itemModel()->indexOf(url("aaa/inner.txt")).isValid());
    QScrollBar *bar = view->treeView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    // A position of 0 would make the later comparison meaningless, since a view that lost its
    // place would also be at 0.
    ASSERT_GT(scrolled, 0);
    const int resets = view->itemModel()->resetCount();

    // One reload has to handle an added row, a removed row and a new row inside an open folder.
    write(root + "/file050b.txt");
    QFile::remove(root + "/file010.txt");
    write(root + "/aaa/second.txt");
    tree.reload();
    settle();
    ASSERT_TRUE(waitUntil([&] { return row("file050b.txt").isValid(); }));
    EXPECT_FALSE(row("file010.txt").isValid());
    EXPECT_TRUE(row("aaa/second.txt").isValid());
    // A model reset makes a QTreeView forget its expanded rows, so the unchanged count shows that
    // the rows were updated one by one.
    EXPECT_EQ(view->itemModel()->resetCount(), resets);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_TRUE(view->treeView()->isExpanded(row("aaa")));
    // Rows stay in the listing's order.
    EXPECT_EQ(row("file050b.txt").row(), row("file050.txt").row() + 1);
}

TEST_F(FilesViewTest, ClicksOpenFilesAndFoldersAndRenameTakesReturnAndEscape)
{
    write(root + "/notes.txt");
    write(root + "/src/main.c");
    open();
    QList<QUrl> opened;
    QObject::connect(view.get(), &FilesView::openFileRequested, [&](const QUrl &u) { opened << u; });
    click(row("notes.txt"));
    // The signal is emitted while the click is being delivered, so no wait is needed.
    EXPECT_EQ(opened, QList<QUrl>({ url("notes.txt") }));
    click(row("src"));
    ASSERT_TRUE(waitUntil([&] { return tree.expandedPaths().contains(url("src")); }));
    click(row("src"));
    ASSERT_TRUE(waitUntil([&] { return !tree.expandedPaths().contains(url("src")); }));

    // Escape leaves the name; a click on the row being renamed does nothing.
    view->startRename(url("notes.txt"));
    ASSERT_TRUE(waitUntil([&] { return view->renameField() && view->renameField()->isVisible(); }));
    EXPECT_EQ(view->renameField()->text(), "notes.txt");
    click(row("notes.txt"));
    // Still 1 from the first click: clicking the row under rename did not open the file again.
    EXPECT_EQ(opened.size(), 1);
    view->renameField()->setText("other.txt");
    {
        // For a real key Qt sends ShortcutOverride before KeyPress, so both are sent here in that
        // order.
        QKeyEvent escape(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(view->renameField(), &escape);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(view->renameField(), &press);
    }
    EXPECT_FALSE(tree.renamingURL());
    // The rename state ends at once, but the field goes away later. Waiting for that keeps the
    // next rename from picking up the old field.
    ASSERT_TRUE(waitUntil([&] { return !view->renameField(); }));
    EXPECT_TRUE(exists(root + "/notes.txt"));

    // Return renames.
    view->startRename(url("notes.txt"));
    ASSERT_TRUE(waitUntil([&] { return view->renameField() != nullptr; }));
    view->renameField()->setText("renamed.txt");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view->renameField(), &enter);
    settle();
    EXPECT_TRUE(exists(root + "/renamed.txt"));
    EXPECT_FALSE(exists(root + "/notes.txt"));
    // Once the rename is done on disk, the new row and the removal of the field may still be on
    // their way.
    ASSERT_TRUE(waitUntil([&] { return row("renamed.txt").isValid() && !view->renameField(); }));
}

TEST_F(FilesViewTest, MenusCopyThePathAndNewFoldersAndTrashReportFailures)
{
    write(root + "/notes.txt");
    write(root + "/src/main.c");
    open();
    // Builds a new menu on each call, because the items depend on the row and on the clipboard at
    // that moment.
    auto titles = [&](const QString &relative) {
        std::unique_ptr<QMenu> menu(view->makeContextMenu(row(relative), nullptr));
        QStringList out;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                out << action->text();
        return out;
    };
    EXPECT_TRUE(titles("notes.txt").contains("Open in Editor"));
    EXPECT_FALSE(titles("src").contains("Open in Editor"));
    EXPECT_FALSE(titles("src").contains("Paste"));
    tree.setClipboard(FileClipboardOperation::copy(url("notes.txt")));
    EXPECT_TRUE(titles("src").contains("Paste"));
    EXPECT_FALSE(titles("notes.txt").contains("Paste"));

    // Kept beyond this loop, since New Folder is triggered from the same menu further down.
    std::unique_ptr<QMenu> menu(view->makeContextMenu(row("notes.txt"), nullptr));
    for (QAction *action : menu->actions())
        if (action->text() == "Copy as Pathname")
            action->trigger();
    // The clipboard gets a plain path, not a file URL.
    EXPECT_EQ(QApplication::clipboard()->text(), root + "/notes.txt");

    // New Folder on a file: beside it; spaces around are trimmed; a bad name is refused in place.
    for (QAction *action : menu->actions())
        if (action->text() == "New Folder")
            action->trigger();
    // The trigger returns while the dialog is still open, which lets the test fill it in from
    // here.
    ASSERT_TRUE(view->newFolderDialog());
    auto *field = view->newFolderDialog()->findChild<QLineEdit *>("folderName");
    EXPECT_EQ(field->text(), "untitled folder");
    field->setText("a/b");
    auto *create = view->newFolderDialog()->findChild<QPushButton *>("createButton");
    // A bad name disables the button and shows the reason in the dialog, so the user can correct
    // it there.
    EXPECT_FALSE(create->isEnabled());
    EXPECT_TRUE(view->newFolderDialog()->findChild<QLabel *>("folderNameProblem")->isVisible());
    field->setText("  made  ");
    create->click();
    EXPECT_TRUE(QFileInfo(root + "/made").isDir());

    // A taken name and a vanished item are shown, not only logged.
    EXPECT_FALSE(view->createFolder(QUrl::fromLocalFile(root), "made"));
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QMessageBox *>("filesFailure") != nullptr; }));
    // Removed so that the search after the next failure cannot find this older message.
    delete view->findChild<QMessageBox *>("filesFailure");
    EXPECT_FALSE(view->moveToTrash(url("gone.txt")));
    EXPECT_NE(view->findChild<QMessageBox *>("filesFailure"), nullptr);
}

// Both drops are made before any question is answered, so the conflict over b.txt has to wait
// behind the one over a.txt.
TEST_F(FilesViewTest, ADraggedRowDropsIntoTheFolderUnderThePointerAndConflictsAskInTurn)
{
    write(root + "/a.txt", "new a");
    write(root + "/b.txt", "new b");
    write(root + "/dest/a.txt", "old a");
    write(root + "/dest/b.txt", "old b");
    open();
    QWidget *viewport = view->treeView()->viewport();

    // Plain text carries no file URLs, so the drag is refused even over a folder row.
    QMimeData text;
    text.setText("plain words");
    QDragEnterEvent refused(centre(row("dest")), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                            Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());

    // Sends the enter event before the drop, as Qt does. Entering marks dest as the target, and
    // dropping clears it again.
    auto drop = [&](const QString &relative) {
        auto *data = new QMimeData;
        data->setUrls({ url(relative) });
        const QPoint at = centre(row("dest"));
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(tree.dropTargetURL(), url("dest"));
        QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropEvent);
        EXPECT_TRUE(dropEvent.isAccepted());
        EXPECT_FALSE(tree.dropTargetURL());
        // The events hold a bare pointer to the data, so it is freed after both have been
        // delivered.
        delete data;
    };
    drop("a.txt");
    drop("b.txt");
    settle();
    ASSERT_TRUE(waitUntil([&] { return view->conflictDialog() != nullptr; }));
    auto *box = qobject_cast<QMessageBox *>(view->conflictDialog());
    EXPECT_EQ(box->text(), "A file named \"a.txt\" already exists in this location.");
    // Stop leaves both copies of a.txt as they were and moves on to the next conflict.
    box->findChild<QPushButton *>("stopButton")->click();
    // The next conflict follows; Replace answers it.
    ASSERT_TRUE(waitUntil([&] {
        // There may be a moment with no dialog, so null is checked first. The old box is compared
        // by address alone, as it may already have been deleted.
        auto *next = qobject_cast<QMessageBox *>(view->conflictDialog());
        return next && next != box && next->text().contains("b.txt");
    }));
    qobject_cast<QMessageBox *>(view->conflictDialog())->findChild<QPushButton *>("replaceButton")->click();
    settle();
    EXPECT_TRUE(exists(root + "/a.txt")); // stopped: left alone
    EXPECT_FALSE(exists(root + "/b.txt")); // replaced the old one
    QFile replaced(root + "/dest/b.txt");
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), "new b");
}

TEST_F(FilesViewTest, AnOpenEditedFileMovedToTheTrashHereStaysGoneAndSaveAsksWhere)
{
    OpenFileService files;
    OpenFileService::setShared(&files);
    // Declared after files and before editor, so on leaving the test the editor goes first, then
    // the shared pointer is cleared, and the service goes last.
    struct Restore {
        ~Restore() { OpenFileService::setShared(nullptr); }
    } restore;
    // Records each prompt and alert in order, so comparing the whole list also proves that no
    // overwrite question or failure came up.
    QStringList asked;
    files.setOverwritePrompt([&](const QString &name) {
        asked << "overwrite " + name;
        return true;
    });
    files.setFailureAlert([&](const QString &message, const QString &) { asked << "failure " + message; });
    // Empty means the user cancelled. The prompt captures it by reference, so giving it a value
    // later changes the next reply.
    std::optional<QString> answer;
    files.setSaveLocationPrompt([&](const QString &old) {
        asked << "where " + QFileInfo(old).fileName();
        return answer;
    });
    write(root + "/notes.md", "old\n");
    open();
    const QUuid workspace = QUuid::createUuid();
    ASSERT_TRUE(files.open(url("notes.md"), workspace));
    // The editor is given the workspace id and no file, so the service has to be shared and the
    // file opened beforehand.
    WorkspaceFileEditorViewController editor(workspace);
    editor.resize(500, 300);
    editor.show();
    SaveableTextView *text = editor.textView();
    // Typing at the end makes the text "old\nmine", so the unsaved part can be told from what is
    // on disk.
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "mine");
    const OpenFilePtr file = files.activeFile(workspace);
    ASSERT_TRUE(file->isDirty());

    std::unique_ptr<QMenu> menu(view->makeContextMenu(row("notes.md"), nullptr));
    for (QAction *action : menu->actions())
        if (action->text() == "Move to Trash")
            action->trigger();
    // Checked without a wait: the file has left its place by the time the action returns.
    EXPECT_FALSE(exists(root + "/notes.md"));
    ASSERT_TRUE(waitUntil([&] { return editor.noteText().contains("deleted or renamed"); }))
        << editor.noteText().toStdString();
    EXPECT_EQ(text->toPlainText(), "old\nmine") << "the edits stay in the editor";
    EXPECT_TRUE(file->isDirty());
    // Long enough for the folder watch to look again: the file stays gone.
    QTest::qWait(300);
    EXPECT_TRUE(editor.noteText().contains("deleted or renamed"));

    // Save asks where; cancelling writes nothing, and the old name never comes back.
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    // One question and nothing else: cancelling is not reported as a failure.
    EXPECT_EQ(asked, QStringList({ "where notes.md" }));
    EXPECT_FALSE(exists(root + "/notes.md"));
    EXPECT_TRUE(file->isDirty());

    answer = root + "/kept.md";
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    // The second save asks again, since the cancelled one chose no location. This time the answer
    // is a path, and the text is written there.
    EXPECT_EQ(asked, QStringList({ "where notes.md", "where notes.md" }));
    EXPECT_FALSE(exists(root + "/notes.md"));
    QFile kept(root + "/kept.md");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old\nmine");
    // The editor now follows the new file, so the note about the missing one disappears and the
    // text counts as saved.
    EXPECT_EQ(editor.boundFileURL(), url("kept.md"));
    EXPECT_TRUE(editor.noteText().isEmpty());
    EXPECT_FALSE(file->isDirty());
}

} // namespace
