/*
 * Runs one sign-in command in a terminal window and turns its end, or the user's cancel, into a
 * single completed signal. The constructor builds the window, present shows it and starts the
 * shell, and both processTerminated and cancelLogin lead to finish, which settles the answer once.
 * Three flags steer this: m_didUserCancel turns a later exit into a false answer, m_keptOpen marks
 * a failure still on screen, and m_didResume blocks a second answer. run wraps the whole sequence
 * in a coroutine and frees the controller afterwards.
 */
#include "ui/profiles/LoginTerminalSheetController.h"

#include "platform/Clock.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/terminals/LoginTerminalView.h"
#include "ui/terminals/TerminalColors.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTimer>

#include <qcorosignal.h>
#include <qtermwidget.h>

namespace corvane {

namespace {

constexpr int kWidth = 620;
constexpr int kHeight = 420;

// Every way out of the window asks the controller to cancel; it closes the window itself.
class LoginTerminalSheet : public sheets::SheetDialog
{
public:
    LoginTerminalSheet(LoginTerminalSheetController *controller, QWidget *parent)
        : SheetDialog(parent)
        , m_controller(controller)
    {
    }

protected:
    void closeRequested() override
    {
        // The pointer is guarded because the window can outlive its controller's last use of it; a
        // close request then does nothing.
        if (m_controller)
            m_controller->cancelLogin();
    }

private:
    QPointer<LoginTerminalSheetController> m_controller;
};

} // namespace

LoginTerminalSheetController::LoginTerminalSheetController(QString titleText, QString shellCommand,
                                                           Clock *clock, EnvironmentSource environment,
                                                           QObject *parent)
    : QObject(parent)
    , m_titleText(std::move(titleText))
    , m_shellCommand(std::move(shellCommand))
    , m_clock(clock)
    , m_environment(environment ? std::move(environment) : [] { return TerminalEnvironment(); })
{
    auto *window = new LoginTerminalSheet(this, nullptr);
    m_window = window;
    window->setObjectName(QStringLiteral("loginTerminalSheet"));
    window->setWindowTitle(m_titleText);
    window->resize(kWidth, kHeight);
    auto *layout = new QGridLayout(window);
    layout->setContentsMargins(12, 12, 16, 12);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(12);
    m_terminal = new LoginTerminalView(clock, window);
    m_terminal->setContentsMargins(0, 0, 4, 0);
    layout->addWidget(m_terminal, 0, 0, 1, 2);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), window);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter in a dialog can press an auto-default button, which here would cancel the login.
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_cancel, 1, 1);
    // Column 0 and row 0 take the spare space, so the terminal, which spans both columns, grows
    // while the button stays at the bottom right.
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(0, 1);
    connect(m_cancel, &QPushButton::clicked, this, &LoginTerminalSheetController::cancelLogin);
    connect(m_terminal, &LoginTerminalView::processTerminated, this,
            &LoginTerminalSheetController::processTerminated);
    applyTerminalColors(m_terminal->terminal(), window);
}

LoginTerminalSheetController::~LoginTerminalSheetController()
{
    // The guarded pointer is null when a parent widget has already destroyed the window, and
    // deleting null does nothing.
    delete m_window;
}

Clock &LoginTerminalSheetController::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

sheets::SheetDialog *LoginTerminalSheetController::window() const
{
    return m_window;
}

QString LoginTerminalSheetController::script(const QString &shellCommand)
{
    // The first line loads nvm only when its script exists and is not empty, with its output
    // hidden. The line break keeps the command independent of that test: without nvm the first
    // line is false and the command still runs. Coming last, the command also decides the shell's
    // exit status, which processTerminated reads.
    return QStringLiteral("[ -s \"$HOME/.nvm/nvm.sh\" ] && \\. \"$HOME/.nvm/nvm.sh\" >/dev/null 2>&1\n")
        + shellCommand;
}

