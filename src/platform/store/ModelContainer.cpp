/*
 * Opens a SQLite store, brings its tables up to the schema and keeps the contexts on it in step.
 * open() locks the store, starts the background writer and creates the main context, in that
 * order. A finished write comes back through the writer's hooks: it is noted in the open list
 * journals, sent to the other contexts and then reported to the context that saved it. These hooks
 * reach contexts through queued calls on their receivers, so a context's own state is touched in
 * its own thread. The context list, the held-up state and the per-thread connections share one
 * mutex; the journals have another.
 */
#include "platform/store/ModelContainer.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "platform/store/PredicateCompiler.h"
#include "platform/store/StoreInternal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSysInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::store {

QString StoreConfiguration::storePath() const
{
    // With no folder set and the name X, the result is X.store in the application support folder.
    // The lock file, the SQLite companions and the names of files moved aside are all built by
    // appending to this path.
    const QString dir = folder.isEmpty() ? AppPaths::applicationSupport() : folder;
    return dir + QLatin1Char('/') + name + QStringLiteral(".store");
}

qint64 ContainerImpl::allocatePk(int entityIndex, Connection &conn)
{
    // One counter per record type, where 0 means that the type's highest key has not been read
    // yet. In a table whose highest key is 41 the counter is set to 42; this call returns 42 and
    // leaves 43.
    std::atomic<qint64> &next = nextPk[size_t(entityIndex)];
    if (next.load() == 0) {
        // Learnt at the type's first insert, so opening reads no table. Every key comes from the
        // counter once it is set, so the first reader's answer is the one that counts.
        sqlite3_stmt *max = conn.statement(
            QStringLiteral("SELECT max(\"_pk\") FROM %1").arg(quoted(entity(entityIndex).table)));
        // max() over an empty table still gives one row, holding NULL, which reads as 0, so the
        // first key is 1. Not getting a row at all is therefore an error.
        qint64 top = 0;
        const int rc = sqlite3_step(max);
        if (rc == SQLITE_ROW)
            top = sqlite3_column_int64(max, 0);
        // The reset comes before the check, so that the cached statement is not left in mid-read
        // when fail() is called.
        sqlite3_reset(max);
        if (rc != SQLITE_ROW)
            conn.fail(QStringLiteral("keys"));
        // Two threads may both find 0 and read the table. The exchange succeeds for the first; the
        // second finds the counter set and leaves it, so keys already handed out are not given
        // again.
        qint64 unset = 0;
        next.compare_exchange_strong(unset, top + 1);
    }
    return next.fetch_add(1);
}

std::shared_ptr<Connection> ContainerImpl::connectionForThisThread()
{
    std::lock_guard lock(mutex);
    // The map holds connections weakly: a connection lives as long as somebody in the thread uses
    // it, and calls in that time share it. Once it has expired, the next call opens a new one in
    // the same map entry.
    auto &weak = connections[QThread::currentThread()];
    if (auto c = weak.lock())
        return c;
    auto c = std::make_shared<Connection>(path, checkpointer.get(), options.busyTimeoutMs);
    weak = c;
    return c;
}

void ContainerImpl::registerContext(ContextImpl *c)
{
    std::lock_guard lock(mutex);
    // The list holds plain pointers, so a context has to be unregistered before it is destroyed.
    contexts.push_back(c);
}

void ContainerImpl::unregisterContext(ContextImpl *c)
{
    std::lock_guard lock(mutex);
    contexts.erase(std::remove(contexts.begin(), contexts.end(), c), contexts.end());
    // The writer's held-up hook reads this pointer under the same mutex, so clearing it here keeps
    // the hook from scheduling a retry on a context that is gone.
    if (retryContext == c)
        retryContext = nullptr;
}

std::optional<StoreError> ContainerImpl::heldUpError()
{
    std::lock_guard lock(mutex);
    return heldUp;
}

void ContainerImpl::setHeldUp(const std::optional<StoreError> &error)
{
    std::lock_guard lock(mutex);
    // Contexts are told when the state turns on or off, not when one error replaces another; the
    // newer error is still stored for heldUpError().
    const bool changed = heldUp.has_value() != error.has_value();
    heldUp = error;
    if (!changed)
        return;
    // Queued, so the call runs in the receiver's thread and after this mutex is released. Qt drops
    // a queued call whose receiver has been destroyed, which is what makes capturing the plain
    // pointer workable.
    for (ContextImpl *c : contexts)
        QMetaObject::invokeMethod(
            c->receiver.get(), [c] { c->writeStateChanged(); }, Qt::QueuedConnection);
}

