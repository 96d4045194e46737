/*
 * Keeps the records that one thread works with in memory and merges them with the rows of a SQLite
 * store. Reads go through an identity map, so a row that is already loaded comes back as the same
 * object with its unsaved edits, and queries add or drop what unsaved or still queued changes make
 * different. Edits gather as inserted, updated and deleted records and link changes, with counters
 * per entity that tell a fetch whether plain SQL is enough. A change starts the autosave timer
 * where autosave is on and is announced to the observers of its entity. The public class forwards
 * to the implementation object, and the work belongs on the thread that made the context, whose
 * connection it uses.
 */
#include "platform/store/ModelContext.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/store/PredicateCompiler.h"
#include "platform/store/StoreInternal.h"

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace corvane::store {

// ---- ContextImpl ------------------------------------------------------------------------------

namespace {
// Atomic because contexts can be made on different threads; the first serial is 1.
std::atomic<quint64> g_nextContextSerial { 1 };
}

// Binds the context to the calling thread, so it has to run on the thread that will use it.
// neverWaits becomes true just for a context made on the application's main thread; without a
// QCoreApplication it is false.
ContextImpl::ContextImpl(std::shared_ptr<ContainerImpl> c, bool autosaveEnabled)
    : container(std::move(c))
    , serial(g_nextContextSerial++)
    , autosave(autosaveEnabled)
    , neverWaits(QCoreApplication::instance()
                 && QThread::currentThread() == QCoreApplication::instance()->thread())
{
    conn = container->connectionForThisThread();
    receiver = std::make_unique<QObject>();
    // One counter per entity, indexed by entityIndex. hasPending reads them to choose between the
    // plain SQL path and the merging path.
    pending.assign(container->schema.entities().size(), 0);
    // Comes last, so the container gets a context whose connection, receiver and counters are
    // already set.
    container->registerContext(this);
}

// Leaves surviving records without a context, so that a Ref held elsewhere does not point back
// into a destroyed object. The timers go before the records and the receiver, because the autosave
// callback uses this context.
ContextImpl::~ContextImpl()
{
    container->unregisterContext(this);
    autosaveTimer.reset();
    retryTimer.reset();
    writerRetryTimer.reset();
    // Records may outlive their context: detach them and break collection cycles.
    std::vector<Ref<Record>> alive;
    // The identity map holds its records weakly, so strong references are taken first. They keep
    // the records alive while the loop below clears lists that may hold the last other reference
    // to one of them.
    for (auto &[key, weak] : identity)
        if (auto r = weak.lock())
            alive.push_back(std::move(r));
    for (auto &r : inserted)
        alive.push_back(r);
    // Lists of collections hold strong references, so two records that list each other would never
    // be freed; clearing them here breaks the cycle. A record found both in the map and among the
    // inserts is simply handled twice.
    for (auto &r : alive) {
        r->m_context = nullptr;
        r->m_new = false;
        if (r->m_extra)
            r->m_extra->many.clear();
    }
    inserted.clear();
    updated.clear();
    links.clear();
    alive.clear();
    receiver.reset();
}

Clock &ContextImpl::clock() const
{
    return container->options.clock ? *container->options.clock : Clock::system();
}

// A running timer is left alone rather than restarted, so steady editing cannot put off the save.
// With a delay of 1000 ms, changes at 0, 400 and 900 ms lead to one save at 1000 ms.
void ContextImpl::noteChange()
{
    if (!autosave || (autosaveTimer && autosaveTimer->isActive()))
        return;
    autosaveTimer = clock().schedule(container->options.autosaveDelayMs, receiver.get(), [this] {
        // The changes may have been saved by an explicit save() while the timer ran.
        if (!hasChanges())
            return;
        // The timer callback has no caller that could handle a StoreError, so the failure ends
        // here in the log.
        try {
            save();
        } catch (const StoreError &e) {
            clog("Store") << "Autosave failed:" << e.description();
        }
    });
}

// Records that a field was written. appendedFrom is the length of the text before an append, or
// negative for any other write, and piece is the text that was appended. With a stored text of 100
// characters, appending "ab" (from 100) and then "c" (from 102) leaves storedLength at 100 and the
// pieces "ab" and "c", so the save can write the growth alone.
void ContextImpl::markDirty(Record *record, int field, qsizetype appendedFrom, const QString *piece)
{
    if (record->m_extra && !record->m_extra->merged.empty()) {
        // Written here: no longer what the store was known to hold.
        auto &merged = record->m_extra->merged;
        merged.erase(
            std::remove_if(merged.begin(), merged.end(), [field](const auto &m) { return m.field == field; }),
            merged.end());
    }
    emitChange(record->m_entity->entityIndex, { EntityChange::Kind::Changed, record->m_pk, field, false });
    // A new record needs no dirty fields: insert has already put it in the list of inserts and
    // counted it as pending.
    if (!record->m_new) {
        auto &ex = record->extra();
        // The three arrays run parallel to the entity's fields and are made at the first edit, so
        // records that are just read do not pay for them. A storedLength of -1 means that the
        // field has to be written whole.
        if (ex.dirty.empty()) {
            ex.dirty.resize(record->m_entity->fields.size());
            ex.storedLength.assign(record->m_entity->fields.size(), -1);
            ex.addedPieces.resize(record->m_entity->fields.size());
        }
        QStringList &pieces = ex.addedPieces[size_t(field)];
        // A text the store holds whole and that only grew since: the save adds what it grew by.
        if (!ex.dirty[size_t(field)]) {
            // The first write since the field was clean decides the base: its old length is what
            // the store holds. Later appends must not move it, since their appendedFrom already
            // counts unsaved text.
            ex.storedLength[size_t(field)] = appendedFrom;
            pieces.clear();
        } else if (appendedFrom < 0) {
            // Once a write other than an append has happened, the field stays at -1 while it is
            // dirty. An append after it cannot bring the pieces back, because the store no longer
            // holds the start of the text.
            ex.storedLength[size_t(field)] = -1;
        }
        if (ex.storedLength[size_t(field)] >= 0 && piece)
            pieces.append(*piece);
        else
            pieces.clear();
        ex.dirty[size_t(field)] = true;
        if (!ex.anyDirty) {
            ex.anyDirty = true;
            // The entry holds a strong reference, so an edited record survives until it is saved
            // even if nobody else keeps it. The counter goes up just for a new entry, so many
            // edits of one record count once.
            if (updated.emplace(record->key(), record->shared_from_this()).second)
                ++pending[size_t(record->m_entity->entityIndex)];
        }
    }
    noteChange();
}

// Puts a record and the new records linked to it under this context. Null and a record that is
// already here are ignored, which also ends the recursion when new records link to each other in a
// circle.
void ContextImpl::insert(const Ref<Record> &record)
{
    if (!record || record->m_context == this)
        return;
    if (record->m_context)
        throw std::logic_error("store: the record belongs to another context");
    if (record->m_deleted)
        throw std::logic_error("store: a deleted record cannot be inserted again");
    const EntityDesc *e = record->m_entity;
    // Descriptors are compared by address: an equal looking entity from another schema is refused,
    // because its index would point to the wrong counters and tables.
    const auto &entities = container->schema.entities();
    if (e->entityIndex < 0 || size_t(e->entityIndex) >= entities.size()
        || entities[size_t(e->entityIndex)] != e)
        throw std::logic_error(("store: " + e->name + " is not in the container's schema").toStdString());
    // Set before the linked records are visited, so that a recursive insert which comes back to
    // this record returns at once.
    record->m_context = this;
    // The key is assigned now and not at the save, so the identity map, the change feed and links
    // from other records can use it straight away.
    record->m_pk = container->allocatePk(e->entityIndex, *conn);
    record->m_new = true;
    identity[record->key()] = record;
    inserted.push_back(record);
    ++pending[size_t(e->entityIndex)];
    emitChange(e->entityIndex, { EntityChange::Kind::Inserted, record->m_pk, -1, false });
    // A new record's collections count as loaded (they start empty).
    for (const auto &fd : e->fields)
        if (fd.kind == FieldKind::ToMany || fd.kind == FieldKind::ManyToMany)
            loadedLists[listKey(e->entityIndex, fd.index)] = 1;

    // New records linked to this one come along.
    std::vector<Ref<Record>> related;
    // To-one links and collections are both walked, and the records without a context are gathered
    // first and inserted after the loops.
    if (record->m_extra) {
        for (size_t f = 0; f < e->fields.size(); ++f) {
            const auto &fd = e->fields[f];
            if (fd.kind == FieldKind::ToOne) {
                if (auto t = record->m_extra->toOne[size_t(fd.slot)].lock()) {
                    if (!t->m_context)
                        related.push_back(t);
                    else if (t->m_context != this)
                        throw std::logic_error("store: the record is linked to a record of another context");
                }
            }
        }
        // A many-to-many link to a member already in this context is queued as an added link. For
        // a member that is not inserted yet nothing is queued here; when its own list names this
        // record, its recursive insert queues the link from that side.
        for (auto &[field, list] : record->m_extra->many) {
            const auto &fd = e->fields[size_t(field)];
            for (const auto &m : list) {
                if (!m->m_context)
                    related.push_back(m);
                else if (m->m_context != this)
                    throw std::logic_error("store: the record is linked to a record of another context");
                else if (fd.kind == FieldKind::ManyToMany)
                    links.push_back({ { record, m }, { &fd, true } });
            }
        }
    }
    for (const auto &r : related)
        insert(r);
    noteChange();
}

// Finds the children of a parent as this context sees them, without creating records for stored
// rows. Example: rows 3 and 5 are stored under parent 7, 5 has been moved to parent 8 without a
// save, and the new record 9 links to 7; the result is 3 and 9.
std::vector<qint64> ContextImpl::childKeys(const FieldDesc &toMany, const RecordKey &parent)
{
    const EntityDesc &target = *toMany.target;
    const int fk = toMany.inverseIndex;
    std::vector<qint64> out;
    std::unordered_set<qint64> seen;
    Ref<Record> parentObj;
    if (auto it = identity.find(parent); it != identity.end())
        parentObj = it->second.lock();
    // A parent that is still new has no stored children, so the query is left out. A parent that
    // is not loaded may have some and is queried.
    if (!(parentObj && parentObj->m_new)) {
        sqlite3_stmt *stmt
            = conn->statement(QStringLiteral("SELECT \"_pk\" FROM %1 WHERE %2 = ?")
                                  .arg(quoted(target.table), quoted(target.fields[size_t(fk)].column)));
        sqlite3_bind_int64(stmt, 1, parent.pk);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const qint64 pk = sqlite3_column_int64(stmt, 0);
            const RecordKey k { target.entityIndex, pk };
            if (isGoneHere(k))
                continue;
            auto it = identity.find(k);
            // For a loaded child its own link counts, not the table, which may still show the
            // parent it had before an unsaved edit.
            if (it != identity.end())
                if (auto r = it->second.lock())
                    if (r->m_deleted || detail::linkedPk(r.get(), fk) != parent.pk)
                        continue;
            if (seen.insert(pk).second)
                out.push_back(pk);
        }
        // The statement is reset before a failure is reported, so it is not left in the middle of
        // its rows.
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            conn->fail(QStringLiteral("children"));
    }
    // Adds children whose link exists in memory but not necessarily in the table yet. The set of
    // seen keys keeps a record out that the query or an earlier list already gave.
    auto consider = [&](const Ref<Record> &r) {
        if (r->m_entity == &target && !r->m_deleted && detail::linkedPk(r.get(), fk) == parent.pk
            && seen.insert(r->m_pk).second)
            out.push_back(r->m_pk);
    };
    for (const auto &r : inserted)
        consider(r);
    for (const auto &[k, r] : updated)
        consider(r);
    for (const auto &[k, held] : inFlight)
        consider(held.first);
    // Sorted by key, so the result does not depend on the iteration order of the maps.
    std::sort(out.begin(), out.end());
    return out;
}

