#pragma once

#include "ui/terminals/TerminalEnvironment.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qtermwidget.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSocketNotifier;
class QTimer;

class QWidget;
struct termios;

namespace corvane {

class Clock;
class TimerHandle;

// One embedded terminal of a workspace's terminal panel: the user's login shell on a pty in the
// workspace folder, coloured for the terminal appearance, started again when it ends by itself,
// and ended together with everything started under it. Main thread.
class TerminalViewController : public QObject
{
    Q_OBJECT
public:
    using EnvironmentSource = std::function<TerminalEnvironment()>;

    explicit TerminalViewController(QString workingDirectory, Clock *clock = nullptr,
                                    EnvironmentSource environment = {}, QObject *parent = nullptr);
    ~TerminalViewController() override;

    // Built on first use; the shell starts in the next turn of the event loop.
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    QTermWidget *terminalView() const { return m_terminal; }

    const QString &workingDirectory() const { return m_workingDirectory; }
    bool isRunning() const { return m_isRunning; }
    bool isTerminating() const { return m_isTerminating; }
    // The shell stopped right after starting too often and is not started again.
    bool hasGivenUpRestarting() const { return m_gaveUp; }
    // The shell's process id; none before it started.
    std::optional<qint64> shellPid() const;
    // The command line the shell was last started with (the values of its environment are not on it).
    const QStringList &startArguments() const { return m_startArguments; }

    // The project profile the next shell is started for.
    void setProfile(std::optional<AgentProfile> profile) { m_profile = std::move(profile); }

    void runCommand(const QString &command);
    // SIGTERM to the shell's process group and every descendant, SIGKILL to those descendants
    // 0.5 s later unless their pid was reused meanwhile. Both run on the terminals' worker thread.
    void killChildProcesses();
    void terminateShell();
    // The shell is not started again from now on; returns its pid, for a caller that ends it
    // together with others (`endShells`).
    std::optional<qint64> stopRestarting();

    static QList<qint64> descendantPIDs(qint64 pid);

    // A shell that ends this soon after starting this many times in a row is not restarted.
    static constexpr qint64 quickExitMs = 1000;
    static constexpr int quickExitLimit = 3;
    static constexpr qint64 restartDelayMs = 500;
    static constexpr qint64 forceKillDelayMs = 500;
    // The line a shell started again begins with, below what the one before left.
    static QString restartNotice();

Q_SIGNALS:
    void didStartRunning(TerminalViewController *controller);
    void didStopRunning(TerminalViewController *controller);
    void shellStarted();
    void shellEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock &clock() const;
    void startShell();
    void applyTerminalAppearance();
    void showDisplayAgain();
    // The terminal's modes as the first shell found them, and a line saying a new shell starts:
    // a shell that was killed leaves its line editor's modes (no echo, no line editing) behind.
    void resetTerminalForNextShell();
    void followOutput(const QString &text);
    // Watches the shell's process itself: the terminal reports no end of a shell that a signal
    // ended (kill -9, the out-of-memory killer).
    void watchShell(qint64 pid);
    void stopWatchingShell();
    void terminalFinished();
    void shellDidEnd();

    QString m_workingDirectory;
    Clock *m_clock;
    EnvironmentSource m_environment;
    std::optional<AgentProfile> m_profile;
    QPointer<QWidget> m_view;
    QPointer<QTermWidget> m_terminal;
    QPointer<QLabel> m_notice;
    bool m_isRunning = false;
    bool m_isTerminating = false;
    bool m_gaveUp = false;
    int m_quickExits = 0;
    int m_shellCount = 0; // shells started so far
    qint64 m_startedAtMs = 0;
    QStringList m_startArguments;
    std::unique_ptr<struct termios> m_saneModes;
    // Whether the last output left the cursor at the start of a line.
    bool m_outputAtLineStart = true;
    std::unique_ptr<TimerHandle> m_restart;
    // The shell started last, until its end was handled.
    bool m_shellAlive = false;
    int m_shellFd = -1;
    QSocketNotifier *m_shellWatch = nullptr;
    QTimer *m_shellPoll = nullptr;
    qint64 m_watchedPid = 0;
};

} // namespace corvane