// Attempts 1 to 4 give 1, 2, 4 and 8 seconds; from the fifth on, 16 seconds is cut to 10. The
// clamp also keeps the shift from going negative when attempts is 0.
qint64 ContainerImpl::writerRetryDelayMs(int attempts)
{
    // Each try waits for the lock as well; a store let go is written within seconds.
    return std::min<qint64>(qint64(1000) << std::clamp(attempts - 1, 0, 4), 10'000);
}

// Doubles from 1 second for the first failure to 8 seconds for the fourth and later ones, each
// limited by kSaveRetryCapMs.
qint64 ContainerImpl::saveRetryDelayMs(int failures)
{
    // Short and capped: a failed save is one refused transaction, and what waits should be
    // written within seconds of the disk having room again, not a minute later.
    return std::min<qint64>(qint64(1000) << std::clamp(failures - 1, 0, 3), kSaveRetryCapMs);
}

void ContainerImpl::broadcast(quint64 from, std::shared_ptr<const ChangeSet> changes)
{
    // A write reached the store: a context whose save failed tries again now rather than at its
    // timer, since what refused it (a full disk) may have gone.
    const bool wrote = changes
        && (!changes->inserted.empty() || !changes->updated.empty() || !changes->deleted.empty()
            || !changes->links.empty());
    std::lock_guard lock(mutex);
    for (ContextImpl *c : contexts) {
        // The context that saved already holds these changes, so it is left out; it hears of the
        // end of its write separately, through queuedSaveEnded().
        if (c->serial == from)
            continue;
        QMetaObject::invokeMethod(
            c->receiver.get(),
            [c, changes, wrote] {
                // Merged before the retry, so that a save tried again here starts from a context
                // that knows about the other write.
                c->merge(*changes);
                if (wrote)
                    c->retryAfterAnotherWrite();
            },
            Qt::QueuedConnection);
    }
}

void ContainerImpl::beginCommit(ChangeSet &changes, Connection &conn)
{
    // fetch_add returns the count before this commit, so adding 1 makes the first commit's serial
    // 1. Writes without a change set raise the same counter in the committing hook, which leaves
    // gaps between the serials of change sets.
    changes.serial = commitsBegun.fetch_add(1, std::memory_order_acq_rel) + 1;
    for (auto &u : changes.updated) {
        if (u.appended.empty())
            continue;
        const EntityDesc &e = entity(u.key.entity);
        for (auto &a : u.appended) {
            // The row's size as its record tells it: no more of the text is read.
            sqlite3_blob *blob = nullptr;
            // Named byte arrays, because the pointers handed to SQLite must stay valid during the
            // call.
            const QByteArray table = e.table.toUtf8();
            const QByteArray column = e.fields[size_t(a.field)].column.toUtf8();
            if (sqlite3_blob_open(conn.handle(), "main", table.constData(), column.constData(), u.key.pk, 0,
                                  &blob)
                == SQLITE_OK)
                a.storedBytes = sqlite3_blob_bytes(blob);
            // On a failed open the handle is null or still needs closing, and closing a null
            // handle does nothing, so one call serves both outcomes. storedBytes then keeps the
            // value it had.
            sqlite3_blob_close(blob);
        }
    }
}

// Starts recording the writes that may affect one owner's to-many list. The caller holds the
// returned pointer and the container a weak one, so recording ends when the last holder lets go.
std::shared_ptr<detail::ListJournal> ContainerImpl::beginJournal(const RecordKey &owner, const FieldDesc &toMany)
{
    auto journal = std::make_shared<detail::ListJournal>();
    // Filled in before it joins the list, since a write ending in another thread can pick the
    // journal up as soon as it is there.
    journal->owner = owner;
    journal->rows = toMany.target;
    journal->link = toMany.inverseIndex;
    std::lock_guard lock(journalsMutex);
    // Journals have no explicit end, so those let go of since the last call are swept out here.
    std::erase_if(journals, [](const auto &j) { return j.expired(); });
    journals.push_back(journal);
    return journal;
}

// Adds a finished write to each open journal it could matter to. An entry carries the context that
// saved, so that a reader can tell its own writes from others, and a flag saying whether the row
// may have joined the owner's list.
void ContainerImpl::noteWritten(const ChangeSet &changes, quint64 context)
{
    std::vector<std::shared_ptr<detail::ListJournal>> open;
    {
        // The strong pointers are collected under the list's lock and used after it is released,
        // so this lock and a journal's own lock are not held together, and no journal can vanish
        // during the work.
        std::lock_guard lock(journalsMutex);
        for (const auto &weak : journals)
            if (auto j = weak.lock())
                open.push_back(std::move(j));
    }
    using Kind = detail::ListJournal::Kind;
    for (const auto &j : open) {
        const int rows = j->rows->entityIndex;
        // Where the save stored each row's link to the owner's type: -1 when it did not write it.
        std::unordered_map<qint64, qint64> links;
        // Row key to the key of the row it now links to, for this journal's link alone. With owner
        // 7 and links 12 to 7 and 13 to 9, row 12 joins the list and row 13 does not.
        for (const auto &l : changes.linked)
            if (l.key.entity == rows && l.field == j->link)
                links[l.key.pk] = l.target;
        const auto joinsOwner = [&](qint64 pk, bool inserted) {
            const auto it = links.find(pk);
            if (it == links.end())
                return inserted; // an insert writes every link: unknown here, so it may
            return it->second == j->owner.pk;
        };
        std::vector<detail::ListJournal::Entry> entries;
        for (const RecordKey &k : changes.inserted)
            // A new row elsewhere is of no list read before it; one that joined this owner is.
            if (k.entity == rows && joinsOwner(k.pk, true))
                entries.push_back({ context, Kind::Inserted, k, true });
        // An updated row is recorded whether or not it joined the owner, because it may already be
        // in the list and have changed its values or left. The flag is true when this save stored
        // a link to the owner.
        for (const auto &u : changes.updated)
            if (u.key.entity == rows)
                entries.push_back({ context, Kind::Updated, u.key,
                                    links.count(u.key.pk) > 0 && joinsOwner(u.key.pk, false) });
        for (const RecordKey &k : changes.deleted) {
            // The rows' own type, the owner, and the types the rows link to (the store clears or
            // cascades those links).
            bool matters = k.entity == rows || k == j->owner;
            // Deleting a row that the list's rows link to can change or remove those rows inside
            // the database without their being named in the change set, so such deletions are
            // recorded as well.
            for (const auto &f : j->rows->fields)
                matters = matters || (f.kind == FieldKind::ToOne && f.target->entityIndex == k.entity);
            if (matters)
                entries.push_back({ context, Kind::Deleted, k, false });
        }
        // Skips the journal's lock when the write has nothing to do with it.
        if (entries.empty())
            continue;
        std::lock_guard lock(j->mutex);
        j->entries.insert(j->entries.end(), entries.begin(), entries.end());
    }
}

// Sets up what happens around each background write and then creates the writer. The checkpointer
// has to exist before this, since its pointer is passed on here.
void ContainerImpl::startWriter()
{
    BackgroundWriter::Hooks hooks;
    // The other contexts read the rows once they hold what was written; the saving context stops
    // holding the save's records for its fetches.
    const auto ended = [this](const SaveWrite &w, std::optional<StoreError> error) {
        // The saving context is looked up by serial instead of being kept as a pointer: it may
        // have been unregistered while its write waited, and then nobody is told.
        std::lock_guard lock(mutex);
        for (ContextImpl *c : contexts)
            if (c->serial == w.context)
                QMetaObject::invokeMethod(
                    c->receiver.get(), [c, ticket = w.ticket, error] { c->queuedSaveEnded(ticket, error); },
                    Qt::QueuedConnection);
    };
    // The serial is taken before the commit ends, and endCommit() is the counterpart that the
    // ended hook calls.
    hooks.committing = [this](const SaveWrite &w, Connection &conn) {
        if (w.changes)
            beginCommit(*w.changes, conn);
        else
            commitsBegun.fetch_add(1, std::memory_order_acq_rel);
    };
    hooks.ended = [this] { endCommit(); };
    // The order matters: journals get their entries before contexts are told to merge, so a list
    // read again because of the merge can find the write there. The local lambda is copied into
    // the hook, as this function has returned by the time it runs.
    hooks.written = [this, ended](const SaveWrite &w) {
        if (w.changes)
            noteWritten(*w.changes, w.context);
        broadcast(w.context, w.changes);
        ended(w, std::nullopt);
        setHeldUp(std::nullopt);
    };
    // A write that fails for good also ends the held-up state, since it no longer waits for the
    // store. Nothing is broadcast, because other contexts have nothing to merge.
    hooks.failed = [this, ended](const SaveWrite &w, const StoreError &error) {
        clog("Store") << "A background write failed:" << error.description();
        ended(w, error);
        setHeldUp(std::nullopt);
    };
    // The write waits in its place; the main context's clock says when it is tried again.
    hooks.heldUp = [this](const SaveWrite &, const StoreError &error, int attempts) {
        // Logged at the first attempt alone, so that a store held for long does not fill the log.
        if (attempts == 1)
            clog("Store") << "Another program holds the store; the write is tried again later:"
                          << error.description();
        // Called before the guard below is taken, because setHeldUp() locks the same mutex.
        setHeldUp(error);
        std::lock_guard lock(mutex);
        if (ContextImpl *c = retryContext)
            QMetaObject::invokeMethod(
                c->receiver.get(), [c, delay = writerRetryDelayMs(attempts)] { c->scheduleWriterRetry(delay); },
                Qt::QueuedConnection);
    };
    writer = std::make_unique<BackgroundWriter>(path, checkpointer.get(), writeLock, options.busyTimeoutMs,
                                                std::move(hooks));
}

namespace {

// Lists and maps are stored as text and dates as integers. The switch has no default, so that a
// compiler can warn when a new kind is not handled; the return after it serves values outside the
// enumeration.
QString sqlType(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Text:
    case ValueKind::Url:
    case ValueKind::StringList:
    case ValueKind::Map:
        return QStringLiteral("TEXT");
    case ValueKind::Integer:
    case ValueKind::Bool:
    case ValueKind::Date:
        return QStringLiteral("INTEGER");
    case ValueKind::Double:
        return QStringLiteral("REAL");
    case ValueKind::Uuid:
    case ValueKind::Bytes:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QString columnDefinition(const FieldDesc &f)
{
    if (f.kind == FieldKind::Attribute)
        return quoted(f.column) + QLatin1Char(' ') + sqlType(f.valueKind);
    // A to-one: the holder's delete rule decides what happens to this row when the target goes.
    bool cascade = false;
    // The rule is declared on the target's side of the relationship, while SQL wants it on the
    // column holding the reference. Without an inverse there is no rule to read, and the link is
    // set to null when its target goes.
    if (f.inverseIndex >= 0)
        cascade = f.target->fields[size_t(f.inverseIndex)].deleteRule == DeleteRule::Cascade;
    // Deferred references are checked at commit, so rows that refer to each other can be written
    // in any order within a transaction. The column has neither NOT NULL nor a default, which
    // SQLite requires for adding a reference column to an existing table while foreign keys are
    // enforced.
    return quoted(f.column) + QStringLiteral(" INTEGER REFERENCES ") + quoted(f.target->table)
        + QStringLiteral("(\"_pk\") ON DELETE ")
        + (cascade ? QStringLiteral("CASCADE") : QStringLiteral("SET NULL"))
        + QStringLiteral(" DEFERRABLE INITIALLY DEFERRED");
}

// Makes versions comparable as numbers: 1.10 becomes {1, 10, 0} and ranks above 1.9, which becomes
// {1, 9, 0}, although as text it would sort below. A part that is not a number counts as 0.
std::vector<int> versionParts(const QString &v)
{
    std::vector<int> parts;
    for (const auto &p : v.split(QLatin1Char('.')))
        parts.push_back(p.toInt());
    while (parts.size() < 3)
        parts.push_back(0);
    return parts;
}

// Fills what opening derives from the schema: the statements that make its tables and indexes,
// and the lists that read its rows.
void deriveFromSchema(const Schema &schema, SchemaDerived &out)
{
    // Each vector in out gets one element per type, in the schema's order, so that the same index
    // finds a type's table, indexes, columns and select list.
    for (const EntityDesc *e : schema.entities()) {
        QStringList columns { QStringLiteral("\"_pk\" INTEGER PRIMARY KEY") };
        for (const auto &f : e->fields)
            if (f.kind == FieldKind::Attribute || f.kind == FieldKind::ToOne)
                columns << columnDefinition(f);
        out.tables.push_back(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(e->table), columns.join(", ")));
        QStringList indexes;
        // Takes field names, which must exist in this type, and looks up their columns. The index
        // is named after the table and the fields, so a table T with fields x and y gives T_x_y.
        auto index = [&](const QStringList &fields) {
            QStringList cols;
            for (const auto &name : fields)
                cols << quoted(e->fields[size_t(e->fieldIndex(name))].column);
            indexes << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                           .arg(quoted(e->table + "_" + fields.join("_")), quoted(e->table), cols.join(", "));
        };
        if (e->indexesId && e->fieldIndex(QStringLiteral("id")) >= 0)
            index({ QStringLiteral("id") });
        // SQLite does not index a referencing column by itself; without these indexes, following a
        // link backwards or deleting a target would scan the table.
        for (const auto &f : e->fields)
            if (f.kind == FieldKind::ToOne)
                index({ f.name });
        for (const auto &fields : e->indexes)
            index(QStringList(fields.begin(), fields.end()));
        for (const auto &f : e->fields) {
            // Both types of a many-to-many relationship describe it, and the side marked as "a"
            // creates the join table, so its statements are made once. The target's table need not
            // exist yet, because SQLite accepts references to tables created later.
            if (f.kind != FieldKind::ManyToMany || !f.joinOwnerIsA)
                continue;
            indexes << QStringLiteral(
                           "CREATE TABLE IF NOT EXISTS %1 (\"a\" INTEGER NOT NULL REFERENCES %2(\"_pk\") "
                           "ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, \"b\" INTEGER NOT NULL "
                           "REFERENCES %3(\"_pk\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, "
                           "UNIQUE(\"a\", \"b\"))")
                           .arg(quoted(f.joinTable), quoted(e->table), quoted(f.target->table));
            // The UNIQUE constraint already gives an index that starts with "a"; lookups from the
            // other side need one on "b".
            indexes << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"b\")")
                           .arg(quoted(f.joinTable + "_b"), quoted(f.joinTable));
        }
        // The statement text itself feeds the fingerprint, so a change to a column, rule or index
        // here makes createSchema() run its statements on existing stores.
        out.hashed += out.tables.back().toUtf8();
        out.hashed += indexes.join(QLatin1Char(';')).toUtf8();
        out.indexes.push_back(indexes);

        std::vector<int> fields;
        std::vector<SchemaDerived::Column> read;
        // The key comes first, so the field at position i of columnFields is found in result
        // column i + 1. The three lists are filled in one loop to keep them aligned.
        QStringList select { QStringLiteral("\"_pk\"") };
        for (const auto &f : e->fields)
            if (f.kind == FieldKind::Attribute || f.kind == FieldKind::ToOne) {
                fields.push_back(f.index);
                read.push_back({ f.index, storedKind(f) });
                select << quoted(f.column);
            }
        out.columnFields.push_back(std::move(fields));
        out.columns.push_back(std::move(read));
        out.selectLists.push_back(select.join(QStringLiteral(", ")));
    }
}

// What opening derives from the schema, made once per list of record types: their descriptions
// live as long as the process, and a schema of the same types resolves them the same way.
std::shared_ptr<const SchemaDerived> derivedFrom(const Schema &schema)
{
    // Held while deriving too, so a second thread opening the same schema waits for the result
    // instead of making it again. The comparison is by the descriptions' addresses and their
    // order.
    static std::mutex mutex;
    static std::vector<std::pair<std::vector<EntityDesc *>, std::shared_ptr<const SchemaDerived>>> made;
    std::lock_guard lock(mutex);
    for (const auto &[entities, derived] : made)
        if (entities == schema.entities())
            return derived;
    auto derived = std::make_shared<SchemaDerived>();
    deriveFromSchema(schema, *derived);
    made.emplace_back(schema.entities(), derived);
    return derived;
}

// The fingerprint of the schema's statements, its version and the store's name.
QString schemaFingerprint(const ContainerImpl &impl)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The newline keeps version and name apart: without it, version 1 with name 2x and version 12
    // with name x would feed the same bytes.
    hash.addData(impl.schema.version().toUtf8() + '\n' + impl.name.toUtf8());
    hash.addData(impl.derived->hashed);
    return QString::fromLatin1(hash.result().toHex());
}

