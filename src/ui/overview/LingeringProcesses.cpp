/*
 * Finds the user's processes that still have a folder in use, by reading the process file system
 * under `procRoot`. A first pass collects the process numbers and their parents, and a second
 * drops this application with its descendants, other users' processes and those that do not hold
 * the folder. What is left is named, filtered by the excluded words and returned in ascending
 * order of process number. Processes can end at any moment, so a failed read means skipping that
 * entry and not an error.
 */
#include "ui/overview/LingeringProcesses.h"

#include "services/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace corvane::overview {

namespace {

QByteArray readLink(const QByteArray &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    // `readlink` cuts a long target without saying so. A full buffer may hold half a path, so it
    // is treated as unreadable.
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return {};
    QByteArray target(buffer, int(length));
    // A removed file still held open reads as "<path> (deleted)".
    static const QByteArray deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

// The folder itself or an entry directly inside it.
bool touchesFolder(const QByteArray &target, const QByteArray &folder)
{
    if (target == folder)
        return true;
    // The character after the prefix must be a slash: for "/home/a/app", "/home/a/app2" is turned
    // away here.
    if (!target.startsWith(folder) || target.size() <= folder.size() + 1 || target.at(folder.size()) != '/')
        return false;
    // A further slash means a deeper entry: "/home/a/app/src" counts, "/home/a/app/src/x.c" does
    // not.
    return target.indexOf('/', folder.size() + 1) < 0;
}

bool holdsFolder(const QByteArray &processDir, const QByteArray &folder)
{
    // The working directory is one link to read, so it is tried before the walk through the open
    // files.
    if (touchesFolder(readLink(processDir + "/cwd"), folder))
        return true;
    const QByteArray fdDir = processDir + "/fd";
    DIR *dir = ::opendir(fdDir.constData());
    // The process has ended or its open files may not be read; neither shows that it holds the
    // folder.
    if (!dir)
        return false;
    bool found = false;
    while (dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (touchesFolder(readLink(fdDir + "/" + QByteArray(entry->d_name)), folder)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Files here often report a size of 0, so a fixed limit is read instead of relying on the
    // size.
    return file.read(4096);
}

} // namespace

// These are matched as parts of the command name, with case: "corvane" also leaves out
// "corvane-x".
QStringList excludedProcessWords()
{
    return { QStringLiteral("kernel_task"), QStringLiteral("mds"),    QStringLiteral("mds_stores"),
             QStringLiteral("fseventsd"),   QStringLiteral("Finder"), QStringLiteral("corvane") };
}

QList<ZombieProcess> findLingeringProcesses(const QString &folder, qint64 ownPid, const QString &procRoot)
{
    // The links read below name real paths, so a folder reached through a symbolic link has to be
    // resolved first or nothing would match. A folder that no longer exists cannot be resolved;
    // its cleaned path can still match processes left inside it.
    QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = QDir::cleanPath(folder);
    const QByteArray folderBytes = QFile::encodeName(resolved);
    const QByteArray rootBytes = QFile::encodeName(procRoot);
    const uid_t ownUser = ::getuid();

    std::vector<qint64> pids;
    if (DIR *dir = ::opendir(rootBytes.constData())) {
        while (dirent *entry = ::readdir(dir)) {
            bool ok = false;
            const qint64 pid = QByteArray(entry->d_name).toLongLong(&ok);
            // Entries such as "self" are not numbers and are left out.
            if (ok && pid > 0)
                pids.push_back(pid);
        }
        ::closedir(dir);
    }
    std::sort(pids.begin(), pids.end());

    // Our own agents, terminals and git commands are ours to run, not lingering: every process
    // whose line of parents reaches this one is left out.
    QHash<qint64, qint64> parents;
    // Parents are gathered for every readable process, whoever owns it, since a line of parents
    // may pass through another user's process.
    for (const qint64 pid : pids) {
        if (const auto stat = ProcessIdentity::parseStat(
                readSmallFile(QString::fromLocal8Bit(rootBytes + '/' + QByteArray::number(pid) + "/stat"))))
            parents.insert(pid, stat->parentPid);
    }
    const auto descendsFromUs = [&](qint64 pid) {
        // With this application as 100, a shell 200 under it and git 300 under that, 300 leads to
        // 200 and then 100. An unknown parent reads as 0 and ends the walk. The limit ends it too
        // if entries read at different moments form a loop.
        for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
            pid = parents.value(pid, 0);
            if (pid == ownPid)
                return true;
        }
        return false;
    };

    const QStringList excluded = excludedProcessWords();
    QList<ZombieProcess> found;
    for (const qint64 pid : pids) {
        if (pid == ownPid || descendsFromUs(pid))
            continue;
        const QByteArray processDir = rootBytes + '/' + QByteArray::number(pid);
        struct stat info;
        // Tested before the open files are walked, which is the costlier step.
        if (::stat(processDir.constData(), &info) != 0 || info.st_uid != ownUser)
            continue;
        if (!holdsFolder(processDir, folderBytes))
            continue;
        const auto processStat = ProcessIdentity::parseStat(readSmallFile(QString::fromLocal8Bit(processDir + "/stat")));
        if (!processStat)
            continue; // ended meanwhile
        const QString command
            = QString::fromUtf8(readSmallFile(QString::fromLocal8Bit(processDir + "/comm"))).trimmed();
        if (command.isEmpty())
            continue;
        if (std::any_of(excluded.begin(), excluded.end(), [&](const QString &word) { return command.contains(word); }))
            continue;
        // The start time goes along because a process number can be given to another process
        // later.
        found.append({ pid, command, command, processStat->startTime });
    }
    return found;
}

} // namespace corvane::overview
