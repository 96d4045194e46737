/*
 * Runs each user message as one `codex` process and turns its output, errors and exit into
 * delegate callbacks. launch() only records the session; send() checks the message, builds the
 * command line and starts the process. Output lines pass through the parser into parserDidEmit,
 * which queues callbacks at once but holds the turn's completion or failure back. The exit
 * releases it: handleExit waits for the remaining output, then tellExit reports at most one
 * outcome and says the agent is ready. The thread id learned from the first turn is kept, so later
 * turns resume it.
 */
#include "agent/CodexSDKService.h"

#include "agent/ServiceErrorText.h"
#include "agent/ToolLocator.h"
#include "agent/ToolProcess.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/ProcessReaper.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <csignal>

namespace corvane {

namespace {
constexpr const char *kTag = "CodexSDK";
const QString kDomain = QStringLiteral("CodexSDK");

void log(const QString &message)
{
    agent::logLine(kTag, message);
}
} // namespace

// Queues a callback and looks the delegate up only when it runs, so one that has gone by then is
// skipped. The flag is set at once, because startTurn needs to know that something was queued.
template<typename F> void CodexSDKService::post(F &&call)
{
    m_toldSinceLaunch = true;
    m_callbacks.post([this, call = std::forward<F>(call)] {
        if (CodexSDKServiceDelegate *delegate = m_delegate.get())
            call(delegate);
    });
}

CodexSDKService::CodexSDKService(AgentRuntimeOptions options, QObject *parent)
    : QObject(parent)
    , m_permissionMode(agent::storedPermissionMode())
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_locator(options.locator ? *options.locator : ToolLocator::shared())
{
    static const int stateType = qRegisterMetaType<QProcess::ProcessState>();
    Q_UNUSED(stateType)
    m_parser.setDelegate(this);
}

CodexSDKService::~CodexSDKService()
{
    // Cleared before releaseOutput(), which would otherwise queue a report of that exit from an
    // object being destroyed.
    m_pendingExit.reset();
    releaseOutput();
    // A turn nobody listens to any more is ended, but its process outlives us until it has gone:
    // its own shutdown runs and no QProcess destructor kills it and waits.
    if (m_process && m_process->state() != QProcess::NotRunning
        && !ProcessReaper::shared().holds(m_process)) {
        m_process->signalGroup(SIGTERM);
        ProcessReaper::shared().adopt(m_process, m_clock, ProcessReaper::alreadyTerminated, killGraceMs);
    }
}

const profile_folders::ProfileFolderVariables CodexSDKService::profileFolderVariables {
    &AgentProfile::ownCodexHome, QLatin1String("CODEX_HOME"), QLatin1String("OPENAI_API_KEY")
};

void CodexSDKService::launch(const QString &workingDirectory, const std::optional<QString> &model,
                             const std::optional<QString> &sessionId,
                             const std::optional<AgentProfile> &profile)
{
    m_workingDirectory = workingDirectory;
    m_model = model;
    m_profile = profile;
    m_sessionId = sessionId && !sessionId->isEmpty() ? sessionId : std::nullopt;
    // A resumed session was announced when it began.
    m_didEmitInitForCurrentSession = m_sessionId.has_value();
    m_isLaunched = true;
    post([](CodexSDKServiceDelegate *d) { d->agentDidBecomeReady(); });
}

// Joins the text and the readable file attachments into one prompt. "Hi" with a file a.txt holding
// "x" becomes "Hi", an empty line, "--- attachment: a.txt ---" and "x", each on its own line. A
// file that does not decode as UTF-8 is left out; images travel as separate arguments.
QString CodexSDKService::buildPrompt(const QString &text, const QList<Attachment> &attachments)
{
    QStringList parts;
    if (!text.isEmpty())
        parts << text;
    for (const Attachment &attachment : attachments) {
        if (attachment.type != AttachmentType::tempFile || !attachment.fileURL)
            continue;
        // The file was read back before the turn came here (never on this thread).
        if (const std::optional<QString> fileText = decodeUtf8(attachment.data))
            parts << QStringLiteral("\n--- attachment: ") + attachment.fileName + QStringLiteral(" ---\n")
                    + *fileText;
    }
    const QString prompt = parts.join(QLatin1Char('\n'));
    // With only an image attached there is no text at all; a single space keeps the prompt
    // argument from being empty.
    return prompt.isEmpty() ? QStringLiteral(" ") : prompt;
}

// Builds the command line of one turn. Unless the mode is acceptAll, a new thread in /w with
// prompt "hi" and no model gives: exec --json --skip-git-repo-check -s workspace-write -C /w hi. A
// resumed one begins with exec resume and the id, sets the sandbox through -c, and gets no -C.
QStringList CodexSDKService::turnArguments(PermissionMode mode, const std::optional<QString> &sessionId,
                                           const std::optional<QString> &model,
                                           const QString &workingDirectory, const QStringList &imagePaths,
                                           const QString &prompt)
{
    const bool resuming = sessionId && !sessionId->isEmpty();
    QStringList arguments { QStringLiteral("exec") };
    if (resuming)
        arguments << QStringLiteral("resume") << *sessionId;
    arguments << QStringLiteral("--json") << QStringLiteral("--skip-git-repo-check");
    if (model && !model->isEmpty())
        arguments << QStringLiteral("-m") << *model;
    if (mode == PermissionMode::acceptAll)
        arguments << QStringLiteral("--dangerously-bypass-approvals-and-sandbox");
    else if (resuming)
        arguments << QStringLiteral("-c") << QStringLiteral("sandbox_mode=\"workspace-write\"");
    else
        arguments << QStringLiteral("-s") << QStringLiteral("workspace-write");
    if (!resuming)
        arguments << QStringLiteral("-C") << workingDirectory;
    for (const QString &path : imagePaths)
        arguments << QStringLiteral("-i") << path;
    // A prompt that starts with "-" must stay the prompt, not become an option.
    if (prompt.startsWith(QLatin1Char('-')))
        arguments << QStringLiteral("--");
    // Must stay last: startTurn replaces the last argument to keep the prompt out of the log.
    arguments << prompt;
    return arguments;
}

// Does not go through post(), so m_toldSinceLaunch stays as it was. The delegate may delete this
// service from didFail, so a caller that goes on must check that it still exists.
void CodexSDKService::failNow(const AgentError &error)
{
    m_callbacks.flushThen([this, error] {
        if (CodexSDKServiceDelegate *delegate = m_delegate.get())
            delegate->didFail(error);
    });
}

// Starts a turn, or refuses with a didFail. The checks come before the first change of state, so a
// refused message does not disturb a running turn.
void CodexSDKService::send(const QString &text, const QList<Attachment> &attachments)
{
    if (!m_workingDirectory) {
        failNow({ kDomain, 1, QStringLiteral("Process not launched") });
        return;
    }
    if (m_turnRunning) {
        log(QStringLiteral("send() called while previous turn still running — ignoring"));
        // The running turn goes on: only this message was refused.
        failNow({ kDomain, 4,
                  QStringLiteral(
                      "Codex is still working on the previous message. Wait for it to finish or stop it, "
                      "then send again."),
                  true });
        return;
    }
    if (m_sessionId && !agent::isPlausibleSessionId(*m_sessionId)) {
        log(QStringLiteral("Refusing to resume: thread id is not valid (%1 characters)")
                .arg(m_sessionId->size()));
        failNow(
            { kDomain, 3,
              QStringLiteral("The saved Codex session id is not valid, so the session cannot be resumed.") });
        return;
    }

    const QString prompt = buildPrompt(text, attachments);
    // Counted in UTF-8 bytes, as the system sees the argument, plus one for its closing zero byte:
    // "é" takes 2 bytes and counts as 3.
    const qsizetype promptBytes = prompt.toUtf8().size() + 1;
    if (promptBytes > agent::maxArgumentBytes()) {
        log(QStringLiteral("Prompt too long for one argument: %1 bytes").arg(promptBytes));
        // The size is rounded up, so 131073 bytes against a limit of 128 KB is shown as 129 KB,
        // not as the limit itself.
        failNow(
            { kDomain, 5,
              QStringLiteral("This message is too long for Codex (%1 KB; the limit is %2 KB). Shorten it and "
                             "send it again.")
                  .arg((promptBytes + 1023) / 1024)
                  .arg(agent::maxArgumentBytes() / 1024) });
        return;
    }
    QStringList imagePaths;
    for (const Attachment &attachment : attachments)
        if (attachment.type == AttachmentType::image && attachment.fileURL)
            imagePaths << attachment.fileURL->toLocalFile();

    const QStringList arguments
        = turnArguments(m_permissionMode, m_sessionId, m_model, *m_workingDirectory, imagePaths, prompt);
    // Set before the process exists: starting is asynchronous, and a second send() in the meantime
    // has to be refused.
    m_turnRunning = true;
    // What an earlier turn left behind must go, or tellExit could report an old completion or
    // error as this turn's.
    m_userEnded = false;
    m_turnStart = m_clock.monotonicMs();
    m_didReceiveTurnCompleted = false;
    m_heldCompletion.reset();
    m_heldFailure.reset();
    m_errorItem.reset();
    m_retrying = false;
    std::optional<AgentProfile> profile = m_profile && m_profile->isAlive() ? m_profile : std::nullopt;
    startTurn(arguments, profile);
}

// Starts the process and waits for it without blocking. The parameters are taken by value because
// the coroutine goes on after send() has returned; for the same reason self is checked first after
// the wait.
QCoro::Task<> CodexSDKService::startTurn(QStringList arguments, std::optional<AgentProfile> profile)
{
    QPointer<CodexSDKService> self(this);
    agent::ToolStartRequest request;
    request.tool = QStringLiteral("codex");
    request.arguments = arguments;
    request.workingDirectory = m_workingDirectory.value_or(QString());
    request.mode = QIODevice::ReadOnly;
    request.applyProfile
        = [profile](QProcessEnvironment &environment) { applyProfileEnvironment(environment, profile); };
    // Read off the main thread, into lines read there too: a reply or a command's output can run
    // to megabytes in one line.
    auto output = std::make_shared<agent::ToolOutput>(CodexOutputParser::lineRules(), this,
                                                      [this](agent::OutputBatch &batch) { receiveOutput(batch); });
    request.output = output;
    // Makes the new process the current one. The last turn's output is released before the new one
    // is stored, and the error text and parser are emptied, so nothing of that turn mixes into
    // this one.
    request.attach = [this, output](ChildProcess *process, const QString &) {
        process->setStandardInputFile(QProcess::nullDevice()); // the tool gets no input
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process](int code, QProcess::ExitStatus status) {
                    handleExit(process, code, status == QProcess::CrashExit);
                });
        m_process = process;
        releaseOutput();
        m_output = output;
        m_stderr.clear();
        m_parser.clear();
        m_toldSinceLaunch = false;
    };
    // detach() clears m_process, so a start that it overtakes no longer matches.
    request.isCurrent = [this](ChildProcess *process) { return process == m_process; };
    const agent::ToolStart start = co_await agent::startTool(this, m_locator, kTag, std::move(request));
    if (!self || start.outcome == agent::ToolStart::Outcome::superseded)
        co_return;
    if (start.outcome != agent::ToolStart::Outcome::started) {
        if (start.outcome == agent::ToolStart::Outcome::failedToStart)
            m_process = nullptr;
        // Freed before the failure is told, so the delegate can send again from within didFail.
        m_turnRunning = false;
        QPointer<CodexSDKService> guard(this);
        failNow(start.error);
        if (guard)
            post([](CodexSDKServiceDelegate *d) { d->didStartThinking(); });
        co_return;
    }
    // The prompt is the user's text: the log gets its size only.
    QStringList shown = arguments;
    shown.last() = QStringLiteral("<prompt, %1 bytes>").arg(arguments.last().toUtf8().size());
    log(QStringLiteral("Launched: ") + start.toolPath + QLatin1Char(' ') + shown.join(QLatin1Char(' ')));
    // Output can arrive while the start is awaited. If it has queued a callback already, a late
    // "thinking" would cover what the user was just told.
    if (!m_toldSinceLaunch)
        post([](CodexSDKServiceDelegate *d) { d->didStartThinking(); });
}

