/*
 * Runs the `claude` command line tool as a child process and talks to it in lines of JSON.
 * launch() starts it through the coroutine startProcess(); send() and respondToPermission() write
 * messages, which queue while the start is under way. Output passes through receiveOutput() to the
 * parser, whose events handleEvent() turns into delegate calls. A turn opens in send() and closes
 * in handleTurnEnded() or, failing that, in tellExit(). m_userEnded decides whether an early end
 * counts as a failure. An exit waits for the tool's last output, and launches or sends made
 * meanwhile wait in m_afterExit.
 */
#include "agent/ClaudeSDKService.h"

#include "agent/ServiceErrorText.h"
#include "agent/ToolLocator.h"
#include "agent/ToolProcess.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/ProcessReaper.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <csignal>

namespace corvane {

namespace {
constexpr const char *kTag = "ClaudeSDK";
const QString kDomain = QStringLiteral("ClaudeSDK");

void log(const QString &message)
{
    agent::logLine(kTag, message);
}

// Codes used in this domain: -2 lost connection, -1 ended before completing the answer, 1 not
// launched, 2 a turn that ended in error, 3 an invalid session id, 4 a skipped line. A nonzero
// exit is reported with the tool's own status as the code.
AgentError lostConnection()
{
    return { kDomain, -2, QStringLiteral("Lost connection to Claude process.") };
}

// Gives the value for --permission-mode. Two names differ from ours: acceptAll becomes
// bypassPermissions and ask becomes default. ask leaves the switch for the last return, so a value
// outside the enumerators also gets the mode that asks.
QString modeToolName(PermissionMode mode)
{
    switch (mode) {
    case PermissionMode::acceptEdits:
        return QStringLiteral("acceptEdits");
    case PermissionMode::acceptAll:
        return QStringLiteral("bypassPermissions");
    case PermissionMode::ask:
        break;
    }
    return QStringLiteral("default");
}




} // namespace

// The delegate is looked up when the call is delivered, not when it is posted, so whichever is set
// by then receives it and with none the call is dropped. What the call needs must be captured by
// value, because it runs later.
template<typename F> void ClaudeSDKService::post(F &&call)
{
    m_callbacks.post([this, call = std::forward<F>(call)] {
        if (ClaudeSDKServiceDelegate *delegate = m_delegate.get())
            call(delegate);
    });
}

// While a (re)launch is still starting, its readiness has not been posted yet: a turn's callbacks
// wait for it, so the receiver never sees "ready" in the middle of the turn it just began.
template<typename F> void ClaudeSDKService::postAfterStart(F &&call)
{
    if (!m_launching) {
        post(std::forward<F>(call));
        return;
    }
    // Held calls carry their own delegate check, so startProcess can move them into m_callbacks as
    // they are.
    m_heldUntilStarted.append([this, call = std::forward<F>(call)] {
        if (ClaudeSDKServiceDelegate *delegate = m_delegate.get())
            call(delegate);
    });
}

// The clock and the locator can be supplied through the options; without them the system clock and
// the shared locator are used. Deadlines and stall times in this class are all measured on
// m_clock, so a supplied clock governs them together.
ClaudeSDKService::ClaudeSDKService(AgentRuntimeOptions options, QObject *parent)
    : QObject(parent)
    , m_permissionMode(agent::storedPermissionMode())
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_locator(options.locator ? *options.locator : ToolLocator::shared())
{
    // The static's initialiser registers the type once per program run; Qt needs the registration
    // to carry the type through queued connections.
    static const int stateType = qRegisterMetaType<QProcess::ProcessState>();
    Q_UNUSED(stateType)
}

ClaudeSDKService::~ClaudeSDKService()
{
    // Cleared before releaseOutput(), which would otherwise queue a call to tell the exit on an
    // object that is going away.
    m_pendingExit.reset();
    releaseOutput();
    // The tool outlives us until it has ended: its own shutdown runs, and no QProcess destructor
    // kills it and waits. Without a stop, it gets the stop's grace from now.
    if (!m_process || m_process->state() == QProcess::NotRunning || ProcessReaper::shared().holds(m_process))
        return;
    // A stop already under way keeps its deadline: with the deadline at 12000 and the clock at
    // 11500 the tool gets 500 ms more, and at 13000 it gets 0 rather than a negative time. Without
    // a stop the input is closed here, which is how stop() asks the tool to end.
    qint64 terminateAfter = stopGraceMs;
    if (m_stopDeadline)
        terminateAfter = std::max<qint64>(*m_stopDeadline - m_clock.monotonicMs(), 0);
    else
        m_process->closeWriteChannel();
    ProcessReaper::shared().adopt(m_process, m_clock, terminateAfter, stopGraceMs);
}

// The ten fixed entries make both directions streams of JSON and bring permission prompts over the
// same pipes, where respondToPermission() answers them. In ask mode without model or session the
// list ends with `--permission-mode default`; a model and a session id add two entries each,
// making fourteen. An empty id counts as none, so --resume is never left without a value.
QStringList ClaudeSDKService::launchArguments(PermissionMode mode, const std::optional<QString> &model,
                                              const std::optional<QString> &sessionId)
{
    QStringList arguments { QStringLiteral("--output-format"),
                            QStringLiteral("stream-json"),
                            QStringLiteral("--input-format"),
                            QStringLiteral("stream-json"),
                            QStringLiteral("--verbose"),
                            QStringLiteral("--include-partial-messages"),
                            QStringLiteral("--permission-prompt-tool"),
                            QStringLiteral("stdio"),
                            QStringLiteral("--permission-mode"),
                            modeToolName(mode) };
    if (model)
        arguments << QStringLiteral("--model") << *model;
    if (sessionId && !sessionId->isEmpty())
        arguments << QStringLiteral("--resume") << *sessionId;
    return arguments;
}

const profile_folders::ProfileFolderVariables ClaudeSDKService::profileFolderVariables {
    &AgentProfile::ownClaudeFolder, QLatin1String("CLAUDE_CONFIG_DIR"), QLatin1String("ANTHROPIC_API_KEY")
};

// Returns before the tool runs: it checks the session id, cuts loose an old process, resets the
// state of the previous run and leaves the rest to startProcess(). Failures reach the delegate
// through didFail. The directory, model and profile are remembered because send() relaunches with
// them after the process has ended.
void ClaudeSDKService::launch(const QString &workingDirectory, const std::optional<QString> &model,
                              const std::optional<QString> &sessionId,
                              const std::optional<AgentProfile> &profile)
{
    if (m_pendingExit) {
        // The last process has ended, what it wrote last still being read: its exit is told
        // first, with all of that.
        m_afterExit.push_back([this, workingDirectory, model, sessionId, profile] {
            launch(workingDirectory, model, sessionId, profile);
        });
        return;
    }
    m_workingDirectory = workingDirectory;
    m_model = model;
    m_profile = profile;

    std::optional<QString> resume;
    // This check comes before the old process is touched, so a refused id leaves a running tool
    // running.
    if (sessionId && !sessionId->isEmpty()) {
        // The id goes on the command line; a damaged one must not become an option.
        if (!agent::isPlausibleSessionId(*sessionId)) {
            log(QStringLiteral("Refusing to resume: session id is not valid (%1 characters)")
                    .arg(sessionId->size()));
            failNow({ kDomain, 3,
                      QStringLiteral(
                          "The saved Claude session id is not valid, so the session cannot be resumed.") });
            return;
        }
        m_sessionId = sessionId;
        resume = sessionId;
    }

    if (m_process) {
        // A launch over a running process of ours: the old one is cut loose first.
        log(QStringLiteral("Launch while a process is running; ending the old one"));
        ChildProcess *old = m_process;
        // Disconnected before the signal, so neither the old process's exit nor a write error of
        // its last moments is taken for the new one's. The reaper is told that SIGTERM has been
        // sent and sees to the rest.
        QObject::disconnect(old, nullptr, this, nullptr);
        old->signalGroup(SIGTERM);
        ProcessReaper::shared().adopt(old, m_clock, ProcessReaper::alreadyTerminated, stopGraceMs);
        m_process = nullptr;
    }
    // A forced end still pending from a stop belongs to the old process.
    m_stopTimer.reset();
    m_stopDeadline.reset();

    // Input counts as open although no process exists yet: together with m_launching this makes
    // writeMessage() queue instead of dropping. send() also reads m_hasInput after a relaunch to
    // learn whether it was refused.
    m_hasInput = true;
    m_launching = true;
    m_pendingWrites.clear();
    m_heldUntilStarted.clear();
    m_userEnded = false;
    m_stderr.clear();
    releaseOutput();
    // Half a line left from the last process must not be joined to the first output of the new
    // one.
    m_handedLines.clear();
    startProcess(launchArguments(m_permissionMode, model, resume), profile);
}

// Takes its arguments by value because the coroutine can outlive the caller's variables. It may
// resume after this object is gone or after another launch has taken over, and checks for both
// before it touches a member.
QCoro::Task<> ClaudeSDKService::startProcess(QStringList arguments, std::optional<AgentProfile> profile)
{
    QPointer<ClaudeSDKService> self(this);
    agent::ToolStartRequest request;
    request.tool = QStringLiteral("claude");
    request.arguments = arguments;
    request.workingDirectory = m_workingDirectory.value_or(QString());
    request.mode = QIODevice::ReadWrite;
    request.applyProfile = [profile](QProcessEnvironment &environment) {
        applyProfileEnvironment(environment, profile);
    };
    // Read off the main thread, into lines read there too: a reply's closing lines are each as
    // long as the reply.
    auto output = std::make_shared<agent::ToolOutput>(lineRules(), this,
                                                      [this](agent::OutputBatch &batch) { receiveOutput(batch); });
    request.output = output;
    request.attach = [this, output](ChildProcess *process, const QString &path) {
        m_commandPath = path;
        // The process is captured so that handleExit() can tell which one ended; by then m_process
        // may point to a newer one or be null.
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process](int code, QProcess::ExitStatus status) {
                    handleExit(process, code, status == QProcess::CrashExit);
                });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            // Only a write failure of the current process is told from here. A failed start comes
            // back as the outcome of startTool, and a crash arrives through finished.
            if (error == QProcess::WriteError && process == m_process) {
                log(QStringLiteral("Write failed: ") + process->errorString());
                postLostConnection();
            }
        });
        // From here isCurrent holds for this process. A later launch or a detach changes
        // m_process, and that is how this start learns that it has been replaced.
        m_process = process;
        releaseOutput();
        m_output = output;
    };
    request.isCurrent = [this](ChildProcess *process) { return process == m_process; };
    const agent::ToolStart start = co_await agent::startTool(this, m_locator, kTag, std::move(request));
    // A superseded start leaves everything alone: the flags and queues now belong to whatever
    // replaced it.
    if (!self || start.outcome == agent::ToolStart::Outcome::superseded)
        co_return;
    if (start.outcome != agent::ToolStart::Outcome::started) {
        if (start.outcome == agent::ToolStart::Outcome::failedToStart)
            m_process = nullptr;
        // Undoes what launch() set up in advance. With m_hasInput false the next send() tries a
        // fresh launch, and the queued messages are dropped instead of reaching that later
        // process.
        m_hasInput = false;
        m_launching = false;
        m_pendingWrites.clear();
        m_heldUntilStarted.clear(); // the turn never started
        failNow(start.error);
        co_return;
    }
    const QString &path = start.toolPath;
    const QProcessEnvironment &environment = start.environment;

    m_launching = false;
    m_isLaunched = true;
    log(QStringLiteral("Launched: ") + path + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    // No e-mail address or folder value in the log, only what kind of profile it is.
    const bool ownFolder = profile && profile->ownClaudeFolder(QProcessEnvironment::systemEnvironment());
    log(QStringLiteral("Profile: %1 | configDir: %2 | account: %3")
            .arg(profile ? profile->name : QStringLiteral("Default"),
                 ownFolder ? QStringLiteral("profile folder")
                     : environment.contains(QStringLiteral("CLAUDE_CONFIG_DIR"))
                     ? QStringLiteral("(inherited)")
                     : QStringLiteral("~/.claude (inherited)"),
                 profile && profile->accountEmail ? QStringLiteral("known") : QStringLiteral("unknown")));
    post([](ClaudeSDKServiceDelegate *d) { d->agentDidBecomeReady(); });
    // Posted after the ready call above, in the order in which they were held. The exchange
    // empties the member first, so nothing is left over for the next start.
    for (std::function<void()> &held : std::exchange(m_heldUntilStarted, {}))
        m_callbacks.post(std::move(held));

    // The messages go out in the order they were sent, the first turn usually among them.
    const QList<QByteArray> pending = std::exchange(m_pendingWrites, {});
    for (const QByteArray &bytes : pending)
        writeBytes(bytes);
    // A stop() that came during the start is carried out only now, after the queued messages,
    // because closing earlier would have cut them off. QProcess closes the channel once the data
    // already written has gone out.
    if (m_closeInputAfterStart && m_process)
        m_process->closeWriteChannel();
    m_closeInputAfterStart = false;
}

