/*
 * Keeps an editable copy of one issue next to m_stored, a snapshot of the record's values, and
 * works by comparing the two. A field equal to the snapshot counts as unedited and follows the
 * store; a field that differs is an edit, and saveChanges() writes it. load() fills both sides and
 * starts the observation, which leads through storedIssueChanged() to followStoredIssue();
 * m_writing closes that path while the model writes. Creating labels, checklist items, milestones
 * and workspaces goes past the snapshot to the store objects directly, and needs a live context.
 */
#include "ui/planner/IssueDetailViewModel.h"

#include "library/LibraryFiles.h"
#include "model/Chat.h"
#include "model/ChecklistItem.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "session/SessionManager.h"
#include "ui/planner/IssueCardRules.h"
#include "ui/planner/PlannerService.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace corvane {

IssueDetailViewModel::IssueDetailViewModel(QObject *parent)
    : QObject(parent)
{
}

// hasUnsavedEdits() is false when no issue is loaded or the issue is deleted, so a model in either
// state goes away without writing.
IssueDetailViewModel::~IssueDetailViewModel()
{
    if (hasUnsavedEdits())
        saveChanges();
}

store::ModelContext *IssueDetailViewModel::modelContext() const
{
    // The context is a raw pointer that this class does not own. The weak lifetime token tells
    // whether it still exists without keeping it alive; before the first load() the token is
    // empty, which also counts as expired. Go through this function instead of reading
    // m_modelContext, and expect null.
    store::ModelContext *context = m_modelContext.get();
    return context && !m_contextLifetime.expired() ? context : nullptr;
}

IssueDetailViewModel::StoredFields IssueDetailViewModel::storedFields(const Issue &issue)
{
    StoredFields fields;
    fields.title = issue.title();
    // A missing description and an empty one both become an empty string, so they compare equal.
    // saveChanges() turns empty back into no value when it writes.
    fields.descriptionText = issue.descriptionText().value_or(QString());
    fields.status = issue.status();
    fields.type = issue.type();
    fields.priority = issue.priority();
    fields.dueDate = issue.dueDate();
    if (const auto project = issue.project())
        fields.projectId = project->id();
    if (const auto milestone = issue.milestone())
        fields.milestoneId = milestone->id();
    return fields;
}

std::optional<QDateTime> IssueDetailViewModel::editedDueDate() const
{
    // The flag decides and the date is only remembered. With 5 March in m_dueDate and the flag
    // off, the result is no date; switching the flag on again brings 5 March back.
    return m_hasDueDate.peek() ? m_dueDate.peek() : std::nullopt;
}

// The issue must not be null, because the snapshot is read from it. A null project or context is
// accepted.
void IssueDetailViewModel::load(const store::Ref<Issue> &issue, const store::Ref<Project> &project,
                                store::ModelContext *context)
{
    // On this path the project argument is ignored: the project follows the record unless another
    // one has been picked. A different context, or a deleted issue, takes the full reload below.
    if (issue && m_issue.peek() == issue && !issue->isDeleted() && modelContext() == context) {
        // The issue shown already: its edits stay, the rest follows the store.
        followStoredIssue();
        return;
    }
    // Has to run before anything is replaced: saveChanges() works on m_issue, m_stored and the
    // current context, and later on it would write the old edits to the new issue.
    if (m_issue.peek() && m_issue.peek() != issue && hasUnsavedEdits())
        saveChanges();
    // The old issue's observation ends first, so that its changes cannot be merged into the fields
    // being filled for the new one.
    m_storedObservation.cancel();
    m_deletionPending = false;
    setIssue(issue);
    setProject(project);
    m_modelContext.set(context);
    m_contextLifetime = context ? context->lifetime() : std::weak_ptr<void>();
    m_stored = storedFields(*issue);
    setTitle(m_stored.title);
    setDescriptionText(m_stored.descriptionText);
    setStatus(m_stored.status);
    setType(m_stored.type);
    setPriority(m_stored.priority);
    setDueDate(m_stored.dueDate);
    setHasDueDate(m_stored.dueDate.has_value());
    // The selection comes from the argument but the snapshot's project from the issue. If the two
    // differ, hasUnsavedEdits() reports an edit straight after loading.
    setSelectedProjectId(project ? std::optional(project->id()) : std::nullopt);
    setSelectedMilestoneId(m_stored.milestoneId);
    // Started last, so the first callback already finds the new issue's snapshot and fields.
    m_storedObservation = store::observe(issue, {}, this, [this](int) { storedIssueChanged(); });
}