// Stops listening to the turn's output and makes sure an exit waiting for it is still reported.
// The report is queued, so the caller finishes its own changes first, as detach() does.
void CodexSDKService::releaseOutput()
{
    if (m_output)
        m_output->release();
    m_output.reset();
    if (m_pendingExit) {
        // The exit waited for lines that are no longer heard: it is told all the same.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The exchange takes the exit out, so whoever comes first reports it and it is
                // told once.
                if (const std::optional<Exit> exit = std::exchange(m_pendingExit, std::nullopt))
                    tellExit(exit->code, exit->crashed);
            },
            Qt::QueuedConnection);
    }
}

// Handles one batch in the order lines, errors, end. The exit report comes last because it needs
// the events the lines yield and the error text collected here.
void CodexSDKService::receiveOutput(agent::OutputBatch &batch)
{
    if (batch.overflowed)
        log(QStringLiteral("Output line exceeded %1 bytes without newline, discarding the line")
                .arg(CodexOutputParser::defaultMaxLineBytes));
    for (const agent::OutputItem &item : batch.lines) {
        if (const auto *line = std::get_if<DecodedLine>(&item))
            m_parser.handleLine(*line);
        else
            log(QStringLiteral("Dropped an output line of %1 bytes")
                    .arg(std::get<LineBuffer::DroppedLine>(item).bytes));
    }
    if (!batch.errors.isEmpty())
        processStderr(batch.errors);
    if (batch.drained) {
        // With an exit pending, this queues a report, but the exchange below takes the exit at
        // once and the queued call then finds nothing.
        releaseOutput();
        if (const std::optional<Exit> exit = std::exchange(m_pendingExit, std::nullopt))
            tellExit(exit->code, exit->crashed);
    }
}

