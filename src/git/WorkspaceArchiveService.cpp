/*
 * Retires workspaces and chats: their sessions are closed first, then the git worktree is removed
 * if nobody else needs it, and last the records are saved as archived or deleted. Whether a
 * worktree has other users is decided by comparing resolved folders of live records, leaving out
 * those being retired. Removal asks git gently before using force, and its outcome never stops the
 * record change. Failures are logged, and observers are told through the notification centre. The
 * registry and centre are process-wide pointers that may be null.
 */
#include "git/WorkspaceArchiveService.h"

#include "platform/Failure.h"
#include "git/GitService.h"
#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace corvane {

namespace {

// Neither pointer is owned: whoever sets one keeps the object alive until it is replaced or reset
// to null.
ArchiveSessionRegistry *g_registry = nullptr;
NotificationCenter *g_center = nullptr;

NotificationCenter &center()
{
    return g_center ? *g_center : NotificationCenter::shared();
}

const QString kArchived = QStringLiteral("archived");

// Plain copies of what a worktree removal needs, so they stay usable after the record and its
// context are gone. Clearing usesWorktree is enough to call the removal off.
struct WorktreeFields {
    bool usesWorktree = false;
    std::optional<QString> worktreePath;
    std::optional<QUrl> projectFolder;
    bool applies() const { return usesWorktree && worktreePath && projectFolder; }
};

// Brings paths to a comparable form. Resolving links works only for existing paths, so a missing
// one is just tidied: "/w/a/../b" becomes "/w/b".
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Serves workspaces and chats alike. An empty result equals no folder, so a record without a
// complete worktree never counts as a user of one.
template<class T> std::optional<QString> recordFolder(const T &record)
{
    const auto project = record.project();
    if (!record.usesWorktree() || !record.worktreePath() || !project)
        return std::nullopt;
    return canonicalOrClean(
        WorkspaceArchiveService::worktreeFolder(*record.worktreePath(), project->path().toLocalFile()));
}

} // namespace

bool WorkspaceArchiveService::isWorktreeInUse(store::ModelContext &context, const QString &folder,
                                              const QSet<QUuid> &leavingWorkspaces,
                                              const QSet<QUuid> &leavingChats)
{
    // Resolved the same way as in recordFolder, so that two spellings of one folder, such as one
    // through a symbolic link, still match.
    const QString target = canonicalOrClean(folder);
    try {
        for (const auto &workspace :
             context.fetch(store::FetchDescriptor<Workspace>(Workspace::Keys::usesWorktree == true))) {
            // The folder comparison comes last because it goes to the file system; leaving and
            // archived records are dropped before that.
            if (!leavingWorkspaces.contains(workspace->id()) && !isArchivedRaw(workspace->statusRaw())
                && recordFolder(*workspace) == target)
                return true;
        }
        for (const auto &chat :
             context.fetch(store::FetchDescriptor<Chat>(Chat::Keys::usesWorktree == true))) {
            if (!leavingChats.contains(chat->id()) && !isArchivedRaw(chat->statusRaw())
                && recordFolder(*chat) == target)
                return true;
        }
    } catch (const std::exception &error) {
        // Unknown users: keep the worktree rather than pull it from under one.
        clog("Archive") << "could not check who uses a worktree; keeping it:" << error.what();
        return true;
    }
    return false;
}

void WorkspaceArchiveService::setSessionRegistry(ArchiveSessionRegistry *registry)
{
    g_registry = registry;
}

void WorkspaceArchiveService::setNotificationCenter(NotificationCenter *c)
{
    g_center = c;
}

// With project "/home/u/app", the stored path "../wt/a" gives "/home/u/wt/a", while "/data/wt" is
// taken as it is.
QString WorkspaceArchiveService::worktreeFolder(const QString &worktreePath, const QString &projectFolder)
{
    if (worktreePath.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(worktreePath);
    return QDir::cleanPath(projectFolder + QLatin1Char('/') + worktreePath);
}

bool WorkspaceArchiveService::mayDeleteFolder(const QString &folder, const QString &projectFolder,
                                              const QStringList &listedWorktrees)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    const QString target = canonicalOrClean(folder);
    const QString project = canonicalOrClean(projectFolder);
    // These refusals come before the list of worktrees is consulted, because git lists the main
    // working copy as a worktree too.
    if (target == QLatin1String("/") || target == project || target == canonicalOrClean(AppPaths::home()))
        return false;
    // The project folder and everything above it are never worktrees to delete.
    if (project.startsWith(target + QLatin1Char('/')))
        return false;
    // A listed worktree is accepted wherever it lies on disk; the test below is for folders that
    // git did not list.
    for (const QString &listed : listedWorktrees) {
        if (canonicalOrClean(listed) == target)
            return true;
    }
    const QString worktrees = canonicalOrClean(AppPaths::applicationSupport() + QStringLiteral("/worktrees"));
    // The added slash keeps out the "worktrees" folder itself and siblings that merely share its
    // prefix, such as "worktrees-old".
    return target.startsWith(worktrees + QLatin1Char('/'));
}

