/*
 * Drives the terminal overview page and its rows against fake terminal panels, covering page
 * states, metric figures, row actions, the stop confirmation and refresh timing. The fixture owns
 * a fake source that a TerminalService reads. A test fills that source, shows the page or clicks
 * refresh, and waits for the result before it looks at the rows. Busy terminals are backed by real
 * /bin/sh processes, and time comes from a manual clock, so a delayed relist waits until the test
 * advances it.
 */
#include "TestSupport.h"

#include "model/Chat.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "services/ProcessIdentity.h"
#include "services/TerminalService.h"
#include "ui/agents/AgentsMetricCard.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/terminals/TerminalOverviewToolView.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace corvane;
using store::Ref;

namespace {

// Returns whatever list the test last set and records stop requests without acting on them. A
// terminal that was told to stop therefore stays listed until the test clears the list itself.
class FakePanel : public TerminalPanelView
{
public:
    QList<Terminal> list;
    QList<QUuid> terminated;
    QList<Terminal> terminals() const override { return list; }
    void terminateSession(const QUuid &id) override { terminated << id; }
};

// Tests add panels after the service has been built and expect the next refresh to find them, so
// the service has to read this same object.
class FakeSource : public TerminalRegistrySource
{
public:
    // Keyed by workspace id. A key that matches a listed chat's workspace gives its rows that
    // name, while an unmatched key still yields rows, tagged "Workspace".
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> panels;
    std::vector<Ref<Chat>> chats;
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> workspaceTerminals() const override { return panels; }
    std::vector<Ref<Chat>> sessionChats() const override { return chats; }
    // Looks in the same map as workspaceTerminals and answers null for an id without a panel; it
    // never creates one.
    std::shared_ptr<TerminalPanelView> existingTerminalPanel(const QUuid &id) const override
    {
        auto it = panels.find(id);
        return it == panels.end() ? nullptr : it->second;
    }
};

// Keeps the cards' order, so one list comparison checks both the figures and their places.
QStringList values(const TerminalOverviewToolView &page)
{
    QStringList list;
    for (AgentsMetricCard *card : page.metricCards())
        list << card->value();
    return list;
}

} // namespace

class TerminalsToolTest : public test::CorvaneTest
{
protected:
    void TearDown() override
    {
        // Each shell is killed and waited for before its QProcess is deleted, because destroying
        // one that still runs makes Qt warn and kill it there.
        for (QProcess *process : std::as_const(m_processes)) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
        m_container.reset();
        CorvaneTest::TearDown();
    }

    // Opens the store on first use, so a test that adds no workspace opens none. The manual clock
    // goes in here, which gives the store and the service the same time.
    store::ModelContext &context()
    {
        if (!m_container) {
            store::ContainerOptions options;
            options.clock = &m_clock;
            m_container = openModelContainer(options).container;
        }
        return m_container->mainContext();
    }

