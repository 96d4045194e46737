#pragma once

#include "agent/AgentProfile.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace corvane {

// The whole environment of a shell the application starts on a pty (the workspace terminals and
// the sign-in terminal), built from the application's own environment and the user's account.
// Nothing else of the application's environment reaches the shell.
class TerminalEnvironment
{
public:
    // What the password database says of the user; filled from getpwuid.
    struct Account {
        QString home;
        QString userName;
        QString loginShell;
        static Account current();
    };

    inline static const QString defaultPath
        = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/opt/homebrew/bin");

    explicit TerminalEnvironment(QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment(),
                                 Account account = Account::current());

    // `SHELL` when it names a program, else the account's login shell, else "/bin/sh".
    QString shell() const;
    QString home() const;

    // An embedded workspace terminal: "ANTHROPIC*" and "CLAUDE*" variables pass, then the
    // profile's own folders replace the tools' (as the chats of its projects get them).
    QStringList workspaceTerminal() const;
    void setProfile(std::optional<AgentProfile> profile) { m_profile = std::move(profile); }
    // The sign-in terminal: the node version folders lead the search path, and the "ANTHROPIC*",
    // "CLAUDE*", "OPENAI*" and "CODEX*" variables pass.
    QStringList signInTerminal() const;

    // The "bin" folder of every version the Node version manager installed under `home`, in
    // listing order; none when the folder cannot be read.
    // The terminal of a profile's sign-in sheet: the base entries and the variables whose names
    // begin with one of `prefixes` (the signed-in tool's).
    QStringList toolSignInTerminal(const QStringList &prefixes) const;

    // A sign-in runs the tool the locator found by its absolute path, named through this variable
    // (never on a command line): a login profile may set a PATH without the tool's folder.
    inline static const QString signInToolVariable = QStringLiteral("CORVANE_SIGN_IN_TOOL");
    // The shell line that runs that tool with `arguments`, its folder first on the PATH the login
    // profile set so it finds the node it came with.
    static QString signInToolCommand(const QString &arguments);

    static QStringList nodeVersionFolders(const QString &home);

    // Folders where the agent tools are installed (the tool locator's), which a workspace
    // terminal's search path gets after the login profile has run: a profile that sets PATH anew
    // (Debian's /etc/profile does) would otherwise hide the tools the chats use.
    void setToolFolders(QStringList folders) { m_toolFolders = std::move(folders); }
    const QStringList &toolFolders() const { return m_toolFolders; }
    // The locator's install folders that exist here.
    static QStringList existingToolFolders();
    // The variable that carries them to the shell, and the shell's arguments that add them after
    // the login profile and go on as an interactive shell; plain "-l" without folders.
    inline static const QString toolFoldersVariable = QStringLiteral("CORVANE_TOOL_FOLDERS");
    QStringList workspaceShellArguments() const;

    // QTermWidget starts its program with our own environment, its entries of its own and the ones
    // it is given. The entries go to it as its environment (values never on a command line, where
    // every process can read them), and the program is started through `env -u` naming every
    // other variable the child would get: the program to start and its arguments.
    inline static const QString cleanStartProgram = QStringLiteral("/usr/bin/env");
    // The variables QTermWidget adds by itself.
    inline static const QStringList terminalWidgetNames
        = { QStringLiteral("WINDOWID"), QStringLiteral("COLORFGBG"), QStringLiteral("LANGUAGE"),
            QStringLiteral("TERM"), QStringLiteral("COLORTERM") };
    static QStringList
    cleanStartArguments(const QStringList &environment, const QString &program, const QStringList &arguments,
                        const QProcessEnvironment &own = QProcessEnvironment::systemEnvironment());

private:
    QString inherited(const QString &name) const;
    QString language() const;
    QStringList baseEntries(const QStringList &leadingPath) const;
    QString searchPath(const QStringList &leading) const;
    void appendPassedThrough(QStringList &entries, const QStringList &prefixes) const;

    QProcessEnvironment m_inherited;
    Account m_account;
    QStringList m_toolFolders;
    std::optional<AgentProfile> m_profile;
};

} // namespace corvane
