/*
 * Runs gate commands through the shell one after another and turns each ending into a stored
 * result. runGates filters and sorts the gates, then awaits executeGate for each, which takes its
 * folder from gateDirectory and collects the output in a bounded buffer. A timeout and a
 * cancellation end a command the same way, by signalling its process group, and share one
 * KillState so that the first to fire wins. A required gate that fails stops the sequence and its
 * output goes through renderFeedback into the summary. The results are saved once, after the loop;
 * a cancelled sequence returns before that.
 */
#include "automation/QualityGateRunner.h"

#include "platform/Failure.h"
#include "model/AutomationRun.h"
#include "model/GateResult.h"
#include "model/QualityGate.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/ProcessWait.h"

#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace corvane {

void GateCancellation::cancel()
{
    if (m_cancelled)
        return;
    // The flag is set before the signal goes out, so a slot that asks isCancelled() already gets
    // true. Later calls return above, and listeners are told once.
    m_cancelled = true;
    Q_EMIT cancelled();
}

namespace QualityGateRunner {

namespace {

// A few bytes beyond the kept tail, so the final cut can find the start of a character.
constexpr int kBufferBytes = GateResult::maxOutputTailBytes + 4;

// Keeps the newest bytes: with the buffer full, 100 more bytes push out the 100 oldest. A gate
// that prints without end therefore can't grow the memory held here.
void appendBounded(QByteArray &buffer, const QByteArray &data)
{
    buffer.append(data);
    if (buffer.size() > kBufferBytes)
        buffer.remove(0, buffer.size() - kBufferBytes);
}

// Members of the process group that have not yet ended (zombies no longer count: they run
// nothing and are reaped by whoever inherited them).
bool groupHasLiveMembers(qint64 pgid)
{
    // An id of 0 means no process was started. To kill(), a negated 0 or 1 means the caller's own
    // group or every process it may signal, so endProcessGroup relies on this check before it
    // sends anything.
    if (pgid <= 1)
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process can end between the directory listing and this open; it is then simply not a
        // live member.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name may hold spaces or parentheses; the fields start after the last ')'.
        const int close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // Skips the ')' and the space after it: "42 (a) b) S 1 40 ..." leaves "S 1 40 ...", so the
        // group is 40.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // fields[0] state, fields[1] ppid, fields[2] pgrp
        if (fields.size() < 3)
            continue;
        if (fields[2].toLongLong() == pgid && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

// Ends what is left of a gate's process group: SIGTERM, then SIGKILL after the grace.
QCoro::Task<> endProcessGroup(qint64 pgid, qint64 graceMs)
{
    if (!groupHasLiveMembers(pgid))
        co_return;
    ::kill(-pid_t(pgid), SIGTERM);
    constexpr qint64 stepMs = 20;
    // With a grace of 2000 ms this looks up to 100 times and returns as soon as the group is
    // empty. A grace of 0 skips the loop, and SIGKILL follows SIGTERM at once.
    for (qint64 waited = 0; waited < graceMs; waited += stepMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(stepMs));
        if (!groupHasLiveMembers(pgid))
            co_return;
    }
    ::kill(-pid_t(pgid), SIGKILL);
}

// Shared by the watchdog, the cancellation slot and the coroutine. Each handler returns if either
// flag is already set, so a second trigger can't restart the grace period or change the recorded
// reason. The grace timer is kept here because it must outlive the call that starts it.
struct KillState {
    bool timedOut = false;
    bool cancelled = false;
    std::unique_ptr<TimerHandle> watchdog;
    std::unique_ptr<QTimer> grace;
};

// A gate that can't start gives an ordinary outcome, not an exception, so runGates records it like
// a finished command and the reason reaches the feedback as its output.
ExecutionOutcome launchFailure(const QString &name, const QString &reason)
{
    ExecutionOutcome outcome;
    outcome.exitCode = -1;
    outcome.outputTail = QStringLiteral("Failed to launch gate '") + name + QStringLiteral("': ") + reason;
    outcome.duration = 0;
    return outcome;
}

} // namespace

namespace {
// Compares text only, so both paths must be clean and absolute. The added slash keeps "/work/app2"
// from counting as inside "/work/app".
bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}
} // namespace

GateDirectory gateDirectory(const QualityGate &gate, const QString &workingDirectory)
{
    const QString workspace = QDir::cleanPath(QDir(workingDirectory).absolutePath());
    const auto overrideDir = gate.workingDirOverride();
    if (!overrideDir || overrideDir->isEmpty())
        return { workspace, std::nullopt };
    // An absolute folder is taken as given; the containment test below applies to relative ones.
    if (QDir::isAbsolutePath(*overrideDir))
        return { QDir::cleanPath(*overrideDir), std::nullopt };

    // From "/w/app", "sub/../tests" becomes "/w/app/tests" and passes, while "../lib" becomes
    // "/w/lib" and is refused.
    const QString path = QDir::cleanPath(QDir(workspace).absoluteFilePath(*overrideDir));
    // Resolves symbolic links, on both sides because the workspace may itself be reached through
    // one. The result is empty for a path that doesn't exist; such a folder isn't refused here but
    // reported as missing by executeGate.
    const QString realPath = QFileInfo(path).canonicalFilePath();
    const QString realWorkspace = QFileInfo(workspace).canonicalFilePath();
    const bool escapes = !isInside(path, workspace)
        || (!realPath.isEmpty() && !realWorkspace.isEmpty() && !isInside(realPath, realWorkspace));
    if (escapes)
        return { path,
                 QStringLiteral("The folder “%1” is outside the workspace; a relative gate folder must stay "
                                "inside it.")
                     .arg(*overrideDir) };
    return { path, std::nullopt };
}

QString renderFeedback(const QualityGate &gate, const ExecutionOutcome &outcome)
{
    QString text = gate.feedbackTemplate();
    text.replace(QStringLiteral("{name}"), gate.name());
    text.replace(QStringLiteral("{exitCode}"), QString::number(outcome.exitCode));
    // The output goes in last, so a "{name}" that the command itself printed stays as it is.
    text.replace(QStringLiteral("{output}"), outcome.outputTail);
    return text;
}

QCoro::Task<ExecutionOutcome> executeGate(store::Ref<QualityGate> gate, QString workingDirectory,
                                          GateRunOptions options)
{
    Clock *clock = options.clock ? options.clock : &Clock::system();
    // The gate's settings are read before the first suspension, so a change to the gate while its
    // command runs doesn't affect this execution.
    const QString name = gate->name();
    const QString command = gate->command();
    const qint64 timeoutSeconds = gate->timeoutSeconds();
    const GateDirectory gateFolder = gateDirectory(*gate, workingDirectory);
    const QString directory = gateFolder.path;
    const qint64 startMs = clock->monotonicMs();

    // Once cancelled, no further command is launched: runGates sees the flag on this outcome and
    // stops.
    if (options.cancellation && options.cancellation->isCancelled()) {
        ExecutionOutcome outcome;
        outcome.cancelled = true;
        co_return outcome;
    }
    if (gateFolder.refusal)
        co_return launchFailure(name, *gateFolder.refusal);
    if (!QFileInfo(directory).isDir())
        co_return launchFailure(name, QStringLiteral("The folder “%1” doesn’t exist.").arg(directory));

    auto process = std::make_unique<ChildProcess>();
    process->setProgram(QStringLiteral("/bin/sh"));
    process->setArguments({ QStringLiteral("-c"), command });
    process->setWorkingDirectory(directory);
    // Errors and normal output share one stream, so reading standard output is enough to get both.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A command that asks for input reads end-of-file instead of waiting until the timeout.
    process->setStandardInputFile(QProcess::nullDevice());

    auto buffer = std::make_shared<QByteArray>();
    ChildProcess *raw = process.get();
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw,
                     [raw, buffer] { appendBounded(*buffer, raw->readAllStandardOutput()); });

