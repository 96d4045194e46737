#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>

class QLabel;
class QTermWidget;

namespace corvane {

class Clock;

// An embedded terminal that runs one command (a sign-in) and reports how it ended. QTermWidget
// reports no exit status, so the command runs under a small /bin/sh wrapper that writes its status
// into a file of a private folder before it exits with it. Whatever still runs of the command
// when the view goes away is ended with it. Main thread.
class LoginTerminalView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginTerminalView(Clock *clock = nullptr, QWidget *parent = nullptr);
    ~LoginTerminalView() override;

    // Starts `program` with `arguments`, exactly `environment` (name=value entries, never put on
    // a command line) and `workingDirectory`. Once per view.
    void start(const QString &program, const QStringList &arguments, const QStringList &environment,
               const QString &workingDirectory);

    QTermWidget *terminal() const { return m_terminal; }
    // The started process (the wrapper, leading the process group of the command); none before
    // the start and after the end.
    std::optional<qint64> processId() const;
    bool isRunning() const { return m_started && !m_ended; }
    const QStringList &startArguments() const { return m_startArguments; }
    // How the command ended, shown under what it printed (which stays readable); empty before.
    QString endText() const;

    // SIGTERM to the process group and what runs under it, SIGKILL to them `forceKillDelayMs` later.
    void endProcess();
    static constexpr qint64 forceKillDelayMs = 300;

Q_SIGNALS:
    // `hasExitCode` is false when the command left no status (ended by a signal, wrapper killed).
    void processTerminated(int exitCode, bool hasExitCode);

private:
    void processEnded();
    Clock &clock() const;

    Clock *m_clock;
    QTermWidget *m_terminal = nullptr;
    QLabel *m_endLabel = nullptr;
    QTemporaryDir m_statusFolder;
    QString m_statusFile;
    QStringList m_startArguments;
    qint64 m_pid = 0;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace corvane
