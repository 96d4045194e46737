#include "TestSupport.h"
#include "ToySchema.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/store/StoreInternal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

class StoreTest : public test::CorvaneTest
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
        return ModelContainer::open(schema(), config, options);
    }

    // Runs a statement on a plain connection of its own, as another program would.
    void rawExec(const QString &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    StoreConfiguration config;
    ManualClock clock;
};

template<class T> QStringList titles(const std::vector<Ref<T>> &records)
{
    QStringList out;
    for (const auto &r : records) {
        if constexpr (std::is_same_v<T, Folder>)
            out << r->title();
        else if constexpr (std::is_same_v<T, Note>)
            out << r->text();
        else
            out << r->label();
    }
    return out;
}

} // namespace

TEST_F(StoreTest, IdentityIsTheStoredRowNotTheIdField)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto a = ctx.insert(make<Folder>("a"));
    auto b = ctx.insert(make<Folder>("b"));
    b->setId(a->id()); // two rows given the same id
    ctx.save();

    auto fetched = ctx.fetch(FetchDescriptor<Folder>(Folder::Keys::title == "a"));
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0], a); // one object per row in a context
    EXPECT_FALSE(*a == *b);
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Folder>(Folder::Keys::id == a->id())), 2);

    auto other = store->newContext();
    auto there = other->fetchFirst(Folder::Keys::title == "a");
    ASSERT_TRUE(there);
    EXPECT_NE(there.get(), a.get());
    EXPECT_TRUE(*there == *a); // same row, other context
    EXPECT_TRUE(there->key() == a->key());
    EXPECT_EQ(std::hash<RecordKey>()(there->key()), std::hash<RecordKey>()(a->key()));
    EXPECT_EQ(other->fetchFirst(Folder::Keys::title == "a"), there);
}

// Thousands of rows through one context: a held record stays the one object of its row, a dropped
// one is read again from the file, and a deleted one is gone, however the context's table of
// records has grown and been swept meanwhile.
TEST_F(StoreTest, ContextKeepsOneRecordPerHeldRowAcrossThousandsOfRows)
{
    auto store = openStore();
    auto &writer = store->mainContext();
    auto folder = writer.insert(make<Folder>("big"));
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        auto note = make<Note>(QStringLiteral("note %1").arg(i));
        note->setRank(i);
        note->setFolder(folder);
        writer.insert(note);
    }
    writer.save();

    auto ctx = store->newContext();
    const FetchDescriptor<Note> byRank(Note::Keys::rank >= 0, { Note::Keys::rank.ascending() });
    std::vector<Ref<Note>> held;
    {
        auto all = ctx->fetch(byRank);
        ASSERT_EQ(int(all.size()), count);
        for (int i = 0; i < count; i += 3)
            held.push_back(all[size_t(i)]);
    }
    for (const auto &note : held)
        note->setText(note->text() + QStringLiteral(" (held)")); // unsaved: only the held object knows
    rawExec("UPDATE \"Note\" SET \"text\" = 'rewritten'");

    for (int pass = 0; pass < 3; ++pass) { // each pass grows and sweeps the context's table again
        auto all = ctx->fetch(byRank);
        ASSERT_EQ(int(all.size()), count);
        for (int i = 0; i < count; ++i) {
            if (i % 3 == 0) {
                ASSERT_EQ(all[size_t(i)], held[size_t(i / 3)]) << i;
                EXPECT_EQ(all[size_t(i)]->text(), QStringLiteral("note %1 (held)").arg(i));
            } else {
                ASSERT_EQ(all[size_t(i)]->text(), QStringLiteral("rewritten")) << i;
            }
        }
    }

    // Every other held record deleted and saved; the rest stay the same objects.
    for (size_t i = 0; i < held.size(); i += 2)
        ctx->remove(held[i]);
    ctx->save();
    auto all = ctx->fetch(byRank);
    EXPECT_EQ(all.size(), size_t(count) - (held.size() + 1) / 2);
    size_t found = 0;
    for (const auto &note : all)
        if (note->rank() % 3 == 0) {
            ASSERT_EQ(note, held[size_t(note->rank() / 3)]);
            EXPECT_FALSE(note->isDeleted());
            ++found;
        }
    EXPECT_EQ(found, held.size() / 2);
    EXPECT_EQ(ctx->recordForKey(held[0]->key()), nullptr);
    EXPECT_EQ(ctx->recordForKey(held[1]->key()), held[1]);
}

TEST_F(StoreTest, ValuesRoundTripAndAbsentDiffersFromEmpty)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456, Qt::UTC);
    const QUuid uuid = QUuid::createUuid();
    {
        auto store = openStore();
        auto &ctx = store->mainContext();
        auto n = make<Note>(QString::fromUtf8("héllo \xF0\x9F\x98\x80"));
        EXPECT_DOUBLE_EQ(n->weight(), 1.5); // declared initial values
        EXPECT_FALSE(n->words().has_value());
        n->setId(uuid);
        n->setRank(-42);
        n->setWeight(2.25);
        n->setTimestamp(when);
        n->setDueAt(when);
        n->setLink(QUrl("https://example.org/a b?q=1"));
        n->setBlob(QByteArray("\x00\x01", 2));
        n->setWords(QStringList { "z", "a", "m" });
        n->setFiles(StringMap { { "SKILL.md", "x" }, { "b", "" } });
        ctx.insert(n);
        auto empty = ctx.insert(make<Note>("empty"));
        empty->setWords(QStringList {});
        empty->setBlob(QByteArray(""));
        ctx.insert(make<Note>("absent"));
        ctx.save();
    }
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto n = ctx.fetchFirst(Note::Keys::rank == -42);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text(), QString::fromUtf8("héllo \xF0\x9F\x98\x80"));
    EXPECT_EQ(n->id(), uuid);
    EXPECT_DOUBLE_EQ(n->weight(), 2.25);
    EXPECT_EQ(n->timestamp(), when);
    EXPECT_EQ(n->dueAt(), when);
    EXPECT_EQ(n->link(), QUrl("https://example.org/a b?q=1"));
    EXPECT_EQ(n->blob(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(n->words(), (QStringList { "z", "a", "m" }));
    EXPECT_EQ(n->files(), (StringMap { { "SKILL.md", "x" }, { "b", "" } }));

    auto empty = ctx.fetchFirst(Note::Keys::text == "empty");
    ASSERT_TRUE(empty->words().has_value());
    EXPECT_TRUE(empty->words()->isEmpty());
    ASSERT_TRUE(empty->blob().has_value());
    EXPECT_TRUE(empty->blob()->isEmpty());
    auto absent = ctx.fetchFirst(Note::Keys::text == "absent");
    EXPECT_FALSE(absent->words().has_value());
    EXPECT_FALSE(absent->blob().has_value());
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Note>(Note::Keys::words == std::nullopt)), 1);
}