void IssueDetailViewModel::storedIssueChanged()
{
    // Notifications that arrive during the model's own writes are dropped, as the fields are only
    // partly written then. saveChanges() takes a fresh snapshot itself afterwards.
    if (m_writing)
        return;
    const store::Ref<Issue> issue = m_issue.peek();
    if (!issue)
        return;
    if (!issue->isDeleted()) {
        followStoredIssue();
        return;
    }
    // A deleted record may notify more than once; one queued check is enough, and issueDeleted()
    // should not be emitted repeatedly for it.
    if (m_deletionPending)
        return;
    // Told from inside the store's delete: the hosts let go of the issue in the next turn.
    m_deletionPending = true;
    // Passing this as the context object makes Qt drop the queued call if the model is destroyed
    // first. The lambda holds its own Ref to the issue for the comparison.
    QMetaObject::invokeMethod(
        this,
        [this, issue] {
            // A turn later, load() may have shown another issue, or this one may no longer be
            // deleted. Either way there is nothing to announce.
            if (m_issue.peek() != issue || !issue->isDeleted())
                return;
            m_storedObservation.cancel();
            Q_EMIT issueDeleted();
        },
        Qt::QueuedConnection);
}

// Merges field by field. If the snapshot and the field both say "A" and the record becomes "B",
// the field becomes "B". If the user had typed "C", it stays "C" while the snapshot moves to "B",
// so the title still counts as edited and the next save replaces "B".
void IssueDetailViewModel::followStoredIssue()
{
    const store::Ref<Issue> issue = m_issue.peek();
    if (!issue || issue->isDeleted())
        return;
    const StoredFields now = storedFields(*issue);
    // The old snapshot is copied before it is replaced, since each comparison below asks whether
    // the field still equals the previous stored value.
    const StoredFields was = m_stored;
    m_stored = now;
    if (m_title.peek() == was.title)
        setTitle(now.title);
    if (m_descriptionText.peek() == was.descriptionText)
        setDescriptionText(now.descriptionText);
    if (m_status.peek() == was.status)
        setStatus(now.status);
    if (m_type.peek() == was.type)
        setType(now.type);
    if (m_priority.peek() == was.priority)
        setPriority(now.priority);
    if (editedDueDate() == was.dueDate) {
        // When the stored date is gone only the flag is turned off, and m_dueDate keeps its last
        // value. The date is set before the flag, so the flag never switches on over an outdated
        // date.
        if (now.dueDate)
            setDueDate(now.dueDate);
        setHasDueDate(now.dueDate.has_value());
    }
    // The id and the project object move together, because the label and milestone lists are read
    // from m_project.
    if (m_selectedProjectId.peek() == was.projectId) {
        setSelectedProjectId(now.projectId);
        setProject(issue->project());
    }
    if (m_selectedMilestoneId.peek() == was.milestoneId)
        setSelectedMilestoneId(now.milestoneId);
}

// Compares values and does not record keystrokes: a title changed from "A" to "AB" and back to "A"
// is not an edit.
bool IssueDetailViewModel::hasUnsavedEdits() const
{
    const auto &issue = m_issue.peek();
    if (!issue || issue->isDeleted())
        return false;
    if (m_title.peek() != m_stored.title || m_descriptionText.peek() != m_stored.descriptionText
        || m_status.peek() != m_stored.status || m_type.peek() != m_stored.type
        || m_priority.peek() != m_stored.priority || editedDueDate() != m_stored.dueDate)
        return true;
    if (m_selectedProjectId.peek() != m_stored.projectId)
        return true;
    // Without a project the milestone is never written.
    return m_project.peek() && m_selectedMilestoneId.peek() != m_stored.milestoneId;
}

