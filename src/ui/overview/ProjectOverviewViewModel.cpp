/*
 * Gathers what a project's page shows and runs the actions started from it. load() sets the
 * project and its git service, which the later loads read when they start; each load then works on
 * its own copies, because the page may switch projects while git or a tool is still running. The
 * slow work sits in static coroutines holding a QPointer to the view model: after waiting they
 * check that it still exists, and results reach the page if their project is still the one shown.
 * Per-project counters in m_busy drive the loading flags. Git actions end by reloading what they
 * may have changed, and hygiene figures are also saved on the project itself.
 */
#include "ui/overview/ProjectOverviewViewModel.h"

#include "git/GitError.h"
#include "git/GitService.h"
#include "git/WorkspaceArchiveService.h"
#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileChangeWatcher.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/UnsavedTexts.h"
#include "services/ProcessIdentity.h"
#include "ui/overview/LingeringProcesses.h"
#include "ui/overview/MemoryFiles.h"
#include "ui/overview/OverviewRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureInterface>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <csignal>

namespace corvane {

namespace {

const char *const tag = "Overview";

// The cleaned form has no trailing slash or ".." parts, so it can be compared as text with other
// cleaned paths.
QString folderOf(const Project &project)
{
    return QDir::cleanPath(project.path().toLocalFile());
}

// A failed save is logged and goes no further: the new figures stay on the project in memory and
// the caller carries on. A project without a context is skipped.
void saveProject(const Project &project)
{
    if (auto *context = project.context()) {
        try {
            context->save();
        } catch (const std::exception &error) {
            clog(tag) << "saving the project's hygiene figures failed:" << error.what();
        }
    }
}

// Suspends until `clock` has let `ms` pass.
QCoro::Task<> sleepOn(Clock &clock, qint64 ms)
{
    QFutureInterface<void> done;
    done.reportStarted();
    // The callback's copy of the future interface shares its state with the local one, so
    // finishing the copy completes the future awaited below.
    auto timer = clock.schedule(ms, nullptr, [done]() mutable { done.reportFinished(); });
    co_await done.future();
}

// Standard output of a tool found on PATH; none when it is missing, cannot start or runs past
// its time limit (it is stopped then). Its exit status does not matter.
QCoro::Task<std::optional<QByteArray>> runTool(QString name, QStringList arguments, QString folder, int timeoutMs)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        clog(tag) << name << "is not installed";
        co_return std::nullopt;
    }
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingDirectory = folder;
    request.timeoutMs = timeoutMs;
    ProcessResult result;
    try {
        auto process = runProcess(request);
        result = co_await std::move(process);
    } catch (const ProcessError &error) {
        clog(tag) << name << "could not be started:" << error.description();
        co_return std::nullopt;
    }
    if (result.timedOut) {
        // The seconds are whole: a limit of 1500 ms is logged as 1 s.
        clog(tag) << name << "did not finish in" << timeoutMs / 1000 << "s and was stopped";
        co_return std::nullopt;
    }
    // npm outdated exits with a non-zero status when it finds outdated packages, and du does when
    // it cannot read some folder. Both still print usable output, so the status is not looked at.
    co_return result.standardOutput;
}

} // namespace

// Commits that only the worktree's detached HEAD reaches are lost with it: named, with the
// removal refused, so only a confirmed forced removal drops them.
QCoro::Task<std::optional<QString>> commitsLostWithWorktree(std::shared_ptr<GitService> git, QString path)
{
    if (!QFileInfo(path).isDir())
        co_return std::nullopt; // git prunes what is gone
    const QString name = QFileInfo(path).fileName();
    constexpr int shown = 5;
    try {
        auto count = git->commitsOnlyOnHead();
        const int lost = co_await std::move(count);
        // Nothing would be lost, so the empty result lets the removal go ahead.
        if (lost == 0)
            co_return std::nullopt;
        // Lists what HEAD reaches but no branch, tag or remote-tracking branch does, as short hash
        // and subject. The log stops after five lines; the full number comes from the count above.
        // With 7 lost commits the text shows five and ends with "and 2 more".
        auto log = git->run({ QStringLiteral("log"), QStringLiteral("--max-count=%1").arg(shown),
                              QStringLiteral("--format=%h %s"), QStringLiteral("HEAD"),
                              QStringLiteral("--not"), QStringLiteral("--branches"), QStringLiteral("--tags"),
                              QStringLiteral("--remotes") });
        QString commits = (co_await std::move(log)).trimmed();
        if (lost > shown)
            commits += QStringLiteral("\n\u2026 and %1 more").arg(lost - shown);
        clog(tag) << "keeping the worktree" << path << "- commits on no branch";
        const QString what = lost == 1
            ? QStringLiteral("a commit that no branch keeps; removing it loses this commit:")
            : QStringLiteral("%1 commits that no branch keeps; removing it loses these commits:").arg(lost);
        co_return QStringLiteral("The worktree \u201c%1\u201d is on no branch and holds %2\n%3")
            .arg(name, what, commits);
    } catch (const std::exception &error) {
        // A check that fails counts as a refusal: the returned text keeps the worktree, since it
        // is not known whether commits would be lost with it.
        co_return QStringLiteral("The worktree \u201c%1\u201d was kept: looking for commits on no branch "
                                 "failed. %2")
            .arg(name, userFacingDescription(error));
    }
}

