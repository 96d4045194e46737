/*
 * Builds the sidebar's dialog titles and messages, row subtitles, tooltips, symbols and colours
 * from the values passed in. The functions keep no changing state and can be called in any order;
 * the current time is a parameter too, so relative times can be checked with fixed dates. A
 * missing profile, project, workspace, number or state gets a fallback text or colour. The row
 * texts build on one another: the subtitle joins the chat count to the relative time, and the
 * symbol asks isBusy first.
 */
#include "ui/sidebar/SidebarTexts.h"

#include "model/Profile.h"
#include "model/Project.h"

#include <QCoreApplication>

namespace corvane::sidebar_texts {

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Carries its own spaces, so the parts of a subtitle are joined without adding more.
const QString bullet = QStringLiteral(" \u2022 ");

} // namespace

QString deleteProfileTitle(const Profile *profile)
{
    if (!profile)
        return QStringLiteral("Delete Profile?");
    return QStringLiteral("Delete ") + quoted(profile->name()) + QLatin1Char('?');
}

QString deleteProfileMessage(int projectCount, const QString &configDirPath)
{
    QString first;
    if (projectCount == 1)
        first = QStringLiteral("1 project will be moved to the default profile.");
    else if (projectCount >= 2)
        first = QString::number(projectCount) + QStringLiteral(" projects will be moved to the default profile.");
    else
        first = QStringLiteral("No projects are linked to this profile.");
    // The quoted words name a button of SidebarView::deleteProfileConfirmation; when that label
    // changes, this sentence has to change with it.
    return first + QStringLiteral(" Choose ") + quoted(QStringLiteral("Delete Profile and Files"))
         + QStringLiteral(" to also remove the on-disk Claude Code config directory at ") + configDirPath
         + QLatin1Char('.');
}

QString removeProjectTitle(const Project *project)
{
    return QStringLiteral("Remove ") + quoted(project ? project->name() : QStringLiteral("Project")) + QLatin1Char('?');
}

QString removeProjectMessage()
{
    return QStringLiteral(
        "This will remove the project and all its chats from Corvane, and delete the worktree "
        "folders of its workspaces. Worktrees with uncommitted changes or commits on no branch, "
        "and worktrees git cannot remove, are kept. The project folder and its branches will "
        "not be deleted.");
}

QString archiveWorkspaceTitle(const Workspace *workspace)
{
    return QStringLiteral("Archive ") + quoted(workspace ? workspace->name() : QStringLiteral("Workspace"))
         + QLatin1Char('?');
}

// No status, or one with unpushed commits alone, gives false.
bool archiveMessageWarnsOfUncommittedWork(const std::optional<SidebarViewModel::WorktreeDirtyStatus> &status)
{
    return status && status->hasUncommittedChanges;
}

// No status and a clean worktree both get the plain text. Otherwise the warning names what was
// found: changes with 0 commits give "uncommitted changes", changes with 3 give "uncommitted
// changes and 3 unpushed commits", and 1 commit alone gives "1 unpushed commit".
QString archiveWorkspaceMessage(const std::optional<SidebarViewModel::WorktreeDirtyStatus> &status)
{
    const QString plain = QStringLiteral("This will archive the workspace and all its chats, and remove its worktree. "
                                         "Any uncommitted changes will be lost.");
    if (!status)
        return plain;
    const qint64 commits = status->unpushedCommitCount;
    if (!status->hasUncommittedChanges && commits < 1)
        return plain;
    const QString lead = QStringLiteral("This will archive the workspace and all its chats, and remove the worktree.\n\n"
                                        "\u26A0\uFE0F This worktree has ");
    const QString tail = QStringLiteral(". The worktree removal is permanent and cannot be undone.");
    const QString unpushed
        = QString::number(commits) + QStringLiteral(" unpushed commit") + (commits == 1 ? QString() : QStringLiteral("s"));
    if (status->hasUncommittedChanges && commits < 1)
        return lead + QStringLiteral("uncommitted changes") + tail;
    if (status->hasUncommittedChanges)
        return lead + QStringLiteral("uncommitted changes and ") + unpushed + tail;
    return lead + unpushed + tail;
}

QString chatCountText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 chat") : QString::number(count) + QStringLiteral(" chats");
}

