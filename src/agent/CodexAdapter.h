/*
 * Presents a turn-based command-line tool as one of the program's agents. Queries and commands go
 * straight to one driver object, which holds the state, so the adapter has no flags of its own
 * that could drift from it. A caller launches first, sends while a turn is acceptable, and hears
 * the outcome through the delegate callbacks.
 */
#pragma once

#include "agent/AgentAdapter.h"
#include "agent/CodexSDKService.h"

#include <memory>

namespace corvane {

// The adapter over the `codex` driver: the driver's callbacks pass on unchanged; interrupt and
// stop are signals to the running turn's process.
class CodexAdapter final
    : public AgentAdapter
    , public CodexSDKServiceDelegate
{
public:
    explicit CodexAdapter(AgentRuntimeOptions options = {});
    ~CodexAdapter() override;

    CodexSDKService &sdk() { return *m_sdk; }

    AgentType agentType() const override { return AgentType::codex; }
    bool isLaunched() const override { return m_sdk->isLaunched(); }
    bool hasRunningProcess() const override { return m_sdk->isTurnRunning(); }
    // Both halves are needed: launching starts no process, so a launched session with no turn is
    // ready, while a second message during a turn is refused by the driver's send().
    bool acceptsTurn() const override { return m_sdk->isLaunched() && !m_sdk->isTurnRunning(); }
    PermissionMode permissionMode() const override { return m_sdk->permissionMode(); }
    void setPermissionMode(PermissionMode mode) override { m_sdk->setPermissionMode(mode); }
    void launch(const QString &workingDirectory, const std::optional<QString> &model,
                const std::optional<QString> &sessionId, const std::optional<AgentProfile> &profile) override;
    void send(const QString &text, const QList<Attachment> &attachments) override;
    // The codex tool has no permission protocol.
    void respondToPermission(const QString &, const PermissionDecision &,
                             const std::optional<QJsonObject> &) override
    {
    }
    void interrupt() override;
    void stop() override;
    void detach() override;

    // CodexSDKServiceDelegate
    void didInitialize(const AgentSessionInfo &info) override;
    void agentDidBecomeReady() override;
    void didFail(const AgentError &error) override;
    void didChangeStatus(const std::optional<QString> &status) override;
    void didReceiveText(const QString &text) override;
    void didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input) override;
    void didReceiveToolResult(const QString &toolUseId, const QString &output) override;
    void didComplete(const AgentResult &result) override;
    void didStartThinking() override;
    void didUpdateRetryState(const std::optional<QString> &state) override;

private:
    // Owned here and made in the constructor, so it is never null and the inline methods above use
    // it unchecked.
    std::unique_ptr<CodexSDKService> m_sdk;
};

} // namespace corvane
