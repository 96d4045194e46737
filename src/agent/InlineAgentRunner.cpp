/*
 * Runs a command-line agent once as a child process and turns its output into one answer or one
 * exception. run() picks the tool and model, finds the binary and fills a request; spawn() starts
 * the child, feeds it and waits. The output callback, the time limit and the waiting coroutine
 * meet in a shared InlineAgentRunState, whose `finished` flag keeps late output from replacing a
 * timeout already reported. At exit the order matters: the status is stored first and the output
 * drained after it, since the callback that makes the answer reads that status.
 */
#include "agent/InlineAgentRunner.h"

#include "platform/Text.h"
#include "agent/AgentProfile.h"
#include "agent/ClaudeSDKService.h"
#include "agent/CodexSDKService.h"
#include "agent/InlineAgentRunState.h"
#include "agent/ToolLocator.h"
#include "model/AgentModelDescriptor.h"
#include "model/Profile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProcessWait.h"

#include <qcoro/qcorosignal.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace corvane {

namespace {

// Tools a one-shot run may never use, whatever the caller allows or the user's tool settings
// say: the runs summarise diffs, which may carry text written to steer an agent.
const QStringList &actingTools()
{
    static const QStringList tools { QStringLiteral("Bash"), QStringLiteral("Edit"),
                                     QStringLiteral("MultiEdit"), QStringLiteral("Write"),
                                     QStringLiteral("NotebookEdit") };
    return tools;
}

void log(AgentType agent, const QString &line)
{
    const QByteArray tag = "InlineAgent:" + rawValue(agent).toUtf8();
    clog(tag.constData()) << line;
}

// Everything spawn() needs for one child, filled in by run(). `loggedArguments` is kept apart from
// `arguments` so that a prompt on the command line can be left out of the log. An unset
// `stdinPayload` means that the child's input is closed without anything being written.
struct SpawnRequest {
    AgentType agent = AgentType::claudeCode;
    QString binary;
    QStringList arguments;
    QString loggedArguments;
    std::optional<QString> stdinPayload;
    QString workingDirectory;
    double timeoutSeconds = 0;
    QProcessEnvironment environment;
    std::function<QString(const QString &)> outputTransformer;
    // The tool's account of a failure from its standard output.
    std::function<QString(const QString &)> failureReader;
};

// What a run wrote, taken in on its reading thread and made into its answer there: a tool may
// write far more than its answer.
class CollectedOutput final : public ChildOutputConsumer
{
public:
    struct Result {
        QString output; // the answer made of it
        QString toolMessage; // the tool's account of a failure
        QString errors;
    };
    using Done = std::function<void(const Result &)>;

    CollectedOutput(std::function<QString(const QString &)> transform,
                    std::function<QString(const QString &)> failureReader, Done done)
        : m_transform(std::move(transform))
        , m_failureReader(std::move(failureReader))
        , m_done(std::move(done))
    {
    }
    // Chunks are gathered as raw bytes and decoded together in drained(), because a chunk may end
    // in the middle of a multi-byte UTF-8 sequence.
    void standardOutput(const char *data, qsizetype size) override { m_output.append(data, int(size)); }
    void standardError(const char *data, qsizetype size) override { m_errors.append(data, int(size)); }
    void drained() override
    {
        // Output that can't be decoded counts as empty, so a child that exited with 0 then ends as
        // emptyOutput.
        const QString output = decodeUtf8(m_output).value_or(QString());
        Result result { m_transform ? m_transform(output) : output,
                        m_failureReader ? m_failureReader(output) : QString(),
                        decodeUtf8(m_errors).value_or(QString()) };
        // spawn() still holds this object while it waits, so the raw bytes are released here and
        // not only when the run ends.
        m_output.clear();
        m_errors.clear();
        // The application lives as long as the run; `done` knows whether its process still does.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = m_done, result = std::move(result)] { done(result); },
            Qt::QueuedConnection);
    }

private:
    std::function<QString(const QString &)> m_transform;
    std::function<QString(const QString &)> m_failureReader;
    Done m_done;
    QByteArray m_output;
    QByteArray m_errors;
};

