// The Ports page and the activity feed in a window: a real listener found by the real lsof and
// stopped, a running chat's spinner, and an archived chat restored from its row.

#include "MenuTestSupport.h"

#include "model/ChatActivityDay.h"
#include "services/PortService.h"
#include "session/ChatSession.h"
#include "ui/design/KestoButton.h"
#include "ui/tools/PortOverviewToolView.h"
#include "ui/tools/PulseToolViewController.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

// Drives two tool pages through a main window: each test prepares its data first, opens the
// window, switches to the tool with showTool and casts what toolPage returns to the page it
// expects. The pages fill in while the event loop runs, so the tests poll with waitUntil before
// they look at rows or entries. The fixture adds nothing to MenuTest, whose project, workspace,
// chat and sessions the tests use directly.
class ToolPagesTest : public MenuTest
{
};

TEST_F(ToolPagesTest, AListenerInTheProjectIsListedAndGoneAfterStopProcess)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/lsof")))
        GTEST_SKIP() << "lsof is not installed";
    // Nothing but its working directory connects the listener to the project, so the folder must
    // exist before the process starts in it.
    QDir().mkpath(project->path().toLocalFile());
    QProcess listener;
    listener.setWorkingDirectory(project->path().toLocalFile());
    // Binding to port 0 lets the system pick a free port, so the test cannot collide with one in
    // use. The port is printed after listen() and flushed at once, since output to a pipe is
    // buffered; a line that can be read therefore means the socket is listening.
    listener.start(QStringLiteral("/usr/bin/python3"),
                   { QStringLiteral("-c"),
                     QStringLiteral("import socket, time\n"
                                    "s = socket.socket()\n"
                                    "s.bind(('127.0.0.1', 0))\n"
                                    "s.listen()\n"
                                    "print(s.getsockname()[1], flush=True)\n"
                                    "time.sleep(60)\n") });
    ASSERT_TRUE(listener.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return listener.canReadLine(); }));
    const qint64 number = listener.readLine().trimmed().toLongLong();
    ASSERT_GT(number, 0);

    MainSplitViewController *split = newWindow()->splitViewController();
    split->showTool(QStringLiteral("ports"));
    auto *page = qobject_cast<PortOverviewToolView *>(split->toolPage(QStringLiteral("ports")));
    ASSERT_TRUE(page);
    // A row's id is the process id and the port joined by a colon: process 4242 listening on 51873
    // has the row "4242:51873".
    const QString id = QStringLiteral("%1:%2").arg(listener.processId()).arg(number);
    ASSERT_TRUE(waitUntil([&] { return page->row(id) != nullptr; }, 15000));
    PortRowView *row = page->row(id);
    EXPECT_EQ(row->port().projectName, project->name());
    EXPECT_EQ(row->port().address, "127.0.0.1");

    row->stopButton()->click();
    ASSERT_TRUE(row->killConfirmation());
    // click() has returned with the confirmation still up, so the box does not block and its
    // button can be pressed from here, found by its text.
    for (QAbstractButton *button : row->killConfirmation()->buttons())
        if (button->text() == QStringLiteral("Stop Process"))
            button->click();
    EXPECT_TRUE(listener.waitForFinished(5000));
    // The rescan half a second later no longer lists it.
    EXPECT_TRUE(
        waitUntil([&] { return page->row(id) == nullptr && !page->portService()->isLoading(); }, 15000));
}

TEST_F(ToolPagesTest, TheFeedShowsARunningChatAndRestoresAnArchivedOneFromItsRow)
{
    const auto archived = addChat(QStringLiteral("Old work"), project);
    archived->setWorkspace(workspace);
    archived->setStatusRaw(QStringLiteral("archived"));
    archived->setArchivedAt(QDateTime::currentDateTimeUtc());
    // The archived chat was active three days ago and the live one today, which fixes the order of
    // the feed: the live chat is entry 0, the archived one entry 1.
    context().insert(ChatActivityDay::create(QUuid::createUuid(),
                                             QDate::currentDate().addDays(-3).startOfDay(), archived));
    context().insert(ChatActivityDay::create(QUuid::createUuid(), QDate::currentDate().startOfDay(), chat));
    context().save();

    MainSplitViewController *split = newWindow()->splitViewController();
    split->showTool(QStringLiteral("pulse"));
    auto *feed = qobject_cast<PulseToolViewController *>(split->toolPage(QStringLiteral("pulse")));
    ASSERT_TRUE(feed);
    ASSERT_TRUE(waitUntil([&] { return feed->allRowsLoaded() && !feed->isLoadingMore(); }));
    ASSERT_EQ(feed->model()->loadedEntries().size(), 2);
    const PulseEntry live = feed->model()->loadedEntries()[0];
    ASSERT_EQ(live.chatId, chat->id());
    EXPECT_EQ(feed->status(live), PulseChatStatus::active);
    EXPECT_EQ(feed->status(feed->model()->loadedEntries()[1]), PulseChatStatus::archived);

    // A turn starts: the chat's rows turn to the spinner.
    ChatSession *session = sessions->session(chat->id(), chat->name(), tempPath());
    // The spy is connected after the session is made and still counts the redraw for its opening,
    // so that signal comes later than the call to session().
    QSignalSpy redrawn(feed->model(), &QAbstractItemModel::dataChanged);
    session->setActivityState(ChatActivityState::processing);
    // The session's opening and its turn each redraw the chat's one row.
    EXPECT_TRUE(waitUntil([&] { return redrawn.count() == 2; }));
    // The chat is entry 0 but sits in model row 1, because the model also has rows that are not
    // entries.
    EXPECT_EQ(redrawn.at(1).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(feed->status(live), PulseChatStatus::running);
    session->setActivityState(ChatActivityState::idle);
    EXPECT_EQ(feed->status(live), PulseChatStatus::active);

    // A click on the archived chat's row restores it and shows it.
    QListView *table = feed->tableView();
    // Entry numbers cannot serve as row numbers, so the rows are searched; -1 remains when the
    // chat has none.
    int row = -1;
    for (int i = 0; i < feed->model()->rowCount(); ++i)
        if (feed->model()->item(i).isEntry() && feed->model()->item(i).entry.chatId == archived->id())
            row = i;
    ASSERT_GE(row, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(feed->model()->index(row)).center());
    EXPECT_NE(archived->statusRaw(), std::optional<QString>(QStringLiteral("archived")));
    EXPECT_EQ(split->activeChatId(), archived->id());
}
