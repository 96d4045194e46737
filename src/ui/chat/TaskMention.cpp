/*
 * Turns "@task" in a chat text into a written-out description of the workspace's linked issue.
 * planFile() finds out whether a plan has to be read, block() formats the issue, and expand() puts
 * the block in place of the mentions. expandThen() joins these steps without blocking: the file is
 * read on a worker, while the issue is read on the calling side once the plan has arrived.
 * reference() and lacksIssue() answer, for the same text and workspace, whether there is an issue
 * to refer to.
 */
#include "ui/chat/TaskMention.h"

#include "model/ChecklistItem.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/planner/PlannerService.h"

#include <QLocale>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace corvane::ui {

bool TaskMention::contains(const QString &text)
{
    return text.contains(mention(), Qt::CaseSensitive);
}

QString TaskMention::displayName(IssueType type)
{
    switch (type) {
    case IssueType::feature:
        return QStringLiteral("Feature");
    case IssueType::bug:
        return QStringLiteral("Bug");
    // This case shares the return after the switch, which also catches a value outside the
    // enumerators. The two overloads below are built the same way, with Medium and Backlog as
    // their fallbacks.
    case IssueType::task:
        break;
    }
    return QStringLiteral("Task");
}

QString TaskMention::displayName(IssuePriority priority)
{
    switch (priority) {
    case IssuePriority::none:
        return QStringLiteral("None");
    case IssuePriority::low:
        return QStringLiteral("Low");
    case IssuePriority::high:
        return QStringLiteral("High");
    case IssuePriority::urgent:
        return QStringLiteral("Urgent");
    case IssuePriority::medium:
        break;
    }
    return QStringLiteral("Medium");
}

QString TaskMention::displayName(IssueStatus status)
{
    switch (status) {
    case IssueStatus::planned:
        return QStringLiteral("Planned");
    case IssueStatus::inProgress:
        return QStringLiteral("In Progress");
    case IssueStatus::done:
        return QStringLiteral("Done");
    case IssueStatus::backlog:
        break;
    }
    return QStringLiteral("Backlog");
}

