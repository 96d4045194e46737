#pragma once

#include "agent/AgentRecords.h"

#include <QString>
#include <QUuid>

namespace corvane {

// The system notifications a session raises (turn finished, permission needed, question asked).
// The application connects the desktop notification service; the service itself decides
// whether the chat is in front of the user.
class SessionNotifier
{
public:
    virtual ~SessionNotifier() = default;
    virtual void notifyCompletion(const QString &chatName, const QUuid &chatId) = 0;
    virtual void notifyPermissionNeeded(const QString &chatName, const QUuid &chatId, const QString &toolName)
        = 0;
    virtual void notifyQuestionAsked(const QString &chatName, const QUuid &chatId, const QString &question)
        = 0;
};

// The automation side's hooks for coordinator chats.
class CoordinatorBridge
{
public:
    virtual ~CoordinatorBridge() = default;
    virtual void coordinatorSessionDidBecomeReady(const QUuid &chatId) = 0;
    // The whole result travels so the run can count the turn's tokens and cost.
    virtual void coordinatorTurnDidComplete(const QUuid &chatId, const AgentResult &result) = 0;
    // The chat's agent failed (its tool could not start, died, or ended a turn unanswered): the
    // run it drives cannot go on by itself. `reason` is what the tool said.
    virtual void coordinatorSessionDidFail(const QUuid &chatId, const QString &reason) = 0;
};

} // namespace corvane
