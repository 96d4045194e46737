/*
 * Edits the links between issues, workspaces, labels and checklist items, and finds, reads or
 * removes an issue's plan file on disk. Edits change the passed objects in place, and those that
 * leave the issue in existence also set its update time through one shared helper. Plan paths go
 * through one of two resolvers: reading follows links and requires the target to lie inside the
 * project, while removal resolves the containing folder only and acts on the entry itself. Nothing
 * is remembered between calls.
 */
#include "ui/planner/PlannerService.h"

#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace corvane {

namespace {
// UTC keeps update times comparable when the machine's time zone or daylight saving changes.
void stamp(const store::Ref<Issue> &issue)
{
    issue->setUpdatedAtStorage(QDateTime::currentDateTimeUtc());
}

// Shared last step of both ways to add an item. Callers work out sortOrder first, so the new item
// is not yet attached to the issue when its position is chosen.
store::Ref<ChecklistItem> attachNewItem(const store::Ref<Issue> &issue, const QString &title,
                                        qint64 sortOrder, store::ModelContext &context)
{
    auto item = store::make<ChecklistItem>(title, sortOrder);
    context.insert(item);
    item->setIssue(issue);
    stamp(issue);
    return item;
}
} // namespace

QString PlannerService::issueDidChange()
{
    static const QString name = QStringLiteral("com.tolvanworks.Corvane.issueDidChange");
    return name;
}

void PlannerService::linkWorkspace(const store::Ref<Workspace> &workspace, const store::Ref<Issue> &issue)
{
    // The old workspace is cleared only if it still points back at this issue. When an issue moves
    // from A to B, A lets go of it unless A already holds another issue; linking the same pair
    // again clears nothing.
    if (auto previous = issue->workspace(); previous && previous != workspace && previous->issue() == issue)
        previous->setIssue(nullptr);
    if (auto previous = workspace->issue();
        previous && previous != issue && previous->workspace() == workspace)
        previous->setWorkspace(nullptr);
    issue->setWorkspace(workspace);
    workspace->setIssue(issue);
    stamp(issue);
}

void PlannerService::unlinkWorkspace(const store::Ref<Issue> &issue)
{
    if (auto workspace = issue->workspace()) {
        // A workspace that already points at a different issue keeps that link; only this issue's
        // end is cleared below.
        if (workspace->issue() == issue)
            workspace->setIssue(nullptr);
    }
    issue->setWorkspace(nullptr);
    stamp(issue);
}

void PlannerService::addLabel(const store::Ref<IssueLabel> &label, const store::Ref<Issue> &issue)
{
    for (const auto &held : issue->labels()) {
        // A label already held leaves the issue untouched, update time included.
        if (held->id() == label->id())
            return;
    }
    issue->labels().append(label);
    stamp(issue);
}

void PlannerService::removeLabel(const store::Ref<IssueLabel> &label, const store::Ref<Issue> &issue)
{
    std::vector<store::Ref<IssueLabel>> kept;
    for (const auto &held : issue->labels()) {
        if (held->id() != label->id())
            kept.push_back(held);
    }
    // Comparing sizes is enough to detect a change, because kept holds the same labels in the same
    // order minus the removed one.
    if (int(kept.size()) != issue->labels().size())
        issue->labels().assign(kept);
    stamp(issue);
}

store::Ref<ChecklistItem> PlannerService::addChecklistItem(const store::Ref<Issue> &issue,
                                                           const QString &title, store::ModelContext &context)
{
    return attachNewItem(issue, title, issue->nextChecklistSortOrder(), context);
}

store::Ref<ChecklistItem> PlannerService::insertChecklistItem(const store::Ref<ChecklistItem> &after,
                                                              const store::Ref<Issue> &issue,
                                                              const QString &title,
                                                              store::ModelContext &context)
{
    const qint64 position = issue->openChecklistPositionAfter(*after);
    return attachNewItem(issue, title, position, context);
}

void PlannerService::toggleChecklistItem(const store::Ref<ChecklistItem> &item)
{
    item->setIsCompleted(!item->isCompleted());
    // An item without an issue is still toggled; there is just no update time to set.
    if (auto issue = item->issue())
        stamp(issue);
}

void PlannerService::deleteChecklistItem(const store::Ref<ChecklistItem> &item, store::ModelContext &context)
{
    // The owning issue is looked up while the item is still in the context.
    if (auto issue = item->issue())
        stamp(issue);
    context.remove(item);
}

