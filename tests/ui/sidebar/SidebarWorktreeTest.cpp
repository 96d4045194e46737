// Closing workspaces, removing projects and archiving workspaces: live sessions, terminal panels,
// HEAD monitors and real git worktrees.

#include "SidebarTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "ui/transcript/MarkdownRenderer.h"

using namespace corvane;
using namespace corvane::test;
using store::Ref;

// Each test starts from a saved project over a real git repository, without a window, and calls
// the view model directly. Sessions, terminal panels and HEAD monitors come from the manager,
// where fakes count how often they are stopped. Git is real, so whether a worktree survives is
// checked on disk, and the view model's answers name the worktrees it kept and why.
class SidebarWorktreeTest : public SidebarTest
{
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        repo = makeRepo("project");
        // Git needs a commit before it can add a worktree on a new branch. Overwriting this
        // tracked README is also how the tests make a worktree dirty.
        commitFile(repo, "README", "hello\n");
        profile = addProfile("P", 0, true);
        project = addProject("P", profile, 0, repo);
        context().save();
    }

    // A worktree of the project on a new branch, at `folder` (relative to the project or absolute).
    QString addWorktree(const QString &folder, const QString &branch)
    {
        git(repo, { "worktree", "add", "-q", "-b", branch, folder });
        // Git runs inside the repo, so a relative folder lands beneath it: "trees/clean" comes
        // back as the repo path plus "/trees/clean", while an absolute path comes back unchanged.
        return folder.startsWith('/') ? folder : repo + "/" + folder;
    }
    std::shared_ptr<FakePanel> panelOf(const Ref<Workspace> &w)
    {
        // The cast is unchecked and relies on the manager of this fixture handing out FakePanel
        // objects. Tests take the pointer before closing and keep it, because afterwards the
        // manager no longer has the panel.
        return std::static_pointer_cast<FakePanel>(manager->terminalPanel(w->id(), repo));
    }
    std::shared_ptr<FakeMonitor> monitorOf(const Ref<Workspace> &w)
    {
        // Works like panelOf: unchecked cast, and taken before the monitor is removed.
        return std::static_pointer_cast<FakeMonitor>(manager->gitMonitor(w->id(), repo));
    }

    QString repo;
    Ref<Profile> profile;
    Ref<Project> project;
};

