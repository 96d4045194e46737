/*
 * Decides whether text typed in a chat goes to an automation run as feedback, and delivers it if
 * so. decide() only gathers facts: the chat's role, the candidate run and its status, plus a log
 * line. handOff() acts on that decision and returns false when the caller still has to send the
 * turn itself. The two are separate calls, so the run's status is the one seen when decide() ran.
 */
#include "ui/chat/AutomationRoute.h"

#include "automation/AutomatedAgentOrchestrator.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/Workspace.h"
#include "platform/UsageReporter.h"
#include "ui/chat/ChatSendRoad.h"

#include <QDebug>

namespace corvane::ui {

namespace {

QString upperId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

store::Ref<AutomationRun> AutomationRoute::candidateRun(const store::Ref<Workspace> &workspace)
{
    if (!workspace)
        return nullptr;
    store::Ref<AutomationRun> best;
    for (const store::Ref<AutomationRun> &run : workspace->automationRuns().toVector()) {
        const AutomationRunStatus status = run->status();
        if (status == AutomationRunStatus::blocked || status == AutomationRunStatus::done
            || status == AutomationRunStatus::failed)
            continue;
        // Strictly later only, so the earlier of two equal start times stays.
        if (!best || run->startedAt() > best->startedAt())
            best = run;
    }
    return best;
}

// A null chat counts as no coordinator, so it may start an agent and does not route. A null
// workspace gives no candidate run.
AutomationRoute::Decision AutomationRoute::decide(const store::Ref<Chat> &chat,
                                                  const store::Ref<Workspace> &workspace)
{
    Decision decision;
    decision.isCoordinator = chat && chat->agentRole() == ChatAgentRole::coordinator;
    decision.mayStartAgent = !decision.isCoordinator;
    decision.candidateRun = candidateRun(workspace);
    // The candidate is picked before its status is tested. If run A is awaitingUserReview and run
    // B started later with another unfinished status, B is the candidate and the turn does not
    // route to A.
    decision.routes = decision.isCoordinator && decision.candidateRun
        && decision.candidateRun->status() == AutomationRunStatus::awaitingUserReview;
    const QString runId = decision.candidateRun ? upperId(decision.candidateRun->id()) : QStringLiteral("nil");
    const QString runStatus
        = decision.candidateRun ? rawValue(decision.candidateRun->status()) : QStringLiteral("nil");
    const QString workspaceStatus = workspace ? rawValue(workspace->automationStatus()) : QStringLiteral("nil");
    decision.logLine = QStringLiteral("Automation route check: coordRole=%1, activeRun=%2, runStatus=%3, wsStatus=%4")
                           .arg(decision.isCoordinator ? QStringLiteral("true") : QStringLiteral("false"), runId,
                                runStatus, workspaceStatus);
    return decision;
}

bool AutomationRoute::handOff(const Decision &decision, ChatSession &session, const QString &prompt,
                              store::ModelContext &context, AutomatedAgentOrchestrator &orchestrator)
{
    // Logged ahead of the test, so turns that are not routed leave a line as well.
    qInfo().noquote() << QStringLiteral("[ChatVC] ") + decision.logLine;
    if (!decision.routes)
        return false;
    // Reading the run without a null check relies on decide(), which sets routes only when there
    // is a candidate.
    qInfo().noquote() << QStringLiteral("[ChatVC] Routing chat input as automation feedback (run=%1)")
                             .arg(upperId(decision.candidateRun->id()));
    orchestrator.submitUserFeedback(decision.candidateRun, prompt, context);
    UsageReporter::shared().signal(QStringLiteral("chat.messageSent"),
                                   { { QStringLiteral("agentType"), ChatSendRoad::usageAgentType(session) } });
    return true;
}

} // namespace corvane::ui
