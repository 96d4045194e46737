#pragma once

#include "platform/store/Record.h"

#include <QString>

namespace corvane {
class AutomatedAgentOrchestrator;
class AutomationRun;
class Chat;
class ChatSession;
class Workspace;
namespace store {
class ModelContext;
}
} // namespace corvane

namespace corvane::ui {

// Whether a composer turn of a coordinator chat is the user's feedback on an automation run that
// waits for review, and the hand-off to the orchestrator.
class AutomationRoute
{
public:
    struct Decision {
        bool isCoordinator = false;
        store::Ref<AutomationRun> candidateRun;
        // The turn goes to the orchestrator rather than to the tool.
        bool routes = false;
        // A coordinator chat is never started from the composer.
        bool mayStartAgent = true;
        QString logLine;
    };

    AutomationRoute() = delete;

    // Of the workspace's runs that are not blocked, done or failed, the one started last; on equal
    // start times the earlier in the workspace's order.
    static store::Ref<AutomationRun> candidateRun(const store::Ref<Workspace> &workspace);
    static Decision decide(const store::Ref<Chat> &chat, const store::Ref<Workspace> &workspace);

    // Logs the decision; for a routed turn hands the prompt to the orchestrator as the user's
    // requested changes and sends "chat.messageSent". Returns whether the turn was routed.
    static bool handOff(const Decision &decision, ChatSession &session, const QString &prompt,
                        store::ModelContext &context, AutomatedAgentOrchestrator &orchestrator);
};

} // namespace corvane::ui