// The first workspace has an open chat, a chat without a session and an archived chat whose
// session is still open. The bystander workspace has a session and a panel of its own, which must
// survive.
TEST_F(SidebarWorktreeTest, ClosingAWorkspaceStopsWhatRunsForItAndChangesNoRecord)
{
    auto workspace = addWorkspace(project);
    workspace->setName("Feature");
    auto first = addChat(workspace, "first");
    auto second = addChat(workspace, "second", 1);
    auto archived = addChat(workspace, "old", 2, QStringLiteral("archived"));
    auto bystander = addWorkspace(project, 1);
    auto bystanderChat = addChat(bystander, "bystander");
    context().save();
    model->loadProjects();
    openSession(first);
    openSession(archived);
    openSession(bystanderChat);
    auto panel = panelOf(workspace);
    auto monitor = monitorOf(workspace);
    auto otherPanel = panelOf(bystander);
    // Runs the events caused by opening the sessions before the recorder starts, so that only
    // changes from closing are counted.
    processEvents();
    model->setActivityStates({ { first->id(), ChatActivityState::processing } });
    model->setSelectedWorkspaceId(workspace->id());
    PostRecorder posts({ "chatSessionDidChange" });
    LogCapture logs;
    // The Markdown cache is shared and this text belongs to none of the chats, so an empty cache
    // afterwards shows that closing drops all of it. The check that it is filled first keeps the
    // later zero from being trivial.
    transcript::MarkdownRenderer::renderMarkdownBlocks("Some **text** of another workspace", 13, false);
    ASSERT_GT(transcript::MarkdownRenderer::blockCacheSize(), 0);

    model->closeWorkspace(workspace);
    EXPECT_EQ(transcript::MarkdownRenderer::blockCacheSize(), 0);
    // The count of 3 includes the archived chat.
    EXPECT_TRUE(logs.contains("[SidebarVM] closeWorkspace: Feature, chats=3"));
    // The log shortens an id to its first six characters in upper case: one beginning 3fa85f64 is
    // written as 3FA85F. The second chat is logged as well, although it has no session.
    for (const auto &chat : { first, second, archived })
        EXPECT_TRUE(logs.contains("[SidebarVM] closing session for chat: " + chat->name() + " ("
                                  + chat->id().toString(QUuid::WithoutBraces).toUpper().left(6) + ")"));
    EXPECT_FALSE(manager->hasSession(first->id()));
    EXPECT_FALSE(manager->hasSession(archived->id()));
    EXPECT_TRUE(manager->hasSession(bystanderChat->id()));
    // The entry is gone right after the call. The queued announcements put it back as idle, which
    // is checked once events have run.
    EXPECT_FALSE(model->activityState(first->id()).has_value());
    EXPECT_EQ(panel->terminated, 1);
    EXPECT_EQ(monitor->stopped, 1);
    EXPECT_EQ(otherPanel->terminated, 0);
    EXPECT_EQ(manager->existingTerminalPanel(workspace->id()), nullptr);
    // Removing again yields null, which proves that closing had already taken the monitor out of
    // the manager.
    EXPECT_EQ(manager->removeGitMonitor(workspace->id()), nullptr);
    // The model call leaves the selection alone.
    EXPECT_EQ(model->selectedWorkspaceId(), workspace->id());

    processEvents();
    // One announcement per chat, in chat order, and also for the chat that had no session to
    // close.
    EXPECT_EQ(posts.sessionChanges(),
              QStringList({ first->id().toString() + ":false", second->id().toString() + ":false",
                            archived->id().toString() + ":false" }));
    EXPECT_EQ(model->sessionState(second->id()), false); // back as false and idle
    EXPECT_EQ(model->activityState(first->id()), ChatActivityState::idle);
    // Closing is not archiving: there is nothing to save, and the stored status is still unset.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(stored<Workspace>(workspace->id())->statusRaw(), std::nullopt);

    // A workspace that never had a panel or monitor closes all the same.
    model->closeWorkspace(addWorkspace(project, 2));
}

// Covers the kinds of folder a workspace can point at: a clean worktree, a dirty one outside the
// repo, and folders that are not worktrees of this project. Only the clean worktree may disappear
// from disk, while the records go in every case.
TEST_F(SidebarWorktreeTest, RemovingAProjectKeepsEverythingButCleanWorktreesOfItsOwn)
{
    const QString clean = addWorktree("trees/clean", "clean");
    const QString dirty = addWorktree(AppPaths::applicationSupport() + "/worktrees/P/dirty", "dirty");
    writeFile(dirty, "README", "unsaved work\n");
    // An ordinary folder that git does not know as a worktree. Its file has to survive, since a
    // workspace pointing somewhere does not make the folder the project's to delete.
    const QString outside = tempPath("outside");
    QDir().mkpath(outside);
    writeFile(outside, "keep.txt", "mine\n");

    auto withClean = addWorkspace(project, 0, false, QStringLiteral("trees/clean"));
    auto chat = addChat(withClean, "chat");
    auto withDirty = addWorkspace(project, 1, false, dirty);
    auto withOutside = addWorkspace(project, 2, false, outside);
    auto withEmpty = addWorkspace(project, 3, false, QString());
    // This relative path climbs out of the repo, so being relative is no proof that a folder
    // belongs to the project.
    auto climbing = addWorkspace(project, 4, false, QStringLiteral("../outside"));
    auto looseChat = store::make<Chat>(QUuid::createUuid(), "loose", clock.now(), 0, std::nullopt, std::nullopt,
                                       true, QStringLiteral("trees/clean"), std::nullopt);
    // A chat that hangs directly on the project, without a workspace, and shares the clean
    // worktree's folder. It must be announced as closed along with the others.
    context().insert(looseChat);
    looseChat->setProject(project);
    context().save();
    model->loadProjects();
    openSession(chat);
    auto panel = panelOf(withClean);
    auto monitor = monitorOf(withDirty);
    processEvents();
    PostRecorder posts({ "chatSessionDidChange" });
    // The ids are copied now because the records are deleted by the removal, and the checks below
    // still need to look for them.
    const QUuid projectId = project->id();
    const QUuid chatId = chat->id();
    (void)withOutside;
    (void)withEmpty;
    (void)climbing;

    const QStringList kept = await(model->removeProject(project));
    // Each entry is the path followed by the reason in brackets. The outside folder stays too but
    // is not listed: the answer speaks of worktrees that were kept.
    EXPECT_EQ(kept, QStringList({ dirty + " (uncommitted changes)" }));
    EXPECT_FALSE(QFileInfo::exists(clean));
    EXPECT_TRUE(QFileInfo(dirty + "/README").exists());
    EXPECT_TRUE(QFileInfo(outside + "/keep.txt").exists());
    // The project's own checkout is never removed, only its records.
    EXPECT_TRUE(QFileInfo(repo + "/README").exists());
    EXPECT_TRUE(QFileInfo(repo + "/.git").exists());
    EXPECT_EQ(panel->terminated, 1);
    EXPECT_EQ(monitor->stopped, 1);
    EXPECT_FALSE(manager->hasSession(chatId));
    EXPECT_TRUE(posts.sessionChanges().contains(chatId.toString() + ":false"));
    EXPECT_TRUE(posts.sessionChanges().contains(looseChat->id().toString() + ":false")); // no session
    EXPECT_TRUE(model->projects().empty());
    EXPECT_EQ(stored<Project>(projectId), nullptr);
    EXPECT_EQ(stored<Chat>(chatId), nullptr);
}