// Both stall clocks start from now, so the idle time since the last turn is not counted as silence
// of the new one. Clearing m_stallNotified allows one stall report in each turn.
void ClaudeSDKService::resetTurn()
{
    m_parser.resetTurn();
    m_awaitingAnswer.clear();
    m_lastActivity = m_lastContent = m_clock.monotonicMs();
    m_didReceiveResult = false;
    m_stallNotified = false;
    startActivityTimer();
}

// Opens a turn. If the process has ended, it is first relaunched with the remembered directory,
// model and session, so the conversation goes on; the message then waits in m_pendingWrites until
// the start is done. Without an earlier launch there is no directory to use and the send fails
// with code 1.
void ClaudeSDKService::send(const QString &text, const QList<Attachment> &attachments)
{
    if (m_pendingExit) {
        // The turn follows the last process's exit and the relaunch it needs.
        m_afterExit.push_back([this, text, attachments] { send(text, attachments); });
        return;
    }
    if (!m_hasInput) {
        if (!m_workingDirectory) {
            failNow({ kDomain, 1, QStringLiteral("Process not launched") });
            return;
        }
        log(QStringLiteral("Process not running, relaunching for new message"));
        QPointer<ClaudeSDKService> self(this);
        // A profile that no longer reports itself alive is not used again; the relaunch then runs
        // without one.
        std::optional<AgentProfile> profile = m_profile && m_profile->isAlive() ? m_profile : std::nullopt;
        launch(*m_workingDirectory, m_model, m_sessionId, profile);
        if (!self || !m_hasInput)
            return; // the relaunch was refused and reported
    }
    // Clears the mark of an earlier interrupt; otherwise an error in this turn would be passed off
    // as an interruption. Set before the message is written, as the answer belongs to the new
    // turn.
    m_userEnded = false;
    m_turnInProgress = true;
    resetTurn();
    const QJsonObject message = userTurnMessage(text, attachments);
    writeMessage(message,
                 QStringLiteral("user turn (%1 blocks)")
                     .arg(message.value(QLatin1String("message"))
                              .toObject()
                              .value(QLatin1String("content"))
                              .toArray()
                              .size()));
    postAfterStart([](ClaudeSDKServiceDelegate *d) { d->didStartThinking(std::nullopt); });
}

