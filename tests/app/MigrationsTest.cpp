/*
 * Checks the repairs made to a store at start: wrapping chats that have no workspace, turning run
 * commands into actions, and filling in missing activity days. Each test saves its records before
 * a repair runs, so that work done in another context on the same container can see them. Results
 * are read from the records, the captured log and the notices posted to the fixture's own center.
 * The backfill is tried both as a direct call and on a worker thread.
 */
#include "AppTestSupport.h"

#include "app/LaunchMigrations.h"
#include "model/ProjectAction.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QThread>

#include <atomic>
#include <set>

using namespace corvane;
using namespace corvane::test;

namespace {

class MigrationsTest : public AppStoreTest
{
protected:
    void SetUp() override { AppStoreTest::SetUp(); }

    int count(const QString &needle, const LogCapture &log) const
    {
        int n = 0;
        for (const QString &line : log.lines())
            n += line.contains(needle) ? 1 : 0;
        return n;
    }

    // Dates are taken in local time, as the tests build theirs. Being a set, the result shows two
    // records for one day as one.
    std::set<QDate> daysOf(const store::Ref<Chat> &chat)
    {
        std::set<QDate> days;
        for (const auto &day :
             context().fetch(store::FetchDescriptor<ChatActivityDay>(ChatActivityDay::Keys::chat == chat)))
            days.insert(day->day().toLocalTime().date());
        return days;
    }

    // Runs every repair as a start does; returns what the console said.
    QStringList runAll()
    {
        LogCapture log;
        // This runs before wrapChatsInWorkspaces and also takes archived chats, which the later
        // pass skips. In the other order the live chats would already be wrapped, and the log
        // would not report three migrated here.
        migrateOrphanedChats(*m_container);
        migrateRunCommandsToActions(context());
        wrapChatsInWorkspaces(context());
        BackfillOptions options;
        options.center = &m_center;
        backfillChatActivityDays(m_container, options);
        test::processEvents(20); // merges of the other contexts' saves
        return log.lines();
    }

