/*
 * Checks live queries: after inserts, edits, deletes and saves, in the query's own context or
 * another, its rows must equal a fresh fetch, and the diffs it sent must turn the old rows into
 * the new ones. Most tests open a store in a temporary folder, change records, and end the turn so
 * that the scheduled pass runs before they look at the rows. Watched replays each diff on a copy
 * of the rows, so a wrong diff shows even when the query itself is right. Other tests cover failed
 * saves and reads, a query destroyed early, a query made on the wrong thread, and diffs of random
 * lists without a store.
 */
#include "TestSupport.h"
#include "ToySchema.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/store/Query.h"

#include <QFile>
#include <QThread>

#include <random>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

// Rows are compared by primary key and in order, so a wrong sort fails as well as a wrong set.
std::vector<qint64> keys(const std::vector<Ref<Record>> &rows)
{
    std::vector<qint64> out;
    for (const auto &r : rows)
        out.push_back(r->primaryKey());
    return out;
}

// Copies typed rows into a vector of Ref<Record> so that the plain overload above takes them; for
// that exact type it is preferred to this template, so the call does not recurse.
template<class T> std::vector<qint64> keys(const std::vector<Ref<T>> &rows)
{
    return keys(std::vector<Ref<Record>>(rows.begin(), rows.end()));
}

// A live query with a copy of its rows that takes every diff step by step.
template<class T> struct Watched {
    Watched(ModelContext &ctx, FetchDescriptor<T> d)
        : context(ctx)
        , descriptor(d)
        , query(ctx, d)
    {
        auto rows = query.rows();
        // The mirror is filled before subscribing: a diff holds indexes into the rows that came
        // before it, so the first one must find exactly those rows here.
        mirror.assign(rows.begin(), rows.end());
        // The callback captures this, so a Watched must stay where it was built for as long as it
        // is subscribed.
        token = query.subscribe([this](const QueryDiff &diff) {
            ++diffs;
            last = diff;
            diff.applyTo(mirror);
        });
    }
    // The rows equal a fresh fetch, and the replayed diffs gave the same rows.
    void check(const char *step)
    {
        SCOPED_TRACE(step);
        // The fresh fetch is the reference. Many steps check before any save, so it has to count
        // the context's pending changes as the query does.
        EXPECT_EQ(keys(query.rows()), keys(context.fetch(descriptor)));
        EXPECT_EQ(keys(mirror), keys(query.rows()));
    }
    ModelContext &context;
    FetchDescriptor<T> descriptor;
    Query<T> query;
    std::vector<Ref<Record>> mirror;
    QueryDiff last;
    int diffs = 0;
    // Declared last and so destroyed first, while the mirror and the query that the callback works
    // with still exist.
    ObservationToken token;
};

class QueryTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        config.name = QStringLiteral("Toy");
        config.folder = tempPath(QStringLiteral("store"));
        ContainerOptions options;
        options.clock = &clock;
        store = ModelContainer::open(schema(), config, options);
        // With autosave off, changes reach the file only where a test calls save, so a step can
        // rely on what is still pending.
        store->mainContext().setAutosaveEnabled(false);
    }

    // Runs SQL on a connection of its own, so no context hears of the change. The tests use it to
    // make the store's next write or read fail.
    void rawExec(const QString &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // Ends the turn: merges and scheduled passes run.
    static void turn()
    {
        // Delivers only events already posted to this thread and waits for nothing; a result from
        // another thread needs waitUntil instead.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    Ref<Folder> folder(const QString &title, const QString &status)
    {
        auto f = make<Folder>(title);
        f->setStatusRaw(status);
        return f;
    }

    StoreConfiguration config;
    // Declared before the store, which is given its address, so that the clock is destroyed after
    // the store.
    ManualClock clock;
    std::shared_ptr<ModelContainer> store;
};

FetchDescriptor<Folder> activeByTitle()
{
    return FetchDescriptor<Folder>(Folder::Keys::statusRaw == QStringLiteral("active"),
                                   { Folder::Keys::title.ascending() });
}

} // namespace

