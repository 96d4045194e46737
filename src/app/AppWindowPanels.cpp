/*
 * Opens or closes the quick-search panel of one window and sends that window to the workspace or
 * message chosen in it. The panel is a direct child of the split view controller, found again by
 * its object name, so each window has its own and no pointer is kept here.
 */
#include "app/AppWindowPanels.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "ui/windows/QuickSearchWindowController.h"

#include <QPointer>
#include <QSplitter>
#include <QWidget>

namespace corvane {

namespace {

const QString kQuickSearch = QStringLiteral("quickSearchWindowController");

} // namespace

void AppWindowPanels::toggleQuickSearch(MainSplitViewController &window)
{
    auto *open = window.findChild<QuickSearchWindowController *>(kQuickSearch, Qt::FindDirectChildrenOnly);
    // Visibility decides, not existence: a closed panel may still be a child.
    if (open && open->isVisible()) {
        open->close();
        return;
    }
    // A fresh panel each time, in place of the one before.
    delete open;
    QWidget *frame = window.view() ? window.view()->window() : nullptr;
    // Held weakly, so a result that arrives after the window has gone is dropped.
    QPointer<MainSplitViewController> owner(&window);
    auto *controller = new QuickSearchWindowController(
        window.modelContainer(), frame,
        [owner](const SearchResult &result) {
            if (!owner)
                return;
            if (result.kind == SearchResult::Kind::workspace)
                owner->navigateToWorkspace(result.workspace.id);
            else
                owner->navigateToMessage(result.message.id, result.message.chatId);
        },
        &window);
    controller->setObjectName(kQuickSearch);
    controller->show();
}

} // namespace corvane