// One request to runGitAction. The name is a branch name, or the folder path for removeWorktree;
// index and commitId are filled for the two stash kinds. Callers set the fields by position, so
// their order here matters.
struct ProjectOverviewViewModel::GitAction {
    enum class Kind { switchBranch, mergeBranch, deleteBranch, removeWorktree, applyStash, dropStash } kind;
    QString name;
    bool force = false;
    int index = 0;
    QString commitId {};
};

ProjectOverviewViewModel::ProjectOverviewViewModel(QObject *parent)
    : QObject(parent)
    , m_memoryWriter(new QThreadPool(this))
{
    // One write at a time, in order; a pool of its own, so a write never queues behind scans.
    m_memoryWriter->setMaxThreadCount(1);
    // Quitting asks about typing the open memory file still holds (a save failed, or waits for the
    // user's answer to a change on disk); a write under way is let finish first.
    UnsavedTexts::shared().add(this, [this] {
        finishMemoryWritesNow();
        QList<UnsavedTexts::Text> texts;
        const auto &file = m_selectedMemoryFile.get();
        // With no file open, or nothing unsaved in it, the list is empty and there is nothing to
        // ask about.
        if (!file || !hasUnsavedMemoryChanges())
            return texts;
        texts.append({ file->name,
                       [this]() -> std::optional<QString> {
                           // An empty optional means the text is saved. Otherwise the string says
                           // why not, and a change on disk is named ahead of a save error. The
                           // last function discards the typing by putting the saved text back into
                           // the editor.
                           if (saveMemoryFile())
                               return std::nullopt;
                           if (m_memoryFileChangedOnDisk.get())
                               return tr("This file was changed on disk since it was opened.");
                           return m_memorySaveError.get().value_or(QString());
                       },
                       [this] { m_memoryEditText.set(m_memorySavedText.get()); } });
        return texts;
    });
}

ProjectOverviewViewModel::~ProjectOverviewViewModel()
{
    // The registered callback captures this, so it is withdrawn before the members it reads are
    // destroyed.
    UnsavedTexts::shared().remove(this);
    // A write under way is the user's text: it ends before the page goes.
    m_memoryWriter->waitForDone();
}

void ProjectOverviewViewModel::setClock(Clock *clock)
{
    // Null goes back to the system clock. The pointer is kept as it is, without ownership, so a
    // clock passed here must outlive its use. A memory watcher that already exists is given the
    // same clock.
    m_clock = clock;
    if (m_memoryWatcher)
        m_memoryWatcher->setClock(clock);
}

void ProjectOverviewViewModel::setNotificationCenter(NotificationCenter *center)
{
    m_center = center;
}

void ProjectOverviewViewModel::setGitServiceFactory(GitServiceFactory factory)
{
    // Takes effect when the next service is made: at the next load() for the project folder, and
    // at each unforced worktree removal for the worktree's folder. The service already in
    // m_gitService stays until then.
    m_gitFactory = std::move(factory);
}

void ProjectOverviewViewModel::setCommandTimeouts(int npmMs, int duMs)
{
    m_npmTimeoutMs = npmMs;
    m_duTimeoutMs = duMs;
}

void ProjectOverviewViewModel::setModelContainer(std::shared_ptr<store::ModelContainer> container)
{
    // Permanent deletion of workspaces works through this container; without one it is logged and
    // skipped.
    m_modelContainer = std::move(container);
}

Clock &ProjectOverviewViewModel::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

