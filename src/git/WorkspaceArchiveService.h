#pragma once

#include "platform/store/ModelContainer.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class NotificationCenter;
class Workspace;

// What archiving needs of the session registry; the shell connects it to SessionManager (which
// sits below this subsystem's callers). Every call runs on the main thread.
class ArchiveSessionRegistry
{
public:
    virtual ~ArchiveSessionRegistry() = default;
    // Takes the chat's live session out of the registry and cleans it up, if there is one.
    virtual void closeChatSession(const QUuid &chatId) = 0;
    // Posts "chatSessionDidChange" asynchronously on the main thread.
    virtual void notifySessionChanged(const QUuid &chatId, bool hasSession) = 0;
    // Takes the workspace's terminal panel out and stops all its terminals, if there is one.
    virtual void closeTerminalPanel(const QUuid &workspaceId) = 0;
    // Takes the workspace's HEAD monitor out and stops it, if there is one.
    virtual void closeGitMonitor(const QUuid &workspaceId) = 0;
};

// What became of a worktree that was to be removed. Work that only the worktree holds is never
// removed without the user's word: uncommitted changes stay unless the caller agreed to lose
// them, commits that only its detached HEAD reaches always stay, and so does a worktree that git
// refuses to remove (a locked one).
enum class WorktreeRemoval { removed, keptForChanges, keptForCommits, keptRefused };

// Archiving and permanent deletion of workspaces and chats, with their live sessions, terminal
// panels, HEAD monitors and git worktrees. Every operation runs on the main thread, awaits git on
// the git service's executor and reports no failure to its caller.
class WorkspaceArchiveService
{
public:
    static constexpr char chatSessionDidChange[] = "chatSessionDidChange";
    static constexpr char chatArchiveStateDidChange[] = "chatArchiveStateDidChange";

    // Null: no live sessions are closed, and "chatSessionDidChange" is posted on the shared centre.
    static void setSessionRegistry(ArchiveSessionRegistry *registry);
    // Null: the shared centre.
    static void setNotificationCenter(NotificationCenter *center);

    // A worktree with uncommitted work is removed only when `discardUncommittedWork` is true;
    // otherwise it stays on disk and the records are archived all the same. The sessions and
    // terminals working in the worktree are closed before it is removed.
    static QCoro::Task<WorktreeRemoval> archiveWorkspace(store::Ref<Workspace> workspace,
                                                         store::ModelContext &context,
                                                         bool discardUncommittedWork = false);
    static QCoro::Task<> deleteWorkspacePermanently(QUuid workspaceId,
                                                    std::shared_ptr<store::ModelContainer> container,
                                                    bool discardUncommittedWork = false);
    static QCoro::Task<> deleteChatPermanently(QUuid chatId, std::shared_ptr<store::ModelContainer> container,
                                               bool discardUncommittedWork = false);

    static void closeChatSession(const QUuid &chatId);
    static void closeWorkspaceSessions(const QList<QUuid> &chatIds, const QUuid &workspaceId);
    static QCoro::Task<WorktreeRemoval> removeWorktreeAndPrune(QString worktreePath, QUrl projectFolder,
                                                               bool discardUncommittedWork = false);
    static void deleteWorkspace(const std::shared_ptr<store::ModelContainer> &container,
                                const QUuid &workspaceId);
    static void deleteChat(const std::shared_ptr<store::ModelContainer> &container, const QUuid &chatId);

    // Whether a live (not archived) workspace or chat, other than the leaving ones, works in the
    // worktree folder. Worktrees are shared (a workspace's chats work in its worktree), so one is
    // removed only when its last live user goes. A failed lookup counts as in use.
    static bool isWorktreeInUse(store::ModelContext &context, const QString &folder,
                                const QSet<QUuid> &leavingWorkspaces, const QSet<QUuid> &leavingChats);

    // Why a worktree stayed, for the user: "uncommitted changes", …; empty for `removed`.
    static QString keptReason(WorktreeRemoval removal);

    // The folder of a stored worktree path: absolute as is, else inside the project folder.
    static QString worktreeFolder(const QString &worktreePath, const QString &projectFolder);
    // Whether a folder may be deleted: an absolute, clean path that is not "/" nor the project
    // folder, and that git listed as a worktree of the project or that lies under the
    // application's "worktrees" folder.
    static bool mayDeleteFolder(const QString &folder, const QString &projectFolder,
                                const QStringList &listedWorktrees);

private:
    // isWorktreeInUse, with a log line when the worktree stays.
    static bool keptForOtherUsers(store::ModelContext &context, const QString &folder,
                                  const QSet<QUuid> &leavingWorkspaces, const QSet<QUuid> &leavingChats);
};

} // namespace corvane