TEST_F(StoreTest, TextIsStoredAsUtf8WhateverItHolds)
{
    const QChar lone = QChar(ushort(0xD800));
    const struct {
        QString given;
        QString read;
    } cases[] = {
        { QString(), QString() },
        { QStringLiteral("plain"), QStringLiteral("plain") },
        { QString::fromUtf8("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"),
          QString::fromUtf8("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80") },
        { QString::fromUtf16(u"a\0b", 3), QString::fromUtf16(u"a\0b", 3) },
        // A lone surrogate cannot be UTF-8: it reads back as the replacement character.
        { QStringLiteral("x") + lone + QStringLiteral("y"), QString::fromUtf8("x\xEF\xBF\xBDy") },
        { QStringLiteral("end") + lone, QString::fromUtf8("end\xEF\xBF\xBD") },
    };
    {
        auto store = openStore();
        auto &ctx = store->mainContext();
        qint64 rank = 0;
        for (const auto &c : cases) {
            auto n = ctx.insert(make<Note>(c.given));
            n->setRank(++rank);
        }
        ctx.save();
    }
    auto store = openStore();
    auto &ctx = store->mainContext();
    qint64 rank = 0;
    for (const auto &c : cases) {
        auto n = ctx.fetchFirst(Note::Keys::rank == ++rank);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->text(), c.read) << "case " << rank;
    }
    // Stored as UTF-8 text, so SQL sees the characters, not their UTF-16 code units.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT length(\"text\"), typeof(\"text\") FROM \"Note\" WHERE \"rank\" = 3", -1,
                       &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 9);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), "text");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(StoreTest, LargeSavesAreCheckpointedIntoTheStoreFile)
{
    auto store = openStore();
    store->mainContext().setAutosaveEnabled(false);
    auto ctx = store->newContext();
    const QString filler(400, QLatin1Char('x'));
    for (int i = 0; i < 20'000; ++i) // about 8 MB, far over the log's threshold
        ctx->insert(make<Note>(filler + QString::number(i)));
    ctx->save();
    // No further save and no close: the log is copied into the store file on its own.
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo(config.storePath()).size() > 6'000'000; }, 10'000));
    EXPECT_EQ(ctx->fetchCount(FetchDescriptor<Note>()), 20'000);
}

// A long text rewritten at every save (a streamed reply) leaves no long log behind: once the
// writes are done the log is copied into the store file and emptied, away from the saving thread.
TEST_F(StoreTest, RewritesOfALongTextLeaveNoLongLogOnceWritten)
{
    auto store = openStore();
    auto &main = store->mainContext();
    main.setAutosaveEnabled(false);
    QString expected(600'000, QLatin1Char('x'));
    auto note = main.insert(make<Note>(expected));
    main.save();
    const QString piece(100'000, QLatin1Char('y'));
    for (int i = 0; i < 24; ++i) { // the row grows to 3 MB; each save rewrites it whole
        note->appendToText(piece);
        expected += piece;
        main.save();
    }
    store->waitForWrites();
    EXPECT_LE(QFileInfo(config.storePath() + "-wal").size(), 8 * 1024 * 1024); // a few rows' writes
    EXPECT_TRUE(store->newContext()->fetchFirst(Note::Keys::id == note->id())->text() == expected);
}

TEST_F(StoreTest, InversesFollowMovesAndAssignedLists)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto f1 = ctx.insert(make<Folder>("f1"));
    auto f2 = ctx.insert(make<Folder>("f2"));
    auto a = make<Note>("a");
    auto b = make<Note>("b");
    auto c = make<Note>("c");
    f1->notes().append(a); // inserts the new note too
    EXPECT_EQ(a->context(), &ctx);
    b->setFolder(f1);
    c->setFolder(f1);
    EXPECT_EQ(titles(f1->notes().toVector()), (QStringList { "a", "b", "c" }));

    b->setFolder(f2); // moving takes it from the previous holder
    EXPECT_EQ(titles(f1->notes().toVector()), (QStringList { "a", "c" }));
    EXPECT_EQ(titles(f2->notes().toVector()), (QStringList { "b" }));
    f2->notes().append(a);
    EXPECT_EQ(a->folder(), f2);
    EXPECT_EQ(titles(f1->notes().toVector()), (QStringList { "c" }));

    f1->setNotes({ b, c }); // takes b from f2
    EXPECT_EQ(b->folder(), f1);
    EXPECT_EQ(titles(f2->notes().toVector()), (QStringList { "a" }));
    f1->setNotes({ c }); // b is unlinked, not deleted
    EXPECT_EQ(b->folder(), nullptr);
    EXPECT_FALSE(b->isDeleted());
    ctx.save();

    auto other = store->newContext();
    auto f1There = other->fetchFirst(Folder::Keys::title == "f1");
    auto f2There = other->fetchFirst(Folder::Keys::title == "f2");
    EXPECT_EQ(titles(f1There->notes().toVector()), (QStringList { "c" }));
    EXPECT_EQ(titles(f2There->notes().toVector()), (QStringList { "a" }));
    EXPECT_EQ(other->fetchCount(FetchDescriptor<Note>(Note::Keys::folder == nullptr)), 1);

    // Moves of unloaded collections are seen when they load.
    auto d = other->insert(make<Note>("d"));
    d->setFolder(f1There);
    c = other->fetchFirst(Note::Keys::text == "c");
    c->setFolder(nullptr);
    auto f1Fresh = store->newContext();
    other->save();
    EXPECT_EQ(titles(f1Fresh->fetchFirst(Folder::Keys::title == "f1")->notes().toVector()),
              (QStringList { "d" }));
}

TEST_F(StoreTest, DeleteRulesCascadeNullifyAndClearLinksWithoutInverse)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto owner = ctx.insert(make<Owner>("o"));
    auto keep = ctx.insert(make<Folder>("keep"));
    auto doomed = ctx.insert(make<Folder>("doomed"));
    owner->folders().append(keep);
    owner->folders().append(doomed);
    auto pin = ctx.insert(make<Pin>("pin"));
    for (int i = 0; i < 3; ++i) {
        auto n = make<Note>(QStringLiteral("n%1").arg(i));
        doomed->notes().append(n);
        n->setPin(pin);
    }
    keep->notes().append(make<Note>("kept"));
    doomed->tags().append(make<Tag>("t"));
    ctx.save();

    auto other = store->newContext();
    auto keepThere = other->fetchFirst(Folder::Keys::title == "keep");
    auto ownerThere = other->fetchFirst(Owner::Keys::name == "o");
    EXPECT_EQ(ownerThere->folders().size(), 2);

    // Cascade, with the children found in the store without loading them.
    int doomedHeard = 0;
    auto doomedToken = observe(doomed, { Folder::Keys::title }, [&](int) { ++doomedHeard; });
    ctx.remove(doomed);
    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_EQ(doomedHeard, 1);
    EXPECT_EQ(titles(owner->folders().toVector()), (QStringList { "keep" }));
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Note>()), 1); // before saving
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Tag>()), 0);
    ctx.save();
    EXPECT_EQ(store->newContext()->fetchCount(FetchDescriptor<Note>()), 1);
    EXPECT_TRUE(test::waitUntil([&] { return ownerThere->folders().size() == 1; }));

    // Nullify: deleting the owner leaves its folders.
    ctx.remove(owner);
    EXPECT_EQ(keep->owner(), nullptr);
    auto unsavedView = store->newContext(); // not loaded anywhere: the link is cleared in fetches too
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Folder>(Folder::Keys::owner == nullptr)), 1);
    ctx.save();
    EXPECT_TRUE(test::waitUntil([&] { return keepThere->owner() == nullptr; }));
    EXPECT_FALSE(keepThere->isDeleted());
    auto third = store->newContext();
    EXPECT_EQ(third->fetchCount(FetchDescriptor<Folder>(Folder::Keys::owner == nullptr)), 1);

    // A to-one without inverse is cleared when its target goes.
    auto kept = ctx.fetchFirst(Note::Keys::text == "kept");
    kept->setPin(pin);
    ctx.save();
    auto keptThere = third->fetchFirst(Note::Keys::text == "kept");
    EXPECT_EQ(keptThere->pin()->label(), "pin");
    ctx.remove(pin);
    EXPECT_EQ(kept->pin(), nullptr);
    ctx.save();
    EXPECT_TRUE(test::waitUntil([&] { return keptThere->pin() == nullptr; }));
    EXPECT_EQ(store->newContext()->fetchCount(FetchDescriptor<Note>(Note::Keys::pin != nullptr)), 0);
}