NotificationCenter &ProjectOverviewViewModel::center() const
{
    return m_center ? *m_center : NotificationCenter::shared();
}

std::shared_ptr<GitService> ProjectOverviewViewModel::makeGitService(const QUrl &folder) const
{
    if (m_gitFactory)
        return m_gitFactory(folder);
    return std::make_shared<GitService>(folder);
}

// Asked after a wait, before results are published, so that a slow load for a project the user has
// left does not overwrite the page of the current one. A null project does not count as shown.
bool ProjectOverviewViewModel::isShown(const store::Ref<Project> &project) const
{
    return project && m_project.get() == project;
}

// Counted by kind and project because loads can overlap. Two git loads of one project raise the
// count to 2, and its flag stays on until both have ended. Each begin() needs its end(), except
// when the view model is gone, as the counts go with it.
void ProjectOverviewViewModel::begin(Busy kind, const Project *project)
{
    ++m_busy[int(kind)][project];
    publishFlags();
}

void ProjectOverviewViewModel::end(Busy kind, const Project *project)
{
    auto &counts = m_busy[int(kind)];
    // The entry must go at zero, since publishFlags() tests whether a project has an entry and not
    // what its count is.
    if (--counts[project] <= 0)
        counts.remove(project);
    publishFlags();
}

void ProjectOverviewViewModel::publishFlags()
{
    // Work for a project that is not shown stays counted but lights no flag. With no project
    // shown, all four flags are off.
    const Project *shown = m_project.get().get();
    const auto busy = [&](Busy kind) { return shown && m_busy[int(kind)].contains(shown); };
    m_isLoadingGit.set(busy(Busy::git));
    m_isLoadingHygiene.set(busy(Busy::hygiene));
    m_isCheckingDependencies.set(busy(Busy::dependencies));
    m_isLoadingDiskUsage.set(busy(Busy::diskUsage));
}

// Showing and reloading.

void ProjectOverviewViewModel::load(store::Ref<Project> project)
{
    const store::Ref<Project> previous = m_project.get();
    // Projects are compared by id, so another reference to the same project keeps the current
    // report on the page. A null id cannot prove sameness and counts as a different project.
    const bool same = previous && project && !previous->id().isNull() && previous->id() == project->id();
    m_project.set(project);
    m_gitService.set(project ? makeGitService(project->path()) : nullptr);
    if (!same) {
        m_hasLoadedHygiene.set(false);
        // The old report's lists and stash buttons belong to the old project.
        m_hygieneDetails.set(std::nullopt);
    }
    // The counters have not changed, but the flags depend on which project is shown.
    publishFlags();
    loadWorkspaces();
    observeArchiveChanges();
    observeGitChanges();
    // Without a project the steps above have already emptied the workspace lists and dropped the
    // git observer.
    if (!project)
        return;
    // QCoro tasks start when called and run on after the returned task is dropped, so load() does
    // not wait for the git data.
    loadGitData();
    loadMemoryFiles();
    // A recent check is enough only if the lists were requested since this project was opened: the
    // project stores just the figures, while the lists behind them live in m_hygieneDetails. The
    // first load() after a switch therefore scans even when the stored figures are fresh.
    if (overview::isHygieneFresh(project->hygieneCheckedAt(), clock().now()) && m_hasLoadedHygiene.get())
        return;
    m_hasLoadedHygiene.set(true);
    loadHygiene();
}

void ProjectOverviewViewModel::refresh()
{
    // Unlike load(), this scans hygiene however recent the last check is.
    if (!m_project.get())
        return;
    loadWorkspaces();
    loadGitData();
    loadMemoryFiles();
    loadHygiene();
}

// Splits the project's workspaces into archived and other ones, each newest first. The sort is
// stable, so workspaces with equal times keep the project's order. Without a project both lists
// become empty.
void ProjectOverviewViewModel::loadWorkspaces()
{
    std::vector<store::Ref<Workspace>> recent;
    std::vector<store::Ref<Workspace>> archived;
    if (const auto project = m_project.get()) {
        for (const auto &workspace : project->workspaces().toVector())
            (workspace->isArchived() ? archived : recent).push_back(workspace);
    }
    const auto newestFirst = [](const store::Ref<Workspace> &a, const store::Ref<Workspace> &b) {
        return a->updatedAt() > b->updatedAt();
    };
    std::stable_sort(recent.begin(), recent.end(), newestFirst);
    std::stable_sort(archived.begin(), archived.end(), newestFirst);
    m_recentWorkspaces.set(std::move(recent));
    m_archivedWorkspaces.set(std::move(archived));
}