// Whether the store was last brought up to exactly this schema, version and name.
bool isUpToDate(const ContainerImpl &impl, Connection &conn, const QString &fingerprint)
{
    sqlite3_stmt *stmt = nullptr;
    // No statement cache: a store without the table fails to prepare, which is an answer here.
    if (sqlite3_prepare_v2(conn.handle(), "SELECT \"key\", \"value\" FROM \"_meta\"", -1, &stmt, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    // The key column is the table's primary key, so each of the three names can match once at
    // most. A total of 3 means that version, name and fingerprint all agree; a missing row lowers
    // it just as a different value does.
    int matches = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const QString key = readValue(stmt, 0, ValueKind::Text).toString();
        const QString value = readValue(stmt, 1, ValueKind::Text).toString();
        matches += (key == QLatin1String("version") && value == impl.schema.version())
            || (key == QLatin1String("name") && value == impl.name)
            || (key == QLatin1String("schema") && value == fingerprint);
    }
    sqlite3_finalize(stmt);
    return matches == 3;
}

void createSchema(ContainerImpl &impl, Connection &conn)
{
    const SchemaDerived &statements = *impl.derived;
    const QString fingerprint = schemaFingerprint(impl);
    // A store already brought up to this schema needs no statement at all: opening stays cheap.
    if (isUpToDate(impl, conn, fingerprint))
        return;
    // Takes the write lock at the start, so no other connection can change the stored version
    // between reading it and altering the tables.
    conn.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        conn.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"_meta\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)"));
        sqlite3_stmt *read = conn.statement(QStringLiteral("SELECT \"key\", \"value\" FROM \"_meta\""));
        QString stored;
        QString storedName;
        while (sqlite3_step(read) == SQLITE_ROW) {
            const QString key = readValue(read, 0, ValueKind::Text).toString();
            if (key == QLatin1String("version"))
                stored = readValue(read, 1, ValueKind::Text).toString();
            else if (key == QLatin1String("name"))
                storedName = readValue(read, 1, ValueKind::Text).toString();
        }
        sqlite3_reset(read);
        // A store without a version is new and passes. A newer store is refused before any table
        // of its types is touched, and the throw goes through the rollback below.
        if (!stored.isEmpty() && versionParts(stored) > versionParts(impl.schema.version()))
            throw StoreError(
                StoreError::Kind::NewerSchema,
                QStringLiteral("The store was written by a newer version (schema %1; this version reads %2)")
                    .arg(stored, impl.schema.version()));
        const auto &entities = impl.schema.entities();
        for (size_t i = 0; i < entities.size(); ++i) {
            const EntityDesc *e = entities[i];
            conn.exec(statements.tables[i]);
            // Columns added to a type since the store was made.
            QSet<QString> existing;
            sqlite3_stmt *info
                = conn.statement(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(e->table)));
            // Column 1 of table_info is the column's name. For a table created just above, the set
            // already holds the schema's columns, so nothing is added.
            while (sqlite3_step(info) == SQLITE_ROW)
                existing.insert(readValue(info, 1, ValueKind::Text).toString());
            sqlite3_reset(info);
            for (const auto &f : e->fields)
                if ((f.kind == FieldKind::Attribute || f.kind == FieldKind::ToOne)
                    && !existing.contains(f.column))
                    conn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                  .arg(quoted(e->table), columnDefinition(f)));
            // Run after the missing columns are added, since an index may name one of them.
            for (const QString &sql : statements.indexes[i])
                conn.exec(sql);
        }
        sqlite3_stmt *write = conn.statement(
            QStringLiteral("INSERT OR REPLACE INTO \"_meta\" (\"key\", \"value\") VALUES (?, ?)"));
        for (const auto &[key, value] : { std::pair { QStringLiteral("version"), impl.schema.version() },
                                          std::pair { QStringLiteral("name"), impl.name },
                                          std::pair { QStringLiteral("schema"), fingerprint } }) {
            // If just the store's name changed, the version row is skipped while the name and the
            // fingerprint are written. The fingerprint is written last, in the same transaction as
            // the changes it vouches for, so it cannot be stored without them.
            if (key != QLatin1String("schema")
                && value == (key == QLatin1String("version") ? stored : storedName))
                continue; // unchanged
            bindValue(write, 1, ValueKind::Text, key);
            bindValue(write, 2, ValueKind::Text, value);
            stepDone(conn, write, "meta");
        }
        conn.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite undoes schema changes along with data, so after a failure the store is as it was
        // before BEGIN. The original exception then goes on to open().
        conn.rollbackFailed(QStringLiteral("The rollback after a failed write"));
        throw;
    }
}

} // namespace