// Builds the line for one turn: the typed text first, then the attachments in their order. Text
// "Hi" with one image and one temp file whose bytes do not decode gives two blocks, text and
// image; the file is left out. Binary data goes as base64 because JSON holds only text.
QJsonObject ClaudeSDKService::userTurnMessage(const QString &text, const QList<Attachment> &attachments) const
{
    QJsonArray content;
    if (!text.isEmpty())
        content.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                     { QStringLiteral("text"), text } });
    for (const Attachment &attachment : attachments) {
        switch (attachment.type) {
        case AttachmentType::image:
            content.append(
                QJsonObject { { QStringLiteral("type"), QStringLiteral("image") },
                              { QStringLiteral("source"),
                                QJsonObject { { QStringLiteral("type"), QStringLiteral("base64") },
                                              { QStringLiteral("media_type"), attachment.mediaType },
                                              { QStringLiteral("data"),
                                                QString::fromLatin1(attachment.data.toBase64()) } } } });
            break;
        case AttachmentType::pdf:
            content.append(QJsonObject {
                { QStringLiteral("type"), QStringLiteral("document") },
                { QStringLiteral("source"),
                  QJsonObject {
                      { QStringLiteral("type"), QStringLiteral("base64") },
                      { QStringLiteral("media_type"), QStringLiteral("application/pdf") },
                      { QStringLiteral("data"), QString::fromLatin1(attachment.data.toBase64()) } } } });
            break;
        case AttachmentType::tempFile: {
            if (!attachment.fileURL)
                break;
            // The file was read back before the turn came here (never on this thread).
            const std::optional<QString> fileText = decodeUtf8(attachment.data);
            if (!fileText)
                break;
            content.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                         { QStringLiteral("text"),
                                           QStringLiteral("Content from file ") + attachment.fileName
                                               + QStringLiteral(":\n") + *fileText } });
            break;
        }
        }
    }
    // Reached when there was no text and no attachment gave a block; one text block is still
    // added, so the content array has at least one entry.
    if (content.isEmpty())
        content.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                     { QStringLiteral("text"), QString() } });
    // Before the tool has reported a session, session_id is an empty string; Initialized fills
    // m_sessionId for later turns.
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("user") },
                         { QStringLiteral("session_id"), m_sessionId.value_or(QString()) },
                         { QStringLiteral("message"),
                           QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                                         { QStringLiteral("content"), content } } },
                         { QStringLiteral("parent_tool_use_id"), QJsonValue::Null } };
}