    // A workspace with a live chat, in a project when named.
    Ref<Workspace> addWorkspace(const QString &name, const QString &projectName = {})
    {
        auto workspace
            = store::make<Workspace>(QUuid::createUuid(), name, m_clock.now(), m_clock.now(), 0,
                                     WorkspacePlanStatus {}, std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(workspace);
        if (!projectName.isEmpty()) {
            auto project = store::make<Project>(projectName, QUrl::fromLocalFile(tempPath(projectName)), 0);
            context().insert(project);
            workspace->setProject(project);
        }
        auto chat = store::make<Chat>(QUuid::createUuid(), "c", m_clock.now(), 0, std::nullopt, std::nullopt,
                                      false, std::nullopt, std::nullopt);
        context().insert(chat);
        chat->setWorkspace(workspace);
        // The service is built from the source and the clock, so a chat has to be listed here as
        // well as stored for a refresh to find it.
        source.chats.push_back(chat);
        return workspace;
    }

    // A shell running a command: it has a child process.
    qint64 busyShell()
    {
        auto *process = new QProcess;
        // The trailing "true" keeps the shell alive as a parent. Given "sleep 30" alone, many
        // shells replace themselves with that last command, and there would be no child process to
        // find.
        process->start("/bin/sh", { "-c", "sleep 30; true" });
        EXPECT_TRUE(process->waitForStarted());
        m_processes << process;
        // Running once its command has started under it.
        EXPECT_TRUE(test::waitUntil(
            [process] { return !ProcessIdentity::descendantPIDs(process->processId()).isEmpty(); }));
        // This is the shell's own id, not that of the sleep below it; the terminal counts as
        // running because the shell has a descendant.
        return process->processId();
    }

    // The page comes back hidden and has not scanned yet; the caller shows it. Tests hold it in a
    // local, so it is gone before the source, clock and window state passed in here.
    std::unique_ptr<TerminalOverviewToolView> makePage()
    {
        auto page
            = std::make_unique<TerminalOverviewToolView>(&windowState, new TerminalService(source, &m_clock));
        page->resize(700, 500);
        return page;
    }

    static void waitLoaded(TerminalOverviewToolView &page)
    {
        // With nothing loading this returns at once, so call it after a show or a refresh click. A
        // timeout fails the test but leaves only this helper, and the caller goes on.
        ASSERT_TRUE(test::waitUntil([&] { return !page.terminalService()->isLoading(); }));
    }

    ManualClock m_clock;
    std::shared_ptr<store::ModelContainer> m_container;
    QList<QProcess *> m_processes;
    FakeSource source;
    WindowStateModel windowState;
};

TEST_F(TerminalsToolTest, StatesCountsAndRows)
{
    auto page = makePage();
    // Before the first refresh: the empty state, no counts.
    EXPECT_EQ(page->content()->currentWidget()->objectName(), "emptyState");
    EXPECT_TRUE(page->metricStrip()->isHidden());
    QStringList emptyTexts;
    for (QLabel *label : page->content()->currentWidget()->findChildren<QLabel *>())
        emptyTexts << label->text();
    EXPECT_TRUE(emptyTexts.contains("No Active Terminals"));
    EXPECT_TRUE(emptyTexts.contains("Open a terminal in any chat to see it here."));

    // Coming on screen scans at once: the loading state while the list is empty.
    page->show();
    EXPECT_EQ(page->content()->currentWidget()->objectName(), "loadingState");
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    waitLoaded(*page);
    EXPECT_EQ(page->content()->currentWidget()->objectName(), "emptyState");
    EXPECT_TRUE(page->refreshButton()->isEnabled());

    // Two terminals in one project (one running a command), one in a workspace without a project.
    const auto alpha = addWorkspace("Feature", "Alpha");
    auto alphaPanel = std::make_shared<FakePanel>();
    // The times rise by one second from terminal to terminal, in the order the rows are expected.
    // Panels sit under random ids, so the map's own order changes from run to run.
    alphaPanel->list
        = { { QUuid::createUuid(), "Terminal 1", QUrl::fromLocalFile("/tmp"), m_clock.now(), {} },
            { QUuid::createUuid(), "Dev Server", QUrl::fromLocalFile("/tmp"), m_clock.now().addSecs(1),
              busyShell() } };
    source.panels[alpha->id()] = alphaPanel;
    auto loosePanel = std::make_shared<FakePanel>();
    loosePanel->list = {
        { QUuid::createUuid(), "Terminal 1", QUrl::fromLocalFile("/tmp"), m_clock.now().addSecs(2), {} }
    };
    // This key belongs to no stored workspace, so its row has to fall back to the tag "Workspace"
    // and hide the project badge.
    source.panels[QUuid::createUuid()] = loosePanel;

    page->refreshButton()->click();
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    waitLoaded(*page);
    ASSERT_EQ(page->rows().size(), 3);
    EXPECT_EQ(page->content()->currentWidget()->objectName(), "terminalList");
    EXPECT_FALSE(page->metricStrip()->isHidden());
    // Both panels add to the first figure: two terminals plus one gives 3.
    EXPECT_EQ(values(*page), QStringList({ "3", "1", "1" }));

    const struct {
        const char *name;
        const char *tag;
        bool badge;
        bool stoppable;
    } rows[] = { { "Terminal 1", "Feature", true, false },
                 { "Dev Server", "Feature", true, true },
                 { "Terminal 1", "Workspace", false, false } };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TerminalRowView *row = page->rows()[i];
        EXPECT_EQ(row->terminal().name, rows[i].name);
        EXPECT_EQ(row->tagLabel()->text(), rows[i].tag);
        EXPECT_EQ(!row->projectBadge()->isHidden(), rows[i].badge);
        EXPECT_EQ(row->stopButton()->isEnabled(), rows[i].stoppable);
        // isHidden reads the button's own flag. isVisible would be false here for the running
        // terminal too, because the actions around the button are still hidden.
        EXPECT_EQ(row->stopButton()->isHidden(), !rows[i].stoppable);
        EXPECT_EQ(row->openButton()->toolTip(), "Open workspace");
        // The actions show while the pointer is over the row.
        EXPECT_TRUE(row->actions()->isHidden());
        row->setHovered(true);
        EXPECT_FALSE(row->actions()->isHidden());
        // Hovering reveals the actions but must not bring back the stop button of an idle
        // terminal.
        EXPECT_EQ(row->stopButton()->isHidden(), !rows[i].stoppable);
        row->setHovered(false);
    }

