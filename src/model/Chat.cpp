/*
 * Gives a chat its starting values, its typed reads and its record of active days. Typed reads
 * work from optional raw fields and fall back to a default, so a chat that lacks those fields
 * still has a usable status, agent and role. Activity days are kept as child records, and the
 * existing ones are searched before a new one is added.
 */
#include "model/Chat.h"

#include "model/ChatActivityDay.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/store/ModelContext.h"

namespace corvane {

Chat::Chat(const QUuid &id, const QString &name, const QDateTime &createdAt, qint64 sortOrder,
           const std::optional<QString> &gitBranch, const std::optional<QString> &claudeSessionId,
           bool usesWorktree, const std::optional<QString> &worktreePath,
           const std::optional<QString> &worktreeBaseBranch)
    : Record(schemaEntity())
{
    setId(id);
    setName(name);
    setCreatedAt(createdAt);
    // A new chat counts as last updated when it was created, even if createdAt lies in the past.
    setUpdatedAtStorage(createdAt);
    setSortOrder(sortOrder);
    setGitBranch(gitBranch);
    setClaudeSessionId(claudeSessionId);
    setUsesWorktree(usesWorktree);
    setWorktreePath(worktreePath);
    setWorktreeBaseBranch(worktreeBaseBranch);
}

QDateTime Chat::updatedAt() const
{
    return updatedAtStorage().value_or(createdAt());
}

ArchiveStatus Chat::status() const
{
    return enumFromRaw(statusRaw(), ArchiveStatus::active);
}

AgentType Chat::agentType() const
{
    return enumFromRaw(agentTypeRaw(), AgentType::claudeCode);
}

ChatAgentRole Chat::agentRole() const
{
    return enumFromRaw(agentRoleRaw(), ChatAgentRole::manual);
}

std::optional<QUrl> Chat::workingDirectory() const
{
    if (const auto holder = workspace())
        return holder->workingDirectory();
    // Reached only without a workspace; a workspace that has no folder has already returned an
    // absent value above.
    if (const auto owner = project())
        return owner->path();
    return std::nullopt;
}

void Chat::recordActivity(const QDateTime &date, store::ModelContext &context)
{
    if (!date.isValid())
        return;
    // The start of the local calendar day; QDate::startOfDay copes with days whose midnight is
    // skipped by a daylight-saving change.
    const QDateTime day = date.toLocalTime().date().startOfDay(Qt::LocalTime);
    // Days are compared as instants, so 09:00 and 23:30 on one local day both reduce to the same
    // start and the second adds nothing.
    const qint64 dayMs = day.toMSecsSinceEpoch();
    for (const auto &existing : activityDays()) {
        if (existing->day().toMSecsSinceEpoch() == dayMs)
            return;
    }
    // shared_from_this requires that a shared pointer already owns this chat.
    auto self = std::static_pointer_cast<Chat>(shared_from_this());
    auto record = ChatActivityDay::create(QUuid::createUuid(), day, self);
    // Linking to a chat that is already in a context may have inserted it there.
    if (!record->context())
        context.insert(record);
}

void Chat::seedActivityDayIfEmpty(store::ModelContext &context)
{
    if (!activityDays().isEmpty())
        return;
    // If createdAt is invalid, recordActivity returns early and the chat still has no activity
    // day.
    recordActivity(createdAt(), context);
}

} // namespace corvane
