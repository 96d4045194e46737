// Two main windows on one workspace, each showing one of its chats. A chat is shown in one window
// only: its tab clicked in the other window brings forward the window that shows it, which keeps
// its session, and keeps showing it live when the window whose tab was clicked closes.


#include "IdleToolTest.h"
#include "InstalledAppPanels.h"
#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

class TwoWindowsOneWorkspaceTest : public IdleToolTest
{
protected:
    void SetUp() override
    {
        IdleToolTest::SetUp();
        auto project = addRepoProject();
        auto feature = addWorkspace(QStringLiteral("Feature"), project);
        featureId = feature->id();
        for (const QString &name : { QStringLiteral("First"), QStringLiteral("Second") }) {
            auto chat = addChat(name, project);
            chat->setWorkspace(feature);
            auto message = store::make<Message>(
                QUuid::createUuid(), MessageRole::user, name + QStringLiteral(" talk"),
                MessageContentType::text, std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt, true);
            context().insert(message);
            message->setChat(chat);
            (firstChatId.isNull() ? firstChatId : secondChatId) = chat->id();
        }
        feature->setActiveChatId(firstChatId);
        context().save();
        reopen();

        startIdleTool();
    }

    void TearDown() override
    {
        for (const QPointer<MainWindowController> &window : windows)
            delete window.data();
        windows.clear();
        stopIdleTool();
        IdleToolTest::TearDown();
    }

    // A window as the program makes one: taken down once it has closed.
    MainWindowController *openWindow(int index)
    {
        auto *window = new MainWindowController(m_container, index);
        QObject::connect(window, &MainWindowController::windowWillClose, window, &QObject::deleteLater);
        windows.push_back(window);
        window->splitViewController()->setAnimationDuration(0);
        window->showWindow();
        return window;
    }

    static ui::ChatViewController *chatView(MainWindowController *window)
    {
        return window->splitViewController()->chatViewController();
    }

    // The window shows the chat's rows, and the chat's session talks to this window.
    static bool showsLive(MainWindowController *window, const QUuid &chatId)
    {
        ui::ChatViewController *view = chatView(window);
        const QPointer<ChatSession> session = SessionManager::shared().existingSession(chatId);
        return view->currentChat() && view->currentChat()->id() == chatId
            && view->transcriptView()->isVisible() && view->transcriptView()->rowCount() > 0 && session
            && session->uiHandler() == static_cast<ChatSessionUIHandler *>(view);
    }

    static design::TabPillButton *tabOf(MainWindowController *window, const QUuid &chatId)
    {
        for (auto *pill : chatView(window)->view()->findChildren<design::TabPillButton *>())
            if (pill->isVisible() && pill->chat() && pill->chat()->id() == chatId)
                return pill;
        return nullptr;
    }

    QUuid featureId;
    QUuid firstChatId;
    QUuid secondChatId;
    std::vector<QPointer<MainWindowController>> windows;
};

TEST_F(TwoWindowsOneWorkspaceTest, AChatsTabInTheOtherWindowBringsForwardTheWindowThatShowsIt)
{
    const InstalledAppPanels panels;
    MainWindowController *first = openWindow(1);
    first->splitViewController()->showWorkspace(context().fetchFirst(Workspace::Keys::id == featureId));
    ASSERT_TRUE(waitUntil([&] { return showsLive(first, firstChatId); }, 30000));
    MainWindowController *second = openWindow(2);
    second->splitViewController()->showChat(context().fetchFirst(Chat::Keys::id == secondChatId));
    ASSERT_TRUE(waitUntil([&] { return showsLive(second, secondChatId); }, 30000));

    // The second chat's tab, clicked in the first window.
    first->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first->window()));
    design::TabPillButton *tab = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tab = tabOf(first, secondChatId)) != nullptr; }));
    QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == second->window(); }))
        << "the window showing it comes forward";
    processEvents(100);
    EXPECT_TRUE(showsLive(first, firstChatId));
    EXPECT_TRUE(showsLive(second, secondChatId));

    // The first window closed as a user closes it: the second goes on showing its chat, live.
    const QPointer<MainWindowController> closing(first);
    first->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first->window()));
    QTest::keyClick(first->window(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }, 30000));
    processEvents(100);
    EXPECT_TRUE(showsLive(second, secondChatId));
    EXPECT_EQ(second->splitViewController()->contentState().kind, ContentState::Kind::chat);
}