// Walks the cascade rules depth first and appends a parent before its children. The set stops the
// walk at keys it has met before, so circular cascades end and a record reached by two paths is
// listed once.
void ContextImpl::collectCascade(const RecordKey &key, std::unordered_set<RecordKey, RecordKeyHash> &out,
                                 std::vector<RecordKey> &order)
{
    if (!out.insert(key).second)
        return;
    order.push_back(key);
    const EntityDesc &e = container->entity(key.entity);
    for (const auto &f : e.fields) {
        if (f.deleteRule != DeleteRule::Cascade)
            continue;
        if (f.kind == FieldKind::ToMany) {
            for (qint64 pk : childKeys(f, key))
                collectCascade({ f.target->entityIndex, pk }, out, order);
        } else if (f.kind == FieldKind::ManyToMany) {
            // Unlike the to-many case, this loads the owner, because the members come from its
            // merged list. The loop runs over a copy, since the recursion may load further records
            // and lists.
            if (auto r = resolve(e, key.pk))
                for (const auto &m : std::vector<Ref<Record>>(r->manyRecords(f.index)))
                    collectCascade(m->key(), out, order);
        }
    }
}

// Deletes a record and what its cascade rules reach, in memory at once and in the store with a
// later save. Null and a record that is already deleted are ignored.
void ContextImpl::remove(const Ref<Record> &record)
{
    if (!record || record->m_deleted)
        return;
    // A record that was never inserted has nothing to remove from the store; the mark alone makes
    // a later insert throw.
    if (!record->m_context) {
        record->m_deleted = true;
        return;
    }
    if (record->m_context != this)
        throw std::logic_error("store: the record belongs to another context");
    std::unordered_set<RecordKey, RecordKeyHash> keys;
    std::vector<RecordKey> order;
    collectCascade(record->key(), keys, order);
    // The whole cascade is collected before anything is marked, because childKeys and resolve skip
    // records that are already deleted. The feed hears of a deletion while the record is still in
    // the identity map.
    for (const auto &k : order) {
        emitChange(k.entity, { EntityChange::Kind::Deleted, k.pk, -1, false });
        Ref<Record> obj;
        if (auto it = identity.find(k); it != identity.end())
            obj = it->second.lock();
        if (obj && obj->m_new) {
            obj->m_deleted = true; // never stored: skipped by the next save
            continue;
        }
        // Counted as pending just when the key is new in the set, and the record's unsaved edits
        // are dropped, since there is no row left to update.
        if (deleted.insert(k).second)
            ++pending[size_t(k.entity)];
        updated.erase(k);
    }
    detachDeleted(keys);
    emitClearedLinks(keys, false);
    // Drop unsaved inserts that were deleted.
    inserted.erase(
        std::remove_if(inserted.begin(), inserted.end(), [](const Ref<Record> &r) { return r->m_deleted; }),
        inserted.end());
    noteChange();
}

