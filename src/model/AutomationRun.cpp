/*
 * Builds the record of a new run in its starting state. The constructor stores the caller's
 * choices, sets the counters to zero and takes the start time from the clock; create() then links
 * the workspace. Finish time, verdict and failure reason are not set here and stay absent.
 */
#include "model/AutomationRun.h"

#include "model/Workspace.h"

namespace corvane {

AutomationRun::AutomationRun(const std::optional<QUuid> &issueId, const QUuid &coordinatorChatId,
                             const QString &flowName, const QString &coordinatorPrompt,
                             WorkspaceCreationMode creationMode, AutomationRunStatus initialStatus,
                             AutomationRunStatus initialPhase)
    : Record(schemaEntity())
{
    setId(QUuid::createUuid());
    setIssueId(issueId);
    setCoordinatorChatId(coordinatorChatId);
    setFlowName(flowName);
    // The run keeps its own copy of the prompt text, so a later edit to the flow does not change
    // it.
    setCoordinatorPromptSnapshot(coordinatorPrompt);
    setCreationModeRaw(corvane::rawValue(creationMode));
    setStatusRaw(corvane::rawValue(initialStatus));
    // Status and phase are separate arguments and may differ from the first moment on.
    setCurrentPhaseRaw(corvane::rawValue(initialPhase));
    setIterationCount(0);
    setCumulativeTokens(0);
    setCumulativeCostUSD(0);
    setStartedAt(QDateTime::currentDateTimeUtc());
}

store::Ref<AutomationRun>
AutomationRun::create(const store::Ref<Workspace> &workspace, const std::optional<QUuid> &issueId,
                      const QUuid &coordinatorChatId, const QString &flowName,
                      const QString &coordinatorPrompt, WorkspaceCreationMode creationMode,
                      AutomationRunStatus initialStatus, AutomationRunStatus initialPhase)
{
    auto record = store::make<AutomationRun>(issueId, coordinatorChatId, flowName, coordinatorPrompt,
                                             creationMode, initialStatus, initialPhase);
    record->setWorkspace(workspace);
    return record;
}

} // namespace corvane
