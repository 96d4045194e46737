/*
 * Holds the form's values for starting an agent run on an issue and carries the start out.
 * loadFlows() fills in defaults and the flows to choose from, the setters announce edits through
 * changed(), and start() hands a copy of the values to the coroutine performStart(). That works in
 * a fixed order: git worktree, ending and archiving the issue's previous workspace, saving the new
 * records, starting the run. The model may be deleted while it waits, so it holds its own
 * references and reports through a QPointer, by finishStart() and started().
 */
#include "ui/agents/RunAgentPanelModel.h"

#include "automation/AutomatedAgentOrchestrator.h"
#include "git/GitError.h"
#include "git/GitService.h"
#include "git/WorkspaceArchiveService.h"
#include "library/Frontmatter.h"
#include "library/LibraryFiles.h"
#include "model/AutomationFlow.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Issue.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/store/StoreError.h"
#include "ui/agents/CoordinatorPrompt.h"
#include "ui/sheets/NewChatSheetModel.h"

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

constexpr int branchSlugLimit = 48;

// A run waiting for the user's review counts as finished too, so activeRun() passes over it and a
// new start leaves it as it is.
bool isFinished(AutomationRunStatus status)
{
    switch (status) {
    case AutomationRunStatus::awaitingUserReview:
    case AutomationRunStatus::blocked:
    case AutomationRunStatus::done:
    case AutomationRunStatus::failed:
        return true;
    default:
        return false;
    }
}

QString storeMessage(const std::exception &error)
{
    if (const auto *storeError = dynamic_cast<const store::StoreError *>(&error))
        return storeError->description();
    return QString::fromUtf8(error.what());
}

} // namespace

RunAgentPanelModel::RunAgentPanelModel(store::Ref<Issue> issue, store::Ref<Project> project,
                                       store::ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_issue(std::move(issue))
    , m_project(std::move(project))
    , m_context(context)
{
}

RunAgentPanelModel::~RunAgentPanelModel() = default;

store::Ref<AutomationFlow> RunAgentPanelModel::selectedFlow() const
{
    if (!m_selectedFlowId)
        return nullptr;
    for (const auto &flow : m_flows)
        if (flow->id() == *m_selectedFlowId)
            return flow;
    return nullptr;
}

void RunAgentPanelModel::setCreationMode(WorkspaceCreationMode mode)
{
    // An equal value emits nothing, so a changed() handler that writes the value back stops here
    // instead of recursing. The other setters do the same.
    if (m_creationMode == mode)
        return;
    m_creationMode = mode;
    Q_EMIT changed();
}

void RunAgentPanelModel::setWorkspaceName(const QString &name)
{
    if (m_workspaceName == name)
        return;
    m_workspaceName = name;
    Q_EMIT changed();
}

void RunAgentPanelModel::setBranchName(const QString &name)
{
    if (m_branchName == name)
        return;
    m_branchName = name;
    Q_EMIT changed();
}

void RunAgentPanelModel::setOpenWorkspace(bool open)
{
    if (m_openWorkspace == open)
        return;
    m_openWorkspace = open;
    Q_EMIT changed();
}

bool RunAgentPanelModel::canStart() const
{
    if (!selectedFlow() || m_isStarting)
        return false;
    if (trimSpaces(m_workspaceName).isEmpty())
        return false;
    // The branch counts in worktree mode alone; in other modes performStart() drops it.
    return m_creationMode != WorkspaceCreationMode::worktree || !trimSpaces(m_branchName).isEmpty();
}

void RunAgentPanelModel::loadFlows()
{
    // Filled in when empty, so a later load keeps what the user typed.
    if (m_workspaceName.isEmpty())
        m_workspaceName = m_issue->title();
    if (m_branchName.isEmpty()) {
        // Archiving keeps a run's branch: a name an earlier workspace of the project took (a
        // re-run of the same issue) would make the new worktree fail, so the next free one.
        QSet<QString> taken;
        for (const auto &workspace : m_project->workspaces().toVector()) {
            if (workspace->gitBranch())
                taken.insert(*workspace->gitBranch());
        }
        const QString slug = branchSlug(m_issue->title());
        m_branchName = slug;
        // With "fix-login" and "fix-login-2" taken, this ends at "fix-login-3". A title without
        // letters or digits gives an empty slug, and an empty branch keeps canStart() false in
        // worktree mode.
        for (int n = 2; taken.contains(m_branchName); ++n)
            m_branchName = slug + QLatin1Char('-') + QString::number(n);
    }
    std::vector<store::Ref<AutomationFlow>> fetched;
    try {
        fetched = m_context.fetch<AutomationFlow>();
    } catch (const store::StoreError &error) {
        // The list stays empty after a failed fetch, so no flow is selected and canStart() is
        // false.
        clog("RunAgent") << "fetching the flows failed:" << error.description();
    }
    std::stable_sort(fetched.begin(), fetched.end(), [](const auto &a, const auto &b) {
        return libraryfiles::localizedStandardLess(a->name(), b->name());
    });
    m_flows = applicableFlows(fetched, m_project->id());
    m_selectedFlowId = m_flows.empty() ? std::nullopt : std::optional(m_flows.front()->id());
    if (!m_flows.empty())
        m_openWorkspace = m_flows.front()->defaultOpenWorkspace();
    Q_EMIT changed();
}

// Keeps project-scoped flows for their own project and flows of other scopes for any; a
// project-scoped flow without an owner is dropped. Project flows come first, then names by code
// unit, so "Zeta" sorts before "alpha". loadFlows() preselects the front one.
std::vector<store::Ref<AutomationFlow>>
RunAgentPanelModel::applicableFlows(const std::vector<store::Ref<AutomationFlow>> &fetched,
                                    const QUuid &projectId)
{
    std::vector<store::Ref<AutomationFlow>> kept;
    for (const auto &flow : fetched) {
        if (flow->scopeRaw() != QLatin1String("project")) {
            kept.push_back(flow);
            continue;
        }
        const auto owner = flow->project();
        if (owner && owner->id() == projectId)
            kept.push_back(flow);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        const bool aProject = a->scopeRaw() == QLatin1String("project");
        const bool bProject = b->scopeRaw() == QLatin1String("project");
        if (aProject != bProject)
            return aProject;
        return a->name() < b->name();
    });
    return kept;
}

