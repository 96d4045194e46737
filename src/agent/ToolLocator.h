#pragma once

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

// Finds the agent command-line tools. Both are node scripts installed in many places, and a
// desktop session's PATH often lacks the folders a login shell adds, so we look in this order:
// the application's PATH, the login shell's PATH (asked once, with a timeout), then the usual
// install folders. The result is always an absolute path to an executable file; a bare name is
// never resolved against the working folder.
class ToolLocator
{
public:
    struct Configuration {
        QString home; // empty: the user's home folder
        std::optional<QStringList> appPath; // default: our own PATH
        // Folders of the login shell's PATH. Default: asks $SHELL -l once. Tests replace it.
        std::function<QCoro::Task<QStringList>()> loginShellPath;
        int loginShellTimeoutMs = 3000;
        // Where the version managers' variables (NVM_DIR, FNM_DIR, ...) are read. Default: ours.
        std::optional<QProcessEnvironment> environment = std::nullopt;
    };

    ToolLocator();
    explicit ToolLocator(Configuration configuration);

    static ToolLocator &shared();
    static void setShared(ToolLocator *locator); // tests; nullptr restores the default

    // Absolute path of the tool, or nothing when it is not installed anywhere we look.
    QCoro::Task<std::optional<QString>> locate(QString toolName);
    // Same without asking the login shell (uses its answer when already known).
    std::optional<QString> locateKnown(const QString &toolName) const;

    // One kind of install folder, as the "not installed" message names it.
    struct Place {
        QString shown; // with "~" for the home folder
        QStringList folders; // what it stands for here, in search order
    };
    // The install folders searched after the login shell's PATH, in order.
    QList<Place> fallbackPlaces() const;
    QStringList fallbackFolders() const;

    // "The <tool> command-line tool is not installed." and where it was looked for.
    QString notInstalledMessage(const QString &toolName) const;

    // The tool's folder goes first on the child's PATH, so `#!/usr/bin/env node` finds the node
    // installation that came with the tool.
    static void putToolFolderFirst(QProcessEnvironment &environment, const QString &toolPath);

    // Asks `$SHELL -l -c` for its PATH; empty on failure or timeout.
    static QCoro::Task<QStringList> askLoginShellPath(int timeoutMs);

private:
    static std::optional<QString> findIn(const QStringList &folders, const QString &toolName);
    QStringList appPath() const;
    QString homeFolder() const;
    QProcessEnvironment environment() const;

    // The login shell's answer, asked at most once: callers that come while it is being asked
    // wait for that same answer instead of starting a shell of their own.
    QFuture<QStringList> loginShellAnswer();

    Configuration m_configuration;
    mutable QMutex m_mutex;
    std::optional<QStringList> m_loginShellPath; // asked once
    std::optional<QFuture<QStringList>> m_loginShellAsking; // kept once answered
};

} // namespace corvane