// Answers a request the tool is waiting on, matched by request_id. The outer subtype says success
// for a refusal as well, since it speaks of the control exchange; the decision is in the inner
// behavior. updatedInput is sent only with an allow, and a deny without a message of its own says
// "User denied".
void ClaudeSDKService::respondToPermission(const QString &requestId, const PermissionDecision &decision,
                                           const std::optional<QJsonObject> &updatedInput)
{
    QJsonObject behaviour;
    if (decision.isAllow()) {
        behaviour.insert(QStringLiteral("behavior"), QStringLiteral("allow"));
        if (updatedInput)
            behaviour.insert(QStringLiteral("updatedInput"), *updatedInput);
    } else {
        behaviour.insert(QStringLiteral("behavior"), QStringLiteral("deny"));
        behaviour.insert(QStringLiteral("message"), decision.message.value_or(QStringLiteral("User denied")));
    }
    answered(requestId);
    const QJsonObject message { { QStringLiteral("type"), QStringLiteral("control_response") },
                                { QStringLiteral("response"),
                                  QJsonObject { { QStringLiteral("subtype"), QStringLiteral("success") },
                                                { QStringLiteral("request_id"), requestId },
                                                { QStringLiteral("response"), behaviour } } } };
    writeMessage(message,
                 QStringLiteral("control_response request_id=%1 behavior=%2")
                     .arg(requestId, decision.isAllow() ? QStringLiteral("allow") : QStringLiteral("deny")));
}

// One message is one line: compact JSON escapes line breaks inside strings, so the added newline
// is the only one and marks the end. With the input closed the message is dropped without a
// report, for example an answer to a permission request whose process has ended.
void ClaudeSDKService::writeMessage(const QJsonObject &message, const QString &summary)
{
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty()) {
        log(QStringLiteral("Failed to serialize JSON"));
        return;
    }
    bytes.append('\n');
    if (!m_hasInput)
        return;
    if (m_launching) {
        // Written by startProcess() once the tool runs, or dropped there if the start fails.
        m_pendingWrites.append(bytes);
        log(QStringLiteral("→ %1, %2 bytes (queued until the process has started)")
                .arg(summary)
                .arg(bytes.size()));
        return;
    }
    // Sizes and ids only: the line carries the user's text and files.
    if (writeBytesChecked(bytes))
        log(QStringLiteral("→ %1, %2 bytes").arg(summary).arg(bytes.size()));
}

