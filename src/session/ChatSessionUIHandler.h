#pragma once

#include "agent/AgentRecords.h"
#include "platform/WeakRef.h"

#include <QList>
#include <QUuid>

namespace corvane {

class ChatSession;

// The chat view showing a session. The session holds it weakly and calls it only from later
// main-thread turns, never from inside the operation that caused the change; messages are
// named by id so that no view keeps a record of a closed session.
class ChatSessionUIHandler : public WeakTarget
{
public:
    virtual void sessionMessagesDidChange(ChatSession &session) = 0;
    virtual void sessionDidUpdateMessage(ChatSession &session, const QUuid &messageId) = 0;
    virtual void sessionDidBecomeReady(ChatSession &session) = 0;
    virtual void sessionDidRequestPermission(ChatSession &session, const AgentPermissionRequest &request) = 0;
    virtual void sessionDidAskQuestions(ChatSession &session, const QList<AgentQuestion> &questions) = 0;
    virtual void sessionDidInitialize(ChatSession &session, const AgentSessionInfo &info) = 0;
    virtual void sessionDidFail(ChatSession &session) = 0;
    // The stored messages of a read started by ChatSession::startLoadingStoredTranscript are in.
    virtual void sessionDidLoadTranscript(ChatSession &session) { Q_UNUSED(session); }
};

} // namespace corvane