void ProjectOverviewViewModel::observeArchiveChanges()
{
    // load() comes here each time, so the previous registration is dropped before a new one is
    // made. The notification's details are ignored: the lists are simply rebuilt from the project.
    m_archiveObserver.reset();
    m_archiveObserver = center().addObserver(QString::fromLatin1(WorkspaceArchiveService::chatArchiveStateDidChange),
                                             this, [this](const QString &, const QVariantMap &) { loadWorkspaces(); });
}

void ProjectOverviewViewModel::observeGitChanges()
{
    m_gitObserver.reset();
    if (!m_project.get())
        return;
    m_gitObserver = center().addObserver(
        QStringLiteral("gitStateDidChange"), this, [this](const QString &, const QVariantMap &userInfo) {
            // The folder may arrive as a URL or as plain text. An empty one, or one outside this
            // project, is ignored.
            const QVariant value = userInfo.value(QStringLiteral("workingDirectory"));
            const QString folder
                = value.userType() == QMetaType::QUrl ? value.toUrl().toLocalFile() : value.toString();
            if (!folder.isEmpty() && isOwnFolder(folder))
                loadHygiene();
        });
}

bool ProjectOverviewViewModel::isOwnFolder(const QString &folder) const
{
    const store::Ref<Project> project = m_project.get();
    if (!project)
        return false;
    // The stash list is the repository's: a stash in any of its worktrees counts.
    const QString changed = QDir::cleanPath(folder);
    // canonicalFilePath() resolves symbolic links and returns an empty string for a path that does
    // not exist. The empty case must be ruled out before comparing, or two missing folders would
    // count as the same one.
    const QString canonical = QFileInfo(changed).canonicalFilePath();
    const auto same = [&](const QString &path) {
        const QString clean = QDir::cleanPath(path);
        return clean == changed
            || (!canonical.isEmpty() && QFileInfo(clean).canonicalFilePath() == canonical);
    };
    if (same(folderOf(*project)))
        return true;
    // m_worktrees is filled by loadGitData(), so until that has finished, only the project folder
    // itself matches.
    for (const GitWorktree &tree : m_worktrees.get()) {
        if (same(tree.path.toLocalFile()))
            return true;
    }
    return false;
}

QCoro::Task<> ProjectOverviewViewModel::loadGitData()
{
    // The coroutine is static and takes a QPointer, because the view model may be destroyed while
    // it waits; a member coroutine would resume on a dangling this. The other run functions follow
    // the same pattern.
    return runGitData(QPointer<ProjectOverviewViewModel>(this));
}

