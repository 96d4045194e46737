#include "ui/terminals/LoginTerminalView.h"

#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/TerminalKeys.h"
#include "ui/terminals/TerminalDisplayAccess.h"
#include "ui/terminals/TerminalEnvironment.h"
#include "ui/terminals/TerminalFont.h"
#include "ui/terminals/TerminalProcesses.h"

#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

#include <qtermwidget.h>

namespace corvane {

namespace {

// Runs the command ("$@" after the status file), keeps its status in the file and exits with it.
// QTermWidget reports no end at all for a process a signal killed, so the wrapper catches the
// signals that end a sign-in (its command keeps the default actions) and always exits normally.
const QString kWrapper = QStringLiteral(
    "trap : TERM HUP INT; f=$1; shift; \"$@\"; s=$?; printf '%s\\n' \"$s\" > \"$f\"; exit \"$s\"");

} // namespace

LoginTerminalView::LoginTerminalView(Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_terminal = makeTerminalWidget(design::designFont(12, QFont::Normal, false, true), this);
    m_terminal->setObjectName(QStringLiteral("loginTerminal"));
    m_terminal->setScrollBarPosition(QTermWidget::ScrollBarRight);
    design::markAsTerminal(m_terminal);
    layout->addWidget(m_terminal, 1);
    m_endLabel = new QLabel(this);
    m_endLabel->setObjectName(QStringLiteral("loginTerminalEnd"));
    m_endLabel->setWordWrap(true);
    design::followDesignFont(m_endLabel, 11, QFont::Normal);
    m_endLabel->setContentsMargins(4, 4, 4, 0);
    m_endLabel->hide();
    layout->addWidget(m_endLabel);
    connect(m_terminal, &QTermWidget::finished, this, &LoginTerminalView::processEnded);
    setFocusProxy(m_terminal);
}

LoginTerminalView::~LoginTerminalView()
{
    if (m_terminal)
        disconnect(m_terminal, nullptr, this, nullptr);
    // A sign-in left running would keep waiting for a browser answer nobody sees.
    if (isRunning())
        endProcess();
}

Clock &LoginTerminalView::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

void LoginTerminalView::start(const QString &program, const QStringList &arguments,
                              const QStringList &environment, const QString &workingDirectory)
{
    if (m_started || !m_terminal)
        return;
    m_started = true;
    m_statusFile = m_statusFolder.filePath(QStringLiteral("status"));
    m_startArguments = TerminalEnvironment::cleanStartArguments(
        environment, QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), kWrapper, QStringLiteral("sh"), m_statusFile, program }
            + arguments);
    m_terminal->setShellProgram(TerminalEnvironment::cleanStartProgram);
    m_terminal->setEnvironment(environment);
    m_terminal->setArgs(m_startArguments);
    m_terminal->setWorkingDirectory(workingDirectory);
    m_terminal->startShellProgram();
    m_pid = m_terminal->getShellPID();
}

std::optional<qint64> LoginTerminalView::processId() const
{
    if (!isRunning() || m_pid < 1)
        return std::nullopt;
    return m_pid;
}

void LoginTerminalView::endProcess()
{
    if (const auto pid = processId())
        endProcessTree(*pid, clock(), forceKillDelayMs, true);
}

void LoginTerminalView::processEnded()
{
    if (!m_started || m_ended)
        return;
    m_ended = true;
    QFile file(m_statusFile);
    bool ok = false;
    int code = 0;
    if (file.open(QIODevice::ReadOnly))
        code = file.readAll().trimmed().toInt(&ok);
    // What the command printed stays on screen ("command not found", an error, a finished login).
    showTerminalDisplay(m_terminal);
    if (!ok)
        m_endLabel->setText(tr("The command was ended before it finished."));
    else if (code == 0)
        m_endLabel->setText(tr("The command finished."));
    else if (code == 127)
        m_endLabel->setText(tr("The command ended with status 127: the command was not found."));
    else
        m_endLabel->setText(tr("The command ended with status %1.").arg(code));
    m_endLabel->show();
    Q_EMIT processTerminated(ok ? code : 0, ok);
}

QString LoginTerminalView::endText() const
{
    return m_endLabel->isHidden() ? QString() : m_endLabel->text();
}

} // namespace corvane
