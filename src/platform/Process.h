#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

struct ProcessRequest {
    QString program; // absolute path, or a name looked up on PATH
    QStringList arguments;
    QString workingDirectory;
    std::optional<QProcessEnvironment> environment; // default: ours
    std::optional<QByteArray> standardInput;        // default: the null device
    int timeoutMs = -1;                              // -1: none
    int killGraceMs = 2000;                          // SIGTERM → SIGKILL
    bool mergeChannels = false;                      // stderr into stdout
    // Set from any thread, it ends the child's process group as a timeout would.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false;  // ended by a signal
    bool timedOut = false; // we ended it after timeoutMs
    bool cancelled = false; // we ended it when its cancel flag was set
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return !crashed && !timedOut && !cancelled && exitCode == 0; }
};

// The program could not be started at all (missing, not executable, bad working folder).
class ProcessError : public std::runtime_error
{
public:
    ProcessError(QString program, QString reason);
    const QString &program() const { return m_program; }
    QString description() const;

private:
    QString m_program;
    QString m_reason;
};

// Receives what a child writes, on the thread that reads it (never the main thread), in the order
// it was read.
class ChildOutputConsumer
{
public:
    virtual ~ChildOutputConsumer() = default;
    virtual void standardOutput(const char *data, qsizetype size) = 0;
    virtual void standardError(const char *data, qsizetype size) = 0;
    // The last call, after a drain: all the child wrote before it ended has been handed on.
    virtual void drained() = 0;
};

// A QProcess whose child gets a session of its own (no controlling terminal, its own process
// group so a stop or a timeout ends the whole tree), default SIGPIPE handling, and SIGTERM when
// we die (even by SIGKILL), so no tool outlives the app. Start it from a thread that outlives
// the child: the kernel ties the death signal to the starting thread.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;
    // Signals the child's whole process group (the child alone before its setsid()).
    bool signalGroup(int signal) const;
    // The child's process group, kept after it has ended (0 when it never started).
    qint64 processGroup() const { return m_group; }

    // Starts the child with its standard output and error on pipes of ours that a thread of their
    // own reads into `consumer`: a child writing megabytes costs the thread this object lives on
    // nothing. QProcess reads neither (no readyRead, nothing to read here); standard input, signals
    // and the exit are as with start(). False, with nothing started, when the pipes could not be
    // made; `why` says why.
    bool startReadingOffThread(std::shared_ptr<ChildOutputConsumer> consumer, OpenMode mode, QString *why);
    // Once the child has ended: what it wrote before is handed on, then `drained()`, and the reading
    // ends (what its own children may still write is not waited for). False when nothing reads the
    // child's output this way.
    bool drainOutput();
    // What the reading thread works on.
    struct OutputReading;

protected:
    void setupChildProcess() override;

private:
    // Reading stops, unless a drain was asked for: that runs to its end first.
    void endOutputReading();
    qint64 m_parentPid;
    qint64 m_group = 0;
    std::shared_ptr<OutputReading> m_reading;
    int m_childOutput[2] = { -1, -1 }; // the child's ends of the pipes, while it starts
};

// Signals a process group; false when it has no member left. A SIGKILL, or a group found empty,
// also ends its tracking (below).
bool signalProcessGroup(qint64 group, int signal);

// The process groups of our children are tracked from their start until they are known to be
// empty, so that every way out of this process that still runs our code (exit(), quick_exit(),
// a fatal error) ends them: their leaders die by their parent-death signal anyway, but what they
// started would live on. Only a SIGKILL of this process skips it.
// Group numbers are reused once a group is empty, so each group is told by when its leader
// started and, once it has ended, when that was: a group is ended at exit only as far as it is
// still ours.
void trackProcessGroup(qint64 group);
void noteProcessGroupLeaderEnded(qint64 group);
void forgetProcessGroup(qint64 group);
int trackedProcessGroupCount();
// SIGTERM to every tracked group, up to `graceMs` for their members to go, SIGKILL to the rest.
// Callable from any thread while the process is ending; takes no lock.
void endTrackedProcessGroups(int graceMs);
// The same with the grace a process that is going away can afford.
void endTrackedProcessGroupsAtExit();

// Runs one program to completion with an explicit argument list, started and watched from a
// thread of its own. Never hangs on a missing executable; on timeout the process group gets
// SIGTERM, then SIGKILL after the grace.
QCoro::Task<ProcessResult> runProcess(ProcessRequest request);

// The same run, blocking the calling thread until the program has ended: for worker threads
// only, which then outlive the child as the death signal needs. The child shares our memory
// until its exec, so starting it costs nothing in proportion to our size.
ProcessResult runProcessToEnd(const ProcessRequest &request);

} // namespace corvane
