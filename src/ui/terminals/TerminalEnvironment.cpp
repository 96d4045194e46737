/*
 * Builds the "name=value" lists and the command lines with which shells are started on a pty.
 * Values come from the inherited environment first and from the user's account or a fixed default
 * after that. Each list begins with computed entries; inherited variables selected by name are
 * then appended, and never replace an entry already there. For a workspace terminal, the
 * environment and the shell arguments belong together, since the arguments read a variable which
 * the environment sets. The start arguments then strip the variables the finished list does not
 * name.
 */
#include "ui/terminals/TerminalEnvironment.h"

#include "agent/ClaudeSDKService.h"
#include "agent/CodexSDKService.h"

#include "agent/ToolLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace corvane {

namespace {

// Browser sign-ins, ssh agents and the desktop session need these in a terminal.
const QStringList kDesktopVariables
    = { QStringLiteral("DISPLAY"),         QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("XAUTHORITY"),      QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("BROWSER"),
        QStringLiteral("SSH_AUTH_SOCK") };

// A relative path is refused, since its meaning would change with the working directory.
bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

QString entry(const QString &name, const QString &value)
{
    return name + QLatin1Char('=') + value;
}

} // namespace

TerminalEnvironment::Account TerminalEnvironment::Account::current()
{
    Account account;
    // Without an account entry the three fields stay empty, and home() and shell() fall back to
    // "/" and "/bin/sh". The strings are copied at once because getpwuid returns storage that a
    // later call may overwrite.
    if (const passwd *entry = ::getpwuid(::getuid())) {
        account.home = QString::fromLocal8Bit(entry->pw_dir);
        account.userName = QString::fromLocal8Bit(entry->pw_name);
        account.loginShell = QString::fromLocal8Bit(entry->pw_shell);
    }
    return account;
}

TerminalEnvironment::TerminalEnvironment(QProcessEnvironment inherited, Account account)
    : m_inherited(std::move(inherited))
    , m_account(std::move(account))
{
}

QString TerminalEnvironment::inherited(const QString &name) const
{
    return m_inherited.value(name);
}

QString TerminalEnvironment::shell() const
{
    for (const QString &candidate : { inherited(QStringLiteral("SHELL")), m_account.loginShell }) {
        if (isProgram(candidate))
            return candidate;
    }
    return QStringLiteral("/bin/sh");
}

QString TerminalEnvironment::home() const
{
    const QString home = inherited(QStringLiteral("HOME"));
    if (!home.isEmpty())
        return home;
    return m_account.home.isEmpty() ? QDir::rootPath() : m_account.home;
}

QString TerminalEnvironment::language() const
{
    const QString lang = inherited(QStringLiteral("LANG"));
    return lang.isEmpty() ? QStringLiteral("C.UTF-8") : lang;
}

// Earlier folders win a lookup. With no leading folders, home "/home/u" and PATH "/snap/bin", the
// result is "/home/u/.local/bin:/home/u/.npm-global/bin:/snap/bin:" followed by the default path.
// The default always comes last, so the system tools are found even when the inherited PATH leaves
// them out.
QString TerminalEnvironment::searchPath(const QStringList &leading) const
{
    QStringList parts = leading;
    parts << home() + QStringLiteral("/.local/bin") << home() + QStringLiteral("/.npm-global/bin");
    const QString path = inherited(QStringLiteral("PATH"));
    parts << (path.isEmpty() ? defaultPath : path) << defaultPath;
    return parts.join(QLatin1Char(':'));
}

void TerminalEnvironment::appendPassedThrough(QStringList &entries, const QStringList &prefixes) const
{
    QStringList names = m_inherited.keys();
    // Sorted, so the order of the entries does not depend on that of keys().
    std::sort(names.begin(), names.end());
    // The "=" is part of the comparison, so an entry "LANGUAGE=de" does not count as "LANG".
    // Because each name is checked before it is added, one that matches several of the passes
    // below appears once.
    const auto taken = [&entries](const QString &name) {
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&name](const QString &e) { return e.startsWith(name + QLatin1Char('=')); });
    };
    const auto pass = [&](const QString &name) {
        if (!taken(name))
            entries << entry(name, inherited(name));
    };
    for (const QString &name : names) {
        if (std::any_of(prefixes.cbegin(), prefixes.cend(),
                        [&name](const QString &p) { return name.startsWith(p); }))
            pass(name);
    }
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("LC_")))
            pass(name);
    }
    // Checked for presence first: an unset variable would otherwise be passed as an empty one,
    // which programs may treat differently.
    for (const QString &name : kDesktopVariables) {
        if (m_inherited.contains(name))
            pass(name);
    }
    // In a workspace terminal the config, data and cache homes are taken already, so this adds
    // others such as XDG_STATE_HOME.
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("XDG_")) && name.endsWith(QLatin1String("_HOME")))
            pass(name);
    }
}

