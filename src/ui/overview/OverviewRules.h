#pragma once

#include "git/GitBranch.h"
#include "git/GitFileStatus.h"
#include "model/HygieneColor.h"
#include "session/ChatActivityState.h"
#include "ui/overview/OverviewValues.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvane {

class Project;

// The overview's texts, thresholds and choices, apart from any widget or process.
namespace overview {

// A design colour by name; views resolve it against their palette.
enum class Tint { blue, purple, orange, green, yellow, red, secondary };

Tint tintOf(HygieneColor color);

// Seconds a stored hygiene result stays fresh when the same project is shown again.
inline constexpr qint64 hygieneFreshSeconds = 600;
inline constexpr int staleBranchDays = 90;
// Memory files larger than this are not read.
inline constexpr qint64 memoryFileMaxBytes = 4 * 1024 * 1024;
inline constexpr int memoryPreviewLength = 200;

// Fresh: checked less than 600 s before `now`.
bool isHygieneFresh(const std::optional<QDateTime> &checkedAt, const QDateTime &now);

// First three newline-separated parts joined by single spaces, cut to 200 user-perceived characters.
QString memoryPreview(const QString &content);
// The folder name of a project under ~/.claude/projects: the path with every "/" as "-".
QString autoMemoryFolderName(const QString &projectPath);
// Whether a file of the automatic memory folder is listed besides MEMORY.md.
bool isAutoMemoryNote(const QString &fileName);

// `npm outdated --json` output: a report of 0 for anything that is not a JSON object.
DependencyReport parseNpmOutdated(const QByteArray &output);
// `du -sh` output: the size text before the first tab; none when there is none.
std::optional<QString> parseDiskUsage(const QByteArray &output);

// Hygiene section.
struct HygieneCard {
    QString key; // empty for the disk-usage card, which never opens
    QString title;
    QString value;
    HygieneColor color = HygieneColor::green;
};
QList<HygieneCard> hygieneCards(const Project &project, bool isLoadingDiskUsage);
struct HealthFigure {
    QString value;
    Tint tint = Tint::secondary;
};
HealthFigure healthFigure(const Project &project);
enum class HygieneArea { progress, nothing, grid };
HygieneArea hygieneArea(const Project &project, bool isLoading);
// The key after a tap on `key`: closes the open card, else opens the tapped one.
std::optional<QString> toggledCard(const std::optional<QString> &expanded, const QString &key);
enum class DepsPanel { checking, upToDate, rows, notChecked };
DepsPanel depsPanelState(const std::optional<HygieneDetails> &details, bool isCheckingDependencies);
struct EmptyState {
    QString symbol;
    QString message;
};
EmptyState emptyStateFor(const QString &key);
QString statusLetter(GitFileStatus::GitStatus status);
Tint statusTint(GitFileStatus::GitStatus status);
QString stashLabel(int index);          // "stash@{0}"
QString daysAgoText(int days);          // "1234d ago"
QString processIdText(qint64 pid);      // "PID:4242"
QString versionChangeText(const QString &current, const QString &latest); // "1.0 → 2.0"

// Branches section.
inline constexpr int branchFilterThreshold = 9;
QList<GitBranch> filterBranches(const QList<GitBranch> &branches, const QString &searchText);
bool showsBranchFilter(int branchCount);
enum class BranchesContent { loading, empty, list };
BranchesContent branchesContent(bool isLoading, int branchCount);
QStringList branchMenuItems(bool isCurrent); // "" stands for a divider
QString deleteBranchTitle(const QString &name);
QString deleteBranchMessage();

// Recent workspaces section.
struct ActivityQuery {
    std::function<bool(const QUuid &)> hasSession;
    std::function<ChatActivityState(const QUuid &)> activityState;
};
// Processing or waiting of the first chat in that state, else idle.
ChatActivityState workspaceActivity(const QList<QUuid> &chatIds, const ActivityQuery &query);
bool workspaceHasLiveSession(const QList<QUuid> &chatIds, const ActivityQuery &query);
// The parts of a workspace row's detail line, without separators.
QStringList workspaceDetailParts(const std::optional<QString> &gitBranch, int chatCount,
                                 const QDateTime &updatedAt, const QDateTime &now);
// Elapsed time as "just now", "5 min ago", "3 hr ago", "2 days ago", ...
QString relativeTimeText(const QDateTime &from, const QDateTime &now);

} // namespace overview
} // namespace corvane
