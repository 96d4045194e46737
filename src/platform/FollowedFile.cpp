/*
 * Compares the stamp remembered for a path with the one on disk whenever the watcher reports a
 * settled burst.
 */
#include "platform/FollowedFile.h"

#include "platform/FileChangeWatcher.h"

namespace corvane {

FollowedFile::FollowedFile(QObject *parent)
    : QObject(parent)
    , m_watcher(new FileChangeWatcher(this))
{
    connect(m_watcher, &FileChangeWatcher::settled, this, &FollowedFile::settled);
}

void FollowedFile::setClock(Clock *clock)
{
    m_watcher->setClock(clock);
}

void FollowedFile::follow(const QString &path, std::optional<FileStamp> stamp)
{
    m_path = path;
    m_stamp = stamp;
    m_watcher->setFiles(path.isEmpty() ? QStringList() : QStringList { path });
}

void FollowedFile::takeVersionOnDisk()
{
    if (isFollowing())
        m_stamp = fileStamp(m_path);
}

void FollowedFile::stop()
{
    follow(QString(), std::nullopt);
}

bool FollowedFile::changedElsewhere() const
{
    // Two absent stamps are equal and an absent one differs from a present one, so deletion and
    // creation both count as changes.
    return isFollowing() && fileStamp(m_path) != m_stamp;
}

bool FollowedFile::missingOnDisk() const
{
    return isFollowing() && !fileStamp(m_path);
}

void FollowedFile::settled()
{
    // The program's own save wakes the watcher too; if the stamp of that save has been taken by
    // then, nothing is emitted.
    if (changedElsewhere())
        Q_EMIT changedOnDisk();
}

} // namespace corvane