TEST_F(StoreTest, ManyToManyLinksBothSidesAndNullifiesOnDelete)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto folder = ctx.insert(make<Folder>("f"));
    auto red = make<Tag>("red");
    auto blue = make<Tag>("blue");
    folder->tags().append(red);
    folder->tags().append(blue);
    auto n1 = make<Note>("n1");
    auto n2 = make<Note>("n2");
    folder->notes().append(n1);
    folder->notes().append(n2);
    n1->tags().append(red);
    n1->tags().append(blue);
    n2->tags().append(red); // a tag on one note stays on the other
    EXPECT_EQ(titles(red->notes().toVector()), (QStringList { "n1", "n2" }));
    ctx.save();

    auto other = store->newContext();
    auto redThere = other->fetchFirst(Tag::Keys::label == "red");
    auto n1There = other->fetchFirst(Note::Keys::text == "n1");
    EXPECT_EQ(titles(redThere->notes().toVector()), (QStringList { "n1", "n2" }));
    EXPECT_EQ(titles(n1There->tags().toVector()), (QStringList { "red", "blue" }));

    n1->tags().remove(red);
    ctx.save();
    EXPECT_TRUE(test::waitUntil([&] { return redThere->notes().size() == 1; }));
    EXPECT_EQ(titles(n1There->tags().toVector()), (QStringList { "blue" }));

    ctx.remove(n2); // nullify: the tag stays
    ctx.save();
    EXPECT_TRUE(test::waitUntil([&] { return redThere->notes().isEmpty(); }));
    EXPECT_FALSE(redThere->isDeleted());
    auto fresh = store->newContext();
    EXPECT_TRUE(fresh->fetchFirst(Tag::Keys::label == "red")->notes().isEmpty());
    EXPECT_EQ(titles(fresh->fetchFirst(Note::Keys::text == "n1")->tags().toVector()),
              (QStringList { "blue" }));
}

TEST_F(StoreTest, FetchSeesPendingChangesAndOrdersAbsentValues)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto mk = [&](const char *title, std::optional<QString> status, qint64 minutes) {
        auto f = ctx.insert(make<Folder>(title));
        f->setStatusRaw(status);
        f->setCreatedAt(QDateTime::fromMSecsSinceEpoch(minutes * 60000, Qt::UTC));
        return f;
    };
    mk("a", std::nullopt, 3);
    mk("b", QStringLiteral("archived"), 1);
    auto c = mk("c", QStringLiteral("active"), 2);
    mk("d", QStringLiteral("Archived"), 2);
    ctx.save();

    struct Case {
        const char *name;
        FetchDescriptor<Folder> descriptor;
        QStringList expected;
    };
    using D = FetchDescriptor<Folder>;
    const Predicate<Folder> all;
    const std::vector<Case> cases = {
        { "!= keeps absent",
          D(Folder::Keys::statusRaw != "archived", { Folder::Keys::title.ascending() }),
          { "a", "c", "d" } },
        { "== is exact", D(Folder::Keys::statusRaw == "archived"), { "b" } },
        { "absent first ascending", D(all, { Folder::Keys::statusRaw.ascending() }), { "a", "d", "c", "b" } },
        { "absent last descending",
          D(all, { Folder::Keys::statusRaw.descending() }),
          { "b", "c", "d", "a" } },
        { "ties keep insertion order",
          D(all, { Folder::Keys::createdAt.ascending() }),
          { "b", "c", "d", "a" } },
        { "offset and limit", D(all, { Folder::Keys::title.descending() }, 2, 1), { "c", "b" } },
        { "offset without limit", D(all, { Folder::Keys::title.ascending() }, std::nullopt, 3), { "d" } },
        { "in", D(Folder::Keys::title.in({ "a", "d", "x" })), { "a", "d" } },
        { "not",
          D(!(Folder::Keys::statusRaw == "active")
            && Folder::Keys::createdAt > QDateTime::fromMSecsSinceEpoch(60000, Qt::UTC)),
          { "a", "d" } },
        { "null test", D(Folder::Keys::statusRaw.isNull() || Folder::Keys::title == "b"), { "a", "b" } },
        { "contains text in any case",
          D(Folder::Keys::statusRaw.containsText("RCH"), { Folder::Keys::title.ascending() }),
          { "b", "d" } },
        { "not over contains text",
          D(!Folder::Keys::statusRaw.containsText("rch"), { Folder::Keys::title.ascending() }),
          { "a", "c" } },
        // Comparisons with an absent value are false wherever they sit under a NOT.
        { "not over in",
          D(!Folder::Keys::statusRaw.in({ "archived", "active" }), { Folder::Keys::title.ascending() }),
          { "a", "d" } },
        { "not over or",
          D(!(Folder::Keys::statusRaw < "b" || Folder::Keys::title == "d"), { Folder::Keys::title.ascending() }),
          { "a" } },
        { "not over and",
          D(!(Folder::Keys::statusRaw > "a" && Folder::Keys::createdAt > QDateTime::fromMSecsSinceEpoch(60000, Qt::UTC)),
            { Folder::Keys::title.ascending() }),
          { "a", "b", "d" } },
    };
    auto run = [&](const char *phase) {
        for (const auto &c : cases) {
            auto rows = ctx.fetch(c.descriptor);
            auto expected = c.expected;
            EXPECT_EQ(titles(rows), expected) << phase << ": " << c.name;
            EXPECT_EQ(ctx.fetchCount(c.descriptor), expected.size()) << phase << ": " << c.name;
        }
    };
    run("saved");

    // The same answers with an unsaved insert, delete and change that cancel out in the table.
    ctx.remove(c);
    auto c2 = mk("c", QStringLiteral("active"), 2);
    auto d = ctx.fetchFirst(Folder::Keys::title == "d");
    d->setTitle("dd");
    d->setTitle("d");
    ASSERT_TRUE(ctx.hasChanges());
    auto inMemory = cases;
    for (auto &c : inMemory)
        if (QString(c.name) == "ties keep insertion order")
            c.expected = QStringList { "b", "d", "c", "a" }; // the new c was inserted last
    for (const auto &c : inMemory)
        EXPECT_EQ(titles(ctx.fetch(c.descriptor)), c.expected) << "pending: " << c.name;
    // A pending change that stops matching.
    c2->setStatusRaw(QStringLiteral("archived"));
    EXPECT_EQ(titles(ctx.fetch(FetchDescriptor<Folder>(Folder::Keys::statusRaw == "archived",
                                                       { Folder::Keys::title.ascending() }))),
              (QStringList { "b", "c" }));
    d->setStatusRaw(std::nullopt);
    EXPECT_EQ(titles(ctx.fetch(FetchDescriptor<Folder>(Folder::Keys::statusRaw == std::nullopt,
                                                       { Folder::Keys::title.ascending() }))),
              (QStringList { "a", "d" }));
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Folder>(Folder::Keys::statusRaw != "archived")), 2);
}

