#pragma once

#include "model/Workspace.h"
#include "session/ChatActivityState.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

class Profile;
class Project;

// The sidebar's confirmation and row texts, kept apart from the widgets so that they can be
// checked as plain tables.
namespace sidebar_texts {

QString deleteProfileTitle(const Profile *profile);
QString deleteProfileMessage(int projectCount, const QString &configDirPath);
QString removeProjectTitle(const Project *project);
QString removeProjectMessage();
QString archiveWorkspaceTitle(const Workspace *workspace);
QString archiveWorkspaceMessage(const std::optional<SidebarViewModel::WorktreeDirtyStatus> &status);
// Whether archiveWorkspaceMessage warns of uncommitted work (and so the archive may discard it).
bool archiveMessageWarnsOfUncommittedWork(const std::optional<SidebarViewModel::WorktreeDirtyStatus> &status);

QString chatCountText(qint64 count);
QString workspaceSubtitle(const std::optional<QString> &branch, qint64 chatCount, const QDateTime &updatedAt,
                          const QDateTime &now = QDateTime::currentDateTimeUtc());
// "5m ago"-style abbreviated relative time.
QString abbreviatedRelativeTime(const QDateTime &then, const QDateTime &now);
QString pullRequestTooltip(const std::optional<qint64> &number, const std::optional<QString> &stateRaw);
QColor pullRequestDotColor(const std::optional<QString> &stateRaw);
QString workspaceSymbol(ChatActivityState state, bool usesWorktree);
QColor workspaceTint(ChatActivityState state, const std::optional<QColor> &projectColor);
bool isBusy(ChatActivityState state);

// One entry of a project's "Move to Profile" submenu.
struct MoveTarget {
    QUuid profileId;
    QString title;
};
std::vector<MoveTarget> moveTargets(const std::vector<store::Ref<Profile>> &profiles, const Profile *own);

} // namespace sidebar_texts
} // namespace corvane
