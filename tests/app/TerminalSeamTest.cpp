// The application's session registry makes real terminal panels for workspaces.

#include "ProcessTable.h"
#include "TestSupport.h"

#include "app/ShellSeams.h"
#include "services/ProcessIdentity.h"
#include "session/SessionManager.h"
#include "ui/sidebar/SidebarSessions.h"
#include "ui/terminals/TerminalPanelViewController.h"
#include "ui/terminals/TerminalProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <functional>

#include <signal.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class TerminalSeamTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        QDir().mkpath(tempPath("workspace"));
        SessionManager::setShared(&m_manager);
        m_manager.setEnvironment(applicationSessionEnvironment());
        // The terminals run /bin/sh, so no login profile of the machine's account is read.
        m_oldShell = qgetenv("SHELL");
        qputenv("SHELL", "/bin/sh");
    }
    void TearDown() override
    {
        qputenv("SHELL", m_oldShell);
        SessionManager::setShared(nullptr);
        CorvaneTest::TearDown();
    }
    SessionManager m_manager;
    QByteArray m_oldShell;
};

// Holds the terminals' worker thread until destroyed, so whatever runs on the main thread meanwhile
// happens before any process is listed.
class HeldWorker
{
public:
    HeldWorker()
    {
        terminalProcessWorker().start([this] {
            m_holding.release();
            m_release.acquire();
        });
        m_holding.acquire();
    }
    ~HeldWorker() { m_release.release(); }

private:
    QSemaphore m_holding;
    QSemaphore m_release;
};

QByteArray commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ').trimmed() : QByteArray();
}

TEST_F(TerminalSeamTest, AWorkspaceGetsAPanelWhoseTerminalsTheOverviewSeesAndArchivingEnds)
{
    const QUuid workspace = QUuid::createUuid();
    const auto panel = m_manager.terminalPanel(workspace, tempPath("workspace"));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->widget());
    panel->addSessionIfEmpty();
    panel->addSessionIfEmpty();

    const auto views = SessionTerminalRegistry::shared().workspaceTerminals();
    ASSERT_EQ(views.count(workspace), 1u);
    qint64 shell = 0;
    ASSERT_TRUE(waitUntil([&] {
        const auto terminals = views.at(workspace)->terminals();
        shell = terminals.value(0).shellPid.value_or(0);
        return terminals.size() == 1 && shell > 1;
    }));
    EXPECT_EQ(views.at(workspace)->terminals().value(0).name, QStringLiteral("Terminal 1"));

    SessionArchiveRegistry archive;
    archive.closeTerminalPanel(workspace);
    EXPECT_FALSE(m_manager.existingTerminalPanel(workspace));
    // The terminal's pty closes with its widget, which goes by a deferred delete as in the event loop.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return processEnded(shell);
    }));
}

// Jobs that ignore the hang-up and SIGTERM, or run under nohup, end with their terminal on every
// road that ends a workspace's terminals, also when the panel is released right after (before the
// worker has listed anything), and nothing else is signalled.
TEST_F(TerminalSeamTest, EveryRoadThatEndsTerminalsEndsAllTheirJobsThoughThePanelGoesAtOnce)
{
    struct Road {
        const char *name;
        std::function<void(SessionManager &, const QUuid &)> end;
    };
    const Road roads[] = {
        { "archive",
          [](SessionManager &, const QUuid &id) { SessionArchiveRegistry().closeTerminalPanel(id); } },
        { "Close Sessions and project removal",
          [](SessionManager &manager, const QUuid &id) { sidebar::closeWorkspaceServices(manager, id); } },
        { "quit", [](SessionManager &manager, const QUuid &) { manager.closeAll(); } },
    };
    QProcess bystander;
    bystander.start(QStringLiteral("sleep"), { QStringLiteral("4320") });
    ASSERT_TRUE(bystander.waitForStarted());

    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        const QUuid workspace = QUuid::createUuid();
        auto panel = std::dynamic_pointer_cast<TerminalPanelViewController>(
            m_manager.terminalPanel(workspace, tempPath("workspace")));
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->widget());
        panel->addSessionIfEmpty();
        TerminalViewController *terminal = panel->controller(*panel->activeSessionId());
        qint64 shell = 0;
        ASSERT_TRUE(waitUntil([&] {
            shell = terminal->shellPid().value_or(0);
            return shell > 1;
        }));
        terminal->runCommand(QStringLiteral("(trap '' HUP TERM; exec sleep 4321) & "
                                            "nohup sleep 4322 >/dev/null 2>&1 & sleep 4323 &"));
        QList<qint64> jobs;
        ASSERT_TRUE(waitUntil(
            [&] {
                jobs.clear();
                for (const qint64 pid : ProcessIdentity::descendantPIDs(shell)) {
                    if (commandLine(pid).startsWith("sleep 432"))
                        jobs << pid;
                }
                return jobs.size() == 3;
            },
            15000));
        panel.reset();

        {
            HeldWorker worker;
            road.end(m_manager, workspace);
            EXPECT_FALSE(m_manager.existingTerminalPanel(workspace));
            // Whatever the released panel would let go of goes now, before anything was listed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        const QList<qint64> all = QList<qint64> { shell } + jobs;
        EXPECT_TRUE(waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return std::all_of(all.cbegin(), all.cend(), [](qint64 pid) { return processEnded(pid); });
            },
            15000));
        for (const qint64 pid : all) {
            if (!processEnded(pid))
                ::kill(pid_t(pid), SIGKILL); // not left behind for the next road
        }
        EXPECT_EQ(bystander.state(), QProcess::Running);
    }
    bystander.kill();
    bystander.waitForFinished();
}

} // namespace
