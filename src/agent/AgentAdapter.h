#pragma once

#include "agent/AgentProfile.h"
#include "agent/AgentRecords.h"
#include "agent/AgentStreamDelegate.h"
#include "model/Attachment.h"
#include "model/ClaudeQuestion.h"
#include "model/PermissionMode.h"
#include "model/SDKResult.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One protocol over both agent tools. Made per chat, used on the main thread: set the delegate,
// then the permission mode, launch once, then send turns, answer requests, interrupt, and end
// with stop or detach. Nothing throws; failures arrive as `didFail`.
class AgentAdapter
{
public:
    virtual ~AgentAdapter() = default;

    AgentStreamDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AgentStreamDelegate *delegate) { m_delegate = delegate; }

    virtual AgentType agentType() const = 0;
    virtual bool isLaunched() const = 0;
    // The tool's process runs: the claude tool's from launch to exit, a codex turn's while it
    // lasts. A readiness that comes while none runs follows the end of a process.
    virtual bool hasRunningProcess() const { return isLaunched(); }
    // A turn sent now would be taken (the codex tool takes none until the last turn's process
    // has exited).
    virtual bool acceptsTurn() const { return true; }
    virtual PermissionMode permissionMode() const = 0;
    virtual void setPermissionMode(PermissionMode mode) = 0;

    virtual void launch(const QString &workingDirectory, const std::optional<QString> &model,
                        const std::optional<QString> &sessionId, const std::optional<AgentProfile> &profile)
        = 0;
    virtual void send(const QString &text, const QList<Attachment> &attachments) = 0;
    virtual void respondToPermission(const QString &requestId, const PermissionDecision &decision,
                                     const std::optional<QJsonObject> &updatedInput)
        = 0;
    virtual void interrupt() = 0;
    virtual void stop() = 0;
    virtual void detach() = 0;

protected:
    WeakRef<AgentStreamDelegate> m_delegate;
};

} // namespace corvane