void CodexSDKService::processStderr(const QByteArray &chunk)
{
    if (const qsizetype taken = m_stderr.append(chunk))
        log(QStringLiteral("stderr: %1 bytes").arg(taken));
}

// Sends a signal to the running tool and returns whether it went out. Nothing is reported here:
// the turn ends when the process does.
bool CodexSDKService::signalProcess(int signal)
{
    // A tool still starting is signalled too: its process exists once it has a pid.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return false;
    // The whole group: a command the tool runs is interrupted or stopped with it.
    if (!m_process->signalGroup(signal))
        return false;
    // Lets tellExit treat the coming end as the user's wish and not as a failure.
    m_userEnded = true;
    // Only a stop hands the process to the reaper, with killGraceMs to finish in; after an
    // interrupt the tool is left to end by itself.
    if (signal == SIGTERM)
        ProcessReaper::shared().adopt(m_process, m_clock, ProcessReaper::alreadyTerminated, killGraceMs);
    return true;
}

void CodexSDKService::detach()
{
    releaseOutput();
    if (m_process) {
        m_userEnded = true;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->signalGroup(SIGTERM);
            ProcessReaper::shared().adopt(m_process, m_clock, ProcessReaper::alreadyTerminated, killGraceMs);
        }
        // Remembered so that handleExit still recognizes this process and reports its end, as long
        // as no newer one has taken its place.
        m_detachedProcess = m_process;
    }
    m_process = nullptr;
    m_isLaunched = false;
    m_workingDirectory.reset();
    m_sessionId.reset();
    m_turnRunning = false;
    m_parser.clear();
}