// For the queued messages, whose size was logged when they were queued; a failure has been
// reported by the time this returns.
void ClaudeSDKService::writeBytes(const QByteArray &bytes)
{
    writeBytesChecked(bytes);
}

bool ClaudeSDKService::writeBytesChecked(const QByteArray &bytes)
{
    if (!m_process || m_process->state() != QProcess::Running) {
        log(QStringLiteral("Write skipped: process not running"));
        postLostConnection();
        return false;
    }
    // write() returns the number of bytes accepted into the buffer, or -1. Success here does not
    // mean the tool has read them; a failure that shows up later comes through errorOccurred in
    // startProcess().
    if (m_process->write(bytes) != bytes.size()) {
        log(QStringLiteral("Write failed: ") + m_process->errorString());
        postLostConnection();
        return false;
    }
    return true;
}

void ClaudeSDKService::postLostConnection()
{
    post([](ClaudeSDKServiceDelegate *d) { d->didFail(lostConnection()); });
}

// For failures found on our own side: a refused session id, a failed start, a send with nothing
// launched. Failures read from the tool's output go through post() and keep their place among its
// other events.
void ClaudeSDKService::failNow(const AgentError &error)
{
    m_callbacks.flushThen([this, error] {
        if (ClaudeSDKServiceDelegate *delegate = m_delegate.get())
            delegate->didFail(error);
    });
}

// Asks first and forces later: the input is closed so that the tool can finish, and if it still
// runs after stopGraceMs its group gets SIGTERM. m_userEnded is set at once, so an exit during the
// grace is not reported as a failure. m_process stays set, since handleExit() still has to tell
// the exit.
void ClaudeSDKService::stop()
{
    m_activityTimer.reset();
    m_userEnded = true;
    if (m_hasInput) {
        if (m_launching)
            m_closeInputAfterStart = true;
        else if (m_process)
            m_process->closeWriteChannel();
    }
    // Kept beside the timer so that the destructor can hand the rest of the grace to the reaper.
    m_stopDeadline = m_clock.monotonicMs() + stopGraceMs;
    m_stopTimer = m_clock.schedule(stopGraceMs, this, [this] {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            log(QStringLiteral("Force terminating process"));
            releaseOutput();
            // Its whole group: a command the tool started would outlive it otherwise. One
            // that ignores SIGTERM is killed after a further grace.
            m_process->signalGroup(SIGTERM);
            ProcessReaper::shared().adopt(m_process, m_clock, ProcessReaper::alreadyTerminated, stopGraceMs);
        }
    });
}

// Lets go at once, where stop() waits: the tool gets SIGTERM now, its further output is not heard,
// and launches or sends waiting for an earlier exit are dropped. The object can be launched again
// straight away.
void ClaudeSDKService::detach()
{
    m_activityTimer.reset();
    m_stopTimer.reset();
    m_stopDeadline.reset();
    m_userEnded = true;
    m_afterExit.clear();
    releaseOutput();
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->signalGroup(SIGTERM);
            ProcessReaper::shared().adopt(m_process, m_clock, ProcessReaper::alreadyTerminated, stopGraceMs);
        }
        // Remembered so that handleExit() still tells this exit, provided no newer process has
        // been launched by then.
        m_detachedProcess = m_process;
    }
    m_process = nullptr;
    m_hasInput = false;
    m_launching = false;
    m_pendingWrites.clear();
    m_heldUntilStarted.clear();
    m_isLaunched = false;
}

bool ClaudeSDKService::interrupt()
{
    // A tool still starting is interrupted too: its process exists once it has a pid.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return false;
    // Like Ctrl-C: the command the tool runs stops too.
    if (!m_process->signalGroup(SIGINT))
        return false;
    // Set only after the signal has gone out, so a failed interrupt cannot hide a real error. The
    // process may live on; the mark lasts until the next send() or the exit.
    m_userEnded = true;
    log(QStringLiteral("Sent SIGINT (interrupt)"));
    return true;
}

// The text is kept because tellExit() uses it as the message for a nonzero exit; the log gets only
// the size.
void ClaudeSDKService::processStderr(const QByteArray &chunk)
{
    if (const qsizetype taken = m_stderr.append(chunk))
        log(QStringLiteral("stderr: %1 bytes").arg(taken));
}

// Entry for raw bytes handed in directly, beside the ToolOutput reader. m_handedLines keeps an
// unfinished line until a later chunk completes it, and the lines then take the same path as all
// others. A false from cut() marks the batch as overflowed.
void ClaudeSDKService::processOutput(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    agent::OutputBatch batch;
    batch.output = true;
    batch.overflowed = !m_handedLines.cut(chunk.constData(), chunk.size(), batch.lines);
    receiveOutput(batch);
}

void ClaudeSDKService::releaseOutput()
{
    if (m_output)
        m_output->release();
    m_output.reset();
    // The call is queued, so a caller such as detach() finishes resetting its state before the
    // delegate hears of the exit.
    if (m_pendingExit) {
        // The exit waited for lines that are no longer heard: it is told all the same.
        QMetaObject::invokeMethod(this, [this] { tellPendingExit(); }, Qt::QueuedConnection);
    }
}

