// SidebarViewModel: projects and profiles.

#include "ui/sidebar/SidebarViewModel.h"

#include "git/GitService.h"
#include "git/GitWorktree.h"
#include "git/WorkspaceArchiveService.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "platform/Log.h"
#include "services/ProfileService.h"
#include "session/SessionManager.h"
#include "ui/sidebar/SidebarSessions.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// Whether a stored worktree path may be handed to git for removal at all. An empty path names
// the project folder; ".." climbs out of it; both are left alone, as is anything that resolves
// to the project folder or above it.
bool isRemovableWorktreePath(const QString &path, const QString &projectFolder)
{
    if (path.trimmed().isEmpty())
        return false;
    // This test covers relative paths; an absolute one containing ".." is judged by the folder it
    // resolves to, below.
    if (!QDir::isAbsolutePath(path) && path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    const QString folder = WorkspaceArchiveService::worktreeFolder(path, projectFolder);
    const QString project = QDir::cleanPath(projectFolder);
    // The added slash makes the prefix test stop at whole path components: for a project at
    // /w/app, /w counts as a parent but /w/ap does not. "/" needs its own test because "/" plus a
    // slash is "//", which is no prefix of a cleaned path.
    return folder != project && !project.startsWith(folder + QLatin1Char('/')) && folder != QLatin1String("/");
}

// `path` is the text stored in the record and is what the removal call gets; `folder` is the
// resolved location, used for spotting duplicates, for the permission check and in messages.
struct WorktreeToRemove {
    QString path;
    QString folder;
};

} // namespace

// Ids of up to 12 characters come back whole. A longer one is cut to its first 8 plus an ellipsis,
// so 13 characters become 9.
QString SidebarViewModel::shortSessionId(const QString &sessionId)
{
    if (sessionId.size() > 12)
        return sessionId.left(8) + QChar(0x2026);
    return sessionId;
}

store::Ref<Project> SidebarViewModel::addProject(const QString &name, const QUrl &path,
                                                 const store::Ref<Profile> &profile)
{
    // Starting from -1 gives the first project order 0; with orders 3 and 7 present the new one
    // gets 8.
    qint64 largest = -1;
    for (const auto &project : m_projects.peek())
        largest = std::max(largest, project->sortOrder());
    auto project = store::make<Project>(name, path, largest + 1);
    modelContext().insert(project);
    project->setProfile(profile);
    save();
    loadProjects();
    reportUsage(QStringLiteral("project.created"),
                { { QStringLiteral("totalProjects"), QString::number(m_projects.peek().size()) } });
    return project;
}

