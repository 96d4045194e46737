// The inspector's git actions: commit and title, push, fetch, pull, pull-request refresh,
// discards, branches and repository set-up.
#include "ui/inspector/InspectorViewModel.h"

#include "agent/CommitTitleGeneratorService.h"
#include "git/GitOperation.h"
#include "git/GitService.h"
#include "git/PRService.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/Trash.h"
#include "ui/inspector/InspectorSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cstdlib>
#include <sys/stat.h>

namespace corvane {

using inspector::describe;

namespace {
// Git would read a leading dash as an option, so callers refuse such a name before running
// anything.
QString refusedName(const QString &what)
{
    return QStringLiteral("%1 names cannot begin with \"-\".").arg(what);
}

// Paths go to git as names, never as patterns: "*.txt" or "a\\b" name one file only.
const QString literalPaths = QStringLiteral("--literal-pathspecs");

// Whether HEAD holds `path` (the bytes of a name relative to the working folder); false on a
// branch without commits.
QCoro::Task<bool> isInHead(GitService &git, QByteArray path)
{
    auto check = git.revisionHasPath(std::move(path), QStringLiteral("HEAD"));
    co_return co_await std::move(check);
}

// Moves a changed item of the working tree to the trash, so a discard can be taken back. Only an
// item inside the tree goes; its own link is not followed. By the name's bytes: a name that is
// not UTF-8 has no QString, and its readable spelling may be another file's name.
void trashInsideWorkingTree(const QString &workingTree, QByteArray path)
{
    // Links in the root are resolved because the item's folder is resolved below, and the two are
    // compared as text. A missing root gives an empty path, which leaves `folder` empty and ends
    // in the throw.
    const QString rootPath = QFileInfo(workingTree).canonicalFilePath();
    const QByteArray root = QFile::encodeName(rootPath);
    // A folder may be given as "build/"; with the slash left on, the name after the last slash
    // would be empty.
    while (path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    // Without a slash the index is -1, so this takes the whole path as the name.
    const QByteArray name = path.mid(slash + 1);
    QByteArray folder;
    if (!rootPath.isEmpty() && !name.isEmpty() && name != "." && name != "..") {
        // With the root at /w, "a/b.txt" gives the parent /w/a, and plain "b.txt" gives /w itself.
        const QByteArray parent = slash < 0 ? root : root + '/' + path.left(slash);
        // Only the parent is resolved, so an item that is itself a link goes to the trash as a
        // link, not as its target. realpath() allocates the result, which is freed once copied,
        // and returns null for a folder that does not exist.
        if (char *resolved = ::realpath(parent.constData(), nullptr)) {
            folder = resolved;
            ::free(resolved);
        }
    }
    // The added slash matters: with the root /w/app, the folder /w/app-old starts with the same
    // letters but lies outside. A folder reached through a link that leads out of the tree fails
    // here too.
    if (folder.isEmpty() || !(folder == root || folder.startsWith(root + '/')))
        throw std::runtime_error("the file is not inside the working tree");
    const QByteArray inside = folder + '/' + name;
    struct stat item;
    // lstat() looks at the link itself, so a dangling link still counts as present. An item that
    // is already gone needs no move and is no error.
    if (::lstat(inside.constData(), &item) == 0) {
        if (!Trash::moveBytesToTrash(inside))
            throw std::runtime_error("it could not be moved to the trash");
    }
}

// Commits of HEAD and of its upstream that the other lacks, when both have some.
QCoro::Task<std::optional<std::pair<int, int>>> divergence(std::shared_ptr<GitService> git)
{
    try {
        // The three dots select commits that only one side has, and --left-right counts HEAD's
        // first. For output of "2", a tab, "3" and a newline, simplified() leaves "2 3", which
        // splits into two counts.
        auto count = git->run({ QStringLiteral("rev-list"), QStringLiteral("--left-right"),
                                QStringLiteral("--count"), QStringLiteral("HEAD...@{upstream}") });
        const QStringList counts = (co_await std::move(count)).simplified().split(QLatin1Char(' '));
        // Both must be above zero: 0 and 3 means merely behind, which a fast-forward settles. Text
        // that is not a number also reads as 0.
        if (counts.size() == 2 && counts[0].toInt() > 0 && counts[1].toInt() > 0)
            co_return std::pair { counts[0].toInt(), counts[1].toInt() };
    } catch (const std::exception &error) {
        // A branch without an upstream ends here as well. The caller then gets nothing and falls
        // back to showing the pull's own failure.
        clog("InspectorVM") << "Could not compare the branch with its upstream:" << describe(error);
    }
    co_return std::nullopt;
}

// Whether git refused a pull because the branch and its upstream diverged and it was not told how
// to join them (no pull.rebase, or pull.ff=only): nothing was merged or rebased.
bool refusedAsDiverged(const QString &failure)
{
    // These are phrases of git's English messages. They are consulted after a check for a stopped
    // operation, since a pull that stopped on conflicts is handled differently.
    return failure.contains(QLatin1String("Need to specify how to reconcile divergent branches"))
        || failure.contains(QLatin1String("Not possible to fast-forward"));
}

// A merge, rebase, cherry-pick or revert that stopped half way, as git's own state files show it.
struct StoppedOperation {
    // Used in the text shown to the user.
    QString name;
    // Arguments for git that end the operation, without the program's name.
    QStringList abort;
};

QCoro::Task<std::optional<StoppedOperation>> stoppedOperation(GitService &git)
{
    // An absolute path is asked for because a relative one, such as ".git", would be looked up
    // from this process's own current folder.
    const QStringList arguments { QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir") };
    auto ask = git.run(arguments);
    QString gitDirectory = co_await std::move(ask);
    // Only git's closing newline is cut. Trimming all white space could remove a space that
    // belongs to the folder's name.
    if (gitDirectory.endsWith(QLatin1Char('\n')))
        gitDirectory.chop(1);
    const QDir state(gitDirectory);
    const auto has = [&](const char *name) { return QFileInfo::exists(state.filePath(QLatin1String(name))); };
    // Tested before the others: a rebase that stops on a commit can leave CHERRY_PICK_HEAD too,
    // and ending it as a cherry-pick would leave the rebase open.
    if (has("rebase-merge") || has("rebase-apply"))
        co_return StoppedOperation { QStringLiteral("rebase"),
                                     { QStringLiteral("rebase"), QStringLiteral("--abort") } };
    if (has("MERGE_HEAD"))
        co_return StoppedOperation { QStringLiteral("merge"),
                                     { QStringLiteral("merge"), QStringLiteral("--abort") } };
    // reset --merge returns the conflicted files to HEAD without moving HEAD, so commits already
    // made by earlier picks stay.
    if (has("CHERRY_PICK_HEAD"))
        co_return StoppedOperation { QStringLiteral("cherry-pick"),
                                     { QStringLiteral("reset"), QStringLiteral("--merge") } };
    if (has("REVERT_HEAD"))
        co_return StoppedOperation { QStringLiteral("revert"),
                                     { QStringLiteral("reset"), QStringLiteral("--merge") } };
    co_return std::nullopt;
}
} // namespace

// ---- commit and title ---------------------------------------------------------------------------

QCoro::Task<> InspectorViewModel::commit()
{
    // Stages the listed files that still have changes, commits with the typed message, then clears
    // the message and reloads. Each failure before the commit is made leads to the same catch, and
    // the message is then kept for another try.
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git || m_commitMessage.peek().isEmpty())
        co_return;
    // Taken before the first await: the user may switch workspace while git runs, and the outcome
    // belongs to the one the commit started in.
    const WorkspaceKey key = currentWorkspaceKey();
    // With no workspace the null id serves as the key, so that case is limited to one commit at a
    // time as well.
    const QUuid busyKey = key.value_or(QUuid());
    if (m_committing.contains(busyKey))
        co_return;
    QPointer<InspectorViewModel> self(this);
    // A copy, so typing during the commit does not change what is committed.
    const QString message = m_commitMessage.peek();
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    m_committing.insert(busyKey);
    syncCommittingFlag();
    setGitMenuError(std::nullopt);
    // By the names' bytes: a name that is not UTF-8 may read like another file's.
    QSet<QByteArray> listed;
    // Collected before the first await. A file that first shows changes after the user pressed
    // commit is not in this set and stays out.
    for (const GitFileStatus &file : m_modifiedFiles.peek()) {
        if (file.hasUnstagedChanges)
            listed.insert(file.pathBytes());
    }
    std::optional<QString> failure;
    std::shared_ptr<std::atomic<bool>> cancel;
    try {
        // Staged from what git sees now: a listed file may have gone since the list was read, and
        // staging a file with conflicts would mark them resolved and commit the markers.
        auto status = git->statusSummary();
        const GitService::StatusSummary now = co_await std::move(status);
        QList<QByteArray> unmerged;
        QList<QByteArray> paths;
        for (const GitFileStatus &file : now.files) {
            // Tested first, because an unmerged file can also count as having unstaged changes and
            // would then be staged unchecked. With a.txt listed and changed, b.txt unmerged and
            // c.txt new since the list was read, a.txt is staged, b.txt is checked and c.txt is
            // left alone.
            if (file.status == GitFileStatus::GitStatus::unmerged)
                unmerged.append(file.pathBytes());
            else if (file.hasUnstagedChanges && listed.contains(file.pathBytes()))
                paths.append(file.pathBytes());
        }
        // A conflicted file whose markers are gone was resolved by hand: it is staged with the rest.
        if (!unmerged.isEmpty() && m_workingDirectory.peek()) {
            auto check
                = gitoperation::pathsWithConflictMarkers(m_workingDirectory.peek()->toLocalFile(), unmerged);
            const QList<QByteArray> marked = co_await std::move(check);
            // With a and b unmerged and only b still marked, a joins the files to stage and b
            // alone remains in `unmerged`, which then refuses the commit. Nothing has been staged
            // at that point.
            for (const QByteArray &path : std::as_const(unmerged)) {
                if (!marked.contains(path))
                    paths.append(path);
            }
            unmerged = marked;
        }
        QStringList markedNames;
        for (const QByteArray &path : std::as_const(unmerged))
            markedNames.append(readableBytes(path));
        if (markedNames.size() == 1)
            throw GitError::commandFailed(
                1,
                QStringLiteral("\u201c%1\u201d still has conflict markers. Resolve them before committing.")
                    .arg(markedNames.first()));
        if (!markedNames.isEmpty())
            throw GitError::commandFailed(
                1,
                QStringLiteral("%1 files still have conflict markers (%2). Resolve them before committing.")
                    .arg(markedNames.size())
                    .arg(markedNames.join(QStringLiteral(", "))));
        // Skipped when there is nothing to stage, as "add -A" without paths would take the whole
        // tree; what is already in the index can still be committed. With paths, -A records
        // deletions too.
        if (!paths.isEmpty()) {
            const QStringList arguments { literalPaths, QStringLiteral("add"), QStringLiteral("-A") };
            auto add = git->runWithPaths(arguments, paths);
            co_await std::move(add);
        }
        // The message is one argument of its own, so quotes and line breaks in it need no
        // escaping. The commit takes the whole index, including what was staged before.
        const QStringList arguments { QStringLiteral("commit"), QStringLiteral("-m"), message };
        cancel = beginCancellable();
        auto run = git->runUserCommand(arguments, cancel);
        co_await std::move(run);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    // `cancel` is null when the failure came before the commit command, and endCancellable()
    // accepts that.
    endCancellable(cancel);
    if (failure) {
        clog("InspectorVM") << "Commit failed:" << *failure;
        setGitMenuError(QStringLiteral("Commit failed: ") + *failure);
        m_committing.remove(busyKey);
        syncCommittingFlag();
        co_return;
    }
    emit usageSignal(QStringLiteral("git.commit"));
    // The draft stored for the workspace is cleared in any case, while the visible field is
    // cleared only if that workspace is still the current one. Otherwise the text typed for
    // another workspace would be lost.
    if (key)
        stateFor(*key).commitMessage.clear();
    if (currentWorkspaceMatches(key))
        setCommitMessage(QString());
    // Other views of the repository (the project overview's counts) follow the commit.
    if (directory)
        NotificationCenter::shared().post(QStringLiteral("gitStateDidChange"),
                                          { { QStringLiteral("workingDirectory"), *directory } });
    // The busy mark stays until the reload is done, so a second commit cannot start from the old
    // file list.
    auto reload = refreshAndWait();
    co_await std::move(reload);
    if (!self)
        co_return;
    m_committing.remove(busyKey);
    syncCommittingFlag();
}

// Starts a title run for the current workspace. The run's state is kept twice, in the workspace's
// own record and in the properties on display, so it is not lost when the user moves to another
// workspace.
void InspectorViewModel::generateCommitTitle()
{
    const WorkspaceKey key = currentWorkspaceKey();
    if (!key)
        return;
    if (m_workspaceStates.value(*key).isGeneratingTitle || m_isGeneratingTitle.peek())
        return;
    // Shared by the workspace's state, the displayed property and the coroutine. Comparing this
    // pointer later tells one run from a newer one.
    auto task = std::make_shared<TitleGenerationTask>();
    setGitMenuError(std::nullopt);
    setIsGeneratingTitle(true);
    stateFor(*key).isGeneratingTitle = true;
    setGenerateTitleTask(task);
    stateFor(*key).generateTitleTask = task;
    // Called last and not awaited: without a working directory it finishes within this call and
    // clears the state set above, which would stay set if the order were turned round. Its end is
    // announced by titleGenerationEnded.
    performCommitTitleGeneration(*key, task);
}

// Makes the diff, has a title generated from it and stores the result under the workspace the run
// began in. The end signal is sent for success, failure and cancellation alike, as long as the
// model lives.
QCoro::Task<> InspectorViewModel::performCommitTitleGeneration(QUuid workspaceId,
                                                               std::shared_ptr<TitleGenerationTask> task)
{
    QPointer<InspectorViewModel> self(this);
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    if (!directory) {
        finishCommitTitleGeneration(workspaceId);
        emit titleGenerationEnded();
        co_return;
    }
    // Read before the first await, while the current workspace is still the one the run was
    // started for.
    std::shared_ptr<const Profile> profile;
    if (auto workspace = currentWorkspace()) {
        if (auto project = workspace->project())
            profile = project->profile();
    }
    InlineRunOptions options = m_titleRunOptions;
    // Hands the cancellation to the generator. A cancel that arrives while the diff is being made
    // is caught by the check before the generator starts.
    options.cancellation = task->cancellation();
    std::optional<QString> title;
    std::optional<QString> failure;
    try {
        GitService git(*directory);
        auto diffTask = git.diffForCommitMessage();
        const QString diff = co_await std::move(diffTask);
        if (!task->isCancelled()) {
            auto generate = CommitTitleGeneratorService::generateTitle(diff, directory->toLocalFile(), profile, options);
            title = co_await std::move(generate);
        }
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    // Asked before the failure, since a cancelled run may also have thrown, and its error should
    // not be shown to the user who stopped it.
    if (task->isCancelled()) {
        clog("InspectorVM") << "Title generation cancelled";
    } else if (failure) {
        clog("InspectorVM") << "Title generation failed:" << *failure;
        // Shown in the panel the user pressed in; a run for another workspace stays in the log.
        if (currentWorkspaceMatches(workspaceId))
            setGitMenuError(QStringLiteral("Commit message generation failed: ") + *failure);
    } else if (title) {
        emit usageSignal(QStringLiteral("git.commitTitleGenerated"));
        // Stored for the run's own workspace first; the visible field follows only if that
        // workspace is still on screen.
        stateFor(workspaceId).commitMessage = *title;
        if (currentWorkspaceMatches(workspaceId))
            setCommitMessage(*title);
    }
    // A cancel has already ended this run; a newer run of the workspace may be going now.
    if (m_workspaceStates.value(workspaceId).generateTitleTask == task)
        finishCommitTitleGeneration(workspaceId);
    // Also sent for a run that was cancelled and replaced, so a listener cannot take it to mean
    // that no run is left.
    emit titleGenerationEnded();
}

// Ends the run in the workspace's record. The displayed properties are reset only if that
// workspace is current, as they may by now describe another one's run.
void InspectorViewModel::finishCommitTitleGeneration(const QUuid &workspaceId)
{
    WorkspaceCommitState &state = stateFor(workspaceId);
    state.isGeneratingTitle = false;
    state.generateTitleTask.reset();
    if (currentWorkspaceMatches(workspaceId)) {
        setIsGeneratingTitle(false);
        setGenerateTitleTask(nullptr);
    }
}

// Clears the state at once instead of waiting for the coroutine, so a new run can start
// immediately. If run A is cancelled and run B started, A later finds B's task in the workspace's
// state and leaves it alone.
void InspectorViewModel::cancelCommitTitleGeneration()
{
    if (const WorkspaceKey key = currentWorkspaceKey()) {
        if (auto task = m_workspaceStates.value(*key).generateTitleTask)
            task->cancel();
        if (auto task = m_generateTitleTask.peek())
            task->cancel();
        finishCommitTitleGeneration(*key);
        return;
    }
    // With no current workspace there is no stored record to end, only the task on display.
    if (auto task = m_generateTitleTask.peek())
        task->cancel();
    setGenerateTitleTask(nullptr);
    setIsGeneratingTitle(false);
}

// ---- push, fetch, pull, pull request ------------------------------------------------------------

QCoro::Task<> InspectorViewModel::push()
{
    auto task = syncWithRemote(true);
    co_await std::move(task);
}

// The reconcile choice becomes a flag for git; asConfigured adds none and leaves the decision to
// git's configuration.
QCoro::Task<> InspectorViewModel::pull(PullReconcile reconcile)
{
    auto task = syncWithRemote(false, reconcile);
    co_await std::move(task);
}

// Push and pull share this path, and the member pointers below select which pair of flags it
// drives. A pull that fails is examined further: it may have stopped part way, or need the user to
// choose between merge and rebase.
QCoro::Task<> InspectorViewModel::syncWithRemote(bool isPush, PullReconcile reconcile)
{
    const std::shared_ptr<GitService> git = m_gitService;
    // Refuses a second run of the same kind while the first is going.
    if (!git || (isPush ? m_isPushing : m_isPulling).peek())
        co_return;
    using Setter = void (InspectorViewModel::*)(bool, const WorkspaceKey &);
    const Setter setBusy = isPush ? &InspectorViewModel::setPushing : &InspectorViewModel::setPulling;
    const Setter setDone = isPush ? static_cast<Setter>(&InspectorViewModel::setPushSucceeded)
                                  : static_cast<Setter>(&InspectorViewModel::setPullSucceeded);
    const QString action = isPush ? QStringLiteral("Push") : QStringLiteral("Pull");
    QPointer<InspectorViewModel> self(this);
    // Passed to the flag setters at the start and the end, so the mark is taken off the workspace
    // it was put on even if the user has moved to another.
    const WorkspaceKey key = currentWorkspaceKey();
    (this->*setBusy)(true, key);
    setGitMenuError(std::nullopt);
    std::optional<QString> failure;
    std::shared_ptr<std::atomic<bool>> cancel;
    try {
        // A branch without an upstream has no configured target, so its first push names the
        // remote.
        if (isPush && !m_hasUpstream.peek()) {
            // Sets the upstream as it pushes.
            auto run = git->push(QStringLiteral("origin"));
            co_await std::move(run);
        } else {
            QStringList arguments { isPush ? QStringLiteral("push") : QStringLiteral("pull") };
            if (reconcile == PullReconcile::merge)
                arguments << QStringLiteral("--no-rebase");
            else if (reconcile == PullReconcile::rebase)
                arguments << QStringLiteral("--rebase");
            if (isPush) {
                auto run = git->run(arguments);
                co_await std::move(run);
            } else {
                // A pull merges or rebases, hooks included: no time limit, but cancellable.
                cancel = beginCancellable();
                auto run = git->runUserCommand(arguments, cancel);
                co_await std::move(run);
            }
        }
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (self)
        endCancellable(cancel);
    // A pull that merged or rebased and stopped on conflicts is a failure to show with the
    // conflicts; only one git refused for want of a way to join diverged branches asks how.
    std::optional<std::pair<int, int>> diverged;
    // Stays false when git's state cannot be read; the failure is then judged by its text alone.
    bool stoppedPartWay = false;
    // A pull the user cancelled is not examined. The flag is shared, so it can still be read here
    // after endCancellable() has dropped it from the model.
    if (failure && !isPush && !(cancel && cancel->load())) {
        try {
            // This part uses only locals, `git` among them, so it may run before the check that
            // the model still exists.
            auto stopped = stoppedOperation(*git);
            stoppedPartWay = (co_await std::move(stopped)).has_value();
        } catch (const std::exception &error) {
            clog("InspectorVM") << "Could not read the state the pull left:" << describe(error);
        }
        // Asked only when no way was chosen. After an explicit merge or rebase the failure is
        // shown, rather than putting the same question again.
        if (!stoppedPartWay && reconcile == PullReconcile::asConfigured && refusedAsDiverged(*failure)) {
            auto check = divergence(git);
            diverged = co_await std::move(check);
        }
    }
    if (!self)
        co_return;
    (this->*setBusy)(false, key);
    // With 2 commits of its own and 3 upstream, the signal carries 2 and 3. No error is set, and
    // if the user has moved to another workspace the question is dropped.
    if (diverged) {
        // Not a failure to show: a question.
        if (currentWorkspaceMatches(key))
            Q_EMIT pullNeedsReconcile(diverged->first, diverged->second);
        co_return;
    }
    if (failure) {
        clog("InspectorVM") << (action + QStringLiteral(" failed:")) << *failure;
        if (currentWorkspaceMatches(key))
            setGitMenuError(action + QStringLiteral(" failed: ") + *failure);
        // Only a pull that stopped part way is known here to have left conflicts in the tree, so
        // the file list is reloaded for that case.
        if (stoppedPartWay) {
            auto reload = refreshAndWait();
            co_await std::move(reload);
        }
        co_return;
    }
    (this->*setDone)(true, key);
    // The success mark is set before the reload, stays for successMarkMs after it, and is then
    // cleared under the same key.
    auto reload = refreshAndWait();
    co_await std::move(reload);
    auto pause = sleepFor(successMarkMs);
    co_await std::move(pause);
    if (self)
        (this->*setDone)(false, key);
}

// Fetches from all remotes and prunes tracking branches whose remote branch is gone. A silent
// fetch neither clears nor sets the menu error, though its failure is still logged.
QCoro::Task<> InspectorViewModel::fetch(bool silent)
{
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git || m_isFetching.peek())
        co_return;
    QPointer<InspectorViewModel> self(this);
    setIsFetching(true);
    if (!silent)
        setGitMenuError(std::nullopt);
    auto attempt = inspector::failureOf(
        git->run({ QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--prune") }));
    const std::optional<QString> failure = co_await std::move(attempt);
    if (!self)
        co_return;
    if (failure) {
        clog("InspectorVM") << "Fetch failed:" << *failure;
        if (!silent)
            setGitMenuError(QStringLiteral("Fetch failed: ") + *failure);
        setIsFetching(false);
        co_return;
    }
    // The flag stays set through the reload, so another fetch cannot begin until the new state has
    // been read.
    auto reload = refreshAndWait();
    co_await std::move(reload);
    if (self)
        setIsFetching(false);
}

// Asks for the workspace's pull request and copies the answer into the workspace. A silent refresh
// leaves the busy flag and the shown error as they are, but gives way to a visible refresh already
// running.
QCoro::Task<> InspectorViewModel::refreshPR(bool silent)
{
    // Held through the request, so the answer goes to the workspace that asked, whichever one is
    // current by then.
    const store::Ref<Workspace> workspace = currentWorkspace();
    if (!workspace)
        co_return;
    const std::optional<qint64> number = workspace->prNumber();
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    if (!number || !directory || m_isRefreshingPR.peek())
        co_return;
    QPointer<InspectorViewModel> self(this);
    if (!silent) {
        setIsRefreshingPR(true);
        setPrConnectError(std::nullopt);
    }
    std::optional<QString> username;
    if (auto project = workspace->project())
        username = project->githubUsername();
    std::optional<PRSummary> summary;
    std::optional<QString> failure;
    try {
        // An endpoint set on the model takes the place of the service's default.
        PRService service(*directory, m_prAPIEndpoint.isEmpty() ? PRService::defaultAPIEndpoint() : m_prAPIEndpoint);
        auto request = service.pullRequest(*number, username);
        summary = co_await std::move(request);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    // The workspace may be deleted while the request is under way; the answer is then dropped.
    if (summary && !workspace->isDeleted()) {
        workspace->setPrTitle(summary->title);
        workspace->setPrStateRaw(rawValue(Workspace::pullRequestState(*summary)));
        workspace->setPrHeadBranch(summary->headBranch);
        workspace->setPrBaseBranch(summary->baseBranch);
        workspace->setPrAuthorLogin(summary->authorLogin);
        workspace->setPrUpdatedAt(summary->updatedAt);
    } else if (failure) {
        if (!silent)
            setPrConnectError(*failure);
        clog("InspectorVM") << "Refresh PR failed:" << *failure;
    }
    if (!silent)
        setIsRefreshingPR(false);
}

// ---- discards -----------------------------------------------------------------------------------

QCoro::Task<> InspectorViewModel::discardAllChanges()
{
    // Ends a stopped operation first, then unstages, restores and cleans, in that order. Reset
    // turns a newly added file into an untracked one, which clean can then remove, and checkout
    // copies from the index, so the index must match HEAD by then. Ignored files stay, as clean is
    // run without -x.
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git)
        co_return;
    QPointer<InspectorViewModel> self(this);
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    setGitMenuNotice(std::nullopt);
    std::optional<QString> failure;
    std::optional<QString> ended;
    try {
        // A stopped merge left open would be recorded by the next commit without its changes.
        auto stopped = stoppedOperation(*git);
        // If the abort fails, its exception skips the steps below and nothing more is discarded.
        if (const std::optional<StoppedOperation> operation = co_await std::move(stopped)) {
            auto abort = git->run(operation->abort);
            co_await std::move(abort);
            // Set only after the abort succeeded, so the notice never reports an operation as
            // ended when it was not.
            ended = operation->name;
        }
        auto reset = git->run({ QStringLiteral("reset"), QStringLiteral("HEAD"), QStringLiteral(".") });
        co_await std::move(reset);
        auto checkout = git->run({ QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral(".") });
        co_await std::move(checkout);
        auto clean = git->run({ QStringLiteral("clean"), QStringLiteral("-fd") });
        co_await std::move(clean);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    if (failure) {
        clog("InspectorVM") << "Discard failed:" << *failure;
        setGitMenuError(QStringLiteral("Discard failed: ") + *failure);
        co_return;
    }
    if (ended) {
        clog("InspectorVM") << "Discard ended the" << *ended << "in progress";
        setGitMenuNotice(QStringLiteral("Discarded all changes and ended the %1 in progress.").arg(*ended));
    }
    // Without a known directory the notification goes out with no entry for it.
    NotificationCenter::shared().post(
        QStringLiteral("gitStateDidChange"),
        directory ? QVariantMap { { QStringLiteral("workingDirectory"), *directory } } : QVariantMap {});
    refresh();
}

// Takes back one file's changes, and both names of a renamed file. Each path is sorted by whether
// HEAD holds it: those are restored from there, the others leave the index and go to the trash.
QCoro::Task<> InspectorViewModel::discardChanges(GitFileStatus file)
{
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    if (!directory)
        co_return;
    QPointer<InspectorViewModel> self(this);
    using Status = GitFileStatus::GitStatus;
    std::optional<QString> failure;
    try {
        // A service of its own, bound to the directory read above, so switching workspace during
        // the awaits cannot turn the discard on another folder.
        GitService git(*directory);
        // An untracked or ignored file is not in the index, so the question to HEAD and the
        // unstaging are both skipped for it.
        const bool tracked = file.status != Status::untracked && file.status != Status::ignored;
        // By the names' bytes, as they are on disk and in git.
        QList<QByteArray> paths { file.pathBytes() };
        if (const auto original = file.originalPathBytes(); original && *original != paths.first())
            paths.append(*original);
        // What HEAD holds is restored from it; anything else (added, and perhaps changed since)
        // is unstaged and goes to the trash, never deleted for good.
        QList<QByteArray> restored;
        // After a rename of old.txt to new.txt, HEAD holds old.txt, which is restored, but not
        // new.txt, which is trashed. The tree is then as it was before the rename.
        QList<QByteArray> trashed;
        for (const QByteArray &path : std::as_const(paths)) {
            bool inHead = false;
            if (tracked) {
                auto check = isInHead(git, path);
                inHead = co_await std::move(check);
            }
            (inHead ? restored : trashed).append(path);
        }
        // Git restore refuses to run without a path, so an empty list is skipped. Both --staged
        // and --worktree are needed to undo the change in the index and on disk.
        if (!restored.isEmpty()) {
            const QStringList arguments { literalPaths, QStringLiteral("restore"),
                                          QStringLiteral("--source=HEAD"), QStringLiteral("--staged"),
                                          QStringLiteral("--worktree") };
            auto restore = git.runWithPaths(arguments, restored);
            co_await std::move(restore);
        }
        // --cached takes the path out of the index and leaves the file for the trash step. -f is
        // needed when the staged content differs from both the file and HEAD, and --ignore-unmatch
        // accepts a path that is not in the index.
        if (tracked && !trashed.isEmpty()) {
            const QStringList arguments {
                literalPaths,         QStringLiteral("rm"), QStringLiteral("--cached"),
                QStringLiteral("-f"), QStringLiteral("-q"), QStringLiteral("--ignore-unmatch")
            };
            auto unstage = git.runWithPaths(arguments, trashed);
            co_await std::move(unstage);
        }
        // Done after the git steps, so if one of those fails the files are still in their place.
        for (const QByteArray &path : std::as_const(trashed))
            trashInsideWorkingTree(directory->toLocalFile(), path);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    if (failure) {
        clog("InspectorVM") << "Discard file failed:" << *failure;
        setGitMenuError(QStringLiteral("Discard failed: ") + *failure);
        co_return;
    }
    NotificationCenter::shared().post(QStringLiteral("gitStateDidChange"),
                                      { { QStringLiteral("workingDirectory"), *directory } });
}

// ---- branches and repository --------------------------------------------------------------------

QCoro::Task<> InspectorViewModel::loadBranches()
{
    // Gathers the branches that can be merged or rebased onto, which leaves out the current one.
    // If the remote branches cannot be listed, the local ones are still offered.
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git)
        co_return;
    QPointer<InspectorViewModel> self(this);
    try {
        auto list = git->listBranches();
        const QList<GitBranch> branches = co_await std::move(list);
        QList<GitBranch> others;
        for (const GitBranch &branch : branches) {
            if (!branch.isCurrent)
                others.append(branch);
        }
        // A diverged branch is joined with its remote-tracking branch.
        try {
            auto remote = git->listRemoteBranches();
            others += co_await std::move(remote);
        } catch (const std::exception &error) {
            clog("InspectorVM") << "Failed to load remote branches:" << describe(error);
        }
        // The first use of the model after the awaits, and so the first check; everything before
        // it works on locals.
        if (self)
            setLocalBranches(others);
    } catch (const std::exception &error) {
        if (self)
            clog("InspectorVM") << "Failed to load branches:" << describe(error);
    }
}

// The common path of merge, rebase and stash. `flag` refers to a member of this model, so after an
// await it may be touched only while `self` is set. `namesBranch` says that the last argument is a
// branch name, and also that a failure can leave conflicts worth reloading for.
QCoro::Task<> InspectorViewModel::guardedBranchCommand(ObservableValue<bool> &flag, QStringList arguments,
                                                       QString action, bool namesBranch)
{
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git || flag.peek())
        co_return;
    QPointer<InspectorViewModel> self(this);
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    // A branch given as "--abort" would make "git merge" end a merge instead of starting one. This
    // comes before the flag is set, so a refusal leaves nothing to reset.
    if (namesBranch && arguments.last().startsWith(QLatin1Char('-'))) {
        setGitMenuError(action + QStringLiteral(" failed: ") + refusedName(QStringLiteral("Branch")));
        co_return;
    }
    flag.set(true);
    setGitMenuError(std::nullopt);
    // Hooks and large merges take what they take: no time limit, but cancellable.
    const std::shared_ptr<std::atomic<bool>> cancel = beginCancellable();
    auto attempt = inspector::failureOf(git->runUserCommand(arguments, cancel));
    const std::optional<QString> failure = co_await std::move(attempt);
    if (!self)
        co_return;
    endCancellable(cancel);
    if (failure) {
        setGitMenuError(action + QStringLiteral(" failed: ") + *failure);
        clog("InspectorVM") << (action + QStringLiteral(" failed:")) << *failure;
    }
    // Also after a failure: a merge or rebase stopped by conflicts leaves unmerged files to show.
    if (!failure || namesBranch) {
        // A stash that failed does not come here, while a merge or rebase does either way.
        if (directory)
            NotificationCenter::shared().post(QStringLiteral("gitStateDidChange"),
                                              { { QStringLiteral("workingDirectory"), *directory } });
        auto reload = refreshAndWait();
        co_await std::move(reload);
    }
    if (self)
        flag.set(false);
}

QCoro::Task<> InspectorViewModel::merge(QString branch)
{
    auto task = guardedBranchCommand(m_isMerging, { QStringLiteral("merge"), branch }, QStringLiteral("Merge"),
                                     true);
    co_await std::move(task);
}

QCoro::Task<> InspectorViewModel::rebase(QString branch)
{
    auto task = guardedBranchCommand(m_isRebasing, { QStringLiteral("rebase"), branch },
                                     QStringLiteral("Rebase"), true);
    co_await std::move(task);
}

QCoro::Task<> InspectorViewModel::stash()
{
    // Untracked files go into the stash too: otherwise they stay behind, and a change of only new
    // files would "succeed" with nothing stashed.
    auto task = guardedBranchCommand(
        m_isStashing,
        { QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("--include-untracked") },
        QStringLiteral("Stash"), false);
    co_await std::move(task);
}

// Files a new flag under the current workspace, or the null id without one. Several can stand
// under one key, for example a commit and a pull running together, and cancelGitCommands() reaches
// them all.
std::shared_ptr<std::atomic<bool>> InspectorViewModel::beginCancellable()
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    m_gitCancels.insert(currentWorkspaceKey().value_or(QUuid()), flag);
    return flag;
}

// Searches by the flag and not by the current workspace, which may have changed since the command
// began. A null flag means that no cancellable command was started.
void InspectorViewModel::endCancellable(const std::shared_ptr<std::atomic<bool>> &flag)
{
    if (!flag)
        return;
    for (auto it = m_gitCancels.begin(); it != m_gitCancels.end();) {
        // erase() returns the next entry, so the iterator moves forward only when nothing was
        // removed.
        if (it.value() == flag)
            it = m_gitCancels.erase(it);
        else
            ++it;
    }
}

// Sets the flags and returns without waiting. The entries stay until each command ends and calls
// endCancellable(), and commands of other workspaces run on.
void InspectorViewModel::cancelGitCommands()
{
    for (const auto &flag : m_gitCancels.values(currentWorkspaceKey().value_or(QUuid())))
        flag->store(true);
}

QCoro::Task<> InspectorViewModel::initRepository()
{
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git)
        co_return;
    QPointer<InspectorViewModel> self(this);
    auto attempt = inspector::failureOf(git->run({ QStringLiteral("init") }));
    const std::optional<QString> failure = co_await std::move(attempt);
    if (!self)
        co_return;
    if (failure) {
        clog("InspectorVM") << "Git init failed:" << *failure;
        setGitMenuError(QStringLiteral("Git init failed: ") + *failure);
        co_return;
    }
    // Set only after git succeeded, and before the refresh, which then starts with the folder
    // already known as a repository.
    setIsGitInitialized(true);
    refresh();
}

// Hands the failure's text back to the caller instead of setting the menu error.
QCoro::Task<std::optional<QString>> InspectorViewModel::addRemote(QString name, QString url)
{
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git)
        co_return std::nullopt;
    if (name.startsWith(QLatin1Char('-')))
        co_return refusedName(QStringLiteral("Remote"));
    QPointer<InspectorViewModel> self(this);
    setIsAddingRemote(true);
    auto attempt = inspector::failureOf(git->addRemote(name, url));
    const std::optional<QString> failure = co_await std::move(attempt);
    // The text is a local of the coroutine, so it can be returned even when the model is gone.
    if (!self)
        co_return failure;
    if (failure)
        clog("InspectorVM") << "Add remote failed:" << *failure;
    else
        refresh();
    setIsAddingRemote(false);
    co_return failure;
}

} // namespace corvane