// The parameters are taken by value because the coroutine's frame has to own them across its
// suspensions. A child that can't be started is reported by throwing ProcessError directly. Later
// outcomes go through `state`, and the end of the function turns them into a return value or a
// rethrown exception.
QCoro::Task<QString> spawn(SpawnRequest request, InlineAgentRunner::Options options)
{
    Clock *clock = options.clock ? options.clock : &Clock::system();
    const std::shared_ptr<InlineAgentRunner::Cancellation> cancellation = options.cancellation;
    const AgentType agent = request.agent;

    auto state = std::make_shared<agent::InlineAgentRunState>();
    auto *process = new ChildProcess;
    process->setProgram(request.binary);
    process->setArguments(request.arguments);
    process->setWorkingDirectory(request.workingDirectory);
    process->setProcessEnvironment(request.environment);

    // The exit handler owns the process from here on: once the child is gone and what it wrote
    // before has been read (off the main thread), it deletes it; it keeps the state alive until
    // then, even after a timeout has already answered the caller.
    auto exitStatus = std::make_shared<int>(0);
    // The output callback arrives as a queued call, and the process may have been deleted by then.
    // The QPointer turns null in that case, where a raw pointer would dangle.
    const QPointer<ChildProcess> reading(process);
    auto output = std::make_shared<CollectedOutput>(
        request.outputTransformer, request.failureReader,
        [state, reading, agent, exitStatus](const CollectedOutput::Result &result) {
            if (reading)
                reading->deleteLater();
            // After a timeout the caller already has its error; the late output then served only
            // to release the process.
            if (state->finished)
                return;
            // The status is judged before the output, so a tool that printed text and then exited
            // with 1 is still reported as a failure.
            if (*exitStatus != 0) {
                const auto error = InlineAgentRunner::RunnerError::nonZeroExit(agent, *exitStatus,
                                                                               result.errors.trimmed(),
                                                                               result.toolMessage);
                state->fail(std::make_exception_ptr(error));
                return;
            }
            // This tests the transformed text, not the raw bytes: a long codex event stream
            // without any agent message is empty here too.
            if (result.output.isEmpty())
                state->fail(std::make_exception_ptr(InlineAgentRunner::RunnerError::emptyOutput(agent)));
            else
                state->succeed(result.output);
        });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [state, process, cancellation, exitStatus](int code, QProcess::ExitStatus status) {
                         // Detached first, so that a cancel() from another thread after this point
                         // only sets its flag and sends no signal.
                         if (cancellation)
                             cancellation->detach();
                         // Both timer callbacks hold the raw process pointer, so the timers are
                         // given up while the process object still exists.
                         state->limitTimer.reset();
                         state->killTimer.reset();
                         // A child ended by a signal never counts as success.
                         *exitStatus = status == QProcess::CrashExit && code == 0 ? -1 : code;
                         // The callback above reads `exitStatus`, so this call has to stay below
                         // the assignment; otherwise a failed run could be seen with the initial 0
                         // and pass as a success.
                         process->drainOutput();
                     });

    QString noPipes;
    if (!process->startReadingOffThread(output, QIODevice::ReadWrite, &noPipes)) {
        delete process;
        throw ProcessError(request.binary, QStringLiteral("no pipes for its output: ") + noPipes);
    }
    // The event loop runs while this coroutine is suspended, so the exit handler and the output
    // callback may already have had the process deleted. After the co_await, `process` may be used
    // only where `guard` is still set.
    QPointer<ChildProcess> guard(process);
    if (!co_await waitUntilStarted(*process)) {
        const QString reason = guard ? process->errorString() : QString();
        if (guard)
            process->deleteLater();
        throw ProcessError(request.binary, reason);
    }
    log(agent, request.binary + QLatin1Char(' ') + request.loggedArguments.left(180));

    // A tool that ended at once has been answered by the exit handler already.
    if (guard && process->state() != QProcess::NotRunning) {
        // If cancel() was called before this point, attach() sends SIGTERM at once. Otherwise it
        // keeps the id so that a later cancel() can reach the child.
        if (cancellation)
            cancellation->attach(process->processId());

        if (request.stdinPayload)
            process->write(request.stdinPayload->toUtf8());
        // The end of input tells the tool that its prompt is complete. QProcess closes the channel
        // only after the pending data has been written. For codex nothing was written, and the
        // closed input keeps it from waiting for more.
        process->closeWriteChannel();

        // The state owns the timer, so a strong reference inside the timer's callback would form a
        // cycle that could keep both alive.
        const std::weak_ptr<agent::InlineAgentRunState> weakState = state;
        const double timeoutSeconds = request.timeoutSeconds;
        // A negative grace counts as 0, which makes SIGKILL due as soon as the event loop gets to
        // the timer.
        const int graceMs = std::max(options.killGraceMs, 0);
        // The limit starts once the child runs, so the time spent on finding the tool doesn't
        // count against it. Seconds become whole milliseconds: 1.5 gives 1500.
        state->limitTimer
            = clock->schedule(qint64(timeoutSeconds * 1000.0), process,
                              [weakState, process, agent, timeoutSeconds, graceMs, clock] {
                                  const auto state = weakState.lock();
                                  // A child that has already ended is left to the exit route,
                                  // whose output may still be on its way; a timeout reported here
                                  // would replace a finished answer.
                                  if (!state || process->state() == QProcess::NotRunning)
                                      return;
                                  log(agent, QStringLiteral("Timeout — killing process"));
                                  process->signalGroup(SIGTERM);
                                  // The second timer is stored in the state as well, so that the
                                  // exit handler can give it up when SIGTERM was enough.
                                  state->killTimer = clock->schedule(graceMs, process, [process, agent] {
                                      if (process->state() == QProcess::NotRunning)
                                          return;
                                      log(agent, QStringLiteral("Process ignored SIGTERM — sending SIGKILL"));
                                      process->signalGroup(SIGKILL);
                                  });
                                  // The caller gets its error now and doesn't wait for the child
                                  // to die, which may take the whole grace period. From here on
                                  // `finished` is set, and the output callback only cleans up.
                                  if (!state->finished)
                                      state->fail(std::make_exception_ptr(
                                          InlineAgentRunner::RunnerError::timeout(agent, timeoutSeconds)));
                              });
    }

    // done() is emitted as soon as the run is decided, which may have happened during the start.
    // Waiting for a signal that has already been sent would never resume, so the flag is tested
    // first.
    if (!state->finished)
        co_await qCoro(state.get(), &agent::InlineAgentRunState::done);
    if (state->error)
        std::rethrow_exception(state->error);
    co_return state->answer;
}

} // namespace

