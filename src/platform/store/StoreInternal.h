#pragma once

// Internals shared by the store's implementation files; not for use outside platform/store.

#include "platform/store/BackgroundWriter.h"
#include "platform/store/Checkpointer.h"
#include "platform/store/Connection.h"
#include "platform/store/IdentityMap.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/Observation.h"
#include "platform/store/PreparedList.h"
#include "platform/store/SchemaDerived.h"
#include "platform/store/ValueBinding.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace corvane {
class Clock;
class TimerHandle;
}

namespace corvane::store {

namespace detail {

// Marks the announcements of a write as in place (Record::writesTextInPlace) while it lives.
class InPlaceTextScope
{
public:
    InPlaceTextScope(const Record *record, int field);
    ~InPlaceTextScope();
    InPlaceTextScope(const InPlaceTextScope &) = delete;
    InPlaceTextScope &operator=(const InPlaceTextScope &) = delete;

private:
    const Record *m_wasRecord;
    int m_wasField;
};
// Counts characters an append copied because a reader shared the text.
void noteCopiedByAppend(qint64 characters);
// Bytes of text and blobs that merges of other contexts' saves read from the store, in the
// whole process; for tests and benchmarks.
qint64 bytesReadByMerges();

struct Observer {
    quint64 id = 0;
    std::vector<int> fields; // empty: all
    ChangePhase phase = ChangePhase::DidChange;
    std::function<void(int)> callback;
};

// Loaded collections by field. Most records hold none (a message only points at its chat), so the
// map is made on first use; lookups on a record without one see an empty map.
class FieldLists
{
public:
    using Map = std::unordered_map<int, std::vector<Ref<Record>>>;
    using iterator = Map::iterator;

    iterator find(int field) { return map().find(field); }
    iterator begin() { return map().begin(); }
    iterator end() { return map().end(); }
    size_t count(int field) const { return m_map ? m_map->count(field) : 0; }
    void clear() { m_map.reset(); }
    std::vector<Ref<Record>> &operator[](int field)
    {
        if (!m_map)
            m_map = std::make_unique<Map>();
        return (*m_map)[field];
    }

private:
    Map &map()
    {
        static Map none; // never written: only operator[] inserts, and it makes a map first
        return m_map ? *m_map : none;
    }
    std::unique_ptr<Map> m_map;
};

struct RecordExtra {
    std::vector<std::weak_ptr<Record>> toOne; // to-one targets, by the field's slot
    FieldLists many;
    std::vector<std::shared_ptr<Observer>> observers;
    std::vector<char> dirty; // unsaved changed fields
    // Per dirty text field changed by appends alone: how many leading characters the store holds
    // already (-1: written whole). A save adds only the rest.
    std::vector<qsizetype> storedLength;
    // Per such field: the pieces added since, as they came. A long text's save hands them to the
    // writer instead of a copy of what it grew by, which would take the saving thread as long as
    // the copy is long.
    std::vector<QStringList> addedPieces;
    // Per long text taken from the store by a merge: what the store held of it then, so that a
    // later save that only added to it is taken in by what it added.
    struct MergedText {
        int field = -1;
        quint64 serial = 0; // the last commit the text holds (ContainerImpl::commitsBegun)
        qsizetype length = 0; // characters, as held
        qint64 bytes = 0; // UTF-8 bytes, as stored
    };
    // (A write here ends what was known of the field: ContextImpl::markDirty.)
    std::vector<MergedText> merged;
    bool anyDirty = false;