void IssueDetailViewModel::saveChanges()
{
    const store::Ref<Issue> issue = m_issue.peek();
    if (!issue || issue->isDeleted())
        return;
    // Only what was edited here is written: the rest may have moved on since the issue was loaded.
    const StoredFields was = m_stored;
    bool written = false;
    {
        // Restores the flag when the block is left, also by an exception. The block ends before
        // trySave(), so notifications caused by the save are handled normally against the new
        // snapshot.
        const QScopedValueRollback<bool> writing(m_writing, true);
        if (m_title.peek() != was.title) {
            issue->setTitle(m_title.peek());
            written = true;
        }
        if (m_descriptionText.peek() != was.descriptionText) {
            issue->setDescriptionText(m_descriptionText.peek().isEmpty()
                                          ? std::nullopt
                                          : std::optional(m_descriptionText.peek()));
            written = true;
        }
        if (m_status.peek() != was.status) {
            issue->setStatus(m_status.peek());
            written = true;
        }
        if (m_type.peek() != was.type) {
            issue->setType(m_type.peek());
            written = true;
        }
        if (m_priority.peek() != was.priority) {
            issue->setPriority(m_priority.peek());
            written = true;
        }
        if (editedDueDate() != was.dueDate) {
            // With the flag off this writes no value and so clears the stored date.
            issue->setDueDate(editedDueDate());
            written = true;
        }

        const auto selected = m_selectedProjectId.peek();
        bool projectChanged = false;
        // If the fetch fails, neither the issue nor m_project changes. The selection then still
        // differs from the snapshot taken below, so it stays an unsaved edit and the next
        // saveChanges() tries again.
        if (selected != was.projectId) {
            if (!selected) {
                issue->setProject(nullptr);
                setProject(nullptr);
                projectChanged = true;
            } else if (const auto projects = fetchProjects()) {
                // A failed fetch would find nothing; the chosen project may still exist, so leave it.
                store::Ref<Project> found;
                for (const auto &candidate : *projects) {
                    if (candidate->id() == *selected) {
                        found = candidate;
                        break;
                    }
                }
                // After a successful fetch without the chosen id, found is null and the issue is
                // left without a project. m_project is set to the same value because the milestone
                // step below looks there.
                issue->setProject(found);
                setProject(found);
                projectChanged = true;
            }
            written = written || projectChanged;
        }

        const auto project = m_project.peek();
        // A project change brings the milestone here even if its selection was not touched. Moving
        // an issue from project P to Q with a milestone of P selected searches Q's milestones,
        // finds no match, clears the issue's milestone and resets the selection.
        if (project && (projectChanged || m_selectedMilestoneId.peek() != was.milestoneId)) {
            // A milestone belongs to one project: another project's milestone is no choice.
            store::Ref<Milestone> milestone;
            if (const auto wanted = m_selectedMilestoneId.peek()) {
                for (const auto &candidate : project->milestones()) {
                    if (candidate->id() == *wanted) {
                        milestone = candidate;
                        break;
                    }
                }
            }
            issue->setMilestone(milestone);
            setSelectedMilestoneId(milestone ? std::optional(milestone->id()) : std::nullopt);
            written = true;
        }
        // Only a real write moves the timestamp; saving without edits leaves it alone.
        if (written)
            issue->setUpdatedAtStorage(QDateTime::currentDateTimeUtc());
    }
    // Read back from the issue and not copied from the edit fields, so a choice that could not be
    // written still shows as a difference.
    m_stored = storedFields(*issue);
    if (m_selectedProjectId.peek() == m_stored.projectId)
        setProject(issue->project());
    // Runs even when no field was written: createLabel() and createMilestone() change the store
    // objects without calling trySave() themselves.
    trySave();
}

// A failure reaches only the log, so callers carry on as they do after a successful save. Catching
// it here matters because the destructor also saves, and an exception leaving a destructor ends
// the program.
void IssueDetailViewModel::trySave()
{
    store::ModelContext *context = modelContext();
    if (!context)
        return;
    try {
        context->save();
    } catch (const std::exception &error) {
        clog("IssueDetailVM") << "Save failed:" << error.what();
    }
}

