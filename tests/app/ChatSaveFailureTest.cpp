// A chat whose store cannot be written while a reply streams: the chat says so, quitting asks
// first, and once there is room again everything that waited is stored.

#include "LiveChatFixture.h"

#include "CapturedMessages.h"
#include "app/MainMenu.h"
#include "model/Message.h"
#include "ui/chat/ChatSaveNoticeView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <set>
#include <utility>

using namespace corvane;
using namespace corvane::test;

namespace {

// The disk under the store fills up and frees again. SQLite's page limit on the connections this
// process opens on the main thread holds the store file at its size, so a save that needs another
// page fails with SQLITE_FULL ("database or disk is full"), as on a full disk. The connections are
// learnt as SQLite opens them; install() comes before the store is opened.
class StoreDisk
{
public:
    static void install()
    {
        static const bool installed
            = sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&StoreDisk::opened)) == SQLITE_OK;
        ASSERT_TRUE(installed);
    }
    // SQLite never sets the limit below the pages the file already has.
    static void fill() { setMaxPageCount(1); }
    static void makeRoom() { setMaxPageCount(1'000'000'000); }

private:
    static std::mutex &mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::set<sqlite3 *> &connections()
    {
        static std::set<sqlite3 *> instance;
        return instance;
    }
    static int opened(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        if (!qApp || QThread::currentThread() != qApp->thread())
            return SQLITE_OK;
        std::lock_guard lock(mutex());
        connections().insert(db);
        // A function of the connection, dropped as it closes: then it is forgotten.
        sqlite3_create_function_v2(db, "corvane_test_store_disk", 0, SQLITE_UTF8, db, &StoreDisk::unused,
                                   nullptr, nullptr, &StoreDisk::closed);
        return SQLITE_OK;
    }
    static void unused(sqlite3_context *context, int, sqlite3_value **) { sqlite3_result_null(context); }
    static void closed(void *db)
    {
        std::lock_guard lock(mutex());
        connections().erase(static_cast<sqlite3 *>(db));
    }
    static void setMaxPageCount(long long pages)
    {
        std::lock_guard lock(mutex());
        ASSERT_FALSE(connections().empty());
        const QByteArray sql = "PRAGMA max_page_count = " + QByteArray::number(pages);
        for (sqlite3 *db : connections())
            ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
};

class ChatSaveFailureTest : public LiveChatTest
{
protected:
    void SetUp() override
    {
        StoreDisk::install();
        LiveChatTest::SetUp();
    }
    void TearDown() override
    {
        StoreDisk::makeRoom();
        LiveChatTest::TearDown();
    }

    // Rows of the store file's `table` whose `column` holds `text`, read by a connection of the
    // test's own.
    int storedRows(const QString &text, const char *table = "Message", const char *column = "content")
    {
        sqlite3 *db = nullptr;
        const QString path = m_container->storePath();
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return -1;
        }
        sqlite3_stmt *stmt = nullptr;
        int rows = -1;
        const QByteArray sql = QByteArray("SELECT count(*) FROM \"") + table + "\" WHERE \"" + column + "\" = ?";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            const QByteArray bytes = text.toUtf8();
            sqlite3_bind_text(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                rows = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    // What quitting asks, answered with Return; whether the application quit. `how` quits in
    // the next turn of the loop that watches for the question.
    struct QuitPrompt {
        QString text;
        QString informativeText;
        QString defaultButton;
        QString escapeButton;
        bool quit = false;
    };
    QAction *quitItem() const
    {
        for (QAction *item : window->mainMenu()->menu("Corvane")->actions())
            if (item->text() == "Quit Corvane")
                return item;
        return nullptr;
    }
    QuitPrompt quitAndPressReturn(const std::function<void()> &how)
    {
        return quitAndAnswer(how, [](QMessageBox *box) {
            QTest::keyClick(box, Qt::Key_Return);
            return true;
        });
    }
    // What quitting asks; `answer` runs on every poll while the question shows, until it returns
    // true; then what it leads to has 300 ms to happen, or the question goes and the quit follows.
    QuitPrompt quitAndAnswer(const std::function<void()> &how, const std::function<bool(QMessageBox *)> &answer)
    {
        QuitPrompt prompt;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        bool answered = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                if (prompt.text.isEmpty()) {
                    prompt.text = box->text();
                    prompt.informativeText = box->informativeText();
                    prompt.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                    prompt.escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
                }
                if (!answered && answer(box)) {
                    answered = true;
                    poll.stop();
                    // What the answer leads to happens in the next turns.
                    QTimer::singleShot(300, &loop, [&loop] { loop.exit(1); });
                }
                return;
            }
        });
        poll.start();
        QTimer::singleShot(0, &loop, how);
        // A question still up then is answered Keep Open, so that its own loop lets this one end.
        QTimer::singleShot(10000, &loop, [&loop] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    box->reject();
            loop.exit(2);
        });
        const int code = loop.exec();
        EXPECT_NE(code, 2) << "no question was asked, or it stayed";
        prompt.quit = code == 0;
        if (prompt.quit) {
            // The quit stays pending for every later loop; a turn of the application's own loop
            // takes it back so the next tests run.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        return prompt;
    }
};

