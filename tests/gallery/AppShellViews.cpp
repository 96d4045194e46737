// The application shell: an empty main window, the empty-workspace overlay and the chat header's
// branch button.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "model/Project.h"
#include "platform/store/ModelContainer.h"
#include "ui/chat/BranchButtonController.h"
#include "ui/chat/EmptyWorkspaceView.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

QWidget *emptyMainWindow(GallerySeed &seed, QSize size)
{
    auto *controller = new MainWindowController(seed.container().shared_from_this(), 1);
    // With no animation, a pane that opens or closes is not caught halfway in the picture.
    controller->splitViewController()->setAnimationDuration(0);
    QMainWindow *window = controller->window();
    // The gallery owns the window; the controller goes with it.
    QObject::connect(window, &QObject::destroyed, controller, &QObject::deleteLater);
    // A resize cannot go below a widget's minimum size, so the minimum is cleared first and the
    // window takes exactly the size asked for.
    window->setMinimumSize(0, 0);
    window->resize(size);
    return window;
}

// A clicked project: its overview page in the real window.
QWidget *projectPage(GallerySeed &seed, QSize size)
{
    QWidget *window = emptyMainWindow(seed, size);
    // emptyMainWindow returns only the window, so its controller is taken from the list of all
    // controllers. This relies on the newest one being last.
    auto *controller = MainWindowController::all().last();
    const auto projects = seed.context().fetch<Project>();
    // A seed without projects leaves the window empty instead of failing.
    if (!projects.empty())
        controller->splitViewController()->showProjectInfo(projects.front());
    return window;
}

QWidget *emptyWorkspace(GallerySeed &, QSize)
{
    return new ui::EmptyWorkspaceView(QStringLiteral("Feature Login"));
}

// Registered during static initialization. The size given with each entry is the picture's size;
// emptyMainWindow applies it to the window itself, while emptyWorkspace ignores it.
const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("app-empty-main-window"), QSize(1200, 800), &emptyMainWindow })
    && GalleryRegistry::shared().add({ QStringLiteral("app-project-page"), QSize(1200, 800), &projectPage })
    && GalleryRegistry::shared().add(
        { QStringLiteral("chat-empty-workspace"), QSize(640, 480), &emptyWorkspace });

} // namespace

// The chat header's branch button: enabled in the project's checkout, fixed in a worktree chat.
namespace {

// Builds one row for each case, with title, button and the button's tooltip written out as text,
// since a still picture cannot show a tooltip. The first row has a branch that can be changed, the
// second a fixed one.
QWidget *branchButtonHeader(GallerySeed &seed, QSize)
{
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("chatHeaderStrip"));
    strip->setAutoFillBackground(true);
    auto *rows = new QVBoxLayout(strip);
    for (const auto &[chatName, branch, fixed] :
         { std::tuple { "Fix login", "feature/login", false }, std::tuple { "Worktree chat", "corvane/fix-tests", true } }) {
        auto *row = new QHBoxLayout;
        auto *title = new QLabel(QString::fromUtf8(chatName), strip);
        title->setFont(design::designFont(design::Size::titleFont, QFont::DemiBold));
        auto *button = new QPushButton(strip);
        button->setFlat(true);
        button->setFont(design::designFont(design::Size::titleFont, QFont::Normal));
        // A fixed branch reads as unavailable.
        QPalette palette = button->palette();
        // Only the disabled text color changes, so the same palette suits both rows and the button
        // that can be used keeps its normal color.
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, design::DesignColors::of(strip).secondary);
        button->setPalette(palette);
        button->setIcon(design::SymbolIcon::icon(QStringLiteral("arrow.triangle.branch"), 12,
                                                 strip->palette().color(QPalette::WindowText)));
        // The button is also the controller's parent, so the two are deleted together and nothing
        // else has to keep the controller.
        auto *controller = new ui::BranchButtonController(button, seed.container().mainContext(), button);
        controller->updateBranchButton(QString::fromUtf8(branch), fixed);
        // The tooltip is read after updateBranchButton, so that the label repeats the text for
        // this row's state.
        auto *hint = new QLabel(button->toolTip(), strip);
        design::useSecondaryTextColor(hint);
        hint->setFont(design::designFont(design::Size::titleFont, QFont::Normal));
        row->addWidget(title);
        row->addWidget(button);
        row->addStretch();
        row->addWidget(hint);
        // The row was made without a parent; adding it here hands it to the strip's layout, which
        // then owns it.
        rows->addLayout(row);
    }
    return strip;
}

// A second constant under its own name: both unnamed namespace blocks are the same namespace
// within this source file, so `registered` is already taken.
const bool branchRegistered = GalleryRegistry::shared().add(
    { QStringLiteral("chat-header-branch-button"), QSize(520, 90), &branchButtonHeader });

} // namespace
