#pragma once

#include "agent/AgentRecords.h"

#include <QList>
#include <memory>

namespace corvane {

class ChatSession;

// An open prompt panel (permission, questions or plan approval); the session closes it.
class PromptWindow
{
public:
    virtual ~PromptWindow() = default;
    virtual void close() = 0;
};

// Opens the floating panels a session shows while no chat view is attached, and the plan
// approval panel. The panels call back into the session's handle… operations.
class FloatingPromptPresenter
{
public:
    virtual ~FloatingPromptPresenter() = default;
    virtual std::unique_ptr<PromptWindow> presentPermission(ChatSession &session,
                                                            const AgentPermissionRequest &request)
        = 0;
    virtual std::unique_ptr<PromptWindow> presentQuestions(ChatSession &session,
                                                           const QList<AgentQuestion> &questions)
        = 0;
    virtual std::unique_ptr<PromptWindow> presentPlanApproval(ChatSession &session) = 0;
};

} // namespace corvane