// Takes deleted keys out of the context in four steps: mark the loaded records, find what still
// refers to them, clear those references with notifications, and then tell the observers of the
// deleted records. The marks must all be set before the search, because it asks the targets
// whether they are deleted.
void ContextImpl::detachDeleted(const std::unordered_set<RecordKey, RecordKeyHash> &keys)
{
    if (keys.empty())
        return;
    std::vector<bool> entityHit(container->schema.entities().size());
    std::vector<Ref<Record>> gone;
    for (const auto &k : keys) {
        // Remembers which entities lost a record, so the search can pass over fields whose target
        // entity was not touched.
        entityHit[size_t(k.entity)] = true;
        auto it = identity.find(k);
        if (it == identity.end())
            continue;
        if (auto r = it->second.lock()) {
            r->m_deleted = true;
            // Unsaved edits of a deleted record are discarded together with the text pieces kept
            // for appends.
            if (r->m_extra) {
                r->m_extra->anyDirty = false;
                std::fill(r->m_extra->dirty.begin(), r->m_extra->dirty.end(), false);
                for (QStringList &pieces : r->m_extra->addedPieces)
                    pieces.clear();
            }
            gone.push_back(r);
        }
        updated.erase(k);
        identity.erase(it);
    }
    // Collect first: observers may fetch, which changes the identity map.
    struct Fix {
        Ref<Record> record;
        int field;
        bool toOne;
    };
    std::vector<Fix> fixes;
    auto scan = [&](const Ref<Record> &r) {
        if (r->m_deleted)
            return;
        const auto &fields = r->m_entity->fields;
        for (const auto &f : fields) {
            if (f.kind == FieldKind::ToOne) {
                if (!entityHit[size_t(f.target->entityIndex)])
                    continue;
                // A to-one link can be known in two forms: as a resolved record or as the bare key
                // in the field's value. Both are checked, so a link with the value 7 is cleared
                // when key 7 was deleted, even if that target was never loaded.
                bool clear = false;
                if (r->m_extra)
                    if (auto t = r->m_extra->toOne[size_t(f.slot)].lock())
                        clear = t->m_deleted;
                const QVariant &v = r->m_values[size_t(f.index)];
                if (!clear && v.isValid() && keys.count({ f.target->entityIndex, v.toLongLong() }))
                    clear = true;
                if (clear)
                    fixes.push_back({ r, f.index, true });
            } else if (f.kind != FieldKind::Attribute && r->m_extra
                       && entityHit[size_t(f.target->entityIndex)]) {
                auto it = r->m_extra->many.find(f.index);
                if (it != r->m_extra->many.end()
                    && std::any_of(it->second.begin(), it->second.end(),
                                   [](const auto &m) { return m->m_deleted; }))
                    fixes.push_back({ r, f.index, false });
            }
        }
    };
    for (auto &[k, w] : identity)
        if (auto r = w.lock())
            scan(r);
    // A record that is also in the identity map was scanned above; a second scan would give it two
    // fixes and double notifications.
    for (const auto &r : inserted)
        if (!identity.count(r->key()))
            scan(r);
    // Observers are told before and after the value changes. The Fix holds a strong reference, so
    // the record stays alive whatever a callback lets go of.
    for (const auto &fix : fixes) {
        detail::notify(fix.record.get(), fix.field, ChangePhase::WillChange);
        if (fix.toOne) {
            emitChange(fix.record->m_entity->entityIndex,
                       { EntityChange::Kind::Changed, fix.record->m_pk, fix.field, false });
            // The value is set directly and not through markDirty, so this does not put the record
            // among the updated ones.
            fix.record->m_values[size_t(fix.field)] = QVariant();
            // Resets the resolved target when the record has extra data. The comma expression is
            // there to give the right side of && a value of type bool.
            fix.record->m_extra
                && (fix.record->m_extra->target(*fix.record->m_entity, fix.field).reset(), true);
        } else {
            auto &list = fix.record->m_extra->many[fix.field];
            list.erase(std::remove_if(list.begin(), list.end(), [](const auto &m) { return m->m_deleted; }),
                       list.end());
        }
        detail::notify(fix.record.get(), fix.field, ChangePhase::DidChange);
    }
    // Deleted records let go of their collections, which also breaks reference cycles among them.
    // The vector keeps them alive until their observers have been told.
    for (const auto &r : gone) {
        if (!r->m_extra)
            continue;
        r->m_extra->many.clear();
        if (r->m_extra->observers.empty())
            continue;
        // Observers of a deleted record hear of every field once.
        for (const auto &f : r->m_entity->fields)
            detail::notify(r.get(), f.index, ChangePhase::WillChange);
        for (const auto &f : r->m_entity->fields)
            detail::notify(r.get(), f.index, ChangePhase::DidChange);
    }
}