TEST_F(ChatSaveFailureTest, TheChatSaysItCannotBeSavedQuitAsksAndRoomStoresEverything)
{
    const QString longReply = QStringLiteral("Part one") + QString(300'000, QLatin1Char('x'));
    fakeTool->writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitForTurn(),
              init(),
              assistantText("Part one"),
              fakeTool->gate("full"),
              assistantText(longReply),
              out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"),
              fakeTool->gate("room"),
              out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"a.txt"}]}})"),
              assistantText("Done."),
              out(R"({"type":"result","subtype":"success","result":"Done.","total_cost_usd":0.01,"session_id":"s-1"})"),
          } },
    });
    auto *view = showChat();
    ASSERT_TRUE(view);
    ui::ChatSaveNoticeView *notice = view->saveNotice();
    ASSERT_TRUE(notice);
    send(view, "Write it all");
    const QPointer<ChatSession> session = view->currentSession();
    ASSERT_TRUE(waitUntil(
        [&] { return lastMessage(session) && lastMessage(session)->content() == "Part one"; },
        10000));
    EXPECT_FALSE(notice->isVisible());

    StoreDisk::fill();
    std::optional<CapturedMessages> log;
    log.emplace();
    fakeTool->openGate("full");
    ASSERT_TRUE(waitUntil(
        [&] {
            return lastMessage(session) && lastMessage(session)->role() == MessageRole::tool
                && notice->isVisible();
        },
        10000));
    EXPECT_EQ(notice->text(), "Couldn't save this chat: database or disk is full");
    EXPECT_GT(notice->width(), 0);
    EXPECT_TRUE(view->view()->isAncestorOf(notice));
    const QStringList lines = log->messages();
    log.reset();
    EXPECT_TRUE(lines.filter(" save failed in ").size() >= 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("saved to store").isEmpty())
        << lines.filter("saved to store").join('\n').toStdString();

    // Quit from the menu, and closing the last window, ask first; Return keeps the application open.
    QAction *quit = quitItem();
    ASSERT_TRUE(quit);
    QWidget *mainWindow = window->window();
    const std::pair<const char *, std::function<void()>> ways[] = {
        { "Quit Corvane", [quit] { quit->trigger(); } },
        { "closing the last window", [mainWindow] { mainWindow->close(); } },
    };
    for (const auto &[name, how] : ways) {
        SCOPED_TRACE(name);
        const QuitPrompt prompt = quitAndPressReturn(how);
        EXPECT_FALSE(prompt.quit);
        EXPECT_EQ(prompt.text, "\"Fix login\" has text that could not be saved");
        EXPECT_TRUE(prompt.informativeText.contains("Couldn't save: database or disk is full."))
            << prompt.informativeText.toStdString();
        EXPECT_EQ(prompt.defaultButton, "Keep Open");
        EXPECT_EQ(prompt.escapeButton, "Keep Open");
        EXPECT_TRUE(mainWindow->isVisible());
        EXPECT_TRUE(notice->isVisible());
    }

    // Room again: the next save stores what waited, and the line goes.
    StoreDisk::makeRoom();
    fakeTool->openGate("room");
    ASSERT_TRUE(
        waitUntil([&] { return !notice->isVisible() && !view->inputView()->isWaitingForResponse(); }, 10000));
    EXPECT_FALSE(session->saveFailure());

    const QUuid chatId = chat->id();
    window.reset();
    sessions->closeAll();
    // Live sessions hold the store: a reopened store is a restarted app.
    SessionManager::setShared(nullptr);
    sessions.reset();
    reopen();
    const auto stored = context().fetchFirst(Chat::Keys::id == chatId);
    ASSERT_TRUE(stored);
    QStringList contents;
    for (const auto &message : stored->messages().toVector())
        contents << message->content();
    EXPECT_TRUE(contents.contains(longReply)) << "the reply that streamed while the disk was full";
    EXPECT_TRUE(contents.contains("Done."));
    EXPECT_EQ(contents.filter("Bash").size(), 1);
}