ModelContainer::ModelContainer() = default;

ModelContainer::~ModelContainer()
{
    // A container without a main context has nothing to save and no context to let go of.
    if (!d || !d->mainContext)
        return;
    // Whatever the main context still holds is saved before it goes.
    ContextImpl *main = d->mainContext->d.get();
    if (main->hasChanges()) {
        try {
            main->save();
        } catch (const StoreError &e) {
            // Logged and not passed on, because an exception leaving a destructor would end the
            // program.
            clog("Store") << "Saving before closing failed:" << e.description();
        }
    }
    d->mainContext.reset(); // the main context refers back to the container
    // Comes last, because the save above may have handed its work to the background writer.
    waitForWrites();
}

void ModelContainer::waitForWrites()
{
    if (d && d->writer)
        d->writer->waitUntilWritten();
}

StoreLock::StoreLock(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    // Close-on-exec matters because a flock lock belongs to the open file: a child program
    // inheriting the descriptor would keep the store locked after this process ended.
    m_fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw StoreError(StoreError::Kind::Io, QStringLiteral("Cannot lock the store %1").arg(path));
    PrivateFiles::restrictFile(path);
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, as the read and the close below can overwrite errno.
        const int error = errno;
        QByteArray holder(32, '\0');
        // The note's first line is the holder's process number, and 32 bytes are ample for it. If
        // the note cannot be read the buffer becomes empty and the message says process 0.
        const ssize_t n = ::pread(m_fd, holder.data(), size_t(holder.size()), 0);
        holder.resize(int(std::max<ssize_t>(n, 0)));
        ::close(m_fd);
        m_fd = -1;
        // EWOULDBLOCK means that another open file holds the lock; other errors say nothing about
        // a second instance and are reported as Io.
        if (error != EWOULDBLOCK)
            throw StoreError(StoreError::Kind::Io, QStringLiteral("Cannot lock the store %1").arg(path));
        const qint64 pid = holder.left(holder.indexOf('\n')).toLongLong();
        throw StoreError(
            StoreError::Kind::Locked,
            QStringLiteral("The store %1 is in use by another instance (process %2)").arg(path).arg(pid));
    }
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    // Cut only what an earlier, longer note leaves behind: a truncation writes the file's metadata.
    struct stat info = {};
    // After the write the file is at least as long as the new note: over an old note of 40 bytes,
    // one of 30 is written and the file cut to 30. A failure is just logged, since the lock is
    // already held and the note serves the other instance's error message.
    if (::pwrite(m_fd, holder.constData(), size_t(holder.size()), 0) != ssize_t(holder.size())
        || ::fstat(m_fd, &info) != 0
        || (info.st_size > holder.size() && ::ftruncate(m_fd, off_t(holder.size())) != 0))
        clog("Store") << "Could not note this instance in the lock file:" << std::strerror(errno);
}