// The store and a record in memory fold case alike, beyond ASCII too (SQLite's LIKE would not).
TEST_F(StoreTest, ContainsTextFoldsCaseBeyondAsciiSavedAndPending)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    for (const char *title : { "Über den Fluss", "L'ÉTÉ INDIEN", "plain" })
        ctx.insert(make<Folder>(QString::fromUtf8(title)));
    const std::vector<std::pair<const char *, QStringList>> cases = {
        { "üb", { QString::fromUtf8("Über den Fluss") } },
        { "été", { QString::fromUtf8("L'ÉTÉ INDIEN") } },
        { "%", {} },
        { "", { QString::fromUtf8("L'ÉTÉ INDIEN"), "plain", QString::fromUtf8("Über den Fluss") } },
    };
    auto run = [&](const char *phase) {
        for (const auto &[needle, expected] : cases) {
            const FetchDescriptor<Folder> d(Folder::Keys::title.containsText(QString::fromUtf8(needle)),
                                            { Folder::Keys::title.ascending() });
            EXPECT_EQ(titles(ctx.fetch(d)), expected) << phase << ": " << needle;
        }
    };
    run("pending");
    ctx.save();
    run("saved");
}

TEST_F(StoreTest, SavesReachOtherContextsAndTheirObservers)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto folder = main.insert(make<Folder>("f"));
    folder->notes().append(make<Note>("first"));
    main.save();

    auto worker = store->newContext();
    auto folderThere = worker->fetchFirst(Folder::Keys::title == "f");
    std::vector<int> changed;
    auto token
        = observe(folder, { Folder::Keys::title, Folder::Keys::notes }, [&](int f) { changed.push_back(f); });
    ASSERT_EQ(folder->notes().size(), 1); // loaded: new children join it
    folderThere->setTitle("renamed");
    folderThere->notes().append(make<Note>("second"));
    worker->save();
    EXPECT_TRUE(test::waitUntil([&] { return folder->notes().size() == 2; }));
    EXPECT_EQ(folder->title(), "renamed");
    EXPECT_EQ(folder->notes().at(1)->text(), "second");
    EXPECT_NE(std::find(changed.begin(), changed.end(), int(Folder::Fields::title)), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), int(Folder::Fields::notes)), changed.end());

    // Deleting in the worker detaches the row here.
    auto second = folder->notes().at(1);
    worker->remove(worker->fetchFirst(Note::Keys::text == "second"));
    worker->save();
    EXPECT_TRUE(test::waitUntil([&] { return folder->notes().size() == 1; }));
    EXPECT_TRUE(second->isDeleted());

    // Tracked reads of a derived value.
    int recomputed = 0;
    auto reads = trackAccess([&] { (void)(folder->title() + QString::number(folder->notes().size())); });
    auto derived = observe(reads, [&] { ++recomputed; });
    folder->setTitle("again");
    EXPECT_EQ(recomputed, 1);
    derived.cancel();
    folder->setTitle("once more");
    EXPECT_EQ(recomputed, 1);
}

TEST_F(StoreTest, ObserversHearBeforeAndAfterAndEveryHolder)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto f1 = ctx.insert(make<Folder>("f1"));
    auto f2 = ctx.insert(make<Folder>("f2"));
    auto n = make<Note>("n");
    f1->notes().append(n);
    QStringList log;
    auto t1 = observe(
        n, { Note::Keys::folder }, [&](int) { log << "note will:" + n->folder<Folder>()->title(); },
        ChangePhase::WillChange);
    auto t2 = observe(n, { Note::Keys::folder }, [&](int) { log << "note did:" + n->folder()->title(); });
    auto t3 = observe(f1, {}, [&](int f) { log << QStringLiteral("f1 %1").arg(f); });
    auto t4 = observe(f2, { Folder::Keys::notes }, [&](int) { log << "f2 notes"; });
    n->setFolder(f2);
    EXPECT_EQ(log,
              (QStringList { "note will:f1", "note did:f2",
                             QStringLiteral("f1 %1").arg(int(Folder::Fields::notes)), "f2 notes" }));
    log.clear();
    n->setText("n"); // unchanged value: no notification
    t3 = ObservationToken();
    f1->setTitle("x");
    EXPECT_TRUE(log.isEmpty());

    // A record that is not in a context yet can follow its new link when it hears of it.
    auto fresh = make<Note>("fresh");
    QString seen;
    auto t5 = observe(fresh, { Note::Keys::folder }, [&](int) {
        auto folder = fresh->folder<Folder>();
        seen = folder ? folder->title() : QStringLiteral("none");
    });
    fresh->setFolder(f2);
    EXPECT_EQ(seen, "f2");
    EXPECT_EQ(fresh->context(), &ctx);
    ctx.save();
    fresh->setFolder(nullptr);
    EXPECT_EQ(seen, "none");
    EXPECT_EQ(f2->notes().size(), 1u);
}

TEST_F(StoreTest, AppendedTextGrowsWhereItIsHeldAndIsSavedLikeAWrite)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto note = main.insert(make<Note>("start"));
    main.save();
    auto worker = store->newContext();
    auto there = worker->fetchFirst(Note::Keys::text == "start");
    ASSERT_TRUE(there);

    QStringList heard;
    auto will = observe(note, { Note::Keys::text }, [&](int) { heard << "will:" + note->text(); },
                        ChangePhase::WillChange);
    auto did = observe(note, { Note::Keys::text }, [&](int) { heard << "did:" + note->text(); });
    const QString before = note->text(); // a reader's copy keeps what it read
    note->appendToText(" more");
    EXPECT_EQ(heard, (QStringList { "will:start", "did:start more" }));
    EXPECT_EQ(before, "start");
    EXPECT_TRUE(note->hasChanges());
    note->appendToText(QString()); // nothing to add: nothing announced
    EXPECT_EQ(heard.size(), 2);
    will.cancel();
    did.cancel();

    // Many small pieces: the held text grows by doubling, so its buffer moves only now and then.
    QString expected = note->text();
    QSet<const QChar *> buffers;
    for (int i = 0; i < 20'000; ++i) {
        note->appendToText(QStringLiteral("piece "));
        expected += QStringLiteral("piece ");
        buffers.insert(note->text().constData());
    }
    EXPECT_LT(buffers.size(), 40);
    EXPECT_EQ(note->text(), expected);

    main.save();
    EXPECT_FALSE(note->hasChanges());
    EXPECT_TRUE(test::waitUntil([&] { return there->text() == expected; }));
    auto reopened = store->newContext();
    EXPECT_EQ(reopened->fetchFirst(Note::Keys::id == note->id())->text(), expected);
}

