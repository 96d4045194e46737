/*
 * Keeps a QFileSystemWatcher in step with a list of files and their folders, and turns its signals
 * into one delayed settled(). Each signal, like each change of the list, runs rewatch(), which
 * compares what is wanted with what is watched and exists.
 */
#include "platform/FileChangeWatcher.h"

#include "platform/Clock.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

namespace corvane {

FileChangeWatcher::FileChangeWatcher(QObject *parent)
    : QObject(parent)
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &FileChangeWatcher::changed);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileChangeWatcher::changed);
}

FileChangeWatcher::~FileChangeWatcher() = default;

void FileChangeWatcher::setClock(Clock *clock)
{
    // Not owned: the clock must outlive its use here.
    m_clock = clock;
}

Clock &FileChangeWatcher::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

void FileChangeWatcher::setFiles(const QStringList &paths)
{
    m_files = paths;
    m_files.removeDuplicates();
    rewatch();
}

void FileChangeWatcher::addFile(const QString &path)
{
    if (!m_files.contains(path))
        m_files.append(path);
    rewatch();
}

void FileChangeWatcher::changed()
{
    // A file made again is a new one: watch it now, so its later steps are seen too.
    rewatch();
    // Each change replaces the handle of the one before, so the quiet time counts from the last:
    // changes at 0, 60 and 120 ms give one signal at about 220 ms.
    m_settle = clock().schedule(settleMs, this, [this] { Q_EMIT settled(); });
}

void FileChangeWatcher::rewatch()
{
    QSet<QString> wanted;
    // Only existing paths can be watched, so it is the folder that reports when a missing file
    // appears.
    for (const QString &path : std::as_const(m_files))
        wanted << path << QFileInfo(path).absolutePath();
    const QStringList watchedFiles = m_watcher->files();
    const QStringList watchedFolders = m_watcher->directories();
    QStringList gone;
    for (const QString &path : watchedFiles + watchedFolders)
        if (!wanted.contains(path))
            gone << path;
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    QStringList added;
    for (const QString &path : std::as_const(m_files)) {
        const QString folder = QFileInfo(path).absolutePath();
        // QFileSystemWatcher drops a file that was deleted or renamed, so one replaced by a save
        // is absent from its list and is added again here.
        if (!watchedFiles.contains(path) && !added.contains(path) && QFileInfo::exists(path))
            added << path;
        if (!watchedFolders.contains(folder) && !added.contains(folder) && QFileInfo::exists(folder))
            added << folder;
    }
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

} // namespace corvane