    // A refresh keeps each terminal's row (and its hover).
    TerminalRowView *kept = page->rows()[1];
    // Hover serves as a mark that a newly built row would not carry, so the check below does not
    // rest on the pointer alone.
    kept->setHovered(true);
    page->refreshButton()->click();
    waitLoaded(*page);
    EXPECT_EQ(page->rows()[1], kept);
    EXPECT_TRUE(kept->isHovered());
}

TEST_F(TerminalsToolTest, OpenButtonGoesToTheWorkspaceElseTheChat)
{
    const QUuid workspaceId = QUuid::createUuid();
    const QUuid chatId = QUuid::createUuid();
    // The chat id is set in both cases, so the first one also shows that a workspace wins over a
    // chat.
    const struct {
        bool hasWorkspace;
        const char *tooltip;
    } cases[] = { { true, "Open workspace" }, { false, "Open chat" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tooltip);
        TerminalInfo info;
        info.id = QUuid::createUuid();
        info.name = "Terminal 1";
        info.workingDirectory = QUrl::fromLocalFile("/tmp");
        info.chatId = chatId;
        info.chatName = "Chat";
        if (c.hasWorkspace)
            info.workspaceId = workspaceId;
        TerminalRowView row(info, nullptr);
        // Both signals are watched, so a click that emits the right one and also the wrong one
        // fails.
        QSignalSpy workspaces(&row, &TerminalRowView::navigateToWorkspaceRequested);
        QSignalSpy chats(&row, &TerminalRowView::navigateToChatRequested);
        row.resize(600, 60);
        row.show();
        row.setHovered(true);
        // The simulated click goes to the button on screen, so the row is shown and hovered first
        // and the button must be truly visible.
        ASSERT_TRUE(test::waitUntil([&] { return row.openButton()->isVisible(); }));
        EXPECT_EQ(row.openButton()->toolTip(), c.tooltip);
        QTest::mouseClick(row.openButton(), Qt::LeftButton);
        ASSERT_EQ(workspaces.count(), c.hasWorkspace ? 1 : 0);
        ASSERT_EQ(chats.count(), c.hasWorkspace ? 0 : 1);
        EXPECT_EQ((c.hasWorkspace ? workspaces : chats).at(0).at(0).toUuid(),
                  c.hasWorkspace ? workspaceId : chatId);
    }

    // On the page, a listed row's open button is reported by the page.
    const auto workspace = addWorkspace("Feature", "Alpha");
    auto panel = std::make_shared<FakePanel>();
    panel->list = { { QUuid::createUuid(), "Dev Server", QUrl::fromLocalFile("/tmp"), m_clock.now(), {} } };
    // The panel is in place before the page exists, so the scan started by show finds it without a
    // refresh click.
    source.panels[workspace->id()] = panel;
    auto page = makePage();
    QSignalSpy opened(page.get(), &TerminalOverviewToolView::navigateToWorkspaceRequested);
    page->show();
    ASSERT_TRUE(test::waitUntil([&] { return page->rows().size() == 1; }));
    TerminalRowView *row = page->rows()[0];
    row->setHovered(true);
    ASSERT_TRUE(test::waitUntil([&] { return row->openButton()->isVisible(); }));
    QTest::mouseClick(row->openButton(), Qt::LeftButton);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toUuid(), workspace->id());
}