// A text growing in pieces is copied only for a reader that holds it over an append: one that
// lets go on an in-place write and reads it again after shares it at no copy, and a compaction
// gives back the room appends grew it by, keeping it where it is held.
TEST_F(StoreTest, AGrowingTextIsCopiedOnlyForAReaderHoldingItOverAnAppend)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto note = main.insert(make<Note>(QString(100'000, QLatin1Char('x'))));
    const QString piece(1000, QLatin1Char('y'));
    qint64 copied = Record::charactersCopiedByAppends();
    {
        const QString held = note->text();
        note->appendToText(piece);
        EXPECT_EQ(Record::charactersCopiedByAppends() - copied, 100'000);
        EXPECT_EQ(held.size(), 100'000);
    }

    QString shared = note->text();
    QList<bool> inPlace;
    auto lend = observe(
        note, { Note::Keys::text },
        [&](int) {
            inPlace << note->writesTextInPlace(Note::Fields::text);
            if (note->writesTextInPlace(Note::Fields::text))
                shared = QString();
        },
        ChangePhase::WillChange);
    auto takeBack = observe(note, { Note::Keys::text }, [&](int) { shared = note->text(); });
    copied = Record::charactersCopiedByAppends();
    for (int i = 0; i < 200; ++i)
        note->appendToText(piece);
    EXPECT_EQ(Record::charactersCopiedByAppends(), copied);
    ASSERT_EQ(shared.size(), 100'000 + 201 * 1000);
    EXPECT_TRUE(shared.isSharedWith(note->text()));
    EXPECT_GT(shared.capacity(), shared.size());

    const quint64 generation = note->valueGeneration();
    note->compactTheText();
    EXPECT_EQ(shared.capacity(), shared.size());
    EXPECT_TRUE(shared.isSharedWith(note->text()));
    EXPECT_EQ(note->valueGeneration(), generation);
    EXPECT_EQ(shared, QString(100'000, QLatin1Char('x')) + piece.repeated(201));

    note->setText(QStringLiteral("another text"));
    EXPECT_FALSE(inPlace.last());
    EXPECT_EQ(shared, QStringLiteral("another text"));
    EXPECT_EQ(inPlace.count(true), 201);
}

// A long text that grows in pieces (a streamed reply) is saved by what it grew, however long it
// is, and reads back whole; anything else writes it whole.
TEST_F(StoreTest, AGrowingTextIsSavedByWhatItGrewAndReadsBackWhole)
{
    auto store = openStore();
    auto &main = store->mainContext();
    const QString start = QStringLiteral("the reply so far, ").repeated(60'000); // about 1 MB
    const QString piece = QStringLiteral("and on \u00e9 ");
    const qint64 pieceBytes = piece.toUtf8().size();
    auto note = main.insert(make<Note>(start));
    main.save();
    auto other = store->newContext();
    auto there = other->fetchFirst(Note::Keys::id == note->id());
    ASSERT_TRUE(there);

    const auto savedBytes = [&](const std::function<void()> &change) {
        const qint64 before = ModelContext::textBytesWritten();
        change();
        main.save();
        store->waitForWrites();
        return ModelContext::textBytesWritten() - before;
    };
    QString expected = start;
    const auto grow = [&](const QString &added) {
        return [&, added] {
            note->appendToText(added);
            expected += added;
        };
    };
    // Pieces saved one by one, and several before one save.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(savedBytes(grow(piece)), pieceBytes) << i;
    EXPECT_EQ(savedBytes([&] {
                  for (int i = 0; i < 10; ++i)
                      grow(piece)();
              }),
              10 * pieceBytes);
    // A surrogate pair cut between two pieces: written whole, never as two halves.
    const QString pair = QStringLiteral("\U0001F600");
    EXPECT_GT(savedBytes([&] {
                  grow(pair.left(1))();
                  grow(pair.mid(1) + piece)();
              }),
              expected.size());
    EXPECT_EQ(savedBytes(grow(piece)), pieceBytes);
    // Set anew, then grown: whole.
    EXPECT_GT(savedBytes([&] {
                  note->setText(expected.left(expected.size() - 5));
                  expected.chop(5);
                  grow(piece)();
              }),
              expected.size());
    // Another context saved the text meanwhile: this one's text wins whole.
    note->appendToText(piece);
    expected += piece;
    there->setText(QStringLiteral("written elsewhere"));
    there->setScore(7);
    other->save();
    ASSERT_TRUE(test::waitUntil([&] { return note->score() == 7; }));
    EXPECT_GT(savedBytes([] {}), expected.size());
    EXPECT_EQ(note->text(), expected);

    // Every save read back: the whole text, as held.
    auto reopened = store->newContext();
    EXPECT_EQ(reopened->fetchFirst(Note::Keys::id == note->id())->text(), expected);
}

// SQLite rewrites a whole row to change any of it: a very long one (a streamed reply) is written
// after the save returns, so a save never waits for it or for another writer of the store. Until
// then the context sees its own records as held; the writes reach the store in the order made.
TEST_F(StoreTest, AVeryLargeRowIsWrittenAfterItsSaveInOrderWhileAnotherWriterHoldsTheStore)
{
    auto store = openStore();
    auto &main = store->mainContext();
    QString expected = QStringLiteral("the reply so far, ").repeated(40'000); // 720,000 characters
    auto note = main.insert(make<Note>(expected));
    auto small = main.insert(make<Note>(QStringLiteral("small")));
    main.save();
    store->waitForWrites();
    auto other = store->newContext();
    auto there = other->fetchFirst(Note::Keys::id == note->id());
    ASSERT_TRUE(there);

    // Another program holds the store's write lock: a save of small rows would wait for it.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString piece = QStringLiteral("and on \u00e9 ");
    note->appendToText(piece);
    note->setScore(1);
    main.save();
    note->setText(expected.left(1000)); // set anew after an append still queued
    note->appendToText(piece);
    note->setScore(2);
    main.save();
    expected = expected.left(1000) + piece;
    // Until the writes are done, fetches here see the records as held, while the store has the old row.
    EXPECT_EQ(main.fetchCount(FetchDescriptor<Note>(Note::Keys::score == 2)), 1);
    EXPECT_EQ(main.fetchCount(FetchDescriptor<Note>(Note::Keys::score == std::nullopt)), 1);
    EXPECT_EQ(there->score(), std::nullopt);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    store->waitForWrites();
    // The other context hears of it once it is written.
    ASSERT_TRUE(test::waitUntil([&] { return there->score() == 2; }));
    EXPECT_EQ(there->text(), expected);
    EXPECT_EQ(store->newContext()->fetchFirst(Note::Keys::id == note->id())->text(), expected);
    EXPECT_FALSE(main.hasChanges());
    EXPECT_EQ(small->text(), QStringLiteral("small"));
}

// The window never waits for another writer of the store. While the store's writer is held in a
// very long row's write, or another program holds the store, every save of the main thread (new
// rows and links, changes, deletes) returns at once; the context reads it as saved meanwhile, and
// it reaches the store after, in the order made.
TEST_F(StoreTest, MainThreadSavesNeverWaitForAnotherWriterAndReachTheStoreInOrder)
{
    const QString longText = QStringLiteral("the reply so far, ").repeated(40'000); // 720,000 characters
    const QString piece = QStringLiteral("and on \u00e9 ");
    for (const bool writerHeld : { true, false }) {
        SCOPED_TRACE(writerHeld ? "the writer writes a very long row" : "another program writes");
        config.folder = tempPath(QStringLiteral("store-%1").arg(writerHeld));
        auto store = openStore();
        auto &main = store->mainContext();
        main.setAutosaveEnabled(false);
        auto folder = main.insert(make<Folder>("f"));
        auto doomed = main.insert(make<Note>("doomed"));
        doomed->setFolder(folder);
        auto reply = main.insert(make<Note>(longText));
        auto red = main.insert(make<Tag>("red"));
        main.save();
        store->waitForWrites();

        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        if (writerHeld) {
            reply->appendToText(piece);
            main.save();
            // The writer has taken the store's turn and waits inside its write.
            ASSERT_TRUE(test::waitUntil([&] {
                std::unique_lock turn(store->impl().writeLock, std::try_to_lock);
                return !turn.owns_lock();
            }));
        }
        auto first = main.insert(make<Note>("first"));
        first->setFolder(folder);
        first->tags().append(red);
        EXPECT_NO_THROW(main.save());
        first->setText(QStringLiteral("first, changed"));
        first->setRank(2);
        main.remove(doomed);
        auto second = main.insert(make<Note>("second"));
        second->setFolder(folder);
        EXPECT_NO_THROW(main.save());

        // Returned with the other writer still holding the store: none of it is there yet.
        sqlite3_stmt *count = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM \"Note\" WHERE \"text\" = 'doomed'", -1,
                                     &count, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(count, 0), 1);
        sqlite3_finalize(count);
        // Here it reads as saved.
        EXPECT_FALSE(main.hasChanges());
        EXPECT_EQ(main.fetchFirst(Note::Keys::text == "first, changed"), first);
        EXPECT_EQ(main.fetchFirst(Note::Keys::text == "doomed"), nullptr);
        EXPECT_EQ(main.fetchCount(FetchDescriptor<Note>()), 3);
        EXPECT_EQ(titles(folder->notes().toVector()), (QStringList { "first, changed", "second" }));
        EXPECT_EQ(titles(red->notes().toVector()), (QStringList { "first, changed" }));

        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        store->waitForWrites();
        test::processEvents();
        EXPECT_FALSE(main.hasChanges());
        EXPECT_NO_THROW(main.save()); // no failure to tell

        store.reset();
        auto reopened = openStore();
        auto &fresh = reopened->mainContext();
        EXPECT_EQ(fresh.fetchFirst(Note::Keys::text == "doomed"), nullptr);
        const auto changed = fresh.fetchFirst(Note::Keys::text == "first, changed");
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->rank(), 2);
        ASSERT_TRUE(changed->folder());
        EXPECT_EQ(changed->folder()->title(), "f");
        EXPECT_EQ(titles(changed->tags().toVector()), (QStringList { "red" }));
        EXPECT_TRUE(fresh.fetchFirst(Note::Keys::text == "second"));
        EXPECT_EQ(fresh.fetchCount(FetchDescriptor<Note>()), 3);
        EXPECT_EQ(fresh.fetchCount(
                      FetchDescriptor<Note>(Note::Keys::text == longText + (writerHeld ? piece : QString()))),
                  1);
    }
}

// A save queued behind another writer that then fails: the context holds it as unsaved again and
// says why until the next save has written it; that save throws nothing.
TEST_F(StoreTest, AQueuedSaveThatFailsIsPendingAgainAndSaid)
{
    auto store = openStore();
    auto &main = store->mainContext();
    main.setAutosaveEnabled(false);
    auto folder = main.insert(make<Folder>("f"));
    main.save();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto note = main.insert(make<Note>("refused"));
    note->setFolder(folder);
    main.save(); // queued behind the other program
    EXPECT_FALSE(main.hasChanges());
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TRIGGER refuse BEFORE INSERT ON \"Note\" BEGIN SELECT RAISE(ABORT, 'refused by "
                     "the test'); END; COMMIT",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    store->waitForWrites();
    ASSERT_TRUE(test::waitUntil([&] { return main.hasChanges(); }));
    ASSERT_TRUE(main.writeFailure());
    EXPECT_TRUE(main.writeFailure()->description().contains("refused by the test"))
        << main.writeFailure()->description().toStdString();
    note->setRank(5); // changed meanwhile: written with the row
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_NO_THROW(main.save());
    store->waitForWrites();
    test::processEvents();
    EXPECT_FALSE(main.hasChanges());
    EXPECT_FALSE(main.writeFailure());
    const auto other = store->newContext();
    const auto stored = other->fetchFirst(Note::Keys::text == "refused");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rank(), 5);
    ASSERT_TRUE(stored->folder());
    EXPECT_EQ(stored->folder()->title(), "f");
}

// Whoever saved through a context learns when its saves reached the store, or why they did not:
// on the next turn with nothing queued, once another writer lets go, or with the failure of a save
// queued behind it; the one told may let the context go right there.
TEST_F(StoreTest, AContextTellsWhenItsSavesReachedTheStore)
{
    auto store = openStore();
    std::unique_ptr<ModelContext> pass = store->newContext();
    std::vector<std::optional<QString>> told;
    bool pendingWhenFailed = false;
    const auto listen = [&](bool release) {
        pass->whenWritten([&, release](const std::optional<StoreError> &error) {
            told.push_back(error ? std::optional(error->description()) : std::nullopt);
            if (release) {
                pendingWhenFailed = pass->hasChanges();
                pass.reset();
            }
        });
    };
    pass->insert(make<Note>("direct"));
    pass->save();
    listen(false);
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(told[0], std::nullopt);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    pass->insert(make<Note>("queued"));
    pass->save(); // behind the other program
    listen(false);
    test::processEvents(50);
    EXPECT_EQ(told.size(), 1u);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told[1], std::nullopt);
    EXPECT_TRUE(store->newContext()->fetchFirst(Note::Keys::text == "queued"));

    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    pass->insert(make<Note>("refused"));
    pass->save();
    listen(true);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TRIGGER refuse BEFORE INSERT ON \"Note\" BEGIN SELECT RAISE(ABORT, 'refused by "
                     "the test'); END; COMMIT",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 3; }));
    ASSERT_TRUE(told[2]);
    EXPECT_TRUE(told[2]->contains("refused by the test")) << told[2]->toStdString();
    EXPECT_TRUE(pendingWhenFailed);
    EXPECT_FALSE(pass);
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    test::processEvents();
    EXPECT_FALSE(store->newContext()->fetchFirst(Note::Keys::text == "refused"));
}

// A write made after its save fails: its fields are unsaved again and the context says why, the
// next save writes them again whole and throws nothing, and nothing after it was added to a stale
// text.
TEST_F(StoreTest, AFailedBackgroundWriteIsSavedAgainAndSaid)
{
    auto store = openStore();
    auto &main = store->mainContext();
    QString expected = QStringLiteral("the reply so far, ").repeated(40'000);
    auto note = main.insert(make<Note>(expected));
    main.save();
    store->waitForWrites();
    rawExec("CREATE TRIGGER refuse BEFORE UPDATE ON \"Note\" WHEN NEW.\"score\" = 13 "
            "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const QString piece = QStringLiteral("and on ");
    note->appendToText(piece);
    note->setScore(13);
    main.save(); // refused on the writer's thread
    note->appendToText(piece);
    main.save(); // an append behind it: it must not land on the old text
    expected += piece + piece;
    store->waitForWrites();
    ASSERT_TRUE(test::waitUntil([&] { return main.hasChanges(); }));
    EXPECT_EQ(store->newContext()->fetchFirst(Note::Keys::id == note->id())->text().size(), expected.size() - 2 * piece.size());

    ASSERT_TRUE(main.writeFailure());
    EXPECT_TRUE(main.writeFailure()->description().contains("refused by the test"))
        << main.writeFailure()->description().toStdString();

    rawExec("DROP TRIGGER refuse");
    EXPECT_NO_THROW(main.save());
    store->waitForWrites();
    ASSERT_TRUE(test::waitUntil([&] { return !main.writeFailure(); }));
    EXPECT_NO_THROW(main.save());
    const auto stored = store->newContext()->fetchFirst(Note::Keys::id == note->id());
    EXPECT_EQ(stored->score(), 13);
    EXPECT_TRUE(stored->text() == expected);
}

TEST_F(StoreTest, StoreFilesAreForTheirOwnerOnly)
{
    const mode_t previous = ::umask(022);
    auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    config.folder = tempPath("fresh/Corvane");
    const QString path = config.storePath();
    const QStringList files { path, path + "-wal", path + "-shm", path + ".lock" };
    {
        auto store = openStore();
        store->mainContext().insert(make<Folder>("private"));
        store->mainContext().save();
        EXPECT_EQ(modeOf(config.folder), 0700);
        for (const QString &file : files)
            EXPECT_EQ(modeOf(file), 0600) << file.toStdString();

        // As an earlier version left them.
        ::chmod(QFile::encodeName(config.folder).constData(), 0755);
        for (const QString &file : files)
            ::chmod(QFile::encodeName(file).constData(), 0644);
    }
    auto store = openStore();
    EXPECT_EQ(store->mainContext().fetchCount(FetchDescriptor<Folder> {}), 1);
    EXPECT_EQ(modeOf(config.folder), 0700);
    for (const QString &file : files) {
        if (QFile::exists(file)) {
            EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
        }
    }
    EXPECT_TRUE(QFile::exists(path + ".lock"));
    ::umask(previous);
}

TEST_F(StoreTest, EditsOfDifferentFieldsInTwoContextsBothSurvive)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto f = main.insert(make<Folder>("f"));
    main.save();
    auto a = store->newContext();
    auto b = store->newContext();
    auto fa = a->fetchFirst(Folder::Keys::title == "f");
    auto fb = b->fetchFirst(Folder::Keys::title == "f");
    fa->setTitle("from a");
    fb->setStatusRaw(QStringLiteral("archived"));
    a->save();
    test::processEvents(); // b merges a's title; its own change stays
    EXPECT_EQ(fb->title(), "from a");
    EXPECT_EQ(fb->statusRaw(), "archived");
    b->save();
    auto fresh = store->newContext()->fetch(FetchDescriptor<Folder>());
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->title(), "from a");
    EXPECT_EQ(fresh[0]->statusRaw(), "archived");
    EXPECT_TRUE(test::waitUntil([&] { return f->title() == "from a" && f->statusRaw() == "archived"; }));
}

TEST_F(StoreTest, FailedSaveKeepsPendingChanges)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    ctx.insert(make<Folder>("saved"));
    ctx.save();
    rawExec("CREATE TRIGGER refuse BEFORE INSERT ON \"Folder\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto f = ctx.insert(make<Folder>("pending"));
    f->notes().append(make<Note>("child"));
    EXPECT_THROW(ctx.save(), StoreError);
    EXPECT_TRUE(ctx.hasChanges());
    EXPECT_EQ(store->newContext()->fetchCount(FetchDescriptor<Note>()), 0); // rolled back whole
    rawExec("DROP TRIGGER refuse");
    ctx.save();
    EXPECT_FALSE(ctx.hasChanges());
    auto other = store->newContext();
    EXPECT_EQ(other->fetchCount(FetchDescriptor<Folder>()), 2);
    EXPECT_EQ(other->fetchFirst(Folder::Keys::title == "pending")->notes().size(), 1);
}

TEST_F(StoreTest, MainContextAutosavesAfterAShortDelay)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto f = main.insert(make<Folder>("auto"));
    auto reader = store->newContext();
    clock.advance(999);
    EXPECT_EQ(reader->fetchCount(FetchDescriptor<Folder>()), 0);
    f->setTitle("auto 2"); // coalesces into the same save
    clock.advance(1);
    EXPECT_FALSE(main.hasChanges());
    EXPECT_EQ(reader->fetchCount(FetchDescriptor<Folder>(Folder::Keys::title == "auto 2")), 1);

    auto worker = store->newContext();
    worker->insert(make<Folder>("manual"));
    clock.advance(10'000);
    EXPECT_TRUE(worker->hasChanges()); // other contexts save only when told
}

TEST_F(StoreTest, StoreSurvivesAWriterKilledMidway)
{
    {
        auto store = openStore(); // create the file first
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        try {
            auto store = ModelContainer::open(schema(), config);
            store->mainContext().setAutosaveEnabled(false);
            auto ctx = store->newContext();
            for (int batch = 0;; ++batch) {
                auto f = ctx->insert(make<Folder>(QStringLiteral("batch %1").arg(batch)));
                for (int i = 0; i < 50; ++i)
                    f->notes().append(make<Note>(QStringLiteral("note %1").arg(i)));
                ctx->save();
                if (write(fds[1], "x", 1) != 1)
                    break;
            }
        } catch (...) {
        }
        _exit(1);
    }
    close(fds[1]);
    char buffer[1];
    int saves = 0;
    while (saves < 20 && read(fds[0], buffer, 1) == 1)
        ++saves;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(saves, 20);

    auto store = openStore(); // the dead writer's lock does not block
    auto &ctx = store->mainContext();
    const int folders = ctx.fetchCount(FetchDescriptor<Folder>());
    EXPECT_GE(folders, 20);
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Note>()), folders * 50); // whole saves only
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<Note>(Note::Keys::folder == nullptr)), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // And it takes new saves.
    ctx.insert(make<Folder>("after"));
    ctx.save();
}