StoreLock::~StoreLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

std::shared_ptr<ModelContainer> ModelContainer::open(const Schema &schema,
                                                     const StoreConfiguration &configuration,
                                                     const ContainerOptions &options)
{
    const QString path = configuration.storePath();
    auto impl = std::make_shared<ContainerImpl>(schema, path, options);
    impl->name = configuration.name;
    if (!PrivateFiles::makeFolder(QFileInfo(path).absolutePath()))
        throw StoreError(StoreError::Kind::Io,
                         QStringLiteral("Cannot create the folder of the store %1").arg(path));
    // Transcripts are the owner's alone. SQLite gives the log and the shared-memory file the
    // store file's mode, so a new store file is made owner-only before SQLite creates it.
    PrivateFiles::restrictFile(path, true);
    for (const char *suffix : { "-wal", "-shm" })
        PrivateFiles::restrictFile(path + QLatin1String(suffix));

    // Taken before SQLite opens the file. The lock belongs to impl, so a failure further down
    // releases it as impl is destroyed.
    impl->lock = std::make_unique<StoreLock>(path + QStringLiteral(".lock"));

    impl->checkpointer = std::make_unique<Checkpointer>(path);
    impl->startWriter();
    // The array's counters start at 0, which allocatePk() takes as not read yet.
    impl->nextPk = std::make_unique<std::atomic<qint64>[]>(impl->schema.entities().size());
    impl->derived = derivedFrom(impl->schema);

    // Held until the main context takes it over: opening a connection costs as much as the
    // rest of opening the store.
    std::shared_ptr<Connection> conn;
    try {
        // This pointer has to stay in scope until the main context exists, because the container's
        // own map holds the connection weakly.
        conn = impl->connectionForThisThread();
        // Reading the header fails here for a file that is not a database.
        conn->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        createSchema(*impl, *conn);
    } catch (const StoreError &e) {
        // An unspecific failure at this point is taken as a damaged file and becomes Corrupt, the
        // one kind that openMovingAsideOnFailure() answers by moving files. Kinds with a clearer
        // cause, such as NewerSchema, pass unchanged.
        if (e.kind() == StoreError::Kind::Failed)
            throw StoreError(StoreError::Kind::Corrupt, e.description());
        throw;
    } catch (const std::exception &e) {
        StoreError error = toStoreError(e, QStringLiteral("Cannot open the store %1").arg(path));
        if (error.kind() == StoreError::Kind::Failed)
            throw StoreError(StoreError::Kind::Corrupt, error.description());
        throw error;
    }

    std::shared_ptr<ModelContainer> container(new ModelContainer);
    container->d = impl;
    impl->owner = container.get();
    // The context is given the shared impl that also owns it, so the two hold on to each other
    // until the container's destructor resets the main context.
    impl->mainContext.reset(new ModelContext(std::make_unique<ContextImpl>(impl, true)));
    {
        // The writer is already running, and its held-up hook reads retryContext under this mutex.
        std::lock_guard lock(impl->mutex);
        impl->retryContext = impl->mainContext->d.get();
    }
    if (auto *app = QCoreApplication::instance()) {
        ContextImpl *main = impl->mainContext->d.get();
        // Covers a container that is still open when the application quits. Using the receiver as
        // the connection's context removes the connection along with it, so a container closed
        // earlier is not reached through the captured pointer.
        QObject::connect(app, &QCoreApplication::aboutToQuit, main->receiver.get(), [main] {
            if (!main->hasChanges())
                return;
            try {
                main->save();
            } catch (const StoreError &e) {
                clog("Store") << "Saving at quit failed:" << e.description();
            }
        });
    }
    return container;
}