// ---- RunnerError

InlineAgentRunner::RunnerError::RunnerError(Kind kind, AgentType agent, int status, QString standardError,
                                            double seconds, QString toolMessage)
    : std::runtime_error(describe(kind, agent, status, standardError, seconds, toolMessage).toStdString())
    , m_kind(kind)
    , m_agent(agent)
    , m_status(status)
    , m_standardError(std::move(standardError))
    , m_seconds(seconds)
    , m_toolMessage(std::move(toolMessage))
{
}

// The four factories are the way to make an error from outside, as the constructor is private.
// Each passes 0 or an empty string for the details its kind doesn't use.
InlineAgentRunner::RunnerError InlineAgentRunner::RunnerError::binaryNotFound(AgentType agent)
{
    return RunnerError(Kind::binaryNotFound, agent, 0, {}, 0);
}

InlineAgentRunner::RunnerError InlineAgentRunner::RunnerError::nonZeroExit(AgentType agent, int status,
                                                                           QString standardError,
                                                                           QString toolMessage)
{
    // Trimmed here so that a message of nothing but white space counts as absent in describe(),
    // which then falls back to the standard error.
    return RunnerError(Kind::nonZeroExit, agent, status, std::move(standardError), 0, toolMessage.trimmed());
}

InlineAgentRunner::RunnerError InlineAgentRunner::RunnerError::emptyOutput(AgentType agent)
{
    return RunnerError(Kind::emptyOutput, agent, 0, {}, 0);
}

InlineAgentRunner::RunnerError InlineAgentRunner::RunnerError::timeout(AgentType agent, double seconds)
{
    return RunnerError(Kind::timeout, agent, 0, {}, seconds);
}

QString InlineAgentRunner::RunnerError::errorDescription() const
{
    return describe(m_kind, m_agent, m_status, m_standardError, m_seconds, m_toolMessage);
}

// Static because the constructor calls it for the base class's message, before the members are
// set. errorDescription() builds the same text again from the members, so both have to pass the
// same values.
QString InlineAgentRunner::RunnerError::describe(Kind kind, AgentType agent, int status,
                                                 const QString &standardError, double seconds,
                                                 const QString &toolMessage)
{
    const QString name = toolName(agent);
    switch (kind) {
    case Kind::binaryNotFound:
        return QStringLiteral("Couldn't find the ") + name + QStringLiteral(" CLI on PATH.");
    case Kind::nonZeroExit:
        // The tool says why on its answer channel; its standard error may hold only warnings.
        if (!toolMessage.isEmpty())
            return toolMessage;
        if (!standardError.isEmpty())
            return standardError;
        // The last resort when the tool gave no reason at all, for example "codex exited with
        // status 2."
        return name + QStringLiteral(" exited with status ") + QString::number(status) + QLatin1Char('.');
    case Kind::emptyOutput:
        return name + QStringLiteral(" returned no output.");
    // The fraction is cut off, not rounded: 90.9 seconds reads as "90s".
    case Kind::timeout:
        return name + QStringLiteral(" timed out after ") + QString::number(qint64(seconds))
            + QStringLiteral("s.");
    }
    return {};
}