    process->start(QIODevice::ReadOnly);
    // The child is forked by now: the watchdog counts from here, before the command can run.
    const qint64 pgid = process->processId();
    auto state = std::make_shared<KillState>();
    const qint64 graceMs = std::max<qint64>(options.killGraceMs, 0);
    // The child leads its own group, so its process id is also the group id. SIGTERM goes out
    // first, and the timer sends SIGKILL if the shell is still running after the grace.
    auto terminate = [raw, pgid, state, graceMs] {
        // Before the child's setsid() its group does not exist yet; then it is signalled alone.
        if (pgid > 1 && ::kill(-pid_t(pgid), SIGTERM) != 0)
            ::kill(pid_t(pgid), SIGTERM);
        state->grace = std::make_unique<QTimer>();
        state->grace->setSingleShot(true);
        QObject::connect(state->grace.get(), &QTimer::timeout, raw, [pgid] {
            if (pgid > 1)
                ::kill(-pid_t(pgid), SIGKILL);
        });
        state->grace->start(int(graceMs));
    };
    // A timeout below 1 means no time limit.
    if (timeoutSeconds >= 1) {
        state->watchdog = clock->schedule(timeoutSeconds * 1000, raw, [raw, state, terminate] {
            if (raw->state() == QProcess::NotRunning || state->timedOut || state->cancelled)
                return;
            state->timedOut = true;
            terminate();
        });
    }
    if (options.cancellation) {
        QObject::connect(options.cancellation.get(), &GateCancellation::cancelled, raw,
                         [raw, state, terminate] {
                             if (raw->state() == QProcess::NotRunning || state->timedOut || state->cancelled)
                                 return;
                             state->cancelled = true;
                             terminate();
                         });
        // The signal isn't repeated for late listeners, so a cancellation made before the connect
        // is picked up from the flag.
        if (options.cancellation->isCancelled()) {
            state->cancelled = true;
            terminate();
        }
    }

