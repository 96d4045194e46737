#include "GitRepoFixture.h"

#include "git/WorkspaceArchiveService.h"
#include "model/Chat.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>

using namespace corvane;
using store::Ref;

namespace {

class RecordingRegistry : public ArchiveSessionRegistry
{
public:
    QStringList calls;
    // Whether `watched` was still on disk at each closing of a session or of the terminals.
    QString watched;
    QList<bool> watchedPresent;
    void closeChatSession(const QUuid &id) override
    {
        calls << "close:" + id.toString();
        watchedPresent << QFileInfo::exists(watched);
    }
    void notifySessionChanged(const QUuid &id, bool has) override
    {
        calls << QStringLiteral("notify:%1:%2").arg(id.toString()).arg(has);
    }
    void closeTerminalPanel(const QUuid &id) override
    {
        calls << "terminals:" + id.toString();
        watchedPresent << QFileInfo::exists(watched);
    }
    void closeGitMonitor(const QUuid &id) override { calls << "monitor:" + id.toString(); }
};

} // namespace

class WorkspaceArchiveServiceTest : public test::GitRepoTest
{
protected:
    void SetUp() override
    {
        test::GitRepoTest::SetUp();
        WorkspaceArchiveService::setNotificationCenter(&m_center);
        WorkspaceArchiveService::setSessionRegistry(&m_registry);
        m_token = m_center.addObserver(WorkspaceArchiveService::chatArchiveStateDidChange, nullptr,
                                       [this](auto &&, auto &&) { ++archiveChanges; });
        store::ContainerOptions options;
        options.clock = &m_clock;
        m_container = openModelContainer(options).container;
        m_repo = makeRepo("project");
        commitFile(m_repo, "README", "hello\n");
        m_project = store::make<Project>("P", QUrl::fromLocalFile(m_repo), 0);
        context().insert(m_project);
    }
    void TearDown() override
    {
        WorkspaceArchiveService::setSessionRegistry(nullptr);
        WorkspaceArchiveService::setNotificationCenter(nullptr);
        m_token.reset();
        m_container.reset();
        test::GitRepoTest::TearDown();
    }
    store::ModelContext &context() { return m_container->mainContext(); }

    Ref<Workspace> addWorkspace(std::optional<QString> worktreePath)
    {
        auto w = store::make<Workspace>(QUuid::createUuid(), "w", m_clock.now(), m_clock.now(), 0,
                                        WorkspacePlanStatus {}, std::nullopt, worktreePath.has_value(),
                                        worktreePath, std::nullopt);
        context().insert(w);
        w->setProject(m_project);
        return w;
    }
    Ref<Chat> addChat(const Ref<Workspace> &workspace)
    {
        auto c = store::make<Chat>(QUuid::createUuid(), "c", m_clock.now(), 0, std::nullopt, std::nullopt,
                                   false, std::nullopt, std::nullopt);
        context().insert(c);
        c->setWorkspace(workspace);
        c->setProject(m_project);
        return c;
    }
    QString worktreeList() { return git(m_repo, { "worktree", "list", "--porcelain" }); }

    ManualClock m_clock;
    NotificationCenter m_center;
    RecordingRegistry m_registry;
    ObserverToken m_token;
    int archiveChanges = 0;
    std::shared_ptr<store::ModelContainer> m_container;
    QString m_repo;
    Ref<Project> m_project;
};