// Tells a waiting exit once: the exchange empties m_pendingExit first, so a second call, direct or
// queued, finds nothing. The launches and sends held meanwhile then run in the order they were
// made. The delegate may delete this object in any of these steps, hence the check before each
// call.
void ClaudeSDKService::tellPendingExit()
{
    const std::optional<Exit> exit = std::exchange(m_pendingExit, std::nullopt);
    if (!exit)
        return;
    QPointer<ClaudeSDKService> self(this);
    tellExit(exit->code, exit->crashed);
    for (std::function<void()> &call : std::exchange(m_afterExit, {})) {
        if (!self)
            return;
        call();
    }
}

// Order matters: lines first, then stderr, then the exit, because tellExit() judges by the results
// and the stderr text seen so far. Output counts as activity even when it completes no line, so a
// long line still arriving is not taken for silence.
void ClaudeSDKService::receiveOutput(agent::OutputBatch &batch)
{
    if (batch.output)
        m_lastActivity = m_clock.monotonicMs();
    if (batch.overflowed)
        log(QStringLiteral("jsonBuffer exceeded %1 bytes without newline, discarding the line").arg(maxLineBytes));
    for (const agent::OutputItem &item : batch.lines) {
        if (const auto *line = std::get_if<DecodedLine>(&item))
            handleLine(*line);
        else
            handleDroppedLine(std::get<LineBuffer::DroppedLine>(item));
    }
    if (!batch.errors.isEmpty())
        processStderr(batch.errors);
    if (batch.drained) {
        // Taken out while releaseOutput() runs, which would otherwise queue a second telling; put
        // back so that the exit is told right here, after the lines above.
        const std::optional<Exit> exit = std::exchange(m_pendingExit, std::nullopt);
        releaseOutput();
        m_pendingExit = exit;
        tellPendingExit();
    }
}

// Handles a line too long to keep, of which only the head, the tail and the size remain. It still
// counts as content for the stall watch, since the tool was plainly producing. A size of 5767168
// bytes is shown as 5.5 MB.
void ClaudeSDKService::handleDroppedLine(const LineBuffer::DroppedLine &dropped)
{
    m_lastContent = m_clock.monotonicMs();
    const auto megabytes = [](qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', 1); };
    // A dropped result still ends the turn: the tool waits for the next one.
    const ClaudeStreamParser::DroppedInfo info = m_parser.parseDroppedLine(
        dropped.head, dropped.tail, dropped.bytes,
        [&](const ClaudeStreamParser::DroppedInfo &told) {
            // A line repeating what the user has lost nothing. Otherwise the user hears of it
            // before the turn's end that may follow from it.
            if (told.repeatsDelivered)
                return;
            AgentError skipped { kDomain, 4,
                                 QStringLiteral("A message from Claude of %1 MB was too large to read and was "
                                                "skipped (the limit is %2 MB).")
                                     .arg(megabytes(dropped.bytes), QString::number(maxLineBytes / (1024 * 1024))) };
            // Sets this error apart from those that end a turn: m_turnInProgress is untouched
            // here, and the turn goes on until its result or the exit.
            skipped.keepsTurn = true;
            post([skipped](ClaudeSDKServiceDelegate *d) { d->didFail(skipped); });
        },
        [this](const claude::StreamEvent &event) { handleEvent(event); });
    log(QStringLiteral("Dropped an output line of %1 bytes (type: %2%3)")
            .arg(dropped.bytes)
            .arg(info.type.isEmpty() ? QStringLiteral("unknown") : info.type,
                 info.repeatsDelivered ? QStringLiteral(", repeating text already delivered") : QString()));
}

void ClaudeSDKService::handleLine(const DecodedLine &line)
{
    const ClaudeStreamParser::LineInfo info
        = m_parser.parseLine(line, [this](const claude::StreamEvent &event) { handleEvent(event); });
    // Receiving any output moves m_lastActivity; only content moves m_lastContent. The gap between
    // the two is how stallCheck() recognises a tool that sends nothing but keep-alives.
    if (info.isContent)
        m_lastContent = m_clock.monotonicMs();
}

// Maps each event type to its delegate call. Events are captured by copy because the calls run
// after the parser has moved on. The chain has no final else, so an event type added to the
// variant is ignored without a compile error until it gets a branch.
void ClaudeSDKService::handleEvent(const claude::StreamEvent &event)
{
    std::visit(
        [this](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, claude::Initialized>) {
                if (!e.sessionId.isEmpty()) {
                    // Remembered for the relaunch in send(), which resumes this session. An empty
                    // id does not overwrite a known one.
                    m_sessionId = e.sessionId;
                    log(QStringLiteral("Session ID: ") + e.sessionId);
                }
                post([e](ClaudeSDKServiceDelegate *d) { d->didInitialize(e.sessionId, e.model, e.tools, e.version); });
            } else if constexpr (std::is_same_v<E, claude::StatusChanged>) {
                post([e](ClaudeSDKServiceDelegate *d) { d->didChangeStatus(e.status); });
            } else if constexpr (std::is_same_v<E, claude::TextReceived>) {
                post([e](ClaudeSDKServiceDelegate *d) { d->didReceiveText(e.delta, e.parentToolUseId); });
            } else if constexpr (std::is_same_v<E, claude::ToolStarted>) {
                post([e](ClaudeSDKServiceDelegate *d) {
                    d->didStartTool(e.name, e.toolUseId, e.input, e.parentToolUseId);
                });
            } else if constexpr (std::is_same_v<E, claude::ThinkingStarted>) {
                post([e](ClaudeSDKServiceDelegate *d) { d->didStartThinking(e.parentToolUseId); });
            } else if constexpr (std::is_same_v<E, claude::ToolResultReceived>) {
                post([e](ClaudeSDKServiceDelegate *d) {
                    d->didReceiveToolResult(e.toolUseId, e.output, e.parentToolUseId);
                });
            } else if constexpr (std::is_same_v<E, claude::TurnEnded>) {
                handleTurnEnded(e.result);
            } else if constexpr (std::is_same_v<E, claude::PermissionRequested>) {
                // While an id is in this set the stall watch is silent, since the tool is waiting
                // for the user. Questions use the same set.
                m_awaitingAnswer.insert(e.request.requestId);
                post([e](ClaudeSDKServiceDelegate *d) { d->didRequestPermission(e.request); });
            } else if constexpr (std::is_same_v<E, claude::QuestionAsked>) {
                m_awaitingAnswer.insert(e.requestId);
                post([e](ClaudeSDKServiceDelegate *d) { d->didAskUserQuestion(e.questions, e.requestId, e.input); });
            } else if constexpr (std::is_same_v<E, claude::RequestCancelled>) {
                // A request the tool withdraws no longer needs an answer, so the stall watch
                // resumes as if it had been given.
                answered(e.requestId);
                post([e](ClaudeSDKServiceDelegate *d) { d->didCancelPermissionRequest(e.requestId); });
            } else if constexpr (std::is_same_v<E, claude::ToolProgress>) {
                post([e](ClaudeSDKServiceDelegate *d) {
                    d->didReceiveToolProgress(e.toolUseId, e.toolName, e.elapsedSeconds);
                });
            }
        },
        event);
}