// The steps share one store and build on each other, so their order matters. The active folders go
// from b d f to a0 d: c comes and goes, x joins and becomes a0, b becomes z and is deleted, f is
// deleted, and d leaves and returns.
TEST_F(QueryTest, FollowsEveryKindOfChangeWithExactDiffs)
{
    auto &ctx = store->mainContext();
    auto other = store->newContext();
    auto owner = ctx.insert(make<Owner>("o"));
    for (const char *t : { "b", "d", "f" }) {
        auto f = ctx.insert(folder(t, "active"));
        f->setOwner(owner);
        for (int i = 0; i < 3; ++i) {
            auto n = make<Note>(QStringLiteral("%1%2").arg(t).arg(i));
            n->setRank(i);
            f->notes().append(n);
        }
    }
    ctx.insert(folder("x", "idle"));
    ctx.save();

    Watched<Folder> folders(ctx, activeByTitle());
    Watched<Note> notes(ctx, FetchDescriptor<Note>(Note::Keys::rank >= qint64(1), { Note::Keys::text.descending() }));
    Watched<Folder> owned(ctx, FetchDescriptor<Folder>(Folder::Keys::owner != nullptr, { Folder::Keys::title.ascending() }));
    ASSERT_EQ(folders.query.count(), 3);
    // Ranks 0, 1 and 2 in each of three folders: two notes per folder pass rank >= 1, which makes
    // 6.
    ASSERT_EQ(notes.query.count(), 6);

    // Looks a folder up by its present title, so a step must use the name an earlier step gave it.
    auto find = [&](const QString &title) { return ctx.fetchFirst(Folder::Keys::title == title); };
    struct Step {
        const char *name;
        std::function<void()> run;
        bool folderDiff; // whether the folder query must hear of it
    };
    const std::vector<Step> steps = {
        { "matching insert", [&] { ctx.insert(folder("c", "active")); }, true },
        { "non-matching insert", [&] { ctx.insert(folder("a", "idle")); }, false },
        { "changed into the predicate", [&] { find("x")->setStatusRaw(QStringLiteral("active")); }, true },
        { "changed out of the predicate", [&] { find("d")->setStatusRaw(QStringLiteral("idle")); }, true },
        { "sort field changed: moves down", [&] { find("b")->setTitle(QStringLiteral("z")); }, true },
        { "sort field changed: moves up", [&] { find("x")->setTitle(QStringLiteral("a0")); }, true },
        { "changed in place", [&] { find("f")->setPinned(true); }, true },
        { "saved", [&] { ctx.save(); }, false },
        { "deleted", [&] { ctx.remove(find("c")); }, true },
        { "cascade delete", [&] { ctx.remove(find("f")); }, true },
        { "pending insert deleted in the same turn",
          [&] {
              // Both happen before the turn ends, so the pass finds the same rows as before and
              // has no diff to send.
              auto f = ctx.insert(folder("temp", "active"));
              ctx.remove(f);
          },
          false },
        { "saved again", [&] { ctx.save(); }, false },
        { "changed in another context",
          [&] {
              other->fetchFirst(Folder::Keys::title == QStringLiteral("d"))->setStatusRaw(QStringLiteral("active"));
              other->save();
          },
          true },
        { "deleted in another context",
          [&] {
              // The other context finds this title because the "saved" step wrote it; the folder
              // was first stored as "b".
              other->remove(other->fetchFirst(Folder::Keys::title == QStringLiteral("z")));
              other->save();
          },
          true },
        { "owner deleted in another context: links cleared in the file",
          [&] {
              other->remove(other->fetchFirst(Owner::Keys::name == QStringLiteral("o")));
              other->save();
          },
          true }, // "d" held here loses its owner: changed in place
    };
    for (const auto &step : steps) {
        const int before = folders.diffs;
        step.run();
        turn();
        folders.check(step.name);
        notes.check(step.name);
        owned.check(step.name);
        // Asks only whether a diff came, not how many. A false entry also catches a query that
        // reports when its rows did not change.
        EXPECT_EQ(folders.diffs > before, step.folderDiff) << step.name;
    }
    // Three folders had the owner: f and z (once b) were deleted, and d lost its link with the
    // owner.
    EXPECT_EQ(owned.query.count(), 0);
    EXPECT_EQ(notes.query.count(), 2); // "d"'s notes outlived the cascades
}

