#pragma once

#include "platform/FileStamp.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

class Clock;
class FileChangeWatcher;

// A file an editor shows, followed on disk: it remembers the version last read or written there
// and tells when another program has changed it, once that program's writes have settled. Main
// thread only.
class FollowedFile : public QObject
{
    Q_OBJECT
public:
    explicit FollowedFile(QObject *parent = nullptr);

    // Null restores the system clock.
    void setClock(Clock *clock);

    // Follows `path` from the version with `stamp` (just read or written; none: there was no file).
    void follow(const QString &path, std::optional<FileStamp> stamp);
    // Takes the version on disk now as the one read or written (the user chose to keep their text).
    void takeVersionOnDisk();
    void stop();
    const QString &path() const { return m_path; }
    bool isFollowing() const { return !m_path.isEmpty(); }
    // The file on disk is no longer the version read or written last (a look at it now).
    bool changedElsewhere() const;
    // Nothing is at the path now (deleted, or renamed away).
    bool missingOnDisk() const;

Q_SIGNALS:
    // Another version is on disk, and nothing changed for a moment since.
    void changedOnDisk();

private:
    void settled();

    FileChangeWatcher *m_watcher;
    QString m_path;
    std::optional<FileStamp> m_stamp;
};

} // namespace corvane
