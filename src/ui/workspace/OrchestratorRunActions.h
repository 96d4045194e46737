#pragma once

#include "ui/workspace/AutomationRunActions.h"

namespace corvane {
class AutomatedAgentOrchestrator;
namespace store {
class ModelContext;
}
} // namespace corvane

namespace corvane::design {

// The run banner's actions carried out by the orchestrator in the given (main) context.
class OrchestratorRunActions final : public AutomationRunActions
{
public:
    OrchestratorRunActions(AutomatedAgentOrchestrator &orchestrator, store::ModelContext &context);

    void finishRun(const store::Ref<AutomationRun> &run, AutomationRunStatus status) override;
    void submitUserFeedback(const store::Ref<AutomationRun> &run, const std::optional<QString> &feedback) override;

private:
    AutomatedAgentOrchestrator &m_orchestrator;
    store::ModelContext &m_context;
};

} // namespace corvane::design
