// A context holding a long text (the window's, holding a streamed reply) takes in another
// context's saves of it by what they added when the text only grew, and reads it again from the
// store otherwise: when it was rewritten, written by another program, or changed here meanwhile.

#include "TestSupport.h"
#include "ToySchema.h"

#include "platform/store/Query.h"
#include "platform/store/StoreInternal.h"

#include <QFile>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

class MergeTest : public test::CorvaneTest
{
public:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        config.name = QStringLiteral("Toy");
        config.folder = tempPath(QStringLiteral("store"));
        store = ModelContainer::open(schema(), config);
        store->mainContext().setAutosaveEnabled(false);
    }

    // The note's text as the store file holds it, read by a context of its own.
    QString stored(const QUuid &id) { return store->newContext()->fetchFirst(Note::Keys::id == id)->text(); }

    // Runs a statement on a plain connection of its own, as another program would.
    void otherProgram(const QString &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    StoreConfiguration config;
    std::shared_ptr<ModelContainer> store;
};

// A piece of about 1 MB of UTF-8, with characters of every width.
QString megabytePiece(int i)
{
    return QStringLiteral("piece %1: and on \u00e9 \u4e2d \U0001F600, ").arg(i).repeated(30'000);
}

} // namespace

// The session's context saves a reply growing by 1 MB pieces while the window's context holds it
// and a reader follows it: after each save the window holds what the store holds, and from the
// second save on it reads nothing of the text from the store, however long it has grown. The
// reader shares the text without a copy and keeps the start it read; a live query sees the text.
TEST_F(MergeTest, AWindowHoldingAGrowingReplyTakesInEachSaveByWhatItAdded)
{
    auto &window = store->mainContext();
    auto note = window.insert(make<Note>(QStringLiteral("the reply so far, ").repeated(300)));
    window.save();
    store->waitForWrites();
    auto session = store->newContext();
    auto reply = session->fetchFirst(Note::Keys::id == note->id());
    ASSERT_TRUE(reply);

    // A reader that lets go of the text for an in-place write and takes it again after it.
    QString shared = note->text();
    int inPlace = 0;
    auto letGo = observe(
        note, { Note::Keys::text },
        [&](int) {
            if (note->writesTextInPlace(Note::Fields::text)) {
                ++inPlace;
                shared = QString();
            }
        },
        ChangePhase::WillChange);
    auto takeBack = observe(note, { Note::Keys::text }, [&](int) { shared = note->text(); });
    Query<Note> marked(window,
                       FetchDescriptor<Note>(Note::Keys::text.containsText(QStringLiteral("the end"))));
    ASSERT_EQ(marked.count(), 0);

    QString expected = note->text();
    quint64 generation = 0;
    const qint64 copiedBefore = Record::charactersCopiedByAppends();
    for (int i = 0; i < 8; ++i) {
        const QString piece = i == 7 ? megabytePiece(i) + QStringLiteral("the end") : megabytePiece(i);
        const qint64 readBefore = store::detail::bytesReadByMerges();
        reply->appendToText(piece);
        expected += piece;
        session->save();
        store->waitForWrites();
        ASSERT_TRUE(test::waitUntil([&] { return note->text().size() == expected.size(); })) << i;
        ASSERT_EQ(note->text(), expected) << i;
        const qint64 read = store::detail::bytesReadByMerges() - readBefore;
        if (i == 0) {
            // The first is read whole: the text held was read before any save was known here.
            generation = note->valueGeneration();
            continue;
        }
        EXPECT_LT(read, 64) << "save " << i << " read " << read << " bytes";
        EXPECT_EQ(note->valueGeneration(), generation) << i;
    }
    EXPECT_EQ(stored(note->id()), expected);
    EXPECT_EQ(shared, expected);
    EXPECT_TRUE(shared.isSharedWith(note->text()));
    EXPECT_GE(inPlace, 7);
    EXPECT_EQ(Record::charactersCopiedByAppends(), copiedBefore);
    EXPECT_TRUE(test::waitUntil([&] { return marked.count() == 1; }));

    // Another field of the row saved with a piece: that column alone is read.
    const qint64 readBefore = store::detail::bytesReadByMerges();
    reply->appendToText(QStringLiteral(" and more"));
    reply->setScore(1);
    expected += QStringLiteral(" and more");
    session->save();
    store->waitForWrites();
    ASSERT_TRUE(test::waitUntil([&] { return note->score() == 1; }));
    EXPECT_EQ(note->text(), expected);
    EXPECT_LT(store::detail::bytesReadByMerges() - readBefore, 64);
}