QString WorkspaceArchiveService::keptReason(WorktreeRemoval removal)
{
    switch (removal) {
    case WorktreeRemoval::removed:
        break;
    case WorktreeRemoval::keptForChanges:
        return QStringLiteral("uncommitted changes");
    case WorktreeRemoval::keptForCommits:
        return QStringLiteral("commits on no branch");
    case WorktreeRemoval::keptRefused:
        return QStringLiteral("git could not remove it");
    }
    return QString();
}

// Works in three steps: look for commits that would be lost, remove (by force only if the plain
// way failed), then prune. The outcome starts as removed, which until the end means that nothing
// has spoken against removal.
QCoro::Task<WorktreeRemoval> WorkspaceArchiveService::removeWorktreeAndPrune(QString worktreePath,
                                                                             QUrl projectFolder,
                                                                             bool discardUncommittedWork)
{
    const QString project = projectFolder.toLocalFile();
    const QString folder = worktreeFolder(worktreePath, project);
    GitService git(projectFolder);

    WorktreeRemoval outcome = WorktreeRemoval::removed;
    // With the folder already gone there is nothing to inspect, but git is still asked to remove
    // its entry.
    if (QFileInfo(folder).isDir()) {
        // Commits that only a detached HEAD reaches go with the worktree: never removed.
        std::optional<int> onlyOnHead;
        try {
            GitService inWorktree(QUrl::fromLocalFile(folder));
            auto count = inWorktree.commitsOnlyOnHead();
            onlyOnHead = co_await std::move(count);
        } catch (const std::exception &error) {
            logFailure("Archive", QStringLiteral("Looking for commits on no branch"), error);
        }
        // Empty means the count failed, which differs from a count of zero: 0 goes on to removal,
        // 2 keeps the worktree for its commits, empty keeps it as refused. The caller's consent to
        // discard changes plays no part here.
        if (!onlyOnHead)
            outcome = WorktreeRemoval::keptRefused; // not readable as a worktree: left alone
        else if (*onlyOnHead > 0)
            outcome = WorktreeRemoval::keptForCommits;
    }

    // A coroutine cannot await inside a catch handler, so the failure is carried out in a flag and
    // handled below.
    bool plainFailed = false;
    if (outcome == WorktreeRemoval::removed) {
        try {
            // Git gets the path as stored and runs for the project folder; the resolved folder
            // serves the checks on disk.
            auto plain = git.removeWorktree(worktreePath, false);
            co_await std::move(plain);
        } catch (const std::exception &) {
            plainFailed = true;
        }
    }
    if (plainFailed) {
        // Git refuses a worktree with changes; force only when the caller agreed to lose them.
        bool dirty = false;
        // If the folder no longer exists, dirty stays false and force is used without consent, as
        // no files are left to lose.
        if (QFileInfo(folder).isDir()) {
            bool known = false;
            try {
                GitService inWorktree(QUrl::fromLocalFile(folder));
                auto check = inWorktree.hasUncommittedChanges();
                dirty = co_await std::move(check);
                // Reached only when the check finished, so a thrown error leaves known false.
                known = true;
            } catch (const std::exception &error) {
                logFailure("Archive", QStringLiteral("Checking the worktree for changes"), error);
            }
            if (!known)
                dirty = true; // unknown state: treat it as work to keep
        }
        // A clean worktree that git refused the plain way is forced even without consent; consent
        // matters only for changes or an unknown state.
        if (dirty && !discardUncommittedWork) {
            outcome = WorktreeRemoval::keptForChanges;
        } else {
            try {
                auto forced = git.removeWorktree(worktreePath, true);
                co_await std::move(forced);
            } catch (const std::exception &error) {
                // A locked worktree, or a folder git no longer knows: what is left stays.
                logFailure("Archive", QStringLiteral("Removing the worktree by force"), error);
                // If the forced removal fails but the folder is gone, the outcome is still
                // removed.
                if (QFileInfo::exists(folder))
                    outcome = WorktreeRemoval::keptRefused;
            }
        }
    }
    if (outcome != WorktreeRemoval::removed)
        clog("Archive") << "keeping the worktree" << folder << "-" << keptReason(outcome);

    // Runs after every outcome, also when the worktree stays, to clear entries whose folders have
    // vanished. A failure here does not change the result.
    try {
        auto prune = git.run({ QStringLiteral("worktree"), QStringLiteral("prune") });
        co_await std::move(prune);
    } catch (const std::exception &error) {
        logFailure("Archive", QStringLiteral("Pruning the worktrees"), error);
    }
    co_return outcome;
}

