#pragma once

#include "agent/AgentProfile.h"
#include "agent/AgentRecords.h"
#include "agent/AgentRuntime.h"
#include "agent/ClaudeStreamParser.h"
#include "agent/ToolOutput.h"
#include "agent/ToolProcess.h"
#include "platform/CallbackQueue.h"
#include "platform/WeakRef.h"
#include "model/Attachment.h"
#include "model/ClaudeQuestion.h"
#include "model/PermissionMode.h"
#include "model/SDKResult.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ChildProcess;
class Clock;
class TimerHandle;
class ToolLocator;

// The claude driver's callbacks to its adapter; all on the main thread, in stream order.
class ClaudeSDKServiceDelegate : public WeakTarget
{
public:
    virtual void didInitialize(const QString &sessionId, const QString &model, const QStringList &tools,
                               const QString &version)
        = 0;
    virtual void agentDidBecomeReady() = 0;
    virtual void didFail(const AgentError &error) = 0;
    virtual void didChangeStatus(const std::optional<QString> &status) = 0;
    virtual void didReceiveText(const QString &text, const std::optional<QString> &parentToolUseId) = 0;
    virtual void didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input,
                              const std::optional<QString> &parentToolUseId)
        = 0;
    virtual void didReceiveToolResult(const QString &toolUseId, const QString &output,
                                      const std::optional<QString> &parentToolUseId)
        = 0;
    virtual void didComplete(const SDKResult &result) = 0;
    virtual void didDetectStall(double seconds) = 0;
    virtual void didStartThinking(const std::optional<QString> &parentToolUseId) = 0;
    virtual void didReceiveToolProgress(const QString &toolUseId, const QString &toolName,
                                        double elapsedSeconds)
        = 0;
    virtual void didRequestPermission(const AgentPermissionRequest &request) = 0;
    virtual void didCancelPermissionRequest(const QString &requestId) = 0;
    virtual void didAskUserQuestion(const QList<ClaudeQuestion> &questions, const QString &requestId,
                                    const QJsonObject &input)
        = 0;
};

// Drives one long-lived `claude` process for one chat: user turns and permission answers go to
// its standard input as compact JSON lines; its stream-json output is cut into lines and read off
// the main thread, and each line's events are dispatched to the delegate. Main thread only.
class ClaudeSDKService : public QObject
{
    Q_OBJECT
public:
    static constexpr double silenceStallThreshold = 120;
    static constexpr double keepAliveOnlyStallThreshold = 180;
    // A finished message and the turn's result each come as one line holding the whole reply.
    static constexpr qsizetype maxLineBytes = 64 * 1024 * 1024;
    static constexpr int stderrLimit = 4096;
    // From stop to SIGTERM, and from SIGTERM to SIGKILL.
    static constexpr qint64 stopGraceMs = 3000;

    explicit ClaudeSDKService(AgentRuntimeOptions options = {}, QObject *parent = nullptr);
    ~ClaudeSDKService() override;

    void setDelegate(ClaudeSDKServiceDelegate *delegate) { m_delegate = delegate; }
    ClaudeSDKServiceDelegate *delegate() const { return m_delegate.get(); }

    PermissionMode permissionMode() const { return m_permissionMode; }
    void setPermissionMode(PermissionMode mode) { m_permissionMode = mode; }
    bool isLaunched() const { return m_isLaunched; }
    std::optional<QString> sessionId() const { return m_sessionId; }

    void launch(const QString &workingDirectory, const std::optional<QString> &model,
                const std::optional<QString> &sessionId, const std::optional<AgentProfile> &profile);
    void send(const QString &text, const QList<Attachment> &attachments);
    void respondToPermission(const QString &requestId, const PermissionDecision &decision,
                             const std::optional<QJsonObject> &updatedInput);
    void stop();
    void detach();
    // SIGINT to a running process; false when there is none.
    bool interrupt();

    // Profile environment of the claude tool: a process environment or "NAME=value" entries.
    template<class Environment>
    static void applyProfileEnvironment(Environment &environment, const std::optional<AgentProfile> &profile)
    {
        profile_folders::applyProfileFolder(environment, profile, profileFolderVariables);
    }