// Returns one "folder (reason)" entry for each worktree whose removal was tried and did not
// succeed. The record is removed even when worktrees stay behind or git fails. The project is
// taken by value so that the coroutine holds its own reference across the suspensions.
QCoro::Task<QStringList> SidebarViewModel::removeProject(store::Ref<Project> project)
{
    QStringList kept;
    if (!project)
        co_return kept;
    // Turns null if the view model is destroyed during one of the awaits, so it has to be tested
    // before a member is used after them.
    QPointer<SidebarViewModel> self(this);
    // The context outlives a window closed meanwhile: removal runs to its end.
    const std::shared_ptr<store::ModelContainer> container = m_modelContainer;
    const QUrl projectUrl = project->path();
    const QString projectFolder = projectUrl.toLocalFile();
    auto &registry = SessionManager::shared();

    // Close everything first, in the records' order; the worktrees go afterwards, one at a time.
    std::vector<WorktreeToRemove> worktrees;
    // Keyed by resolved folder and not by stored text, so a workspace and its chats that share one
    // worktree lead to a single removal.
    QSet<QString> seen;
    const auto noteWorktree = [&](bool usesWorktree, const std::optional<QString> &path) {
        if (!usesWorktree || !path)
            return;
        if (!isRemovableWorktreePath(*path, projectFolder)) {
            qInfo().noquote() << QStringLiteral("[SidebarVM] not removing worktree path \"%1\" of project %2")
                                     .arg(*path, project->name());
            return;
        }
        const QString folder = WorkspaceArchiveService::worktreeFolder(*path, projectFolder);
        if (!seen.contains(folder)) {
            seen.insert(folder);
            worktrees.push_back({ *path, folder });
        }
    };
    // Chats are reached through workspaces here and directly from the project below. One that
    // appears in both has closeSession() called twice, while `seen` keeps its worktree from being
    // listed twice.
    for (const auto &workspace : project->workspaces().toVector()) {
        sidebar::closeWorkspaceServices(registry, workspace->id());
        for (const auto &chat : workspace->chats())
            registry.closeSession(chat->id());
        noteWorktree(workspace->usesWorktree(), workspace->worktreePath());
    }
    for (const auto &chat : project->chats().toVector()) {
        registry.closeSession(chat->id());
        noteWorktree(chat->usesWorktree(), chat->worktreePath());
    }

    // Only what git lists as the project's worktrees, or what lies under the application's
    // "worktrees" folder, is handed on; anything else is somebody's folder.
    QStringList listed;
    // Git is asked only when there is something to remove. A failed listing is logged and does not
    // end the removal: `listed` stays empty and each folder is then judged against that empty
    // list.
    if (!worktrees.empty()) {
        GitService git(projectUrl);
        try {
            auto listing = git.listWorktrees();
            for (const GitWorktree &worktree : co_await std::move(listing))
                listed << worktree.path.toLocalFile();
        } catch (const std::exception &error) {
            clog("SidebarVM") << "listing the worktrees of project" << project->name() << "failed:" << error.what();
        }
    }
    for (const auto &worktree : worktrees) {
        // A folder refused here goes to the log but not into `kept`, so the caller does not hear
        // of it.
        if (!WorkspaceArchiveService::mayDeleteFolder(worktree.folder, projectFolder, listed)) {
            qInfo().noquote() << QStringLiteral("[SidebarVM] not removing \"%1\": not a worktree of project %2")
                                     .arg(worktree.folder, project->name());
            continue;
        }
        // Never forced over uncommitted work.
        auto removal = WorktreeRemoval::removed;
        {
            auto removing = WorkspaceArchiveService::removeWorktreeAndPrune(worktree.path, projectUrl, false);
            removal = co_await std::move(removing);
        }
        if (removal != WorktreeRemoval::removed) {
            kept << QStringLiteral("%1 (%2)").arg(worktree.folder,
                                                  WorkspaceArchiveService::keptReason(removal));
            qInfo().noquote() << QStringLiteral("[SidebarVM] worktree kept: ") + kept.constLast();
        }
    }
    {
        // Runs even when no worktree was noted, and a failure is only logged, so a missing or
        // broken repository does not keep the project record alive.
        GitService git(projectUrl);
        try {
            auto prune = git.run({ QStringLiteral("worktree"), QStringLiteral("prune") });
            co_await std::move(prune);
        } catch (const std::exception &error) {
            clog("SidebarVM") << "worktree prune failed for project" << project->name() << ":" << error.what();
        }
    }

    auto &context = container->mainContext();
    context.remove(project);
    // Without the view model its save() and loadProjects() are out of reach. The context held
    // through `container` is then saved directly, and a failure can go only to the log.
    if (self) {
        save();
        loadProjects();
    } else {
        try {
            context.save();
        } catch (const std::exception &error) {
            clog("SidebarVM") << "save failed:" << error.what();
        }
    }
    co_return kept;
}

// Adds a system message to the chat and records the activity with the message's own timestamp, so
// both carry the same time. It does not save; the caller does that once its other changes are
// made.
void SidebarViewModel::appendSystemNote(const store::Ref<Chat> &chat, const QString &text)
{
    auto &context = modelContext();
    auto message = store::make<Message>(QUuid::createUuid(), MessageRole::system, text, MessageContentType::text,
                                        std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt, true);
    context.insert(message);
    message->setChat(chat);
    chat->recordActivity(message->timestamp(), context);
}

