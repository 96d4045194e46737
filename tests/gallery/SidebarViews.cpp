// The sidebar: two profiles (one signed out), every activity state, a linked pull request, an
// empty page, both confirmations and the rename sheet.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "app/AppSidebarPresenter.h"

#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/NotificationCenter.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/RenameWorkspaceSheetView.h"
#include "ui/sidebar/SidebarView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMessageBox>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the sidebar, its confirmations and the rename sheet from seeded data. Workspaces are
// fetched, narrowed to one profile by name and sorted by project order and then their own, because
// the builders pick them by position; "Personal" therefore needs at least four. Sidebar builders
// change and save the data, create the view in a holder, and only then post activity or select a
// row, so the view is there to react. Confirmations and the rename sheet need no sidebar and take
// a workspace, project or profile directly.
std::vector<store::Ref<Workspace>> workspacesOf(GallerySeed &seed, const QString &profileName)
{
    std::vector<store::Ref<Workspace>> out;
    for (const auto &workspace : seed.context().fetch<Workspace>()) {
        const auto project = workspace->project();
        if (project && project->profile() && project->profile()->name() == profileName)
            out.push_back(workspace);
    }
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return std::pair(a->project()->sortOrder(), a->sortOrder()) < std::pair(b->project()->sortOrder(), b->sortOrder());
    });
    return out;
}

// Announces a state for the workspace's first active chat through the shared notification center,
// so the workspace must have at least one. A sidebar created after the post would miss it.
void postActivity(const store::Ref<Workspace> &workspace, ChatActivityState state)
{
    const auto chats = workspace->activeChats();
    NotificationCenter::shared().post(QStringLiteral("chatActivityStateDidChange"),
                                      { { QStringLiteral("chatId"), QVariant::fromValue(chats.front()->id()) },
                                        { QStringLiteral("state"), QVariant::fromValue(state) } });
}

// A sidebar with its own model and window state, all owned by the returned widget.
SidebarView *makeSidebar(GallerySeed &seed, QWidget *holder, const QString &profileName)
{
    // Sharing the container this way requires that a shared pointer already owns it.
    auto *model = new SidebarViewModel(seed.container().shared_from_this(), holder);
    auto *windowState = new WindowStateModel(holder);
    // The active profile is chosen before the view is built, so the view opens on it. Without a
    // matching name none is set; with duplicates the last one wins.
    for (const auto &profile : seed.context().fetch<Profile>())
        if (profile->name() == profileName)
            windowState->setActiveProfileId(profile->id());
    auto *view = new SidebarView(model, windowState, std::make_shared<AppSidebarPresenter>(), holder);
    return view;
}

// Provides the parent that makeSidebar() needs before a view exists. Margins are zero so the
// sidebar fills the requested size, and callers add the view to the layout themselves.
QWidget *hold(QSize size)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    holder->resize(size);
    return holder;
}

QWidget *sidebarActivity(GallerySeed &seed, QSize size)
{
    auto workspaces = workspacesOf(seed, QStringLiteral("Personal"));
    // This workspace carries both a merged pull request and, further down, a permission request,
    // so the two marks are seen on one row.
    workspaces[1]->setPrURL(QStringLiteral("https://github.com/example/corvane/pull/42"));
    workspaces[1]->setPrNumber(42);
    workspaces[1]->setPrStateRaw(QStringLiteral("merged"));
    workspaces[2]->setAutomationStatusRaw(QStringLiteral("implementing"));
    workspaces[2]->setName(QStringLiteral("A very long workspace name that cannot fit in the sidebar"));
    // Saved before the sidebar is made, so a model that reads the store sees these edits.
    seed.context().save();
    QWidget *holder = hold(size);
    SidebarView *view = makeSidebar(seed, holder, QStringLiteral("Personal"));
    holder->layout()->addWidget(view);
    // Positions 0 to 2 each get a different activity, while 3 gets none and is selected instead,
    // keeping the selection apart from the activity marks.
    postActivity(workspaces[0], ChatActivityState::processing);
    postActivity(workspaces[1], ChatActivityState::waitingForPermission);
    postActivity(workspaces[2], ChatActivityState::completed);
    view->model()->setSelectedWorkspaceId(workspaces[3]->id());
    // Lets work queued by the posts and the selection reach the view before it is returned.
    QCoreApplication::processEvents();
    return holder;
}

