// The Files tab: an open folder, a row being renamed, and a drop onto a folder.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "git/OpenFileService.h"
#include "platform/Coro.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/files/FilesView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Creates the missing parent folders first, as QFile doesn't. Opening for writing empties an
// existing file, so calling this again for the same path leaves the same content.
void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("text\n");
}

// A tab over a small project folder with "src" open; the model belongs to the tab.
FilesView *makeTab(GallerySeed &seed)
{
    // A subfolder of its own, so the tree lists these files and not whatever else the seed's
    // folder holds.
    const QString root = seed.folder() + QStringLiteral("/corvane");
    for (const char *name : { "src/main.cpp", "src/app/Window.cpp", "src/app/Window.h", "src/Files.cpp",
                              "tests/WindowTest.cpp", "docs/guide.md", "CMakeLists.txt", "README.md" })
        writeFile(root + QLatin1Char('/') + QLatin1String(name));
    auto *tree = new FileTreeViewModel;
    tree->setRootURL(QUrl::fromLocalFile(root));
    // The first load has to be finished here, because the loop below walks the root's children.
    runBlocking(tree->reloadAndWait(), 10000);
    for (const auto &node : *tree->rootNode()->children) {
        if (node->name == QLatin1String("src"))
            tree->toggleExpansion(node);
    }
    // Opening "src" starts work that ends in a later event loop turn. Rendering before the count
    // is back at zero could show the folder without its files.
    while (tree->runningOperations() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto *view = new FilesView(tree);
    // The tree was made without a parent; from here on it is deleted along with the view.
    tree->setParent(view);
    view->render();
    return view;
}

// Builds the URL from the tree's own root, so it matches the row's. With the root at
// /tmp/a/corvane, "docs" gives /tmp/a/corvane/docs.
QUrl urlIn(FilesView *view, const QString &relative)
{
    return QUrl::fromLocalFile(view->fileTreeVM()->rootURL()->toLocalFile() + QLatin1Char('/') + relative);
}

QWidget *openFolder(GallerySeed &seed, QSize)
{
    return makeTab(seed);
}

QWidget *renaming(GallerySeed &seed, QSize)
{
    FilesView *view = makeTab(seed);
    // The file lies in "src", which makeTab has opened, so its row exists and can turn into an
    // edit field. The second render is needed to show the change.
    view->startRename(urlIn(view, QStringLiteral("src/main.cpp")));
    view->render();
    return view;
}

QWidget *dropTarget(GallerySeed &seed, QSize)
{
    FilesView *view = makeTab(seed);
    // Sets the state a drag would set, with no drag taking place.
    view->fileTreeVM()->setDropTargetURL(urlIn(view, QStringLiteral("docs")));
    view->render();
    return view;
}

QWidget *rootDropTarget(GallerySeed &seed, QSize)
{
    FilesView *view = makeTab(seed);
    // The root's own URL as the target stands for a drop on the tree as a whole rather than on one
    // of its folders.
    view->fileTreeVM()->setDropTargetURL(view->fileTreeVM()->rootURL());
    view->render();
    return view;
}

// The two paths share the file name, which is the conflict being asked about; nothing here creates
// either file. The dialog is returned without being run, so it doesn't block.
QWidget *conflict(GallerySeed &, QSize)
{
    return FilesView::makeConflictDialog(
        { QUrl::fromLocalFile(QStringLiteral("/tmp/report.txt")),
          QUrl::fromLocalFile(QStringLiteral("/home/user/src/corvane/report.txt")), false },
        nullptr);
}

QWidget *editor(GallerySeed &seed, QSize)
{
    const QString path = seed.folder() + QStringLiteral("/editor/Window.cpp");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("#include \"Window.h\"\n\n// The main window: sidebar, content and inspector.\n"
                   "Window::Window(QWidget *parent)\n    : QMainWindow(parent)\n{\n"
                   "    setWindowTitle(QStringLiteral(\"Corvane\"));\n    resize(1200, 800);\n}\n");
    }
    // Writes out what is still buffered, so the service opens a complete file.
    file.close();
    // The file is opened under this id and the controller is made with the same one, which is how
    // it finds the file. A new id on each call keeps the editor entries apart.
    const QUuid workspace = QUuid::createUuid();
    OpenFileService::shared().open(QUrl::fromLocalFile(path), workspace);
    return new WorkspaceFileEditorViewController(workspace);
}

// A file with a line too long to edit: read-only, in rows, with the notice saying why.
QWidget *editorLongLine(GallerySeed &seed, QSize)
{
    const QString path = seed.folder() + QStringLiteral("/editor/bundle.min.js");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("/* bundle */\n");
        // No line break is written inside the loop, so all 700 functions end up on one line. Each
        // takes 27, 29 or 31 characters, depending on whether its number has one, two or three
        // digits, which makes 270 + 2610 + 18600 = 21480 in total.
        for (int i = 0; i < 700; ++i)
            file.write("function f" + QByteArray::number(i) + "(a){return a+" + QByteArray::number(i) + "};");
        file.write("\n");
    }
    file.close();
    const QUuid workspace = QUuid::createUuid();
    OpenFileService::shared().open(QUrl::fromLocalFile(path), workspace);
    return new WorkspaceFileEditorViewController(workspace);
}

// The calls are chained with &&, so they run in this order, and an add that returned false would
// keep the ones after it from running.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("files-open-folder"), QSize(360, 420), &openFolder })
    && GalleryRegistry::shared().add({ QStringLiteral("files-renaming"), QSize(360, 420), &renaming })
    && GalleryRegistry::shared().add({ QStringLiteral("files-drop-folder"), QSize(360, 420), &dropTarget })
    && GalleryRegistry::shared().add({ QStringLiteral("files-drop-root"), QSize(360, 420), &rootDropTarget })
    && GalleryRegistry::shared().add({ QStringLiteral("files-conflict"), QSize(440, 180), &conflict })
    && GalleryRegistry::shared().add({ QStringLiteral("files-editor"), QSize(560, 300), &editor })
    && GalleryRegistry::shared().add({ QStringLiteral("files-editor-long-line"), QSize(560, 300), &editorLongLine });

} // namespace