    std::weak_ptr<Record> &target(const EntityDesc &entity, int field)
    {
        return toOne[size_t(entity.fields[size_t(field)].slot)];
    }
};

} // namespace detail

// The key of a loaded collection of a type in ContextImpl::loadedLists.
inline quint64 listKey(int entity, int field)
{
    return (quint64(quint32(entity)) << 32) | quint32(field);
}

inline void eraseRecord(std::vector<Ref<Record>> &list, const Record *r)
{
    list.erase(std::remove_if(list.begin(), list.end(), [r](const Ref<Record> &x) { return x.get() == r; }),
               list.end());
}

inline bool containsRecord(const std::vector<Ref<Record>> &list, const Record *r)
{
    return std::any_of(list.begin(), list.end(), [r](const Ref<Record> &x) { return x.get() == r; });
}

// What a save changed, handed to the other contexts.
struct ChangeSet {
    // A text field the save added to (`col = col || ?`) rather than set: what it added, where.
    struct Appended {
        int field = -1;
        qsizetype from = 0; // the characters the store held of it before
        QVariant added; // a QString, or the QStringList of pieces it was added in
        qint64 storedBytes = -1; // UTF-8 bytes the store holds of it after the commit (-1: unknown)
    };
    struct Updated {
        RecordKey key;
        std::vector<int> fields;
        std::vector<Appended> appended; // for some of `fields`
    };
    struct Link {
        const FieldDesc *field = nullptr; // the many-to-many field on the owner's side
        qint64 owner = 0;
        qint64 other = 0;
        bool add = true;
    };
    // A to-one link as the save stored it, of an inserted row or a changed link: which
    // collection the row joined.
    struct Linked {
        RecordKey key;
        int field = -1;
        qint64 target = 0; // 0: none
    };
    std::vector<RecordKey> inserted;
    std::vector<Updated> updated;
    std::vector<RecordKey> deleted;
    std::vector<Link> links;
    std::vector<Linked> linked;
    // The commit's place among this process's commits of the store (0: none). The contexts hear
    // of commits in this order: each is told while its writer still holds the write lock.
    quint64 serial = 0;
};

class ContextImpl;

namespace detail {

// What the commits made since a list began to be read did to the rows it may hold: the rows of
// its type that joined its owner, any change or delete of a row of its type, and deletes of the
// owner and of rows its rows link to. Kept per writing context, so that the adopting context
// reconciles its own writes from the records it holds (ContextImpl::adoptList).
struct ListJournal {
    enum class Kind { Inserted, Updated, Deleted };
    struct Entry {
        quint64 context = 0; // the writing context's serial
        Kind kind = Kind::Updated;
        RecordKey key;
        // Inserted, or Updated with the link to the owner's type written: it names the owner now
        // (or nothing tells where it points).
        bool joinsOwner = false;
    };
    RecordKey owner;
    const EntityDesc *rows = nullptr; // the rows' type
    int link = -1; // the rows' to-one field that names the owner

    std::mutex mutex;
    std::vector<Entry> entries;
};

} // namespace detail

// Keeps a second instance from writing the same store, for as long as the container lives. An
// advisory lock ends with our process, so a crash leaves nothing stale, and taking it needs no
// flush to disk. The file names the holder as a QLockFile's does.
class StoreLock
{
public:
    // StoreError Locked when another instance holds it, Io when the file cannot be made.
    explicit StoreLock(const QString &path);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

private:
    int m_fd = -1;
};

class ContainerImpl
{
public:
    Schema schema;
    QString path;
    QString name; // the configuration's name, kept in the store's meta table
    ContainerOptions options;
    std::unique_ptr<StoreLock> lock;
    std::unique_ptr<Checkpointer> checkpointer; // declared after the lock: stops before it is released
    std::unique_ptr<std::atomic<qint64>[]> nextPk;
    // Lists being read elsewhere hear of every commit made from the moment they are begun
    // (readList); a list is adopted only as far as these say it still holds (adoptList).
    std::mutex journalsMutex;
    std::vector<std::weak_ptr<detail::ListJournal>> journals;
    std::shared_ptr<detail::ListJournal> beginJournal(const RecordKey &owner, const FieldDesc &toMany);
    // A commit of the context with serial `context` reached the store.
    void noteWritten(const ChangeSet &changes, quint64 context);
    std::unique_ptr<ModelContext> mainContext;
    ModelContainer *owner = nullptr;

    std::mutex mutex; // guards contexts and connections
    std::vector<ContextImpl *> contexts;
    std::unordered_map<QThread *, std::weak_ptr<Connection>> connections;
    // Why the store's writer waits: another program held the store past the wait (guarded by
    // `mutex`). Every context with saves queued reads it as theirs.
    std::optional<StoreError> heldUp;
    // Whose thread and clock try a held-up write again (the main context; guarded by `mutex`).
    ContextImpl *retryContext = nullptr;
    // Held around every write transaction: the saves of all threads and the background writer's
    // take turns here rather than in SQLite's busy wait.
    std::mutex writeLock;
    // Commits begun and ended under writeLock, in order. A read made while both stood at n holds
    // exactly the first n commits: none was under way meanwhile.
    std::atomic<quint64> commitsBegun { 0 };
    std::atomic<quint64> commitsEnded { 0 };
    // Under writeLock, the save's statements run and its COMMIT next: numbers the commit and
    // notes what the store holds of the texts it added to.
    void beginCommit(ChangeSet &changes, Connection &conn);
    // Under writeLock, once the commit is made or undone.
    void endCommit()
    {
        commitsEnded.store(commitsBegun.load(std::memory_order_relaxed), std::memory_order_release);
    }