// Drops entries whose record no longer exists and sets the size at which the next purge is due.
// With 300 entries left that is 1024, with 5000 it is 10000, so the cost of walking the map stays
// small against the number of rows loaded in between.
void ContextImpl::purgeIdentity()
{
    for (auto it = identity.begin(); it != identity.end();)
        it = it->second.expired() ? identity.eraseAndNext(it) : ++it;
    identityPurgeAt = std::max<size_t>(1024, identity.size() * 2);
}

// Turns the current row of a statement into a record. If the record is already loaded, that object
// is returned as it is and the row's values are not read, so unsaved edits are kept. Returns null
// for a record that is deleted here although its row may still be stored.
Ref<Record> ContextImpl::materialize(const EntityDesc &entity, sqlite3_stmt *stmt)
{
    const qint64 pk = sqlite3_column_int64(stmt, 0);
    const RecordKey key { entity.entityIndex, pk };
    // Checked before the map is touched, so a deleted key leaves no empty slot behind.
    if ((!deleted.empty() || !queuedDeletes.empty()) && isGoneHere(key))
        return nullptr;
    // One probe finds the held record or makes the slot filled below.
    const auto [it, added] = identity.try_emplace(key);
    // The entry may be there while its record is gone; the slot is then reused for a new object.
    if (!added)
        if (auto r = it->second.lock())
            return r->m_deleted ? nullptr : r;
    Ref<Record> r = entity.makeFromStore();
    QVariant *values = r->m_values;
    const auto &columns = container->derived->columns[size_t(entity.entityIndex)];
    // Result column 0 is the key, so entry c of the column list is read from result column c + 1:
    // the first entry comes from column 1.
    for (size_t c = 0; c < columns.size(); ++c)
        readStoredValue(sqlite3_column_value(stmt, int(c) + 1), columns[c].kind,
                        values[size_t(columns[c].field)]);
    if (!deleted.empty() || !queuedDeletes.empty()) {
        for (const auto &column : columns) {
            const FieldDesc &f = entity.fields[size_t(column.field)];
            QVariant &v = values[size_t(column.field)];
            if (f.kind == FieldKind::ToOne && v.isValid()
                && isGoneHere({ f.target->entityIndex, v.toLongLong() }))
                v = QVariant(); // its target is deleted here; the save clears it in the table
        }
    }
    r->m_pk = pk;
    r->m_context = this;
    // The map keeps a weak reference. The caller has to hold the returned Ref, or the record
    // disappears again.
    it->second = r;
    return r;
}

