// A message chosen in quick search: Ctrl+K in a real main window, words of an early prompt of a
// long chat typed, Return. The message's row comes on screen and flashes, from every place the
// window can be in, in the window that shows the chat; a hit whose chat or message has gone since
// moves nothing. A Return pressed while the search still runs opens its hit once it ends.


#include "IdleToolTest.h"
#include "LongReplies.h"
#include "ThreadPoolHeld.h"
#include "agent/ToolLocator.h"
#include "InstalledAppPanels.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/DesignTokens.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/RowFlashOverlay.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchViewModel.h"
#include "ui/windows/QuickSearchWindowController.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using corvane::transcript::TranscriptView;
using Kind = ContentState::Kind;

namespace {

enum class Gone { nothing, chat, message };

struct Case {
    const char *name;
    const char *shownFirst; // the chat window 1 shows when the search starts
    bool fromSecondWindow; // the search is opened in a second window, which shows nothing
    const char *query;
    Gone gone;
    int jumpingWindow; // the window whose transcript jumps; 0 for none
    bool returnWhileSearching; // Return pressed while the search cannot end yet
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

const Case kCases[] = {
    { "the same chat", "Long", false, "quokka", Gone::nothing, 1, false },
    { "another chat of the workspace", "Other", false, "quokka", Gone::nothing, 1, false },
    { "a chat of another workspace", "Long", false, "wombat", Gone::nothing, 1, false },
    { "a second window", "Other", true, "quokka", Gone::nothing, 2, false },
    { "a chat the other window shows", "Long", true, "quokka", Gone::nothing, 1, false },
    { "its chat gone", "Other", false, "zebulon", Gone::chat, 0, false },
    { "its message gone", "Other", false, "quokka", Gone::message, 0, false },
    { "Return while it searches", "Other", false, "quokka", Gone::nothing, 1, true },
};

} // namespace

class QuickSearchJumpTest
    : public IdleToolTest
    , public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        IdleToolTest::SetUp();
        auto project = addRepoProject();
        auto feature = addWorkspace(QStringLiteral("Feature"), project);
        auto second = addWorkspace(QStringLiteral("Second"), project);
        second->setSortOrder(1);
        const auto longChat = addLongChat(QStringLiteral("Long"), feature, QStringLiteral("quokka"));
        addLongChat(QStringLiteral("Far"), second, QStringLiteral("wombat"));
        auto other = addChat(QStringLiteral("Other"), project);
        other->setWorkspace(feature);
        addLine(other, MessageRole::user, QStringLiteral("a short talk"), 10);
        auto doomed = addChat(QStringLiteral("Doomed"), project);
        doomed->setWorkspace(feature);
        addLine(doomed, MessageRole::user, QStringLiteral("the zebulon question"), 20);
        feature->setActiveChatId(longChat->id());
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