    ContainerImpl(const Schema &s, const QString &p, const ContainerOptions &o)
        : schema(s)
        , path(p)
        , options(o)
    {
    }

    std::shared_ptr<Connection> connectionForThisThread();
    // The next primary key of a type; `conn` is the caller's (read at the type's first insert).
    qint64 allocatePk(int entity, Connection &conn);
    const EntityDesc &entity(int index) const { return *schema.entities()[size_t(index)]; }
    void registerContext(ContextImpl *c);
    void unregisterContext(ContextImpl *c);
    std::optional<StoreError> heldUpError();
    // Sets `heldUp`; the contexts hear of it when it comes or goes.
    void setHeldUp(const std::optional<StoreError> &error);
    // The waits before a held-up write is tried again, and before a failed save is saved again.
    static qint64 writerRetryDelayMs(int attempts);
    static qint64 saveRetryDelayMs(int failures);
    static constexpr qint64 kSaveRetryCapMs = 5'000;
    // To every context but the one with serial `from`.
    void broadcast(quint64 from, std::shared_ptr<const ChangeSet> changes);
    // The schema's statements and row lists (its SELECT lists, column fields), shared by every
    // container of the schema.
    std::shared_ptr<const SchemaDerived> derived;
    // Updates of very large rows (ContextImpl::isLargeRow); last, so that it stops first.
    std::unique_ptr<BackgroundWriter> writer;

    ~ContainerImpl() { writer.reset(); } // what is queued is written while all else still stands
    void startWriter();
};

class ContextImpl
{
public:
    ContextImpl(std::shared_ptr<ContainerImpl> container, bool autosave);
    ~ContextImpl();

    std::shared_ptr<ContainerImpl> container;
    std::shared_ptr<Connection> conn;
    ModelContext *owner = nullptr;
    const quint64 serial; // tells the context apart after it is gone, unlike its address
    std::unique_ptr<QObject> receiver;
    bool autosave = false;
    // Made on the application's thread: its saves never wait for another writer (see saveChanges).
    bool neverWaits = false;
    std::unique_ptr<TimerHandle> autosaveTimer;
    Clock &clock() const;

    // Why a save made here has not reached the store, until a later save has written what it
    // left pending. A save held up by another program is not one: it is written in its turn.
    std::optional<StoreError> failure;
    // Once every save up to this ticket is written, so is what failed (set by the next save).
    std::optional<quint64> failureClearsAt;
    int failedSaves = 0; // in a row: the wait before the next try grows with it
    // Saves again what a failed save left pending (contexts of the application's thread).
    std::unique_ptr<TimerHandle> retryTimer;
    // The main context's: tries the write another program held up again.
    std::unique_ptr<TimerHandle> writerRetryTimer;
    std::vector<std::pair<quint64, std::function<void()>>> writeStateObservers;
    std::optional<StoreError> writeFailure() const;
    void saveFailed(const StoreError &error);
    void clearFailureIfWritten();
    void scheduleRetry();
    // Saves again what a failed save left pending, now.
    void retrySave();
    // Another context's write reached the store: a save that failed here is tried again now.
    void retryAfterAnotherWrite();
    // What the last failed retry logged, so a store that stays full does not fill the log.
    std::optional<QString> retryFailureLogged;
    void scheduleWriterRetry(qint64 delayMs);
    // Tells the observers of writeFailure(); they may not destroy the context.
    void writeStateChanged();