// Runs a select on one entity and returns its records. The binds and kinds run parallel and fill
// the question marks from left to right. The tail is joined directly to the condition, so it has
// to begin with a space, as " ORDER BY" does. Rows of records deleted here are left out.
std::vector<Ref<Record>> ContextImpl::loadWhere(const EntityDesc &entity, const QString &where,
                                                const QVariantList &binds,
                                                const std::vector<ValueKind> &kinds, const QString &tail)
{
    // The pieces go in through a single arg() call, so a percent sign followed by a digit inside
    // one of them is not taken for a placeholder.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3%4")
                            .arg(container->derived->selectLists[size_t(entity.entityIndex)],
                                 quoted(entity.table), where, tail);
    sqlite3_stmt *stmt = conn->statement(sql);
    for (int i = 0; i < binds.size(); ++i)
        bindValue(stmt, i + 1, kinds[size_t(i)], binds[i]);
    // Before the rows, not between them: a long fetch would walk the map again and again while
    // every record in it is alive.
    if (identity.size() >= identityPurgeAt)
        purgeIdentity();
    // Step to the end before handing records out: the statement is shared.
    std::vector<Ref<Record>> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        if (auto r = materialize(entity, stmt))
            out.push_back(std::move(r));
    // Reset comes before the error check, so the shared statement can be used again even when the
    // fetch fails.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        conn->fail(QStringLiteral("fetch"));
    return out;
}

// Finds one record by key: first in memory, which costs no query, then in the table. Null means
// that it is deleted here or not stored.
Ref<Record> ContextImpl::resolve(const EntityDesc &entity, qint64 pk)
{
    const RecordKey key { entity.entityIndex, pk };
    if (isGoneHere(key))
        return nullptr;
    auto it = identity.find(key);
    if (it != identity.end())
        if (auto r = it->second.lock())
            return r->m_deleted ? nullptr : r;
    auto rows = loadWhere(entity, QStringLiteral("\"_pk\" = ?"), { QVariant::fromValue<qint64>(pk) },
                          { ValueKind::Integer });
    return rows.empty() ? nullptr : rows.front();
}

// Does for values that were already read what materialize does for a statement row. The values are
// moved out of the caller's vector when a new record is made; when the record is already loaded
// they are left unused, so its edits win.
Ref<Record> ContextImpl::adoptRow(const EntityDesc &entity, qint64 pk, std::vector<QVariant> &values)
{
    const RecordKey key { entity.entityIndex, pk };
    // Deleted here, also by a save still queued for the writer (the row still stored).
    if ((!deleted.empty() || !queuedDeletes.empty()) && isGoneHere(key))
        return nullptr;
    const auto [it, added] = identity.try_emplace(key);
    if (!added)
        if (auto r = it->second.lock())
            return r->m_deleted ? nullptr : r;
    Ref<Record> r = entity.makeFromStore();
    const auto &columns = container->derived->columns[size_t(entity.entityIndex)];
    // The values follow the order of the entity's column list and do not include the key. A
    // shorter vector leaves the remaining fields as makeFromStore set them.
    for (size_t c = 0; c < columns.size() && c < values.size(); ++c) {
        QVariant &v = r->m_values[size_t(columns[c].field)];
        v = std::move(values[c]);
        const FieldDesc &f = entity.fields[size_t(columns[c].field)];
        if (!deleted.empty() && f.kind == FieldKind::ToOne && v.isValid()
            && deleted.count({ f.target->entityIndex, v.toLongLong() }))
            v = QVariant(); // as materialize: its target is deleted here
    }
    r->m_pk = pk;
    r->m_context = this;
    it->second = r;
    return r;
}

// Fills a collection on demand. A to-many list comes from the targets' foreign key; a many-to-many
// list comes from the join table, corrected by link changes that the table may not show yet.
void ContextImpl::loadMany(Record *record, int field)
{
    const EntityDesc &e = *record->m_entity;
    const FieldDesc &fd = e.fields[size_t(field)];
    std::vector<Ref<Record>> list;
    if (fd.kind == FieldKind::ToMany) {
        const EntityDesc &target = *fd.target;
        const int fk = fd.inverseIndex;
        auto rows = loadWhere(target, quoted(target.fields[size_t(fk)].column) + QStringLiteral(" = ?"),
                              { QVariant::fromValue<qint64>(record->m_pk) }, { ValueKind::Integer },
                              QStringLiteral(" ORDER BY \"_pk\""));
        setLoadedToMany(record, field, std::move(rows));
        return;
    }
    if (fd.kind == FieldKind::ManyToMany) {
        // The join table has the columns a and b, and joinOwnerIsA tells which one holds this
        // record's key. When it is true, the query selects "b" where "a" is the key; the other
        // side of the relation reads it the other way round.
        const QString mine = fd.joinOwnerIsA ? QStringLiteral("a") : QStringLiteral("b");
        const QString other = fd.joinOwnerIsA ? QStringLiteral("b") : QStringLiteral("a");
        const FieldDesc &joinOwner = fd.joinOwnerIsA ? fd : fd.target->fields[size_t(fd.inverseIndex)];
        sqlite3_stmt *stmt
            = conn->statement(QStringLiteral("SELECT \"%1\" FROM %2 WHERE \"%3\" = ? ORDER BY rowid")
                                  .arg(other, quoted(joinOwner.joinTable), mine));
        sqlite3_bind_int64(stmt, 1, record->m_pk);
        // The keys are read to the end and the statement is reset before resolve runs queries of
        // its own.
        std::vector<qint64> pks;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            pks.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_reset(stmt);
        for (qint64 pk : pks)
            if (auto r = resolve(*fd.target, pk))
                list.push_back(r);
        const FieldDesc *inverse = &fd.target->fields[size_t(fd.inverseIndex)];
        std::vector<LinkChange> changes;
        // Queued saves are replayed in ticket order and the unsaved changes after them, so the
        // latest change wins: a link removed by a queued save and added again since then ends up
        // in the list.
        for (const auto &[ticket, q] : queuedSaves)
            changes.insert(changes.end(), q.links.begin(), q.links.end());
        changes.insert(changes.end(), links.begin(), links.end());
        for (const auto &[pair, info] : changes) {
            Ref<Record> m;
            // A link can have been changed from either end, so both directions are compared; the
            // other end is the member in question.
            if (pair.first.get() == record && info.first == &fd)
                m = pair.second;
            else if (pair.second.get() == record && info.first == inverse)
                m = pair.first;
            else
                continue;
            // True means that the link was added. The check for an existing member is needed
            // because the table may already contain a link from a save that is still listed as
            // queued.
            if (info.second) {
                if (!containsRecord(list, m.get()))
                    list.push_back(m);
            } else {
                eraseRecord(list, m.get());
            }
        }
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto &m) { return m->m_deleted; }),
                   list.end());
    }
    record->extra().many[field] = std::move(list);
    ++loadedLists[listKey(e.entityIndex, field)];
}