ModelContainer::OpenResult ModelContainer::openMovingAsideOnFailure(const Schema &schema,
                                                                    const StoreConfiguration &configuration,
                                                                    const ContainerOptions &options)
{
    OpenResult result;
    const QString path = configuration.storePath();
    const QStringList companions { QStringLiteral("-wal"), QStringLiteral("-shm") };
    // SQLite removes the companions of a file it cannot read when it closes it; hard links keep
    // them for the move below.
    QStringList kept;
    for (const auto &suffix : companions) {
        const QString file = path + suffix;
        const QString link = file + QStringLiteral(".opening");
        // A link left by an interrupted run would make the new link() fail. Suffixes whose link
        // succeeded go into kept, which decides below where each file is moved from.
        QFile::remove(link);
        if (QFile::exists(file)
            && ::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) == 0)
            kept << suffix;
    }
    auto dropLinks = [&] {
        for (const auto &suffix : kept)
            QFile::remove(path + suffix + QStringLiteral(".opening"));
    };
    try {
        result.container = open(schema, configuration, options);
        dropLinks();
        return result;
    } catch (const StoreError &e) {
        if (e.kind() != StoreError::Kind::Corrupt) {
            dropLinks();
            // Locked, newer, or unreadable for lack of space or permission: the data is sound, so
            // the files stay where they are and the caller tells the user why.
            throw;
        }
        result.resetReason = e.description();
    }
    clog("Store") << "⚠️ The store failed to open and is being reset:" << result.resetReason;
    const QDateTime now = options.clock ? options.clock->now() : QDateTime::currentDateTimeUtc();
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString file = path + suffix;
        // The link still leads to the content even if SQLite has deleted the file under its usual
        // name.
        const QString from = kept.contains(suffix) ? file + QStringLiteral(".opening") : file;
        if (!QFile::exists(from))
            continue;
        QString to = file + QStringLiteral(".corrupt-") + stamp;
        // Two resets within one second share a stamp. If X.corrupt-STAMP exists, X.corrupt-STAMP-1
        // is tried, then -2, so an earlier copy is not overwritten.
        for (int n = 1; QFile::exists(to); ++n)
            to = file + QStringLiteral(".corrupt-") + stamp + QStringLiteral("-%1").arg(n);
        if (QFile::rename(from, to)) {
            result.movedAside << to;
            clog("Store") << "Moved" << file << "to" << to;
            // The usual name may still lead to the same content. It is removed so that the new
            // store does not start beside the old store's log.
            if (from != file)
                QFile::remove(file);
        } else {
            clog("Store") << "Could not move" << file << "aside";
        }
    }
    try {
        // The failed attempt's impl was destroyed while its exception unwound, and its lock with
        // it, so the store can be locked again. A second failure keeps its kind and is not
        // answered by another move.
        result.container = open(schema, configuration, options);
    } catch (const StoreError &e) {
        throw StoreError(e.kind(),
                         QStringLiteral("Could not create ModelContainer after reset: ") + e.description());
    }
    return result;
}

