#pragma once

#include "platform/Clock.h"

#include <QUrl>

#include <memory>

namespace corvane {

// Watches a working directory and everything below it (one inotify watch per folder, new folders
// added as they appear) and posts "fileSystemDidChange" with "workingDirectory" once a burst of
// changes has been quiet for half a second. Changes inside ".git/" folders are not the user's
// files and post nothing, except a change of the repository's HEAD (a branch switched or checked
// out), so a switch that changes no file is seen too. Lives on the main thread: create, start,
// stop and destroy it there.
// The folders below the root are added by a background walk right after `start`, so a large tree
// does not hold up the main thread.
class FileSystemMonitor
{
public:
    static constexpr qint64 debounceIntervalMs = 500;

    explicit FileSystemMonitor(QUrl workingDirectory, Clock &clock = Clock::system());
    ~FileSystemMonitor(); // stops

    FileSystemMonitor(const FileSystemMonitor &) = delete;
    FileSystemMonitor &operator=(const FileSystemMonitor &) = delete;

    const QUrl &workingDirectory() const;

    // Begins watching; restarts cleanly (dropping a pending notification) when already running.
    void start();
    // Ends watching and drops a pending notification; safe when not running.
    void stop();

    bool isRunning() const;
    bool hasPendingNotification() const;
    // Folders watched so far (grows while the background walk runs).
    int watchedFolderCount() const;
    // Whether the repository's HEAD is watched (known shortly after `start`; never outside git).
    bool isWatchingHead() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