TEST_F(SidebarWorktreeTest, RemovingAProjectWhoseFolderVanishedStillDeletesItsRecords)
{
    auto workspace = addWorkspace(project, 0, false, QStringLiteral("trees/gone"));
    addChat(workspace);
    context().save();
    model->loadProjects();
    // With the whole repository gone, git has no place to run in, and the workspace's folder under
    // it is missing as well.
    ASSERT_TRUE(QDir(repo).removeRecursively());
    LogCapture logs;

    // Nothing was kept, so the answer is empty. The git failure must not stop the records from
    // being deleted and saved.
    EXPECT_TRUE(await(model->removeProject(project)).isEmpty());
    EXPECT_TRUE(model->projects().empty());
    EXPECT_FALSE(context().hasChanges());
    bool logged = false;
    // Only the start of the line is compared, so the details after it are free to differ.
    for (const QString &line : logs.lines())
        logged = logged || line.startsWith("[SidebarVM] worktree prune failed");
    EXPECT_TRUE(logged);
}

TEST_F(SidebarWorktreeTest, WorktreeDirtyStatus)
{
    // A clone whose main tracks origin/main; worktrees of it on new branches.
    const QString origin = makeOrigin("origin", { "main" });
    const QString clone = cloneOf(origin, "clone");
    // Points the project at the clone, so the relative folders of the workspaces below resolve
    // inside it and not in the fixture's repo.
    project->setPath(QUrl::fromLocalFile(clone));
    context().save();
    git(clone, { "worktree", "add", "-q", "-b", "tracked", "trees/tracked", "origin/main" });
    // Sets the upstream explicitly, so the case does not depend on how git is configured to track
    // new branches.
    git(clone + "/trees/tracked", { "branch", "-q", "--set-upstream-to", "origin/main" });
    // Without an upstream the count has to be made against origin/main. The two commits that
    // follow give the expected 2.
    git(clone, { "worktree", "add", "-q", "--no-track", "-b", "ahead", "trees/ahead", "origin/main" });
    commitFile(clone + "/trees/ahead", "one", "1\n");
    commitFile(clone + "/trees/ahead", "two", "2\n");
    git(clone, { "worktree", "add", "-q", "-b", "dirty", "trees/dirty", "origin/main" });
    git(clone + "/trees/dirty", { "branch", "-q", "--set-upstream-to", "origin/main" });
    // A new, untracked file is enough to count as dirty. It is not a commit, so the unpushed count
    // stays 0.
    writeFile(clone + "/trees/dirty", "new.txt", "x\n");
    git(clone, { "worktree", "add", "-q", "-b", "gone", "trees/gone", "origin/main" });
    // Deletes the folder behind git's back, so git still has the worktree registered while there
    // is nothing left to inspect.
    QDir(clone + "/trees/gone").removeRecursively();

    using Status = SidebarViewModel::WorktreeDirtyStatus;
    struct Case {
        const char *name;
        Ref<Workspace> workspace;
        Status expected;
    };
    // Belongs to no project, so its relative path has nothing to be resolved against.
    auto loose = store::make<Workspace>(QUuid::createUuid(), "loose", clock.now(), clock.now(), 0,
                                        WorkspacePlanStatus::backlog, std::nullopt, true, QStringLiteral("x"),
                                        std::nullopt);
    // The expected pair is whether there are uncommitted changes, then the number of unpushed
    // commits. A folder that is missing or cannot be resolved gives false and 0, not an error.
    const Case cases[] = {
        { "in place", addWorkspace(project), { false, 0 } },
        { "clean, pushed", addWorkspace(project, 1, false, QStringLiteral("trees/tracked")), { false, 0 } },
        { "dirty", addWorkspace(project, 2, false, QStringLiteral("trees/dirty")), { true, 0 } },
        { "no upstream, ahead of origin/main", addWorkspace(project, 3, false, QStringLiteral("trees/ahead")),
          { false, 2 } },
        { "folder deleted", addWorkspace(project, 4, false, QStringLiteral("trees/gone")), { false, 0 } },
        { "no working directory", loose, { false, 0 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(await(model->worktreeDirtyStatus(c.workspace)), c.expected) << c.name;
}

TEST_F(SidebarWorktreeTest, ArchivingAWorkspaceRunsOnceAndReportsAKeptWorktree)
{
    addWorktree("trees/clean", "clean");
    auto workspace = addWorkspace(project, 0, false, QStringLiteral("trees/clean"));
    auto chat = addChat(workspace, "chat");
    auto archivedChat = addChat(workspace, "old", 1, QStringLiteral("archived"));
    context().save();
    model->loadProjects();
    // The states are set by hand, without opening sessions, so that there are entries for
    // archiving to clear. The archived chat is marked as having a session to show that it is
    // covered too.
    model->setActivityStates({ { chat->id(), ChatActivityState::processing },
                               { archivedChat->id(), ChatActivityState::idle } });
    model->setSessionStates({ { archivedChat->id(), true } });
    PostRecorder posts({ "chatArchiveStateDidChange" });

    auto firstRun = model->archiveWorkspace(workspace);
    // Started before the first run has been awaited, so it meets a workspace that is already being
    // archived.
    auto secondRun = model->archiveWorkspace(workspace);
    EXPECT_TRUE(model->archivingWorkspaceIds().contains(workspace->id())); // busy until the work ends
    // The second run is awaited first and answers with an empty list. That it did no work of its
    // own shows in the single announcement counted below.
    EXPECT_TRUE(await(std::move(secondRun)).isEmpty());
    EXPECT_TRUE(await(std::move(firstRun)).isEmpty());
    EXPECT_EQ(posts.count("chatArchiveStateDidChange"), 1);
    EXPECT_TRUE(model->archivingWorkspaceIds().isEmpty());
    EXPECT_EQ(workspace->statusRaw(), "archived");
    EXPECT_FALSE(QFileInfo::exists(repo + "/trees/clean"));
    // The entries went; the registry's announcements bring them back as idle, without session.
    EXPECT_NE(model->activityState(chat->id()), ChatActivityState::processing);
    EXPECT_NE(model->sessionState(archivedChat->id()), std::optional<bool>(true));

    // Uncommitted work stays unless the user agreed to discard it.
    const QString dirty = addWorktree("trees/dirty", "dirty");
    writeFile(dirty, "README", "unsaved\n");
    auto dirtyWorkspace = addWorkspace(project, 1, false, QStringLiteral("trees/dirty"));
    context().save();
    // Keeping the folder does not hold up the archive: the record is archived all the same, and
    // the answer tells what was left on disk and why.
    EXPECT_EQ(await(model->archiveWorkspace(dirtyWorkspace)),
              QStringList({ dirty + " (uncommitted changes)" }));
    EXPECT_TRUE(QFileInfo(dirty + "/README").exists());
    EXPECT_EQ(dirtyWorkspace->statusRaw(), "archived");

    // Brings the workspace back, so the second archive starts from an active record with the same
    // dirty folder.
    model->restoreWorkspace(dirtyWorkspace);
    // The second argument is the user's consent to discard uncommitted changes, and with it the
    // folder goes.
    EXPECT_TRUE(await(model->archiveWorkspace(dirtyWorkspace, true)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dirty));
}

TEST_F(SidebarWorktreeTest, WorktreesHoldingTheOnlyCopyOfWorkOrThatGitRefusesAreKept)
{
    // Clean worktrees all: one detached with a commit on no branch, one locked, one detached at a
    // commit a branch holds. Their names are held as they are.
    const QString detached = repo + "/trees/d\u00e9tach\u00e9 \"x\" \\ 'y'";
    git(repo, { "worktree", "add", "-q", "--detach", detached });
    // Committed on a detached HEAD, so no branch reaches it. The worktree is clean, yet deleting
    // it would leave the commit without a name.
    commitFile(detached, "only-here.txt", "the only copy\n");
    // Remembered so that the checks after archiving and after removal can tell that HEAD has not
    // moved.
    const QString detachedHead = git(detached, { "rev-parse", "HEAD" }).trimmed();
    const QString locked = addWorktree("trees/-locked", "locked");
    // Git refuses to remove a locked worktree, which provides a failure that comes from git itself
    // and not from the view model's own checks.
    git(repo, { "worktree", "lock", "--", locked });
    const QString onBranch = repo + "/trees/on branch";
    // Detached as well, but at the commit the project's branch holds. Being detached is therefore
    // no reason to keep it.
    git(repo, { "worktree", "add", "-q", "--detach", onBranch, "HEAD" });

    // Cuts off the repo path and the slash after it: with a repo at "/t/project", 10 characters,
    // mid(11) leaves "trees/" and the rest. The locked worktree is stored by its absolute path, so
    // both forms are covered.
    auto withDetached = addWorkspace(project, 0, false, detached.mid(repo.size() + 1));
    auto withLocked = addWorkspace(project, 1, false, locked);
    auto withOnBranch = addWorkspace(project, 2, false, QStringLiteral("trees/on branch"));
    context().save();
    model->loadProjects();

    // The archive confirmation counts the commit on no branch as unpushed; archiving keeps it.
    EXPECT_GE(await(model->worktreeDirtyStatus(withDetached)).unpushedCommitCount, 1);
    // Even with consent to discard, the worktree is kept: the consent covers uncommitted changes,
    // not commits that exist nowhere else.
    EXPECT_EQ(await(model->archiveWorkspace(withDetached, true)),
              QStringList({ detached + " (commits on no branch)" }));
    EXPECT_EQ(git(detached, { "rev-parse", "HEAD" }).trimmed(), detachedHead);
    model->restoreWorkspace(withDetached);

    const QStringList kept = await(model->removeProject(project));
    // The same commit is found again on removal, and git's refusal is reported with its own
    // reason. The worktree detached at a branch's commit is missing from the list because it could
    // be removed.
    EXPECT_EQ(kept,
              QStringList({ detached + " (commits on no branch)", locked + " (git could not remove it)" }));
    EXPECT_TRUE(QFileInfo(detached + "/only-here.txt").exists());
    EXPECT_EQ(git(detached, { "rev-parse", "HEAD" }).trimmed(), detachedHead);
    EXPECT_TRUE(QFileInfo(locked + "/README").exists());
    // The locked worktree is still registered with git, not merely left behind as a folder.
    EXPECT_TRUE(git(repo, { "worktree", "list", "--porcelain" }).contains(locked));
    EXPECT_FALSE(QFileInfo::exists(onBranch)); // nothing of its own: removed
    // Worktrees that stay on disk do not keep the project in the list.
    EXPECT_TRUE(model->projects().empty());
}
