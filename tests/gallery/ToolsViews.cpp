// The pinned-tool grid in the sidebar: every tool, and five with two hidden; one selected each.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "app/AppSidebarPresenter.h"
#include "model/Profile.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/tools/PinnedTool.h"
#include "ui/tools/PinnedToolsGridView.h"

#include <QHBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the grid from a fixed list, so the gallery leaves the shared settings alone.
class FixedToolsPresenter : public AppSidebarPresenter
{
public:
    // Takes the ids of the tools to leave out; an empty list leaves the grid complete.
    explicit FixedToolsPresenter(QStringList hidden)
        : m_hidden(std::move(hidden))
    {
    }
    // Copies the tools that are not hidden, in the order PinnedTool::all gives them. An id that
    // matches no tool has no effect. The grid belongs to the given parent.
    PinnedToolsWidget *makePinnedTools(const std::optional<QString> &selectedToolId, QWidget *parent) override
    {
        std::vector<PinnedTool> tools;
        for (const PinnedTool &tool : PinnedTool::all())
            if (!m_hidden.contains(tool.id))
                tools.push_back(tool);
        return new PinnedToolsGridView(tools, selectedToolId, parent);
    }

private:
    QStringList m_hidden;
};

// Builds a whole sidebar, not just the grid, so the tools appear in their usual surroundings. The
// models and the view are children of the holder and are deleted with it.
QWidget *sidebarWithTools(GallerySeed &seed, QSize size, const QStringList &hidden, const QString &selected)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    holder->resize(size);
    auto *model = new SidebarViewModel(seed.container().shared_from_this(), holder);
    auto *windowState = new WindowStateModel(holder);
    // The profile is found by name. If the seed has no "Personal" profile, the window state keeps
    // its initial one.
    for (const auto &profile : seed.context().fetch<Profile>())
        if (profile->name() == QStringLiteral("Personal"))
            windowState->setActiveProfileId(profile->id());
    auto *view = new SidebarView(model, windowState, std::make_shared<FixedToolsPresenter>(hidden), holder);
    // Projects are loaded after the profile is set and the view exists, so the view is there when
    // they arrive.
    model->loadProjects();
    // The selection goes through the view's state, which is available only once the view has been
    // built.
    view->state()->setSelectedToolId(selected);
    layout->addWidget(view);
    return holder;
}

QWidget *sidebarAllTools(GallerySeed &seed, QSize size)
{
    return sidebarWithTools(seed, size, {}, QStringLiteral("planner"));
}

QWidget *sidebarFiveTools(GallerySeed &seed, QSize size)
{
    // The selected tool must not be among the hidden ones, or the grid would have nothing to mark
    // as selected.
    return sidebarWithTools(seed, size, { QStringLiteral("pulse"), QStringLiteral("agents") },
                            QStringLiteral("ports"));
}

// Both entries use the same size, so the two grids differ only in their tools and selection.
const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("sidebar-tools-all"), QSize(280, 560), &sidebarAllTools })
    && GalleryRegistry::shared().add(
        { QStringLiteral("sidebar-tools-five"), QSize(280, 560), &sidebarFiveTools });

} // namespace
