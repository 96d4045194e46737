/*
 * Holds the values of a new issue while the user fills them in, and turns them into a stored
 * record. The cycle and toggle methods step one field and then call flash(), which marks that
 * field for a moment and emits changed(). submit() refuses an empty title; otherwise createIssue()
 * finds the sort order, inserts the issue, links the project, saves and posts issueDidChange.
 */
#include "ui/planner/NewIssueForm.h"

#include "library/LibraryFiles.h"
#include "model/Project.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "ui/planner/PlannerService.h"

#include <algorithm>

namespace corvane {

NewIssueForm::NewIssueForm(store::ModelContext &context, IssueStatus defaultStatus,
                           const store::Ref<Project> &defaultProject, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_status(defaultStatus)
    , m_clock(clock)
{
    // Gives the date a sensible start; it reaches the issue only if hasDueDate is set.
    dueDate = clock.now();
    if (defaultProject)
        selectedProjectId = defaultProject->id();
}

// A failed fetch is logged and gives an empty list, which callers treat as no projects.
std::vector<store::Ref<Project>> NewIssueForm::projects() const
{
    std::vector<store::Ref<Project>> projects;
    try {
        projects = m_context.fetch(store::FetchDescriptor<Project>());
    } catch (const std::exception &error) {
        clog("Planner") << "Failed to fetch projects:" << error.what();
        return {};
    }
    std::stable_sort(projects.begin(), projects.end(), [](const auto &a, const auto &b) {
        return libraryfiles::localizedStandardLess(a->name(), b->name());
    });
    return projects;
}

// Steps from none through the sorted projects and back to none: with A and B it goes none, A, B,
// none. A selected id that is no longer in the list restarts at the first project.
void NewIssueForm::cycleProject()
{
    const auto list = projects();
    if (list.empty())
        return;
    if (!selectedProjectId) {
        selectedProjectId = list.front()->id();
    } else {
        const auto at = std::find_if(list.begin(), list.end(), [&](const auto &project) {
            return project->id() == *selectedProjectId;
        });
        if (at == list.end())
            selectedProjectId = list.front()->id();
        else if (std::next(at) == list.end())
            selectedProjectId.reset();
        else
            selectedProjectId = (*std::next(at))->id();
    }
    flash(FlashField::project);
}

void NewIssueForm::cyclePriority()
{
    // The 5 must equal the number of priorities: urgent, at 4, wraps to 0, which is none.
    priority = IssuePriority((int(priority) + 1) % 5);
    flash(FlashField::priority);
}

void NewIssueForm::cycleType()
{
    type = IssueType((int(type) + 1) % 3);
    flash(FlashField::type);
}

void NewIssueForm::toggleDueDate()
{
    hasDueDate = !hasDueDate;
    flash(FlashField::dueDate);
}

void NewIssueForm::flash(FlashField field)
{
    m_flash = field;
    // Each flash has its own check; only the newest one's field is cleared by it.
    m_flashTimer = m_clock.schedule(flashMs, this, [this, field] {
        if (m_flash == field) {
            m_flash.reset();
            Q_EMIT changed();
        }
    });
    Q_EMIT changed();
}

store::Ref<Issue> NewIssueForm::submit()
{
    if (title.isEmpty())
        return nullptr;
    return createIssue();
}

// Places the issue after the last one of its status: orders 0, 1 and 5 give 6, and a status
// without issues gives 0. The maximum starts from a real order, so negative ones work as well.
qint64 NewIssueForm::nextSortOrder(store::ModelContext &context, IssueStatus status)
{
    std::vector<store::Ref<Issue>> issues;
    try {
        issues = context.fetch(store::FetchDescriptor<Issue>());
    } catch (const std::exception &error) {
        clog("Planner") << "Failed to fetch issues:" << error.what();
    }
    std::optional<qint64> highest;
    for (const auto &issue : issues)
        if (issue->status() == status)
            highest = std::max(highest.value_or(issue->sortOrder()), issue->sortOrder());
    return highest ? *highest + 1 : 0;
}

store::Ref<Issue> NewIssueForm::createIssue()
{
    const qint64 order = nextSortOrder(m_context, m_status);
    auto issue = store::make<Issue>(
        title, descriptionText.isEmpty() ? std::nullopt : std::optional(descriptionText), m_status, type,
        priority, order, hasDueDate ? std::optional(dueDate) : std::nullopt);
    issue->setCreatedAt(m_clock.now());
    m_context.insert(issue);
    if (selectedProjectId) {
        // The form keeps only the project's id, so the record is looked up again here; if it is
        // gone, the issue stays without a project.
        for (const auto &project : projects())
            if (project->id() == *selectedProjectId)
                issue->setProject(project);
    }
    try {
        m_context.save();
    } catch (const std::exception &error) {
        // The issue stays in the context; the main context's autosave tries again.
        clog("Planner") << "Failed to save the new issue:" << error.what();
    }
    NotificationCenter::shared().post(PlannerService::issueDidChange());
    return issue;
}

} // namespace corvane