void RunAgentPanelModel::selectFlow(const store::Ref<AutomationFlow> &flow)
{
    if (!flow)
        return;
    m_selectedFlowId = flow->id();
    // Replaces the user's own choice too, even when the same flow is picked again.
    m_openWorkspace = flow->defaultOpenWorkspace();
    Q_EMIT changed();
}

// Turns whatever isn't a letter, number or combining mark into a hyphen, then collapses the
// hyphens: "Fix: Login (v2)" becomes "fix--login--v2-" and ends as "fix-login-v2".
QString RunAgentPanelModel::branchSlug(const QString &title)
{
    const QString lower = title.toLower();
    QString replaced;
    replaced.reserve(lower.size());
    for (const uint scalar : lower.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        // Marks are kept because an accent stored apart from its letter would otherwise break the
        // word with a hyphen.
        const bool keep = QChar::isLetterOrNumber(scalar) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (keep) {
            const char32_t code = scalar;
            replaced.append(QString::fromUcs4(&code, 1));
        } else {
            replaced.append(QLatin1Char('-'));
        }
    }
    const QString joined = replaced.split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
    // Count characters, not UTF-16 units.
    const QVector<uint> scalars = joined.toUcs4();
    if (scalars.size() <= branchSlugLimit)
        return joined;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()), branchSlugLimit);
}

// Picks the unfinished run that started last; of two with the same start time, the first one met
// stays.
store::Ref<AutomationRun> RunAgentPanelModel::activeRun(const Workspace &workspace)
{
    store::Ref<AutomationRun> latest;
    for (const auto &run : workspace.automationRuns()) {
        if (isFinished(run->status()))
            continue;
        if (!latest || run->startedAt() > latest->startedAt())
            latest = run;
    }
    return latest;
}

void RunAgentPanelModel::supersedeActiveRun(const Workspace &workspace, store::ModelContext &context,
                                            AutomatedAgentOrchestrator &orchestrator)
{
    const auto run = activeRun(workspace);
    if (!run)
        return;
    // Set before finishRun(), so the reason is on the run when the orchestrator ends it.
    run->setFailureReason(QStringLiteral("Superseded by new automation run"));
    orchestrator.finishRun(run, AutomationRunStatus::blocked, context);
}

AutomationRunCaps RunAgentPanelModel::runCaps()
{
    return AutomationRunCaps { 8, 2000000, 25.0, 3600.0 };
}

