/*
 * Moves automation runs through their statuses. A run starts in planning or validating; gate
 * results and review verdicts then lead to a new iteration, to review, or to a blocked or failed
 * end. Once a run exists, status changes go through transition, which writes run and workspace,
 * saves and announces; finishRun wraps it for endings and also takes the run out of the active
 * table. Limits are read from that table, so they apply only to registered runs. Validation
 * suspends while gates run, and a cancellation token per run links it to a finishRun that happens
 * meanwhile.
 */
#include "automation/AutomatedAgentOrchestrator.h"

#include "platform/Failure.h"
#include "model/AutomationFlow.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/Issue.h"
#include "model/Project.h"
#include "model/QualityGate.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QVariantMap>

namespace corvane {

namespace {
// Not owned: whoever sets it keeps the object alive until it is replaced or reset to null.
AutomatedAgentOrchestrator *g_shared = nullptr;

// The phase is stored as the status's raw value, except that awaitingUserReview is stored as
// "awaitingReview". Runs already saved carry these texts.
QString phaseText(AutomationRunStatus status)
{
    return status == AutomationRunStatus::awaitingUserReview ? QStringLiteral("awaitingReview")
                                                             : rawValue(status);
}
} // namespace

AutomatedAgentOrchestrator::AutomatedAgentOrchestrator(Clock *clock, NotificationCenter *center,
                                                       QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_center(center)
{
}

AutomatedAgentOrchestrator::~AutomatedAgentOrchestrator() = default;

// The built-in instance is created on the first call that finds no override, and later calls
// without an override return the same one.
AutomatedAgentOrchestrator &AutomatedAgentOrchestrator::shared()
{
    if (g_shared)
        return *g_shared;
    static AutomatedAgentOrchestrator instance;
    return instance;
}

void AutomatedAgentOrchestrator::setShared(AutomatedAgentOrchestrator *orchestrator)
{
    g_shared = orchestrator;
}

// A null clock is resolved on each call rather than in the constructor; center() does the same
// with the shared notification center.
Clock &AutomatedAgentOrchestrator::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

NotificationCenter &AutomatedAgentOrchestrator::center() const
{
    return m_center ? *m_center : NotificationCenter::shared();
}

// Both tables replace an existing entry for the run. finishRun removes only the first one, so the
// caps stay available to submitUserFeedback for as long as this object lives.
void AutomatedAgentOrchestrator::registerActive(const AutomationRun &run, const AutomationRunCaps &caps,
                                                const QDateTime &startedAt)
{
    m_activeRuns.insert(run.id(), ActiveRunState { caps, startedAt });
    m_capsByRun.insert(run.id(), caps);
}

// Fetches every flow of that name and chooses in memory. With a "Ship" flow in project A and
// another of user scope, a lookup for project B passes over A's and returns the user's. A failed
// fetch counts as not found, so callers have to handle null.
store::Ref<AutomationFlow> AutomatedAgentOrchestrator::findFlow(store::ModelContext &context,
                                                                const QString &name,
                                                                const store::Ref<Project> &project)
{
    std::vector<store::Ref<AutomationFlow>> flows;
    try {
        flows = context.fetch(store::FetchDescriptor<AutomationFlow>(AutomationFlow::Keys::name == name));
    } catch (const std::exception &) {
        return nullptr;
    }
    if (project) {
        for (const auto &flow : flows) {
            if (const auto owner = flow->project(); owner && *owner == *project)
                return flow;
        }
    }
    for (const auto &flow : flows) {
        if (!flow->project() && flow->scope() == DefinitionScope::user)
            return flow;
    }
    return nullptr;
}

// Puts the unsettled runs of the store back into the active table. Caps are not read from the
// store, so restored runs get the default ones.
void AutomatedAgentOrchestrator::restoreRuns(store::ModelContext &context)
{
    std::vector<store::Ref<AutomationRun>> runs;
    try {
        runs = context.fetch(store::FetchDescriptor<AutomationRun>());
    } catch (const std::exception &) {
        return;
    }
    bool changed = false;
    for (const auto &run : runs) {
        if (isSettled(run->status()))
            continue;
        // The stored start is kept, so time during which the application was closed counts too: a
        // run started 7200 seconds ago is over the default 3600 at its next caps check.
        registerActive(*run, AutomationRunCaps {}, run->startedAt());
        // Brings a workspace whose mirror differs back in line with its run. Only such a repair
        // makes the save below necessary.
        if (const auto workspace = run->workspace();
            workspace && workspace->automationStatus() != run->status()) {
            workspace->setAutomationStatus(run->status());
            changed = true;
        }
    }
    if (!changed)
        return;
    try {
        context.save();
    } catch (const std::exception &error) {
        clog("Orchestrator") << "restore save failed:" << error.what();
    }
}

// Needs a chat and a flow, which are dereferenced unchecked; workspace and issue may be null. The
// records are built and saved first, then the run is registered, and only then is the coordinator
// prompted.
store::Ref<AutomationRun> AutomatedAgentOrchestrator::startRun(
    const store::Ref<Workspace> &workspace, const store::Ref<Chat> &coordinatorChat,
    const store::Ref<Issue> &issue, const store::Ref<AutomationFlow> &flow,
    WorkspaceCreationMode creationMode, const AutomationRunCaps &caps,
    const std::optional<QString> &initialPrompt, store::ModelContext &context)
{
    const std::optional<QUuid> issueId = issue ? std::optional(issue->id()) : std::nullopt;
    const QUuid chatId = coordinatorChat->id();
    // A flow that skips implementation starts in validating, but this method starts no gates; that
    // takes a call of runValidation.
    const AutomationRunStatus status
        = flow->skipImplementationPhase() ? AutomationRunStatus::validating : AutomationRunStatus::planning;
    auto run = AutomationRun::create(workspace, issueId, chatId, flow->name(), flow->coordinatorPrompt(),
                                     creationMode, status, status);
    run->setStartedAt(clock().now());
    context.insert(run);
    // The first iteration has number 1 and the run's count is set to 1 with it. startIteration
    // numbers the next one from that count, so the two have to stay in step.
    auto iteration = AutomationIteration::create(run, 1, AutomationTriggerReason::initial, std::nullopt,
                                                 std::nullopt, clock().now(), std::nullopt);
    context.insert(iteration);
    run->setIterationCount(1);
    coordinatorChat->setAgentRoleRaw(rawValue(ChatAgentRole::coordinator));
    if (workspace)
        workspace->setAutomationStatus(status);
    try {
        context.save();
    } catch (const std::exception &error) {
        // The run goes on in memory; a later save stores it.
        clog("Orchestrator") << "run start save failed:" << error.what();
    }
    registerActive(*run, caps, run->startedAt());
    if (m_bridge) {
        // Bound before the prompt goes out, so that the reply's markers can already be matched to
        // this run.
        m_bridge->registerRun(*run);
        if (initialPrompt && !initialPrompt->isEmpty())
            m_bridge->sendPrompt(*initialPrompt, chatId);
    }
    postRunDidUpdate(*run);
    return run;
}

// Does not check whether the step from the old status makes sense, and leaves the active table
// alone even for an end status; endings therefore go through finishRun. The save also stores what
// the caller changed beforehand, such as a failure reason or a new iteration.
void AutomatedAgentOrchestrator::transition(const store::Ref<AutomationRun> &run, AutomationRunStatus status,
                                            store::ModelContext &context)
{
    run->setStatus(status);
    // A status that records no phase leaves the previous one in place, so the run still shows how
    // far it had come.
    if (recordsPhase(status))
        run->setCurrentPhaseRaw(phaseText(status));
    if (const auto workspace = run->workspace()) {
        try {
            // The workspace is looked up by id in the context that is saved below, so status and
            // mirror are stored together. If the lookup fails, the run's own status is still saved
            // and announced.
            const auto found = context.fetch(
                store::FetchDescriptor<Workspace>(Workspace::Keys::id == workspace->id(), {}, 1));
            if (!found.empty())
                found.front()->setAutomationStatus(status);
        } catch (const std::exception &error) {
            logFailure("Orchestrator", QStringLiteral("Mirroring the automation status"), error);
            // The workspace keeps its old mirror.
        }
    }
    try {
        context.save();
    } catch (const std::exception &error) {
        clog("Orchestrator") << "transition save failed:" << error.what();
    }
    postRunDidUpdate(*run);
}

// Ends a run with the given status. The order matters: the token is cancelled first, so a
// suspended runValidation sees it on resuming and does not overwrite the end status.
void AutomatedAgentOrchestrator::finishRun(const store::Ref<AutomationRun> &run, AutomationRunStatus status,
                                           store::ModelContext &context)
{
    // Gates still running for this run are killed; their validation ends without a transition.
    if (const auto validation = m_validations.take(run->id()))
        validation->cancel();
    // Set before the transition, whose save then stores the finish time together with the status.
    run->setFinishedAt(clock().now());
    transition(run, status, context);
    // From here capsExceeded answers false for this run until it is registered again.
    m_activeRuns.remove(run->id());
    if (m_bridge)
        m_bridge->releaseCoordinatorChat(run->coordinatorChatId());
}

// Announces the change from the event loop, after the current call chain has returned, so
// listeners do not run in the middle of a state change.
void AutomatedAgentOrchestrator::postRunDidUpdate(const AutomationRun &run)
{
    QVariantMap info { { QStringLiteral("runId"), QVariant::fromValue(run.id()) } };
    if (const auto workspace = run.workspace())
        info.insert(QStringLiteral("workspaceId"), QVariant::fromValue(workspace->id()));
    // The queued call holds only copied ids and the center's address, so the run may be deleted
    // before it is delivered. The center must still exist then; destroying this object drops calls
    // not yet delivered.
    NotificationCenter *target = &center();
    QMetaObject::invokeMethod(
        this, [target, info] { target->post(QString::fromLatin1(runDidUpdateNotification), info); },
        Qt::QueuedConnection);
}

// Takes the unsettled run with the latest start; on equal starts the first one met stays. The flow
// is looked up by name each time, so a changed permission mode applies to a run already under way.
// Without an active run or its flow there is no answer, and the caller needs its own default.
std::optional<PermissionMode> AutomatedAgentOrchestrator::permissionMode(const Workspace &workspace,
                                                                         store::ModelContext &context) const
{
    store::Ref<AutomationRun> latest;
    for (const auto &run : workspace.automationRuns()) {
        if (isSettled(run->status()))
            continue;
        if (!latest || run->startedAt() > latest->startedAt())
            latest = run;
    }
    if (!latest)
        return std::nullopt;
    const auto flow = findFlow(context, latest->flowName(), workspace.project());
    if (!flow)
        return std::nullopt;
    return permissionModeFromRaw(flow->permissionModeRaw());
}

// ---- iterations, caps and verdicts

bool AutomatedAgentOrchestrator::capsExceeded(const AutomationRun &run) const
{
    // A run that is not registered has no limits here, which is why submitUserFeedback registers
    // it before asking.
    const auto entry = m_activeRuns.constFind(run.id());
    if (entry == m_activeRuns.constEnd())
        return false;
    const AutomationRunCaps &caps = entry->caps;
    // Asked before a new iteration starts: with a limit of 8, a run in iteration 7 may still start
    // number 8, and a run in iteration 8 may not start another.
    if (run.iterationCount() >= caps.maxIterations)
        return true;
    if (run.cumulativeTokens() >= caps.maxCumulativeTokens)
        return true;
    if (run.cumulativeCostUSD() >= caps.maxCumulativeCostUSD)
        return true;
    // Measured from the registered start, which is later than the run's own start when feedback
    // has resumed the run. 3600000 ms become 3600.0 and reach the default limit.
    const double elapsed = double(entry->startedAt.msecsTo(clock().now())) / 1000.0;
    return elapsed >= caps.maxWallClockSeconds;
}

// Picks the highest number rather than relying on the order of the relation; null when the run has
// no iterations.
store::Ref<AutomationIteration> AutomatedAgentOrchestrator::currentIteration(const AutomationRun &run)
{
    store::Ref<AutomationIteration> current;
    for (const auto &iteration : run.iterations()) {
        if (!current || iteration->number() > current->number())
            current = iteration;
    }
    return current;
}

// Closes the current iteration, opens the next and prompts the coordinator. It does not look at
// the caps: the callers in this class check them first.
void AutomatedAgentOrchestrator::startIteration(const store::Ref<AutomationRun> &run,
                                                AutomationTriggerReason trigger,
                                                const std::optional<QString> &note, const QString &prompt,
                                                store::ModelContext &context)
{
    if (const auto current = currentIteration(*run))
        current->setFinishedAt(clock().now());
    // Number and count both come from the old count: at 2, the new iteration becomes number 3 and
    // the count then rises to 3.
    auto iteration = AutomationIteration::create(run, run->iterationCount() + 1, trigger, note, std::nullopt,
                                                 clock().now(), std::nullopt);
    context.insert(iteration);
    run->setIterationCount(run->iterationCount() + 1);
    // Saves the iteration and the count as well. The prompt follows afterwards, so its reply meets
    // a run that is already implementing.
    transition(run, AutomationRunStatus::implementing, context);
    if (m_bridge)
        m_bridge->sendPrompt(prompt, run->coordinatorChatId());
}

AutomationTriggerReason AutomatedAgentOrchestrator::triggerReason(const QualityGate *gate)
{
    return triggerReasonForFailedGate(gate ? std::optional(gate->name()) : std::nullopt);
}

// Review is skipped only when the flow is found and says so; a run without a context or with a
// missing flow is reviewed.
bool AutomatedAgentOrchestrator::shouldSkipReview(const AutomationRun &run) const
{
    store::ModelContext *context = run.context();
    if (!context)
        return false;
    const auto workspace = run.workspace();
    const auto flow = findFlow(*context, run.flowName(), workspace ? workspace->project() : nullptr);
    return flow && flow->skipReviewPhase();
}

// Run, folder and gates are taken by value because they must survive the suspension; the context
// is a reference and has to outlive the task.
QCoro::Task<std::optional<GateRunSummary>>
AutomatedAgentOrchestrator::runValidation(store::Ref<AutomationRun> run, QString workingDirectory,
                                          std::vector<store::Ref<QualityGate>> gates,
                                          store::ModelContext &context)
{
    const QUuid runId = run->id();
    if (m_validations.contains(runId)) {
        clog("Orchestrator") << "validation already running for run" << runId.toString(QUuid::WithoutBraces)
                             << "- request dropped";
        co_return std::nullopt;
    }
    // Shared by the table, the gate runner's options and this coroutine, so it stays valid here
    // after finishRun has taken it out of the table. It is entered before the first suspension, so
    // a second request for the run is already refused.
    auto cancellation = std::make_shared<GateCancellation>();
    m_validations.insert(runId, cancellation);
    transition(run, AutomationRunStatus::validating, context);
    const auto current = currentIteration(*run);
    const qint64 iterationNumber = current ? current->number() : run->iterationCount();

    GateRunOptions options;
    options.clock = &clock();
    options.killGraceMs = m_gateKillGraceMs;
    options.cancellation = cancellation;
    auto gatesRun
        = QualityGateRunner::runGates(run, workingDirectory, gates, iterationNumber, context, options);
    GateRunSummary summary = co_await std::move(gatesRun);

    // Removes only its own token. If finishRun took it and a resumed run began another validation
    // meanwhile, the table holds that one's token, which has to stay.
    if (m_validations.value(runId) == cancellation)
        m_validations.remove(runId);
    // The run may have been finished or deleted during the wait. It is then left as it is, and the
    // caller learns from the flag to stop.
    if (summary.cancelled || cancellation->isCancelled() || run->isDeleted()) {
        summary.cancelled = true;
        co_return summary;
    }
    // Caps are not consulted when the gates pass; they only prevent further iterations.
    if (summary.passed) {
        transition(run,
                   shouldSkipReview(*run) ? AutomationRunStatus::awaitingUserReview
                                          : AutomationRunStatus::reviewing,
                   context);
    } else if (capsExceeded(*run)) {
        // The caps come before the feedback: at 8 of 8 iterations a failed gate blocks the run
        // even if it has feedback to send, while at 7 of 8 the feedback starts iteration 8.
        const QString gateName = summary.failedGate ? summary.failedGate->name() : QStringLiteral("?");
        run->setFailureReason(QStringLiteral("Gate '") + gateName
                              + QStringLiteral("' failed and the run hit its iteration/token/cost cap."));
        finishRun(run, AutomationRunStatus::blocked, context);
    } else if (summary.feedback) {
        const std::optional<QString> note
            = summary.failedGate ? std::optional(summary.failedGate->name()) : std::nullopt;
        startIteration(run, triggerReason(summary.failedGate.get()), note, *summary.feedback, context);
    } else {
        // With nothing to tell the coordinator, another iteration would have no prompt, so the run
        // ends as blocked.
        run->setFailureReason(QStringLiteral("Gate failed without a feedback template"));
        finishRun(run, AutomationRunStatus::blocked, context);
    }
    co_return summary;
}

// The verdict is recorded first, so each branch stores it with its own save. Approval does not
// finish the run: it stays active and waits for the user.
void AutomatedAgentOrchestrator::applyReviewVerdict(ReviewVerdict verdict,
                                                    const std::optional<QString> &feedback,
                                                    const store::Ref<AutomationRun> &run,
                                                    store::ModelContext &context)
{
    run->setReviewVerdictRaw(rawValue(verdict));
    switch (verdict) {
    case ReviewVerdict::approved:
        transition(run, AutomationRunStatus::awaitingUserReview, context);
        break;
    case ReviewVerdict::needsChanges:
        if (capsExceeded(*run)) {
            run->setFailureReason(
                QStringLiteral("Review requested changes but the run hit its iteration cap."));
            finishRun(run, AutomationRunStatus::blocked, context);
        } else {
            // The reviewer's words become the coordinator's next prompt unchanged; a fixed
            // sentence stands in when there are none.
            startIteration(run, AutomationTriggerReason::reviewNeedsChanges, QStringLiteral("review"),
                           feedback.value_or(QStringLiteral("Reviewer requested changes.")), context);
        }
        break;
    case ReviewVerdict::rejected:
        run->setFailureReason(feedback.value_or(QStringLiteral("Reviewer rejected the change.")));
        finishRun(run, AutomationRunStatus::failed, context);
        break;
    }
}

void AutomatedAgentOrchestrator::submitUserFeedback(const store::Ref<AutomationRun> &run,
                                                    const std::optional<QString> &feedback,
                                                    store::ModelContext &context)
{
    // A run that was finished (or not restored) is steered again: with the caps it was started
    // with, its wall-clock time counted afresh, and its chat bound so its markers are read.
    if (!m_activeRuns.contains(run->id())) {
        registerActive(*run, m_capsByRun.value(run->id(), AutomationRunCaps {}), clock().now());
        if (m_bridge)
            m_bridge->registerRun(*run);
    }
    // Resuming restarts only the wall clock. Iterations, tokens and cost keep their totals, so a
    // run that ended at 8 of 8 iterations is blocked again at once.
    if (capsExceeded(*run)) {
        run->setFailureReason(QStringLiteral("User requested changes but the run hit its iteration cap."));
        finishRun(run, AutomationRunStatus::blocked, context);
        return;
    }
    // Built before startIteration raises the count, so the number in the prompt is the one the new
    // iteration gets.
    const QString prompt = userFeedbackPrompt(run->iterationCount() + 1, feedback);
    startIteration(run, AutomationTriggerReason::userFeedback, QStringLiteral("user"), prompt, context);
}

QString AutomatedAgentOrchestrator::userFeedbackPrompt(qint64 number, const std::optional<QString> &feedback)
{
    QString text = feedback ? feedback->trimmed() : QString();
    if (text.isEmpty())
        text = QStringLiteral("User requested changes.");
    // The last line is the marker that MainAutomationCoordinatorBridge::parseSignals looks for,
    // which ignores the indent; both have to change together. The number is filled into the first
    // line alone, so a "%1" in the user's text stays as written.
    const QStringList lines {
        QStringLiteral("# Automation: user feedback (iteration %1)").arg(number),
        QString(),
        QStringLiteral("The user reviewed the last pass and requested changes. Address the"),
        QStringLiteral("feedback below, apply the necessary edits, and continue iterating."),
        QString(),
        QStringLiteral("## Feedback"),
        text,
        QString(),
        QStringLiteral("## Protocol reminder"),
        QStringLiteral("When you are done with this iteration and want quality gates to run,"),
        QStringLiteral("emit on its own line:"),
        QString(),
        QStringLiteral("    [CORVANE:READY_FOR_VALIDATION]"),
    };
    return lines.join(QLatin1Char('\n'));
}

// Zero and negative amounts are ignored, so the totals never shrink. Reaching a limit has no
// effect here; it counts at the next caps check.
void AutomatedAgentOrchestrator::recordCoordinatorUsage(const store::Ref<AutomationRun> &run, qint64 tokens,
                                                        double costUSD)
{
    if (tokens > 0)
        run->setCumulativeTokens(run->cumulativeTokens() + tokens);
    if (costUSD > 0)
        run->setCumulativeCostUSD(run->cumulativeCostUSD() + costUSD);
}

} // namespace corvane
