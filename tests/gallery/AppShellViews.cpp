// The application shell: an empty main window and the empty-workspace overlay.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "platform/store/ModelContainer.h"
#include "ui/chat/EmptyWorkspaceView.h"

#include <QMainWindow>

using namespace corvane;
using namespace corvane::gallery;

namespace {

QWidget *emptyMainWindow(GallerySeed &seed, QSize size)
{
    auto *controller = new MainWindowController(seed.container().shared_from_this(), 1);
    controller->splitViewController()->setAnimationDuration(0);
    QMainWindow *window = controller->window();
    // The gallery owns the window; the controller goes with it.
    QObject::connect(window, &QObject::destroyed, controller, &QObject::deleteLater);
    window->setMinimumSize(0, 0);
    window->resize(size);
    return window;
}

QWidget *emptyWorkspace(GallerySeed &, QSize)
{
    return new ui::EmptyWorkspaceView(QStringLiteral("Feature Login"));
}

const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("app-empty-main-window"), QSize(1200, 800), &emptyMainWindow })
    && GalleryRegistry::shared().add(
        { QStringLiteral("chat-empty-workspace"), QSize(640, 480), &emptyWorkspace });

} // namespace