TEST_F(StoreTest, UnopenableStoreIsMovedAsideButALockedOneIsLeftAlone)
{
    QDir().mkpath(config.folder);
    const QString path = config.storePath();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
        QFile wal(path + "-wal");
        ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
        wal.write("junk");
    }
    LogCapture log;
    ContainerOptions options;
    options.clock = &clock;
    auto result = ModelContainer::openMovingAsideOnFailure(schema(), config, options);
    ASSERT_TRUE(result.container);
    EXPECT_FALSE(result.resetReason.isEmpty());
    const QString stamp = clock.now().toUTC().toString("yyyyMMdd-HHmmss");
    EXPECT_EQ(result.movedAside,
              (QStringList { path + ".corrupt-" + stamp, path + "-wal.corrupt-" + stamp }));
    EXPECT_EQ(QFile(path + ".corrupt-" + stamp).size(), 8192);
    EXPECT_TRUE(log.contains("being reset"));
    EXPECT_EQ(QFile(path + "-wal.corrupt-" + stamp).size(), 4);
    EXPECT_FALSE(QFile::exists(path + "-wal.opening"));
    result.container->mainContext().insert(make<Folder>("fresh"));
    result.container->mainContext().save();

    // A second instance gets "locked" and touches nothing.
    try {
        ModelContainer::openMovingAsideOnFailure(schema(), config, options);
        ADD_FAILURE() << "opened a locked store";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Locked);
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(result.container->mainContext().fetchCount(FetchDescriptor<Folder>()), 1);
}

