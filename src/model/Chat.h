#pragma once

#include "model/AgentType.h"
#include "model/ArchiveStatus.h"
#include "model/RawEnum.h"
#include "platform/store/Record.h"

namespace corvane {

namespace store {
class ModelContext;
}

class Project;
class Workspace;
class Message;
class ChatActivityDay;

// Whether a chat is the user's own or drives an automation run.
enum class ChatAgentRole { manual, coordinator };

template<> struct EnumTexts<ChatAgentRole> {
    static constexpr std::array<const char *, 2> raw { "manual", "coordinator" };
};

// One conversation with an agent tool inside a workspace.
#define CORVANE_CHAT_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                        \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    OPT(QDateTime, updatedAtStorage, setUpdatedAtStorage, std::nullopt)                                      \
    ATTR(qint64, sortOrder, setSortOrder, 0)                                                                 \
    OPT(QString, gitBranch, setGitBranch, std::nullopt)                                                      \
    OPT(QString, claudeSessionId, setClaudeSessionId, std::nullopt)                                          \
    OPT(QString, modelId, setModelId, std::nullopt)                                                          \
    OPT(QString, previousClaudeSessionId, setPreviousClaudeSessionId, std::nullopt)                          \
    OPT(QUuid, migratedFromProfileId, setMigratedFromProfileId, std::nullopt)                                \
    ATTR(bool, pendingProfileMigration, setPendingProfileMigration, false)                                   \
    OPT(QString, statusRaw, setStatusRaw, std::nullopt)                                                      \
    OPT(QDateTime, archivedAt, setArchivedAt, std::nullopt)                                                  \
    OPT(QString, agentTypeRaw, setAgentTypeRaw, std::nullopt)                                                \
    OPT(QString, agentRoleRaw, setAgentRoleRaw, std::nullopt)                                                \
    ATTR(bool, usesWorktree, setUsesWorktree, false)                                                         \
    OPT(QString, worktreePath, setWorktreePath, std::nullopt)                                                \
    OPT(QString, worktreeBaseBranch, setWorktreeBaseBranch, std::nullopt)                                    \
    TO_ONE(Project, project, setProject)                                                                     \
    TO_ONE(Workspace, workspace, setWorkspace)                                                               \
    TO_MANY(Message, messages, setMessages, chat, Cascade)                                                   \
    TO_MANY(ChatActivityDay, activityDays, setActivityDays, chat, Cascade)

class Chat : public store::Record
{
    CORVANE_RECORD(Chat, CORVANE_CHAT_FIELDS, { "statusRaw", "createdAt" })
public:
    Chat(const QUuid &id, const QString &name, const QDateTime &createdAt, qint64 sortOrder,
         const std::optional<QString> &gitBranch, const std::optional<QString> &claudeSessionId,
         bool usesWorktree, const std::optional<QString> &worktreePath,
         const std::optional<QString> &worktreeBaseBranch);

    QDateTime updatedAt() const;
    ArchiveStatus status() const;
    AgentType agentType() const;
    ChatAgentRole agentRole() const;
    // The workspace's folder when the chat has a workspace (absent when that has none), else
    // the project's folder, else absent.
    std::optional<QUrl> workingDirectory() const;

    // Records the local calendar day of `date` as an activity day, once per day; inserts the
    // new record into `context` and does not save.
    void recordActivity(const QDateTime &date, store::ModelContext &context);
    // Records the day of createdAt when the chat has no activity day yet.
    void seedActivityDayIfEmpty(store::ModelContext &context);
};

} // namespace corvane
