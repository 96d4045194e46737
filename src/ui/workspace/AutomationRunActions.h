#pragma once

#include "model/AutomationStatus.h"
#include "platform/store/Record.h"

#include <QString>

#include <optional>

namespace corvane {
class AutomationRun;
}

namespace corvane::design {

// What the automation run banner asks of the orchestrator; the application implements it over
// the orchestrator and the store's main context.
class AutomationRunActions
{
public:
    virtual ~AutomationRunActions() = default;
    // Ends the run with `status`, mirrors it into the workspace, saves and announces the change.
    virtual void finishRun(const store::Ref<AutomationRun> &run, AutomationRunStatus status) = 0;
    // Starts the next iteration with the feedback, or blocks the run when its caps are spent.
    virtual void submitUserFeedback(const store::Ref<AutomationRun> &run,
                                    const std::optional<QString> &feedback)
        = 0;
};

} // namespace corvane::design
