#pragma once

#include "git/GitBranch.h"
#include "git/GitFileStatus.h"
#include "git/GitLineCounts.h"
#include "git/GitOperation.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

class InspectorViewModel;

namespace design {
struct DesignColors;
}

// What the source-control tab shows, as pure rules over the inspector's state. The tab evaluates
// them at every render; the overloads over the model read its fields, so a render that used them
// runs again when any of those fields change.
namespace sourcecontrol {

// Pull shows with a remote and an upstream while something is to pull, a pull runs or has just ended.
bool pullRule(bool hasRemotes, bool hasUpstream, int behindCount, bool isPulling, bool pullSucceeded);
bool pullRule(const InspectorViewModel &vm);
// Push shows with a remote: with an upstream while commits are ahead, without one once a commit exists.
bool pushRule(bool hasRemotes, bool hasUpstream, int aheadCount, bool hasCommits);
// The same on a branch; a detached HEAD (a rebase under way) has nothing to push or set upstream.
bool pushRule(bool hasRemotes, bool hasUpstream, int aheadCount, bool hasCommits, bool onBranch);
bool pushRule(const InspectorViewModel &vm);
// The pull-request section: a remote, and a linked pull request or a branch other than exactly
// "main" or "master".
bool pullRequestRule(bool hasRemotes, bool hasLinkedPullRequest, const std::optional<QString> &currentBranch);
bool pullRequestRule(const InspectorViewModel &vm);

// Changed-file rows.
enum class StatusTone { green, orange, red, secondary };
QString statusLetter(GitFileStatus::GitStatus status);
StatusTone statusTone(GitFileStatus::GitStatus status);
QColor statusColor(GitFileStatus::GitStatus status, const design::DesignColors &colors);
// "+12" when lines were added, else empty; "-3" when lines were removed, else empty.
QString addedText(const GitLineCounts &counts);
QString removedText(const GitLineCounts &counts);
// The last path component, or the whole path without a separator.
QString fileName(const QString &path);
// The folder a changed file is in ("notes" for "notes/a.md"), shown after its name so that two
// files of one name tell apart; empty at the top level.
QString folderName(const QString &path);

// Sync bar.
QString fetchTitle(bool isFetching);
QString pullTitle(bool isPulling);
std::optional<QString> pullBadge(bool isPulling, int behindCount);
QString pullHelp(int behindCount);

// The push button's label, in order of precedence.
enum class PushLabelState { pushed, pushing, idle };
PushLabelState pushLabelState(bool pushSucceeded, bool isPushing);
QString pushLabelTitle(PushLabelState state);
// The idle symbol: the cloud with an upstream, the bar arrow without one.
QString pushIdleSymbol(bool hasUpstream);
// The count after "Push" in the idle state; none below 1.
std::optional<QString> pushCountText(PushLabelState state, int aheadCount);
QString pushHelp(bool hasUpstream);
bool pushButtonEnabled(bool isPushing, bool pushSucceeded);

// Error banner: the action's words ("Push failed: "), then git's error and fatal lines, then the
// rest in git's order; blank lines dropped and a progress line kept as it ended.
QString errorBannerText(const QString &error);

// A stopped operation: "Merge in progress", with the count of files that still have conflicts.
QString operationTitle(GitOperation operation, int conflictedFiles);
// The discard-all question's text, saying that a stopped operation is ended too.
QString discardAllText(const std::optional<GitOperation> &operation);

// Commit area.
bool commitEnabled(const QString &message, bool isCommitting);
QString generateHelp(bool isGeneratingTitle);

// Add-remote sheet: the address as it is added, and whether Add can be pressed.
QString trimmedRemoteURL(const QString &text);
bool addRemoteEnabled(const QString &text);

// Branch sheet: the branches whose name contains the search text, case-insensitively, in their
// order; an empty search keeps all. The search text is not trimmed.
QList<GitBranch> filteredBranches(const QList<GitBranch> &branches, const QString &searchText);

} // namespace sourcecontrol
} // namespace corvane