// The disk fills as the sidebar saves a new chat and stays full through a minute of tries. Once it
// has room the chat is stored within a few seconds by the tries' own timer, or at once when
// another write gets through, and the sidebar's notice goes with its cause. The log tells each
// reason once and no rollback that was never needed.
TEST_F(ChatSaveFailureTest, ASidebarSaveThatFoundTheDiskFullIsStoredSoonAfterRoomAndItsNoticeGoes)
{
    ASSERT_TRUE(showChat());
    MainSplitViewController *split = window->splitViewController();
    SidebarViewModel *sidebarModel = split->sidebarModel();
    QLabel *notice = split->sidebarView()->noticeLabel();
    const store::Ref<Workspace> workspace = chat->workspace();
    ASSERT_TRUE(workspace);
    struct Case {
        const char *name;
        bool anotherWrite;
    };
    for (const Case &c : { Case { "the tries' own timer", false }, Case { "another write", true } }) {
        SCOPED_TRACE(c.name);
        // Long enough to need pages the file does not have.
        const QString name = QString::fromLatin1(c.name) + QString(20000, QLatin1Char('n'));
        std::optional<CapturedMessages> log;
        log.emplace();
        StoreDisk::fill();
        sidebarModel->createChat(workspace, name);
        ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
        EXPECT_EQ(notice->text(), "Could not save: database or disk is full");
        for (int second = 0; second < 64; ++second)
            m_clock.advance(1000);
        processEvents();
        EXPECT_EQ(storedRows(name, "Chat", "name"), 0);
        EXPECT_TRUE(notice->isVisible());

        StoreDisk::makeRoom();
        if (c.anotherWrite) {
            const auto other = m_container->newContext();
            other->insert(store::make<Chat>(QUuid::createUuid(), QStringLiteral("Elsewhere"),
                                            QDateTime::currentDateTimeUtc(), 0, std::nullopt, std::nullopt,
                                            false, std::nullopt, std::nullopt));
            other->save();
        } else {
            m_clock.advance(5000); // the longest a failed save waits to be tried again
        }
        ASSERT_TRUE(waitUntil([&] { return storedRows(name, "Chat", "name") == 1 && !notice->isVisible(); }))
            << "stored: " << storedRows(name, "Chat", "name") << ", notice: " << notice->text().toStdString();
        EXPECT_FALSE(context().writeFailure());
        const QStringList lines = log->messages();
        log.reset();
        EXPECT_LE(lines.filter("Saving again failed").size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter("rollback").isEmpty()) << lines.join('\n').toStdString();
    }
}

// Another program holds the store's write lock (a backup tool, a second copy of the app, `sqlite3`
// with `BEGIN IMMEDIATE`) for longer than a save waits for it.
class HeldStoreChatTest : public ChatSaveFailureTest
{
protected:
    HeldStoreChatTest() { m_storeBusyTimeoutMs = 300; }

};

