/*
 * Answers the sidebar's requests by opening the application's windows and sheets or by building
 * the widgets to place in it. The class keeps no state: each call either reaches a window
 * controller or makes an object under the parent it is given. Sheets are shown with open(), which
 * returns at once, so the caller holds a sheet that is still on screen. A request that cannot be
 * met, such as an unknown help item or a null workspace for the pull request panel, ends quietly.
 */
#include "app/AppSidebarPresenter.h"

#include "app/AppDelegate.h"
#include "app/AppLinks.h"
#include "app/FormWindowController.h"
#include "model/Profile.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/profiles/AddProfileSheetView.h"
#include "ui/profiles/LoginSheetView.h"
#include "ui/profiles/ProfileDotsView.h"
#include "ui/profiles/ProfileHeaderRowView.h"
#include "ui/profiles/RenameProfileSheetView.h"
#include "ui/sourcecontrol/ConnectPRWindowController.h"
#include "ui/tools/PinnedToolsGridView.h"
#include "ui/windows/ImportWindowController.h"

#include <QHash>

namespace corvane {

// The tools are read anew at each call. With none visible the caller gets null, not an empty grid,
// and must allow for that.
PinnedToolsWidget *AppSidebarPresenter::makePinnedTools(const std::optional<QString> &selectedToolId,
                                                        QWidget *parent)
{
    const std::vector<PinnedTool> tools = PinnedTool::visibleTools();
    if (tools.empty())
        return nullptr;
    return new PinnedToolsGridView(tools, selectedToolId, parent);
}

QUrl AppSidebarPresenter::helpAddress(const QString &item) const
{
    // Built on the first call and kept. Items match exactly, case included: "Blog" finds its key,
    // while "blog" gives an empty URL.
    static const QHash<QString, QString> keys {
        { QStringLiteral("Website"), QString::fromLatin1(AppLinks::websiteKey) },
        { QStringLiteral("Roadmap"), QString::fromLatin1(AppLinks::roadmapKey) },
        { QStringLiteral("Donate"), QString::fromLatin1(AppLinks::donateKey) },
        { QStringLiteral("Blog"), QString::fromLatin1(AppLinks::blogKey) },
    };
    const auto key = keys.constFind(item);
    return key == keys.constEnd() ? QUrl() : AppLinks::current().webLink(*key);
}

bool AppSidebarPresenter::hasFeedbackForm() const
{
    return AppDelegate::canShowFeedback();
}

void AppSidebarPresenter::showFeedback(const QString &ticketType, QWidget *)
{
    // Asked again here although hasFeedbackForm() gives the same answer, so a caller that did not
    // ask first opens nothing.
    if (AppDelegate::canShowFeedback())
        FormWindowController::show(ticketType);
}

void AppSidebarPresenter::showConnectPullRequest(const store::Ref<Workspace> &workspace, QWidget *parent)
{
    if (!workspace)
        return;
    // A workspace has one panel at a time: a second request for the same id raises the open one
    // and makes no new connection.
    if (auto *open = ConnectPRWindowController::openPanel(workspace->id())) {
        open->showInFront();
        return;
    }
    // The panel keeps itself until it closes; the link lands only on a workspace still stored.
    auto *controller = ConnectPRWindowController::open(workspace, parent ? parent->window() : nullptr);
    // The slot runs long after this call, when the reference parameter may be gone, so it captures
    // its own Ref. With the controller as context, the connection and that Ref go when the
    // controller does.
    const store::Ref<Workspace> target = workspace;
    QObject::connect(controller, &ConnectPRWindowController::connectChosen, controller,
                     [target](const PRSummary &summary) { linkChosenPullRequest(target, summary); });
}

void AppSidebarPresenter::showSettings(QWidget *)
{
    PreferencesWindowController::show();
}

QDialog *AppSidebarPresenter::showAddProfile(QWidget *parent)
{
    auto *sheet = new AddProfileSheetView(parent);
    sheet->open();
    return sheet;
}

QDialog *AppSidebarPresenter::showRenameProfile(const store::Ref<Profile> &profile, QWidget *parent)
{
    // The name is read at once, so the profile must not be null; only makeHeaderRow() accepts a
    // null one.
    auto *sheet = new RenameProfileSheetView(profile->name(), parent);
    sheet->open();
    return sheet;
}

QDialog *AppSidebarPresenter::showSignIn(const store::Ref<Profile> &profile, QWidget *parent)
{
    auto *sheet = new LoginSheetView(profile->configDirPath(), AgentProfile::from(profile),
                                     AgentType::claudeCode, parent);
    // The sheet deletes itself once closed, and done() counts as closing. Callers should hold the
    // returned pointer weakly.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissal ends the dialog with 0, the value of QDialog::Rejected, so the result code does
    // not tell whether the sign-in worked.
    QObject::connect(sheet, &LoginSheetView::onDismiss, sheet, [sheet] { sheet->done(0); });
    sheet->open();
    return sheet;
}

ProfileDotsWidget *AppSidebarPresenter::makeProfileDots(const std::vector<store::Ref<Profile>> &profiles,
                                                        const std::optional<QUuid> &activeId, QWidget *parent)
{
    return new ProfileDotsView(profiles, activeId, parent);
}

QWidget *AppSidebarPresenter::makeHeaderRow(const store::Ref<Profile> &profile, QWidget *parent)
{
    // An empty widget stands in for a missing profile, so the caller can place the result without
    // a null check.
    if (!profile)
        return new QWidget(parent);
    return ProfileHeaderRowView::forSidebar(profile, parent);
}

void AppSidebarPresenter::showImport(const store::Ref<Project> &project,
                                     std::shared_ptr<store::ModelContainer> container, QWidget *,
                                     std::function<void(const ImportedWorkspaces &)> onImported)
{
    ImportWindowController::open(project, std::move(container),
                                 [onImported = std::move(onImported)](const ImportWindowResult &result) {
                                     ImportedWorkspaces imported;
                                     imported.workspaceIds = result.workspaceIds;
                                     QStringList lines;
                                     // The failure text comes first and the notices follow, one
                                     // per line: a failure and two notices join into three
                                     // entries, and with neither the notice stays empty.
                                     if (result.failures > 0)
                                         lines << ImportWindowViewModel::failureText(result.failures);
                                     lines << result.notices;
                                     imported.notice = lines.join(QLatin1Char('\n'));
                                     if (onImported)
                                         onImported(imported);
                                 });
}

} // namespace corvane