    // Forty turns, each a prompt and a reply of a few paragraphs; the third prompt holds `word`. The
    // reply just above it is a list of short lines, far taller than its length of text suggests.
    store::Ref<Chat> addLongChat(const QString &name, const store::Ref<Workspace> &workspace,
                                 const QString &word)
    {
        auto chat = addChat(name, workspace->project());
        chat->setWorkspace(workspace);
        QString list;
        for (int item = 0; item < 60; ++item)
            list += QStringLiteral("- step %1\n").arg(item);
        for (int turn = 0; turn < 40; ++turn) {
            const QString prompt = turn == 2 ? QStringLiteral("please move the %1 tables").arg(word)
                                             : QStringLiteral("prompt number %1").arg(turn);
            addLine(chat, MessageRole::user, prompt, 10'000 - turn * 10);
            addLine(chat, MessageRole::assistant, turn == 1 ? list : replyParagraphs(1'200),
                    10'000 - turn * 10 - 5);
        }
        return chat;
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

    store::Ref<Chat> chatNamed(const QString &name) { return context().fetchFirst(Chat::Keys::name == name); }

    static bool shows(MainWindowController *window, const QUuid &chatId)
    {
        ui::ChatViewController *chatView = window->splitViewController()->chatViewController();
        return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId;
    }

    // The chat's rows are in and laid out on screen.
    static bool settled(MainWindowController *window, const QUuid &chatId)
    {
        if (!shows(window, chatId))
            return false;
        ui::ChatViewController *chatView = window->splitViewController()->chatViewController();
        TranscriptView *view = chatView->transcriptView();
        // A chat's stored messages are read off the main thread: rows of its tool may show first.
        return !chatView->isTranscriptLoading() && !chatView->displayItems().empty() && view->isVisible()
            && view->visibleRange().first >= 0
            && view->rowContainer(view->visibleRange().first);
    }

    static int rowOf(ui::ChatViewController *chatView, const QUuid &messageId)
    {
        const auto &items = chatView->displayItems();
        for (size_t row = 0; row < items.size(); ++row)
            if (items[row].message && items[row].message->id() == messageId)
                return int(row);
        return -1;
    }

    // The row's whole height stands inside the transcript's viewport (its width runs on under the
    // time stamps).
    static bool onScreen(TranscriptView *view, int row)
    {
        transcript::KestoChatRowView *container = view->rowContainer(row);
        return container && container->isVisible() && container->y() >= 0
            && container->y() + container->height() <= view->viewport()->height();
    }

    static bool flashed(TranscriptView *view, int row)
    {
        transcript::KestoChatRowView *container = view->rowContainer(row);
        return container && container->findChild<transcript::RowFlashOverlay *>();
    }

    static int flashedRows(TranscriptView *view)
    {
        const auto [first, last] = view->overscanRange();
        int count = 0;
        for (int row = first; row >= 0 && row <= last; ++row)
            count += flashed(view, row) ? 1 : 0;
        return count;
    }

    ManualClock clock;
    std::vector<std::unique_ptr<MainWindowController>> windows;
};

TEST_P(QuickSearchJumpTest, AMessageChosenInQuickSearchComesOnScreenFlashed)
{
    const Case &c = GetParam();
    const InstalledAppPanels panels;
    const QString query = QString::fromLatin1(c.query);
    const auto hit = context().fetchFirst(Message::Keys::content.containsText(query));
    ASSERT_TRUE(hit);
    const QUuid hitId = hit->id();
    const auto hitChat = hit->chat();
    ASSERT_TRUE(hitChat);
    const QUuid hitChatId = hitChat->id();

    MainWindowController *first = openWindow(1);
    const auto shownFirst = chatNamed(QString::fromLatin1(c.shownFirst));
    ASSERT_TRUE(shownFirst);
    first->splitViewController()->showChat(shownFirst);
    ASSERT_TRUE(waitUntil([&] { return settled(first, shownFirst->id()); }, 60000));
    // It opens at its end, the early prompts far above.
    TranscriptView *firstView = first->splitViewController()->chatViewController()->transcriptView();
    ASSERT_TRUE(waitUntil([&] { return firstView->distanceFromBottom() < 1; }, 60000));

    MainWindowController *searching = first;
    if (c.fromSecondWindow)
        searching = openWindow(2);
    const Kind searchingKind = searching->splitViewController()->contentState().kind;
    searching->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(searching->window()));

    // Ctrl+K, the words typed, Return on the one hit.
    QTest::keyClick(searching->window(), Qt::Key_K, Qt::ControlModifier);
    QuickSearchWindowController *palette = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        palette = searching->splitViewController()->findChild<QuickSearchWindowController *>();
        return palette && palette->isVisible();
    }));
    std::optional<ThreadPoolHeld> held;
    if (c.returnWhileSearching) {
        // A search that cannot end yet, as over a large store on a loaded machine.
        held.emplace(QuickSearchViewModel::searchThreads());
        ASSERT_TRUE(held->holding());
    }
    QTest::keyClicks(palette->view()->searchField(), query);
    if (c.returnWhileSearching) {
        QTest::keyClick(palette->view()->searchField(), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(palette->isVisible());
        EXPECT_TRUE(palette->view()->noResultsLabel()->isVisible());
        EXPECT_EQ(palette->view()->noResultsLabel()->text(), QStringLiteral("Searching…"));
        held->release();
    }
    ASSERT_TRUE(c.returnWhileSearching || waitUntil(
        [&] {
            return palette->viewModel()->resultsAreCurrent() && palette->viewModel()->results().size() == 1u;
        },
        60000));
    if (c.gone == Gone::chat) {
        context().remove(hitChat);
        context().save();
    } else if (c.gone == Gone::message) {
        context().remove(hit);
        context().save();
    }
    if (!c.returnWhileSearching)
        QTest::keyClick(palette->view()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !palette->isVisible(); }, 60000));

    if (c.gone == Gone::chat) {
        // Nothing moves: the window keeps its chat, at its end, and nothing is left to happen.
        EXPECT_EQ(clock.pendingTimers(), 0);
        EXPECT_TRUE(shows(first, shownFirst->id()));
        EXPECT_EQ(first->splitViewController()->contentState().kind, Kind::chat);
        EXPECT_TRUE(firstView->isFollowing());
        EXPECT_EQ(flashedRows(firstView), 0);
        return;
    }

    // The jump waits its moment on the window's clock.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
    MainWindowController *jumping = c.jumpingWindow == 2 ? searching : first;
    ui::ChatViewController *chatView = jumping->splitViewController()->chatViewController();
    ASSERT_TRUE(waitUntil([&] { return settled(jumping, hitChatId); }, 60000));
    TranscriptView *view = chatView->transcriptView();
    // The flash outlasts any wait of the test.
    chatView->setRowFlashDuration(10 * 60 * 1000);
    design::Timing::setAnimationsEnabled(true);
    clock.advance(150);
    EXPECT_EQ(clock.pendingTimers(), 0);
    // What the binding still had queued runs, and the estimates left are measured.
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !view->hasPendingRefinement();
        },
        60000));

    if (c.gone == Gone::message) {
        // The chat is shown, at its end, and nothing flashes.
        EXPECT_TRUE(view->isFollowing());
        EXPECT_LT(view->distanceFromBottom(), 1);
        EXPECT_EQ(flashedRows(view), 0);
        EXPECT_FALSE(chatView->pendingJump());
        return;
    }

    const int row = rowOf(chatView, hitId);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(onScreen(view, row)) << "row " << row << " of " << view->rowCount() << ", visible "
                                     << view->visibleRange().first << "-" << view->visibleRange().second;
    EXPECT_TRUE(flashed(view, row));
    EXPECT_EQ(flashedRows(view), 1);
    EXPECT_FALSE(view->isFollowing());

    // The other window is left as it was.
    if (c.fromSecondWindow) {
        MainWindowController *other = jumping == first ? searching : first;
        if (other == first)
            EXPECT_TRUE(shows(first, shownFirst->id()));
        else
            EXPECT_EQ(other->splitViewController()->contentState().kind, searchingKind);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, QuickSearchJumpTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });
