// The registry of live sessions, panels and HEAD monitors, and its notifications.

#include "SessionTestSupport.h"
#include "WorkspaceServiceFakes.h"

#include "platform/Log.h"

using namespace corvane;
using namespace corvane::test;

class SessionManagerTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        SessionEnvironment environment = m_manager->environment();
        environment.makeTerminalPanel = [](const QString &) { return std::make_shared<FakePanel>(); };
        environment.makeHeadMonitor = [](const QString &dir) {
            auto monitor = std::make_shared<FakeMonitor>();
            monitor->directory = dir;
            return monitor;
        };
        m_manager->setEnvironment(environment);
    }
};

TEST_F(SessionManagerTest, OneSessionPerChatAndItsNotifications)
{
    ChatSession &first = *m_manager->session(m_chatId, "Fix login", "/w");
    ChatSession &second = *m_manager->session(m_chatId, "Other name", "/other");
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(m_manager->hasSession(m_chatId));
    EXPECT_EQ(m_manager->existingSession(m_chatId), &first);
    processEvents();
    EXPECT_EQ(notifications(SessionManager::chatSessionDidChange), QStringList({ "true" }));

    // Several changes in one turn post as many notifications, all with the latest state.
    first.setActivityState(ChatActivityState::processing);
    first.setActivityState(ChatActivityState::waitingForPermission);
    first.setActivityState(ChatActivityState::waitingForPermission);
    EXPECT_TRUE(notifications(SessionManager::chatActivityStateDidChange).isEmpty()); // asynchronous
    processEvents();
    EXPECT_EQ(notifications(SessionManager::chatActivityStateDidChange),
              QStringList({ "waitingForPermission", "waitingForPermission" }));
    EXPECT_EQ(m_manager->activityState(m_chatId), ChatActivityState::waitingForPermission);

    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(m_manager->activityState(unknown), ChatActivityState::idle);
    EXPECT_FALSE(m_manager->hasSession(unknown));
    m_posted.clear();
    m_manager->notifyActivityStateChanged(unknown);
    processEvents();
    EXPECT_TRUE(m_posted.isEmpty());

    LogCapture logs;
    m_manager->markChatActive(m_chatId);
    m_manager->closeSession(m_chatId);
    m_manager->closeSession(m_chatId);
    const QString prefix = m_chatId.toString(QUuid::WithoutBraces).toUpper().left(6);
    EXPECT_TRUE(
        logs.contains("[SessionManager] closeSession: Fix login (" + prefix + "), remaining sessions=0"));
    EXPECT_TRUE(logs.contains("[SessionManager] closeSession: no session found for " + prefix));
    EXPECT_FALSE(m_manager->isChatActive(m_chatId));
    processEvents();
    EXPECT_EQ(notifications(SessionManager::chatSessionDidChange), QStringList({ "false", "false" }));
}

TEST_F(SessionManagerTest, ActiveMarksRemoveSessionAndWorkspaceServices)
{
    m_manager->markChatActive(m_chatId);
    m_manager->markChatActive(m_chatId);
    m_manager->markChatInactive(m_chatId);
    EXPECT_FALSE(m_manager->isChatActive(m_chatId));

    m_manager->session(m_chatId, "Fix login", "/w");
    m_manager->markChatActive(m_chatId);
    auto removed = m_manager->removeSession(m_chatId);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(m_manager->isChatActive(m_chatId));
    EXPECT_EQ(m_manager->removeSession(m_chatId), nullptr);

    const QUuid workspace = QUuid::createUuid();
    auto panel = m_manager->terminalPanel(workspace, "/w");
    EXPECT_EQ(m_manager->terminalPanel(workspace, "/w"), panel);
    EXPECT_EQ(m_manager->existingTerminalPanel(workspace), panel);
    auto monitor = std::static_pointer_cast<FakeMonitor>(m_manager->gitMonitor(workspace, "/w"));
    EXPECT_EQ(m_manager->gitMonitor(workspace, "/elsewhere"), monitor);
    EXPECT_EQ(monitor->directory, "/w");
    EXPECT_EQ(monitor->started, 1);
    EXPECT_EQ(m_manager->removeGitMonitor(workspace), monitor);
    EXPECT_EQ(m_manager->removeTerminalPanel(workspace), panel);
    EXPECT_EQ(m_manager->existingTerminalPanel(workspace), nullptr);
}

TEST_F(SessionManagerTest, CloseAllEmptiesEverythingAndStopsTheWorkspaceServices)
{
    ChatSession &session = *m_manager->session(m_chatId, "Fix login", "/w");
    session.setUIHandler(&m_ui);
    session.handleText("streamed");
    m_clock.advance(10);
    session.handleText(" and more");
    session.handleText(" text");
    m_manager->markChatActive(m_chatId);
    const QUuid workspace = QUuid::createUuid();
    auto panel = std::static_pointer_cast<FakePanel>(m_manager->terminalPanel(workspace, "/w"));
    auto monitor = std::static_pointer_cast<FakeMonitor>(m_manager->gitMonitor(workspace, "/w"));

    m_manager->closeAll();
    EXPECT_TRUE(m_manager->allSessions().empty());
    EXPECT_TRUE(m_manager->allTerminalPanels().empty());
    EXPECT_FALSE(m_manager->isChatActive(m_chatId));
    EXPECT_EQ(panel->terminated, 1);
    EXPECT_EQ(monitor->stopped, 1);
    // Nothing streamed is lost, and the released session is never called back.
    m_ui.calls.clear();
    processEvents();
    EXPECT_TRUE(m_ui.calls.isEmpty());
    const auto messages = storedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->content(), "streamed and more text");
    EXPECT_TRUE(messages[0]->isComplete());
}

TEST_F(SessionManagerTest, OpenAndCloseAreSignalsAndTheNameFollowsARename)
{
    QStringList events;
    QObject::connect(m_manager.get(), &SessionManager::sessionOpened, [&](const QUuid &id) {
        events << "opened:" + QString::number(id == m_chatId);
    });
    QObject::connect(m_manager.get(), &SessionManager::sessionClosed, [&](const QUuid &id) {
        events << "closed:" + QString::number(id == m_chatId);
    });
    const QPointer<ChatSession> session = m_manager->session(m_chatId, "Fix login", "/w");
    m_manager->session(m_chatId, "Fix login", "/w");
    EXPECT_EQ(events, QStringList({ "opened:1" })); // at once, and once per session

    // The chat view renames the chat in its own context, saves, and posts the notification.
    auto context = m_container->newContext();
    context->fetchFirst(Chat::Keys::id == m_chatId)->setName("Fix signup");
    context->save();
    m_center.post(SessionManager::chatDidRename, { { "chatId", QVariant::fromValue(m_chatId) } });
    processEvents();
    EXPECT_EQ(session->chatName(), QString("Fix signup"));
    EXPECT_TRUE(session->logPrefix().contains("|Fix signup|"));

    // What the notifier hears uses the current name.
    session->handleComplete(agentResult("done", 0));
    EXPECT_EQ(m_notifier.events.last(), QString("completion:Fix signup"));

    m_manager->closeSession(m_chatId);
    EXPECT_EQ(events, QStringList({ "opened:1", "closed:1" }));
    EXPECT_TRUE(session.isNull());
}