TEST_F(QueryTest, DiffReportsMovesWithIndexesIntoTheShortenedList)
{
    auto &ctx = store->mainContext();
    for (const char *t : { "a", "b", "c", "d", "e" })
        ctx.insert(folder(t, "active"));
    Watched<Folder> w(ctx, activeByTitle());
    ctx.fetchFirst(Folder::Keys::title == QStringLiteral("b"))->setTitle(QStringLiteral("d1"));
    turn();
    w.check("moved down");
    ASSERT_EQ(w.last.moved.size(), 1u);
    // Counted in the old list, a b c d e.
    EXPECT_EQ(w.last.moved[0].from, 1);
    EXPECT_EQ(w.last.moved[0].to, 3); // a c d [d1] e: index 3 of "a c d e"
    // The retitled row is reported as changed as well as moved, by its place in the new list, a c
    // d d1 e.
    EXPECT_EQ(w.last.changed, std::vector<int> { 3 });
    EXPECT_TRUE(w.last.inserted.empty());
    EXPECT_TRUE(w.last.removed.empty());
}

TEST_F(QueryTest, TenChangesInOneTurnGiveOneDiff)
{
    auto &ctx = store->mainContext();
    Watched<Folder> w(ctx, activeByTitle());
    // Titles are inserted from f9 down to f0, against the sort order. The folder is idle for i =
    // 0, 3, 6 and 9, which leaves six active.
    for (int i = 0; i < 10; ++i)
        ctx.insert(folder(QStringLiteral("f%1").arg(9 - i), i % 3 ? "active" : "idle"));
    EXPECT_EQ(w.diffs, 0); // nothing until the turn ends
    turn();
    EXPECT_EQ(w.diffs, 1);
    EXPECT_EQ(w.last.inserted.size(), 6u);
    w.check("ten inserts");
}

TEST_F(QueryTest, RowSavedInAWorkerContextThatWasNeverLoadedHereAppears)
{
    auto &ctx = store->mainContext();
    ctx.insert(folder("m", "active"));
    ctx.save();
    Watched<Folder> w(ctx, activeByTitle());
    std::atomic<bool> failed { false };
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // An exception leaving the thread's function would end the process, so a store error is
        // kept in a flag and checked after the thread has finished.
        try {
            auto c = store->newContext();
            // Saved first as idle, so that the later change to active reaches the query as an
            // update of a row it has never held.
            c->insert(folder("w-idle", "idle"));
            c->save();
            // A row this context never loaded changes to match.
            c->fetchFirst(Folder::Keys::title == QStringLiteral("w-idle"))->setStatusRaw(QStringLiteral("active"));
            c->insert(folder("a-worker", "active"));
            c->save();
        } catch (const StoreError &) {
            failed = true;
        }
    }));
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return worker->isFinished(); }));
    EXPECT_FALSE(failed);
    // The thread having finished does not mean its saves were merged here, so the count is waited
    // for: m, a-worker and w-idle.
    ASSERT_TRUE(test::waitUntil([&] { return w.query.count() == 3; }));
    w.check("worker saves");
    QStringList titles;
    for (const auto &f : w.query.rows())
        titles << f->title();
    EXPECT_EQ(titles, QStringList({ "a-worker", "m", "w-idle" }));
}