TEST_F(WorkspaceArchiveServiceTest, ArchivingARelativeWorktreeRemovesItInTheProject)
{
    git(m_repo, { "worktree", "add", "-q", "-b", "feature", "trees/feature" });
    ASSERT_TRUE(QFileInfo(m_repo + "/trees/feature").isDir());
    auto workspace = addWorkspace(QStringLiteral("trees/feature"));
    auto first = addChat(workspace);
    auto second = addChat(workspace);
    second->setStatusRaw(QStringLiteral("archived"));
    second->setArchivedAt(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    context().save();
    m_registry.watched = m_repo + "/trees/feature";

    await(WorkspaceArchiveService::archiveWorkspace(workspace, context()));
    // The chats' agents and the terminals stop while their folder is still there.
    EXPECT_EQ(m_registry.watchedPresent, QList<bool>({ true, true, true }));
    EXPECT_FALSE(QFileInfo::exists(m_repo + "/trees/feature"));
    EXPECT_FALSE(worktreeList().contains("trees/feature"));
    EXPECT_TRUE(QFileInfo(m_repo + "/README").exists());
    EXPECT_EQ(workspace->statusRaw(), "archived");
    ASSERT_TRUE(workspace->archivedAt());
    EXPECT_GT(second->archivedAt()->toMSecsSinceEpoch(), 0); // archived again, with a new date
    EXPECT_EQ(first->statusRaw(), "archived");
    EXPECT_EQ(
        m_registry.calls,
        (QStringList { "close:" + first->id().toString(), "notify:" + first->id().toString() + ":0",
                       "close:" + second->id().toString(), "notify:" + second->id().toString() + ":0",
                       "terminals:" + workspace->id().toString(), "monitor:" + workspace->id().toString() }));
    EXPECT_EQ(archiveChanges, 1);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(WorkspaceArchiveServiceTest, AnAbsoluteWorktreeWithChangesIsKeptUnlessConfirmed)
{
    const QString folder = AppPaths::applicationSupport() + "/worktrees/P/dirty";
    QDir().mkpath(QFileInfo(folder).absolutePath());
    git(m_repo, { "worktree", "add", "-q", "-b", "dirty", folder });
    writeFile(folder, "README", "changed\n");
    auto workspace = addWorkspace(folder);
    context().save();

    EXPECT_EQ(await(WorkspaceArchiveService::archiveWorkspace(workspace, context())),
              WorktreeRemoval::keptForChanges);
    EXPECT_TRUE(QFileInfo(folder + "/README").exists()); // the uncommitted work is still there
    EXPECT_TRUE(worktreeList().contains(folder));
    EXPECT_EQ(workspace->statusRaw(), "archived"); // archived all the same

    EXPECT_EQ(await(WorkspaceArchiveService::removeWorktreeAndPrune(folder, m_project->path(), true)),
              WorktreeRemoval::removed);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(worktreeList().contains(folder));
}

TEST_F(WorkspaceArchiveServiceTest, FoldersOutsideWorktreesAreNeverDeleted)
{
    // Not worktrees: git refuses them and the folders must survive.
    const QString outside = tempPath("outside");
    QDir().mkpath(outside);
    writeFile(outside, "keep", "x");
    for (const QString &path : { QStringLiteral("."), QStringLiteral(".."), m_repo, outside }) {
        await(WorkspaceArchiveService::removeWorktreeAndPrune(path, m_project->path(), true));
        EXPECT_TRUE(QFileInfo(m_repo + "/README").exists()) << path.toStdString();
        EXPECT_TRUE(QFileInfo(outside + "/keep").exists()) << path.toStdString();
    }

    const QString project = m_repo;
    const QString listed = tempPath("listed");
    EXPECT_FALSE(WorkspaceArchiveService::mayDeleteFolder("/", project, { "/" }));
    EXPECT_FALSE(WorkspaceArchiveService::mayDeleteFolder(project, project, { project }));
    EXPECT_FALSE(
        WorkspaceArchiveService::mayDeleteFolder(tempPath(), project, { tempPath() })); // holds the project
    EXPECT_FALSE(WorkspaceArchiveService::mayDeleteFolder("relative/x", project, { "relative/x" }));
    EXPECT_FALSE(WorkspaceArchiveService::mayDeleteFolder(outside, project, {}));
    EXPECT_TRUE(WorkspaceArchiveService::mayDeleteFolder(listed, project, { listed }));
    EXPECT_TRUE(WorkspaceArchiveService::mayDeleteFolder(AppPaths::applicationSupport() + "/worktrees/a/b",
                                                         project, {}));
    EXPECT_EQ(WorkspaceArchiveService::worktreeFolder("a/../b", "/p"), "/p/b");
    EXPECT_EQ(WorkspaceArchiveService::worktreeFolder("/abs/w", "/p"), "/abs/w");
}

TEST_F(WorkspaceArchiveServiceTest, PermanentDeletions)
{
    auto workspace = addWorkspace(std::nullopt);
    auto chat = addChat(workspace);
    auto other = addChat(workspace);
    context().save();
    const QUuid workspaceId = workspace->id(), chatId = chat->id(), otherId = other->id();

    await(WorkspaceArchiveService::deleteChatPermanently(QUuid::createUuid(), m_container));
    EXPECT_TRUE(m_registry.calls.isEmpty());
    EXPECT_EQ(archiveChanges, 0);

    await(WorkspaceArchiveService::deleteChatPermanently(chatId, m_container));
    EXPECT_EQ(m_registry.calls,
              (QStringList { "close:" + chatId.toString(), "notify:" + chatId.toString() + ":0" }));
    EXPECT_EQ(archiveChanges, 1);
    EXPECT_FALSE(context().fetchFirst(Chat::Keys::id == chatId));

    m_registry.calls.clear();
    await(WorkspaceArchiveService::deleteWorkspacePermanently(workspaceId, m_container));
    EXPECT_EQ(m_registry.calls,
              (QStringList { "close:" + otherId.toString(), "notify:" + otherId.toString() + ":0",
                             "terminals:" + workspaceId.toString(), "monitor:" + workspaceId.toString() }));
    EXPECT_EQ(archiveChanges, 2);
    EXPECT_TRUE(m_project->workspaces().isEmpty());
    EXPECT_FALSE(context().fetchFirst(Chat::Keys::id == otherId)); // cascade
    auto fresh = m_container->newContext();
    EXPECT_FALSE(fresh->fetchFirst(Workspace::Keys::id == workspaceId));
}

TEST_F(WorkspaceArchiveServiceTest, WithoutARegistryTheSessionChangeIsStillAnnounced)
{
    WorkspaceArchiveService::setSessionRegistry(nullptr);
    QList<QVariantMap> seen;
    auto token = m_center.addObserver(WorkspaceArchiveService::chatSessionDidChange, nullptr,
                                      [&](auto &&, const QVariantMap &info) { seen << info; });
    const QUuid id = QUuid::createUuid();
    WorkspaceArchiveService::closeChatSession(id);
    EXPECT_TRUE(seen.isEmpty()); // delivered later, from the event loop
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].value("chatId").value<QUuid>(), id);
    EXPECT_EQ(seen[0].value("hasSession").toBool(), false);
}

