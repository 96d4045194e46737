// Terminals through the window: Show Terminal opens "Terminal 1", a project action runs in a
// session of its own, the Terminals tool lists it running and stops it after asking, and
// archiving the workspace leaves no shell behind. Real store, git, shells and fake agent tools.

#include "OpenChatWindow.h"
#include "AppTestSupport.h"
#include "FakeAgentTool.h"
#include "ProcessTable.h"

#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/ShellSeams.h"
#include "app/WindowCommand.h"
#include "model/ProjectAction.h"
#include "model/TerminalSession.h"
#include "platform/Coro.h"
#include "services/ProcessIdentity.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoNSButton.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/terminals/TerminalOverviewToolView.h"
#include "ui/terminals/TerminalPanelViewController.h"
#include "ui/terminals/TerminalSessionRowView.h"

#include <QDir>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

// Drives one workspace's terminals through the real main window and judges the outcome by live
// process ids as well as by what the panel and tool show. The fixture builds a git repository, a
// saved project with one action, a workspace and a chat, then installs its own session manager and
// tool locator as the shared ones. The test runs as one chain, each step using the panel, session
// ids and shell pids gathered by the steps before it. Teardown runs the other way: window first,
// then sessions, then the shared pointers.
class TerminalsRoadTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        // The terminals run /bin/sh, so no login profile of the machine's account is read.
        m_oldShell = qgetenv("SHELL");
        qputenv("SHELL", "/bin/sh");
        repo = tempPath("repo");
        QDir().mkpath(repo);
        QProcess git;
        git.setWorkingDirectory(repo);
        git.start(
            QStringLiteral("git"),
            { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
        // A failed assertion here leaves SetUp at once, with the tool, sessions and window still
        // null, which is why TearDown tests sessions before using it.
        ASSERT_TRUE(git.waitForFinished());
        ASSERT_EQ(git.exitCode(), 0);

        fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
        ToolLocator::setShared(fakeTool->locator());
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());
        sessions->setEnvironment(applicationSessionEnvironment());
        connectArchiveSeams();

        project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        project->setCreatedAt(QDateTime::currentDateTimeUtc());
        context().insert(project);
        // The command sleeps for 1000 seconds, far longer than the waits below, so the action ends
        // because it is stopped and not by itself.
        auto action = store::make<ProjectAction>(QStringLiteral("Serve"), QStringLiteral("play.fill"),
                                                 QStringLiteral("sleep 1000"), 0);
        context().insert(action);
        action->setProject(project);
        workspace = addWorkspace(QStringLiteral("Feature"), project);
        chat = addChat(QStringLiteral("Fix login"), project);
        chat->setWorkspace(workspace);
        context().save();
    }

    // The window goes while the sessions it shows still exist, and closeAll runs while the manager
    // is still the shared one. The shared pointer is cleared before the manager is destroyed, so
    // it never dangles.
    void TearDown() override
    {
        window.reset();
        if (sessions)
            sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        ToolLocator::setShared(nullptr);
        qputenv("SHELL", m_oldShell);
        AppStoreTest::TearDown();
    }

    ui::ChatViewController *showChat() { return openWindowOnChat(window, m_container, chat); }

    // Polls because the shell starts some time after its session is listed. A missing controller
    // or pid counts as 0, and 0 is also what a timed-out wait can return, so a caller that needs a
    // real shell has to check for more than 1.
    static qint64 shellOf(TerminalPanelViewController &panel, const QUuid &sessionId)
    {
        qint64 pid = 0;
        waitUntil([&] {
            TerminalViewController *terminal = panel.controller(sessionId);
            pid = terminal ? terminal->shellPid().value_or(0) : 0;
            return pid > 1;
        });
        return pid;
    }

    // Keeps the panel's order, so comparing the list also checks which session comes first.
    static QStringList names(const TerminalPanelViewController &panel)
    {
        QStringList list;
        for (const auto &session : panel.sessions())
            list << session->name;
        return list;
    }

    QString repo;
    QByteArray m_oldShell;
    std::unique_ptr<test::FakeAgentTool> fakeTool;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<MainWindowController> window;
    store::Ref<Project> project;
    store::Ref<Workspace> workspace;
    store::Ref<Chat> chat;
};