QWidget *sidebarSignedOut(GallerySeed &seed, QSize size)
{
    QWidget *holder = hold(size);
    SidebarView *view = makeSidebar(seed, holder, QStringLiteral("Work"));
    holder->layout()->addWidget(view);
    // The state is put straight on the page, so the seeded profile itself is left unchanged.
    view->currentPage()->setSignedOut(true);
    return holder;
}

// A new profile with no projects gives the empty page. It is saved before makeSidebar() looks it
// up by name, so that name must not belong to a seeded profile.
QWidget *sidebarEmpty(GallerySeed &seed, QSize size)
{
    auto profile = seed.context().insert(store::make<Profile>(
        QUuid::createUuid(), QStringLiteral("Side Projects"), QStringLiteral("/home/user/.corvane/side"), std::nullopt,
        QStringLiteral("#34C759"), 2, GallerySeed::now(), GallerySeed::now(), std::nullopt, false, std::nullopt));
    seed.context().save();
    QWidget *holder = hold(size);
    SidebarView *view = makeSidebar(seed, holder, profile->name());
    holder->layout()->addWidget(view);
    return holder;
}

QWidget *archiveConfirmation(GallerySeed &seed, QSize)
{
    auto workspace = workspacesOf(seed, QStringLiteral("Personal"))[1];
    // The dirty status is made up here, so no worktree has to be inspected or modified to show the
    // warning.
    return SidebarView::archiveConfirmation(workspace, SidebarViewModel::WorktreeDirtyStatus { true, 3 }, nullptr);
}

// The project is reached through a workspace, and workspacesOf() has already dropped any workspace
// without a project or profile, so neither link needs a null check here or in the profile
// confirmation.
QWidget *removeConfirmation(GallerySeed &seed, QSize)
{
    return SidebarView::removeProjectConfirmation(workspacesOf(seed, QStringLiteral("Personal"))[0]->project(),
                                                  nullptr);
}

QWidget *deleteProfileConfirmation(GallerySeed &seed, QSize)
{
    return SidebarView::deleteProfileConfirmation(workspacesOf(seed, QStringLiteral("Personal"))[0]->project()->profile(),
                                                  nullptr);
}

QWidget *renameSheet(GallerySeed &seed, QSize)
{
    return new RenameWorkspaceSheetView(workspacesOf(seed, QStringLiteral("Personal"))[1]);
}

// Joined with &&, so registration stops at the first add() that yields false.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("sidebar-activity"), QSize(280, 560), &sidebarActivity })
   && GalleryRegistry::shared().add({ QStringLiteral("sidebar-signed-out"), QSize(280, 560), &sidebarSignedOut })
   && GalleryRegistry::shared().add({ QStringLiteral("sidebar-empty-page"), QSize(280, 560), &sidebarEmpty })
   && GalleryRegistry::shared().add(
       { QStringLiteral("sidebar-archive-confirmation"), QSize(460, 240), &archiveConfirmation })
   && GalleryRegistry::shared().add(
       { QStringLiteral("sidebar-remove-confirmation"), QSize(460, 200), &removeConfirmation })
   && GalleryRegistry::shared().add(
       { QStringLiteral("sidebar-delete-profile-confirmation"), QSize(520, 220), &deleteProfileConfirmation })
   && GalleryRegistry::shared().add({ QStringLiteral("sidebar-rename-sheet"), QSize(360, 160), &renameSheet });

} // namespace