void RunAgentPanelModel::start()
{
    const auto flow = selectedFlow();
    if (!flow || m_isStarting)
        return;
    m_isStarting = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    // The start runs from the next turn on, as its own task: start() returns at once.
    const StartValues values { m_creationMode, trimSpaces(m_branchName), trimSpaces(m_workspaceName), flow };
    // The values are a snapshot, so later edits to them don't reach this start. The model is the
    // timer's context: if it is deleted before the next turn, nothing starts. performStart() takes
    // its arguments by value because the lambda can be gone once the coroutine suspends.
    QTimer::singleShot(0, this,
                       [this, values] { performStart(this, m_issue, m_project, &m_context, values); });
}

void RunAgentPanelModel::cancel()
{
    Q_EMIT cancelled();
}

void RunAgentPanelModel::finishStart(const std::optional<QString> &failure)
{
    // Cleared before changed(), because the panel controller asks isStarting() in its handler to
    // decide whether a closed panel can go.
    m_isStarting = false;
    if (failure)
        m_errorMessage = QString::fromUtf8(failurePrefix) + *failure;
    Q_EMIT changed();
}

namespace {

struct NewRecords {
    store::Ref<Workspace> workspace;
    store::Ref<Chat> chat;
};

void logKeptWorktree(const Workspace &workspace, WorktreeRemoval removal)
{
    if (removal != WorktreeRemoval::removed)
        clog("RunAgent") << "kept the worktree of the archived workspace" << workspace.name() << "for its"
                         << WorkspaceArchiveService::keptReason(removal);
}

void logFailure(const char *what, const QString &message)
{
    clog("RunAgent") << what << message;
}

// One past the project's largest order, or 0 with no workspaces. The maximum is seeded from the
// first workspace, not from 0, so orders -5 and -3 give -2.
qint64 nextSortOrder(const Project &project)
{
    std::optional<qint64> largest;
    for (const auto &workspace : project.workspaces())
        largest = std::max(largest.value_or(workspace->sortOrder()), workspace->sortOrder());
    return largest ? *largest + 1 : 0;
}

// Puts the workspace and its coordinator chat in the context and leaves the saving to
// saveRecords(). The sort order is worked out before the new workspace joins the project.
NewRecords insertRecords(store::ModelContext &context, const store::Ref<Project> &project,
                         const QUuid &workspaceId, const QString &name, const std::optional<QString> &branch,
                         const std::optional<QString> &worktreePath)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto workspace = store::make<Workspace>(workspaceId, name, now, now, nextSortOrder(*project),
                                            WorkspacePlanStatus::inProgress, branch, worktreePath.has_value(),
                                            worktreePath, std::nullopt);
    context.insert(workspace);
    workspace->setProject(project);
    auto chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Coordinator"), now, 0, branch,
                                  std::nullopt, false, std::nullopt, std::nullopt);
    chat->setUpdatedAtStorage(now);
    context.insert(chat);
    chat->setWorkspace(workspace);
    chat->setProject(project);
    chat->setAgentRoleRaw(rawValue(ChatAgentRole::coordinator));
    chat->seedActivityDayIfEmpty(context);
    return { workspace, chat };
}

// Saves the new records and links them to the issue; on a failed save takes them back out of
// the context and returns the store's message.
std::optional<QString> saveRecords(store::ModelContext &context, const NewRecords &records,
                                   const store::Ref<Issue> &issue, const store::Ref<Workspace> &previous)
{
    std::optional<QString> failure;
    try {
        context.save();
        // The issue is linked after the first save, so a failure there leaves its old link alone.
        // When the second save fails, the check below puts the previous workspace back.
        records.workspace->setIssue(issue);
        issue->setWorkspace(records.workspace);
        context.save();
        return std::nullopt;
    } catch (const std::exception &error) {
        failure = storeMessage(error);
    }
    logFailure("saving the new workspace failed:", *failure);
    if (issue->workspace() == records.workspace)
        issue->setWorkspace(previous);
    // The activity day seeded with the chat goes first, while the chat can still list it.
    for (const auto &day : records.chat->activityDays())
        context.remove(day);
    context.remove(records.chat);
    context.remove(records.workspace);
    try {
        context.save();
    } catch (const std::exception &error) {
        logFailure("taking the records back failed:", storeMessage(error));
    }
    return failure;
}