const Schema &ModelContainer::schema() const
{
    return d->schema;
}

QString ModelContainer::storePath() const
{
    return d->path;
}

bool ModelContainer::emptyWriteAheadLog()
{
    // Queued writes must reach the log first, or they would be added to it after it was emptied.
    waitForWrites();
    try {
        const std::shared_ptr<Connection> connection = d->connectionForThisThread();
        sqlite3 *db = connection->handle();
        int logFrames = -1;
        int copiedFrames = -1;
        // With no timeout, a reader or writer elsewhere makes the checkpoint return busy at once
        // instead of blocking the caller. The connection is shared within the thread, so its usual
        // timeout is put back before the result is looked at.
        sqlite3_busy_timeout(db, 0);
        const int result
            = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
        sqlite3_busy_timeout(db, connection->busyTimeoutMs());
        if (result == SQLITE_OK)
            return true;
        clog("Store") << "The write-ahead log was not emptied:" << sqlite3_errstr(result);
    } catch (const StoreError &e) {
        clog("Store") << "The write-ahead log was not emptied:" << e.description();
    }
    return false;
}

ModelContext &ModelContainer::mainContext()
{
    // The reference is valid until the container is destroyed, which resets the main context.
    return *d->mainContext;
}

std::unique_ptr<ModelContext> ModelContainer::newContext()
{
    // The flag is false here and true for the main context that open() creates.
    return std::unique_ptr<ModelContext>(new ModelContext(std::make_unique<ContextImpl>(d, false)));
}

} // namespace corvane::store
