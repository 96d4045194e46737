#pragma once

#include "ui/terminals/TerminalEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QWidget;

namespace corvane {

class Clock;
class LoginTerminalView;
class TimerHandle;

namespace sheets {
class SheetDialog;
}

// A sheet with an embedded terminal that runs one sign-in command of a tool's default account in
// the user's login shell, and answers once when it has closed: true when the command ended with
// status 0 and the user did not cancel. Cancel, Escape and the window's close button cancel; a
// cancel ends the command's process group. A command that fails leaves the sheet open with what it
// printed and how it ended; closing it then answers false. Main thread.
class LoginTerminalSheetController : public QObject
{
    Q_OBJECT
public:
    using EnvironmentSource = std::function<TerminalEnvironment()>;

    LoginTerminalSheetController(QString titleText, QString shellCommand, Clock *clock = nullptr,
                                 EnvironmentSource environment = {}, QObject *parent = nullptr);
    ~LoginTerminalSheetController() override;

    // Shows the sheet on `parent`, runs the command and waits for the answer.
    static QCoro::Task<bool> run(QWidget *parent, QString title, QString shellCommand,
                                 std::optional<QString> signInTool = std::nullopt);

    // The located tool's absolute path, handed to the command in
    // `TerminalEnvironment::signInToolVariable`.
    void setSignInTool(std::optional<QString> path) { m_signInTool = std::move(path); }

    // Shows the sheet on `parent` and starts the command.
    void present(QWidget *parent);
    void cancelLogin();

    sheets::SheetDialog *window() const;
    LoginTerminalView *terminalView() const { return m_terminal; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isSettled() const { return m_didResume; }
    // The command failed; its output stays until the user closes the sheet.
    bool isKeptOpen() const { return m_keptOpen; }

    // The version-manager line, then the command.
    static QString script(const QString &shellCommand);

    static constexpr qint64 successDelayMs = 1500;
    static constexpr qint64 failureDelayMs = 200;
    static constexpr qint64 cancelAnswerMs = 800;

Q_SIGNALS:
    // Once, after the sheet closed.
    void completed(bool success);

private:
    void processTerminated(int exitCode, bool hasExitCode);
    void finish(bool success, qint64 delayMs);
    Clock &clock() const;

    QString m_titleText;
    QString m_shellCommand;
    Clock *m_clock;
    EnvironmentSource m_environment;
    std::optional<QString> m_signInTool;
    QPointer<sheets::SheetDialog> m_window;
    LoginTerminalView *m_terminal = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_didResume = false;
    bool m_didUserCancel = false;
    bool m_keptOpen = false; // a failed command, shown until the user closes the sheet
    std::unique_ptr<TimerHandle> m_cancelTimer;
    std::unique_ptr<TimerHandle> m_finishTimer;
};

} // namespace corvane
