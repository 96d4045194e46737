#pragma once

#include "model/AgentType.h"

#include <QMutex>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace corvane {

class Clock;
class Profile;
class ToolLocator;

// The caller's way to end a one-shot run early; cancel() may be called from any thread. The run
// then ends as the terminated tool's exit decides. A cancel that comes before the tool has
// started is kept and ends the tool as soon as it runs.
class InlineRunCancellation
{
public:
    void cancel();
    bool isCancelled() const;

    // For the runner: the running child, or 0 once it has been reaped.
    void attach(qint64 processId);
    void detach();

private:
    mutable QMutex m_lock;
    qint64 m_processId = 0;
    bool m_cancelled = false;
};

struct InlineRunOptions {
    Clock *clock = nullptr; // default: the system clock
    ToolLocator *locator = nullptr; // default: ToolLocator::shared()
    int killGraceMs = 3000; // SIGTERM, then SIGKILL after this
    std::shared_ptr<InlineRunCancellation> cancellation;
};

// Runs `claude` or `codex` once, outside any chat, and returns its final answer: one process,
// one prompt, no permission prompts, no events. Used for commit titles and pull-request texts.
class InlineAgentRunner
{
public:
    class RunnerError : public std::runtime_error
    {
    public:
        enum class Kind { binaryNotFound, nonZeroExit, emptyOutput, timeout };

        static RunnerError binaryNotFound(AgentType agent);
        // `toolMessage` is the tool's own account of the failure from its answer channel (claude's
        // printed error, codex's failed-turn event); it is the reason when there is one.
        static RunnerError nonZeroExit(AgentType agent, int status, QString standardError,
                                       QString toolMessage = {});
        static RunnerError emptyOutput(AgentType agent);
        static RunnerError timeout(AgentType agent, double seconds);

        Kind kind() const { return m_kind; }
        AgentType agent() const { return m_agent; }
        int status() const { return m_status; }
        const QString &standardError() const { return m_standardError; }
        const QString &toolMessage() const { return m_toolMessage; }
        double seconds() const { return m_seconds; }
        QString errorDescription() const;

    private:
        RunnerError(Kind kind, AgentType agent, int status, QString standardError, double seconds,
                    QString toolMessage = {});
        static QString describe(Kind kind, AgentType agent, int status, const QString &standardError,
                                double seconds, const QString &toolMessage);

        Kind m_kind;
        AgentType m_agent;
        int m_status = 0;
        QString m_standardError;
        double m_seconds = 0;
        QString m_toolMessage;
    };

    using Cancellation = InlineRunCancellation;
    using Options = InlineRunOptions;

    struct Choice {
        AgentType agent = AgentType::claudeCode;
        QString model;
        bool operator==(const Choice &) const = default;
    };

    static constexpr const char *defaultClaudeModel = "claude-sonnet-4-5-20250929";
    static constexpr const char *defaultCodexModel = "gpt-5.5";

    // Yields the tool's answer, never empty. Throws RunnerError, or ProcessError when the tool
    // cannot be started. `allowedTools` reaches only `claude`.
    static QCoro::Task<QString> run(QString prompt, QString workingDirectory,
                                    std::shared_ptr<const Profile> profile, QStringList allowedTools,
                                    double timeoutSeconds, Options options = {});

    static Choice resolveAgentAndModel(const std::shared_ptr<const Profile> &profile);
    static bool isProfileSignedIn(const Profile &profile, AgentType agent);

    // The tool's command line after the executable. The prompt is the last argument of `codex`
    // and never an argument of `claude` (which reads it from standard input).
    static QStringList arguments(const Choice &choice, const QStringList &allowedTools,
                                 const QString &workingDirectory, const QString &prompt);
    // The child's environment: ours, NO_COLOR, the profile's folder rules, the tool's folder
    // first on PATH.
    static QProcessEnvironment environment(AgentType agent, const std::shared_ptr<const Profile> &profile,
                                           const QString &toolPath);

    // The agent messages of a `codex --json` event stream, joined with line feeds.
    static QString extractCodexAgentText(const QString &output);
    // Why a `codex --json` run failed, in its own words: the failed turn's message, else the last
    // error event's; empty when the stream says nothing.
    static QString extractCodexFailure(const QString &output);
    // The name the user sees: "claude" or "codex".
    static QString toolName(AgentType agent);
};

} // namespace corvane
