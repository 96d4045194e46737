#pragma once

#include "agent/AgentProfile.h"
#include "agent/AgentRecords.h"
#include "agent/AgentRuntime.h"
#include "agent/CodexOutputParser.h"
#include "agent/ToolProcess.h"
#include "model/Attachment.h"
#include "model/ClaudeQuestion.h"
#include "model/PermissionMode.h"
#include "model/SDKResult.h"
#include "platform/CallbackQueue.h"
#include "platform/WeakRef.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class ChildProcess;
class Clock;
class ToolLocator;

// The codex driver's callbacks to its adapter; the same as the stream delegate's.
class CodexSDKServiceDelegate : public WeakTarget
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
    virtual void didStartThinking() = 0;
    virtual void didUpdateRetryState(const std::optional<QString> &state) = 0;
};

// Drives the `codex` tool for one chat: one `codex exec --json` process per turn, the prompt as
// its last argument, later turns resuming the tool's thread. Main thread only.
class CodexSDKService
    : public QObject
    , public CodexOutputParserDelegate
{
    Q_OBJECT
public:
    static constexpr int stderrLimit = 4096;
    // From SIGTERM to SIGKILL for a turn that is stopped or cut loose.
    static constexpr qint64 killGraceMs = 3000;

    explicit CodexSDKService(AgentRuntimeOptions options = {}, QObject *parent = nullptr);
    ~CodexSDKService() override;

    void setDelegate(CodexSDKServiceDelegate *delegate) { m_delegate = delegate; }
    CodexSDKServiceDelegate *delegate() const { return m_delegate.get(); }

    PermissionMode permissionMode() const { return m_permissionMode; }
    void setPermissionMode(PermissionMode mode) { m_permissionMode = mode; }
    bool isLaunched() const { return m_isLaunched; }
    std::optional<QString> sessionId() const { return m_sessionId; }
    bool isTurnRunning() const { return m_turnRunning; }

    void launch(const QString &workingDirectory, const std::optional<QString> &model,
                const std::optional<QString> &sessionId, const std::optional<AgentProfile> &profile);
    void send(const QString &text, const QList<Attachment> &attachments);
    void detach();
    // A signal to the running turn's process (SIGINT to interrupt, SIGTERM to stop); false when
    // there is none. An exit that follows is the user's doing, not a failure.
    bool signalProcess(int signal);

    // Profile environment of the codex tool: a process environment or "NAME=value" entries.
    template<class Environment>
    static void applyProfileEnvironment(Environment &environment, const std::optional<AgentProfile> &profile)
    {
        profile_folders::applyProfileFolder(environment, profile, profileFolderVariables);
    }

    // The model named in the tool's configuration (config.toml in its home folder), if any.
    static std::optional<QString> configuredModel(const QString &codexHome);

    // The text, then each pasted-text attachment's data (read back from its file by the caller,
    // off the main thread).
    static QString buildPrompt(const QString &text, const QList<Attachment> &attachments);
    static QStringList turnArguments(PermissionMode mode, const std::optional<QString> &sessionId,
                                     const std::optional<QString> &model, const QString &workingDirectory,
                                     const QStringList &imagePaths, const QString &prompt);

    QString stderrBuffer() const { return m_stderr.text(); }

    void parserDidEmit(CodexOutputParser &parser, const CodexEvent &event) override;

private:
    static const profile_folders::ProfileFolderVariables profileFolderVariables;
    QCoro::Task<> startTurn(QStringList arguments, std::optional<AgentProfile> profile);
    // A batch of the current turn's output, read off the main thread.
    void receiveOutput(agent::OutputBatch &batch);
    // Its output is no longer heard.
    void releaseOutput();
    void processStderr(const QByteArray &chunk);
    void handleExit(ChildProcess *process, int exitCode, bool crashed);
    // The exit told once the lines before it are read.
    void tellExit(int exitCode, bool crashed);
    AgentResult syntheticCompletion() const;
    QString codexHome() const;
    void failNow(const AgentError &error);
    template<typename F> void post(F &&call);

    WeakRef<CodexSDKServiceDelegate> m_delegate;
    PermissionMode m_permissionMode;
    Clock &m_clock;
    ToolLocator &m_locator;
    QPointer<ChildProcess> m_process;
    QPointer<ChildProcess> m_detachedProcess;
    std::optional<QString> m_workingDirectory;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_model;
    std::optional<AgentProfile> m_profile;
    bool m_isLaunched = false;
    CodexOutputParser m_parser;
    // The current turn's output, read on its own thread.
    std::shared_ptr<agent::ToolOutput> m_output;
    // An exit told once the output before it has been handled.
    struct Exit {
        int code = 0;
        bool crashed = false;
    };
    std::optional<Exit> m_pendingExit;
    agent::StderrTail m_stderr { stderrLimit };
    std::optional<qint64> m_turnStart; // monotonic ms
    bool m_didEmitInitForCurrentSession = false;
    bool m_didReceiveTurnCompleted = false;
    // The turn's end as the tool reported it, told once its process has exited: until then the
    // tool takes no new turn, so the chat must not look ready.
    std::optional<AgentResult> m_heldCompletion;
    std::optional<AgentError> m_heldFailure;
    std::optional<QString> m_errorItem; // the last error the tool reported in this turn
    bool m_retrying = false; // the delegate shows the tool's retry state
    bool m_turnRunning = false; // from send until the turn's exit is handled
    bool m_userEnded = false;
    // Output can be read and told before the launch's continuation runs; "thinking" then would
    // follow the answer.
    bool m_toldSinceLaunch = false;
    CallbackQueue m_callbacks { this };
};

} // namespace corvane