    if (!co_await waitUntilStarted(*process)) {
        if (state->watchdog)
            state->watchdog->cancel();
        co_return launchFailure(name, process->errorString());
    }
    co_await waitUntilFinished(*process);
    if (state->watchdog)
        state->watchdog->cancel();
    // Takes output that arrived with the exit and wasn't delivered through the signal.
    appendBounded(*buffer, process->readAllStandardOutput());
    // The shell has ended, so the pending SIGKILL is dropped; endProcessGroup gives the remaining
    // members a grace of their own.
    state->grace.reset();
    // Whatever the shell left running in its group (a background job, a killed gate's children)
    // does not outlive the gate.
    auto ending = endProcessGroup(pgid, graceMs);
    co_await std::move(ending);

    ExecutionOutcome outcome;
    // For a command ended by a signal this is the signal's number.
    outcome.exitCode = process->exitCode();
    outcome.timedOut = state->timedOut;
    outcome.cancelled = state->cancelled;
    if (state->timedOut) {
        const QByteArray note
            = QStringLiteral("%1Gate '%2' timed out after %3 seconds and was stopped.")
                  .arg(buffer->isEmpty() || buffer->endsWith('\n') ? QString() : QStringLiteral("\n"), name)
                  .arg(timeoutSeconds)
                  .toUtf8();
        // Appended last, so a full buffer loses old output and not this note.
        appendBounded(*buffer, note);
    }
    outcome.outputTail = GateResult::outputTailOf(*buffer);
    outcome.duration = double(clock->monotonicMs() - startMs) / 1000.0;
    co_return outcome;
}

QCoro::Task<GateRunSummary> runGates(store::Ref<AutomationRun> run, QString workingDirectory,
                                     std::vector<store::Ref<QualityGate>> gates, qint64 iterationNumber,
                                     store::ModelContext &context, GateRunOptions options)
{
    Clock *clock = options.clock ? options.clock : &Clock::system();
    std::vector<store::Ref<QualityGate>> enabled;
    for (const auto &gate : gates) {
        if (gate && gate->isEnabled())
            enabled.push_back(gate);
    }
    // Gates with the same order value keep the sequence the caller gave them.
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const auto &a, const auto &b) { return a->order() < b->order(); });

    GateRunSummary summary;
    for (const auto &gate : enabled) {
        auto execution = executeGate(gate, workingDirectory, options);
        const ExecutionOutcome outcome = co_await std::move(execution);
        // A discarded run gets no results and no feedback.
        if (outcome.cancelled || run->isDeleted() || gate->isDeleted()) {
            // Here passed is false without a failed gate or feedback; the cancelled flag tells
            // this apart from a real failure.
            summary.passed = false;
            summary.cancelled = true;
            co_return summary;
        }
        // A timed-out gate fails even if its command caught SIGTERM and exited with the success
        // code.
        const bool passed = !outcome.timedOut && outcome.exitCode == gate->successExitCode();
        auto result = GateResult::create(run, gate->name(), iterationNumber, passed, outcome.exitCode,
                                         outcome.duration, outcome.outputTail, clock->now());
        context.insert(result);
        summary.results.push_back(result);
        // An optional gate's failure is recorded but doesn't stop the sequence. If optional gate A
        // and required gate B fail, both have results and a later gate C doesn't run.
        if (passed || !gate->isRequired())
            continue;
        summary.passed = false;
        summary.failedResult = result;
        summary.failedGate = gate;
        summary.feedback = renderFeedback(*gate, outcome);
        break;
    }
    try {
        context.save();
    } catch (const std::exception &error) {
        logFailure("QualityGate", QStringLiteral("Saving the gate results"), error);
        // The results stay in the context; the orchestrator's next transition saves them.
    }
    co_return summary;
}

} // namespace QualityGateRunner

} // namespace corvane
