// A text-size change, made through the setting the Appearance page writes, over a long chat in the
// real main window: a view at the end stays at the end, a reader scrolled up keeps the row at the
// top and the place in it, and every row is as tall as a fresh visit of the chat measures it, so
// the last reply is reached whole with nothing blank below it.


#include "IdleToolTest.h"
#include "InstalledAppPanels.h"
#include "LongReplies.h"
#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/DesignTokens.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/TranscriptView.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollBar>

#include <cmath>
#include <map>

using namespace corvane;
using namespace corvane::test;
using corvane::transcript::TranscriptView;

class TextSizePlaceTest : public IdleToolTest
{
protected:
    void SetUp() override
    {
        IdleToolTest::SetUp();
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        design::DesignScale::shared().reload();
        auto project = addRepoProject();
        auto workspace = addWorkspace(QStringLiteral("Feature"), project);
        auto longChat = addChat(QStringLiteral("Long"), project);
        longChat->setWorkspace(workspace);
        longChatId = longChat->id();
        for (int turn = 0; turn < turns; ++turn) {
            addLine(longChat, MessageRole::user, QStringLiteral("section %1: what next?").arg(turn),
                    100'000 - turn * 10);
            addLine(longChat, MessageRole::assistant, replyParagraphs(600 + (turn % 7) * 150), 100'000 - turn * 10 - 5);
        }
        auto other = addChat(QStringLiteral("Other"), project);
        other->setWorkspace(workspace);
        otherChatId = other->id();
        addLine(other, MessageRole::user, QStringLiteral("a short talk"), 10);
        workspace->setActiveChatId(longChatId);
        context().save();

        startIdleTool();
    }

    void TearDown() override
    {
        window.reset();
        stopIdleTool();
        AppSettings::setShared(nullptr);
        settings.reset();
        design::DesignScale::shared().setTextSizeScale(1.0);
        IdleToolTest::TearDown();
    }

    void addLine(const store::Ref<Chat> &chat, MessageRole role, const QString &text, int secondsAgo)
    {
        auto message
            = store::make<Message>(QUuid::createUuid(), role, text, MessageContentType::text, std::nullopt,
                                   QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), std::nullopt, true);
        context().insert(message);
        message->setChat(chat);
    }

    // Shows the chat in the window and waits until its rows near the screen are measured.
    ui::ChatViewController *show(const QUuid &chatId)
    {
        MainSplitViewController *split = window->splitViewController();
        split->showChat(context().fetchFirst(Chat::Keys::id == chatId));
        ui::ChatViewController *chatView = split->chatViewController();
        EXPECT_TRUE(waitUntil([&] { return chatView->currentChat() && chatView->currentChat()->id() == chatId && calm(chatView); },
                              60000));
        return chatView;
    }

    static bool calm(ui::ChatViewController *chatView)
    {
        QCoreApplication::processEvents();
        TranscriptView *view = chatView->transcriptView();
        return !chatView->isTranscriptLoading() && !chatView->displayItems().empty() && view->isVisible()
            && !view->hasPendingRefinement();
    }

    // The heights of the rows wholly on screen once the view stands at the end of its range (a
    // long reply cut by the top lays out only what shows and carries an estimate for the rest).
    static std::map<int, qreal> heightsAtTheEnd(ui::ChatViewController *chatView)
    {
        TranscriptView *view = chatView->transcriptView();
        EXPECT_TRUE(waitUntil([&] {
            QScrollBar *bar = view->verticalScrollBar();
            bar->setValue(bar->maximum());
            return calm(chatView) && bar->value() == bar->maximum();
        }));
        std::map<int, qreal> heights;
        const auto [first, last] = view->visibleRange();
        for (int row = first; row >= 0 && row <= last; ++row) {
            const qreal top = view->rowTop(row) - view->scrollOffset();
            if (top >= 0 && top + view->rowHeight(row) <= view->viewport()->height())
                heights[row] = view->rowHeight(row);
        }
        return heights;
    }

    static constexpr int turns = 120;
    std::unique_ptr<AppSettings> settings;
    QUuid longChatId;
    QUuid otherChatId;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(TextSizePlaceTest, ATextSizeChangeKeepsThePlaceAndEveryRowReachable)
{
    const InstalledAppPanels panels;
    window = std::make_unique<MainWindowController>(m_container, 1);
    window->splitViewController()->setAnimationDuration(0);
    window->showWindow();

    const struct {
        const char *name;
        double from;
        double to;
        int topRow; // the row the reader scrolled to, or -1 for the end
    } cases[] = {
        { "100 % to 140 % at the end", 1.0, 1.4, -1 },
        { "150 % to 100 % at the end", 1.5, 1.0, -1 },
        { "100 % to 140 % scrolled up", 1.0, 1.4, 72 },
        { "150 % to 100 % scrolled up", 1.5, 1.0, 150 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings->setTextSizeScale(c.from);
        show(otherChatId);
        ui::ChatViewController *chatView = show(longChatId);
        TranscriptView *view = chatView->transcriptView();
        ASSERT_TRUE(waitUntil([&] { return calm(chatView) && view->distanceFromBottom() < 1; }));
        qreal screenY = 0;
        if (c.topRow >= 0) {
            // Scrolled up, the row's top 25 px above the top of the view.
            ASSERT_TRUE(waitUntil([&] {
                view->setScrollOffset(int(view->rowTop(c.topRow) - view->topInset()) + 25);
                return calm(chatView) && view->visibleRange().first == c.topRow
                    && std::abs(view->rowTop(c.topRow) - view->scrollOffset() - view->topInset() + 25) < 1;
            }));
            ASSERT_FALSE(view->isFollowing());
            screenY = view->rowTop(c.topRow) - view->scrollOffset();
        }

        // The slider dragged: every position passed is written, a turn of the loop apart.
        const int steps = int(std::lround(std::abs(c.to - c.from) * 10));
        for (int step = 1; step <= steps; ++step) {
            settings->setTextSizeScale(c.from + (c.to - c.from) * step / steps);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return calm(chatView); }));
        processEvents(100);
        ASSERT_TRUE(waitUntil([&] { return calm(chatView); }));
        if (c.topRow < 0) {
            EXPECT_TRUE(view->isFollowing());
            EXPECT_LT(view->distanceFromBottom(), 1);
            EXPECT_FALSE(chatView->isJumpToRecentShown());
        } else {
            EXPECT_EQ(view->visibleRange().first, c.topRow);
            EXPECT_NEAR(view->rowTop(c.topRow) - view->scrollOffset(), screenY, 2);
            EXPECT_FALSE(view->isFollowing());
        }

        // The end of the range shows the last reply whole, as tall as a fresh visit measures it.
        const std::map<int, qreal> changed = heightsAtTheEnd(chatView);
        show(otherChatId);
        chatView = show(longChatId);
        const std::map<int, qreal> fresh = heightsAtTheEnd(chatView);
        const int lastRow = chatView->transcriptView()->rowCount() - 1;
        ASSERT_TRUE(changed.count(lastRow) && fresh.count(lastRow));
        for (const auto &[row, height] : fresh) {
            if (changed.count(row)) {
                EXPECT_NEAR(changed.at(row), height, 1) << "row " << row;
            }
        }
    }
}
