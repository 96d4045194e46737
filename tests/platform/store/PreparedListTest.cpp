// Lists read on a worker and taken by a context on its own thread: as a read in place would have
// read them, and refused only when a commit since changed what they hold.

#include "TestSupport.h"
#include "ToySchema.h"

#include "platform/Clock.h"
#include "platform/store/PreparedList.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <functional>
#include <future>

using namespace corvane;
using namespace corvane::store;
using namespace toy;

namespace {

class PreparedListTest : public test::CorvaneTest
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

    StoreConfiguration config;
    ManualClock clock;
};

} // namespace

// A collection read on another thread becomes its owner's loaded collection as reading it in
// place would have: the text was decoded there, records held stay, and this context's pending
// inserts and deletes count.
TEST_F(PreparedListTest, AListReadOnAnotherThreadIsAdoptedAsReadingItHereWouldHaveBeen)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto folder = main.insert(make<Folder>("f"));
    for (int i = 0; i < 50; ++i)
        folder->notes().append(
            make<Note>(QStringLiteral("note %1 ").arg(i) + QString(1'000, QLatin1Char('x'))));
    main.save();
    const RecordKey key = folder->key();
    const int field = Folder::Fields::notes;
    // A thread of its own: a pool's task waited for may run on the waiting thread.
    const auto readElsewhere = [&] {
        return std::async(std::launch::async, [&] { return readList(*store, key, field); }).get();
    };

    auto here = store->newContext();
    auto folderHere = here->fetchFirst(Folder::Keys::title == "f");
    auto held = here->fetchFirst(Note::Keys::rank == 0 && Note::Keys::text.containsText("note 7 "));
    ASSERT_TRUE(held);
    auto gone = here->fetchFirst(Note::Keys::text.containsText("note 8 "));
    here->remove(gone);
    auto added = make<Note>("added here");
    here->insert(added);
    added->setFolder(folderHere);
    const qint64 readBefore = textBytesReadOnThisThread();
    PreparedList list = readElsewhere();
    EXPECT_EQ(list.size(), 50);
    EXPECT_FALSE(isListLoaded(*folderHere, field));
    ASSERT_TRUE(adoptList(*here, folderHere, std::move(list)));
    EXPECT_EQ(textBytesReadOnThisThread() - readBefore, 0) << "no text is decoded on the adopting thread";
    EXPECT_TRUE(isListLoaded(*folderHere, field));
    const auto notes = folderHere->notes().toVector();
    ASSERT_EQ(notes.size(), 50u); // 50 stored, one deleted here, one added here
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), held) != notes.end())
        << "the held record is the one listed";
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), added) != notes.end());
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), gone) == notes.end());
    EXPECT_TRUE(notes.front()->text().startsWith("note 0 "));
    EXPECT_EQ(notes.front()->folder(), folderHere);
    EXPECT_FALSE(adoptList(*here, folderHere, readElsewhere())) << "a loaded collection stays as it is";

    // A delete saved here while another program held the store is still queued, its row still
    // stored: a list read meanwhile leaves it out here too, the record no longer held.
    auto third = store->newContext();
    auto folderThird = third->fetchFirst(Folder::Keys::title == "f");
    auto doomed = third->fetchFirst(Note::Keys::text.containsText("note 9 "));
    ASSERT_TRUE(doomed);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(config.storePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    third->remove(doomed);
    third->save();
    const QUuid doomedId = doomed->id();
    doomed = nullptr;
    ASSERT_TRUE(adoptList(*third, folderThird, readElsewhere()));
    const auto left = folderThird->notes().toVector();
    EXPECT_EQ(left.size(), 49u);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const auto &n) { return n->id() == doomedId; }));
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    store->waitForWrites();
}

