#pragma once

#include "model/AutomationStatus.h"
#include "model/PRSummary.h"
#include "model/RawEnum.h"
#include "platform/store/Record.h"

#include <vector>

namespace corvane {

class Project;
class Issue;
class Chat;
class AutomationRun;

// Planning state a workspace was created with.
enum class WorkspacePlanStatus { backlog, inProgress, inReview, done, canceled };

template<> struct EnumTexts<WorkspacePlanStatus> {
    static constexpr std::array<const char *, 5> raw { "backlog", "inProgress", "inReview", "done",
                                                       "canceled" };
};

// State of a linked pull request.
enum class PullRequestState { open, draft, closed, merged };

template<> struct EnumTexts<PullRequestState> {
    static constexpr std::array<const char *, 4> raw { "open", "draft", "closed", "merged" };
};

// One checkout of a project in which chats run.
#define CORVANE_WORKSPACE_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                   \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    OPT(QDateTime, updatedAtStorage, setUpdatedAtStorage, std::nullopt)                                      \
    ATTR(qint64, sortOrder, setSortOrder, 0)                                                                 \
    OPT(QString, planStatusRaw, setPlanStatusRaw, std::nullopt)                                              \
    OPT(QString, statusRaw, setStatusRaw, std::nullopt)                                                      \
    OPT(QDateTime, archivedAt, setArchivedAt, std::nullopt)                                                  \
    OPT(QString, gitBranch, setGitBranch, std::nullopt)                                                      \
    ATTR(bool, usesWorktree, setUsesWorktree, false)                                                         \
    OPT(QString, worktreePath, setWorktreePath, std::nullopt)                                                \
    OPT(QString, worktreeBaseBranch, setWorktreeBaseBranch, std::nullopt)                                    \
    OPT(QUuid, activeChatId, setActiveChatId, std::nullopt)                                                  \
    OPT(qint64, inspectorTabRaw, setInspectorTabRaw, std::nullopt)                                           \
    ATTR(bool, isTerminalVisible, setIsTerminalVisible, false)                                               \
    OPT(double, terminalHeightStorage, setTerminalHeightStorage, std::nullopt)                               \
    OPT(QString, prURL, setPrURL, std::nullopt)                                                              \
    OPT(qint64, prNumber, setPrNumber, std::nullopt)                                                         \
    OPT(QString, prTitle, setPrTitle, std::nullopt)                                                          \
    OPT(QString, prStateRaw, setPrStateRaw, std::nullopt)                                                    \
    OPT(QString, prHeadBranch, setPrHeadBranch, std::nullopt)                                                \
    OPT(QString, prBaseBranch, setPrBaseBranch, std::nullopt)                                                \
    OPT(QString, prAuthorLogin, setPrAuthorLogin, std::nullopt)                                              \
    OPT(QDateTime, prUpdatedAt, setPrUpdatedAt, std::nullopt)                                                \
    OPT(QDateTime, prLinkedAt, setPrLinkedAt, std::nullopt)                                                  \
    OPT(QString, automationStatusRaw, setAutomationStatusRaw, std::nullopt)                                  \
    TO_ONE(Project, project, setProject)                                                                     \
    TO_ONE(Issue, issue, setIssue)                                                                           \
    TO_MANY(Chat, chats, setChats, workspace, Cascade)                                                       \
    TO_MANY(AutomationRun, automationRuns, setAutomationRuns, workspace, Cascade)

class Workspace : public store::Record
{
    CORVANE_RECORD(Workspace, CORVANE_WORKSPACE_FIELDS, { "statusRaw" })
public:
    Workspace(const QUuid &id, const QString &name, const QDateTime &createdAt, const QDateTime &updatedAt,
              qint64 sortOrder, WorkspacePlanStatus planStatus, const std::optional<QString> &gitBranch,
              bool usesWorktree, const std::optional<QString> &worktreePath,
              const std::optional<QString> &worktreeBaseBranch);

    // True exactly when statusRaw is "archived".
    bool isArchived() const;
    QDateTime updatedAt() const;
    // The folder the workspace works in; absent without a project.
    std::optional<QUrl> workingDirectory() const;

    // Unrecognised or absent text reads as idle.
    AutomationRunStatus automationStatus() const;
    void setAutomationStatus(AutomationRunStatus status);

    std::optional<PullRequestState> prState() const;
    // Absent unless both the PR's head branch and the workspace branch are known.
    std::optional<bool> prHeadMatchesBranch() const;

    // Writes the nine pull-request fields, one observed change each; does not save.
    void linkPullRequest(const PRSummary &summary, const QDateTime &now = QDateTime::currentDateTimeUtc());
    void clearPullRequest();

    // The state a summary links as: merged, else closed, else draft, else open.
    static PullRequestState pullRequestState(const PRSummary &summary);

    // Chats that are not archived, stable-sorted by sortOrder.
    std::vector<store::Ref<Chat>> activeChats() const;
    // The chat named by activeChatId when it is active, else the first active chat.
    store::Ref<Chat> activeChat() const;
    qint64 activeChatCount() const;
};

} // namespace corvane
