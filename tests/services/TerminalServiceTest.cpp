/*
 * Checks how TerminalService turns the panels and chats of a registry source into a sorted,
 * labelled list of terminals, how it tells a running shell from an idle one, and when it reloads.
 * The fake source serves whatever a test puts in its public fields and counts reads of the panels,
 * which is how reloads are observed. Time comes from the fixture's clock, which a test moves by
 * hand, whereas the collection itself is asynchronous and has to be waited for.
 */
#include "ServicesTestSupport.h"

#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Coro.h"
#include "platform/Log.h"
#include "services/TerminalService.h"

#include <QProcess>
#include <QSignalSpy>

using namespace corvane;
using store::Ref;

namespace {

// Terminating is just recorded; the terminal stays in the list until the test takes it out.
class FakePanel : public TerminalPanelView
{
public:
    QList<Terminal> list;
    QList<QUuid> terminated;
    QList<Terminal> terminals() const override { return list; }
    void terminateSession(const QUuid &id) override { terminated << id; }
};

// Panels are keyed by workspace id, and the tests change them between reloads.
class FakeSource : public TerminalRegistrySource
{
public:
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> panels;
    std::vector<Ref<Chat>> chats;
    // Counts collections, not lookups: existingTerminalPanel leaves it alone, so stopping a
    // terminal does not by itself change the number. It is mutable because the counted method is
    // const.
    mutable int panelReads = 0;
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> workspaceTerminals() const override
    {
        ++panelReads;
        return panels;
    }
    std::vector<Ref<Chat>> sessionChats() const override { return chats; }
    std::shared_ptr<TerminalPanelView> existingTerminalPanel(const QUuid &id) const override
    {
        auto it = panels.find(id);
        return it == panels.end() ? nullptr : it->second;
    }
};

TerminalPanelView::Terminal terminal(const QString &name, const QDateTime &createdAt,
                                     std::optional<qint64> pid = {})
{
    // Each call makes a new id, so two terminals with the same name stay distinct. Without a pid
    // the terminal has no known shell process.
    return { QUuid::createUuid(), name, QUrl::fromLocalFile("/tmp"), createdAt, pid };
}

} // namespace

class TerminalServiceTest : public test::ServicesTest
{
protected:
    Ref<Workspace> addWorkspace(const QString &name, const Ref<Project> &project)
    {
        auto w
            = store::make<Workspace>(QUuid::createUuid(), name, m_clock.now(), m_clock.now(), 0,
                                     WorkspacePlanStatus {}, std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(w);
        // A null project leaves the relation unset, which some label tests depend on.
        if (project)
            w->setProject(project);
        return w;
    }
    Ref<Chat> addChat(const Ref<Workspace> &workspace, const Ref<Project> &project)
    {
        auto c = store::make<Chat>(QUuid::createUuid(), "c", m_clock.now(), 0, std::nullopt, std::nullopt,
                                   false, std::nullopt, std::nullopt);
        context().insert(c);
        if (workspace)
            c->setWorkspace(workspace);
        if (project)
            c->setProject(project);
        return c;
    }
    Ref<Project> addProject(const QString &name, std::optional<QString> color)
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), 0);
        context().insert(project);
        // Without a colour the project gets no profile at all, so an absent colour in the result
        // comes from a missing profile.
        if (color) {
            auto profile
                = store::make<Profile>(QUuid::createUuid(), "p", tempPath("p"), std::nullopt, color, 0,
                                       m_clock.now(), std::nullopt, std::nullopt, false, std::nullopt);
            context().insert(profile);
            project->setProfile(profile);
        }
        return project;
    }
    QList<TerminalInfo> collect(TerminalService &service)
    {
        // Runs the coroutine to its end, so a test can treat the collection as a plain call.
        return runBlocking(service.collectTerminals(), 10000);
    }

    FakeSource source;
};

