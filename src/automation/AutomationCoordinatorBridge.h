#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

namespace corvane {

class AutomationRun;

// Carries the orchestrator's prompts to a run's coordinator chat. The orchestrator holds its
// bridge weakly.
class AutomationCoordinatorBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AutomationCoordinatorBridge() override = default;

    // Reaches the chat's agent as the user's next turn, now or once its session is ready.
    virtual void sendPrompt(const QString &prompt, const QUuid &coordinatorChatId) = 0;
    // Binds the run's coordinator chat to the run.
    virtual void registerRun(const AutomationRun &run) = 0;
    // Drops the chat's binding and the prompts still queued for it.
    virtual void releaseCoordinatorChat(const QUuid &coordinatorChatId) = 0;
};

} // namespace corvane
