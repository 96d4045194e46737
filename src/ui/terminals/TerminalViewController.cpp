#include "ui/terminals/TerminalViewController.h"

#include "platform/Clock.h"
#include "services/AppSettings.h"
#include "services/ProcessIdentity.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/TerminalKeys.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <signal.h>
#include <unistd.h>

namespace corvane {

namespace {

// QTermWidget takes colours as named schemes from a folder; ours are written from the design
// tokens once per process.
QString schemeName(bool dark)
{
    return dark ? QStringLiteral("CorvaneTerminalDark") : QStringLiteral("CorvaneTerminalLight");
}

void writeScheme(const QString &folder, bool dark)
{
    const design::DesignColors colors
        = design::DesignColors::resolve(dark ? design::darkPalette() : design::lightPalette());
    const auto rgb = [](const QColor &c) {
        return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    QString text = QStringLiteral("[General]\nDescription=%1\nOpacity=1\n\n").arg(schemeName(dark));
    for (const char *section : { "Background", "BackgroundIntense", "BackgroundFaint" })
        text += QStringLiteral("[%1]\nColor=%2\n\n")
                    .arg(QLatin1String(section), rgb(colors.terminalBackground));
    for (const char *section : { "Foreground", "ForegroundIntense", "ForegroundFaint" })
        text += QStringLiteral("[%1]\nColor=%2\n\n").arg(QLatin1String(section), rgb(colors.terminalText));
    QFile file(folder + QLatin1Char('/') + schemeName(dark) + QStringLiteral(".colorscheme"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

void ensureSchemes()
{
    static QTemporaryDir folder;
    static bool written = false;
    if (written || !folder.isValid())
        return;
    writeScheme(folder.path(), false);
    writeScheme(folder.path(), true);
    QTermWidget::addCustomColorSchemeDir(folder.path());
    written = true;
}

struct Listed {
    qint64 pid;
    quint64 startTime;
};

} // namespace

TerminalViewController::TerminalViewController(QString workingDirectory, Clock *clock,
                                               EnvironmentSource environment, QObject *parent)
    : QObject(parent)
    , m_workingDirectory(std::move(workingDirectory))
    , m_clock(clock)
    , m_environment(environment ? std::move(environment) : [] { return TerminalEnvironment(); })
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
    m_terminal = new QTermWidget(0, m_view);
    m_terminal->setScrollBarPosition(QTermWidget::ScrollBarRight);
    m_terminal->setTerminalFont(design::designFont(12, QFont::Normal, false, true));
    design::markAsTerminal(m_terminal);
    layout->addWidget(m_terminal, 1);
    m_notice = new QLabel(m_view);
    m_notice->setObjectName(QStringLiteral("terminalNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(8, 4, 8, 4);
    m_notice->hide();
    layout->addWidget(m_notice);
    connect(m_terminal, &QTermWidget::finished, this, &TerminalViewController::shellDidEnd);
    m_view->installEventFilter(this);
    applyTerminalAppearance();
    startShell();
    return m_view;
}

bool TerminalViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::PaletteChange)
        applyTerminalAppearance();
    return QObject::eventFilter(watched, event);
}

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
    const TerminalEnvironment environment = m_environment();
    const QStringList entries = environment.workspaceTerminal();
    m_terminal->setShellProgram(TerminalEnvironment::cleanStartProgram);
    m_terminal->setEnvironment(entries);
    m_startArguments
        = TerminalEnvironment::cleanStartArguments(entries, environment.shell(), { QStringLiteral("-l") });
    m_terminal->setArgs(m_startArguments);
    m_terminal->setWorkingDirectory(m_workingDirectory);
    m_startedAtMs = clock().monotonicMs();
    m_terminal->startShellProgram();
    Q_EMIT shellStarted();
}

void TerminalViewController::applyTerminalAppearance()
{
    if (!m_terminal)
        return;
    ensureSchemes();
    bool dark = false;
    switch (AppSettings::shared().terminalAppearanceMode()) {
    case AppSettings::TerminalAppearanceMode::light:
        dark = false;
        break;
    case AppSettings::TerminalAppearanceMode::dark:
        dark = true;
        break;
    case AppSettings::TerminalAppearanceMode::automatic:
        dark = design::isDarkPalette(m_view->palette());
        break;
    }
    m_terminal->setColorScheme(schemeName(dark));
    m_terminal->update();
}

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

void TerminalViewController::killChildProcesses()
{
    const auto shell = shellPid();
    if (!shell || *shell <= 1)
        return;
    QList<Listed> listed;
    for (const qint64 pid : descendantPIDs(*shell)) {
        if (const auto start = ProcessIdentity::startTime(pid))
            listed.append({ pid, *start });
    }
    // The shell leads its own session's group; never signal ours.
    const pid_t group = ::getpgid(pid_t(*shell));
    if (group == pid_t(*shell) && group != ::getpgrp())
        ::kill(-group, SIGTERM);
    for (const Listed &process : listed)
        ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGTERM);
    if (listed.isEmpty())
        return;
    // The forced end must happen even when this controller is gone by then.
    auto holder = std::make_shared<std::unique_ptr<TimerHandle>>();
    *holder = clock().schedule(forceKillDelayMs, nullptr, [listed, holder] {
        for (const Listed &process : listed)
            ProcessIdentity::signalIfSame(process.pid, process.startTime, SIGKILL);
        QTimer::singleShot(0, [holder] { holder->reset(); });
    });
}

void TerminalViewController::terminateShell()
{
    m_isTerminating = true;
    m_restart.reset();
    if (!m_terminal)
        return;
    // An interactive shell ignores SIGTERM; the hang-up is what a closed pty would send it.
    if (const auto shell = shellPid()) {
        if (const auto start = ProcessIdentity::startTime(*shell)) {
            ProcessIdentity::signalIfSame(*shell, *start, SIGHUP);
            ProcessIdentity::signalIfSame(*shell, *start, SIGTERM);
        }
    }
}

void TerminalViewController::shellDidEnd()
{
    if (m_isRunning) {
        m_isRunning = false;
        Q_EMIT didStopRunning(this);
    }
    Q_EMIT shellEnded();
    if (m_isTerminating)
        return;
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