TEST_F(StoreTest, ALockFileLeftByAnEndedInstanceDoesNotLockTheStore)
{
    QDir().mkpath(config.folder);
    {
        QFile lock(config.storePath() + ".lock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // Longer than this instance's note: nothing of it may stay behind.
        lock.write("999999999\nCorvane under a name longer than this program's\n"
                   "elsewhere.on.a.host.whose.name.is.longer.than.any.that.a.machine.may.have\n");
    }
    auto store = openStore();
    QFile lock(config.storePath() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readAll(),
              QByteArray::number(qint64(::getpid())) + '\n' + QCoreApplication::applicationName().toUtf8()
                  + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    try {
        openStore();
        ADD_FAILURE() << "opened a store held by this instance";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Locked);
        EXPECT_TRUE(e.description().contains(QString::number(::getpid())));
    }
}

TEST_F(StoreTest, OpenReportsWhyAStoreCannotBeOpened)
{
    QDir().mkpath(config.folder);
    {
        QFile f(config.storePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'y'));
    }
    try {
        openStore();
        ADD_FAILURE() << "opened a file that is not a store";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Corrupt);
    }
    EXPECT_TRUE(QFile::exists(config.storePath())); // open alone never moves anything
}

TEST_F(StoreTest, NewerSchemaIsReportedAndKept)
{
    {
        auto store = openStore();
    }
    rawExec("UPDATE \"_meta\" SET \"value\" = '2.0.0' WHERE \"key\" = 'version'");
    try {
        openStore();
        ADD_FAILURE() << "opened a newer store";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::NewerSchema);
    }
    ContainerOptions options;
    options.clock = &clock;
    // Its data is sound: it stays where it is and the caller hears why.
    try {
        ModelContainer::openMovingAsideOnFailure(schema(), config, options);
        ADD_FAILURE() << "replaced a newer store";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::NewerSchema);
    }
    EXPECT_TRUE(QFile::exists(config.storePath()));
    EXPECT_TRUE(QDir(config.folder).entryList({ "*.corrupt-*" }, QDir::Files).isEmpty());
}