// Completes a to-many list from rows that the caller has already read. The purge is done before
// the rows are adopted, for the same reason as in loadWhere.
void ContextImpl::adoptToMany(Record *record, int field,
                              std::vector<std::pair<qint64, std::vector<QVariant>>> &stored,
                              const std::vector<Ref<Record>> &held)
{
    const EntityDesc &target = *record->m_entity->fields[size_t(field)].target;
    if (identity.size() >= identityPurgeAt)
        purgeIdentity();
    std::vector<Ref<Record>> rows;
    rows.reserve(stored.size());
    for (auto &[pk, values] : stored)
        if (auto r = adoptRow(target, pk, values))
            rows.push_back(std::move(r));
    setLoadedToMany(record, field, std::move(rows), held);
}

// Makes the final to-many list from candidate rows. Their link is tested again, because a row may
// belong to a loaded record that has since been moved to another parent. The held records are
// further candidates that pass the same test.
void ContextImpl::setLoadedToMany(Record *record, int field, std::vector<Ref<Record>> rows,
                                  const std::vector<Ref<Record>> &held)
{
    const EntityDesc &e = *record->m_entity;
    const FieldDesc &fd = e.fields[size_t(field)];
    const EntityDesc &target = *fd.target;
    const int fk = fd.inverseIndex;
    std::vector<Ref<Record>> list;
    for (auto &r : rows)
        if (!r->m_deleted && detail::linkedPk(r.get(), fk) == record->m_pk)
            list.push_back(std::move(r));
    bool added = false;
    auto consider = [&](const Ref<Record> &r) {
        if (r->m_entity == &target && !r->m_deleted && detail::linkedPk(r.get(), fk) == record->m_pk
            && !containsRecord(list, r.get())) {
            list.push_back(r);
            added = true;
        }
    };
    // The counter spares the three walks when nothing of the target entity is pending, which
    // matters when many lists are loaded.
    if (pending[size_t(target.entityIndex)] > 0) {
        for (const auto &r : inserted)
            consider(r);
        for (const auto &[k, r] : updated)
            consider(r);
        for (const auto &[k, flying] : inFlight)
            consider(flying.first);
    }
    for (const auto &r : held)
        consider(r);
    // The rows are expected in key order, so sorting is needed just when something was appended: 2
    // and 5 with an added 3 become 2, 3, 5.
    if (added)
        std::stable_sort(list.begin(), list.end(),
                         [](const auto &a, const auto &b) { return a->m_pk < b->m_pk; });
    record->extra().many[field] = std::move(list);
    ++loadedLists[listKey(e.entityIndex, field)];
}

// ---- fetch ------------------------------------------------------------------------------------

bool ContextImpl::hasPending(int entity) const
{
    if (pending[size_t(entity)] > 0)
        return true;
    // A change to a to-one target matters as well: deleting it clears the link, which can change
    // whether a record of this entity matches.
    for (const auto &f : container->entity(entity).fields)
        if (f.kind == FieldKind::ToOne && pending[size_t(f.target->entityIndex)] > 0)
            return true;
    return false;
}