QStringList TerminalEnvironment::workspaceTerminal() const
{
    // An empty value counts as unset, so the tools get an absolute folder under the home.
    const auto xdg = [this](const QString &name, const QString &fallback) {
        const QString value = inherited(name);
        return entry(name, value.isEmpty() ? home() + fallback : value);
    };
    QStringList entries = {
        QStringLiteral("TERM=xterm-256color"),
        QStringLiteral("COLORTERM=truecolor"),
        entry(QStringLiteral("LANG"), language()),
        entry(QStringLiteral("HOME"), home()),
        entry(QStringLiteral("PATH"), searchPath({})),
        entry(QStringLiteral("SHELL"), shell()),
        entry(QStringLiteral("USER"),
              inherited(QStringLiteral("USER")).isEmpty() ? m_account.userName
                                                          : inherited(QStringLiteral("USER"))),
        xdg(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config")),
        xdg(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share")),
        xdg(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/.cache")),
    };
    appendPassedThrough(entries, { QStringLiteral("ANTHROPIC"), QStringLiteral("CLAUDE") });
    ClaudeSDKService::applyProfileEnvironment(entries, m_profile);
    CodexSDKService::applyProfileEnvironment(entries, m_profile);
    // Set under the same condition as the one workspaceShellArguments() tests, as its shell line
    // expands this variable.
    if (!m_toolFolders.isEmpty())
        entries << entry(toolFoldersVariable, m_toolFolders.join(QLatin1Char(':')));
    return entries;
}

QStringList TerminalEnvironment::existingToolFolders()
{
    QStringList folders;
    // Keeps the locator's order, which becomes the lookup order on the PATH.
    for (const QString &folder : ToolLocator::shared().fallbackFolders()) {
        if (!folders.contains(folder) && QFileInfo(folder).isDir())
            folders << folder;
    }
    return folders;
}

// The login shell reads the profile, runs the line after "-c" and is replaced by an interactive
// shell without "-l", so the login profile does not run a second time and reset the PATH. A
// profile PATH of "/usr/bin" with the folders "/opt/a" and "/opt/b" ends as
// "/usr/bin:/opt/a:/opt/b". The carrying variable is unset before the exec, so programs started in
// the terminal do not inherit it.
QStringList TerminalEnvironment::workspaceShellArguments() const
{
    if (m_toolFolders.isEmpty())
        return { QStringLiteral("-l") };
    // The folders go last, so the user's own choices of the profile win; the values are read from
    // the environment, never from this command line.
    return { QStringLiteral("-l"), QStringLiteral("-c"),
             QStringLiteral("PATH=\"$PATH:$%1\"; export PATH; unset %1; exec \"$SHELL\" -i")
                 .arg(toolFoldersVariable) };
}

QStringList TerminalEnvironment::baseEntries(const QStringList &leadingPath) const
{
    return {
        QStringLiteral("TERM=xterm-256color"),
        QStringLiteral("COLORTERM=truecolor"),
        entry(QStringLiteral("LANG"), language()),
        entry(QStringLiteral("HOME"), home()),
        entry(QStringLiteral("PATH"), searchPath(leadingPath)),
        entry(QStringLiteral("SHELL"), shell()),
        entry(QStringLiteral("USER"),
              inherited(QStringLiteral("USER")).isEmpty() ? m_account.userName
                                                          : inherited(QStringLiteral("USER"))),
    };
}

QStringList TerminalEnvironment::signInTerminal() const
{
    QStringList entries = baseEntries(nodeVersionFolders(home()));
    appendPassedThrough(entries,
                        { QStringLiteral("ANTHROPIC"), QStringLiteral("CLAUDE"), QStringLiteral("OPENAI"),
                          QStringLiteral("CODEX") });
    return entries;
}

QStringList TerminalEnvironment::toolSignInTerminal(const QStringList &prefixes) const
{
    QStringList entries = baseEntries({});
    appendPassedThrough(entries, prefixes);
    return entries;
}

QString TerminalEnvironment::signInToolCommand(const QString &arguments)
{
    return QStringLiteral("PATH=\"${%1%/*}:$PATH\"; export PATH; exec \"$%1\" %2")
        .arg(signInToolVariable, arguments);
}

QStringList TerminalEnvironment::nodeVersionFolders(const QString &home)
{
    const QString versions = home + QStringLiteral("/.nvm/versions/node");
    QStringList folders;
    // A folder "v20.1.0" counts only when it has a "bin" folder; a missing versions folder lists
    // nothing.
    for (const QString &name : QDir(versions).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QString bin = versions + QLatin1Char('/') + name + QStringLiteral("/bin");
        if (name.startsWith(QLatin1Char('v')) && QFileInfo(bin).isDir())
            folders << bin;
    }
    return folders;
}

// With own variables FOO, HOME and TERM and an environment naming HOME and TERM, the result is
// "-u" before each of COLORFGBG, COLORTERM, FOO, LANGUAGE and WINDOWID, then the program and its
// arguments.
QStringList TerminalEnvironment::cleanStartArguments(const QStringList &environment, const QString &program,
                                                     const QStringList &arguments,
                                                     const QProcessEnvironment &own)
{
    QSet<QString> kept;
    // Cut at the first "=", so a value may contain more of them.
    for (const QString &e : environment)
        kept.insert(e.section(QLatin1Char('='), 0, 0));
    QStringList names = own.keys() + terminalWidgetNames;
    std::sort(names.begin(), names.end());
    // unique() drops only neighbouring duplicates, so the sort must come first; TERM, for example,
    // is often in both lists.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    QStringList result;
    for (const QString &name : names) {
        if (!kept.contains(name))
            result << QStringLiteral("-u") << name;
    }
    // The program follows the options, because env takes its first plain word as the command and
    // hands it the rest.
    return result + QStringList { program } + arguments;
}

} // namespace corvane