TEST_F(TerminalsRoadTest, ShowTerminalActionToolStopAndArchiveLeaveNoShell)
{
    ui::ChatViewController *chatView = showChat();
    ASSERT_TRUE(chatView);
    MainSplitViewController *split = window->splitViewController();

    // Show Terminal: the workspace's panel with its first session.
    split->perform(WindowCommand::toggleTerminalMenu);
    // The lookup goes by workspace id and the result is cast to the concrete panel, whose sessions
    // and controllers the test reads. This shared pointer also keeps the panel alive after
    // archiving, for the last checks.
    const auto panel = std::dynamic_pointer_cast<TerminalPanelViewController>(
        sessions->existingTerminalPanel(workspace->id()));
    ASSERT_TRUE(panel);
    EXPECT_EQ(names(*panel), QStringList({ "Terminal 1" }));
    EXPECT_TRUE(workspace->isTerminalVisible());
    const QUuid firstId = panel->sessions()[0]->id;
    const qint64 firstShell = shellOf(*panel, firstId);
    ASSERT_GT(firstShell, 1);

    // The header's project action runs in a new session named after it; its dot turns green.
    ASSERT_EQ(chatView->header()->actionButtons().size(), 1);
    chatView->header()->actionButtons()[0]->click();
    // Asserted, not just expected, because the next line indexes the second session.
    ASSERT_EQ(names(*panel), QStringList({ "Terminal 1", "Serve" }));
    const QUuid serveId = panel->sessions()[1]->id;
    EXPECT_EQ(panel->activeSessionId(), serveId);
    const qint64 serveShell = shellOf(*panel, serveId);
    ASSERT_TRUE(waitUntil([&] { return panel->sessions().size() == 2 && panel->sessions()[1]->isRunning; }));
    // List rows follow the session order: row 1 is Serve and must be running, row 0 is the idle
    // Terminal 1.
    const QAbstractItemModel *rows = panel->listView()->model();
    EXPECT_TRUE(rows->index(1, 0).data(TerminalSessionRowView::RunningRole).toBool());
    EXPECT_FALSE(rows->index(0, 0).data(TerminalSessionRowView::RunningRole).toBool());
    QList<qint64> serving;
    // The action's processes are found as descendants of its shell, so their pids are taken now:
    // once the shell has died, that ancestry can no longer be followed.
    ASSERT_TRUE(waitUntil([&] {
        serving = ProcessIdentity::descendantPIDs(serveShell);
        return !serving.isEmpty();
    }));
    // No children under the first shell shows that the action did not run in the terminal already
    // open.
    EXPECT_TRUE(ProcessIdentity::descendantPIDs(firstShell).isEmpty());

    // The Terminals tool lists both, the action's as running.
    split->showTool(QStringLiteral("terminals"));
    TerminalOverviewToolView *page = window->window()->findChild<TerminalOverviewToolView *>();
    ASSERT_TRUE(page);
    TerminalRowView *serveRow = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Cleared on every poll, so a row found in an earlier pass is not kept after the page has
        // replaced its rows.
        serveRow = nullptr;
        for (TerminalRowView *row : page->rows()) {
            if (row->terminal().id == serveId && row->terminal().isRunning)
                serveRow = row;
        }
        return page->rows().size() == 2 && serveRow;
    }));
    EXPECT_EQ(serveRow->terminal().name, QStringLiteral("Serve"));
    EXPECT_TRUE(serveRow->stopButton()->isEnabled());

    // Stop Process, after the confirmation, ends the action and closes its tab.
    serveRow->stopButton()->click();
    // The click returns with the confirmation still open, so the test can fetch the box and press
    // its button itself.
    QMessageBox *box = serveRow->stopConfirmation();
    ASSERT_TRUE(box);
    auto *stop = box->findChild<QPushButton *>(QStringLiteral("stopProcess"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop Process"));
    stop->click();
    const QList<qint64> stopped = QList<qint64> { serveShell } + serving;
    EXPECT_TRUE(waitUntil([&] {
        // Deferred deletes are sent by hand since a plain turn of events may hold them back, and a
        // terminal's shell can live until its widget is deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(stopped.cbegin(), stopped.cend(), [](qint64 pid) { return processEnded(pid); });
    }));
    EXPECT_TRUE(waitUntil([&] { return names(*panel) == QStringList({ "Terminal 1" }); }));
    // Stopping Serve must leave the other terminal's shell alone; its survival also makes the
    // final check meaningful, as archiving then has a live shell to end.
    EXPECT_FALSE(processEnded(firstShell));

    // Archiving the workspace ends its terminals: no shell is left.
    runBlocking(split->sidebarModel()->archiveWorkspace(workspace), 30000);
    EXPECT_FALSE(sessions->existingTerminalPanel(workspace->id()));
    // The manager has let go of the panel, yet the test's own pointer can still show that its
    // sessions were emptied.
    EXPECT_TRUE(panel->sessions().empty());
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return processEnded(firstShell);
    }));
}
