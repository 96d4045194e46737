/*
 * Joins the general agent interface to the `codex` driver in both directions. Launch, send and
 * detach go down to the driver; what the driver reports comes back up and is handed to whichever
 * delegate is set at that moment. Interrupt and stop differ only in the signal they send, and the
 * end of the turn is then reported through the driver's own callbacks.
 */
#include "agent/CodexAdapter.h"

#include <csignal>

namespace corvane {

CodexAdapter::CodexAdapter(AgentRuntimeOptions options)
    : m_sdk(std::make_unique<CodexSDKService>(options))
{
    // The driver reports to this object from here on; nothing reaches the outer delegate directly.
    m_sdk->setDelegate(this);
}

CodexAdapter::~CodexAdapter() = default;

void CodexAdapter::launch(const QString &workingDirectory, const std::optional<QString> &model,
                          const std::optional<QString> &sessionId, const std::optional<AgentProfile> &profile)
{
    m_sdk->launch(workingDirectory, model, sessionId, profile);
}

void CodexAdapter::send(const QString &text, const QList<Attachment> &attachments)
{
    m_sdk->send(text, attachments);
}

void CodexAdapter::interrupt()
{
    // The driver answers false when there is no live process to signal, so the log records only
    // signals that were sent.
    if (m_sdk->signalProcess(SIGINT))
        agent::logLine("CodexSDK", QStringLiteral("Sent SIGINT"));
}

void CodexAdapter::stop()
{
    if (m_sdk->signalProcess(SIGTERM))
        agent::logLine("CodexSDK", QStringLiteral("Sent SIGTERM"));
}

void CodexAdapter::detach()
{
    m_sdk->detach();
}

// Asks for the delegate once and keeps the pointer for the call, so an event with no delegate set
// is dropped quietly.
#define CORVANE_FORWARD(call)                                                                                \
    if (AgentStreamDelegate *d = delegate())                                                                 \
    d->call

void CodexAdapter::didInitialize(const AgentSessionInfo &info)
{
    CORVANE_FORWARD(didInitialize(info));
}
void CodexAdapter::agentDidBecomeReady()
{
    CORVANE_FORWARD(agentDidBecomeReady());
}
void CodexAdapter::didFail(const AgentError &error)
{
    CORVANE_FORWARD(didFail(error));
}
void CodexAdapter::didChangeStatus(const std::optional<QString> &status)
{
    CORVANE_FORWARD(didChangeStatus(status));
}
void CodexAdapter::didReceiveText(const QString &text)
{
    CORVANE_FORWARD(didReceiveText(text));
}
void CodexAdapter::didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input)
{
    CORVANE_FORWARD(didStartTool(name, toolUseId, input));
}
void CodexAdapter::didReceiveToolResult(const QString &toolUseId, const QString &output)
{
    CORVANE_FORWARD(didReceiveToolResult(toolUseId, output));
}
void CodexAdapter::didComplete(const AgentResult &result)
{
    CORVANE_FORWARD(didComplete(result));
}
void CodexAdapter::didStartThinking()
{
    CORVANE_FORWARD(didStartThinking());
}
void CodexAdapter::didUpdateRetryState(const std::optional<QString> &state)
{
    CORVANE_FORWARD(didUpdateRetryState(state));
}

#undef CORVANE_FORWARD

} // namespace corvane