QStringList worktreeAddArguments(const QString &branch, const QString &path)
{
    // With -b git creates the branch and refuses when it already exists, so a start can't take
    // over an existing branch.
    return { QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"), branch, path };
}

QStringList branchDeleteArguments(const QString &branch)
{
    // Unlike -D, -d deletes a branch when git finds it merged; a fresh branch without commits of
    // its own passes.
    return { QStringLiteral("branch"), QStringLiteral("-d"), branch };
}

// The folder is named by the workspace's id, not its branch, so a slash in a branch name can't add
// folder levels.
QString worktreePathFor(const QUuid &workspaceId)
{
    return NewChatSheetModel::worktreesDirectory() + QLatin1Char('/')
        + workspaceId.toString(QUuid::WithoutBraces).toUpper();
}

QString folderFailure(const QString &folder)
{
    return QStringLiteral("Could not create the folder ") + folder;
}

} // namespace

QCoro::Task<> RunAgentPanelModel::performStart(QPointer<RunAgentPanelModel> self, store::Ref<Issue> issue,
                                               store::Ref<Project> project, store::ModelContext *context,
                                               StartValues values)
{
    const bool worktree = values.mode == WorkspaceCreationMode::worktree;
    const QUuid workspaceId = QUuid::createUuid();
    std::optional<QString> worktreePath;
    // The worktree comes first: when git refuses, nothing else has changed yet.
    if (worktree) {
        worktreePath = worktreePathFor(workspaceId);
        const QString folder = NewChatSheetModel::worktreesDirectory();
        // Makes the parent folder; git creates the worktree's own. A folder that already exists
        // counts as success.
        if (!QDir().mkpath(folder)) {
            if (self)
                self->finishStart(folderFailure(folder));
            co_return;
        }
        GitService git(project->path());
        std::optional<QString> failure;
        try {
            co_await git.run(worktreeAddArguments(values.branch, *worktreePath));
        } catch (const std::exception &error) {
            failure = userFacingDescription(error);
        }
        if (failure) {
            // The model may have gone while git ran, so self is tested before each use.
            if (self)
                self->finishStart(*failure);
            co_return;
        }
    }

    AutomatedAgentOrchestrator &orchestrator = AutomatedAgentOrchestrator::shared();
    // Held across the archiving below, because saveRecords() needs it to restore the issue's link
    // when a save fails.
    const store::Ref<Workspace> previous = issue->workspace();
    if (previous) {
        supersedeActiveRun(*previous, *context, orchestrator);
        // Uncommitted work in the old worktree stays on disk.
        const WorktreeRemoval removal
            = co_await WorkspaceArchiveService::archiveWorkspace(previous, *context, false);
        logKeptWorktree(*previous, removal);
    }

    const std::optional<QString> branch = worktree ? std::optional(values.branch) : std::nullopt;
    const NewRecords records
        = insertRecords(*context, project, workspaceId, values.workspaceName, branch, worktreePath);
    if (const std::optional<QString> failure = saveRecords(*context, records, issue, previous)) {
        if (worktreePath) {
            // The worktree goes before the branch: git refuses to delete a branch that is checked
            // out in a worktree.
            co_await WorkspaceArchiveService::removeWorktreeAndPrune(*worktreePath, project->path(), false);
            GitService git(project->path());
            std::optional<QString> branchFailure;
            try {
                co_await git.run(branchDeleteArguments(values.branch));
            } catch (const std::exception &error) {
                branchFailure = userFacingDescription(error);
            }
            if (branchFailure)
                logFailure("the new branch stays:", *branchFailure);
        }
        if (self)
            self->finishStart(*failure);
        co_return;
    }

    const QString prompt = buildCoordinatorPrompt(*issue, *values.flow, values.mode);
    const auto run = orchestrator.startRun(records.workspace, records.chat, issue, values.flow, values.mode,
                                           runCaps(), prompt, *context);
    // The run has been handed to the orchestrator by now; without a model there is just nothing
    // left to report to.
    if (!self)
        co_return;
    // Comes first, so handlers of started() find the start ended. A closed panel is merely
    // scheduled for deletion by the changed() sent here, so the model is still there for the next
    // line. That line reads m_openWorkspace now, not from the snapshot, so a change made during
    // the start counts.
    self->finishStart(std::nullopt);
    Q_EMIT self->started(records.workspace, run, self->m_openWorkspace);
}

} // namespace corvane