// No value means the projects could not be read, which is different from an empty list.
// saveChanges() relies on this so that a failed read does not remove the issue's project.
std::optional<std::vector<store::Ref<Project>>> IssueDetailViewModel::fetchProjects() const
{
    store::ModelContext *context = modelContext();
    if (!context)
        return std::nullopt;
    std::vector<store::Ref<Project>> projects;
    try {
        projects = context->fetch(store::FetchDescriptor<Project>());
    } catch (const std::exception &error) {
        clog("IssueDetailVM") << "Failed to fetch projects:" << error.what();
        return std::nullopt;
    }
    std::stable_sort(projects.begin(), projects.end(), [](const auto &a, const auto &b) {
        return libraryfiles::localizedStandardLess(a->name(), b->name());
    });
    return projects;
}

std::vector<store::Ref<Project>> IssueDetailViewModel::allProjects() const
{
    // Here a failed fetch looks like an empty list, which suits display but not a decision about
    // whether a project exists.
    return fetchProjects().value_or(std::vector<store::Ref<Project>>());
}

std::vector<store::Ref<IssueLabel>> IssueDetailViewModel::projectLabels() const
{
    const auto project = m_project.get();
    if (!project)
        return {};
    auto labels = project->issueLabels().toVector();
    // Uses the plain string order, not the localized comparison of fetchProjects(), so labels and
    // projects may sort by different rules.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const auto &a, const auto &b) { return a->name() < b->name(); });
    return labels;
}

bool IssueDetailViewModel::hasLabel(const store::Ref<IssueLabel> &label) const
{
    const auto issue = m_issue.get();
    if (!issue || !label)
        return false;
    for (const auto &held : issue->labels()) {
        if (held->id() == label->id())
            return true;
    }
    return false;
}

void IssueDetailViewModel::createLabel()
{
    const auto project = m_project.peek();
    store::ModelContext *context = modelContext();
    if (!project || !context || m_newLabelName.peek().isEmpty())
        return;
    auto label
        = store::make<IssueLabel>(QUuid::createUuid(), m_newLabelName.peek(), m_newLabelColorHex.peek());
    context->insert(label);
    label->setProject(project);
    // The new label goes onto the issue at once and does not wait for saveChanges().
    if (const auto issue = m_issue.peek())
        PlannerService::addLabel(label, issue);
    // The name is cleared but the colour is kept, so the next label starts with the colour used
    // last.
    setNewLabelName(QString());
    setShowingLabelCreator(false);
}

std::vector<store::Ref<ChecklistItem>> IssueDetailViewModel::sortedChecklistItems() const
{
    const auto issue = m_issue.get();
    if (!issue)
        return {};
    auto items = issue->checklistItems().toVector();
    // The stable sort keeps items with equal sortOrder in the order the issue lists them, so they
    // do not swap places between calls.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    return items;
}

int IssueDetailViewModel::completedChecklistCount() const
{
    const auto issue = m_issue.get();
    return issue ? planner::checklistProgress(*issue).completed : 0;
}

int IssueDetailViewModel::checklistItemCount() const
{
    const auto issue = m_issue.get();
    return issue ? planner::checklistProgress(*issue).total : 0;
}

store::Ref<ChecklistItem> IssueDetailViewModel::addChecklistItem()
{
    const auto issue = m_issue.peek();
    store::ModelContext *context = modelContext();
    if (!issue || !context)
        return nullptr;
    return PlannerService::addChecklistItem(issue, QString(), *context);
}

store::Ref<ChecklistItem> IssueDetailViewModel::insertChecklistItem(const store::Ref<ChecklistItem> &after)
{
    const auto issue = m_issue.peek();
    store::ModelContext *context = modelContext();
    if (!issue || !context || !after)
        return nullptr;
    return PlannerService::insertChecklistItem(after, issue, QString(), *context);
}

std::vector<store::Ref<Milestone>> IssueDetailViewModel::projectMilestones() const
{
    const auto project = m_project.get();
    if (!project)
        return {};
    auto milestones = project->milestones().toVector();
    std::stable_sort(milestones.begin(), milestones.end(),
                     [](const auto &a, const auto &b) { return a->createdAt() < b->createdAt(); });
    return milestones;
}

