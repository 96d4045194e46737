/*
 * Keeps one shell running in an embedded terminal widget and decides what happens each time that
 * shell ends. `view` builds the widgets and queues the first `startShell`, which prepares the
 * terminal, starts the process and hands its pid to `watchShell`. An end can be reported by the
 * terminal or by the process watch; both lead to `shellDidEnd`, where `m_shellAlive` lets one
 * report per shell through. From there a new start is scheduled, unless too many shells ended
 * quickly in a row or `m_isTerminating` is set. That flag is never cleared, so stopping is final
 * for the controller.
 */
#include "ui/terminals/TerminalViewController.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "services/ProcessIdentity.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/TerminalKeys.h"
#include "ui/terminals/TerminalColors.h"
#include "ui/terminals/TerminalDisplayAccess.h"
#include "ui/terminals/TerminalFont.h"
#include "ui/terminals/TerminalProcesses.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace corvane {

TerminalViewController::TerminalViewController(QString workingDirectory, Clock *clock,
                                               EnvironmentSource environment, QObject *parent)
    : QObject(parent)
    , m_workingDirectory(std::move(workingDirectory))
    , m_clock(clock)
    , m_environment(environment ? std::move(environment) : [] {
        // The default source, for a caller that passes none. It runs at every shell start, so the
        // tool folders are looked up again each time.
        TerminalEnvironment built;
        built.setToolFolders(TerminalEnvironment::existingToolFolders());
        return built;
    })
{
    connect(&AppSettings::shared(), &AppSettings::terminalAppearanceModeChanged, this,
            &TerminalViewController::applyTerminalAppearance);
}

TerminalViewController::~TerminalViewController()
{
    m_restart.reset();
    if (m_terminal) {
        // Its process must not outlive the controller, nor be restarted by a late signal.
        m_isTerminating = true;
        disconnect(m_terminal, nullptr, this, nullptr);
    }
    stopWatchingShell();
    // The guarded pointer is null if a parent widget already deleted the view, so nothing is
    // deleted twice. The terminal and the notice go with it as its children.
    delete m_view;
}

Clock &TerminalViewController::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

QWidget *TerminalViewController::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("terminalView"));
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_terminal = makeTerminalWidget(design::designFont(12, QFont::Normal, false, true), m_view);
    m_terminal->setScrollBarPosition(QTermWidget::ScrollBarRight);
    design::markAsTerminal(m_terminal);
    layout->addWidget(m_terminal, 1);
    m_notice = new QLabel(m_view);
    m_notice->setObjectName(QStringLiteral("terminalNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(8, 4, 8, 4);
    m_notice->hide();
    layout->addWidget(m_notice);
    connect(m_terminal, &QTermWidget::finished, this, &TerminalViewController::terminalFinished);
    connect(m_terminal, &QTermWidget::receivedData, this, &TerminalViewController::followOutput);
    m_view->installEventFilter(this);
    applyTerminalAppearance();
    // Starting the shell forks this process and waits for the child to run: a turn of its own,
    // after the terminal's first frame.
    QTimer::singleShot(0, this, [this] {
        // `stopRestarting` may have been called between queueing this and now; then not even the
        // first shell starts.
        if (!m_isTerminating && m_shellCount == 0)
            startShell();
    });
    return m_view;
}

bool TerminalViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::PaletteChange)
        applyTerminalAppearance();
    return QObject::eventFilter(watched, event);
}

// Asks the terminal rather than `m_watchedPid`, which returns to 0 once an end was handled. Values
// below 1 become no pid, because 0 and negative numbers address whole process groups in kill().
std::optional<qint64> TerminalViewController::shellPid() const
{
    if (!m_terminal)
        return std::nullopt;
    const int pid = m_terminal->getShellPID();
    if (pid < 1)
        return std::nullopt;
    return pid;
}

void TerminalViewController::startShell()
{
    if (!m_terminal)
        return;
    // Asked for on every start, so a profile given to `setProfile` takes effect with the next
    // shell and leaves the running one alone.
    TerminalEnvironment environment = m_environment();
    environment.setProfile(m_profile);
    const QStringList entries = environment.workspaceTerminal();
    m_terminal->setShellProgram(TerminalEnvironment::cleanStartProgram);
    m_terminal->setEnvironment(entries);
    // The program set above is a fixed one; the shell itself and its arguments travel in this
    // list.
    m_startArguments = TerminalEnvironment::cleanStartArguments(entries, environment.shell(),
                                                                environment.workspaceShellArguments());
    m_terminal->setArgs(m_startArguments);
    m_terminal->setWorkingDirectory(m_workingDirectory);
    // Taken before the process starts, so the quick-exit test in `shellDidEnd` counts the start-up
    // time as well.
    m_startedAtMs = clock().monotonicMs();
    if (m_shellCount == 0) {
        // The terminal as made, before any shell changed it.
        struct termios modes {};
        const int tty = m_terminal->getPtySlaveFd();
        if (tty >= 0 && ::tcgetattr(tty, &modes) == 0)
            m_saneModes = std::make_unique<struct termios>(modes);
        else
            clog("TerminalPanel") << "Cannot read the terminal's modes:" << ::strerror(errno);
    } else {
        // Must come before the next shell starts: modes restored later could overwrite what that
        // shell sets, and the notice could land after its prompt.
        resetTerminalForNextShell();
        showDisplayAgain();
    }
    ++m_shellCount;
    m_terminal->startShellProgram();
    // Set before the watch begins, since `shellDidEnd` drops every report that arrives while this
    // is false.
    m_shellAlive = true;
    watchShell(m_terminal->getShellPID());
    Q_EMIT shellStarted();
}