// Saves made while a list was read elsewhere: those of other owners' rows leave it whole, the
// adopting context's own are taken from the records it holds, and another context's save of a
// row of the list (or of one that joins it) makes it stale, as does one of this context whose
// records it no longer holds. Whatever is adopted is what a read in place would give now.
TEST_F(PreparedListTest, AListReadElsewhereIsStaleOnlyThroughWritesToItsOwnRows)
{
    auto store = openStore();
    auto &main = store->mainContext();
    auto folder = main.insert(make<Folder>("f"));
    std::vector<Ref<Note>> notes;
    for (int i = 0; i < 40; ++i) {
        notes.push_back(make<Note>(QStringLiteral("note %1").arg(i)));
        folder->notes().append(notes.back());
    }
    auto another = main.insert(make<Folder>("g"));
    std::vector<Ref<Note>> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(make<Note>(QStringLiteral("other %1").arg(i)));
        another->notes().append(others.back());
    }
    auto pin = main.insert(make<Pin>("pin"));
    notes[30]->setPin(pin);
    main.save();
    const RecordKey key = folder->key();
    const int field = Folder::Fields::notes;
    const auto readElsewhere = [&] {
        return std::async(std::launch::async, [&] { return readList(*store, key, field); }).get();
    };
    const auto textsOf = [](const std::vector<Ref<Note>> &list) {
        QStringList texts;
        for (const auto &n : list)
            texts << n->text();
        return texts;
    };
    const QString large(600 * 1024, QLatin1Char('y'));

    std::vector<Ref<Note>> keep; // records the adopting context goes on holding
    const auto fetchNote = [](ModelContext &c, const QString &text) {
        return c.fetchFirst(Note::Keys::text == text);
    };
    struct Case {
        const char *what;
        std::function<void(ModelContext &here, const Ref<Folder> &folderHere)> write;
        bool stale;
    };
    const Case cases[] = {
        { "another context adds a note to another folder",
          [&](ModelContext &, const Ref<Folder> &) {
              another->notes().append(make<Note>("more"));
              main.save();
          },
          false },
        { "another context changes and deletes notes of another folder",
          [&](ModelContext &, const Ref<Folder> &) {
              others[0]->setText("other 0 changed");
              main.remove(others[1]);
              main.save();
          },
          false },
        { "a very large note of another folder is written in the background",
          [&](ModelContext &, const Ref<Folder> &) {
              others[2]->setText(large);
              main.save();
              store->waitForWrites();
          },
          false },
        { "a note added here, another folder's written meanwhile",
          [&](ModelContext &here, const Ref<Folder> &folderHere) {
              auto added = here.insert(make<Note>("added here"));
              added->setFolder(folderHere);
              keep.push_back(added);
              here.save();
              another->notes().append(make<Note>("more again"));
              main.save();
          },
          false },
        { "a note of the list deleted here and let go",
          [&](ModelContext &here, const Ref<Folder> &) {
              here.remove(fetchNote(here, "note 3"));
              here.save();
          },
          false },
        { "a note of the list changed here",
          [&](ModelContext &here, const Ref<Folder> &) {
              auto changed = fetchNote(here, "note 4");
              changed->setText("note 4 changed here");
              keep.push_back(changed);
              here.save();
          },
          false },
        { "an indicator added here and deleted again",
          [&](ModelContext &here, const Ref<Folder> &folderHere) {
              auto indicator = here.insert(make<Note>("thinking"));
              indicator->setFolder(folderHere);
              here.save();
              here.remove(indicator);
              here.save();
          },
          false },
        { "a note added here and let go",
          [&](ModelContext &here, const Ref<Folder> &folderHere) {
              here.insert(make<Note>("added and let go"))->setFolder(folderHere);
              here.save();
          },
          true },
        { "a note of the list changed here and let go",
          [&](ModelContext &here, const Ref<Folder> &) {
              fetchNote(here, "note 6")->setText("note 6 changed and let go");
              here.save();
          },
          true },
        { "another context adds a note to the list",
          [&](ModelContext &, const Ref<Folder> &) {
              folder->notes().append(make<Note>("added elsewhere"));
              main.save();
          },
          true },
        { "another context changes a note of the list",
          [&](ModelContext &, const Ref<Folder> &) {
              notes[7]->setText("note 7 changed elsewhere");
              main.save();
          },
          true },
        { "another context deletes a note of the list",
          [&](ModelContext &, const Ref<Folder> &) {
              main.remove(notes[8]);
              main.save();
          },
          true },
        { "another context moves a note of another folder into the list",
          [&](ModelContext &, const Ref<Folder> &) {
              others[3]->setFolder(folder);
              main.save();
          },
          true },
        { "another context deletes what a note of the list links to",
          [&](ModelContext &, const Ref<Folder> &) {
              main.remove(pin);
              main.save();
          },
          true },
        { "a very large note of the list is written in the background",
          [&](ModelContext &, const Ref<Folder> &) {
              notes[9]->setText(large);
              main.save();
              store->waitForWrites();
          },
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        keep.clear();
        auto here = store->newContext();
        auto folderHere = here->fetchFirst(Folder::Keys::title == "f");
        PreparedList list = readElsewhere();
        c.write(*here, folderHere);
        store->waitForWrites();
        auto inPlace = store->newContext();
        const QStringList expected = textsOf(inPlace->fetchFirst(Folder::Keys::title == "f")->notes().toVector());
        if (c.stale) {
            EXPECT_FALSE(adoptList(*here, folderHere, std::move(list)));
            ASSERT_FALSE(isListLoaded(*folderHere, field));
            list = readElsewhere();
        }
        ASSERT_TRUE(adoptList(*here, folderHere, std::move(list)));
        EXPECT_EQ(textsOf(folderHere->notes().toVector()), expected);
        QCoreApplication::processEvents(); // the other contexts take in what was saved
    }
}