TEST_F(QueryTest, FailedSaveChangesNothingAndAFailedReReadKeepsTheRows)
{
    auto &ctx = store->mainContext();
    auto other = store->newContext();
    ctx.insert(folder("a", "active"));
    ctx.save();
    Watched<Folder> w(ctx, FetchDescriptor<Folder>(Folder::Keys::statusRaw == QStringLiteral("active"),
                                                   { Folder::Keys::title.ascending() }, 10));
    // The trigger makes SQLite abort each insert into Folder, so the other context's save throws
    // and there is nothing for this one to merge.
    rawExec("CREATE TRIGGER refuse BEFORE INSERT ON \"Folder\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    other->insert(folder("b", "active"));
    EXPECT_THROW(other->save(), StoreError);
    turn();
    EXPECT_EQ(w.diffs, 0);
    rawExec("DROP TRIGGER refuse");

    // A query with a limit reads everything again; when that read fails it keeps what it had.
    LogCapture log;
    auto a = w.query.at(0);
    // With the table renamed, the next read of Folder fails. The edit below is what schedules that
    // read, and it stays pending, so nothing is written to the missing table.
    rawExec("ALTER TABLE \"Folder\" RENAME TO \"Gone\"");
    a->setPinned(true);
    turn();
    EXPECT_EQ(w.query.count(), 1);
    EXPECT_TRUE(w.query.core()->lastError().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[Store] A live query of Folder kept its last rows")));
    rawExec("ALTER TABLE \"Gone\" RENAME TO \"Folder\"");
    // Another edit is needed to schedule a pass; once that read succeeds, the error is cleared.
    a->setPinned(false);
    turn();
    EXPECT_FALSE(w.query.core()->lastError().has_value());
    w.check("read again");
}

TEST_F(QueryTest, QueryDestroyedWithItsPassScheduledDoesNothing)
{
    auto &ctx = store->mainContext();
    int heard = 0;
    ObservationToken token; // outlives the query
    {
        Query<Folder> q(ctx, activeByTitle());
        token = q.subscribe([&](const QueryDiff &) { ++heard; });
        ctx.insert(folder("a", "active"));
        // Confirms that a pass really was pending when the query is destroyed; otherwise the
        // silence checked below would prove nothing.
        EXPECT_TRUE(q.core()->isPassScheduled());
    }
    turn();
    EXPECT_EQ(heard, 0);
    ctx.insert(folder("b", "active")); // the feed no longer reaches it
    turn();
    EXPECT_EQ(heard, 0);
}

TEST_F(QueryTest, DiffsReplayOnTheOldRowsForRandomReorderings)
{
    // A fixed seed, so a failing round comes up again when the test is rerun.
    std::mt19937 random(7);
    std::vector<Ref<Record>> pool;
    for (int i = 0; i < 40; ++i)
        pool.push_back(make<Folder>(QString::number(i)));
    for (int round = 0; round < 200; ++round) {
        std::vector<Ref<Record>> before, after;
        // Each record enters either list with a chance of about two in three, independently, so a
        // round mixes removed, inserted and kept rows, and the shuffles add moves.
        for (const auto &r : pool) {
            if (random() % 3)
                before.push_back(r);
            if (random() % 3)
                after.push_back(r);
        }
        std::shuffle(before.begin(), before.end(), random);
        std::shuffle(after.begin(), after.end(), random);
        auto diff = QueryDiff::between(before, after);
        // Applied in place: before must now equal after, order included.
        diff.applyTo(before);
        ASSERT_EQ(before, after) << "round " << round;
    }
}

TEST_F(QueryTest, QueryMadeOffItsContextsThreadIsRefusedAndLogged)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "asserts in debug builds";
#else
    auto &ctx = store->mainContext();
    ctx.insert(folder("a", "active"));
    LogCapture log;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // The context belongs to the main thread. The query built here stays empty and carries an
        // error instead of reading through it.
        Query<Folder> q(ctx, activeByTitle());
        EXPECT_EQ(q.count(), 0);
        EXPECT_TRUE(q.core()->lastError().has_value());
    }));
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return worker->isFinished(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[Store] A live query of Folder was made off its context's thread")));
    ctx.insert(folder("b", "active")); // its feed was never joined
    turn();
#endif
}
