// Another program holds the store's write lock for longer than a save waits for it, or a queued
// write fails: what a context saved reaches the store by itself once it can, in the order it was
// saved, whether or not the context is still there, and a save that wrote never says it failed.

#include "TestSupport.h"
#include "ToySchema.h"

#include "platform/Clock.h"
#include "platform/store/StoreInternal.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

// A plain connection of the test's own on the store file, as another program has.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
    }
    ~OtherProgram() { sqlite3_close(m_db); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    void exec(const char *sql)
    {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    // The texts of the notes the file holds, in key order; "|" and the folder's title after those
    // in a folder, "#" and the tags after tagged ones.
    QStringList notes()
    {
        QStringList out;
        sqlite3_stmt *stmt = nullptr;
        const char *sql = "SELECT n.\"text\", f.\"title\", (SELECT group_concat(t.\"label\") FROM \"Tag\" t "
                          "JOIN \"_link_Note_tags\" j ON j.\"b\" = t.\"_pk\" WHERE j.\"a\" = n.\"_pk\") FROM \"Note\" n "
                          "LEFT JOIN \"Folder\" f ON f.\"_pk\" = n.\"folder\" ORDER BY n.\"_pk\"";
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db);
            return out;
        }
        const auto text = [stmt](int column) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
        };
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QString line = text(0);
            if (sqlite3_column_type(stmt, 1) != SQLITE_NULL)
                line += "|" + text(1);
            if (sqlite3_column_type(stmt, 2) != SQLITE_NULL)
                line += "#" + text(2);
            out << line;
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

class HeldStoreTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        config.name = QStringLiteral("Toy");
        config.folder = tempPath(QStringLiteral("store"));
    }

    std::shared_ptr<ModelContainer> openStore()
    {
        ContainerOptions options;
        options.clock = &clock;
        options.busyTimeoutMs = 100; // how long a save waits for the other program before it is held up
        return ModelContainer::open(schema(), config, options);
    }

    // Time passes on the store's clock, and the events it sets off run, until `predicate` holds.
    bool passTimeUntil(const std::function<bool()> &predicate)
    {
        return test::waitUntil([&] {
            clock.advance(500);
            return predicate();
        });
    }

    StoreConfiguration config;
    ManualClock clock;
};

} // namespace

