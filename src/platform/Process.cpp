#include "platform/Process.h"

#include "platform/ProcessWait.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace corvane {

ProcessError::ProcessError(QString program, QString reason)
    : std::runtime_error(QStringLiteral("%1: %2").arg(program, reason).toStdString())
    , m_program(std::move(program))
    , m_reason(std::move(reason))
{
}

QString ProcessError::description() const
{
    return QStringLiteral("Could not run %1: %2").arg(m_program, m_reason);
}

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
    , m_parentPid(::getpid())
{
    // The child called setsid(), so its process group id is its pid.
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

bool signalProcessGroup(qint64 group, int signal)
{
    return group > 1 && ::kill(-pid_t(group), signal) == 0;
}

bool ChildProcess::signalGroup(int signal) const
{
    const qint64 pid = processId();
    if (pid <= 1)
        return false;
    if (signalProcessGroup(pid, signal))
        return true;
    // Before its setsid() the child has no group of its own yet.
    return ::kill(pid_t(pid), signal) == 0;
}

void ChildProcess::setupChildProcess()
{
    // Runs in the forked child before exec: async-signal-safe calls only.
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // We may have died between the fork and the prctl; then the signal would never come.
    if (::getppid() != pid_t(m_parentPid))
        ::_exit(127);
}

namespace {
// Resolves the program the way exec would, against the child's PATH, so a missing tool is
// reported by name before anything starts.
QString resolveProgram(const ProcessRequest &request)
{
    if (request.program.contains(QLatin1Char('/'))) {
        QString path = request.program;
        if (QDir::isRelativePath(path) && !request.workingDirectory.isEmpty())
            path = QDir(request.workingDirectory).filePath(path);
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable() ? path : QString();
    }
    const QProcessEnvironment env = request.environment.value_or(QProcessEnvironment::systemEnvironment());
    const QStringList paths = env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(request.program, paths.isEmpty() ? QStringList{} : paths);
}

// A child set up as the request asks, not yet started; ProcessError for a missing program or
// working folder.
std::unique_ptr<ChildProcess> prepareProcess(const ProcessRequest &request)
{
    if (request.program.isEmpty())
        throw ProcessError(QStringLiteral("(no program)"), QStringLiteral("no program given"));
    if (!request.workingDirectory.isEmpty() && !QFileInfo(request.workingDirectory).isDir())
        throw ProcessError(request.program,
                           QStringLiteral("working folder %1 does not exist").arg(request.workingDirectory));

    auto process = std::make_unique<ChildProcess>();
    process->setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);
    if (request.environment)
        process->setProcessEnvironment(*request.environment);
    if (request.mergeChannels)
        process->setProcessChannelMode(QProcess::MergedChannels);
    if (!request.standardInput)
        process->setStandardInputFile(QProcess::nullDevice());

    const QString resolved = resolveProgram(request);
    if (resolved.isEmpty())
        throw ProcessError(request.program, QStringLiteral("program not found or not executable"));
    process->setProgram(resolved);
    return process;
}

ProcessResult resultOf(ChildProcess &process, bool timedOut)
{
    ProcessResult result;
    result.timedOut = timedOut;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}
} // namespace

QCoro::Task<ProcessResult> runProcess(ProcessRequest request)
{
    const std::unique_ptr<ChildProcess> process = prepareProcess(request);
    process->start(QIODevice::ReadWrite);
    // A short-lived child may already have run and exited here; only a failed exec is an error.
    if (!co_await waitUntilStarted(*process))
        throw ProcessError(request.program, QStringLiteral("program not found or not executable"));

    if (request.standardInput) {
        process->write(*request.standardInput);
        process->closeWriteChannel();
    }

    bool timedOut = false;
    const bool finished = co_await waitUntilFinished(*process, request.timeoutMs);
    if (!finished && process->state() != QProcess::NotRunning) {
        timedOut = true;
        process->signalGroup(SIGTERM);
        const bool ended = co_await waitUntilFinished(*process, std::max(request.killGraceMs, 0));
        if (!ended && process->state() != QProcess::NotRunning) {
            process->signalGroup(SIGKILL);
            co_await waitUntilFinished(*process);
        }
    }
    co_return resultOf(*process, timedOut);
}

ProcessResult runProcessToEnd(const ProcessRequest &request)
{
    const std::unique_ptr<ChildProcess> process = prepareProcess(request);
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(-1) && process->error() == QProcess::FailedToStart)
        throw ProcessError(request.program, QStringLiteral("program not found or not executable"));

    if (request.standardInput) {
        process->write(*request.standardInput);
        process->closeWriteChannel();
    }

    // Waiting reads both pipes as data arrives, so a chatty standard error cannot stall the child.
    bool timedOut = false;
    if (!process->waitForFinished(request.timeoutMs) && process->state() != QProcess::NotRunning) {
        timedOut = true;
        process->signalGroup(SIGTERM);
        if (!process->waitForFinished(std::max(request.killGraceMs, 0)) && process->state() != QProcess::NotRunning) {
            process->signalGroup(SIGKILL);
            process->waitForFinished(-1);
        }
    }
    return resultOf(*process, timedOut);
}

} // namespace corvane
