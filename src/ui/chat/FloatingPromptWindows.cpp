/*
 * Wraps each question a session puts to the user in a PanelPromptWindow, so the session holds a
 * handle whose close() or destruction closes the window. The permission and question windows show
 * themselves from their constructors, while the plan panel is positioned and shown here before it
 * is wrapped.
 */
#include "ui/chat/FloatingPromptWindows.h"

#include "ui/chat/FloatingPromptWindowController.h"
#include "ui/chat/PlanApprovalWindowController.h"

namespace corvane {

FloatingPromptWindows &FloatingPromptWindows::shared()
{
    static FloatingPromptWindows windows;
    return windows;
}

std::unique_ptr<PromptWindow> FloatingPromptWindows::presentPermission(ChatSession &session,
                                                                       const AgentPermissionRequest &request)
{
    return std::make_unique<PanelPromptWindow>(new FloatingPromptWindowController(request, session));
}

std::unique_ptr<PromptWindow> FloatingPromptWindows::presentQuestions(ChatSession &session,
                                                                      const QList<AgentQuestion> &questions)
{
    return std::make_unique<PanelPromptWindow>(new FloatingPromptWindowController(questions, session));
}

std::unique_ptr<PromptWindow> FloatingPromptWindows::presentPlanApproval(ChatSession &session)
{
    auto *panel = new PlanApprovalWindowController(session, PlanApprovalWindowController::defaultParentWindow());
    // Centred before it is shown, so that it does not appear elsewhere first and then jump.
    panel->centerOnParentWindow();
    panel->showInFront();
    return std::make_unique<PanelPromptWindow>(panel);
}

} // namespace corvane