// Without pending changes SQL does the filtering, sorting and limiting. Otherwise SQL just
// supplies candidates, and the condition, order and limit are applied again in memory, where
// unsaved values can be seen.
std::vector<Ref<Record>> ContextImpl::fetch(const FetchRequest &request)
{
    const EntityDesc &e = *request.entity;
    conn->trim();
    CompiledWhere where;
    compileWhere(e, request.predicate.get(), where);
    const QString order = orderByClause(e, request.sortBy);
    if (!hasPending(e.entityIndex)) {
        const QString tail = limitClause(request, order, where);
        return loadWhere(e, where.sql, where.binds, where.kinds, tail);
    }
    // Rows linking to a record deleted here may match once the link reads as cleared.
    for (const auto &f : e.fields) {
        if (f.kind != FieldKind::ToOne)
            continue;
        // Widens the condition by one marker per deleted target. With targets 7 and 9 deleted, the
        // condition becomes (old) OR "column" IN (?, ?), and 7 and 9 are appended to the binds.
        // They have to go at the end, because the new markers stand after all earlier ones.
        QStringList marks;
        const auto mark = [&](const RecordKey &k) {
            if (k.entity == f.target->entityIndex) {
                marks << QStringLiteral("?");
                where.binds << QVariant::fromValue<qint64>(k.pk);
                where.kinds.push_back(ValueKind::Integer);
            }
        };
        for (const auto &k : deleted)
            mark(k);
        for (const auto &[k, count] : queuedDeletes)
            mark(k);
        if (!marks.isEmpty())
            where.sql
                = QStringLiteral("(%1) OR %2 IN (%3)").arg(where.sql, quoted(f.column), marks.join(", "));
    }
    // No limit is passed here: a row cut off by SQL might be needed once other rows drop out in
    // memory.
    auto rows = loadWhere(e, where.sql, where.binds, where.kinds, order);
    std::vector<Ref<Record>> out;
    std::unordered_set<const Record *> present;
    // A stored row may have matched by its old values while the loaded record has been edited, so
    // the predicate is tested again on the record.
    for (auto &r : rows) {
        if (r->m_deleted)
            continue;
        if (!evaluatePredicate(request.predicate.get(), r.get()))
            continue;
        present.insert(r.get());
        out.push_back(std::move(r));
    }
    // Records that match by their unsaved values are added from the inserts, the updates and the
    // saves in flight. Insertion into the set comes last in the test, so just matching records are
    // marked as present.
    for (const auto &r : inserted)
        if (r->m_entity == &e && !r->m_deleted && evaluatePredicate(request.predicate.get(), r.get())
            && present.insert(r.get()).second)
            out.push_back(r);
    for (const auto &[k, r] : updated)
        if (r->m_entity == &e && !r->m_deleted && evaluatePredicate(request.predicate.get(), r.get())
            && present.insert(r.get()).second)
            out.push_back(r);
    for (const auto &[k, held] : inFlight)
        if (const Ref<Record> &r = held.first; r->m_entity == &e && !r->m_deleted
            && evaluatePredicate(request.predicate.get(), r.get()) && present.insert(r.get()).second)
            out.push_back(r);
    // The added records stand at the end, so the whole list is sorted again by the requested
    // order.
    std::stable_sort(out.begin(), out.end(), [&](const auto &a, const auto &b) {
        return recordSortsBefore(a.get(), b.get(), request.sortBy);
    });
    // Negative offsets and limits count as 0. From ten matches, offset 2 and limit 3 give the
    // third to the fifth; a limit of 0 gives an empty result, while no limit gives the rest.
    const size_t offset = size_t(qMax(0, request.offset));
    if (offset >= out.size())
        return {};
    out.erase(out.begin(), out.begin() + ptrdiff_t(offset));
    if (request.limit && size_t(qMax(0, *request.limit)) < out.size())
        out.resize(size_t(qMax(0, *request.limit)));
    return out;
}

// Describes the plain SQL form of a request, even when pending changes would make fetch take the
// merging path. SQLite explains the select without running it.
QStringList ContextImpl::queryPlan(const FetchRequest &request)
{
    const EntityDesc &e = *request.entity;
    CompiledWhere where;
    compileWhere(e, request.predicate.get(), where);
    const QString tail = limitClause(request, orderByClause(e, request.sortBy), where);
    const QString sql
        = QStringLiteral("EXPLAIN QUERY PLAN SELECT %1 FROM %2 WHERE %3%4")
              .arg(container->derived->selectLists[size_t(e.entityIndex)], quoted(e.table), where.sql, tail);
    sqlite3_stmt *stmt = conn->statement(sql);
    for (int i = 0; i < where.binds.size(); ++i)
        bindValue(stmt, i + 1, where.kinds[size_t(i)], where.binds[i]);
    QStringList steps;
    int rc;
    // The fourth result column (index 3) of EXPLAIN QUERY PLAN holds the readable description of a
    // step.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        steps << readValue(stmt, 3, ValueKind::Text).toString();
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        conn->fail(QStringLiteral("query plan"));
    return steps;
}

// Pending changes make the stored count unreliable, so the merged fetch is counted then, which
// loads the matching records. Otherwise SQLite counts and no record is made.
int ContextImpl::count(const FetchRequest &request)
{
    const EntityDesc &e = *request.entity;
    if (hasPending(e.entityIndex))
        return int(fetch(request).size());
    CompiledWhere where;
    compileWhere(e, request.predicate.get(), where);
    // A limit needs the inner select: placed on count(*) itself it would apply to the single
    // result row and not to the rows being counted. No order is passed, as it does not affect the
    // number.
    const QString limit = limitClause(request, QString(), where);
    const QString sql = limit.isEmpty()
        ? QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(quoted(e.table), where.sql)
        : QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2%3)")
              .arg(quoted(e.table), where.sql, limit);
    sqlite3_stmt *stmt = conn->statement(sql);
    for (int i = 0; i < where.binds.size(); ++i)
        bindValue(stmt, i + 1, where.kinds[size_t(i)], where.binds[i]);
    int n = 0;
    // An aggregate query gives exactly one row, so any other result code is a failure. The code is
    // kept because the reset comes before the test.
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        n = sqlite3_column_int(stmt, 0);
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW)
        conn->fail(QStringLiteral("count"));
    return n;
}

// ---- change feed ------------------------------------------------------------------------------

void ContextImpl::emitChangeSlow(int entity, const EntityChange &change)
{
    const auto observers = feeds[size_t(entity)]; // callbacks may add or remove observers
    // The copy shares ownership of the observers, so one that is removed by an earlier callback
    // stays alive and still hears this change.
    for (const auto &o : observers)
        o->callback(change);
}

// Tells observers that links to deleted records now read as empty, including those in rows that
// are not loaded. There is one change per to-one field with key 0, meaning no particular record,
// so an observer has to treat any record of the entity as possibly changed.
void ContextImpl::emitClearedLinks(const std::unordered_set<RecordKey, RecordKeyHash> &keys, bool merged)
{
    // The feed table stays empty until the first observer is added, so this test also guards the
    // indexing below.
    if (feeds.empty() || keys.empty())
        return;
    std::vector<bool> hit(container->schema.entities().size());
    for (const auto &k : keys)
        hit[size_t(k.entity)] = true;
    for (const auto *e : container->schema.entities()) {
        if (feeds[size_t(e->entityIndex)].empty())
            continue;
        for (const auto &f : e->fields)
            if (f.kind == FieldKind::ToOne && hit[size_t(f.target->entityIndex)])
                emitChange(e->entityIndex, { EntityChange::Kind::Changed, 0, f.index, merged });
    }
}