// Covers where a terminal's labels come from: the workspace and its project first, then the chat's
// project, and a bare fallback when no live chat belongs to the workspace.
TEST_F(TerminalServiceTest, LabelsComeFromALiveChatOfTheWorkspace)
{
    const QDateTime t0 = m_clock.now();
    auto colored = addProject("Colored", QStringLiteral("#FF453A"));
    auto plain = addProject("Plain", std::nullopt);
    auto w1 = addWorkspace("W1", colored);
    auto w2 = addWorkspace("W2", nullptr); // no project: the chat's own one counts
    auto w3 = addWorkspace("W3", plain);
    auto w4 = addWorkspace("W4", colored); // no live chat
    // The null entry and the chat without a workspace match no panel and must be passed over. W4
    // gets no chat on purpose.
    source.chats = { nullptr, addChat(nullptr, colored), addChat(w1, nullptr), addChat(w2, plain),
                     addChat(w3, nullptr) };
    auto panel = [&](const Ref<Workspace> &w, QList<TerminalPanelView::Terminal> list) {
        auto p = std::make_shared<FakePanel>();
        p->list = list;
        source.panels[w->id()] = p;
    };
    // The creation offsets are 30, 10, 20, 40 and 5 seconds for a to e, so sorting by time gives
    // e, b, c, a, d and mixes the workspaces.
    panel(w1, { terminal("a", t0.addSecs(30)), terminal("b", t0.addSecs(10)) });
    panel(w2, { terminal("c", t0.addSecs(20)) });
    panel(w3, { terminal("d", t0.addSecs(40)) });
    panel(w4, { terminal("e", t0.addSecs(5)) });

    TerminalService service(source, &m_clock);
    const QList<TerminalInfo> list = collect(service);
    ASSERT_EQ(list.size(), 5);
    QStringList order;
    for (const auto &t : list)
        order << t.name;
    EXPECT_EQ(order, (QStringList { "e", "b", "c", "a", "d" })); // by creation, across workspaces

    const TerminalInfo &e = list[0];
    // W4 has a name and a coloured project, but without a live chat none of that is shown and the
    // fixed label takes its place.
    EXPECT_EQ(e.chatName, "Workspace");
    EXPECT_EQ(e.workspaceId, w4->id());
    EXPECT_FALSE(e.workspaceName || e.projectName || e.profileColorHex);
    const TerminalInfo &b = list[1];
    EXPECT_EQ(b.chatName, "W1");
    EXPECT_EQ(b.workspaceName, "W1");
    EXPECT_EQ(b.projectName, "Colored");
    EXPECT_EQ(b.profileColorHex, "#FF453A");
    EXPECT_EQ(list[2].projectName, "Plain"); // from the chat
    EXPECT_FALSE(list[2].profileColorHex);
    EXPECT_EQ(list[4].projectName, "Plain");
    EXPECT_FALSE(list[4].profileColorHex);

    const QList<TerminalInfo> again = collect(service);
    EXPECT_EQ(again[0].id, list[0].id);
    // Entry 0 is the terminal without a chat. Its chat id differs from one collection to the next,
    // so it cannot serve to recognise the terminal; the terminal's own id can.
    EXPECT_NE(again[0].chatId, list[0].chatId);
}