bool WorkspaceArchiveService::keptForOtherUsers(store::ModelContext &context, const QString &folder,
                                                const QSet<QUuid> &leavingWorkspaces,
                                                const QSet<QUuid> &leavingChats)
{
    if (!isWorktreeInUse(context, folder, leavingWorkspaces, leavingChats))
        return false;
    clog("Archive") << "keeping the worktree" << folder << "- a live workspace or chat still uses it";
    return true;
}

// Observers hear of the change either way: through the registry when there is one, else through a
// queued post that runs after the caller has returned to the event loop. The centre is chosen now
// and used then, so it must still exist when the post runs.
void WorkspaceArchiveService::closeChatSession(const QUuid &chatId)
{
    if (g_registry) {
        g_registry->closeChatSession(chatId);
        g_registry->notifySessionChanged(chatId, false);
        return;
    }
    NotificationCenter *c = &center();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [c, chatId] {
            c->post(QString::fromLatin1(chatSessionDidChange),
                    QVariantMap { { QStringLiteral("chatId"), QVariant::fromValue(chatId) },
                                  { QStringLiteral("hasSession"), false } });
        },
        Qt::QueuedConnection);
}

// Terminals and the HEAD monitor belong to the workspace rather than to a chat, so this runs once
// per workspace. Without a registry there are none to close.
static void closeWorkspaceMachinery(const QUuid &workspaceId)
{
    if (!g_registry)
        return;
    g_registry->closeTerminalPanel(workspaceId);
    g_registry->closeGitMonitor(workspaceId);
}

void WorkspaceArchiveService::closeWorkspaceSessions(const QList<QUuid> &chatIds, const QUuid &workspaceId)
{
    for (const QUuid &id : chatIds)
        closeChatSession(id);
    closeWorkspaceMachinery(workspaceId);
}