// The marker lines, the title and the type line are written in any case. The other parts appear
// only when they hold something, so the block has no empty headings.
QString TaskMention::block(const Issue &issue, const std::optional<QString> &planText)
{
    QStringList lines;
    lines << QStringLiteral("[Task Context]");
    lines << QStringLiteral("Title: ") + issue.title();
    lines << QStringLiteral("Type: %1 | Priority: %2 | Status: %3")
                 .arg(displayName(issue.type()), displayName(issue.priority()), displayName(issue.status()));
    const std::vector<store::Ref<IssueLabel>> labels = issue.labels().toVector();
    if (!labels.empty()) {
        QStringList names;
        for (const store::Ref<IssueLabel> &label : labels)
            names << label->name();
        lines << QStringLiteral("Labels: ") + names.join(QStringLiteral(", "));
    }
    if (const store::Ref<Milestone> milestone = issue.milestone())
        lines << QStringLiteral("Milestone: ") + milestone->title();
    // The date is taken after conversion to local time, so the day can differ from the stored one:
    // 23:30 UTC on May 3 reads as May 4 at UTC+2.
    if (const std::optional<QDateTime> due = issue.dueDate())
        lines << QStringLiteral("Due: ") + QLocale().toString(due->toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
    std::vector<store::Ref<ChecklistItem>> items = issue.checklistItems().toVector();
    if (!items.empty()) {
        // A stable sort keeps items with an equal sortOrder in the order the issue returned them,
        // so the same issue yields the same text.
        std::stable_sort(items.begin(), items.end(),
                         [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
        lines << QStringLiteral("Checklist:");
        // The title is appended after arg() has run, so a "%1" inside a title stays as it is.
        for (const store::Ref<ChecklistItem> &item : items)
            lines << QStringLiteral("- [%1] ").arg(item->isCompleted() ? QLatin1Char('x') : QLatin1Char(' '))
                    + item->title();
    }
    if (const std::optional<QString> description = issue.descriptionText(); description && !description->isEmpty())
        lines << QStringLiteral("Description: ") + *description;
    if (planText && !planText->isEmpty()) {
        lines << QStringLiteral("Plan:");
        lines << *planText;
    }
    lines << QStringLiteral("[/Task Context]");
    return lines.join(QLatin1Char('\n'));
}

// Reads the plan file on the calling thread and so blocks until it is read; expandThen() is the
// variant for the user interface.
QString TaskMention::expand(const QString &text, const store::Ref<Workspace> &workspace)
{
    const std::optional<PlanFile> file = planFile(text, workspace);
    return expand(text, workspace,
                  file ? PlannerService::readPlanFile(file->projectFolder, file->path) : std::nullopt);
}

QString TaskMention::expand(const QString &text, const store::Ref<Workspace> &workspace,
                            const std::optional<QString> &planText)
{
    if (!contains(text) || !workspace)
        return text;
    const store::Ref<Issue> issue = workspace->issue();
    if (!issue)
        return text;
    // replace() works in place, so it is given a copy of the caller's text.
    QString expanded = text;
    // The block is built once and used for each mention. Inserted text is not searched again, so
    // an "@task" inside the issue's title or plan stays as written and cannot expand endlessly.
    return expanded.replace(mention(), block(*issue, planText), Qt::CaseSensitive);
}

std::optional<TaskMention::PlanFile> TaskMention::planFile(const QString &text,
                                                           const store::Ref<Workspace> &workspace)
{
    if (!contains(text) || !workspace)
        return std::nullopt;
    const store::Ref<Issue> issue = workspace->issue();
    const store::Ref<Project> project = issue ? issue->project() : nullptr;
    // A project is required because the plan's path is passed to the reader together with the
    // project's folder. Whether the file exists is not checked here.
    if (!project || !issue->planFilePath())
        return std::nullopt;
    return PlanFile { project->path().toLocalFile(), *issue->planFilePath() };
}

namespace {

// The parameters are taken by value because the coroutine outlives the call: references to the
// caller's variables could dangle after the co_await.
QCoro::Task<> expandOnceRead(QString text, store::Ref<Workspace> workspace, TaskMention::PlanFile file,
                             std::function<void(const QString &)> next)
{
    // The worker captures only the two strings in `file`, so no store record is touched off the
    // calling thread.
    QFuture<std::optional<QString>> reading
        = QtConcurrent::run([file] { return PlannerService::readPlanFile(file.projectFolder, file.path); });
    const std::optional<QString> plan = co_await reading;
    // The workspace's issue is looked up again after the wait. Edits made during the read show up
    // in the block, and if the issue was unlinked meanwhile, the text passes through unchanged.
    next(TaskMention::expand(text, workspace, plan));
}

} // namespace

void TaskMention::expandThen(const QString &text, const store::Ref<Workspace> &workspace,
                             std::function<void(const QString &prompt)> next)
{
    const std::optional<PlanFile> file = planFile(text, workspace);
    if (!file) {
        // Here `next` runs before expandThen() returns, so callers must be ready for both timings.
        // This branch also serves a text without a mention, which is handed on unchanged.
        next(expand(text, workspace, std::nullopt));
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without its handle. `next` must therefore own or guard whatever it captures until the read
    // finishes.
    expandOnceRead(text, workspace, *file, std::move(next));
}

std::optional<TaskContextReference> TaskMention::reference(const QString &text,
                                                           const store::Ref<Workspace> &workspace)
{
    if (!contains(text) || !workspace || !workspace->issue())
        return std::nullopt;
    const store::Ref<Issue> issue = workspace->issue();
    return TaskContextReference { issue->title(), displayName(issue->type()), displayName(issue->priority()) };
}

// The counterpart of reference(): for a text with a mention, exactly one of the two applies.
// Without a mention neither does.
bool TaskMention::lacksIssue(const QString &text, const store::Ref<Workspace> &workspace)
{
    return contains(text) && (!workspace || !workspace->issue());
}

QString TaskMention::noticeText()
{
    return QStringLiteral("No task is linked to this workspace. Link an issue from the Planner to use @task.");
}

// Each call makes a new message with its own id, so repeated notices are separate records.
store::Ref<Message> TaskMention::notice(const QDateTime &now)
{
    return store::make<Message>(QUuid::createUuid(), MessageRole::system, noticeText(), MessageContentType::text,
                                std::nullopt, now, std::nullopt, true);
}

} // namespace corvane::ui
