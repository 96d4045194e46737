/*
 * Finds a command-line tool by searching the app's PATH, then the login shell's PATH, then a list
 * of well-known install folders. The login shell is asked only when the app's PATH lacks the tool,
 * and its answer is cached, so locate may have to wait while locateKnown uses what is known
 * already. Callers that ask at the same time share one future. m_mutex guards the cached answer
 * and that future, and it is not held while a coroutine waits.
 */
#include "agent/ToolLocator.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureInterface>
#include <QVersionNumber>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>

namespace corvane {

namespace {
// Not owned: whoever calls setShared keeps the locator alive and passes null to go back to the
// built-in instance.
ToolLocator *g_shared = nullptr;

QStringList splitPath(const QString &value)
{
    // Empty entries are skipped; in a PATH they would stand for the current folder.
    return value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Runs on its own, not inside any one caller, so every waiter gets the answer whichever of them
// asked first. It holds nothing of the locator.
QCoro::Task<> answerLoginShell(QFutureInterface<QStringList> answer,
                               std::function<QCoro::Task<QStringList>()> source, int timeoutMs)
{
    // Stays empty when asking fails, and is reported all the same, so the waiters continue with
    // the fallback folders.
    QStringList folders;
    try {
        auto asking = source ? source() : ToolLocator::askLoginShellPath(timeoutMs);
        folders = co_await std::move(asking);
    } catch (const std::exception &error) {
        clog("ToolLocator") << "could not learn the login shell's PATH:" << error.what();
    }
    // The result has to be in place before the future is finished, because finishing is what
    // resumes the waiters.
    answer.reportResult(folders);
    answer.reportFinished();
}
} // namespace

ToolLocator::ToolLocator()
    : ToolLocator(Configuration {})
{
}

ToolLocator::ToolLocator(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

ToolLocator &ToolLocator::shared()
{
    static ToolLocator instance;
    return g_shared ? *g_shared : instance;
}

void ToolLocator::setShared(ToolLocator *locator)
{
    g_shared = locator;
}

QStringList ToolLocator::appPath() const
{
    if (m_configuration.appPath)
        return *m_configuration.appPath;
    return splitPath(QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
}

QString ToolLocator::homeFolder() const
{
    return m_configuration.home.isEmpty() ? AppPaths::home() : m_configuration.home;
}

QProcessEnvironment ToolLocator::environment() const
{
    return m_configuration.environment ? *m_configuration.environment : QProcessEnvironment::systemEnvironment();
}

// The order is the search order. The same list feeds both the search and the "not installed"
// message, so a place added here appears in both.
QList<ToolLocator::Place> ToolLocator::fallbackPlaces() const
{
    const QString home = homeFolder();
    const QProcessEnvironment env = environment();
    // A version manager's own folder: its variable when set to an absolute path, else its default.
    const auto managed = [&env, &home](const char *variable, const QString &fallback) {
        // An unset or relative value gives the default: NVM_DIR=/opt/nvm/ becomes /opt/nvm, while
        // NVM_DIR=nvm gives .nvm in the home folder.
        const QString value = env.value(QLatin1String(variable));
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : home + fallback;
    };
    const auto shown = [&home](const QString &folder) {
        // The slash in the test keeps a neighbour apart: with home /home/u, /home/u/bin is shown
        // as ~/bin, but /home/u2/bin stays as it is.
        if (folder == home || folder.startsWith(home + QLatin1Char('/')))
            return QLatin1Char('~') + folder.mid(home.size());
        return folder;
    };
    QList<Place> places;
    const auto add = [&places, &shown](const QString &folder) { places.append({ shown(folder), { folder } }); };

    add(home + QStringLiteral("/.local/bin"));
    add(home + QStringLiteral("/.claude/local")); // the claude tool's own local install
    add(QStringLiteral("/usr/local/bin"));
    add(QStringLiteral("/usr/bin"));
    add(home + QStringLiteral("/.npm-global/bin"));

    // Every node version installed through nvm, newest first.
    const QString nvmVersions = managed("NVM_DIR", QStringLiteral("/.nvm")) + QStringLiteral("/versions/node");
    // Compared as version numbers, so v20.1.0 comes before v9.11.2, which a text sort would turn
    // round. The folder name is kept beside the number because the path needs its "v".
    QList<std::pair<QVersionNumber, QString>> versions;
    for (const QString &entry : QDir(nvmVersions).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString text = entry;
        if (text.startsWith(QLatin1Char('v')))
            text.remove(0, 1);
        versions.append({ QVersionNumber::fromString(text), entry });
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    // One place with many folders: the message shows a single pattern with "*", while the search
    // goes through each version. It is added even when no version is installed, so the message
    // still names it.
    Place nvm { shown(nvmVersions) + QStringLiteral("/*/bin"), {} };
    for (const auto &[version, entry] : versions)
        nvm.folders << nvmVersions + QLatin1Char('/') + entry + QStringLiteral("/bin");
    places.append(nvm);

    add(managed("VOLTA_HOME", QStringLiteral("/.volta")) + QStringLiteral("/bin"));

    // fnm: the node of the shell we were started from, then its default node.
    Place fnm { {}, {} };
    const QString multishell = env.value(QStringLiteral("FNM_MULTISHELL_PATH"));
    if (QDir::isAbsolutePath(multishell))
        fnm.folders << QDir::cleanPath(multishell) + QStringLiteral("/bin");
    QStringList fnmDirs;
    if (QDir::isAbsolutePath(env.value(QStringLiteral("FNM_DIR"))))
        fnmDirs << QDir::cleanPath(env.value(QStringLiteral("FNM_DIR")));
    // These two are added whether or not FNM_DIR is set, so first() below has an entry to return.
    // The message shows only that first folder, though all of them are searched.
    fnmDirs << managed("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/fnm")
            << home + QStringLiteral("/.fnm");
    for (const QString &dir : fnmDirs)
        fnm.folders << dir + QStringLiteral("/aliases/default/bin");
    fnm.shown = shown(fnmDirs.first() + QStringLiteral("/aliases/default/bin"));
    places.append(fnm);

    add(managed("ASDF_DATA_DIR", QStringLiteral("/.asdf")) + QStringLiteral("/shims"));
    add(managed("BUN_INSTALL", QStringLiteral("/.bun")) + QStringLiteral("/bin"));
    const QString dataHome = managed("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    const QString pnpmHome = env.value(QStringLiteral("PNPM_HOME"));
    // PNPM_HOME is itself the folder searched, so no "/bin" is added.
    add(QDir::isAbsolutePath(pnpmHome) ? QDir::cleanPath(pnpmHome) : dataHome + QStringLiteral("/pnpm"));
    add(home + QStringLiteral("/.yarn/bin"));
    return places;
}

QStringList ToolLocator::fallbackFolders() const
{
    QStringList folders;
    for (const Place &place : fallbackPlaces())
        folders << place.folders;
    return folders;
}

QString ToolLocator::notInstalledMessage(const QString &toolName) const
{
    QStringList shown;
    for (const Place &place : fallbackPlaces())
        shown << place.shown;
    return QStringLiteral("The %1 command-line tool is not installed. Looked on your PATH, on your login shell's "
                          "PATH and in %2. Install it, or link it into one of those folders.")
        .arg(toolName, shown.join(QStringLiteral(", ")));
}

// The first match wins, so the order of `folders` decides between several installs. A folder with
// the tool's name or a file without execute permission is passed over, and the path returned does
// not resolve symbolic links.
std::optional<QString> ToolLocator::findIn(const QStringList &folders, const QString &toolName)
{
    for (const QString &folder : folders) {
        if (!QDir::isAbsolutePath(folder))
            continue; // a relative PATH entry would depend on the working folder
        const QFileInfo info(QDir(folder).filePath(toolName));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QString> ToolLocator::locateKnown(const QString &toolName) const
{
    // A name with a slash is a path and could lead out of the folders being searched.
    if (toolName.isEmpty() || toolName.contains(QLatin1Char('/')))
        return std::nullopt;
    if (auto found = findIn(appPath(), toolName))
        return found;
    {
        // The lock ends with this block, before the fallback folders are searched.
        QMutexLocker lock(&m_mutex);
        if (m_loginShellPath) {
            if (auto found = findIn(*m_loginShellPath, toolName))
                return found;
        }
    }
    return findIn(fallbackFolders(), toolName);
}

QCoro::Task<std::optional<QString>> ToolLocator::locate(QString toolName)
{
    if (toolName.isEmpty() || toolName.contains(QLatin1Char('/')))
        co_return std::nullopt;
    if (auto found = findIn(appPath(), toolName))
        co_return found;
    // The cache is checked under a short lock that is released before the co_await below; holding
    // it there would block other callers for as long as the shell takes.
    bool asked = false;
    {
        QMutexLocker lock(&m_mutex);
        asked = m_loginShellPath.has_value();
    }
    if (!asked) {
        const QFuture<QStringList> answer = loginShellAnswer();
        QStringList folders = co_await answer;
        QMutexLocker lock(&m_mutex);
        // Several waiters may arrive here with the same answer, and the first one stores it. An
        // empty answer is stored too, so a shell that failed is not asked again on the next
        // search.
        if (!m_loginShellPath)
            m_loginShellPath = std::move(folders);
    }
    // Searches again from the start, now with the login shell's folders in the cache. The lock
    // above has ended by then, as locateKnown takes the same mutex.
    co_return locateKnown(toolName);
}

QFuture<QStringList> ToolLocator::loginShellAnswer()
{
    QFutureInterface<QStringList> answer;
    {
        QMutexLocker lock(&m_mutex);
        if (m_loginShellAsking)
            return *m_loginShellAsking;
        answer.reportStarted();
        // Checked and stored under one lock, so two callers cannot both start a shell. Later
        // callers receive this same future, finished or not.
        m_loginShellAsking = answer.future();
    }
    // Called after the lock is released, because the coroutine starts running inside this call.
    // Its task is not kept; the answer travels through the future.
    answerLoginShell(answer, m_configuration.loginShellPath, m_configuration.loginShellTimeoutMs);
    return answer.future();
}

QCoro::Task<QStringList> ToolLocator::askLoginShellPath(int timeoutMs)
{
    QString shell = QProcessEnvironment::systemEnvironment().value(QStringLiteral("SHELL"));
    // An unset, relative or non-executable SHELL is replaced by /bin/sh.
    if (shell.isEmpty() || !QDir::isAbsolutePath(shell) || !QFileInfo(shell).isExecutable())
        shell = QStringLiteral("/bin/sh");
    ProcessRequest request;
    request.program = shell;
    // A marker around the value keeps greetings printed by the profile out of it.
    request.arguments
        = QStringList { QStringLiteral("-l"), QStringLiteral("-c"),
                        QStringLiteral("printf '__CORVANE_PATH__%s__CORVANE_PATH__' \"$PATH\"") };
    request.timeoutMs = timeoutMs;
    request.killGraceMs = 500;
    try {
        const ProcessResult result = co_await runProcess(request);
        const QString out = QString::fromLocal8Bit(result.standardOutput);
        const QString marker = QStringLiteral("__CORVANE_PATH__");
        const int start = out.indexOf(marker);
        // The second marker is looked for only after the first. In "Hi", a line feed, marker,
        // "/usr/bin:/bin", marker, the first starts at 3 and is 16 long, the second starts at 32,
        // and the 13 characters from 19 are the value.
        const int end = start < 0 ? -1 : out.indexOf(marker, start + marker.size());
        // A run that timed out is discarded even if both markers were printed.
        if (result.timedOut || end < 0) {
            clog("ToolLocator") << "login shell gave no PATH";
            co_return QStringList {};
        }
        co_return splitPath(out.mid(start + marker.size(), end - start - marker.size()));
    } catch (const ProcessError &) {
        clog("ToolLocator") << "could not ask the login shell for its PATH";
        co_return QStringList {};
    }
}

void ToolLocator::putToolFolderFirst(QProcessEnvironment &environment, const QString &toolPath)
{
    const QString folder = QFileInfo(toolPath).absolutePath();
    QStringList entries = splitPath(environment.value(QStringLiteral("PATH")));
    // Removed first so the folder appears once: for /opt/t/x, a PATH of /usr/bin:/opt/t becomes
    // /opt/t:/usr/bin. Programs the tool starts by name are then looked up beside it first.
    entries.removeAll(folder);
    entries.prepend(folder);
    environment.insert(QStringLiteral("PATH"), entries.join(QLatin1Char(':')));
}

} // namespace corvane