QCoro::Task<> ProjectOverviewViewModel::runGitData(QPointer<ProjectOverviewViewModel> self)
{
    const store::Ref<Project> project = self->m_project.get();
    const std::shared_ptr<GitService> git = self->m_gitService.get();
    if (!project || !git)
        co_return;
    // Numbers this load so that the latest one wins. If load 4 finishes after load 5 has started,
    // its number no longer matches and its results are dropped.
    const quint64 load = ++self->m_gitLoads;
    self->begin(Busy::git, project.get());
    QList<GitBranch> branches;
    QString current;
    QList<GitWorktree> worktrees;
    bool failed = false;
    try {
        auto listing = git->listBranches();
        branches = co_await std::move(listing);
        // Gives the branch name, or the word HEAD when no branch is checked out.
        auto head = git->run({ QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD") });
        current = (co_await std::move(head)).trimmed();
        auto trees = git->listWorktrees();
        worktrees = co_await std::move(trees);
    } catch (const std::exception &error) {
        failed = true;
        clog(tag) << "loading branches and worktrees failed:" << userFacingDescription(error);
    }
    // The three answers stand or fall together: if one command fails, all are emptied, so the page
    // does not mix new branches with missing worktrees.
    if (failed) {
        branches.clear();
        current.clear();
        worktrees.clear();
    } else {
        // The project folder is the main worktree however it was reached (a symbolic link too).
        const QString folder = folderOf(*project);
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        QList<GitWorktree> others;
        for (const GitWorktree &tree : worktrees) {
            const QString path = QDir::cleanPath(tree.path.toLocalFile());
            const QString resolved = QFileInfo(path).canonicalFilePath();
            // Drops the main worktree, leaving the linked ones. When the project folder cannot be
            // resolved, the cleaned paths alone decide.
            if (path != folder && (canonical.isEmpty() || resolved != canonical))
                others.append(tree);
        }
        worktrees = others;
    }
    if (!self)
        co_return;
    if (self->isShown(project) && load == self->m_gitLoads) {
        self->m_branches.set(branches);
        self->m_currentBranch.set(current);
        self->m_worktrees.set(worktrees);
    }
    // Runs even if the results were not published, to balance the begin() above.
    self->end(Busy::git, project.get());
}

// Workspaces.

void ProjectOverviewViewModel::restoreWorkspace(const store::Ref<Workspace> &workspace)
{
    if (!workspace)
        return;
    workspace->setStatusRaw(QStringLiteral("active"));
    workspace->setArchivedAt(std::nullopt);
    for (const auto &chat : workspace->chats().toVector()) {
        // Chats with any other status keep it; those that were archived become active along with
        // their workspace.
        if (chat->statusRaw() == QStringLiteral("archived")) {
            chat->setStatusRaw(QStringLiteral("active"));
            chat->setArchivedAt(std::nullopt);
        }
    }
    if (auto *context = workspace->context()) {
        try {
            context->save();
        } catch (const std::exception &error) {
            clog(tag) << "saving the restored workspace failed:" << error.what();
        }
    }
    // Our own observer answers this by calling loadWorkspaces(), which moves the workspace to the
    // other list. It is posted even after a failed save, as the objects in memory have changed.
    center().post(QString::fromLatin1(WorkspaceArchiveService::chatArchiveStateDidChange));
}

QCoro::Task<> ProjectOverviewViewModel::deleteWorkspace(store::Ref<Workspace> workspace)
{
    // A missing project or workspace becomes an empty id list, which ends the task without doing
    // anything.
    if (!m_project.get() || !workspace)
        return runDeleteWorkspaces(QPointer<ProjectOverviewViewModel>(this), {});
    return runDeleteWorkspaces(QPointer<ProjectOverviewViewModel>(this), { workspace->id() });
}

QCoro::Task<> ProjectOverviewViewModel::deleteArchivedWorkspaces()
{
    // The ids are copied first because the archive observer can replace m_archivedWorkspaces while
    // the deletions run.
    QList<QUuid> ids;
    for (const auto &workspace : m_archivedWorkspaces.get())
        ids << workspace->id();
    return runDeleteWorkspaces(QPointer<ProjectOverviewViewModel>(this), ids);
}

QCoro::Task<> ProjectOverviewViewModel::runDeleteWorkspaces(QPointer<ProjectOverviewViewModel> self, QList<QUuid> ids)
{
    if (ids.isEmpty())
        co_return;
    const auto container = self->m_modelContainer;
    if (!container) {
        clog(tag) << "cannot delete workspaces: no store";
        co_return;
    }
    // One at a time, each awaited. The ids and the container are held by the coroutine, so the
    // remaining deletions go on even if the page closes.
    for (const QUuid &id : ids) {
        auto deletion = WorkspaceArchiveService::deleteWorkspacePermanently(id, container);
        co_await std::move(deletion);
    }
    // The archived page is left once nothing remains on it; workspaces still in the list keep it
    // open.
    if (self && self->m_archivedWorkspaces.get().empty())
        self->setShowingArchivedChats(false);
}

// Branch and worktree actions.

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::switchBranch(QString name)
{
    // Like the other actions here, the task yields nothing on success and otherwise the text to
    // show the user.
    return runGitAction(QPointer<ProjectOverviewViewModel>(this), { GitAction::Kind::switchBranch, name });
}

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::mergeBranch(QString name)
{
    return runGitAction(QPointer<ProjectOverviewViewModel>(this), { GitAction::Kind::mergeBranch, name });
}

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::deleteBranch(QString name, bool force)
{
    return runGitAction(QPointer<ProjectOverviewViewModel>(this), { GitAction::Kind::deleteBranch, name, force });
}

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::removeWorktree(QString path, bool force)
{
    return runGitAction(QPointer<ProjectOverviewViewModel>(this), { GitAction::Kind::removeWorktree, path, force });
}

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::applyStash(GitStash stash)
{
    // Both the position and the commit id are passed on, because positions shift: dropping stash 0
    // turns stash 1 into stash 0, while the commit id stays with its stash.
    return runGitAction(QPointer<ProjectOverviewViewModel>(this),
                        { GitAction::Kind::applyStash, {}, false, stash.id, stash.commitId });
}

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::dropStash(GitStash stash)
{
    return runGitAction(QPointer<ProjectOverviewViewModel>(this),
                        { GitAction::Kind::dropStash, {}, false, stash.id, stash.commitId });
}

// Answers from the worktrees last loaded, without asking git. A path not among them counts as not
// locked.
bool ProjectOverviewViewModel::isLockedWorktree(const QString &path) const
{
    const auto &trees = m_worktrees.get();
    return std::any_of(trees.cbegin(), trees.cend(), [&](const GitWorktree &tree) {
        return tree.isLocked && QDir::cleanPath(tree.path.toLocalFile()) == QDir::cleanPath(path);
    });
}

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::runGitAction(QPointer<ProjectOverviewViewModel> self,
                                                                           GitAction action)
{
    using Kind = GitAction::Kind;
    const std::shared_ptr<GitService> git = self->m_gitService.get();
    std::optional<QString> failure;
    if (git) {
        try {
            switch (action.kind) {
            case Kind::switchBranch: {
                auto run = git->run({ QStringLiteral("switch"), action.name });
                co_await std::move(run);
                break;
            }
            case Kind::mergeBranch: {
                auto run = git->run({ QStringLiteral("merge"), action.name });
                co_await std::move(run);
                break;
            }
            case Kind::deleteBranch: {
                auto run = git->deleteBranch(action.name, action.force);
                co_await std::move(run);
                break;
            }
            case Kind::removeWorktree: {
                // An unforced removal is checked first, through a service for the worktree's own
                // folder, because HEAD there is the worktree's and not the project's. A returned
                // text skips the removal and becomes this action's failure.
                if (!action.force) {
                    auto guard = commitsLostWithWorktree(
                        self->makeGitService(QUrl::fromLocalFile(action.name)), action.name);
                    failure = co_await std::move(guard);
                    if (failure)
                        break;
                }
                // The user confirmed git's refusal, which names the lock when there is one.
                const bool locked = action.force && self && self->isLockedWorktree(action.name);
                // git removes a locked worktree only when --force is given twice, so the lock is
                // passed separately from the force.
                auto run = git->removeWorktree(action.name, action.force, locked);
                co_await std::move(run);
                break;
            }
            case Kind::applyStash: {
                auto run = git->applyStash(action.index, action.commitId);
                co_await std::move(run);
                break;
            }
            case Kind::dropStash: {
                auto run = git->dropStash(action.index, action.commitId);
                co_await std::move(run);
                break;
            }
            }
        } catch (const std::exception &error) {
            // Any exception becomes text here, and an empty description gets a general one, so a
            // failure has words to show.
            failure = userFacingDescription(error);
            if (failure->isEmpty())
                failure = QStringLiteral("git failed.");
            clog(tag) << "a git action failed, kind" << int(action.kind);
        }
    }
    if (!self)
        co_return failure;
    // The reload follows failures too, since a failed merge can still have changed the repository.
    // Stashes belong to the hygiene lists, the other actions to branches and worktrees. The
    // outcome is returned after the reload has ended.
    if (action.kind == Kind::applyStash || action.kind == Kind::dropStash) {
        auto scan = self->loadHygiene();
        co_await std::move(scan);
    } else {
        auto reload = self->loadGitData();
        co_await std::move(reload);
    }
    co_return failure;
}

// Hygiene.

QCoro::Task<QList<ZombieProcess>> ProjectOverviewViewModel::findZombieProcesses(QString folder)
{
    const qint64 own = QCoreApplication::applicationPid();
    // Reading the process table can be slow, so it runs on a pool thread. The folder and our own
    // process id are copied into the call.
    QFuture<QList<ZombieProcess>> scan
        = QtConcurrent::run([folder, own] { return overview::findLingeringProcesses(folder, own); });
    co_return co_await scan;
}

QCoro::Task<> ProjectOverviewViewModel::loadHygiene()
{
    return runHygiene(QPointer<ProjectOverviewViewModel>(this));
}

QCoro::Task<> ProjectOverviewViewModel::runHygiene(QPointer<ProjectOverviewViewModel> self)
{
    const store::Ref<Project> project = self->m_project.get();
    const std::shared_ptr<GitService> git = self->m_gitService.get();
    if (!project || !git)
        co_return;
    // An entry in m_hygieneRerun means a scan of that project is running; its value says whether
    // another pass was asked for. This keeps each project to one scan at a time.
    if (self->m_hygieneRerun.contains(project.get())) {
        // One more pass after the running one, which then sees this request's state; this caller
        // waits for it to end.
        self->m_hygieneRerun[project.get()] = true;
        // The signal does not say which project finished, so the entry is checked again after each
        // one.
        while (self && self->m_hygieneRerun.contains(project.get()))
            co_await qCoro(self.data(), &ProjectOverviewViewModel::hygieneScanFinished);
        co_return;
    }
    self->m_hygieneRerun.insert(project.get(), false);
    self->begin(Busy::hygiene, project.get());
    const QString folder = folderOf(*project);
    bool again = true;
    while (again) {
        Q_EMIT self->hygieneScanStarted();
        HygieneDetails details;
        // Each listing has its own try block: if one fails, its list stays empty and the others
        // are still read.
        try {
            auto stashes = git->listStashes();
            details.stashes = co_await std::move(stashes);
        } catch (const std::exception &error) {
            clog(tag) << "listing stashes failed:" << userFacingDescription(error);
        }
        try {
            auto files = git->fileStatuses();
            details.uncommittedFiles = co_await std::move(files);
        } catch (const std::exception &error) {
            clog(tag) << "listing uncommitted files failed:" << userFacingDescription(error);
        }
        try {
            auto stale = git->staleBranches(overview::staleBranchDays);
            details.staleBranches = co_await std::move(stale);
        } catch (const std::exception &error) {
            clog(tag) << "listing stale branches failed:" << userFacingDescription(error);
        }
        // The process table is read after git has answered, so that our own git commands in the
        // folder are not taken for lingering processes.
        auto processes = findZombieProcesses(folder);
        details.zombieProcesses = co_await std::move(processes);
        if (!self)
            co_return;
        // The figures are stored even when another project is shown by now, but not on a project
        // deleted during the scan.
        if (!project->isDeleted()) {
            project->setHygieneStashCount(details.stashes.size());
            project->setHygieneUncommittedCount(details.uncommittedFiles.size());
            project->setHygieneStaleBranchCount(details.staleBranches.size());
            project->setHygieneZombieCount(details.zombieProcesses.size());
            project->setHygieneCheckedAt(self->clock().now());
            saveProject(*project);
        }
        if (self->isShown(project)) {
            // The dependency report comes from its own check, not from this scan. It is carried
            // over as it stands now, or the rescan would wipe it from the page.
            if (const auto &current = self->m_hygieneDetails.get())
                details.dependencyReport = current->dependencyReport;
            self->m_hygieneDetails.set(details);
        }
        // The flag is read and cleared without a wait in between, so no request slips through. A
        // request during pass 1 sets it to true, pass 2 runs with it cleared, and the loop ends if
        // nobody asked again.
        again = self->m_hygieneRerun.value(project.get());
        self->m_hygieneRerun[project.get()] = false;
    }
    // The entry goes before the signal is sent, because waiting callers look for it when they wake
    // and would otherwise keep waiting.
    self->m_hygieneRerun.remove(project.get());
    self->end(Busy::hygiene, project.get());
    Q_EMIT self->hygieneScanFinished();
}

QCoro::Task<> ProjectOverviewViewModel::rescanAfterProcessStop()
{
    return runRescanAfterStop(QPointer<ProjectOverviewViewModel>(this));
}

QCoro::Task<> ProjectOverviewViewModel::runRescanAfterStop(QPointer<ProjectOverviewViewModel> self)
{
    // SIGTERM asks a process to end, which can take a moment. Scanning at once could still list
    // it.
    auto wait = sleepOn(self->clock(), rescanDelayMs);
    co_await std::move(wait);
    if (!self)
        co_return;
    auto scan = self->loadHygiene();
    co_await std::move(scan);
}

QCoro::Task<bool> ProjectOverviewViewModel::stopLingeringProcess(qint64 pid)
{
    return runStopProcess(QPointer<ProjectOverviewViewModel>(this), pid);
}

QCoro::Task<bool> ProjectOverviewViewModel::runStopProcess(QPointer<ProjectOverviewViewModel> self, qint64 pid)
{
    // A process id can be reused, so the start time from the last report is needed to tell the
    // listed process from a later one with the same id. An id not in that report is refused
    // without sending a signal.
    std::optional<quint64> startTime;
    if (const auto &details = self->m_hygieneDetails.get()) {
        for (const ZombieProcess &process : details->zombieProcesses) {
            if (process.id == pid)
                startTime = process.startTime;
        }
    }
    if (!startTime)
        co_return false;
    const quint64 expected = *startTime;
    QFuture<bool> signal
        = QtConcurrent::run([pid, expected] { return ProcessIdentity::signalIfSame(pid, expected, SIGTERM); });
    const bool sent = co_await signal;
    if (!sent)
        clog(tag) << "process" << pid << "was not stopped: it is gone or is another process now";
    if (!self)
        co_return sent;
    // The scan follows even if no signal was sent, as the list was then out of date. The result is
    // returned once it has finished.
    auto rescan = self->rescanAfterProcessStop();
    co_await std::move(rescan);
    co_return sent;
}

QCoro::Task<std::optional<DependencyReport>> ProjectOverviewViewModel::findOutdatedDependencies(QString folder,
                                                                                               int timeoutMs)
{
    // A folder without package.json has nothing for npm to check, so npm is not started.
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("package.json"))))
        co_return std::nullopt;
    auto run = runNpmOutdated(folder, timeoutMs);
    co_return co_await std::move(run);
}

