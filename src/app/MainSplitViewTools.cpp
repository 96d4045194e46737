// The tool pages the window builds for the pinned tools: each visit gets a new page whose
// callbacks hold the window weakly.

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"

#include "services/PortService.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/tools/PortOverviewToolView.h"
#include "ui/tools/PulseToolViewController.h"

namespace corvane {

// Matches the tool name exactly, case included, and returns nullptr for a name it doesn't build,
// so the caller has to test the result. Nothing here keeps the page: it goes out as a raw pointer.
QWidget *MainSplitViewController::buildBuiltToolPage(const QString &tool)
{
    const QPointer<MainSplitViewController> self(this);
    // Both branches share these callbacks. The QPointer turns null once the controller is
    // destroyed, so a late signal does nothing; passing `this` as context also makes Qt drop the
    // connections then.
    const auto toggle = [self] {
        if (self)
            self->toggleSidebar();
    };
    const auto close = [self] {
        if (self)
            self->showEmptyState();
    };
    if (tool == QLatin1String("ports")) {
        auto *page = new PortOverviewToolView(m_windowState, m_sidebarModel, new PortService);
        page->setMinimumWidth(contentMinimum);
        connect(page, &PortOverviewToolView::toggleSidebar, this, toggle);
        connect(page, &PortOverviewToolView::close, this, close);
        return page;
    }
    if (tool == QLatin1String("pulse")) {
        auto *page = new PulseToolViewController(m_container, m_windowState);
        connect(page, &PulseToolViewController::toggleSidebar, this, toggle);
        connect(page, &PulseToolViewController::close, this, close);
        // The chat's id comes with the signal and is passed on unchanged.
        connect(page, &PulseToolViewController::restoreAndNavigateToChat, this, [self](const QUuid &chatId) {
            if (self)
                self->restoreAndNavigateToChat(chatId);
        });
        return page;
    }
    return nullptr;
}

} // namespace corvane
