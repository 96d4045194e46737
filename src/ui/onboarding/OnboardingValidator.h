#pragma once

#include "ui/onboarding/OnboardingChecklistItem.h"

#include <QProcessEnvironment>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

// Checks each kind of onboarding item and acts on it: an install command in the user's login shell
// or in the visible terminal sheet, a sign-in in that sheet, or another look at the desktop's
// notification service and the dictation's microphone and model. It keeps no state between calls.
// Main thread; the waits are suspensions.
class OnboardingValidator
{
public:
    using Output = std::function<void(const QString &chunk)>;

    // What the validator reaches outside itself; tests put their own.
    struct Hooks {
        QString home;
        QString userName;
        QString shell; // the login shell program
        QProcessEnvironment environment; // the application's own
        // Shows the terminal sheet with the title and command and resumes when it has closed. A
        // sign-in's located tool goes with it, for the command to run by its absolute path (in
        // `TerminalEnvironment::signInToolVariable`). Unset: the sheet cannot be shown here.
        std::function<QCoro::Task<void>(QString title, QString command, std::optional<QString> tool)>
            runInTerminal;
        // Whether `claude auth status --json` of the default configuration says signed in.
        std::function<QCoro::Task<bool>()> claudeSignedIn;
        std::optional<QString> codexHome; // none: ~/.codex
        // The tools' own lookup, so the checklist and the chats agree; unset: none.
        std::function<QCoro::Task<std::optional<QString>>(QString tool)> locateTool;
        std::function<bool()> notificationsAuthorized;
        // Asks the desktop again; resumes with the answer.
        std::function<QCoro::Task<bool>()> requestNotifications;
        // What dictation lacks (empty: the microphone can be used).
        std::function<QStringList()> microphoneMissing;

        static Hooks system();
    };

    explicit OnboardingValidator(Hooks hooks = Hooks::system());

    const Hooks &hooks() const { return m_hooks; }

    // ok or missing, now.
    QCoro::Task<OnboardingChecklistItem::Status> check(OnboardingChecklistItem item) const;
    // Runs the item's action; true when it reached its goal as far as can be told right after.
    QCoro::Task<bool> perform(OnboardingChecklistItem item, Output onOutput) const;
    // One command line through the login shell with the node version manager loaded; both streams
    // reach `onOutput` interleaved, decoded as UTF-8 across chunks. True on exit status 0.
    QCoro::Task<bool> runShell(QString command, Output onOutput) const;

    // The shell's arguments and environment for a command.
    QStringList shellArguments(const QString &command) const;
    QProcessEnvironment shellEnvironment() const;

    static bool anyPathExists(const QStringList &paths);
    // Any check path, else the tool's name in a node version's "bin" folder.
    static bool isInstalled(const QStringList &checkPaths, const QString &home);
    // The "bin" folder of every node version the version manager installed under `home`.
    static QStringList nvmNodeBinPaths(const QString &home);

    inline static const QString nvmLine
        = QStringLiteral("[ -s \"$HOME/.nvm/nvm.sh\" ] && \\. \"$HOME/.nvm/nvm.sh\" >/dev/null 2>&1");

private:
    bool codexSignedIn() const;
    QCoro::Task<bool> claudeSignedIn() const;
    QCoro::Task<void> showTerminal(QString title, QString command, Output onOutput,
                                   std::optional<QString> tool = std::nullopt) const;
    // The sign-in of `tool` ("claude" or "codex") with `arguments`, in the terminal sheet.
    QCoro::Task<void> signIn(QString title, QString tool, QString arguments, Output onOutput) const;
    QCoro::Task<bool> dependencyPresent(const OnboardingChecklistItem &item) const;

    Hooks m_hooks;
};

} // namespace corvane
