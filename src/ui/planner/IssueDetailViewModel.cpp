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
#include "ui/planner/PlannerService.h"

#include <algorithm>

namespace corvane {

IssueDetailViewModel::IssueDetailViewModel(QObject *parent)
    : QObject(parent)
{
}

IssueDetailViewModel::~IssueDetailViewModel()
{
    if (hasUnsavedEdits())
        saveChanges();
}

store::ModelContext *IssueDetailViewModel::modelContext() const
{
    store::ModelContext *context = m_modelContext.get();
    return context && !m_contextLifetime.expired() ? context : nullptr;
}

void IssueDetailViewModel::load(const store::Ref<Issue> &issue, const store::Ref<Project> &project,
                                store::ModelContext *context)
{
    if (m_issue.peek() && m_issue.peek() != issue && hasUnsavedEdits())
        saveChanges();
    setIssue(issue);
    setProject(project);
    m_modelContext.set(context);
    m_contextLifetime = context ? context->lifetime() : std::weak_ptr<void>();
    setTitle(issue->title());
    setDescriptionText(issue->descriptionText().value_or(QString()));
    setStatus(issue->status());
    setType(issue->type());
    setPriority(issue->priority());
    setDueDate(issue->dueDate());
    setHasDueDate(issue->dueDate().has_value());
    setSelectedProjectId(project ? std::optional(project->id()) : std::nullopt);
    const auto milestone = issue->milestone();
    setSelectedMilestoneId(milestone ? std::optional(milestone->id()) : std::nullopt);
}

bool IssueDetailViewModel::hasUnsavedEdits() const
{
    const auto &issue = m_issue.peek();
    if (!issue || issue->isDeleted())
        return false;
    const std::optional<QString> description
        = m_descriptionText.peek().isEmpty() ? std::nullopt : std::optional(m_descriptionText.peek());
    const std::optional<QDateTime> due = m_hasDueDate.peek() ? m_dueDate.peek() : std::nullopt;
    if (issue->title() != m_title.peek() || issue->descriptionText() != description
        || issue->status() != m_status.peek() || issue->type() != m_type.peek()
        || issue->priority() != m_priority.peek() || issue->dueDate() != due)
        return true;
    const auto &project = m_project.peek();
    const std::optional<QUuid> projectId = project ? std::optional(project->id()) : std::nullopt;
    if (m_selectedProjectId.peek() != projectId)
        return true;
    if (project) {
        const auto milestone = issue->milestone();
        const std::optional<QUuid> milestoneId = milestone ? std::optional(milestone->id()) : std::nullopt;
        if (m_selectedMilestoneId.peek() != milestoneId)
            return true;
    }
    return false;
}

void IssueDetailViewModel::saveChanges()
{
    const store::Ref<Issue> issue = m_issue.peek();
    if (!issue)
        return;
    issue->setTitle(m_title.peek());
    issue->setDescriptionText(m_descriptionText.peek().isEmpty() ? std::nullopt
                                                                 : std::optional(m_descriptionText.peek()));
    issue->setStatus(m_status.peek());
    issue->setType(m_type.peek());
    issue->setPriority(m_priority.peek());
    issue->setDueDate(m_hasDueDate.peek() ? m_dueDate.peek() : std::nullopt);
    issue->setUpdatedAtStorage(QDateTime::currentDateTimeUtc());

    const auto selected = m_selectedProjectId.peek();
    const auto &current = m_project.peek();
    if (!selected) {
        issue->setProject(nullptr);
        setProject(nullptr);
    } else if (!current || current->id() != *selected) {
        // A failed fetch would find nothing; the chosen project may still exist, so leave it.
        if (const auto projects = fetchProjects()) {
            store::Ref<Project> found;
            for (const auto &candidate : *projects) {
                if (candidate->id() == *selected) {
                    found = candidate;
                    break;
                }
            }
            issue->setProject(found);
            setProject(found);
        }
    }

    if (const auto project = m_project.peek()) {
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
    }
    trySave();
}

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
    return fetchProjects().value_or(std::vector<store::Ref<Project>>());
}

std::vector<store::Ref<IssueLabel>> IssueDetailViewModel::projectLabels() const
{
    const auto project = m_project.get();
    if (!project)
        return {};
    auto labels = project->issueLabels().toVector();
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
    if (const auto issue = m_issue.peek())
        PlannerService::addLabel(label, issue);
    setNewLabelName(QString());
    setShowingLabelCreator(false);
}

std::vector<store::Ref<ChecklistItem>> IssueDetailViewModel::sortedChecklistItems() const
{
    const auto issue = m_issue.get();
    if (!issue)
        return {};
    auto items = issue->checklistItems().toVector();
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    return items;
}

int IssueDetailViewModel::completedChecklistCount() const
{
    const auto issue = m_issue.get();
    if (!issue)
        return 0;
    int count = 0;
    for (const auto &item : issue->checklistItems())
        count += item->isCompleted() ? 1 : 0;
    return count;
}

int IssueDetailViewModel::checklistItemCount() const
{
    const auto issue = m_issue.get();
    return issue ? issue->checklistItems().size() : 0;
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
    milestone->setProject(project);
    setSelectedMilestoneId(milestone->id());
    setNewMilestoneTitle(QString());
    setShowingMilestoneCreator(false);
}

store::Ref<Workspace> IssueDetailViewModel::makeWorkspace(const store::Ref<Chat> &from)
{
    const auto project = m_project.peek();
    store::ModelContext &context = *modelContext();
    std::optional<qint64> largest;
    for (const auto &workspace : project->workspaces())
        largest = std::max(largest.value_or(workspace->sortOrder()), workspace->sortOrder());
    const QDateTime now = QDateTime::currentDateTimeUtc();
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
    trySave();
    return workspace;
}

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
    workspace->setStatusRaw(QStringLiteral("active"));
    workspace->setArchivedAt(std::nullopt);
    trySave();
    NotificationCenter::shared().post(QString::fromLatin1(SessionManager::chatArchiveStateDidChange));
}

void IssueDetailViewModel::disconnectWorkspace()
{
    const auto issue = m_issue.peek();
    if (!issue || !issue->workspace())
        return;
    PlannerService::unlinkWorkspace(issue);
    trySave();
    NotificationCenter::shared().post(PlannerService::issueDidChange());
}

} // namespace corvane