QCoro::Task<WorktreeRemoval> WorkspaceArchiveService::archiveWorkspace(store::Ref<Workspace> workspace,
                                                                       store::ModelContext &context,
                                                                       bool discardUncommittedWork)
{
    // A null workspace reports removed, the same value as a workspace without a worktree: nothing
    // was kept.
    if (!workspace)
        co_return WorktreeRemoval::removed;
    WorktreeRemoval worktree = WorktreeRemoval::removed;
    const auto project = workspace->project();
    // The workspace's own chats are still live at this point and would otherwise count as users
    // that keep the worktree.
    QSet<QUuid> leavingChats;
    for (const auto &chat : workspace->chats())
        leavingChats.insert(chat->id());
    // Set only when the worktree is to go. The conditions tested first are those of recordFolder,
    // so its result can be dereferenced.
    std::optional<QString> worktreePath;
    if (workspace->usesWorktree() && workspace->worktreePath() && project
        && !keptForOtherUsers(context, *recordFolder(*workspace), { workspace->id() }, leavingChats))
        worktreePath = workspace->worktreePath();

    // Everything that works in the worktree stops before it goes.
    QList<QUuid> chatIds;
    // The ids are copied because the loop below suspends between chats, and no iterator into the
    // relationship should be held across that.
    for (const auto &chat : workspace->chats())
        chatIds << chat->id();
    for (const QUuid &id : chatIds) {
        closeChatSession(id);
        // Let queued main-thread work run between chats.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    closeWorkspaceMachinery(workspace->id());

    // The records are marked whether or not the worktree can be removed; saving waits until git is
    // done.
    workspace->setStatusRaw(kArchived);
    workspace->setArchivedAt(QDateTime::currentDateTimeUtc());
    for (const auto &chat : workspace->chats()) {
        chat->setStatusRaw(kArchived);
        chat->setArchivedAt(QDateTime::currentDateTimeUtc());
    }
    if (worktreePath) {
        auto removal = removeWorktreeAndPrune(*worktreePath, project->path(), discardUncommittedWork);
        worktree = co_await std::move(removal);
    }
    // A failed save is only logged; the notification is still posted and the worktree's fate still
    // returned.
    try {
        context.save();
    } catch (const std::exception &error) {
        logFailure("Archive", QStringLiteral("Saving the archived chats"), error);
    }
    center().post(QString::fromLatin1(chatArchiveStateDidChange));
    co_return worktree;
}

// The record is read in a context of its own, which ends with the inner block before anything is
// awaited; only ids and plain fields go on. The deletion later fetches the record again in the
// main context.
QCoro::Task<> WorkspaceArchiveService::deleteWorkspacePermanently(
    QUuid workspaceId, std::shared_ptr<store::ModelContainer> container, bool discardUncommittedWork)
{
    QList<QUuid> chatIds;
    WorktreeFields fields;
    {
        auto reading = container->newContext();
        store::Ref<Workspace> workspace;
        try {
            workspace = reading->fetchFirst(Workspace::Keys::id == workspaceId);
        } catch (const std::exception &error) {
            logFailure("Archive", QStringLiteral("Reading the workspace"), error);
        }
        // An unknown id and a failed read both end here, with no session closed and no
        // notification posted.
        if (!workspace)
            co_return;
        for (const auto &chat : workspace->chats())
            chatIds << chat->id();
        fields.usesWorktree = workspace->usesWorktree();
        fields.worktreePath = workspace->worktreePath();
        if (const auto project = workspace->project())
            fields.projectFolder = project->path();
        // Another live user only calls off the worktree removal; the sessions are closed and the
        // record is deleted all the same.
        if (fields.applies()
            && keptForOtherUsers(*reading, *recordFolder(*workspace), { workspaceId },
                                 QSet<QUuid>(chatIds.cbegin(), chatIds.cend())))
            fields.usesWorktree = false;
    }
    closeWorkspaceSessions(chatIds, workspaceId);
    if (fields.applies()) {
        auto removal
            = removeWorktreeAndPrune(*fields.worktreePath, *fields.projectFolder, discardUncommittedWork);
        // The outcome is dropped: the record goes even when the worktree was kept, and the log
        // then holds the reason.
        co_await std::move(removal);
    }
    deleteWorkspace(container, workspaceId);
}

// Follows the same steps as for a workspace, but leaves the terminal panel and HEAD monitor alone,
// since those belong to the workspace.
QCoro::Task<> WorkspaceArchiveService::deleteChatPermanently(QUuid chatId,
                                                             std::shared_ptr<store::ModelContainer> container,
                                                             bool discardUncommittedWork)
{
    WorktreeFields fields;
    {
        auto reading = container->newContext();
        store::Ref<Chat> chat;
        try {
            chat = reading->fetchFirst(Chat::Keys::id == chatId);
        } catch (const std::exception &error) {
            logFailure("Archive", QStringLiteral("Reading the chat"), error);
        }
        if (!chat)
            co_return;
        fields.usesWorktree = chat->usesWorktree();
        fields.worktreePath = chat->worktreePath();
        if (const auto project = chat->project())
            fields.projectFolder = project->path();
        // A chat usually works in its workspace's worktree; that stays while the workspace lives.
        if (fields.applies() && keptForOtherUsers(*reading, *recordFolder(*chat), {}, { chatId }))
            fields.usesWorktree = false;
    }
    closeChatSession(chatId);
    if (fields.applies()) {
        auto removal
            = removeWorktreeAndPrune(*fields.worktreePath, *fields.projectFolder, discardUncommittedWork);
        co_await std::move(removal);
    }
    deleteChat(container, chatId);
}

// Deletes the record only; sessions and the worktree must have been dealt with before.
void WorkspaceArchiveService::deleteWorkspace(const std::shared_ptr<store::ModelContainer> &container,
                                              const QUuid &workspaceId)
{
    auto &context = container->mainContext();
    try {
        if (auto workspace = context.fetchFirst(Workspace::Keys::id == workspaceId)) {
            if (auto project = workspace->project()) {
                // Walks the vector from toVector() while entries are taken out of the relationship
                // itself, so the loop does not iterate over what it changes. The project lets go
                // of the workspace before the record is removed.
                for (const auto &w : project->workspaces().toVector()) {
                    if (w->id() == workspaceId)
                        project->workspaces().remove(w);
                }
            }
            context.remove(workspace);
            context.save();
        }
    } catch (const std::exception &error) {
        logFailure("Archive", QStringLiteral("Removing the workspace record"), error);
    }
    // Posted even when the record was not found or could not be removed, so observers should read
    // the current state again.
    center().post(QString::fromLatin1(chatArchiveStateDidChange));
}

// Like deleteWorkspace, but the chat is not taken out of a parent's list first. An id that no
// longer exists changes nothing in the store.
void WorkspaceArchiveService::deleteChat(const std::shared_ptr<store::ModelContainer> &container,
                                         const QUuid &chatId)
{
    auto &context = container->mainContext();
    try {
        if (auto chat = context.fetchFirst(Chat::Keys::id == chatId)) {
            context.remove(chat);
            context.save();
        }
    } catch (const std::exception &error) {
        logFailure("Archive", QStringLiteral("Removing the chat record"), error);
    }
    center().post(QString::fromLatin1(chatArchiveStateDidChange));
}

} // namespace corvane
