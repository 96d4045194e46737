/*
 * Fills menus supplied by the caller with the rows for a project or a workspace. Rows go through
 * item(), which ties a click to a callback; most callbacks come from the caller, while opening
 * folders, editors and pull request pages, and disconnecting a pull request, are handled here.
 * Which rows appear is decided once, from the state at build time, so a menu kept open does not
 * follow later changes. Handlers run after the builder has returned, so they capture what they
 * need by value.
 */
#include "ui/sidebar/SidebarMenus.h"

#include "git/IDE.h"
#include "git/InstalledEditors.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/RevealInFileManager.h"
#include "platform/WebLinks.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sidebar/SidebarTexts.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>

namespace corvane {

namespace {

// An empty action still gives an enabled row, whose click does nothing. The menu is the
// connection's context, so the handler goes away with it. The new action is returned for further
// adjustment, such as disabling it.
QAction *item(QMenu &menu, const QString &title, const QString &symbol, const std::function<void()> &action)
{
    QAction *a = menu.addAction(title);
    if (!symbol.isEmpty())
        a->setIcon(design::SymbolIcon::icon(symbol, 14, QApplication::palette().color(QPalette::WindowText)));
    QObject::connect(a, &QAction::triggered, &menu, [action] {
        if (action)
            action();
    });
    return a;
}

} // namespace

void revealFolder(const QString &path)
{
    RevealInFileManager::showFolder(path);
}

void buildProjectMenu(QMenu &menu, const store::Ref<Project> &project, const std::vector<store::Ref<Profile>> &profiles,
                      const ProjectMenuActions &actions)
{
    item(menu, QStringLiteral("Project Overview"), QStringLiteral("chart.bar.doc.horizontal"), actions.showOverview);
    item(menu, QStringLiteral("Project Settings"), QStringLiteral("gearshape"), actions.showSettings);
    menu.addSeparator();
    item(menu, QStringLiteral("New Workspace"), QStringLiteral("plus.message"), actions.newWorkspace);
    item(menu, QStringLiteral("New Worktree Workspace"), QStringLiteral("arrow.triangle.branch"),
         actions.newWorktreeWorkspace);
    item(menu, QStringLiteral("Import Chat..."), QStringLiteral("square.and.arrow.down"), actions.importSession);
    menu.addSeparator();
    // Without a callback the whole section is left out, and without targets too, which avoids an
    // empty submenu and a doubled separator.
    if (actions.moveToProfile) {
        const auto own = project->profile();
        const auto targets = sidebar_texts::moveTargets(profiles, own.get());
        if (!targets.empty()) {
            QMenu *move = menu.addMenu(QStringLiteral("Move to Profile"));
            for (const auto &target : targets) {
                // A target carries an id and a title, but the callback wants the profile itself,
                // so it is looked up again by id.
                store::Ref<Profile> profile;
                for (const auto &p : profiles)
                    if (p->id() == target.profileId)
                        profile = p;
                const auto moveTo = actions.moveToProfile;
                item(*move, target.title, QString(), [moveTo, profile] { moveTo(profile); });
            }
            menu.addSeparator();
        }
    }
    QMenu *openWith = menu.addMenu(QStringLiteral("Open With"));
    const QUrl path = project->path();
    item(*openWith, QStringLiteral("Show in File Manager"), QString(),
         [path] { revealFolder(path.toLocalFile()); });
    item(*openWith, QStringLiteral("Open in Terminal"), QString(), [path] { IDE::openInTerminal(path); });
    // What is known now; the folders are looked through on a worker, never here.
    InstalledEditors &installed = InstalledEditors::shared();
    installed.refreshIfStale();
    // The rows come from this copy, so an editor the worker finds later appears only when a menu
    // is next built.
    const QList<IDE> editors = installed.known();
    if (!editors.isEmpty()) {
        openWith->addSeparator();
        for (const IDE &editor : editors)
            item(*openWith, QStringLiteral("Open in ") + editor.name, QString(),
                 [editor, path] { IDE::open(editor, path); });
    }
    menu.addSeparator();
    item(menu, QStringLiteral("Remove Project"), QStringLiteral("trash"), actions.removeProject);
}

void buildWorkspaceMenu(QMenu &menu, const store::Ref<Workspace> &workspace, bool hasActiveSession, bool isArchiving,
                        const WorkspaceMenuActions &actions)
{
    if (hasActiveSession)
        item(menu, QStringLiteral("Close Sessions"), QStringLiteral("xmark.circle"), actions.closeSessions);
    const auto prURL = workspace->prURL();
    if (!prURL) {
        item(menu, QStringLiteral("Connect Pull Request\u2026"), QStringLiteral("link"), actions.connectPullRequest);
    } else {
        // Being valid is not enough: "pull/7" parses as a relative URL with no scheme or host, so
        // it gets no Open row. Change and Disconnect stay available, so such a value can still be
        // replaced or cleared.
        const QUrl url(*prURL, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
            const auto number = workspace->prNumber();
            // With number 42 the title reads "Open PR #42"; a link stored without a number gets
            // the general title.
            item(menu,
                 number ? QStringLiteral("Open PR #%1").arg(*number) : QStringLiteral("Open Pull Request"),
                 QStringLiteral("arrow.up.right.square"), [url] { openWebAddress(url); });
        }
        item(menu, QStringLiteral("Change Pull Request\u2026"), QStringLiteral("arrow.triangle.2.circlepath"),
             actions.connectPullRequest);
        item(menu, QStringLiteral("Disconnect Pull Request"), QStringLiteral("link.badge.plus"),
             [workspace] { workspace->clearPullRequest(); });
    }
    menu.addSeparator();
    item(menu, QStringLiteral("Rename Workspace\u2026"), QStringLiteral("pencil"), actions.rename);
    // Archive stays visible but greyed out while archiving is under way, unlike Close Sessions,
    // which is left out when it does not apply.
    item(menu, QStringLiteral("Archive Workspace"), QStringLiteral("archivebox"), actions.archive)
        ->setEnabled(!isArchiving);
}

} // namespace corvane