// Closes the turn. m_didReceiveResult keeps a later exit from being reported as an unfinished
// answer, and the stall timer ends here as an idle tool may be quiet. An error goes out as didFail
// with code 2; a result without error is a normal completion even after an interrupt.
void ClaudeSDKService::handleTurnEnded(SDKResult result)
{
    m_didReceiveResult = true;
    m_turnInProgress = false;
    m_activityTimer.reset();
    m_awaitingAnswer.clear();

    if (result.isError && m_userEnded) {
        // After an interrupt the tool reports the abandoned turn as an error whose text falls back
        // to the partial answer. The answer was streamed already; the turn just ends.
        log(QStringLiteral("Turn interrupted (%1)").arg(result.subtype));
        result.interrupted = true;
        result.text.clear();
        post([=](ClaudeSDKServiceDelegate *d) { d->didComplete(result); });
        return;
    }
    if (!result.isError) {
        log(QStringLiteral("Complete. Cost: $") + QString::asprintf("%.4f", result.cost));
        post([=](ClaudeSDKServiceDelegate *d) { d->didComplete(result); });
    } else {
        const QString message = result.text.isEmpty() ? QStringLiteral("Unknown error")
                                                      : ServiceErrorText::readable(result.text);
        post([=](ClaudeSDKServiceDelegate *d) { d->didFail({ kDomain, 2, message }); });
    }
}

// Looks every 30 seconds, so a stall is noticed up to about 30 seconds after its threshold has
// passed. Assigning the member replaces the timer of the previous turn.
void ClaudeSDKService::startActivityTimer()
{
    m_activityTimer = m_clock.schedule(
        30000, this, [this] { stallCheck(); }, true);
}

// Restarts the stall clocks only when the last open request is settled: with A and B open,
// answering A changes nothing and answering B restarts them. An unknown or already answered id has
// no effect.
void ClaudeSDKService::answered(const QString &requestId)
{
    // The watch measures from the answer: the time spent waiting for the user is no silence.
    if (m_awaitingAnswer.remove(requestId) && m_awaitingAnswer.isEmpty())
        m_lastActivity = m_lastContent = m_clock.monotonicMs();
}

// Tells two kinds of stall apart, no output at all and output without content, each with its own
// threshold in seconds. The times are in milliseconds, hence the division. At most one is reported
// in a turn, and none while the user owes an answer.
void ClaudeSDKService::stallCheck()
{
    if (m_stallNotified || !m_awaitingAnswer.isEmpty())
        return;
    const qint64 now = m_clock.monotonicMs();
    if (m_lastActivity && (now - *m_lastActivity) / 1000.0 >= silenceStallThreshold) {
        const double seconds = (now - *m_lastActivity) / 1000.0;
        m_stallNotified = true;
        log(QStringLiteral("Stall detected: no data for %1s").arg(qint64(seconds)));
        m_callbacks.flushThen([this, seconds] {
            if (ClaudeSDKServiceDelegate *d = m_delegate.get())
                d->didDetectStall(seconds);
        });
        return;
    }
    // If the last output came 5 seconds ago and the last content 400 seconds ago, the 400 are
    // measured here. Equal times mean nothing has arrived since the clocks were set, which is the
    // case handled above.
    if (m_lastContent && m_lastActivity && *m_lastActivity > *m_lastContent
        && (now - *m_lastContent) / 1000.0 >= keepAliveOnlyStallThreshold) {
        const double seconds = (now - *m_lastContent) / 1000.0;
        m_stallNotified = true;
        log(QStringLiteral("Stall detected: only keep-alives for %1s").arg(qint64(seconds)));
        m_callbacks.flushThen([this, seconds] {
            if (ClaudeSDKServiceDelegate *d = m_delegate.get())
                d->didDetectStall(seconds);
        });
    }
}