std::optional<QString> PlannerService::planFileLocation(const QString &projectFolder,
                                                        const QString &planFilePath)
{
    if (projectFolder.isEmpty() || planFilePath.isEmpty() || QDir::isAbsolutePath(planFilePath)
        || planFilePath.contains(QChar(0)))
        return std::nullopt;
    const QStringList parts
        = QDir::fromNativeSeparators(planFilePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Only a whole ".." component is refused: "a/../b.md" gives none although it would stay inside
    // the folder, while "a..b.md" passes.
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString folder = QFileInfo(projectFolder).canonicalFilePath();
    const QFileInfo file(QDir(projectFolder).filePath(planFilePath));
    // canonicalFilePath resolves links and returns an empty string for a path that does not exist,
    // so a missing plan or project folder ends as none below.
    const QString real = file.canonicalFilePath();
    if (folder.isEmpty() || real.isEmpty() || !QFileInfo(real).isFile())
        return std::nullopt;
    // The slash is needed: with the folder /work/app, the file /work/app2/plan.md would pass a
    // bare prefix test.
    if (!real.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return real;
}

// Differs from planFileLocation in what gets resolved. If notes/plan.md is a link to a file
// elsewhere, this returns the link's own path, whereas planFileLocation returns or refuses the
// target.
std::optional<QString> PlannerService::planFileEntry(const QString &projectFolder,
                                                     const QString &planFilePath)
{
    if (projectFolder.isEmpty() || planFilePath.isEmpty() || QDir::isAbsolutePath(planFilePath)
        || planFilePath.contains(QChar(0)))
        return std::nullopt;
    const QStringList parts
        = QDir::fromNativeSeparators(planFilePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString folder = QFileInfo(projectFolder).canonicalFilePath();
    const QFileInfo entry(QDir(projectFolder).filePath(planFilePath));
    // The entry's folder resolved, the entry itself not followed.
    const QString parent = QFileInfo(entry.absolutePath()).canonicalFilePath();
    // A plan directly in the project folder has parent equal to folder, which the prefix test with
    // its slash would miss.
    if (folder.isEmpty() || parent.isEmpty()
        || (parent != folder && !parent.startsWith(folder + QLatin1Char('/'))))
        return std::nullopt;
    const QFileInfo located(parent + QLatin1Char('/') + entry.fileName());
    // isFile follows links, so isSymLink is needed to accept a link whose target is gone or is a
    // directory. A plain directory fails both tests and is refused.
    if (!located.isSymLink() && !located.isFile())
        return std::nullopt;
    return located.filePath();
}

void PlannerService::deleteIssue(const store::Ref<Issue> &issue, store::ModelContext &context)
{
    // The plan file goes first, while the issue can still give its project and path. A path that
    // resolves to none is skipped and a failed removal is not reported; the issue is deleted
    // either way.
    if (auto project = issue->project(); project && issue->planFilePath()) {
        // A plan path that is a link loses the link, never what it points to.
        if (auto plan = planFileEntry(project->path().toLocalFile(), *issue->planFilePath()))
            QFile::remove(*plan);
    }
    // Workspace.issue has no inverse: a workspace left pointing at a deleted issue would read a
    // row that is gone.
    for (const auto &workspace :
         context.fetch(store::FetchDescriptor<Workspace>(Workspace::Keys::issue == issue))) {
        workspace->setIssue(nullptr);
    }
    if (auto workspace = issue->workspace(); workspace && workspace->issue() == issue)
        workspace->setIssue(nullptr);
    context.remove(issue);
}

std::optional<QString> PlannerService::readPlan(const store::Ref<Issue> &issue,
                                                const store::Ref<Project> &project)
{
    if (!issue->planFilePath() || !project)
        return std::nullopt;
    return readPlanFile(project->path().toLocalFile(), *issue->planFilePath());
}

// Every failure gives the same empty result, so callers cannot tell a missing file from a failed
// read or bad encoding. An empty optional is not the same as an empty string, which is a plan
// without text.
std::optional<QString> PlannerService::readPlanFile(const QString &projectFolder, const QString &planFilePath)
{
    const auto plan = planFileLocation(projectFolder, planFilePath);
    if (!plan)
        return std::nullopt;
    const RegularFileRead read = readRegularFile(*plan, maxPlanBytes);
    if (!read.ok())
        return std::nullopt;
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(read.bytes.constData(),
                                                                      int(read.bytes.size()), &state);
    // One invalid UTF-8 sequence rejects the whole text, so replacement characters do not pass for
    // plan content.
    if (state.invalidChars > 0)
        return std::nullopt;
    return text;
}

} // namespace corvane