// ---- Cancellation

void InlineRunCancellation::cancel()
{
    // The lock is held across the kill, so detach() can't clear the id between the test and the
    // signal. The id must be above 1 because kill() gives special meanings to the results of
    // negating the others: 0 addresses the caller's own process group, and -1 every process it may
    // signal.
    QMutexLocker locker(&m_lock);
    m_cancelled = true;
    if (m_processId > 1)
        ::kill(-pid_t(m_processId), SIGTERM); // the child leads its own process group
}

bool InlineRunCancellation::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

void InlineRunCancellation::attach(qint64 processId)
{
    // The counterpart of cancel() for the case that the cancel came first. Both take the same
    // lock, so whichever of the two runs second sees what the other stored and sends the signal.
    QMutexLocker locker(&m_lock);
    m_processId = processId;
    if (m_cancelled && m_processId > 1)
        ::kill(-pid_t(m_processId), SIGTERM);
}

void InlineRunCancellation::detach()
{
    QMutexLocker locker(&m_lock);
    m_processId = 0; // the id may be reused once the child is reaped
}

// ---- Runner

QString InlineAgentRunner::toolName(AgentType agent)
{
    return agent == AgentType::codex ? QStringLiteral("codex") : QStringLiteral("claude");
}

bool InlineAgentRunner::isProfileSignedIn(const Profile &profile, AgentType agent)
{
    // Judged only by whether the profile holds a last-login value for that tool; whether the login
    // still works shows when the tool runs.
    return agent == AgentType::codex ? profile.codexLastLoginAt().has_value()
                                     : profile.lastLoginAt().has_value();
}

// Tries the profile's own commit-message model first, provided it is known and its tool is signed
// in, then claude, then codex. For example, a profile signed in to codex only, whose chosen model
// belongs to claude, ends up with the default codex model. With no profile or no sign-in the
// result is the claude default, so the caller is sure to get a choice.
InlineAgentRunner::Choice
InlineAgentRunner::resolveAgentAndModel(const std::shared_ptr<const Profile> &profile)
{
    const Choice claude { AgentType::claudeCode, QString::fromLatin1(defaultClaudeModel) };
    if (!profile)
        return claude;
    if (const auto id = profile->commitMessageModelId()) {
        if (const auto entry = AgentModelDescriptor::find(*id);
            entry && isProfileSignedIn(*profile, entry->agentType))
            return { entry->agentType, entry->cliFlag };
    }
    if (isProfileSignedIn(*profile, AgentType::claudeCode))
        return claude;
    if (isProfileSignedIn(*profile, AgentType::codex))
        return { AgentType::codex, QString::fromLatin1(defaultCodexModel) };
    return claude;
}

QStringList InlineAgentRunner::arguments(const Choice &choice, const QStringList &allowedTools,
                                         const QString &workingDirectory, const QString &prompt)
{
    if (choice.agent == AgentType::codex) {
        // `allowedTools` isn't used for codex; the read-only sandbox limits it instead. The prompt
        // has to stay last, because run() drops the last argument to keep it out of the log.
        return { QStringLiteral("exec"),
                 QStringLiteral("--json"),
                 QStringLiteral("--skip-git-repo-check"),
                 QStringLiteral("--ephemeral"),
                 QStringLiteral("-s"),
                 QStringLiteral("read-only"),
                 QStringLiteral("-C"),
                 workingDirectory,
                 QStringLiteral("-m"),
                 choice.model,
                 prompt };
    }
    // Like codex's --ephemeral: a one-shot run leaves no session file that the import would offer.
    QStringList result { QStringLiteral("-p"),
                         QStringLiteral("--no-session-persistence"),
                         QStringLiteral("--output-format"),
                         QStringLiteral("text"),
                         QStringLiteral("--max-turns"),
                         QStringLiteral("1"),
                         QStringLiteral("--model"),
                         choice.model };
    // An acting tool asked for by the caller is left out here and named as disallowed below. With
    // "Read" and "Bash" allowed, only "Read" follows an --allowedTools, while "Bash" is among the
    // five --disallowedTools entries.
    for (const QString &tool : allowedTools) {
        if (!actingTools().contains(tool))
            result << QStringLiteral("--allowedTools") << tool;
    }
    for (const QString &tool : actingTools())
        result << QStringLiteral("--disallowedTools") << tool;
    return result;
}