    // The argument list for a launch (without the executable).
    static QStringList launchArguments(PermissionMode mode, const std::optional<QString> &model,
                                       const std::optional<QString> &sessionId);
    // The user-turn object written for one send. A pasted-text attachment gives its data, which
    // the caller read back from its file off the main thread.
    QJsonObject userTurnMessage(const QString &text, const QList<Attachment> &attachments) const;

    // Standard-output bytes handed in directly, cut and read on this thread (benchmarks and tests;
    // the tool's own output is read off the main thread).
    void processOutput(const QByteArray &chunk);
    // Runs every posted callback now (benchmark and tests).
    void deliverPendingCallbacks() { m_callbacks.drain(); }

    QString stderrBuffer() const { return m_stderr.text(); }
    QString accumulatedResponse() const { return m_parser.accumulatedResponse(); }
    bool hasInput() const { return m_hasInput; }
    std::optional<qint64> lastActivityMs() const { return m_lastActivity; }
    std::optional<qint64> lastContentMs() const { return m_lastContent; }

private:
    static const profile_folders::ProfileFolderVariables profileFolderVariables;
    static agent::OutputLineRules lineRules() { return { maxLineBytes, false, false }; }
    // A batch of the current process's output, read.
    void receiveOutput(agent::OutputBatch &batch);
    // Its output is no longer heard.
    void releaseOutput();
    // The exit that waited for the output before it, then what waited for the exit.
    void tellPendingExit();
    void handleLine(const DecodedLine &line);
    void handleDroppedLine(const LineBuffer::DroppedLine &dropped);
    void handleEvent(const claude::StreamEvent &event);
    void handleTurnEnded(SDKResult result);

    QCoro::Task<> startProcess(QStringList arguments, std::optional<AgentProfile> profile);
    void writeMessage(const QJsonObject &message, const QString &summary);
    void writeBytes(const QByteArray &bytes);
    bool writeBytesChecked(const QByteArray &bytes);
    void processStderr(const QByteArray &chunk);
    void handleExit(ChildProcess *process, int exitCode, bool crashed);
    // The exit told once the lines before it are read.
    void tellExit(int exitCode, bool crashed);
    void startActivityTimer();
    void stallCheck();
    void postLostConnection();
    void failNow(const AgentError &error);
    void resetTurn();

    void answered(const QString &requestId);

    template<typename F> void post(F &&call);
    template<typename F> void postAfterStart(F &&call);

    WeakRef<ClaudeSDKServiceDelegate> m_delegate;
    PermissionMode m_permissionMode;
    Clock &m_clock;
    ToolLocator &m_locator;
    QPointer<ChildProcess> m_process;
    bool m_hasInput = false; // the standard-input pipe is there (or a start is under way)
    bool m_launching = false;
    QList<QByteArray> m_pendingWrites; // written once a start under way has finished
    std::optional<QString> m_workingDirectory;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_model;
    std::optional<AgentProfile> m_profile;
    bool m_isLaunched = false;
    // The current process's output, read on its own thread.
    std::shared_ptr<agent::ToolOutput> m_output;
    // An exit told once the output before it has been handled.
    struct Exit {
        int code = 0;
        bool crashed = false;
    };
    std::optional<Exit> m_pendingExit;
    // Launches and turns asked for meanwhile: they follow it.
    std::vector<std::function<void()>> m_afterExit;
    agent::OutputLines m_handedLines { lineRules() }; // processOutput's
    agent::StderrTail m_stderr { stderrLimit };
    bool m_closeInputAfterStart = false;
    QPointer<ChildProcess> m_detachedProcess;
    ClaudeStreamParser m_parser;
    // Permission requests and questions the user has not answered yet: the stall watch waits.
    QSet<QString> m_awaitingAnswer;
    // Callbacks of a turn sent while the process is starting; they follow its readiness.
    QList<std::function<void()>> m_heldUntilStarted;
    std::optional<qint64> m_lastActivity; // monotonic ms
    std::optional<qint64> m_lastContent;
    bool m_didReceiveResult = false;
    bool m_stallNotified = false;
    bool m_turnInProgress = false;
    bool m_userEnded = false; // interrupt, stop or detach: an exit that follows is not a failure
    std::unique_ptr<TimerHandle> m_activityTimer;
    std::unique_ptr<TimerHandle> m_stopTimer;
    std::optional<qint64> m_stopDeadline; // monotonic ms of the forced end after a stop
    std::optional<QString> m_commandPath;
    CallbackQueue m_callbacks { this };
};

} // namespace corvane