TEST_F(StoreTest, WorkerThreadContextSavesIntoTheMainContext)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto folder = main.insert(make<Folder>("shared"));
    main.save();
    ASSERT_TRUE(folder->notes().isEmpty());
    std::vector<int> seen;
    auto token
        = observe(folder, { Folder::Keys::notes }, [&](int) { seen.push_back(folder->notes().size()); });

    std::atomic<bool> failed { false };
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            auto ctx = store->newContext(); // its own connection, on this thread
            auto there = ctx->fetchFirst(Folder::Keys::title == "shared");
            for (int i = 0; i < 100; ++i)
                there->notes().append(make<Note>(QStringLiteral("w%1").arg(i)));
            ctx->save();
        } catch (...) {
            failed = true;
        }
    }));
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return worker->isFinished(); }, 10000));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(test::waitUntil([&] { return folder->notes().size() == 100; }));
    EXPECT_EQ(folder->notes().at(99)->text(), "w99");
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(main.fetchCount(FetchDescriptor<Note>(Note::Keys::folder == folder)), 100);
}

// A stored record whose context is gone takes no writes quietly: a debug build stops, a release
// build logs. Records that were never stored are free to change.
TEST_F(StoreTest, WriteToARecordOfAClosedContextFailsOrIsLogged)
{
    auto store = openStore();
    auto context = store->newContext();
    auto folder = context->insert(make<Folder>("kept"));
    auto note = context->insert(make<Note>("n"));
    context->save();
    context.reset();
    ASSERT_EQ(folder->context(), nullptr);

    const DetachedWritePolicy original = detachedWritePolicy();
    struct Case {
        const char *name;
        std::function<void()> write;
        QString field;
    };
    const std::vector<Case> cases {
        { "attribute", [&] { folder->setTitle("changed"); }, "Folder.title" },
        { "appended text", [&] { note->appendToText("more"); }, "Note.text" },
        { "to-one", [&] { note->setFolder(folder); }, "Note.folder" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The death test writes in a child process: this one still holds the old value after it.
        setDetachedWritePolicy(DetachedWritePolicy::fail);
        EXPECT_DEATH(c.write(), "context is gone");
        setDetachedWritePolicy(DetachedWritePolicy::log);
        LogCapture logs;
        c.write();
        EXPECT_TRUE(logs.contains("[Store] Write to " + c.field + " of a record whose context is gone"))
            << logs.lines().join('\n').toStdString();
    }
    setDetachedWritePolicy(original);

    LogCapture logs;
    auto fresh = make<Folder>("fresh");
    fresh->setTitle("still fresh");
    EXPECT_FALSE(logs.contains("context is gone"));
}

// An observation bound to a QObject ends with it, whichever ends first.
TEST_F(StoreTest, ObservationBoundToADestroyedObjectDeliversNothing)
{
    auto store = openStore();
    auto &ctx = store->mainContext();
    auto folder = ctx.insert(make<Folder>("f"));
    int heard = 0;
    int tracked = 0;
    auto receiver = std::make_unique<QObject>();
    ObservationToken direct = observe(folder, { Folder::Keys::title }, receiver.get(), [&](int) { ++heard; });
    const AccessList read = trackAccess([&] { (void)folder->title(); });
    ObservationToken fromTracking = observe(read, receiver.get(), [&] { ++tracked; });
    folder->setTitle("one");
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(tracked, 1);

    receiver.reset();
    folder->setTitle("two");
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(tracked, 1);
    direct = ObservationToken();
    fromTracking = ObservationToken();

    // Without a receiver the token alone bounds it.
    ObservationToken unbound = observe(folder, { Folder::Keys::title }, nullptr, [&](int) { ++heard; });
    folder->setTitle("three");
    EXPECT_EQ(heard, 2);
}