TEST_F(HeldStoreChatTest, APromptSentWhileAnotherProgramHoldsTheStoreIsStoredOnceItLetsGo)
{
    fakeTool->writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitForTurn(),
              init(),
              assistantText("Noted."),
              out(R"({"type":"result","subtype":"success","result":"Noted.","total_cost_usd":0.01,"session_id":"s-1"})"),
          } },
    });
    auto *view = showChat();
    ASSERT_TRUE(view);
    ui::ChatSaveNoticeView *notice = view->saveNotice();
    ASSERT_TRUE(notice);

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_container->storePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    send(view, "Keep this prompt");
    const QPointer<ChatSession> session = view->currentSession();
    ASSERT_TRUE(waitUntil(
        [&] {
            return lastMessage(session) && lastMessage(session)->content() == "Noted."
                && !view->inputView()->isWaitingForResponse() && notice->isVisible();
        },
        10000));
    EXPECT_EQ(notice->text(), "Couldn't save this chat: another program is writing to Corvane's data");
    EXPECT_EQ(storedRows("Keep this prompt"), 0);

    QAction *quit = quitItem();
    ASSERT_TRUE(quit);
    const QuitPrompt asked = quitAndPressReturn([quit] { quit->trigger(); });
    EXPECT_FALSE(asked.quit);
    EXPECT_EQ(asked.text, "\"Fix login\" has text that could not be saved");
    EXPECT_TRUE(asked.informativeText.contains("Couldn't save: another program is writing to Corvane's data."))
        << asked.informativeText.toStdString();
    EXPECT_TRUE(notice->isVisible());

    // The other program lets go; nothing more is done than time passing.
    std::optional<CapturedMessages> log;
    log.emplace();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(waitUntil(
        [&] {
            m_clock.advance(500);
            return storedRows("Keep this prompt") == 1 && storedRows("Noted.") == 1;
        },
        10000));
    ASSERT_TRUE(waitUntil([&] { return !notice->isVisible(); }));
    EXPECT_FALSE(session->saveFailure());

    // Quitting now asks nothing, and closing the chat writes no failure.
    const QuitPrompt quitting = quitAndPressReturn([quit] { quit->trigger(); });
    EXPECT_TRUE(quitting.quit);
    EXPECT_TRUE(quitting.text.isEmpty()) << quitting.text.toStdString();
    sessions->closeAll();
    const QStringList lines = log->messages();
    log.reset();
    for (const char *failure : { " save failed in ", "background write failed", "Saving again failed", "is lost" })
        EXPECT_TRUE(lines.filter(failure).isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(storedRows("Keep this prompt"), 1);
}

// The question about unsaved text follows the text: asked while another program holds the store,
// it goes once the other program lets go and the chat is stored, and the quit goes on as asked.
TEST_F(HeldStoreChatTest, TheQuitQuestionGoesOnceTheStoreIsLetGoAndTheChatStored)
{
    fakeTool->writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitForTurn(),
              init(),
              assistantText("Noted."),
              out(R"({"type":"result","subtype":"success","result":"Noted.","total_cost_usd":0.01,"session_id":"s-1"})"),
          } },
    });
    auto *view = showChat();
    ASSERT_TRUE(view);
    ui::ChatSaveNoticeView *notice = view->saveNotice();
    ASSERT_TRUE(notice);

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_container->storePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    send(view, "Keep this prompt");
    const QPointer<ChatSession> session = view->currentSession();
    ASSERT_TRUE(waitUntil(
        [&] {
            return lastMessage(session) && lastMessage(session)->content() == "Noted."
                && !view->inputView()->isWaitingForResponse() && notice->isVisible();
        },
        10000));

    QAction *quit = quitItem();
    ASSERT_TRUE(quit);
    const QuitPrompt asked = quitAndAnswer([quit] { quit->trigger(); }, [&](QMessageBox *) {
        // Asked; the other program lets go while the question shows, and time passes.
        if (other) {
            EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
            other = nullptr;
        }
        m_clock.advance(500);
        return false;
    });
    EXPECT_EQ(asked.text, "\"Fix login\" has text that could not be saved");
    EXPECT_TRUE(asked.quit) << "the question went and the quit went on";
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(storedRows("Keep this prompt"), 1);
    EXPECT_EQ(storedRows("Noted."), 1);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox *>(widget) && widget->isVisible()) << "the question is gone";
    if (other)
        sqlite3_close(other);
}

} // namespace
