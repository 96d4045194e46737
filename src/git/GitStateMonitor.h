#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace corvane {

// Watches a repository's HEAD and posts "gitStateDidChange" with "workingDirectory" whenever it is
// created, replaced or written — every branch switch, but not a commit on the current branch.
// The git folder is watched for the name HEAD rather than the file itself, because git replaces
// HEAD by renaming a new file over it. Linked worktrees (whose ".git" is a file naming their git
// folder) are followed to that folder. Lives on the main thread.
class GitStateMonitor
{
public:
    explicit GitStateMonitor(QUrl workingDirectory);
    ~GitStateMonitor(); // stops

    GitStateMonitor(const GitStateMonitor &) = delete;
    GitStateMonitor &operator=(const GitStateMonitor &) = delete;

    const QUrl &workingDirectory() const;

    // Begins watching; restarts when already watching. Logs and stays idle when there is no HEAD.
    void start();
    // Ends watching; safe when not watching.
    void stop();
    bool isRunning() const;

    // The git folder of a working directory: "<dir>/.git", or the folder a ".git" file points
    // to ("gitdir: …"); empty when there is neither.
    static QString gitDirectory(const QString &workingDirectory);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
