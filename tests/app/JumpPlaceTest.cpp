// Where a jump leaves the user: a message picked in quick search right after a restart, while the
// chat the window reopened with is still read and measured, ends at the top of the transcript and
// flashes; the last message leaves nothing to jump back to.


#include "IdleToolTest.h"
#include "InstalledAppPanels.h"
#include "LongReplies.h"
#include "agent/ToolLocator.h"
#include "app/LaunchGreetingView.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/RowFlashOverlay.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchViewModel.h"
#include "ui/windows/QuickSearchWindowController.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using corvane::transcript::TranscriptView;

class JumpPlaceTest : public IdleToolTest
{
protected:
    void SetUp() override
    {
        IdleToolTest::SetUp();
        auto project = addRepoProject();
        auto feature = addWorkspace(QStringLiteral("Feature"), project);
        featureId = feature->id();
        // Turns of a prompt and a reply; the reply before the prompt found starts with a list of short
        // lines, far taller than its length of text suggests, and the last reply names a platypus.
        auto longChat = addChat(QStringLiteral("Long"), project);
        longChat->setWorkspace(feature);
        longChatId = longChat->id();
        QString list;
        for (int item = 0; item < 60; ++item)
            list += QStringLiteral("- step %1\n").arg(item);
        for (int turn = 0; turn < turns; ++turn) {
            const QString prompt = turn == foundTurn ? QStringLiteral("please move the quokka tables")
                                                     : QStringLiteral("prompt number %1").arg(turn);
            addLine(longChat, MessageRole::user, prompt, 100'000 - turn * 10);
            const QString reply = turn == foundTurn - 1 ? list + QStringLiteral("\n") + replyParagraphs(1'200)
                : turn == turns - 1                     ? QStringLiteral("the platypus is done\n\n") + replyParagraphs(900)
                                                        : replyParagraphs(1'200);
            addLine(longChat, MessageRole::assistant, reply, 100'000 - turn * 10 - 5);
        }
        auto other = addChat(QStringLiteral("Other"), project);
        other->setWorkspace(feature);
        otherChatId = other->id();
        addLine(other, MessageRole::user, QStringLiteral("a short talk"), 10);
        feature->setActiveChatId(longChatId);
        context().save();
        // As after a restart: nothing of the chats is in memory.
        reopen();

        startIdleTool();
    }

    void TearDown() override
    {
        design::Timing::setAnimationsEnabled(false);
        windows.clear();
        stopIdleTool();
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

    MainWindowController *openWindow(int index)
    {
        windows.push_back(std::make_unique<MainWindowController>(m_container, index));
        MainWindowController *window = windows.back().get();
        window->splitViewController()->setAnimationDuration(0);
        window->splitViewController()->setClock(clock);
        window->showWindow();
        return window;
    }

    store::Ref<Workspace> feature() { return context().fetchFirst(Workspace::Keys::id == featureId); }
    store::Ref<Chat> chatWithId(const QUuid &id) { return context().fetchFirst(Chat::Keys::id == id); }

    static bool shows(MainWindowController *window, const QUuid &chatId)
    {
        ui::ChatViewController *chatView = window->splitViewController()->chatViewController();
        return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId;
    }

    static int rowOf(ui::ChatViewController *chatView, const QUuid &messageId)
    {
        const auto &items = chatView->displayItems();
        for (size_t row = 0; row < items.size(); ++row)
            if (items[row].message && items[row].message->id() == messageId)
                return int(row);
        return -1;
    }

    // Ctrl+K in the window, `typed` in the search field, Return on its one hit; the jump's wait on
    // the window's clock is over at once.
    void pickFromQuickSearch(MainWindowController *window, const QString &typed)
    {
        window->bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        QTest::keyClick(window->window(), Qt::Key_K, Qt::ControlModifier);
        QuickSearchWindowController *palette = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            palette = window->splitViewController()->findChild<QuickSearchWindowController *>();
            return palette && palette->isVisible();
        }));
        QTest::keyClicks(palette->view()->searchField(), typed);
        ASSERT_TRUE(waitUntil(
            [&] {
                return palette->viewModel()->resultsAreCurrent() && palette->viewModel()->results().size() == 1u;
            },
            60000));
        QTest::keyClick(palette->view()->searchField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !palette->isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
        clock.advance(150);
    }

    // The chat's stored rows are in, and every row near the screen is measured.
    static bool calm(ui::ChatViewController *chatView)
    {
        QCoreApplication::processEvents();
        TranscriptView *view = chatView->transcriptView();
        return !chatView->isTranscriptLoading() && !chatView->displayItems().empty() && view->isVisible()
            && !view->hasPendingRefinement();
    }

    // How far the row's top stands below the top of the transcript's viewport (the rows start
    // below the header), in pixels; a large number when the row has no widget.
    static int topGap(TranscriptView *view, int row)
    {
        transcript::KestoChatRowView *container = view->rowContainer(row);
        if (!container || !container->isVisible())
            return 100'000;
        return container->y() - view->topInset();
    }

    static bool flashed(TranscriptView *view, int row)
    {
        transcript::KestoChatRowView *container = view->rowContainer(row);
        return container && container->findChild<transcript::RowFlashOverlay *>();
    }

    static constexpr int turns = 60;
    static constexpr int foundTurn = 30;

    QUuid featureId;
    QUuid longChatId;
    QUuid otherChatId;
    ManualClock clock;
    std::vector<std::unique_ptr<MainWindowController>> windows;
};

// The window reopens on the long chat and the user picks a middle prompt before its stored
// messages are read and its rows measured: the prompt ends at the top and flashes, and stays there
// once every row of the chat is measured.
TEST_F(JumpPlaceTest, AJumpRightAfterAReopenEndsAtTheTopAndFlashes)
{
    const InstalledAppPanels panels;
    const auto hit = context().fetchFirst(Message::Keys::content.containsText(QStringLiteral("quokka")));
    ASSERT_TRUE(hit);
    const QUuid hitId = hit->id();

    MainWindowController *window = openWindow(1);
    window->splitViewController()->showWorkspace(feature());
    ASSERT_TRUE(waitUntil([&] { return shows(window, longChatId); }));
    ui::ChatViewController *chatView = window->splitViewController()->chatViewController();
    chatView->setRowFlashDuration(10 * 60 * 1000); // outlasts any wait of the test
    design::Timing::setAnimationsEnabled(true);
    pickFromQuickSearch(window, QStringLiteral("quokka"));
    ASSERT_FALSE(HasFatalFailure());

    TranscriptView *view = chatView->transcriptView();
    ASSERT_TRUE(waitUntil([&] { return calm(chatView); }, 120'000));
    const int row = rowOf(chatView, hitId);
    ASSERT_GE(row, 0);
    EXPECT_LE(std::abs(topGap(view, row)), 3)
        << "row " << row << " of " << view->rowCount() << ", visible " << view->visibleRange().first << "-"
        << view->visibleRange().second;
    EXPECT_TRUE(flashed(view, row));
    EXPECT_FALSE(view->isFollowing());
    EXPECT_TRUE(chatView->isJumpToRecentShown());

    // Every row measured, far ones included, and measured again at another width (the inspector
    // shown or hidden): the prompt has not moved.
    for (int toggle = 0; toggle < 2; ++toggle) {
        const int width = view->viewport()->width();
        QTest::mouseClick(chatView->inspectorButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view->viewport()->width() != width && calm(chatView); }));
        while (view->refineStep())
            QCoreApplication::processEvents();
        processEvents(100);
        EXPECT_LE(std::abs(topGap(view, row)), 3) << "inspector toggled " << toggle + 1 << " times";
        EXPECT_TRUE(flashed(view, row));
    }
}

// The start-up window's greeting still covers everything when the user, who pressed Ctrl+K at
// once, picks the middle prompt: the chat is shown and the prompt brought to the top under the
// greeting, and it flashes when the window's content comes into view, not unseen before.
TEST_F(JumpPlaceTest, AJumpPickedDuringTheGreetingFlashesWhenTheChatComesIntoView)
{
    const InstalledAppPanels panels;
    const auto hit = context().fetchFirst(Message::Keys::content.containsText(QStringLiteral("quokka")));
    ASSERT_TRUE(hit);
    const QUuid hitId = hit->id();

    design::Timing::setAnimationsEnabled(true);
    windows.push_back(std::make_unique<MainWindowController>(m_container, 1, true,
                                                             MainWindowController::Content::afterFirstFrame));
    MainWindowController *window = windows.back().get();
    LaunchTimings timings;
    timings.greetingDelayMs = 0;
    timings.holdMs = 2500;
    window->setLaunchTimings(timings);
    QSignalSpy revealed(window, &MainWindowController::launchAnimationFinished);
    window->bringToFront();
    window->startLaunchAnimation();
    ASSERT_TRUE(waitUntil([&] {
        return window->hasContent() && window->greetingOverlay()
            && window->greetingOverlay()->greetingOpacity() > 0;
    }));
    MainSplitViewController *split = window->splitViewController();
    split->setAnimationDuration(0);
    split->setClock(clock);
    ui::ChatViewController *chatView = split->chatViewController();
    // Short enough to be over long before the greeting is, were it to start under it.
    chatView->setRowFlashDuration(400);
    // What the window shows as its content comes into view: the prompt's row and its flash.
    int gapAtReveal = 100'000;
    qreal flashAtReveal = -1;
    QObject::connect(window, &MainWindowController::launchAnimationFinished, window, [&] {
        const int row = rowOf(chatView, hitId);
        TranscriptView *view = chatView->transcriptView();
        gapAtReveal = row >= 0 ? topGap(view, row) : 100'000;
        transcript::KestoChatRowView *container = row >= 0 ? view->rowContainer(row) : nullptr;
        auto *flash = container ? container->findChild<transcript::RowFlashOverlay *>() : nullptr;
        flashAtReveal = flash && flash->isVisible() ? flash->opacity() : 0;
    });

    pickFromQuickSearch(window, QStringLiteral("quokka"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(revealed.count(), 0) << "picked while the greeting shows";
    ASSERT_TRUE(waitUntil([&] { return revealed.count() == 1; }, 30000));
    EXPECT_LE(std::abs(gapAtReveal), 3);
    EXPECT_GT(flashAtReveal, 0.9) << "the flash starts as the chat comes into view";
    // And it runs its course there.
    const int row = rowOf(chatView, hitId);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(waitUntil([&] { return !flashed(chatView->transcriptView(), row); }, 10000));
    EXPECT_LE(std::abs(topGap(chatView->transcriptView(), row)), 3);
}

// "Jump to Recent" shows only when something is below: after a jump to the last reply the view
// is at the end and offers nothing; after a jump to a middle prompt it offers the end, and a click
// goes there.
TEST_F(JumpPlaceTest, JumpToRecentShowsOnlyWithSomethingBelow)
{
    const InstalledAppPanels panels;
    MainWindowController *window = openWindow(1);
    window->splitViewController()->showWorkspace(feature());
    ASSERT_TRUE(waitUntil([&] { return shows(window, longChatId); }));
    ui::ChatViewController *chatView = window->splitViewController()->chatViewController();
    TranscriptView *view = chatView->transcriptView();
    ASSERT_TRUE(waitUntil([&] { return calm(chatView) && view->distanceFromBottom() < 1; }, 120'000));

    const struct {
        const char *typed;
        bool somethingBelow;
    } cases[] = { { "platypus", false }, { "quokka", true }, { "platypus", false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const auto hit = context().fetchFirst(Message::Keys::content.containsText(QString::fromLatin1(c.typed)));
        ASSERT_TRUE(hit);
        pickFromQuickSearch(window, QString::fromLatin1(c.typed));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return calm(chatView); }, 60000));
        const int row = rowOf(chatView, hit->id());
        ASSERT_GE(row, 0);
        ASSERT_TRUE(waitUntil([&] { return view->rowContainer(row) && view->rowContainer(row)->isVisible(); }));
        processEvents(100);
        EXPECT_EQ(chatView->isJumpToRecentShown(), c.somethingBelow) << "from the end " << view->distanceFromBottom();
        EXPECT_EQ(chatView->jumpToRecentButton()->isVisible(), c.somethingBelow);
        if (c.somethingBelow) {
            QTest::mouseClick(chatView->jumpToRecentButton(), Qt::LeftButton);
            EXPECT_TRUE(waitUntil([&] { return view->distanceFromBottom() < 1 && !chatView->isJumpToRecentShown(); }));
        } else {
            EXPECT_LT(view->distanceFromBottom(), 1);
        }
    }
}
