/*
 * Passes a run's finish and feedback requests straight to the orchestrator, adding the stored
 * model context to each call. Both are held as references, so the orchestrator and the context
 * must outlive this object.
 */
#include "ui/workspace/OrchestratorRunActions.h"

#include "automation/AutomatedAgentOrchestrator.h"

namespace corvane::design {

OrchestratorRunActions::OrchestratorRunActions(AutomatedAgentOrchestrator &orchestrator,
                                               store::ModelContext &context)
    : m_orchestrator(orchestrator)
    , m_context(context)
{
}

void OrchestratorRunActions::finishRun(const store::Ref<AutomationRun> &run, AutomationRunStatus status)
{
    m_orchestrator.finishRun(run, status, m_context);
}

void OrchestratorRunActions::submitUserFeedback(const store::Ref<AutomationRun> &run,
                                                const std::optional<QString> &feedback)
{
    m_orchestrator.submitUserFeedback(run, feedback, m_context);
}

} // namespace corvane::design