TEST_F(TerminalsToolTest, StopAsksFirstAndCancelLeavesTheTerminal)
{
    const auto workspace = addWorkspace("Feature", "Alpha");
    auto panel = std::make_shared<FakePanel>();
    const QUuid id = QUuid::createUuid();
    panel->list = { { id, "Dev Server", QUrl::fromLocalFile("/tmp"), m_clock.now(), busyShell() } };
    source.panels[workspace->id()] = panel;
    auto page = makePage();
    page->show();
    // A listed row is not enough: stop is enabled only for a running terminal, so the wait covers
    // both.
    ASSERT_TRUE(
        test::waitUntil([&] { return page->rows().size() == 1 && page->rows()[0]->terminal().isRunning; }));
    TerminalRowView *row = page->rows()[0];

    // Cancel goes first, which proves that the list of stopped ids is still empty before the
    // confirming round adds its one id.
    for (const bool confirm : { false, true }) {
        SCOPED_TRACE(confirm);
        // click() needs an enabled button but not a visible one, so no hover is needed here. It
        // must return with the box still open, since the next lines work on that box.
        row->stopButton()->click();
        QMessageBox *box = row->stopConfirmation();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Stop Dev Server?");
        EXPECT_EQ(box->informativeText(), "This will stop the running process and close the Dev Server tab.");
        auto *stop = box->findChild<QPushButton *>("stopProcess");
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->text(), "Stop Process");
        EXPECT_EQ(box->buttonRole(stop), QMessageBox::DestructiveRole);
        if (confirm)
            stop->click();
        else
            box->button(QMessageBox::Cancel)->click();
        // The row drops its box once it is dismissed. Waiting for that lets the next round start
        // without an old box.
        ASSERT_TRUE(test::waitUntil([&] { return !row->stopConfirmation(); }));
        EXPECT_EQ(panel->terminated, confirm ? QList<QUuid> { id } : QList<QUuid> {});
    }
    // The service lists again half a second later.
    EXPECT_EQ(page->rows().size(), 1);
    // Stands in for the closed tab, as the fake keeps its list after a stop. It is emptied before
    // the clock moves, so the relist set off by the 500 ms advance finds nothing.
    panel->list.clear();
    m_clock.advance(500);
    ASSERT_TRUE(test::waitUntil([&] { return page->rows().isEmpty(); }));
}

TEST_F(TerminalsToolTest, RefreshesOnlyWhileOnScreenAndSidebarButtonFollowsTheSidebar)
{
    auto page = makePage();
    EXPECT_FALSE(page->terminalService()->hasRefreshTask());
    page->show();
    EXPECT_TRUE(page->terminalService()->hasRefreshTask());
    waitLoaded(*page);
    page->hide();
    EXPECT_FALSE(page->terminalService()->hasRefreshTask());
    // A second show has to start refreshing again after the hide ended it, so the task is not a
    // one-time start.
    page->show();
    EXPECT_TRUE(page->terminalService()->hasRefreshTask());

    // Both states are set explicitly, so the check does not depend on how the sidebar starts. The
    // button is offered only while the sidebar is collapsed.
    windowState.setIsSidebarCollapsed(false);
    EXPECT_TRUE(page->sidebarButton()->isHidden());
    windowState.setIsSidebarCollapsed(true);
    EXPECT_FALSE(page->sidebarButton()->isHidden());
    QSignalSpy toggles(page.get(), &TerminalOverviewToolView::toggleSidebarRequested);
    QTest::mouseClick(page->sidebarButton(), Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 1);
}

TEST_F(TerminalsToolTest, ALongFolderIsElidedInTheMiddle)
{
    TerminalInfo info;
    info.id = QUuid::createUuid();
    info.name = "Terminal 1";
    // 10 characters, 20 times 22, and 3 more make 453, far too many for a row 400 pixels wide.
    const QString path = "/home/dev/" + QString("very-long-folder-name/").repeated(20) + "end";
    info.workingDirectory = QUrl::fromLocalFile(path);
    TerminalRowView row(info, nullptr);
    row.resize(400, 80);
    row.show();
    // Read straight after show without waiting, so the text must already be shortened to the
    // label's width by then.
    const QString shown = row.pathLabel()->text();
    EXPECT_TRUE(shown.startsWith("/home/dev/"));
    EXPECT_TRUE(shown.endsWith("end"));
    // U+2026 is the single ellipsis character; three separate dots would not match. With the start
    // and the end both kept, the cut has to lie between them.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(row.pathLabel()->font()).horizontalAdvance(shown), row.pathLabel()->width());
}