QProcessEnvironment InlineAgentRunner::environment(AgentType agent,
                                                   const std::shared_ptr<const Profile> &profile,
                                                   const QString &toolPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    // Without a profile an empty optional is passed on, so the service's function is called in
    // either case.
    const std::optional<AgentProfile> agentProfile
        = profile ? std::optional<AgentProfile>(AgentProfile::from(profile)) : std::nullopt;
    if (agent == AgentType::codex)
        CodexSDKService::applyProfileEnvironment(environment, agentProfile);
    else
        ClaudeSDKService::applyProfileEnvironment(environment, agentProfile);
    // Comes last so that whatever the profile step does to PATH can't put another folder ahead of
    // the tool's own.
    ToolLocator::putToolFolderFirst(environment, toolPath);
    return environment;
}

// Reads one JSON event per line and keeps the text of completed agent messages only. Lines that
// aren't JSON objects are skipped, so stray output doesn't spoil the answer. Two messages "a" and
// "b" give "a", a line feed and "b"; no message gives an empty string, which spawn() reports as
// emptyOutput after a clean exit.
QString InlineAgentRunner::extractCodexAgentText(const QString &output)
{
    QStringList texts;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(line.trimmed().toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject event = document.object();
        if (event.value(QStringLiteral("type")).toString() != QLatin1String("item.completed"))
            continue;
        const QJsonObject item = event.value(QStringLiteral("item")).toObject();
        const QJsonValue text = item.value(QStringLiteral("text"));
        if (item.value(QStringLiteral("type")).toString() == QLatin1String("agent_message")
            && text.isString())
            texts << text.toString();
    }
    return texts.join(QLatin1Char('\n')).trimmed();
}

QString InlineAgentRunner::extractCodexFailure(const QString &output)
{
    QString turnFailure;
    QString lastError;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // A line that isn't a JSON object gives an empty object here, whose type matches neither
        // case below, so it needs no check of its own.
        const QJsonObject event = QJsonDocument::fromJson(line.trimmed().toUtf8()).object();
        const QString type = event.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("turn.failed")) {
            const QJsonValue message
                = event.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
            // Blank messages are passed over, so they can't wipe out a useful one read earlier.
            if (message.isString() && !message.toString().trimmed().isEmpty())
                turnFailure = message.toString().trimmed();
        } else if (type == QLatin1String("error")) {
            const QJsonValue message = event.value(QStringLiteral("message"));
            if (message.isString() && !message.toString().trimmed().isEmpty())
                lastError = message.toString().trimmed();
        }
    }
    // The failed turn wins wherever it stands in the stream, even when an error event follows it.
    // Within each kind the last message counts.
    return turnFailure.isEmpty() ? lastError : turnFailure;
}

QCoro::Task<QString> InlineAgentRunner::run(QString prompt, QString workingDirectory,
                                            std::shared_ptr<const Profile> profile, QStringList allowedTools,
                                            double timeoutSeconds, Options options)
{
    // The choice comes first because it decides which binary to look for, and the same choice then
    // shapes the arguments and the environment.
    const Choice choice = resolveAgentAndModel(profile);
    ToolLocator &locator = options.locator ? *options.locator : ToolLocator::shared();
    const std::optional<QString> binary = co_await locator.locate(toolName(choice.agent));
    if (!binary)
        throw RunnerError::binaryNotFound(choice.agent);

    SpawnRequest request;
    request.agent = choice.agent;
    request.binary = *binary;
    request.arguments = arguments(choice, allowedTools, workingDirectory, prompt);
    request.workingDirectory = workingDirectory;
    request.timeoutSeconds = timeoutSeconds;
    request.environment = environment(choice.agent, profile, *binary);
    if (choice.agent == AgentType::codex) {
        // The prompt (and with it any diff) stays out of the log.
        request.loggedArguments
            = request.arguments.mid(0, request.arguments.size() - 1).join(QLatin1Char(' '))
            + QStringLiteral(" <prompt>");
        // Both functions run on the thread that reads the output, so they capture nothing and work
        // on their argument alone.
        request.outputTransformer = [](const QString &output) { return extractCodexAgentText(output); };
        request.failureReader = [](const QString &output) { return extractCodexFailure(output); };
    } else {
        // These arguments can be logged as they are, since the prompt isn't among them: it goes
        // through standard input.
        request.loggedArguments = request.arguments.join(QLatin1Char(' '));
        request.stdinPayload = prompt;
        request.outputTransformer = [](const QString &output) { return output.trimmed(); };
        // In text mode the tool prints its error ("Error: Reached max turns (1)") as the answer.
        request.failureReader = [](const QString &output) { return output.trimmed(); };
    }
    co_return co_await spawn(std::move(request), std::move(options));
}

} // namespace corvane
