#pragma once

#include "FakeAgentTool.h"
#include "TestSupport.h"

#include "agent/AgentStreamDelegate.h"
#include "agent/ToolLocator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>

namespace corvane::test {

// Records every stream callback, in order, as "kind" or "kind:detail", with the full values kept.
class RecordingDelegate : public AgentStreamDelegate
{
public:
    QStringList events;
    QList<AgentSessionInfo> infos;
    QList<AgentError> errors;
    QList<AgentResult> results;
    QList<AgentPermissionRequest> permissions;
    QList<QList<AgentQuestion>> questions;
    QStringList questionRequestIds;
    QList<QJsonObject> toolInputs;
    QList<double> stalls;
    // The tool's retry states as told, "<none>" when it cleared (kept apart from `events`).
    QStringList retryStates;

    int count(const QString &prefix) const;
    bool has(const QString &event) const { return events.contains(event); }

    void didInitialize(const AgentSessionInfo &info) override;
    void agentDidBecomeReady() override { events << QStringLiteral("ready"); }
    void didFail(const AgentError &error) override;
    void didChangeStatus(const std::optional<QString> &status) override;
    void didReceiveText(const QString &text) override { events << QStringLiteral("text:") + text; }
    void didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input) override;
    void didReceiveToolResult(const QString &toolUseId, const QString &output) override;
    void didComplete(const AgentResult &result) override;
    void didDetectStall(double seconds) override;
    void didStartThinking() override { events << QStringLiteral("thinking"); }
    void didReceiveToolProgress(const QString &toolName, double elapsedSeconds) override;
    void didRequestPermission(const AgentPermissionRequest &request) override;
    void didCancelPermissionRequest(const QString &requestId) override;
    void didAskUserQuestion(const QList<AgentQuestion> &questions, const QString &requestId) override;
    void didUpdateRetryState(const std::optional<QString> &state) override
    {
        retryStates << state.value_or(QStringLiteral("<none>"));
    }
};

// A private scenario and record file per test, and a locator that finds only the fake tools.
class AgentTestBase : public CorvaneTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the scenario the fake tool plays (one run, or {"runs": [...]}).
    void setScenario(const QJsonObject &scenario) { m_tool->writeScenario(scenario); }
    // Everything the fake tools recorded, in order.
    QList<QJsonObject> record() const { return m_tool->recorded(); }
    QList<QJsonObject> recordOf(const QString &event) const;
    QStringList stdinLines() const;
    QString workspace() const { return tempPath(QStringLiteral("workspace")); }
    // A locator that finds no tool: no app folders, an empty login-shell path, the test's home.
    std::unique_ptr<ToolLocator> locatorFindingNothing() const;

    ToolLocator *locator() const { return m_tool->locator(); }

    std::unique_ptr<FakeAgentTool> m_tool;
};

// Bytes the calling thread has read through system calls so far (its "rchar"): what a pipe's
// reader on that thread took in, whatever object did the reading.
qint64 threadBytesRead();

QJsonObject line(const char *json);
QJsonObject step(const char *key, const QJsonValue &value);
QJsonObject out(const char *json);
QJsonArray toArray(const QStringList &list);

} // namespace corvane::test
