#pragma once

#include "agent/AgentRecords.h"
#include "platform/WeakRef.h"

#include <QList>

namespace corvane {

// Receiver of what an adapter's tool streams back. Every callback arrives on the main thread, one
// at a time, in the order the tool produced the events. A tool calls only the callbacks it has.
class AgentStreamDelegate : public WeakTarget
{
public:
    virtual void didInitialize(const AgentSessionInfo &info) = 0;
    virtual void agentDidBecomeReady() = 0;
    virtual void didFail(const AgentError &error) = 0;
    virtual void didChangeStatus(const std::optional<QString> &status) = 0;
    virtual void didReceiveText(const QString &text) = 0;
    virtual void didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input) = 0;
    virtual void didReceiveToolResult(const QString &toolUseId, const QString &output) = 0;
    virtual void didComplete(const AgentResult &result) = 0;
    virtual void didDetectStall(double seconds) = 0;
    virtual void didStartThinking() = 0;
    virtual void didReceiveToolProgress(const QString &toolName, double elapsedSeconds) = 0;
    virtual void didRequestPermission(const AgentPermissionRequest &request) = 0;
    virtual void didCancelPermissionRequest(const QString &requestId) = 0;
    virtual void didAskUserQuestion(const QList<AgentQuestion> &questions, const QString &requestId) = 0;
    // The tool's own trouble while a turn goes on (it retries reaching its service): the text to
    // show while it lasts, nothing once the turn moves on.
    virtual void didUpdateRetryState(const std::optional<QString> &state) { Q_UNUSED(state) }
};

} // namespace corvane
