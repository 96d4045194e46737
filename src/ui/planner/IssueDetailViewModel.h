#pragma once

#include "model/Issue.h"
#include "platform/store/ModelContext.h"
#include "ui/foundation/ObservableValue.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Chat;
class ChecklistItem;
class IssueLabel;
class Milestone;
class Project;
class Workspace;

// The editing state of the one planner issue an inspector shows. Edits stay here until
// saveChanges(); edits that differ from the record are also saved before load() replaces the
// issue and when the model goes. A field the user has not edited follows the stored issue, so a
// move or an edit made elsewhere shows at once and a save writes only the fields edited here.
// Every field is observable and notifies only on change. Main thread only.
class IssueDetailViewModel : public QObject
{
    Q_OBJECT
public:
    explicit IssueDetailViewModel(QObject *parent = nullptr);
    ~IssueDetailViewModel() override;

#define CORVANE_IDVM_FIELD(Type, name, setter)                                                               \
    const Type &name() const                                                                                 \
    {                                                                                                        \
        return m_##name.get();                                                                               \
    }                                                                                                        \
    void setter(Type value)                                                                                  \
    {                                                                                                        \
        m_##name.set(std::move(value));                                                                      \
    }
    CORVANE_IDVM_FIELD(store::Ref<Issue>, issue, setIssue)
    CORVANE_IDVM_FIELD(store::Ref<Project>, project, setProject)
    CORVANE_IDVM_FIELD(QString, title, setTitle)
    CORVANE_IDVM_FIELD(QString, descriptionText, setDescriptionText)
    CORVANE_IDVM_FIELD(IssueStatus, status, setStatus)
    CORVANE_IDVM_FIELD(IssueType, type, setType)
    CORVANE_IDVM_FIELD(IssuePriority, priority, setPriority)
    CORVANE_IDVM_FIELD(std::optional<QDateTime>, dueDate, setDueDate)
    CORVANE_IDVM_FIELD(bool, hasDueDate, setHasDueDate)
    CORVANE_IDVM_FIELD(std::optional<QUuid>, selectedProjectId, setSelectedProjectId)
    CORVANE_IDVM_FIELD(bool, showingCreateWorktreeSheet, setShowingCreateWorktreeSheet)
    CORVANE_IDVM_FIELD(bool, showingLabelCreator, setShowingLabelCreator)
    CORVANE_IDVM_FIELD(QString, newLabelName, setNewLabelName)
    CORVANE_IDVM_FIELD(QString, newLabelColorHex, setNewLabelColorHex)
    CORVANE_IDVM_FIELD(std::optional<QUuid>, selectedMilestoneId, setSelectedMilestoneId)
    CORVANE_IDVM_FIELD(bool, showingMilestoneCreator, setShowingMilestoneCreator)
    CORVANE_IDVM_FIELD(QString, newMilestoneTitle, setNewMilestoneTitle)
#undef CORVANE_IDVM_FIELD

    store::ModelContext *modelContext() const;

    void load(const store::Ref<Issue> &issue, const store::Ref<Project> &project,
              store::ModelContext *context);
    void saveChanges();
    // Whether an edit field differs from the stored issue.
    bool hasUnsavedEdits() const;

    std::vector<store::Ref<Project>> allProjects() const;
    std::vector<store::Ref<IssueLabel>> projectLabels() const;
    bool hasLabel(const store::Ref<IssueLabel> &label) const;
    void createLabel();
    std::vector<store::Ref<ChecklistItem>> sortedChecklistItems() const;
    int completedChecklistCount() const;
    int checklistItemCount() const;
    store::Ref<ChecklistItem> addChecklistItem();
    store::Ref<ChecklistItem> insertChecklistItem(const store::Ref<ChecklistItem> &after);
    std::vector<store::Ref<Milestone>> projectMilestones() const;
    void createMilestone();
    store::Ref<Workspace> createWorkspace();
    store::Ref<Workspace> createWorkspace(const store::Ref<Chat> &chat);
    void reopenWorkspace(const store::Ref<Workspace> &workspace);
    void disconnectWorkspace();

Q_SIGNALS:
    // The loaded issue was deleted (here or by another window); the model has let it go.
    void issueDeleted();

private:
    // The stored values of the edit fields, as the model last saw them.
    struct StoredFields {
        QString title;
        QString descriptionText;
        IssueStatus status = IssueStatus::backlog;
        IssueType type = IssueType::task;
        IssuePriority priority = IssuePriority::medium;
        std::optional<QDateTime> dueDate;
        std::optional<QUuid> projectId;
        std::optional<QUuid> milestoneId;
    };
    static StoredFields storedFields(const Issue &issue);
    std::optional<QDateTime> editedDueDate() const;
    // Takes the stored value of every field the user has not edited.
    void followStoredIssue();
    void storedIssueChanged();
    // Every stored project by name; none when the fetch failed.
    std::optional<std::vector<store::Ref<Project>>> fetchProjects() const;
    void trySave();
    store::Ref<Workspace> makeWorkspace(const store::Ref<Chat> &from);

    ObservableValue<store::Ref<Issue>> m_issue;
    ObservableValue<store::Ref<Project>> m_project;
    ObservableValue<QString> m_title;
    ObservableValue<QString> m_descriptionText;
    ObservableValue<IssueStatus> m_status { IssueStatus::backlog };
    ObservableValue<IssueType> m_type { IssueType::task };
    ObservableValue<IssuePriority> m_priority { IssuePriority::medium };
    ObservableValue<std::optional<QDateTime>> m_dueDate;
    ObservableValue<bool> m_hasDueDate { false };
    ObservableValue<std::optional<QUuid>> m_selectedProjectId;
    ObservableValue<bool> m_showingCreateWorktreeSheet { false };
    ObservableValue<bool> m_showingLabelCreator { false };
    ObservableValue<QString> m_newLabelName;
    ObservableValue<QString> m_newLabelColorHex { QStringLiteral("#6366F1") };
    ObservableValue<std::optional<QUuid>> m_selectedMilestoneId;
    ObservableValue<bool> m_showingMilestoneCreator { false };
    ObservableValue<QString> m_newMilestoneTitle;
    ObservableValue<store::ModelContext *> m_modelContext { nullptr };
    std::weak_ptr<void> m_contextLifetime;
    StoredFields m_stored;
    store::ObservationToken m_storedObservation;
    bool m_writing = false;
    bool m_deletionPending = false;
};

} // namespace corvane
