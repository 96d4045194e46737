#include "model/AutomationRun.h"

#include "model/Workspace.h"

namespace corvane {

AutomationRun::AutomationRun(const store::Ref<Workspace> &workspace, const std::optional<QUuid> &issueId,
                             const QUuid &coordinatorChatId, const QString &flowName,
                             const QString &coordinatorPrompt, WorkspaceCreationMode creationMode,
                             AutomationRunStatus initialStatus, AutomationRunStatus initialPhase)
    : Record(schemaEntity())
{
    setId(QUuid::createUuid());
    setWorkspace(workspace);
    setIssueId(issueId);
    setCoordinatorChatId(coordinatorChatId);
    setFlowName(flowName);
    setCoordinatorPromptSnapshot(coordinatorPrompt);
    setCreationModeRaw(corvane::rawValue(creationMode));
    setStatusRaw(corvane::rawValue(initialStatus));
    setCurrentPhaseRaw(corvane::rawValue(initialPhase));
    setIterationCount(0);
    setCumulativeTokens(0);
    setCumulativeCostUSD(0);
    setStartedAt(QDateTime::currentDateTimeUtc());
}

} // namespace corvane