// Each step divides with the remainder dropped, so 7199 seconds read "1 hr. ago" and 45 days "1
// mo. ago". Months count 30 days and years 365, so 364 days still read "12 mo. ago". An invalid
// date makes secsTo return 0, which reads "0 sec. ago".
QString abbreviatedRelativeTime(const QDateTime &then, const QDateTime &now)
{
    const qint64 seconds = then.secsTo(now);
    // A time ahead of now is given in minutes, at least one: 30 seconds ahead gives 0 by division
    // and is raised to "in 1 min.".
    if (seconds < 0)
        return QStringLiteral("in %1 min.").arg(std::max<qint64>(1, -seconds / 60));
    if (seconds < 60)
        return QStringLiteral("%1 sec. ago").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min. ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 hr. ago").arg(seconds / 3600);
    if (seconds < 7 * 86400)
        return QStringLiteral("%1 day%2 ago").arg(seconds / 86400).arg(seconds / 86400 == 1 ? "" : "s");
    if (seconds < 30 * 86400)
        return QStringLiteral("%1 wk. ago").arg(seconds / (7 * 86400));
    if (seconds < 365 * 86400)
        return QStringLiteral("%1 mo. ago").arg(seconds / (30 * 86400));
    return QStringLiteral("%1 yr. ago").arg(seconds / (365 * 86400));
}

// With branch "main", 3 chats and an update two minutes ago this gives "main • 3 chats • 2 min.
// ago"; without a branch it starts at the chat count.
QString workspaceSubtitle(const std::optional<QString> &branch, qint64 chatCount, const QDateTime &updatedAt,
                          const QDateTime &now)
{
    const QString rest = chatCountText(chatCount) + bullet + abbreviatedRelativeTime(updatedAt, now);
    return branch ? *branch + bullet + rest : rest;
}

QString pullRequestTooltip(const std::optional<qint64> &number, const std::optional<QString> &stateRaw)
{
    const QString prefix = number ? QStringLiteral("#") + QString::number(*number) : QStringLiteral("PR");
    QString word = QStringLiteral("Linked");
    static const QStringList known
        = { QStringLiteral("open"), QStringLiteral("draft"), QStringLiteral("closed"), QStringLiteral("merged") };
    // The match is exact, so an unknown state or another letter case keeps "Linked". Number 12
    // with "merged" gives "#12 · Merged"; neither value gives "PR · Linked".
    if (stateRaw && known.contains(*stateRaw))
        word = stateRaw->left(1).toUpper() + stateRaw->mid(1);
    return prefix + QStringLiteral(" \u00B7 ") + word;
}

// An empty optional equals no string, so a missing state falls through to grey, as do "draft" and
// unknown states.
QColor pullRequestDotColor(const std::optional<QString> &stateRaw)
{
    if (stateRaw == QStringLiteral("open"))
        return QColor(0x34, 0xc7, 0x59);
    if (stateRaw == QStringLiteral("closed"))
        return QColor(0xff, 0x3b, 0x30);
    if (stateRaw == QStringLiteral("merged"))
        return QColor(0xaf, 0x52, 0xde);
    return QColor(0x8e, 0x8e, 0x93);
}

bool isBusy(ChatActivityState state)
{
    return state == ChatActivityState::processing || state == ChatActivityState::waitingForPermission;
}

QString workspaceSymbol(ChatActivityState state, bool usesWorktree)
{
    if (isBusy(state))
        return QStringLiteral("rays");
    return usesWorktree ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("square.stack");
}

// Live activity outranks the project's colour: green while processing, orange while waiting for
// permission. An idle workspace takes a valid project colour, else blue.
QColor workspaceTint(ChatActivityState state, const std::optional<QColor> &projectColor)
{
    if (state == ChatActivityState::processing)
        return QColor(0x34, 0xc7, 0x59);
    if (state == ChatActivityState::waitingForPermission)
        return QColor(0xff, 0x95, 0x00);
    if (projectColor && projectColor->isValid())
        return *projectColor;
    return QColor(0x00, 0x7a, 0xff);
}

// Keeps the order of the profiles and leaves out the one the project is in; with a null own
// profile the whole list is offered.
std::vector<MoveTarget> moveTargets(const std::vector<store::Ref<Profile>> &profiles, const Profile *own)
{
    std::vector<MoveTarget> targets;
    for (const auto &profile : profiles) {
        if (own && profile->id() == own->id())
            continue;
        targets.push_back({ profile->id(),
                            profile->name() + (profile->isDefault() ? QStringLiteral(" (Default)") : QString()) });
    }
    return targets;
}

} // namespace corvane::sidebar_texts