// Sorts exits into three kinds: the current process, the one let go by detach() with nothing
// launched since, and older ones, which are only cleaned up. The first two reset the run's state
// and are told to the delegate, the current one after its remaining output.
void ClaudeSDKService::handleExit(ChildProcess *process, int exitCode, bool crashed)
{
    // What the tool left running in its group (a background job that ignored the interrupt) ends
    // as a stop ends it.
    ProcessReaper::shared().endGroupRemains(process->processGroup(), m_clock, stopGraceMs);
    const bool current = process == m_process;
    if (!current && (process != m_detachedProcess || m_process)) {
        process->deleteLater(); // an older process; a newer one is ours now
        return;
    }
    m_detachedProcess = nullptr;
    QObject::disconnect(process, nullptr, this, nullptr);
    process->deleteLater();

    m_activityTimer.reset();
    m_stopTimer.reset();
    m_stopDeadline.reset();
    // Cleared before the exit is told, because the delegate may launch or send from within that
    // call. With m_hasInput false such a send() starts a new process.
    m_process = nullptr;
    m_hasInput = false;
    m_launching = false;
    m_awaitingAnswer.clear();
    // Whatever the tool wrote last may still be in its pipes, or read and not handled yet: the
    // exit is told after it.
    if (current && m_output && process->drainOutput()) {
        m_pendingExit = Exit { exitCode, crashed };
        return;
    }
    releaseOutput();
    tellExit(exitCode, crashed);
}

// Decides whether the exit is a failure, then delivers what is still queued, the failure if there
// is one, and last the ready call. The flags are taken and reset first, so a launch made by the
// delegate during these calls starts clean.
void ClaudeSDKService::tellExit(int exitCode, bool crashed)
{
    // Launched until the exit is told: whoever waits for the process to be gone hears why.
    m_isLaunched = false;
    const bool userEnded = std::exchange(m_userEnded, false);
    const bool turnOpen = std::exchange(m_turnInProgress, false) && !m_didReceiveResult;

    // Worked out in full before any callback runs, since a launch made in one would clear
    // m_stderr.
    std::optional<AgentError> failure;
    if (crashed) {
        log(QStringLiteral("Process ended by signal %1").arg(exitCode));
        if (turnOpen && !userEnded)
            failure = AgentError {
                kDomain, -1,
                QStringLiteral("Claude process was terminated (signal %1) before completing the response.")
                    .arg(exitCode)
            };
    } else if (exitCode == 0) {
        // Status 0 alone does not prove an answer: text without a result means it broke off, and
        // an open turn without text means it never began. Either is a failure unless the user
        // ended it.
        if (!m_didReceiveResult && !m_parser.accumulatedResponse().isEmpty() && !userEnded) {
            log(QStringLiteral("Process exited without result message (had accumulated response)"));
            failure = AgentError {
                kDomain, -1,
                QStringLiteral("Claude process exited unexpectedly without completing the response.")
            };
        } else if (turnOpen && !userEnded) {
            // A turn the tool left without a word would otherwise end as if answered.
            log(QStringLiteral("Process exited without result message (turn open, nothing received)"));
            failure = AgentError { kDomain, -1, QStringLiteral("Claude process exited before answering.") };
        }
    } else {
        log(QStringLiteral("Process exited with status %1").arg(exitCode));
        const QString stderrText = m_stderr.text().trimmed();
        // Unlike a signal, a nonzero status is reported even when no turn was open, for instance
        // when the tool gives up right after its start.
        if (!userEnded)
            failure = AgentError { kDomain, exitCode,
                                   stderrText.isEmpty()
                                       ? QStringLiteral("Claude exited with status %1.").arg(exitCode)
                                       : stderrText };
    }

    QPointer<ClaudeSDKService> self(this);
    // Queued events must reach the delegate before the failure. Any of them may delete this
    // object, so it is checked again before each further use of a member.
    if (!m_callbacks.drain() || !self)
        return;
    if (failure) {
        if (ClaudeSDKServiceDelegate *d = m_delegate.get())
            d->didFail(*failure);
        if (!self)
            return;
    }
    // Ready is told after a failed exit as well: the receiver may send again, and send() then
    // relaunches the tool.
    if (ClaudeSDKServiceDelegate *d = m_delegate.get())
        d->agentDidBecomeReady();
}

} // namespace corvane
