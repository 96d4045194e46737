/*
 * Starts a command-line tool as a child process and keeps the tail of what it writes to standard
 * error. startTool is a coroutine that fills in one ToolStart as it goes: path and environment
 * first, the process only on success. The owner can go at every co_await, so each is followed by a
 * check before the owner or the process is touched again. Failures come back as values in the
 * result.
 */
#include "agent/ToolProcess.h"

#include "agent/AgentRuntime.h"
#include "agent/ToolLocator.h"
#include "platform/AfterPendingEvents.h"
#include "platform/Process.h"
#include "platform/ProcessWait.h"

#include <QPointer>

namespace corvane::agent {

QProcessEnvironment toolEnvironment(const QString &toolPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // insert replaces a value inherited from our own environment, so a TERM set by the desktop
    // session does not reach the tool.
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    ToolLocator::putToolFolderFirst(environment, toolPath);
    return environment;
}

ChildProcess *makeToolProcess(QObject *owner, const QString &toolPath, const QStringList &arguments,
                              const QString &workingDirectory, const QProcessEnvironment &environment)
{
    // The owner becomes the QObject parent: deleting it deletes the process too.
    auto *process = new ChildProcess(owner);
    process->setProgram(toolPath);
    process->setArguments(arguments);
    process->setWorkingDirectory(workingDirectory);
    process->setProcessEnvironment(environment);
    return process;
}

QCoro::Task<ToolStart> startTool(QObject *owner, ToolLocator &locator, const char *tag, ToolStartRequest request)
{
    // A raw owner pointer could dangle across a wait; the QPointer turns null when the object is
    // destroyed. The locator is a reference used again after the first wait, so it must live at
    // least that long.
    QPointer<QObject> self(owner);
    ToolStart start;
    const std::optional<QString> path = co_await locator.locate(request.tool);
    if (!self)
        co_return start;
    if (!path) {
        logLine(tag, QStringLiteral("Failed to launch: %1 is not installed").arg(request.tool));
        start.outcome = ToolStart::Outcome::notInstalled;
        start.error = { QStringLiteral("Process"), 127, locator.notInstalledMessage(request.tool) };
        co_return start;
    }
    start.toolPath = *path;
    start.environment = toolEnvironment(*path);
    // Runs last, so a profile can override TERM, NO_COLOR and even PATH.
    if (request.applyProfile)
        request.applyProfile(start.environment);
    ChildProcess *process = makeToolProcess(owner, *path, request.arguments, request.workingDirectory,
                                            start.environment);
    request.attach(process, *path);

    // Started in a later turn: a fork costs the main thread in proportion to our memory, and the
    // click or key that asked for the tool shows its frame first. Writes wait for the start meanwhile.
    QPointer<ChildProcess> guard(process);
    co_await AfterPendingEvents {};
    // A fresh ToolStart has the outcome superseded and leaves out the path and environment already
    // filled in. isCurrent is tested last, so it is not handed a deleted process.
    if (!self || !guard || !request.isCurrent(process))
        co_return ToolStart {};
    QString noPipes;
    if (!request.output) {
        process->start(request.mode);
    } else if (!process->startReadingOffThread(request.output, request.mode, &noPipes)) {
        logLine(tag, QStringLiteral("Failed to launch: no pipes for its output: ") + noPipes);
        // Disconnected first, so that no late signal reaches the owner before deleteLater takes
        // effect in the event loop.
        QObject::disconnect(process, nullptr, owner, nullptr);
        process->deleteLater();
        start.outcome = ToolStart::Outcome::failedToStart;
        start.error = { QStringLiteral("Process"), int(QProcess::FailedToStart),
                        QStringLiteral("Could not start %1: %2").arg(request.tool, noPipes) };
        co_return start;
    }
    const bool started = co_await waitUntilStarted(*process);
    // A tool that has ended meanwhile has had its exit handled already.
    if (!self || !guard || !request.isCurrent(process))
        co_return ToolStart {};
    if (!started) {
        const QString reason = process->errorString();
        logLine(tag, QStringLiteral("Failed to launch: ") + reason);
        QObject::disconnect(process, nullptr, owner, nullptr);
        process->deleteLater();
        start.outcome = ToolStart::Outcome::failedToStart;
        start.error = { QStringLiteral("Process"), int(process->error()),
                        QStringLiteral("Could not start %1: %2").arg(request.tool, reason) };
        co_return start;
    }
    start.outcome = ToolStart::Outcome::started;
    start.process = process;
    co_return start;
}

qsizetype StderrTail::append(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return 0;
    m_pending.append(chunk);
    // With "é" (C3 A9) split between two chunks, C3 stays in m_pending and the next chunk's A9
    // completes it.
    const qsizetype complete = completeUtf8Prefix(m_pending);
    const QByteArray bytes = m_pending.left(int(complete));
    m_pending.remove(0, int(complete));
    // The bytes have already left m_pending, so an invalid run is dropped whole and does not hold
    // up later text.
    if (bytes.isEmpty() || !isValidUtf8(bytes))
        return 0;
    m_text += QString::fromUtf8(bytes);
    if (m_text.size() > m_limit)
        m_text = lastCharacters(m_text, m_limit);
    // Counts bytes taken in, including those whose text the limit has just cut off.
    return bytes.size();
}

void StderrTail::clear()
{
    // m_pending goes too, or half a character from before would be joined to the next chunk.
    m_text.clear();
    m_pending.clear();
}

} // namespace corvane::agent