QCoro::Task<bool> LoginTerminalSheetController::run(QWidget *parent, QString title, QString shellCommand,
                                                    std::optional<QString> signInTool)
{
    auto *controller = new LoginTerminalSheetController(std::move(title), std::move(shellCommand));
    controller->setSignInTool(std::move(signInTool));
    QPointer<LoginTerminalSheetController> guard(controller);
    controller->present(parent);
    const bool success = co_await qCoro(controller, &LoginTerminalSheetController::completed);
    // Deletion is deferred because the coroutine may be resumed from within the controller's own
    // completed signal.
    if (guard)
        guard->deleteLater();
    co_return success;
}

void LoginTerminalSheetController::present(QWidget *parent)
{
    if (!m_window)
        return;
    if (parent) {
        // Passing the flags keeps the sheet a window of its own; setParent without them would
        // embed it in the parent. Reparenting also hides a widget, so show has to follow.
        m_window->setParent(parent, m_window->windowFlags());
        m_window->setWindowModality(Qt::WindowModal);
    }
    m_window->show();
    // The tool's first lines must land on a screen of the terminal's real size.
    m_window->layout()->activate();
    const TerminalEnvironment environment = m_environment();
    QStringList entries = environment.signInTerminal();
    if (m_signInTool)
        entries << TerminalEnvironment::signInToolVariable + QLatin1Char('=') + *m_signInTool;
    m_terminal->start(environment.shell(),
                      { QStringLiteral("-l"), QStringLiteral("-c"), script(m_shellCommand) }, entries,
                      environment.home());
    QTimer::singleShot(0, this, [this] {
        if (m_terminal && m_terminal->terminal())
            m_terminal->terminal()->setFocus();
    });
}

void LoginTerminalSheetController::cancelLogin()
{
    if (m_keptOpen) {
        // A failed command's output stayed for the user to read; closing answers.
        m_keptOpen = false;
        finish(false, 0);
        return;
    }
    if (m_didResume || m_didUserCancel)
        return;
    // The flag is set before the process is ended, so that its exit counts as a cancel and not as
    // a failure to keep on screen.
    m_didUserCancel = true;
    m_terminal->endProcess();
    // This is the fallback for a process that does not report its end. If it exits after 100 ms,
    // processTerminated answers 200 ms later and finish drops this timer; otherwise the sheet
    // answers after 800 ms.
    m_cancelTimer = clock().schedule(cancelAnswerMs, this, [this] { finish(false, 0); });
}

void LoginTerminalSheetController::processTerminated(int exitCode, bool hasExitCode)
{
    // An end without an exit code counts as a failure, whatever the number says.
    const bool success = hasExitCode && exitCode == 0;
    if (!success && !m_didUserCancel && !m_didResume) {
        // What went wrong stays readable until the user closes the sheet.
        m_keptOpen = true;
        m_cancel->setText(QStringLiteral("Close"));
        return;
    }
    // Exit 0 without a cancel closes after 1500 ms with true, which leaves the last output
    // readable for a moment. Exit 0 after a cancel closes after 200 ms with false.
    const qint64 delay = m_didUserCancel ? failureDelayMs : successDelayMs;
    finish(success && !m_didUserCancel, delay);
}

void LoginTerminalSheetController::finish(bool success, qint64 delayMs)
{
    if (m_didResume)
        return;
    // Set before the delay starts, so a cancel during the 1500 ms after a success can no longer
    // change the answer.
    m_didResume = true;
    m_cancelTimer.reset();
    // The window is hidden before the signal goes out, so a listener runs with the sheet already
    // closed. The answer is still sent when the window is gone.
    const auto close = [this, success] {
        if (m_window) {
            m_window->done(success ? 1 : 0);
            m_window->hide();
        }
        Q_EMIT completed(success);
    };
    if (delayMs <= 0) {
        close();
        return;
    }
    m_finishTimer = clock().schedule(delayMs, this, close);
}

} // namespace corvane