// ---- ModelContext -----------------------------------------------------------------------------

ModelContext::ModelContext(std::unique_ptr<ContextImpl> impl)
    : d(std::move(impl))
{
    d->owner = this;
}

ModelContext::~ModelContext() = default;

void ModelContext::insertRecord(const Ref<Record> &record)
{
    d->insert(record);
}

void ModelContext::remove(const Ref<Record> &record)
{
    d->remove(record);
}

std::vector<Ref<Record>> ModelContext::fetchRecords(const FetchRequest &request)
{
    return d->fetch(request);
}

int ModelContext::countRecords(const FetchRequest &request)
{
    return d->count(request);
}

QStringList ModelContext::queryPlan(const FetchRequest &request)
{
    return d->queryPlan(request);
}

void ModelContext::save()
{
    d->save();
}

qint64 ModelContext::textBytesWritten()
{
    return textBytesBound();
}

std::optional<StoreError> ModelContext::writeFailure() const
{
    return d->writeFailure();
}

ObservationToken ModelContext::observeWriteFailure(std::function<void()> callback)
{
    static std::atomic<quint64> ids { 1 };
    const quint64 id = ids.fetch_add(1);
    d->writeStateObservers.emplace_back(id, std::move(callback));
    // The token may outlive the context. The weak pointer is tested before the raw pointer is
    // used, and the token then does nothing. The test is not a lock, so the token has to be
    // released on the context's thread.
    std::weak_ptr<int> alive = d->lifetime;
    ContextImpl *impl = d.get();
    return ObservationToken([alive, impl, id] {
        if (alive.expired())
            return;
        auto &list = impl->writeStateObservers;
        list.erase(std::remove_if(list.begin(), list.end(), [id](const auto &o) { return o.first == id; }),
                   list.end());
    });
}

// Calls back once the saves made so far are written. With nothing queued the call still goes
// through the event loop, so the callback never runs inside whenWritten itself.
void ModelContext::whenWritten(std::function<void(const std::optional<StoreError> &)> done)
{
    if (d->queuedSaves.empty()) {
        // The receiver belongs to the context: if the context is destroyed first, Qt discards the
        // queued call.
        QMetaObject::invokeMethod(d->receiver.get(), [done = std::move(done)] { done(std::nullopt); },
                                  Qt::QueuedConnection);
        return;
    }
    // The waiter is tied to the newest save queued at this moment, which has the highest ticket.
    d->writtenWaiters.push_back({ d->queuedSaves.rbegin()->first, std::move(done) });
}

bool ModelContext::hasChanges() const
{
    return d->hasChanges();
}

bool ModelContext::autosaveEnabled() const
{
    return d->autosave;
}

// Turning autosave off cancels a scheduled save. Turning it on schedules nothing by itself;
// changes that are already there wait for the next change or an explicit save.
void ModelContext::setAutosaveEnabled(bool enabled)
{
    d->autosave = enabled;
    if (!enabled)
        d->autosaveTimer.reset();
}

ModelContainer &ModelContext::container() const
{
    return *d->container->owner;
}

ObservationToken ModelContext::observeEntity(const EntityDesc &entity,
                                             std::function<void(const EntityChange &)> callback)
{
    static std::atomic<quint64> ids { 1 };
    // Made with the first observer and sized for all entities, so contexts that nobody observes
    // have no feed table to fill.
    if (d->feeds.empty())
        d->feeds.resize(d->container->schema.entities().size());
    auto observer = std::make_shared<detail::FeedObserver>();
    observer->id = ids.fetch_add(1);
    observer->entity = entity.entityIndex;
    observer->callback = std::move(callback);
    // at() throws std::out_of_range for an entity index outside the schema.
    d->feeds.at(size_t(entity.entityIndex)).push_back(observer);
    std::weak_ptr<int> alive = d->lifetime;
    ContextImpl *impl = d.get();
    const quint64 id = observer->id;
    const int index = entity.entityIndex;
    return ObservationToken([alive, impl, id, index] {
        if (alive.expired())
            return;
        auto &list = impl->feeds[size_t(index)];
        list.erase(std::remove_if(list.begin(), list.end(), [id](const auto &o) { return o->id == id; }),
                   list.end());
    });
}

// An entity index outside the schema or a key of 0 gives null rather than an exception, so a
// stored or default key can be passed without a check.
Ref<Record> ModelContext::recordForKey(const RecordKey &key)
{
    const auto &entities = d->container->schema.entities();
    if (key.entity < 0 || size_t(key.entity) >= entities.size() || !key.pk)
        return nullptr;
    return d->resolve(*entities[size_t(key.entity)], key.pk);
}

// The receiver was created in the constructor, and a QObject lives in the thread that made it, so
// its thread stands for the context's own.
bool ModelContext::isOnOwnThread() const
{
    return d->receiver && d->receiver->thread() == QThread::currentThread();
}

// Expires with the context, so a holder can test whether the context still exists without keeping
// it alive.
std::weak_ptr<void> ModelContext::lifetime() const
{
    return d->lifetime;
}

// Tests a single record as it is in memory, unsaved edits included. The offset and limit of the
// request play no part.
bool ModelContext::matches(const FetchRequest &request, const Record &record)
{
    return &record.entityDesc() == request.entity && evaluatePredicate(request.predicate.get(), &record);
}

// Uses the same comparison as the sort in the merging path of fetch, so a caller that places
// single records into a fetched list keeps to that order.
bool ModelContext::sortsBefore(const FetchRequest &request, const Record &a, const Record &b)
{
    return recordSortsBefore(&a, &b, request.sortBy);
}

} // namespace corvane::store
