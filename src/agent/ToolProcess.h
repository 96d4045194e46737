#pragma once

#include "agent/AgentRecords.h"

#include <QByteArray>
#include <QIODevice>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QObject;

namespace corvane {

class ChildProcess;
class ChildOutputConsumer;
class ToolLocator;

namespace agent {

// The environment a driver's tool runs in: plain output, and the tool's own folder first on PATH
// (an installer's helper binaries beside it win). The caller adds the profile's variables.
QProcessEnvironment toolEnvironment(const QString &toolPath);

// A tool process ready to start; nothing is connected yet.
ChildProcess *makeToolProcess(QObject *owner, const QString &toolPath, const QStringList &arguments,
                              const QString &workingDirectory, const QProcessEnvironment &environment);

// What a driver's tool start needs besides its owner and locator.
struct ToolStartRequest {
    QString tool; // "claude", "codex"
    QStringList arguments;
    QString workingDirectory;
    QIODevice::OpenMode mode = QIODevice::ReadWrite;
    // Adds the profile's variables to the tool's environment.
    std::function<void(QProcessEnvironment &)> applyProfile;
    // Connects the new process and makes it the driver's current one, before it starts.
    std::function<void(ChildProcess *process, const QString &toolPath)> attach;
    // Reads the tool's standard output and error off the main thread; without it QProcess reads them.
    std::shared_ptr<ChildOutputConsumer> output;
    // Whether the process is still the driver's current one (an exit handled meanwhile, or a newer
    // start, makes it not).
    std::function<bool(ChildProcess *process)> isCurrent;
};

struct ToolStart {
    enum class Outcome {
        started,
        notInstalled, // nothing was made
        failedToStart, // the attached process is disconnected from the owner and deleted later
        superseded, // the owner went, or the process stopped being current: nothing to report
    };
    Outcome outcome = Outcome::superseded;
    ChildProcess *process = nullptr; // started
    QString toolPath;
    QProcessEnvironment environment;
    AgentError error; // notInstalled, failedToStart
};

// The locate–make–start–wait sequence both drivers run: finds `request.tool`, makes its process in
// the tool's environment plus the profile's, attaches it, starts it and waits until it has started.
// Failures are logged under `tag`; the driver reports `error` its own way.
QCoro::Task<ToolStart> startTool(QObject *owner, ToolLocator &locator, const char *tag, ToolStartRequest request);

// The last characters a tool wrote to its standard error: what its failure message is made of.
// Only whole, valid UTF-8 is kept; a chunk may end inside a character.
class StderrTail
{
public:
    explicit StderrTail(int limit)
        : m_limit(limit)
    {
    }

    // The number of bytes taken in (0 for nothing whole yet, or bytes that are not UTF-8).
    qsizetype append(const QByteArray &chunk);
    const QString &text() const { return m_text; }
    void clear();

private:
    int m_limit;
    QString m_text;
    QByteArray m_pending;
};

} // namespace agent
} // namespace corvane