QString CodexSDKService::codexHome() const
{
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    if (m_profile && m_profile->isAlive()) {
        if (const std::optional<QString> own = m_profile->ownCodexHome(inherited))
            return *own;
    }
    return profile_folders::inheritedCodexHome(inherited);
}

// Finds the model in config.toml line by line, without parsing TOML. model = "m1" gives m1;
// model_provider = "p" does not match, because only spaces may stand between model and the equals
// sign. A missing file or one over 1 MiB gives nothing, and an empty value is passed over.
std::optional<QString> CodexSDKService::configuredModel(const QString &codexHome)
{
    QFile file(codexHome + QStringLiteral("/config.toml"));
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression modelLine(QStringLiteral(R"re(^\s*model\s*=\s*"([^"]*)")re"));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            break; // the top-level keys end at the first table
        const QRegularExpressionMatch match = modelLine.match(line);
        if (match.hasMatch() && !match.captured(1).isEmpty())
            return match.captured(1);
    }
    return std::nullopt;
}

// Fills a result from the driver's own measurements. The duration runs from send() on the
// monotonic clock, so a changed wall clock does not matter: from 5000 to 7500 is 2500 ms.
AgentResult CodexSDKService::syntheticCompletion() const
{
    AgentResult result;
    result.subtype = QStringLiteral("success");
    result.durationMs = m_turnStart ? double(m_clock.monotonicMs() - *m_turnStart) : 0;
    result.numTurns = 1;
    return result;
}

void CodexSDKService::handleExit(ChildProcess *process, int exitCode, bool crashed)
{
    // What the tool left running in its group (a background job that ignored the interrupt) ends
    // as a stop ends it.
    ProcessReaper::shared().endGroupRemains(process->processGroup(), m_clock, killGraceMs);
    const bool current = process == m_process;
    // The detached process is still told while no other is current. Once a new turn has its
    // process, an old exit must be ignored, or it would end the new turn.
    if (!current && (process != m_detachedProcess || m_process)) {
        process->deleteLater();
        return;
    }
    QObject::disconnect(process, nullptr, this, nullptr);
    process->deleteLater();
    m_detachedProcess = nullptr;
    m_process = nullptr;
    // Output still in the pipes, or read and not handled yet, belongs to this turn: its end is
    // told after it (the last line may lack its newline).
    if (current && m_output && process->drainOutput()) {
        // receiveOutput reports it with the batch that is marked drained; if the output is
        // released earlier, releaseOutput does.
        m_pendingExit = Exit { exitCode, crashed };
        return;
    }
    releaseOutput();
    tellExit(exitCode, crashed);
}

// Ends the turn with at most one outcome, then says the agent is ready. The first match wins: what
// the tool reported, an end the user asked for, the tool's last error, a plain exit 0, a signal,
// an error status.
void CodexSDKService::tellExit(int exitCode, bool crashed)
{
    m_turnRunning = false;
    m_retrying = false;
    const bool userEnded = std::exchange(m_userEnded, false);

    // Moved out before any callback runs: the delegate may send again from one, and send() clears
    // these members.
    std::optional<AgentResult> completion = std::exchange(m_heldCompletion, std::nullopt);
    std::optional<AgentError> failure = std::exchange(m_heldFailure, std::nullopt);
    const std::optional<QString> errorItem = std::exchange(m_errorItem, std::nullopt);
    if (m_didReceiveTurnCompleted) {
        // the tool reported the turn's end; it is told now that the tool takes turns again
    } else if (userEnded && (crashed || exitCode == 130)) {
        // 130 is 128 plus SIGINT (2), the usual status of a tool ended by an interrupt. A tool
        // that exits with 0 after the signal does not come here.
        completion = syntheticCompletion(); // interrupted or stopped by the user
        completion->interrupted = true;
    } else if (errorItem) {
        log(QStringLiteral("Turn ended by the tool's error (exit status %1)").arg(exitCode));
        // A real error status is passed on, so 2 stays 2; with exit 0 or a signal the code is -1.
        failure = AgentError { kDomain, !crashed && exitCode != 0 ? exitCode : -1, *errorItem };
    } else if (!crashed && exitCode == 0) {
        // nothing to add
    } else if (crashed) {
        log(QStringLiteral("Process ended by signal %1").arg(exitCode));
        failure = AgentError {
            kDomain, exitCode,
            QStringLiteral("Codex was terminated (signal %1) before completing the turn.").arg(exitCode)
        };
    } else {
        const QString stderrText = agent::readableErrorText(m_stderr.text()).trimmed();
        failure = AgentError {
            kDomain, exitCode,
            stderrText.isEmpty()
                ? QStringLiteral("Codex exited with status %1 before completing the turn.").arg(exitCode)
                : stderrText
        };
    }

    QPointer<CodexSDKService> self(this);
    // The queued text and tool events go out before the outcome. A callback may delete this
    // service, so self is checked here and again after the outcome.
    if (!m_callbacks.drain() || !self)
        return;
    if (completion || failure) {
        if (CodexSDKServiceDelegate *d = m_delegate.get()) {
            if (completion)
                d->didComplete(*completion);
            else
                d->didFail(*failure);
        }
        if (!self)
            return;
    }
    // Comes last, and also when nothing else was told, such as after exit 0 without a reported
    // end.
    if (CodexSDKServiceDelegate *d = m_delegate.get())
        d->agentDidBecomeReady();
}

// Translates one parsed event into delegate calls. The callbacks capture copies of the event's
// values, since they may run after the event is gone.
void CodexSDKService::parserDidEmit(CodexOutputParser &, const CodexEvent &event)
{
    using Kind = CodexEvent::Kind;
    // Anything else the tool says means it got through.
    if (m_retrying && event.kind != Kind::error) {
        m_retrying = false;
        post([](CodexSDKServiceDelegate *d) { d->didUpdateRetryState(std::nullopt); });
    }
    switch (event.kind) {
    case Kind::threadStarted: {
        // A resumed session keeps the id it was launched with, whatever id the tool names.
        if (!m_sessionId)
            m_sessionId = event.id;
        if (!m_didEmitInitForCurrentSession) {
            m_didEmitInitForCurrentSession = true;
            // Without a chosen model the tool uses its configured one.
            std::optional<QString> model = m_model;
            // The order is the chosen model, the one in the event, then the one in config.toml;
            // with none the name is empty.
            if (!model || model->isEmpty())
                model = event.detail;
            if (!model || model->isEmpty())
                model = configuredModel(codexHome());
            const AgentSessionInfo info { event.id, model.value_or(QString()), {}, {}, AgentType::codex };
            post([info](CodexSDKServiceDelegate *d) { d->didInitialize(info); });
        }
        break;
    }
    case Kind::turnStarted:
        post([](CodexSDKServiceDelegate *d) { d->didChangeStatus(QStringLiteral("Thinking")); });
        break;
    case Kind::turnCompleted: {
        m_didReceiveTurnCompleted = true;
        // Held until the exit, since the process still runs and a new send() would be refused.
        m_heldCompletion = syntheticCompletion();
        m_heldCompletion->usage = event.json;
        m_heldFailure.reset();
        break;
    }
    case Kind::turnFailed: {
        m_didReceiveTurnCompleted = true;
        m_heldCompletion.reset();
        m_heldFailure = AgentError { kDomain, -1,
                                     ServiceErrorText::readable(event.detail.value_or(
                                         m_errorItem.value_or(QStringLiteral("Codex turn failed")))) };
        break;
    }
    case Kind::error: {
        const QString message
            = ServiceErrorText::readable(event.detail.value_or(QStringLiteral("Codex reported an error.")));
        log(QStringLiteral("Error item %1: %2")
                .arg(event.id.isEmpty() ? QStringLiteral("-") : event.id, message));
        // The latest error replaces an earlier one. tellExit makes it the failure when the turn
        // ends without a report of its own and not by the user's wish.
        m_errorItem = message;
        // While the turn runs, the tool retries ("Reconnecting... 2/5"); the user sees that
        // instead of a reply that seems to think.
        if (m_turnRunning) {
            m_retrying = true;
            post([message](CodexSDKServiceDelegate *d) { d->didUpdateRetryState(message); });
        }
        break;
    }
    case Kind::agentMessage:
        if (!event.text.isEmpty())
            post([text = event.text](CodexSDKServiceDelegate *d) { d->didReceiveText(text); });
        break;
    case Kind::reasoning:
    case Kind::unknown:
        // Not passed on, but the event has already cleared a retry notice above.
        break;
    case Kind::commandStarted:
        post([id = event.id, command = event.text](CodexSDKServiceDelegate *d) {
            d->didStartTool(QStringLiteral("Shell"), id,
                            QJsonObject { { QStringLiteral("command"), command } });
        });
        break;
    case Kind::commandCompleted: {
        std::optional<QString> exitText;
        // A failed status is shown even without a code, as "[exit ?]". Output "oops" with code 2
        // becomes "oops" and, on the next line, "[exit 2]"; code 0 leaves the output as it is
        // unless the status says failed.
        if (event.status == QLatin1String("failed"))
            exitText = event.exitCode ? QString::number(*event.exitCode) : QStringLiteral("?");
        else if (event.exitCode && *event.exitCode != 0)
            exitText = QString::number(*event.exitCode);
        QString output = event.text;
        if (exitText) {
            if (!output.endsWith(QLatin1Char('\n')))
                output += QLatin1Char('\n');
            output += QStringLiteral("[exit ") + *exitText + QLatin1Char(']');
        }
        post([id = event.id, output](CodexSDKServiceDelegate *d) { d->didReceiveToolResult(id, output); });
        break;
    }
    case Kind::fileChangeStarted:
        post([id = event.id, path = event.detail.value_or(QString())](CodexSDKServiceDelegate *d) {
            d->didStartTool(QStringLiteral("Edit"), id,
                            QJsonObject { { QStringLiteral("file_path"), path } });
        });
        break;
    case Kind::fileChangeCompleted:
        // The item carries no output, so the result is the path and status, as in "a.txt
        // (completed)".
        post([id = event.id,
              text = event.detail.value_or(QString()) + QStringLiteral(" (") + event.status
                  + QLatin1Char(')')](CodexSDKServiceDelegate *d) { d->didReceiveToolResult(id, text); });
        break;
    case Kind::mcpToolStarted:
        post([id = event.id, name = event.text, input = event.json.value_or(QJsonObject())](
                 CodexSDKServiceDelegate *d) { d->didStartTool(name, id, input); });
        break;
    case Kind::mcpToolCompleted:
    case Kind::webSearchCompleted:
        post([id = event.id, output = event.text](CodexSDKServiceDelegate *d) {
            d->didReceiveToolResult(id, output);
        });
        break;
    case Kind::webSearchStarted:
        post([id = event.id, query = event.detail.value_or(QString())](CodexSDKServiceDelegate *d) {
            d->didStartTool(QStringLiteral("WebSearch"), id,
                            QJsonObject { { QStringLiteral("query"), query } });
        });
        break;
    }
}

} // namespace corvane