namespace {

// Returns a descriptor that becomes readable when the process ends, or -1 with the reason in
// errno. Built without the system call, it reports ENOSYS, which sends `watchShell` to its polling
// timer.
int openProcessFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    Q_UNUSED(pid)
    errno = ENOSYS;
    return -1;
#endif
}

// The zero timeout makes this a question about the present moment; it never waits on the main
// thread.
bool processFdReadable(int fd)
{
    pollfd entry { fd, POLLIN, 0 };
    return ::poll(&entry, 1, 0) > 0;
}

} // namespace

// Tries a process descriptor first, then handles a process that is already gone, and otherwise
// falls back to a timer. Each way ends in `shellDidEnd`. The previous watch is dropped first, so
// at most one exists.
void TerminalViewController::watchShell(qint64 pid)
{
    stopWatchingShell();
    if (pid < 1)
        return;
    m_watchedPid = pid;
    // The shell is our child and not reaped before the event loop runs again: the descriptor
    // refers to it, alive or just ended.
    m_shellFd = openProcessFd(pid);
    if (m_shellFd >= 0) {
        m_shellWatch = new QSocketNotifier(m_shellFd, QSocketNotifier::Read, this);
        connect(m_shellWatch, &QSocketNotifier::activated, this, [this] {
            // The descriptor stays readable after the process ended, so an enabled notifier would
            // fire again on each turn of the event loop.
            m_shellWatch->setEnabled(false);
            shellDidEnd();
        });
        return;
    }
    if (errno == ESRCH) {
        // Ended already.
        QMetaObject::invokeMethod(this, &TerminalViewController::shellDidEnd, Qt::QueuedConnection);
        return;
    }
    // A kernel without process descriptors: asked once a second (a signal to no process).
    m_shellPoll = new QTimer(this);
    m_shellPoll->setInterval(1000);
    connect(m_shellPoll, &QTimer::timeout, this, [this] {
        // A process that ended but was not reaped yet still exists for kill(), so this way notices
        // the end only after the reaping.
        if (::kill(pid_t(m_watchedPid), 0) != 0 && errno == ESRCH)
            shellDidEnd();
    });
    m_shellPoll->start();
}

// Can be called with no watch active and leaves every field at its idle value. The descriptor is
// closed after the notifier is disabled, so the event loop never watches a number that is closed
// or already in use for something else.
void TerminalViewController::stopWatchingShell()
{
    // Perhaps called from the watch's own signal.
    if (m_shellWatch) {
        m_shellWatch->setEnabled(false);
        m_shellWatch->deleteLater();
        m_shellWatch = nullptr;
    }
    if (m_shellPoll) {
        m_shellPoll->stop();
        m_shellPoll->deleteLater();
        m_shellPoll = nullptr;
    }
    if (m_shellFd >= 0)
        ::close(m_shellFd);
    m_shellFd = -1;
    m_watchedPid = 0;
}

void TerminalViewController::terminalFinished()
{
    // A late report of an earlier shell while the next one runs is not this shell's end.
    if (m_shellFd >= 0 && !processFdReadable(m_shellFd))
        return;
    // Reached when the watched process has really ended, or when there is no descriptor to ask and
    // the terminal's report is taken as it is.
    shellDidEnd();
}

void TerminalViewController::showDisplayAgain()
{
    // The next shell shows in the same display, below the earlier text.
    const bool hadFocus = m_view && m_view->isAncestorOf(QApplication::focusWidget());
    showTerminalDisplay(m_terminal);
    if (hadFocus || (m_view && m_view->isVisible() && !QApplication::focusWidget()))
        m_terminal->setFocus();
}

QString TerminalViewController::restartNotice()
{
    return tr("Shell ended. Started a new shell.");
}