// Where the held text is not the start of what the store holds, the text is read again: after a
// rewrite, another program's write, a change made here, and a read that already held later saves.
TEST_F(MergeTest, AHeldTextIsReadAgainWhenItIsNotTheStartOfTheStoredOne)
{
    struct Case {
        const char *name;
        // Between two saves of the session that add to the text; may change the session's reply.
        std::function<void(MergeTest &, Note &reply, Note &held, QString &expected)> between;
    };
    const QString piece = QStringLiteral("and on \u00e9 ").repeated(500);
    const Case cases[] = {
        { "rewritten by the session, the same length",
          [](MergeTest &, Note &reply, Note &, QString &expected) {
              expected = QString(expected.size(), QLatin1Char('r'));
              reply.setText(expected);
          } },
        { "written by another program",
          [](MergeTest &t, Note &, Note &held, QString &expected) {
              // The session does not know of it: what it adds goes after the other program's text.
              const QString other = QString(expected.size() + 7, QLatin1Char('o'));
              t.otherProgram(QStringLiteral("UPDATE Note SET text = '%1' WHERE _pk = %2")
                                 .arg(other)
                                 .arg(held.primaryKey()));
              expected = other;
          } },
        { "written by another program, the same length",
          [](MergeTest &t, Note &, Note &held, QString &expected) {
              const QString other = QString(expected.size(), QLatin1Char('o'));
              t.otherProgram(QStringLiteral("UPDATE Note SET text = '%1' WHERE _pk = %2")
                                 .arg(other)
                                 .arg(held.primaryKey()));
              expected = other;
          } },
        { "rewritten here and saved",
          [](MergeTest &t, Note &reply, Note &held, QString &expected) {
              held.setText(QString(expected.size(), QLatin1Char('h')));
              t.store->mainContext().save();
              t.store->waitForWrites();
              ASSERT_TRUE(test::waitUntil([&] { return reply.text() == held.text(); }));
              expected = held.text();
          } },
        { "two saves written before the window hears of the first",
          [](MergeTest &t, Note &reply, Note &held, QString &expected) {
              held.setText(QString(expected.size(), QLatin1Char('w'))); // read again at the next save
              t.store->mainContext().save();
              t.store->waitForWrites();
              ASSERT_TRUE(test::waitUntil([&] { return reply.text() == held.text(); }));
              expected = held.text();
              const QString early = QStringLiteral("early \u00e9 ").repeated(300);
              reply.appendToText(early);
              expected += early;
              reply.context()->save();
              t.store->waitForWrites(); // not heard of here yet: read with the next one
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto &window = store->mainContext();
        auto held = window.insert(make<Note>(QStringLiteral("the reply so far, ").repeated(300)));
        window.save();
        store->waitForWrites();
        auto session = store->newContext();
        auto reply = session->fetchFirst(Note::Keys::id == held->id());
        QString expected = held->text();
        const auto add = [&] {
            reply->appendToText(piece);
            expected += piece;
            session->save();
            store->waitForWrites();
            ASSERT_TRUE(test::waitUntil([&] { return held->text() == stored(held->id()); }));
            EXPECT_EQ(held->text(), expected);
        };
        add();
        add(); // taken in by what it added
        c.between(*this, *reply, *held, expected);
        add();
        add();
        EXPECT_EQ(stored(held->id()), expected);
    }
}

// A change made here and not saved wins over a save of the session that adds to the text; saved,
// it is written whole.
TEST_F(MergeTest, AChangeMadeHereWinsOverASaveThatAddsToTheText)
{
    auto &window = store->mainContext();
    auto held = window.insert(make<Note>(QStringLiteral("the reply so far, ").repeated(300)));
    window.save();
    store->waitForWrites();
    auto session = store->newContext();
    auto reply = session->fetchFirst(Note::Keys::id == held->id());
    const QString piece = QStringLiteral("and on ").repeated(700);
    reply->appendToText(piece);
    session->save();
    store->waitForWrites();
    ASSERT_TRUE(test::waitUntil([&] { return held->text() == reply->text(); }));

    held->appendToText(QStringLiteral(" mine"));
    const QString mine = held->text();
    reply->appendToText(piece);
    reply->setScore(3);
    session->save();
    store->waitForWrites();
    ASSERT_TRUE(test::waitUntil([&] { return held->score() == 3; }));
    EXPECT_EQ(held->text(), mine);
    window.save();
    store->waitForWrites();
    EXPECT_EQ(stored(held->id()), mine);
}
