#include "agent/ToolLocator.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QVersionNumber>

namespace corvane {

namespace {
ToolLocator *g_shared = nullptr;

QStringList splitPath(const QString &value)
{
    return value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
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

QStringList ToolLocator::fallbackFolders() const
{
    const QString home = m_configuration.home.isEmpty() ? AppPaths::home() : m_configuration.home;
    QStringList folders { home + QStringLiteral("/.local/bin"), QStringLiteral("/usr/local/bin"),
                          QStringLiteral("/usr/bin"), home + QStringLiteral("/.npm-global/bin") };

    // The newest node version installed through nvm.
    const QDir nvm(home + QStringLiteral("/.nvm/versions/node"));
    QString newest;
    QVersionNumber newestVersion;
    for (const QString &entry : nvm.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString text = entry;
        if (text.startsWith(QLatin1Char('v')))
            text.remove(0, 1);
        const QVersionNumber version = QVersionNumber::fromString(text);
        if (newest.isEmpty() || version > newestVersion) {
            newest = entry;
            newestVersion = version;
        }
    }
    if (!newest.isEmpty())
        folders << nvm.filePath(newest) + QStringLiteral("/bin");

    folders << home + QStringLiteral("/.volta/bin");
    return folders;
}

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
    if (toolName.isEmpty() || toolName.contains(QLatin1Char('/')))
        return std::nullopt;
    if (auto found = findIn(appPath(), toolName))
        return found;
    {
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
    bool asked = false;
    {
        QMutexLocker lock(&m_mutex);
        asked = m_loginShellPath.has_value();
    }
    if (!asked) {
        QStringList folders;
        if (m_configuration.loginShellPath)
            folders = co_await m_configuration.loginShellPath();
        else
            folders = co_await askLoginShellPath(m_configuration.loginShellTimeoutMs);
        QMutexLocker lock(&m_mutex);
        if (!m_loginShellPath)
            m_loginShellPath = std::move(folders);
    }
    co_return locateKnown(toolName);
}

QCoro::Task<QStringList> ToolLocator::askLoginShellPath(int timeoutMs)
{
    QString shell = QProcessEnvironment::systemEnvironment().value(QStringLiteral("SHELL"));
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
        const int end = start < 0 ? -1 : out.indexOf(marker, start + marker.size());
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
    entries.removeAll(folder);
    entries.prepend(folder);
    environment.insert(QStringLiteral("PATH"), entries.join(QLatin1Char(':')));
}

} // namespace corvane