// Closes the open sessions, settles what happens to each chat's session id, then puts the project
// at the end of the target's list. A null argument or a move to the current profile does nothing;
// a project without a profile can be moved.
void SidebarViewModel::moveProject(const store::Ref<Project> &project, const store::Ref<Profile> &target)
{
    if (!project || !target)
        return;
    const auto oldProfile = project->profile();
    if (oldProfile && oldProfile->id() == target->id())
        return;

    // A chat reached through its workspace and through the project is handled once.
    std::vector<store::Ref<Chat>> chats;
    QSet<QUuid> seen;
    // Archived chats are passed over, so their session ids and model stay as they were.
    const auto collect = [&](const store::Ref<Chat> &chat) {
        if (isArchivedRaw(chat->statusRaw()) || seen.contains(chat->id()))
            return;
        seen.insert(chat->id());
        chats.push_back(chat);
    };
    for (const auto &workspace : project->workspaces())
        for (const auto &chat : workspace->chats())
            collect(chat);
    for (const auto &chat : project->chats())
        collect(chat);

    // The old name and id are read before setProfile() below, since the notes and the migration
    // marks need them.
    const QString oldName = oldProfile ? oldProfile->name() : QStringLiteral("(unknown)");
    const QString newName = target->name();
    const std::optional<QUuid> oldProfileId
        = oldProfile ? std::optional<QUuid>(oldProfile->id()) : std::nullopt;
    auto &registry = SessionManager::shared();

    for (const auto &chat : chats) {
        registry.closeSession(chat->id());
        removeChatEntries(chat->id());

        // A chat with session S1 moves from profile A to B: S1 is put aside, A is noted as its
        // origin and the current id is cleared. Moving back to A makes S1 current again, replacing
        // any session begun under B. The put-aside session is restored only when the target is the
        // profile it came from.
        const auto previous = chat->previousClaudeSessionId();
        if (chat->migratedFromProfileId() == target->id() && previous) {
            // Back home: the session put aside resumes, nothing is replayed.
            chat->setClaudeSessionId(previous);
            chat->setPreviousClaudeSessionId(std::nullopt);
            chat->setMigratedFromProfileId(std::nullopt);
            chat->setPendingProfileMigration(false);
            appendSystemNote(chat, QStringLiteral("Profile changed back to %1. Restored previous session: %2.")
                                       .arg(newName, shortSessionId(*previous)));
            // Skips the model reset at the end of the loop as well, so a chat that returns home
            // keeps its current model.
            continue;
        }
        // A chat with no current session keeps its earlier marks. If it went from A to B and on to
        // C before a new session began, A and S1 are still noted, and a later return to A restores
        // S1.
        if (const auto current = chat->claudeSessionId()) {
            chat->setPreviousClaudeSessionId(current);
            chat->setMigratedFromProfileId(oldProfileId);
            chat->setClaudeSessionId(std::nullopt);
            chat->setPendingProfileMigration(true);
            appendSystemNote(chat, QStringLiteral("Profile changed from %1 to %2. Migrating to a new Claude session "
                                                  "\u2014 prior conversation will be replayed as context. "
                                                  "Previous session: %3.")
                                       .arg(oldName, newName, shortSessionId(*current)));
        }
        chat->setModelId(std::nullopt);
    }

    // Counted before the project joins the target, so its own old order has no say: orders 0, 1
    // and 4 there give 5.
    qint64 largest = -1;
    for (const auto &other : projects(*target))
        largest = std::max(largest, other->sortOrder());
    project->setProfile(target);
    project->setSortOrder(largest + 1);
    // One save covers the chats, their notes and the project's new place.
    save();
    loadProjects();
}

// Unknown ids are dropped and repeated ones count once. With profiles A, B and C, the list C, X,
// A, B is accepted as C, A, B, while C, A, C yields two profiles and is ignored.
void SidebarViewModel::reorderProfiles(const QList<QUuid> &ids)
{
    const auto &all = m_profiles.peek();
    QHash<QUuid, store::Ref<Profile>> byId;
    for (const auto &profile : all)
        byId.insert(profile->id(), profile);
    std::vector<store::Ref<Profile>> ordered;
    QSet<QUuid> taken;
    for (const QUuid &id : ids) {
        const auto found = byId.constFind(id);
        if (found != byId.constEnd() && !taken.contains(id)) {
            taken.insert(id);
            ordered.push_back(*found);
        }
    }
    // `ordered` holds distinct known profiles, so an equal count proves that none is missing.
    if (ordered.size() != all.size())
        return;
    ProfileService(modelContext()).reorderProfiles(ordered);
    loadProfiles();
}

// Returns why the profile's files were kept. The result is also empty when the profile is null or
// the default one, which are refused, and when the deletion could not be saved, which is reported
// separately.
QString SidebarViewModel::deleteProfile(const store::Ref<Profile> &profile, bool deleteFiles)
{
    if (!profile || profile->isDefault())
        return {};
    QString keptReason;
    try {
        const auto outcome = ProfileService(modelContext()).deleteProfile(profile, deleteFiles);
        keptReason = outcome.filesKeptReason;
        if (!keptReason.isEmpty())
            qInfo().noquote() << QStringLiteral("[SidebarVM] profile folder kept: ") + keptReason;
    } catch (const std::exception &error) {
        // Thrown only when the deletion could not be saved.
        reportSaveFailure(error);
    }
    // Both lists are reloaded after a failure too, so the sidebar shows what the context holds
    // now.
    loadProfiles();
    loadProjects();
    return keptReason;
}

} // namespace corvane
