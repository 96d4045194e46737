/*
 * Joins two interfaces in one object: the commands of AgentAdapter go down to an owned
 * ClaudeSDKService, and the ClaudeSDKServiceDelegate callbacks bring its events back. The state
 * queries are passed to the driver as well, so the adapter keeps no copy that could fall out of
 * step. The driver exists from the constructor to the destructor, which is why the accessors
 * dereference it unchecked.
 */
#pragma once

#include "agent/AgentAdapter.h"
#include "agent/ClaudeSDKService.h"

#include <memory>

namespace corvane {

// The adapter over the `claude` driver: forwards the protocol, converts the driver's records.
class ClaudeAdapter final
    : public AgentAdapter
    , public ClaudeSDKServiceDelegate
{
public:
    explicit ClaudeAdapter(AgentRuntimeOptions options = {});
    ~ClaudeAdapter() override;

    // The reference is good only while the adapter lives, since the adapter owns the driver.
    ClaudeSDKService &sdk() { return *m_sdk; }

    AgentType agentType() const override { return AgentType::claudeCode; }
    // Turns true once the start has succeeded, not when launch() is called, and stays true after
    // the process ends until its exit is told; detach() clears it at once.
    bool isLaunched() const override { return m_sdk->isLaunched(); }
    PermissionMode permissionMode() const override { return m_sdk->permissionMode(); }
    void setPermissionMode(PermissionMode mode) override { m_sdk->setPermissionMode(mode); }
    void launch(const QString &workingDirectory, const std::optional<QString> &model,
                const std::optional<QString> &sessionId, const std::optional<AgentProfile> &profile) override;
    void send(const QString &text, const QList<Attachment> &attachments) override;
    void respondToPermission(const QString &requestId, const PermissionDecision &decision,
                             const std::optional<QJsonObject> &updatedInput) override;
    void interrupt() override;
    void stop() override;
    void detach() override;

    // Static and built from the argument alone, so the conversions need neither a driver nor a
    // delegate.
    static AgentResult convert(const SDKResult &result);
    static QList<AgentQuestion> convert(const QList<ClaudeQuestion> &questions);

    // ClaudeSDKServiceDelegate
    void didInitialize(const QString &sessionId, const QString &model, const QStringList &tools,
                       const QString &version) override;
    void agentDidBecomeReady() override;
    void didFail(const AgentError &error) override;
    void didChangeStatus(const std::optional<QString> &status) override;
    // parentToolUseId is part of the driver's interface; the general delegate is not given it.
    void didReceiveText(const QString &text, const std::optional<QString> &parentToolUseId) override;
    void didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input,
                      const std::optional<QString> &parentToolUseId) override;
    void didReceiveToolResult(const QString &toolUseId, const QString &output,
                              const std::optional<QString> &parentToolUseId) override;
    void didComplete(const SDKResult &result) override;
    void didDetectStall(double seconds) override;
    void didStartThinking(const std::optional<QString> &parentToolUseId) override;
    void didReceiveToolProgress(const QString &toolUseId, const QString &toolName,
                                double elapsedSeconds) override;
    void didRequestPermission(const AgentPermissionRequest &request) override;
    void didCancelPermissionRequest(const QString &requestId) override;
    void didAskUserQuestion(const QList<ClaudeQuestion> &questions, const QString &requestId,
                            const QJsonObject &input) override;

private:
    std::unique_ptr<ClaudeSDKService> m_sdk;
};

} // namespace corvane
