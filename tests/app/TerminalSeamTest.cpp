// The application's session registry makes real terminal panels for workspaces.

#include "ProcessTable.h"
#include "TestSupport.h"

#include "app/ShellSeams.h"
#include "session/SessionManager.h"
#include "ui/terminals/TerminalPanelViewController.h"

#include <QCoreApplication>
#include <QDir>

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
    }
    void TearDown() override
    {
        SessionManager::setShared(nullptr);
        CorvaneTest::TearDown();
    }
    SessionManager m_manager;
};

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

} // namespace
