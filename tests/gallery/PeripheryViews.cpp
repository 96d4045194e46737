// The start-up greeting (one frame, held still, as it begins to fade out over its window) and the
// about window's content.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "app/AboutWindowController.h"
#include "app/AppLinks.h"
#include "app/LaunchGreetingView.h"

#include <QTime>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds two pages that do not touch the seed: the launch greeting held at one frame, and the
// about window's content with fixed version texts and links.
QWidget *launchGreeting(GallerySeed &, QSize size)
{
    auto *window = new QWidget;
    window->setAutoFillBackground(true);
    window->resize(size);
    // The time and name are fixed, so the words of the greeting do not change with the hour at
    // which the page is drawn. The window is the view's parent and deletes it.
    auto *view = new LaunchGreetingView(LaunchGreetingView::greeting(QTime(9, 30), QStringLiteral("Ada")), window);
    view->setTimings(LaunchTimings::immediate());
    view->startAnimation();
    view->showGreeting();
    // The freeze comes after the animation has been started and the greeting shown, as it holds
    // the state those calls lead to.
    view->freezeAt(4.2, 0.85);
    return window;
}

QWidget *aboutWindow(GallerySeed &, QSize size)
{
    AppLinks links;
    links.version = QStringLiteral("0.1.0");
    links.buildNumber = QStringLiteral("42");
    links.roadmap = QUrl(QStringLiteral("https://corvane.example.org/roadmap"));
    links.donate = QUrl(QStringLiteral("https://corvane.example.org/donate"));
    QWidget *view = AboutWindowController::makeAboutView(links);
    view->setAutoFillBackground(true);
    view->resize(size);
    return view;
}

// The about page takes its size from the controller, so it follows the real window if that
// changes.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("app-launch-greeting"), QSize(400, 300), &launchGreeting })
    && GalleryRegistry::shared().add({ QStringLiteral("app-about-window"), AboutWindowController::windowSize,
                                       &aboutWindow });

} // namespace