    IdentityMap identity;
    size_t identityPurgeAt = 1024;
    std::vector<Ref<Record>> inserted; // in insertion order
    std::unordered_map<RecordKey, Ref<Record>, RecordKeyHash> updated; // saved records with changes
    std::unordered_set<RecordKey, RecordKeyHash> deleted; // saved rows to delete
    // A many-to-many link made (true) or undone, with the field on the first record's side.
    using LinkChange = std::pair<std::pair<Ref<Record>, Ref<Record>>, std::pair<const FieldDesc *, bool>>;
    std::vector<LinkChange> links;
    std::vector<int> pending; // per entity: pending inserts, updates and deletes
    std::unordered_map<quint64, int> loadedLists; // (entity << 32 | field) → lists loaded

    // Records
    void insert(const Ref<Record> &record);
    void remove(const Ref<Record> &record);
    Ref<Record> resolve(const EntityDesc &entity, qint64 pk);
    Ref<Record> materialize(const EntityDesc &entity, sqlite3_stmt *stmt);
    // The record of a row read elsewhere: the one held, or one made from `values` (taken).
    Ref<Record> adoptRow(const EntityDesc &entity, qint64 pk, std::vector<QVariant> &values);
    // Makes `rows` (read for the to-many `field` of `record`) its loaded collection, with this
    // context's own pending changes and those of `held` that name `record` now.
    void setLoadedToMany(Record *record, int field, std::vector<Ref<Record>> rows,
                         const std::vector<Ref<Record>> &held = {});
    void adoptToMany(Record *record, int field, std::vector<std::pair<qint64, std::vector<QVariant>>> &stored,
                     const std::vector<Ref<Record>> &held = {});
    // readList and adoptList (PreparedList.h).
    static PreparedList readList(ContainerImpl &container, const RecordKey &owner, int field);
    static bool adoptList(ModelContext &context, const Ref<Record> &owner, PreparedList &&list);
    std::vector<Ref<Record>> loadWhere(const EntityDesc &entity, const QString &where,
                                       const QVariantList &binds, const std::vector<ValueKind> &kinds,
                                       const QString &tail = {});
    // `appendedFrom`: the field's text was extended at this length, the characters before it
    // unchanged (-1: written anew).
    // `piece`: what was added at `appendedFrom`.
    void markDirty(Record *record, int field, qsizetype appendedFrom = -1, const QString *piece = nullptr);
    // Where the characters a save adds to the stored text of `f` start, or -1 to write it whole.
    static qsizetype appendedTail(const Record &r, const FieldDesc &f);
    // Texts shorter than this are saved and merged whole: the statement differs per shape, and
    // they cost nothing.
    static constexpr qsizetype kAppendFrom = 4096;
    static QVariant addedText(const Record &r, const FieldDesc &f, qsizetype tail);
    void noteChange();
    void loadMany(Record *record, int field);
    // Whether a fetch of `entity` must be checked in memory: it has unsaved changes, or a record
    // it links to has (a pending delete clears links that the table still holds).
    bool hasPending(int entity) const;

    // Fetch
    std::vector<Ref<Record>> fetch(const FetchRequest &request);
    int count(const FetchRequest &request);
    QStringList queryPlan(const FetchRequest &request);

    // Save (ContextSave.cpp) and merge (ContextMerge.cpp)
    void save();
    // What this context handed to the store's writer and the writer has not written yet.
    struct QueuedSave {
        std::vector<Ref<Record>> inserted;
        std::vector<std::pair<Ref<Record>, std::vector<int>>> updated; // with the fields written
        std::vector<RecordKey> deleted;
        std::vector<LinkChange> links;
    };
    std::map<quint64, QueuedSave> queuedSaves; // by ticket, in the order they were queued
    quint64 lastTicket = 0;
    // The writer is done with a queued save. When it failed, what it held is unsaved again, and
    // is saved again after a while; writeFailure() says why until then.
    void queuedSaveEnded(quint64 ticket, const std::optional<StoreError> &error);
    // Callers of ModelContext::whenWritten, with the last ticket queued when they asked.
    struct WrittenWaiter {
        quint64 upTo = 0;
        std::function<void(const std::optional<StoreError> &)> done;
    };
    std::vector<WrittenWaiter> writtenWaiters;
    // Tells the waiters the save `ticket` settles. The last thing its caller does: a waiter may
    // destroy this context.
    void settleWaiters(quint64 ticket, const std::optional<StoreError> &error);
    void backgroundWriteEnded(const RecordKey &key);
    // Records inserted or updated by writes the writer has not written yet, with the count of
    // their writes queued; each counts as pending, so that fetches here see them as they are held.
    std::unordered_map<RecordKey, std::pair<Ref<Record>, int>, RecordKeyHash> inFlight;
    // Rows deleted by queued saves, with their count; they read as gone here, as `deleted` do.
    std::unordered_map<RecordKey, int, RecordKeyHash> queuedDeletes;
    bool isGoneHere(const RecordKey &key) const;
    // Rows this long are updated by the container's background writer.
    static constexpr qsizetype kLargeRowSize = 512 * 1024;
    static bool isLargeRow(const Record &r);
    bool hasChanges() const
    {
        return !inserted.empty() || !updated.empty() || !deleted.empty() || !links.empty();
    }
    void merge(const ChangeSet &changes);
    void detachDeleted(const std::unordered_set<RecordKey, RecordKeyHash> &keys);