QCoro::Task<std::optional<DependencyReport>> ProjectOverviewViewModel::runNpmOutdated(QString folder, int timeoutMs)
{
    auto run = runTool(QStringLiteral("npm"), { QStringLiteral("outdated"), QStringLiteral("--json") }, folder,
                       timeoutMs);
    const std::optional<QByteArray> output = co_await std::move(run);
    if (!output)
        co_return std::nullopt;
    co_return overview::parseNpmOutdated(*output);
}

QCoro::Task<std::optional<QString>> ProjectOverviewViewModel::measureDiskUsage(QString folder, int timeoutMs)
{
    auto run = runTool(QStringLiteral("du"), { QStringLiteral("-sh"), folder }, QString(), timeoutMs);
    const std::optional<QByteArray> output = co_await std::move(run);
    if (!output)
        co_return std::nullopt;
    co_return overview::parseDiskUsage(*output);
}

QCoro::Task<> ProjectOverviewViewModel::checkDependencies()
{
    return runDependencies(QPointer<ProjectOverviewViewModel>(this));
}

QCoro::Task<> ProjectOverviewViewModel::runDependencies(QPointer<ProjectOverviewViewModel> self)
{
    const store::Ref<Project> project = self->m_project.get();
    if (!project)
        co_return;
    self->begin(Busy::dependencies, project.get());
    auto check = findOutdatedDependencies(folderOf(*project), self->m_npmTimeoutMs);
    const std::optional<DependencyReport> report = co_await std::move(check);
    if (!project->isDeleted()) {
        // No report clears the stored count instead of writing 0, which would read as everything
        // being up to date.
        project->setHygieneOutdatedDepsCount(report ? std::optional<qint64>(report->outdatedCount) : std::nullopt);
        saveProject(*project);
    }
    if (!self)
        co_return;
    if (self->isShown(project)) {
        // The details are read after the wait, so a hygiene scan that finished meanwhile is kept.
        // If there are none yet, the report goes into empty ones.
        HygieneDetails details = self->m_hygieneDetails.get().value_or(HygieneDetails());
        details.dependencyReport = report;
        self->m_hygieneDetails.set(details);
    }
    self->end(Busy::dependencies, project.get());
}

QCoro::Task<> ProjectOverviewViewModel::loadDiskUsage()
{
    return runDiskUsage(QPointer<ProjectOverviewViewModel>(this));
}

QCoro::Task<> ProjectOverviewViewModel::runDiskUsage(QPointer<ProjectOverviewViewModel> self)
{
    const store::Ref<Project> project = self->m_project.get();
    if (!project)
        co_return;
    self->begin(Busy::diskUsage, project.get());
    auto measure = measureDiskUsage(folderOf(*project), self->m_duTimeoutMs);
    const std::optional<QString> size = co_await std::move(measure);
    if (!project->isDeleted()) {
        // A failed measurement clears the earlier size, so an old figure does not pass for a
        // current one.
        project->setHygieneDiskUsage(size);
        saveProject(*project);
    }
    if (!self)
        co_return;
    self->end(Busy::diskUsage, project.get());
}

} // namespace corvane