TEST_F(TerminalServiceTest, RunningMeansTheShellHasDescendants)
{
    QProcess idle; // a shell waiting at its prompt has no children
    idle.start("/bin/sleep", { "30" });
    QProcess busy; // a shell running a command
    // The trailing "true" keeps sh from replacing itself with sleep. As sleep is not the last
    // command, the shell has to wait for it as a child, and that child is what makes it count as
    // running.
    busy.start("/bin/sh", { "-c", "sleep 30; true" });
    ASSERT_TRUE(idle.waitForStarted() && busy.waitForStarted());
    auto w = addWorkspace("W", nullptr);
    auto p = std::make_shared<FakePanel>();
    // The rising creation times fix the order, so indices 0 to 3 below are idle, busy, none and
    // zero. A missing pid and pid 0 must both count as not running.
    p->list = { terminal("idle", m_clock.now(), idle.processId()),
                terminal("busy", m_clock.now().addSecs(1), busy.processId()),
                terminal("none", m_clock.now().addSecs(2)), terminal("zero", m_clock.now().addSecs(3), 0) };
    source.panels[w->id()] = p;

    TerminalService service(source, &m_clock);
    // waitForStarted says that sh runs, not that it has already started sleep, so the list is
    // collected again until the child appears.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto list = collect(service);
        return list.size() == 4 && list[1].isRunning;
    }));
    const auto list = collect(service);
    EXPECT_FALSE(list[0].isRunning);
    EXPECT_FALSE(list[2].isRunning);
    EXPECT_FALSE(list[3].isRunning);
    idle.kill();
    busy.kill();
    // Waits for the exit, so no QProcess is destroyed while its process still runs.
    idle.waitForFinished();
    busy.waitForFinished();
}

// Follows the number of panel reads through manual, periodic and delayed reloads. Each stage
// relies on the counts left by the one before it.
TEST_F(TerminalServiceTest, RefreshAutoRefreshAndStop)
{
    TerminalService service(source, &m_clock);
    QSignalSpy changed(&service, &TerminalService::terminalsChanged);
    // The second call falls into the loading of the first and must not start another read.
    service.refresh();
    service.refresh(); // one collection
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(source.panelReads, 1);
    EXPECT_TRUE(service.terminals().isEmpty());
    EXPECT_EQ(changed.count(), 1);

    service.startAutoRefresh(10);
    service.startAutoRefresh(10);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    // The second startAutoRefresh must not leave two timers behind, or each period would reload
    // twice.
    EXPECT_EQ(m_clock.pendingTimers(), 1);
    m_clock.advance(10'000);
    // The reads are one from refresh, one made at once when auto refresh starts, and one when the
    // 10 seconds are up.
    ASSERT_TRUE(test::waitUntil([&] { return source.panelReads == 3 && !service.isLoading(); }));
    service.stopAutoRefresh();
    EXPECT_FALSE(service.hasRefreshTask());

    auto w = addWorkspace("W", nullptr);
    auto p = std::make_shared<FakePanel>();
    p->list = { terminal("t", m_clock.now()) };
    source.panels[w->id()] = p;
    service.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading() && service.terminals().size() == 1; }));
    const TerminalInfo info = service.terminals()[0];
    // The log writes ids in upper case without braces, so the expected text is built the same way.
    const QString id = info.id.toString(QUuid::WithoutBraces).toUpper();

    LogCapture log;
    service.stopTerminal(info);
    EXPECT_EQ(p->terminated, (QList<QUuid> { info.id }));
    EXPECT_TRUE(log.contains("[TerminalService] stopTerminal called for t (id: " + id + ")"));
    EXPECT_TRUE(log.contains("[TerminalService] Found workspace panel, calling terminateSession(withId: " + id
                             + ")"));

    // The service still knows the terminal from its last collection, but its panel is gone, which
    // leads to the error branch.
    source.panels.clear();
    const int reads = source.panelReads;
    service.stopTerminal(info);
    EXPECT_TRUE(
        log.contains("[TerminalService] ERROR: No workspace terminal panel found for terminal " + id));
    // The reload after a stop is due at 500 ms: at 499 the count must stand still, and one more
    // millisecond sets it off.
    m_clock.advance(499);
    // Gives a reload that came too early the chance to run and be counted.
    test::processEvents();
    EXPECT_EQ(source.panelReads, reads);
    m_clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return source.panelReads == reads + 1 && !service.isLoading(); }))
        << source.panelReads << " " << reads << " " << service.isLoading();
    EXPECT_TRUE(service.terminals().isEmpty());
}
