#pragma once

#include "git/GitBranch.h"
#include "git/GitError.h"
#include "git/GitFileStatus.h"
#include "git/GitHub.h"
#include "git/GitLineCounts.h"
#include "git/GitRemote.h"
#include "git/GitStaleBranch.h"
#include "git/GitStash.h"
#include "git/GitStatusSummary.h"
#include "git/GitWorktree.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// Runs /usr/bin/git for one folder and turns its answers into values. Operations run one at a
// time per instance, in the order they were started, and never block the calling thread; they
// must be awaited on a thread with an event loop (the main thread). Failing operations throw
// GitError (git's status and its reason: standard error, or the last lines of standard output
// when standard error says nothing but progress) or, when git cannot be started at all,
// ProcessError.
//
// git runs without a controlling terminal, with standard input at the null device and
// GIT_TERMINAL_PROMPT=0, so no command can wait on a prompt nobody sees. Commands that talk to a
// remote (fetch, pull, push, clone, ls-remote, ...) give up on a stalled transfer and are ended,
// with their whole process group, after the network time limit; every other command after the
// local time limit (a hook that never returns would otherwise hold the folder's queue for good).
//
// Names, refs and paths holding control characters or beginning with '-' are refused before git
// runs, and so is any argument of `run` holding NUL.
class GitService
{
public:
    using StatusSummary = GitStatusSummary;

    // Overall limit of one network command; pushing or fetching a large repository fits easily.
    static constexpr std::chrono::milliseconds defaultNetworkTimeLimit = std::chrono::minutes(10);
    // Overall limit of one command that stays on this machine, hooks included.
    static constexpr std::chrono::milliseconds defaultLocalTimeLimit = std::chrono::minutes(2);

    explicit GitService(QUrl workingDirectory);
    virtual ~GitService();

    GitService(const GitService &) = delete;
    GitService &operator=(const GitService &) = delete;

    const QUrl &workingDirectory() const { return m_workingDirectory; }

    // Never fails: a folder that is not a repository (or any failure) gives isRepository false.
    virtual QCoro::Task<StatusSummary> statusSummary();
    virtual QCoro::Task<QList<GitFileStatus>> fileStatuses();
    // The file's content at `revision`, as git prints it. With `maxBytes` at 0 or above, a file
    // larger than that is not read: a GitError with `GitError::tooLargeExitCode`.
    virtual QCoro::Task<QString> show(QString path, QString revision, qint64 maxBytes = -1);
    // The same for a path given as the bytes of its name, relative to the working folder: read
    // as it is on disk, UTF-8 or not, and never as a pattern.
    virtual QCoro::Task<QString> showPath(QByteArray path, QString revision, qint64 maxBytes = -1);
    // Whether `revision` holds the path (the bytes of its name, relative to the working folder);
    // false also when there is no such revision (a branch without commits).
    virtual QCoro::Task<bool> revisionHasPath(QByteArray path, QString revision);
    virtual QCoro::Task<> addRemote(QString name, QString url);
    virtual QCoro::Task<QList<GitRemote>> listRemotes();
    virtual QCoro::Task<> setRemoteURL(QString name, QString url);
    virtual QCoro::Task<QList<GitBranch>> listBranches();
    virtual QCoro::Task<QList<GitBranch>> listRemoteBranches();
    // Creates the branch without switching to it.
    virtual QCoro::Task<> createBranch(QString name, std::optional<QString> startPoint = std::nullopt);
    virtual QCoro::Task<> deleteBranch(QString name, bool force);
    virtual QCoro::Task<QList<GitStash>> listStashes();
    // Both refused, with nothing applied or dropped, when stash@{index} is no longer the stash
    // `commitId` names.
    virtual QCoro::Task<> applyStash(int index, QString commitId);
    virtual QCoro::Task<> dropStash(int index, QString commitId);
    // Local branches whose last commit is more than `days` days old, oldest first.
    virtual QCoro::Task<QList<StaleBranch>> staleBranches(int days);
    virtual QCoro::Task<bool> hasUncommittedChanges();
    virtual QCoro::Task<QList<GitWorktree>> listWorktrees();
    // Does not prune; callers run "worktree prune" themselves. A locked worktree goes only when
    // both `force` and `evenIfLocked` are given.
    virtual QCoro::Task<> removeWorktree(QString path, bool force, bool evenIfLocked = false);
    // Pushes the current branch and sets its upstream.
    virtual QCoro::Task<> push(QString remote);
    // Never fails: 0 on any failure.
    virtual QCoro::Task<int> commitCount();
    // Never fails: against origin/main, else origin/master, else every commit on HEAD.
    virtual QCoro::Task<int> commitsAheadOfDefaultBranch();
    virtual QCoro::Task<int> commitsAheadOfUpstream();
    // Commits of HEAD that no branch, tag or remote branch holds: what a detached worktree alone
    // keeps, lost with it.
    virtual QCoro::Task<int> commitsOnlyOnHead();
    // Path to lines added and removed, staged and unstaged together.
    virtual QCoro::Task<QMap<QString, GitLineCounts>> diffStats();
    virtual QCoro::Task<QString> diffForCommitMessage();
    virtual QCoro::Task<QString> commitLogOneline(QString base);
    virtual QCoro::Task<QString> diffStat(QString base);
    // Owner and repository name of a remote on github.com.
    virtual QCoro::Task<GitHubRepository> gitHubRepository(QString remote);
    // The stored github.com credentials of git's credential helpers; never prompts.
    virtual QCoro::Task<GitHubCredentials> gitHubToken(std::optional<QString> preferredUsername
                                                       = std::nullopt);
    // "origin/main" or "origin/master".
    virtual QCoro::Task<QString> defaultBranch();
    // Runs git with exactly these arguments; returns standard output untrimmed.
    virtual QCoro::Task<QString> run(QStringList arguments);
    // Runs git with these arguments followed by "--pathspec-from-file=- --pathspec-file-nul",
    // the paths written to its standard input: for a command taking a list of paths (add, reset,
    // restore, rm, checkout, stash push, commit), however long. The arguments end before "--".
    // Paths are the bytes of the names (relative to the working folder); an empty list runs
    // nothing, as git would read it as every file.
    virtual QCoro::Task<QString> runWithPaths(QStringList arguments, QList<QByteArray> paths);
    // Runs a command the user started and waits for (a commit, merge, rebase, pull or stash) with
    // no overall time limit: a hook or a large merge takes what it takes. Such commands run one at
    // a time, apart from the queue of quick reads, so status refreshes go on meanwhile. Setting
    // `cancel` ends the command with its process group, aborts a merge or rebase it left half
    // done, and fails with GitError::cancelledExitCode.
    virtual QCoro::Task<QString> runUserCommand(QStringList arguments,
                                                std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

    // Whether git's credential helpers hold a github.com token for `folder`. Runs apart from
    // any instance's queue and never fails (false instead).
    static QCoro::Task<bool> probeGitHubCredentials(QUrl folder);

    // The environment git runs with: ours, with prompts turned off.
    static QProcessEnvironment gitEnvironment();
    // The "-c" options that make an http transfer give up when it stalls.
    static QStringList networkOptions();

    void setNetworkTimeLimit(std::chrono::milliseconds limit);
    void setLocalTimeLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds localTimeLimit() const;
    std::chrono::milliseconds networkTimeLimit() const;

    struct Context;

private:
    QUrl m_workingDirectory;
    std::shared_ptr<Context> m_context;
};

} // namespace corvane
