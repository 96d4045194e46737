/*
 * Sets up the ground that the sidebar tests stand on: a real store, a session registry whose
 * panels and monitors are fakes, and a sidebar model over the store. SetUp opens the store, then
 * builds the registry, then the model, and TearDown takes them down in the opposite order because
 * the later ones are built on the earlier. The add helpers put records into the main context
 * without saving, so a test has to save before it reads through a second context. One manual clock
 * gives the time to the store, the registry and the new records.
 */
#pragma once

#include "GitRepoFixture.h"
#include "WorkspaceServiceFakes.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace corvane::test {

// Every post of some notifications on the shared centre, in order.
class PostRecorder
{
public:
    explicit PostRecorder(const QStringList &names)
    {
        // The callback captures this, so the recorder has to stay at one address for as long as
        // its tokens live.
        for (const QString &name : names)
            m_tokens.push_back(NotificationCenter::shared().addObserver(
                name, nullptr, [this](const QString &n, const QVariantMap &info) { posts.append({ n, info }); }));
    }
    int count(const QString &name) const
    {
        return int(std::count_if(posts.cbegin(), posts.cend(), [&](const auto &p) { return p.first == name; }));
    }
    // "chatId:hasSession" of every "chatSessionDidChange".
    QStringList sessionChanges() const
    {
        // QUuid::toString() keeps the braces, so a line begins with "{" and a bool value ends it
        // as "true" or "false".
        QStringList out;
        for (const auto &[name, info] : posts)
            if (name == QLatin1String("chatSessionDidChange"))
                out << info.value("chatId").toUuid().toString() + ":" + info.value("hasSession").toString();
        return out;
    }
    QList<QPair<QString, QVariantMap>> posts;

private:
    // Declared after posts and so destroyed before it: the tokens go while the list their
    // callbacks append to still exists.
    std::vector<ObserverToken> m_tokens;
};

// A real store in the test's folder, a session registry with fake panels and monitors put in
// place as the shared one, real git, and a sidebar model over the store's main context.
class SidebarTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        openStore();
        SessionEnvironment environment;
        environment.clock = &clock;
        environment.makeTerminalPanel = [](const QString &) { return std::make_shared<FakePanel>(); };
        environment.makeHeadMonitor = [](const QString &) { return std::make_shared<FakeMonitor>(); };
        manager = std::make_unique<SessionManager>(environment);
        manager->setModelContainer(container);
        SessionManager::setShared(manager.get());
        model = std::make_unique<SidebarViewModel>(container);
    }
    void TearDown() override
    {
        model.reset();
        // The shared pointer is a plain one into manager, so it is cleared before manager is
        // destroyed and does not dangle.
        SessionManager::setShared(nullptr);
        manager.reset();
        // Events that the model and the manager left in the queue run here, while the store still
        // exists.
        processEvents();
        container.reset();
        GitRepoTest::TearDown();
    }

    void openStore()
    {
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
        // With autosave off, records inserted by the helpers wait for an explicit save.
        container->mainContext().setAutosaveEnabled(false);
    }
    // Drops the model and the store and opens both again from disk.
    void reopenStore()
    {
        model.reset();
        // Live sessions hold the store's contexts: a reopened store is a restarted app.
        manager->closeAll();
        // container.reset() below gives up only the fixture's share, so the manager is told to let
        // go of its own first.
        manager->setModelContainer(nullptr);
        processEvents();
        container.reset();
        openStore();
        manager->setModelContainer(container);
        model = std::make_unique<SidebarViewModel>(container);
        // The reopened store already holds records, so the new model is asked to read them. SetUp
        // makes no such call.
        model->loadProjects();
    }
    store::ModelContext &context() { return container->mainContext(); }

    store::Ref<Profile> addProfile(const QString &name, qint64 sortOrder = 0, bool isDefault = false)
    {
        auto profile = store::make<Profile>(QUuid::createUuid(), name, tempPath("profiles/" + name), std::nullopt,
                                            std::nullopt, sortOrder, clock.now(), std::nullopt, std::nullopt,
                                            isDefault, std::nullopt);
        context().insert(profile);
        return profile;
    }
    store::Ref<Project> addProject(const QString &name, const store::Ref<Profile> &profile, qint64 sortOrder = 0,
                                   const QString &folder = {})
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(folder.isEmpty() ? tempPath(name) : folder),
                                            sortOrder);
        context().insert(project);
        project->setProfile(profile);
        return project;
    }
    store::Ref<Workspace> addWorkspace(const store::Ref<Project> &project, qint64 sortOrder = 0,
                                       bool archived = false, std::optional<QString> worktreePath = std::nullopt)
    {
        // The name comes from the sort order, so order 4 gives "W4" and two workspaces with the
        // default order are both "W0".
        auto workspace = store::make<Workspace>(QUuid::createUuid(), "W" + QString::number(sortOrder), clock.now(),
                                                clock.now(), sortOrder, WorkspacePlanStatus::backlog, std::nullopt,
                                                worktreePath.has_value(), worktreePath, std::nullopt);
        context().insert(workspace);
        workspace->setProject(project);
        if (archived)
            workspace->setStatusRaw(QStringLiteral("archived"));
        return workspace;
    }
    store::Ref<Chat> addChat(const store::Ref<Workspace> &workspace, const QString &name = QStringLiteral("c"),
                             qint64 sortOrder = 0, std::optional<QString> status = std::nullopt)
    {
        auto chat = store::make<Chat>(QUuid::createUuid(), name, clock.now(), sortOrder, std::nullopt, std::nullopt,
                                      false, std::nullopt, std::nullopt);
        context().insert(chat);
        chat->setWorkspace(workspace);
        // Taken from the workspace, which therefore needs its project before a chat is added.
        chat->setProject(workspace->project());
        chat->setStatusRaw(status);
        return chat;
    }
    // A live session in the registry for the chat.
    void openSession(const store::Ref<Chat> &chat) { manager->session(chat->id(), chat->name(), tempPath()); }

    // Reads through a new context, so it sees what was saved and not what is merely changed in the
    // main one. The next call replaces that context, so use the returned record before calling
    // again.
    template<class R> store::Ref<R> stored(const QUuid &id)
    {
        m_reading = container->newContext();
        return m_reading->fetchFirst(R::Keys::id == id);
    }

    // Declared first and so destroyed last, since the store and the manager hold its address.
    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<SessionManager> manager;
    std::unique_ptr<SidebarViewModel> model;

private:
    std::unique_ptr<store::ModelContext> m_reading;
};

} // namespace corvane::test