// Without an open tty both steps are skipped. The modes come first, so the notice is written under
// the restored settings.
void TerminalViewController::resetTerminalForNextShell()
{
    const int tty = m_terminal->getPtySlaveFd();
    if (tty < 0)
        return;
    if (m_saneModes && ::tcsetattr(tty, TCSANOW, m_saneModes.get()) != 0)
        clog("TerminalPanel") << "Cannot reset the terminal's modes:" << ::strerror(errno);
    // Written on the terminal's own side, it shows as output, before the next shell's prompt.
    const QByteArray line = (m_outputAtLineStart ? QByteArray() : QByteArrayLiteral("\r\n"))
        + restartNotice().toUtf8() + QByteArrayLiteral("\r\n");
    // Asked without waiting: if the terminal can take no output now, the notice is left out
    // instead of holding up the main thread.
    pollfd entry { tty, POLLOUT, 0 };
    if (::poll(&entry, 1, 0) > 0 && ::write(tty, line.constData(), size_t(line.size())) < 0)
        clog("TerminalPanel") << "Cannot write to the terminal:" << ::strerror(errno);
    m_outputAtLineStart = true;
}

// Keeps `m_outputAtLineStart` for the restart notice. After "done\n$ " the scan begins at "$",
// which prints, so the notice will need a line break first. After "done\n" followed by a colour
// sequence the flag stays true. A chunk with neither a line break nor a printing character leaves
// the flag as it was.
void TerminalViewController::followOutput(const QString &text)
{
    // What follows the last line break decides; escape sequences print nothing.
    qsizetype from = text.size();
    while (from > 0 && text.at(from - 1) != QLatin1Char('\n') && text.at(from - 1) != QLatin1Char('\r'))
        --from;
    if (from > 0)
        m_outputAtLineStart = true;
    enum class Scan { text, escape, csi, osc } scan = Scan::text;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (scan) {
        case Scan::text:
            if (c == 0x1b)
                scan = Scan::escape;
            else if (c >= 0x20 && c != 0x7f) {
                m_outputAtLineStart = false;
                return;
            }
            break;
        case Scan::escape:
            // "[" and "]" open longer sequences; with any other character the sequence counts as
            // finished.
            scan = c == u'[' ? Scan::csi : c == u']' ? Scan::osc : Scan::text;
            break;
        case Scan::csi:
            // A byte from 0x40 to 0x7e closes the sequence. In ESC "[31mA" the digits are
            // parameters, "m" ends it and "A" is the first character that prints.
            if (c >= 0x40 && c <= 0x7e)
                scan = Scan::text;
            break;
        case Scan::osc:
            // Ends at BEL, or at ESC followed by a backslash: the ESC goes through the escape
            // state, and the backslash leads back to text.
            if (c == 0x07)
                scan = Scan::text;
            else if (c == 0x1b)
                scan = Scan::escape;
            break;
        }
    }
}

void TerminalViewController::applyTerminalAppearance()
{
    applyTerminalColors(m_terminal, m_view);
}

// The line break submits the command. `m_isRunning` is cleared only when the shell ends, so it
// stays true after the command itself has finished.
void TerminalViewController::runCommand(const QString &command)
{
    if (!m_terminal)
        return;
    m_terminal->sendText(command + QLatin1Char('\n'));
    m_isRunning = true;
    Q_EMIT didStartRunning(this);
}

QList<qint64> TerminalViewController::descendantPIDs(qint64 pid)
{
    return ProcessIdentity::descendantPIDs(pid);
}

// Leaves restarting allowed: if the shell ends through this, `shellDidEnd` starts another.
// `terminateShell` rules that out first.
void TerminalViewController::killChildProcesses()
{
    if (const auto shell = shellPid())
        endShells({ ShellEnding { *shell, true, false, false } }, clock(), forceKillDelayMs);
}

std::optional<qint64> TerminalViewController::stopRestarting()
{
    m_isTerminating = true;
    // Drops a restart that is already scheduled; the flag above covers a shell that ends later.
    m_restart.reset();
    return shellPid();
}

void TerminalViewController::terminateShell()
{
    if (const auto shell = stopRestarting())
        endShells({ ShellEnding { *shell, false, true, false } }, clock(), forceKillDelayMs);
}

void TerminalViewController::shellDidEnd()
{
    // The terminal and the process watch may both report one end.
    if (!m_shellAlive)
        return;
    m_shellAlive = false;
    // Done before any signal goes out, so the old watch cannot report again while listeners run.
    stopWatchingShell();
    if (m_isRunning) {
        m_isRunning = false;
        Q_EMIT didStopRunning(this);
    }
    Q_EMIT shellEnded();
    // Checked after the signals, so a listener that calls `stopRestarting` in answer to them still
    // prevents the restart.
    if (m_isTerminating)
        return;
    // Shells that last 200, 300 and 100 ms bring the count to 3, and the controller gives up. One
    // that lasts 1000 ms or longer in between sets the count back to 0.
    if (clock().monotonicMs() - m_startedAtMs < quickExitMs)
        ++m_quickExits;
    else
        m_quickExits = 0;
    if (m_quickExits >= quickExitLimit) {
        m_gaveUp = true;
        if (m_notice) {
            m_notice->setText(
                tr("The shell ended right after starting %1 times in a row, so it is not started again.")
                    .arg(quickExitLimit));
            m_notice->show();
        }
        return;
    }
    m_restart = clock().schedule(restartDelayMs, this, [this] {
        if (!m_isTerminating)
            startShell();
    });
}

} // namespace corvane
