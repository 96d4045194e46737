#pragma once

#include "model/RawEnum.h"
#include "platform/store/Record.h"

namespace corvane {

class Project;
class Milestone;
class Workspace;
class IssueLabel;
class ChecklistItem;

// Board column of an issue, in column order.
enum class IssueStatus { backlog, planned, inProgress, done };

template<> struct EnumTexts<IssueStatus> {
    static constexpr std::array<const char *, 4> raw { "backlog", "planned", "inProgress", "done" };
};

enum class IssueType { feature, bug, task };

template<> struct EnumTexts<IssueType> {
    static constexpr std::array<const char *, 3> raw { "feature", "bug", "task" };
};

// From lowest to highest.
enum class IssuePriority { none, low, medium, high, urgent };

template<> struct EnumTexts<IssuePriority> {
    static constexpr std::array<const char *, 5> raw { "none", "low", "medium", "high", "urgent" };
};

// One planned piece of work of a project. Labels are a project's catalogue shared between
// issues, so the link to labels is many-to-many and deleting an issue leaves its labels.
#define CORVANE_ISSUE_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                       \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, title, setTitle, QString())                                                                \
    OPT(QString, descriptionText, setDescriptionText, std::nullopt)                                          \
    ATTR(QString, statusRaw, setStatusRaw, QString())                                                        \
    ATTR(QString, typeRaw, setTypeRaw, QString())                                                            \
    ATTR(QString, priorityRaw, setPriorityRaw, QString())                                                    \
    ATTR(qint64, sortOrder, setSortOrder, 0)                                                                 \
    OPT(QDateTime, dueDate, setDueDate, std::nullopt)                                                        \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    OPT(QDateTime, updatedAtStorage, setUpdatedAtStorage, std::nullopt)                                      \
    OPT(QString, planFilePath, setPlanFilePath, std::nullopt)                                                \
    TO_ONE(Project, project, setProject)                                                                     \
    TO_ONE(Milestone, milestone, setMilestone)                                                               \
    TO_ONE(Workspace, workspace, setWorkspace)                                                               \
    MANY_TO_MANY(IssueLabel, labels, setLabels, issues, Nullify)                                             \
    TO_MANY(ChecklistItem, checklistItems, setChecklistItems, issue, Cascade)

class Issue : public store::Record
{
    CORVANE_RECORD(Issue, CORVANE_ISSUE_FIELDS, { "statusRaw" }, { "typeRaw" }, { "priorityRaw" })
public:
    Issue(const QString &title, const std::optional<QString> &descriptionText, IssueStatus status,
          IssueType type, IssuePriority priority, qint64 sortOrder, const std::optional<QDateTime> &dueDate)
        : Record(schemaEntity())
    {
        setId(QUuid::createUuid());
        setTitle(title);
        setDescriptionText(descriptionText);
        setStatusRaw(corvane::rawValue(status));
        setTypeRaw(corvane::rawValue(type));
        setPriorityRaw(corvane::rawValue(priority));
        setSortOrder(sortOrder);
        setDueDate(dueDate);
        setCreatedAt(QDateTime::currentDateTimeUtc());
    }

    // Unrecognised text reads as backlog / task / medium. Setters store the raw text only.
    IssueStatus status() const { return enumFromRaw(std::optional(statusRaw()), IssueStatus::backlog); }
    void setStatus(IssueStatus status) { setStatusRaw(corvane::rawValue(status)); }
    IssueType type() const { return enumFromRaw(std::optional(typeRaw()), IssueType::task); }
    void setType(IssueType type) { setTypeRaw(corvane::rawValue(type)); }
    IssuePriority priority() const
    {
        return enumFromRaw(std::optional(priorityRaw()), IssuePriority::medium);
    }
    void setPriority(IssuePriority priority) { setPriorityRaw(corvane::rawValue(priority)); }

    // Position of an item added at the end of the checklist: one more than the largest, 0 when
    // there is none.
    qint64 nextChecklistSortOrder() const;
    // Makes room right after `item` by moving every later item (sortOrder at least the new
    // position) down one; returns the new item's position.
    qint64 openChecklistPositionAfter(const ChecklistItem &item);
};

} // namespace corvane