// A context that does not save by itself (a chat's, a worker's) saves while another program holds
// the store past the wait: nothing throws, the context says why it is not stored, and once the
// other program lets go every save lands in the store in the order made, with nothing more done;
// a context let go meanwhile loses nothing either.
TEST_F(HeldStoreTest, WhatAContextSavedWhileAnotherProgramHeldTheStoreIsWrittenOnceItLetsGo)
{
    enum class Holder { keptContext, releasedContext, workerThread };
    for (const Holder holder : { Holder::keptContext, Holder::releasedContext, Holder::workerThread }) {
        SCOPED_TRACE(int(holder));
        config.folder = tempPath(QStringLiteral("store-%1").arg(int(holder)));
        auto store = openStore();
        auto &main = store->mainContext();
        main.setAutosaveEnabled(false);
        main.insert(make<Folder>("f"));
        main.insert(make<Note>("old"));
        main.insert(make<Note>("doomed"));
        main.insert(make<Tag>("red"));
        main.save();

        OtherProgram other(config.storePath());
        other.exec("BEGIN IMMEDIATE");
        const auto saveEverything = [&store] {
            auto context = store->newContext();
            EXPECT_FALSE(context->autosaveEnabled());
            auto folder = context->fetchFirst(Folder::Keys::title == "f");
            auto note = context->insert(make<Note>("prompt"));
            note->setFolder(folder);
            note->tags().append(context->fetchFirst(Tag::Keys::label == "red"));
            EXPECT_NO_THROW(context->save());
            auto ghost = context->insert(make<Note>("ghost"));
            EXPECT_NO_THROW(context->save());
            context->remove(ghost); // deleted by a later save: never comes back
            context->remove(context->fetchFirst(Note::Keys::text == "doomed"));
            note->setText("prompt, edited");
            context->fetchFirst(Note::Keys::text == "old")->setRank(7);
            EXPECT_NO_THROW(context->save());
            EXPECT_FALSE(context->hasChanges());
            return context;
        };
        std::unique_ptr<ModelContext> context;
        if (holder == Holder::workerThread) {
            std::unique_ptr<QThread> worker(QThread::create([&] { saveEverything(); }));
            worker->start();
            ASSERT_TRUE(test::waitUntil([&] { return worker->isFinished(); }, 10000));
        } else {
            context = saveEverything();
        }
        ASSERT_TRUE(test::waitUntil([&] { return store->impl().writer->isHeldUp(); }));
        if (context) {
            ASSERT_TRUE(test::waitUntil([&] { return context->writeFailure().has_value(); }));
            EXPECT_EQ(context->writeFailure()->kind(), StoreError::Kind::Busy);
        }
        EXPECT_FALSE(main.writeFailure()) << "the main context saved nothing that waits";
        if (holder == Holder::releasedContext)
            context.reset();
        clock.advance(60'000); // tried again meanwhile, and held up again
        test::processEvents();
        EXPECT_EQ(other.notes(), (QStringList { "old", "doomed" }));

        other.exec("COMMIT");
        ASSERT_TRUE(passTimeUntil([&] { return other.notes().contains("prompt, edited|f#red"); }))
            << other.notes().join(", ").toStdString();
        EXPECT_EQ(other.notes(), (QStringList { "old", "prompt, edited|f#red" }));
        if (context) {
            ASSERT_TRUE(test::waitUntil([&] { return !context->writeFailure(); }));
            EXPECT_FALSE(context->hasChanges());
            EXPECT_NO_THROW(context->save());
        }
        EXPECT_TRUE(test::waitUntil([&] {
            const auto old = main.fetchFirst(Note::Keys::text == "old");
            return old && old->rank() == 7 && main.fetchCount(FetchDescriptor<Note>()) == 2;
        }));
    }
}

// A queued write fails for another reason (here a trigger refuses it): its changes are pending in
// their context again, which says why and saves them again by itself; once a save of them has
// written, nothing says it failed, and no save throws the old failure.
TEST_F(HeldStoreTest, AFailedWriteIsSavedAgainByItsContextAndASaveThatWroteThrowsNothing)
{
    for (const bool byItself : { true, false }) {
        SCOPED_TRACE(byItself ? "saved again by the context" : "saved by its caller");
        config.folder = tempPath(QStringLiteral("store-%1").arg(byItself));
        auto store = openStore();
        auto context = store->newContext();
        std::vector<std::optional<QString>> heard;
        const ObservationToken token = context->observeWriteFailure([&] {
            const auto failure = context->writeFailure();
            const std::optional<QString> now = failure ? std::optional(failure->description()) : std::nullopt;
            if (heard.empty() || heard.back() != now)
                heard.push_back(now);
        });
        context->insert(make<Folder>("f"));
        context->save();

        OtherProgram other(config.storePath());
        other.exec("BEGIN IMMEDIATE");
        auto note = context->insert(make<Note>("refused"));
        EXPECT_NO_THROW(context->save()); // queued behind the other program
        other.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"Note\" BEGIN SELECT RAISE(ABORT, 'refused by "
                   "the test'); END; COMMIT");
        ASSERT_TRUE(test::waitUntil([&] { return context->hasChanges(); }));
        ASSERT_TRUE(context->writeFailure());
        EXPECT_TRUE(context->writeFailure()->description().contains("refused by the test"));
        note->setRank(5); // written with the row

        other.exec("DROP TRIGGER refuse");
        if (byItself)
            ASSERT_TRUE(passTimeUntil([&] { return other.notes().contains("refused"); }));
        else
            EXPECT_NO_THROW(context->save());
        store->waitForWrites();
        ASSERT_TRUE(test::waitUntil([&] { return !context->writeFailure(); }));
        EXPECT_FALSE(context->hasChanges());
        EXPECT_NO_THROW(context->save());
        const auto stored = store->newContext()->fetchFirst(Note::Keys::text == "refused");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->rank(), 5);
        ASSERT_GE(heard.size(), 2u);
        EXPECT_TRUE(heard[heard.size() - 2] && heard[heard.size() - 2]->contains("refused by the test"));
        EXPECT_EQ(heard.back(), std::nullopt);
    }
}