    // Change feed (ModelContext::observeEntity): observers per entity; `lifetime` dies with the
    // context so that tokens and queries outliving it do nothing.
    std::vector<std::vector<std::shared_ptr<detail::FeedObserver>>> feeds;
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    void emitChange(int entity, const EntityChange &change)
    {
        if (!feeds.empty() && !feeds[size_t(entity)].empty())
            emitChangeSlow(entity, change);
    }
    void emitChangeSlow(int entity, const EntityChange &change);
    void emitMerged(const ChangeSet &changes);
    // Rows never loaded may hold links to the deleted keys, cleared in the file: say so per field.
    void emitClearedLinks(const std::unordered_set<RecordKey, RecordKeyHash> &keys, bool merged);

private:
    // The phases of a save, in order; all but the last two run in its transaction.
    struct SaveRun;
    void saveChanges();
    // Hands the save to the store's writer; its records read as saved here at once.
    void queueSave(SaveRun &run, const std::shared_ptr<ChangeSet> &changes);
    // After the transaction: the background writes, the saved state, the other contexts told.
    void finishSave(SaveRun &run, std::shared_ptr<ChangeSet> changes);
    void holdInFlight(const Ref<Record> &record);
    void writeInserts(SaveRun &run);
    void writeUpdates(SaveRun &run);
    void writeLinks(SaveRun &run);
    void writeDeletes(SaveRun &run);
    void markSaved();
    void publishChanges(std::shared_ptr<const ChangeSet> changes);
    // A to-one link as it is written: the target's key, or nothing when the target is gone.
    QVariant storedLink(SaveRun &run, Record *r, const FieldDesc &f);

    // The phases of a merge, in order (emitMerged last).
    void mergeDeletes(const std::vector<RecordKey> &deletedKeys);
    void mergeUpdates(const std::vector<ChangeSet::Updated> &updates, quint64 serial);
    void mergeInserts(const std::vector<RecordKey> &insertedKeys);
    void mergeLinks(const std::vector<ChangeSet::Link> &changedLinks);
    // A held record's changed fields read again from its saved row, or a text that only grew
    // extended by what was added; its own unsaved changes win.
    void mergeSavedRow(const Ref<Record> &r, const ChangeSet::Updated &u, quint64 serial);
    // Whether the held text of `a.field` is what the store held before commit `serial` added
    // `a.added` to it (or holds that commit already): then it is extended where it is held.
    bool takeAppended(const Ref<Record> &r, const ChangeSet::Appended &a, quint64 serial);
    // Whether the held value of `field` holds commit `serial` already.
    bool holdsCommit(const Record &r, int field, quint64 serial) const;
    // Keeps what the store held of the long texts among `fields` just read (at commit `snapshot`,
    // 0 when not known).
    void noteMergedTexts(Record &r, const std::vector<int> &fields, const std::vector<qint64> &storedBytes,
                         quint64 snapshot);
    // Whether this context holds a loaded collection on the other side of `toOne`.
    bool hasLoadedInverse(const FieldDesc &toOne) const;
    // Puts `child` into the loaded collection of the holder its `toOne` now names.
    void joinHolder(const Ref<Record> &child, const FieldDesc &toOne);

    void collectCascade(const RecordKey &key, std::unordered_set<RecordKey, RecordKeyHash> &out,
                        std::vector<RecordKey> &order);
    std::vector<qint64> childKeys(const FieldDesc &toMany, const RecordKey &parent);
    void purgeIdentity();
};

} // namespace corvane::store