void IssueDetailViewModel::createMilestone()
{
    const auto project = m_project.peek();
    store::ModelContext *context = modelContext();
    if (!project || !context || m_newMilestoneTitle.peek().isEmpty())
        return;
    auto milestone = store::make<Milestone>(m_newMilestoneTitle.peek(), std::nullopt, std::nullopt);
    context->insert(milestone);
    // saveChanges() looks up the selected id among the project's milestones, so the new one has to
    // belong to the project before that.
    milestone->setProject(project);
    // Only selects the milestone. Unlike a new label, it reaches the issue with the next
    // saveChanges().
    setSelectedMilestoneId(milestone->id());
    setNewMilestoneTitle(QString());
    setShowingMilestoneCreator(false);
}

// Callers must have checked that the project and the context exist, as both are used here without
// a test. The chat may be null; otherwise its branch and worktree values are copied to the
// workspace.
store::Ref<Workspace> IssueDetailViewModel::makeWorkspace(const store::Ref<Chat> &from)
{
    const auto project = m_project.peek();
    store::ModelContext &context = *modelContext();
    std::optional<qint64> largest;
    // Finds the highest sortOrder so that the new workspace comes after it: 0, 4 and 2 give 4, so
    // it gets 5. The optional separates "no workspaces", which gives 0, from a real maximum, which
    // may be negative: a single -3 gives -2.
    for (const auto &workspace : project->workspaces())
        largest = std::max(largest.value_or(workspace->sortOrder()), workspace->sortOrder());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The name is the title as it stands in the edit field, saved or not.
    auto workspace = store::make<Workspace>(
        QUuid::createUuid(), m_title.peek(), now, now, largest ? *largest + 1 : 0,
        WorkspacePlanStatus::inProgress, from ? from->gitBranch() : std::nullopt,
        from ? from->usesWorktree() : false, from ? from->worktreePath() : std::nullopt,
        from ? from->worktreeBaseBranch() : std::nullopt);
    workspace->setProject(project);
    context.insert(workspace);
    return workspace;
}

store::Ref<Workspace> IssueDetailViewModel::createWorkspace()
{
    const auto issue = m_issue.peek();
    const auto project = m_project.peek();
    store::ModelContext *context = modelContext();
    if (!issue || !project || !context)
        return nullptr;
    auto workspace = makeWorkspace(nullptr);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Chat 1"), now, 0, std::nullopt,
                                  std::nullopt, false, std::nullopt, std::nullopt);
    chat->setWorkspace(workspace);
    chat->setProject(project);
    context->insert(chat);
    chat->seedActivityDayIfEmpty(*context);
    PlannerService::linkWorkspace(workspace, issue);
    // Comes after the link, so that this save covers the workspace, its first chat and the link to
    // the issue.
    trySave();
    return workspace;
}

// Builds the workspace around a chat that the caller supplies instead of making a "Chat 1". On a
// null result the worktree sheet flag is left unchanged; it is cleared only at the end.
store::Ref<Workspace> IssueDetailViewModel::createWorkspace(const store::Ref<Chat> &chat)
{
    const auto issue = m_issue.peek();
    const auto project = m_project.peek();
    store::ModelContext *context = modelContext();
    if (!issue || !project || !context || !chat)
        return nullptr;
    auto workspace = makeWorkspace(chat);
    chat->setWorkspace(workspace);
    chat->setProject(project);
    context->insert(chat);
    PlannerService::linkWorkspace(workspace, issue);
    trySave();
    setShowingCreateWorktreeSheet(false);
    return workspace;
}

void IssueDetailViewModel::reopenWorkspace(const store::Ref<Workspace> &workspace)
{
    if (!workspace || !workspace->isArchived())
        return;
    // The status and the archive date are reset together, so the workspace does not keep an
    // archive date while active.
    workspace->setStatusRaw(QStringLiteral("active"));
    workspace->setArchivedAt(std::nullopt);
    trySave();
    // Posted after the save attempt, so listeners that read the store again find the workspace
    // reopened.
    NotificationCenter::shared().post(QString::fromLatin1(SessionManager::chatArchiveStateDidChange));
}

void IssueDetailViewModel::disconnectWorkspace()
{
    const auto issue = m_issue.peek();
    // Without a linked workspace nothing is saved and no notification goes out.
    if (!issue || !issue->workspace())
        return;
    PlannerService::unlinkWorkspace(issue);
    trySave();
    NotificationCenter::shared().post(PlannerService::issueDidChange());
}

} // namespace corvane