TEST_F(WorkspaceArchiveServiceTest, ASharedWorktreeStaysWhileALiveWorkspaceOrChatUsesIt)
{
    git(m_repo, { "worktree", "add", "-q", "-b", "shared", "trees/shared" });
    const QString folder = m_repo + "/trees/shared";
    auto workspace = addWorkspace(QStringLiteral("trees/shared"));
    auto inWorktree = [&](const Ref<Workspace> &w) {
        auto chat = addChat(w);
        chat->setUsesWorktree(true);
        chat->setWorktreePath(folder); // the same folder, written absolute
        return chat;
    };
    auto archivedChat = inWorktree(workspace);
    archivedChat->setStatusRaw(QStringLiteral("archived"));
    archivedChat->setArchivedAt(m_clock.now());
    auto liveChat = inWorktree(workspace);
    context().save();

    // The retention sweep deletes archived chats of active workspaces: the clean worktree stays.
    await(WorkspaceArchiveService::deleteChatPermanently(archivedChat->id(), m_container));
    EXPECT_FALSE(context().fetchFirst(Chat::Keys::id == archivedChat->id()));
    EXPECT_TRUE(QFileInfo(folder + "/README").exists());
    EXPECT_TRUE(worktreeList().contains("trees/shared"));

    // A second workspace in the same worktree keeps it when the first is archived.
    auto other = addWorkspace(QStringLiteral("trees/shared"));
    context().save();
    await(WorkspaceArchiveService::archiveWorkspace(workspace, context()));
    EXPECT_EQ(workspace->statusRaw(), "archived");
    EXPECT_TRUE(worktreeList().contains("trees/shared"));
    await(WorkspaceArchiveService::deleteChatPermanently(liveChat->id(), m_container));
    EXPECT_TRUE(worktreeList().contains("trees/shared"));

    // Its last live user going takes it away.
    await(WorkspaceArchiveService::deleteWorkspacePermanently(other->id(), m_container));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(worktreeList().contains("trees/shared"));
}
