/*
 * Implements a workspace record: its working folder, linked pull request, automation status and
 * choice of chats. Enumerations are stored as raw text and converted on access, so the getters
 * decide what absent or unknown text means. The chat methods share one archive test on statusRaw,
 * which is also used for the workspace itself. The setters change only the record, and saving is
 * left to the caller.
 */
#include "model/Workspace.h"

#include "model/ArchiveStatus.h"
#include "model/Chat.h"
#include "model/Project.h"

#include <algorithm>

namespace corvane {

Workspace::Workspace(const QUuid &id, const QString &name, const QDateTime &createdAt,
                     const QDateTime &updatedAt, qint64 sortOrder, WorkspacePlanStatus planStatus,
                     const std::optional<QString> &gitBranch, bool usesWorktree,
                     const std::optional<QString> &worktreePath,
                     const std::optional<QString> &worktreeBaseBranch)
    : Record(schemaEntity())
{
    setId(id);
    setName(name);
    setCreatedAt(createdAt);
    // Goes to the optional storage field; updatedAt() reads it back and falls back to createdAt
    // when a record has none.
    setUpdatedAtStorage(updatedAt);
    setSortOrder(sortOrder);
    setPlanStatusRaw(corvane::rawValue(planStatus));
    setGitBranch(gitBranch);
    setUsesWorktree(usesWorktree);
    setWorktreePath(worktreePath);
    setWorktreeBaseBranch(worktreeBaseBranch);
}

bool Workspace::isArchived() const
{
    return isArchivedRaw(statusRaw());
}

QDateTime Workspace::updatedAt() const
{
    return updatedAtStorage().value_or(createdAt());
}

std::optional<QUrl> Workspace::workingDirectory() const
{
    const auto owner = project();
    // Without a project there is no folder at all, even if worktreePath is absolute.
    if (!owner)
        return std::nullopt;
    const QUrl projectPath = owner->path();
    const auto path = worktreePath();
    // Both the flag and a path are needed: a stored path is ignored while usesWorktree is false.
    if (!usesWorktree() || !path)
        return projectPath;
    if (path->startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(*path);
    // Relative to the project folder, appended as is (not normalised).
    QUrl url = projectPath;
    QString base = url.path();
    // The slash is added only when missing, so project paths "/src/app" and "/src/app/" with
    // "wt/one" both give "/src/app/wt/one".
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    url.setPath(base + *path);
    return url;
}

AutomationRunStatus Workspace::automationStatus() const
{
    return enumFromRaw(automationStatusRaw(), AutomationRunStatus::idle);
}

void Workspace::setAutomationStatus(AutomationRunStatus status)
{
    setAutomationStatusRaw(corvane::rawValue(status));
}

std::optional<PullRequestState> Workspace::prState() const
{
    const auto raw = prStateRaw();
    if (!raw)
        return std::nullopt;
    // Unrecognised text gives an absent state, just like no text, whereas automationStatus falls
    // back to a real case.
    return enumFromRaw<PullRequestState>(*raw);
}

std::optional<bool> Workspace::prHeadMatchesBranch() const
{
    const auto head = prHeadBranch();
    const auto branch = gitBranch();
    if (!head || !branch)
        return std::nullopt;
    return *head == *branch;
}

// The order of the tests matters because a summary can satisfy several. A merged one whose state
// is "closed" gives merged, and a closed draft gives closed. Any other state text on a non-draft
// gives open.
PullRequestState Workspace::pullRequestState(const PRSummary &summary)
{
    if (summary.isMerged)
        return PullRequestState::merged;
    if (summary.state == QLatin1String("closed"))
        return PullRequestState::closed;
    if (summary.isDraft)
        return PullRequestState::draft;
    return PullRequestState::open;
}

// Overwrites the whole set, so nothing from an earlier link remains. clearPullRequest resets the
// same fields, and a field added here needs its reset there, or it would outlive the link.
void Workspace::linkPullRequest(const PRSummary &summary, const QDateTime &now)
{
    setPrURL(summary.htmlURL);
    setPrNumber(summary.number);
    setPrTitle(summary.title);
    setPrStateRaw(corvane::rawValue(pullRequestState(summary)));
    setPrHeadBranch(summary.headBranch);
    setPrBaseBranch(summary.baseBranch);
    setPrAuthorLogin(summary.authorLogin);
    setPrUpdatedAt(summary.updatedAt);
    setPrLinkedAt(now);
}

void Workspace::clearPullRequest()
{
    setPrURL(std::nullopt);
    setPrNumber(std::nullopt);
    setPrTitle(std::nullopt);
    setPrStateRaw(std::nullopt);
    setPrHeadBranch(std::nullopt);
    setPrBaseBranch(std::nullopt);
    setPrAuthorLogin(std::nullopt);
    setPrUpdatedAt(std::nullopt);
    setPrLinkedAt(std::nullopt);
}

std::vector<store::Ref<Chat>> Workspace::activeChats() const
{
    std::vector<store::Ref<Chat>> list;
    for (const auto &chat : chats()) {
        if (!isArchivedRaw(chat->statusRaw()))
            list.push_back(chat);
    }
    // Chats with equal sortOrder keep the relation's order, which also settles which one
    // activeChat falls back to.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    return list;
}

store::Ref<Chat> Workspace::activeChat() const
{
    // An id naming an archived or removed chat matches nothing, so the first active chat is
    // returned and the stored id stays unchanged. With no active chats the result is null.
    if (const auto wanted = activeChatId()) {
        for (const auto &chat : activeChats()) {
            if (chat->id() == *wanted)
                return chat;
        }
    }
    const auto list = activeChats();
    return list.empty() ? nullptr : list.front();
}

qint64 Workspace::activeChatCount() const
{
    qint64 count = 0;
    for (const auto &chat : chats()) {
        // The same filter as in activeChats, without building or sorting a list; the two must stay
        // in step for the count to match.
        if (!isArchivedRaw(chat->statusRaw()))
            ++count;
    }
    return count;
}

} // namespace corvane