    NotificationCenter m_center;
};

TEST_F(MigrationsTest, RepairsOldRecordsOnceAndASecondRunChangesNothing)
{
    const QDate today = QDate::currentDate();
    auto withCommand = addProject("cmd", QStringLiteral("make run"));
    auto withActions = addProject("both", QStringLiteral("npm start"));
    {
        auto kept = store::make<ProjectAction>(QStringLiteral("Build"), QStringLiteral("hammer"),
                                               QStringLiteral("make"), 0);
        context().insert(kept);
        kept->setProject(withActions);
    }
    auto emptyCommand = addProject("empty", QString());
    auto chats = addProject("chats");
    // First has four messages on three dates, five, three (twice) and two days ago; Second and
    // Archived have no messages and get one creation day each. That makes 3 + 1 + 1 = 5 days
    // across 3 chats, the figures expected in the log.
    auto first = addChat("First", chats, QDateTime(today.addDays(-5), QTime(10, 0)));
    auto second = addChat("Second", chats, QDateTime(today.addDays(-1), QTime(9, 0)));
    auto archived = addChat("Archived", chats);
    archived->setStatusRaw(QStringLiteral("archived"));
    // Messages on three days, one of them the creation day.
    addMessage(first, QDateTime(today.addDays(-5), QTime(11, 0)));
    addMessage(first, QDateTime(today.addDays(-3), QTime(11, 0)));
    addMessage(first, QDateTime(today.addDays(-3), QTime(18, 0)));
    addMessage(first, QDateTime(today.addDays(-2), QTime(8, 0)));
    context().save();

    int backfills = 0;
    auto token = m_center.addObserver(QStringLiteral("chatActivityDaysDidBackfill"), nullptr,
                                      [&](const QString &, const QVariantMap &) { ++backfills; });
    const QStringList lines = runAll();

    struct Case {
        const char *what;
        bool holds;
    };
    const auto runActions = withCommand->sortedActions();
    // The conditions are worked out here, before the loop, and checked with a non-fatal EXPECT, so
    // one run names each row that fails. The size test stands before runActions[0], so an empty
    // list gives false instead of an access out of range.
    const Case cases[] = {
        { "run command becomes one Run action",
          runActions.size() == 1 && runActions[0]->name() == "Run"
              && runActions[0]->symbolName() == "play.fill" && runActions[0]->script() == "make run"
              && !withCommand->runCommand() },
        { "project with actions keeps its run command",
          withActions->actions().size() == 1 && withActions->runCommand() == QStringLiteral("npm start") },
        { "empty run command is left alone",
          emptyCommand->actions().isEmpty() && emptyCommand->runCommand() == QString() },
        { "two orphaned chats of a project become two workspaces",
          first->workspace() && second->workspace() && first->workspace() != second->workspace()
              && first->workspace()->project() == chats && second->workspace()->project() == chats
              && first->workspace()->chats().size() == 1 },
        { "the workspace takes the chat's name and creation",
          first->workspace()->name() == "First" && first->workspace()->createdAt() == first->createdAt()
              && first->workspace()->planStatusRaw() == QStringLiteral("backlog") },
        { "an archived orphan is wrapped when the store opens", archived->workspace() != nullptr },
        { "three activity days for messages on three days",
          daysOf(first) == std::set<QDate> { today.addDays(-5), today.addDays(-3), today.addDays(-2) } },
        { "a chat without messages gets its creation day",
          daysOf(second) == std::set<QDate> { today.addDays(-1) } },
        { "one backfill notice", backfills == 1 },
        { "the console says what was done",
          lines.join('\n').contains("Migrated 3 orphaned chat(s) into workspaces")
              && lines.join('\n').contains("Backfilled 5 activity day(s) across 3 chat(s)") },
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds) << c.what;

    // A second run over the repaired store.
    const int workspaces = context().fetchCount<Workspace>();
    const int days = context().fetchCount<ChatActivityDay>();
    const int actions = context().fetchCount<ProjectAction>();
    // The counts above were taken after the first run, so equal counts now mean that no records
    // were added on balance. The notice count also stays at 1, as a backfill with nothing to add
    // posts none.
    const QStringList again = runAll();
    EXPECT_EQ(context().fetchCount<Workspace>(), workspaces);
    EXPECT_EQ(context().fetchCount<ChatActivityDay>(), days);
    EXPECT_EQ(context().fetchCount<ProjectAction>(), actions);
    EXPECT_EQ(backfills, 1);
    EXPECT_FALSE(again.join('\n').contains("Migrated"));
    EXPECT_FALSE(again.join('\n').contains("Wrapped"));
    EXPECT_FALSE(again.join('\n').contains("Backfilled"));
}

// The wrapping pass is called alone here, without migrateOrphanedChats, which would give the
// archived chat a workspace too. Of the two chats only Live is wrapped, hence the return value 1.
TEST_F(MigrationsTest, TheStartUpPassSkipsArchivedChats)
{
    auto project = addProject("p");
    auto archived = addChat("Old", project);
    archived->setStatusRaw(QStringLiteral("archived"));
    auto live = addChat("Live", project);
    context().save();
    LogCapture log;
    EXPECT_EQ(wrapChatsInWorkspaces(context()), 1);
    EXPECT_EQ(archived->workspace(), nullptr);
    ASSERT_TRUE(live->workspace());
    EXPECT_EQ(live->workspace()->chats().size(), 1);
    EXPECT_TRUE(log.contains("[Migration] Wrapped 1 chats in workspaces"));
}

// The chat needs three days: its creation two days ago, yesterday and today. The hook records two
// of them after the backfill has begun but before it inserts, so only one is left to create.
TEST_F(MigrationsTest, ABackfillRacingAChatThatGainsADayAddsOnlyTheMissingDays)
{
    const QDate today = QDate::currentDate();
    auto project = addProject("p");
    auto chat = addChat("Busy", project, QDateTime(today.addDays(-2), QTime(10, 0)));
    addMessage(chat, QDateTime(today.addDays(-1), QTime(10, 0)));
    // In a zone two hours ahead of UTC this is 22:30 of the day before in UTC, so a day not taken
    // from local time would come out as yesterday.
    addMessage(chat, QDateTime(today, QTime(0, 30)));
    context().save();

    BackfillOptions options;
    options.center = &m_center;
    // The chat is opened while the backfill works: it records today and yesterday itself.
    options.beforeInsert = [&] {
        chat->recordActivity(QDateTime(today, QTime(0, 45)), context());
        chat->recordActivity(QDateTime(today.addDays(-1), QTime(12, 0)), context());
        // Saved at once so that the days are in the store, not just in this context, when the
        // backfill goes on.
        context().save();
    };
    const BackfillResult result = backfillChatActivityDays(m_container, options);
    EXPECT_EQ(result.created, 1);
    test::processEvents(20);

    // Counting per date shows a doubled day as 2, which the set from daysOf would hide.
    std::map<QDate, int> perDay;
    for (const auto &day :
         context().fetch(store::FetchDescriptor<ChatActivityDay>(ChatActivityDay::Keys::chat == chat)))
        ++perDay[day->day().toLocalTime().date()];
    EXPECT_EQ(perDay,
              (std::map<QDate, int> { { today.addDays(-2), 1 }, { today.addDays(-1), 1 }, { today, 1 } }));
}

TEST_F(MigrationsTest, WithNoChatLackingDaysTheBackfillWritesAndPostsNothing)
{
    auto project = addProject("p");
    auto chat = addChat("Seeded", project);
    // One recorded day is enough for the backfill to pass the chat over.
    chat->seedActivityDayIfEmpty(context());
    context().save();
    int posts = 0;
    auto token = m_center.addObserver(QStringLiteral("chatActivityDaysDidBackfill"), nullptr,
                                      [&](const QString &, const QVariantMap &) { ++posts; });
    LogCapture log;
    BackfillOptions options;
    options.center = &m_center;
    EXPECT_EQ(backfillChatActivityDays(m_container, options).created, 0);
    // Events run before the check, so a notice that was merely queued would be counted too.
    test::processEvents(20);
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(log.contains("Backfilled"));
}

TEST_F(MigrationsTest, TheBackfillRunsOnAWorkerThread)
{
    auto project = addProject("p");
    addChat("One", project);
    context().save();
    bool done = false;
    BackfillResult result;
    const auto mainThread = QThread::currentThread();
    // Where the days were worked out, seen from inside the backfill.
    std::atomic<QThread *> workThread { nullptr };
    BackfillOptions options;
    options.beforeInsert = [&] { workThread = QThread::currentThread(); };
    startActivityBackfill(
        m_container,
        [&](BackfillResult r) {
            EXPECT_EQ(QThread::currentThread(), mainThread);
            result = r;
            done = true;
        },
        options);
    EXPECT_FALSE(done) << "the result comes back through the event loop";
    // The wait has to let events through, because the callback is delivered on this thread.
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_NE(workThread.load(), nullptr);
    EXPECT_NE(workThread.load(), mainThread);
    EXPECT_EQ(result.chats, 1);
    EXPECT_EQ(result.created, 1);
}

} // namespace
