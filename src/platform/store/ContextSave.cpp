// A context's save, one function per phase: the writes in one transaction, then the saved state,
// then the other contexts hear of it.

#include "platform/Failure.h"
#include "platform/Log.h"
#include "platform/store/StoreInternal.h"

#include <QStringList>

#include <utility>

namespace corvane::store {

// What the phases of one save share.
struct ContextImpl::SaveRun {
    ChangeSet &changes;
    std::unordered_set<RecordKey, RecordKeyHash> verified; // link targets known to exist
    // One buffer per insert parameter, reused row after row: every row binds all of them again
    // before it is written.
    std::vector<std::string> scratch;
    // Updates for the background writer (the rows of `backgroundKeys`), handed over once the
    // transaction is committed.
    std::unordered_set<RecordKey, RecordKeyHash> backgroundKeys;
    std::vector<RowWrite> background;
};

void ContextImpl::save()
{
    std::optional<StoreError> earlier = std::exchange(backgroundFailure, std::nullopt);
    if (hasChanges())
        saveChanges();
    if (earlier)
        throw *earlier;
}

void ContextImpl::saveChanges()
{
    auto changes = std::make_shared<ChangeSet>();
    SaveRun run { *changes, {}, {}, {}, {} };
    // SQLite rewrites a whole row to change any of it: a very large one is written by the
    // background writer, and so is every later write of a row it still has queued. A save of
    // changed rows alone goes there too while the writer works, rather than wait for it.
    const bool updatesOnly = inserted.empty() && deleted.empty() && links.empty();
    const bool writerBusy = updatesOnly && container->writer->isBusy();
    bool transaction = !updatesOnly;
    for (const auto &[key, r] : updated) {
        if (r->m_deleted || !r->m_extra || r->m_extra->dirty.empty())
            continue;
        if (writerBusy || isLargeRow(*r) || container->writer->isQueued(key))
            run.backgroundKeys.insert(key);
        else
            transaction = true;
    }
    if (transaction) {
        std::lock_guard writing(container->writeLock);
        conn->exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            writeInserts(run);
            writeUpdates(run);
            writeLinks(run);
            writeDeletes(run);
            conn->exec(QStringLiteral("COMMIT"));
            container->noteWritten(*changes);
        } catch (const std::exception &e) {
            try {
                conn->exec(QStringLiteral("ROLLBACK"));
            } catch (...) {
                logFailure("Store", QStringLiteral("The rollback after a failed save"));
            }
            throw toStoreError(e, QStringLiteral("Saving failed"));
        }
    } else {
        writeUpdates(run);
    }
    for (RowWrite &w : run.background) {
        // Until it is written, the row's fetches here look at the record as it is held.
        auto &[record, count] = inFlight[w.key];
        if (count++ == 0)
            record = updated.at(w.key); // counted as pending by markSaved
        container->writer->enqueue(std::move(w));
    }
    markSaved();
    publishChanges(std::move(changes));
}

void ContextImpl::backgroundWriteEnded(const RecordKey &key)
{
    auto it = inFlight.find(key);
    if (it == inFlight.end() || --it->second.second > 0)
        return;
    inFlight.erase(it);
    --pending[size_t(key.entity)];
}

bool ContextImpl::isLargeRow(const Record &r)
{
    qsizetype size = 0;
    for (const auto &f : r.m_entity->fields) {
        if (f.kind != FieldKind::Attribute)
            continue;
        const QVariant &v = r.m_values[size_t(f.index)];
        if (v.userType() == QMetaType::QString)
            size += static_cast<const QString *>(v.constData())->size();
        else if (v.userType() == QMetaType::QByteArray)
            size += static_cast<const QByteArray *>(v.constData())->size();
    }
    return size >= kLargeRowSize;
}

void ContextImpl::backgroundWriteFailed(const RecordKey &key, const std::vector<int> &fields,
                                        const StoreError &error)
{
    backgroundWriteEnded(key);
    if (!backgroundFailure)
        backgroundFailure = error;
    auto it = identity.find(key);
    const Ref<Record> r = it != identity.end() ? it->second.lock() : nullptr;
    if (!r || r->m_deleted || r->m_context != this) {
        clog("Store") << "A background write of a record no longer held is lost:" << error.description();
        return;
    }
    for (int field : fields)
        markDirty(r.get(), field, -1);
}

QVariant ContextImpl::storedLink(SaveRun &run, Record *r, const FieldDesc &f)
{
    const qint64 pk = detail::linkedPk(r, f.index);
    if (!pk)
        return {};
    const RecordKey k { f.target->entityIndex, pk };
    if (deleted.count(k))
        return {};
    if (run.verified.count(k))
        return QVariant::fromValue<qint64>(pk);
    auto it = identity.find(k);
    if (it != identity.end())
        if (auto t = it->second.lock())
            if (t->m_new && !t->m_deleted) {
                run.verified.insert(k);
                return QVariant::fromValue<qint64>(pk);
            }
    // The target may have been deleted by another context meanwhile: then the link is cleared.
    sqlite3_stmt *stmt
        = conn->statement(QStringLiteral("SELECT 1 FROM %1 WHERE \"_pk\" = ?").arg(quoted(f.target->table)));
    sqlite3_bind_int64(stmt, 1, pk);
    const bool exists = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_reset(stmt);
    if (!exists)
        return {};
    run.verified.insert(k);
    return QVariant::fromValue<qint64>(pk);
}

void ContextImpl::writeInserts(SaveRun &run)
{
    run.changes.inserted.reserve(inserted.size());
    std::vector<sqlite3_stmt *> statements(container->schema.entities().size(), nullptr);
    for (size_t i = 0; i < inserted.size(); ++i) {
        // A big save walks records made long ago: fetch the next ones while this one is written.
        if (i + 2 < inserted.size())
            __builtin_prefetch(inserted[i + 2].get());
        if (i + 1 < inserted.size())
            __builtin_prefetch(inserted[i + 1]->m_values);
        const Ref<Record> &r = inserted[i];
        if (r->m_deleted)
            continue;
        const EntityDesc &e = *r->m_entity;
        const auto &cols = container->derived->columnFields[size_t(e.entityIndex)];
        sqlite3_stmt *&stmt = statements[size_t(e.entityIndex)];
        if (!stmt) {
            QStringList marks;
            for (size_t c = 0; c <= cols.size(); ++c)
                marks << QStringLiteral("?");
            stmt = conn->statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(quoted(e.table),
                                            container->derived->selectLists[size_t(e.entityIndex)],
                                            marks.join(QLatin1Char(','))));
        }
        sqlite3_bind_int64(stmt, 1, r->m_pk);
        if (run.scratch.size() < cols.size())
            run.scratch.resize(cols.size());
        for (size_t c = 0; c < cols.size(); ++c) {
            const FieldDesc &f = e.fields[size_t(cols[c])];
            if (f.kind == FieldKind::ToOne) {
                // The stored form of the link, kept now while the record is at hand.
                QVariant key = storedLink(run, r.get(), f);
                bindValue(stmt, int(c) + 2, ValueKind::Integer, key);
                r->m_values[size_t(f.index)] = std::move(key);
            } else {
                bindValue(stmt, int(c) + 2, f.valueKind, r->m_values[size_t(f.index)], &run.scratch[c]);
            }
        }
        stepDone(*conn, stmt, "insert into ");
        run.changes.inserted.push_back(r->key());
    }
}

// Short texts are written whole: the statement differs per shape, and they cost nothing.
qsizetype ContextImpl::appendedTail(const Record &r, const FieldDesc &f)
{
    constexpr qsizetype kAppendFrom = 4096;
    if (f.kind != FieldKind::Attribute || f.valueKind != ValueKind::Text || r.m_extra->storedLength.empty())
        return -1;
    const qsizetype stored = r.m_extra->storedLength[size_t(f.index)];
    const QVariant &value = r.m_values[size_t(f.index)];
    if (stored < kAppendFrom || value.userType() != QMetaType::QString)
        return -1;
    return stored <= static_cast<const QString *>(value.constData())->size() ? stored : -1;
}

// Only the changed columns of each changed record.
void ContextImpl::writeUpdates(SaveRun &run)
{
    for (const auto &[key, r] : updated) {
        if (r->m_deleted || !r->m_extra || r->m_extra->dirty.empty())
            continue;
        const EntityDesc &e = *r->m_entity;
        std::vector<int> fields;
        // Per field: where the characters to add start, or -1 to write the value whole.
        std::vector<qsizetype> tails;
        QStringList sets;
        for (const auto &f : e.fields)
            if (r->m_extra->dirty[size_t(f.index)]
                && (f.kind == FieldKind::Attribute || f.kind == FieldKind::ToOne)) {
                fields.push_back(f.index);
                tails.push_back(appendedTail(*r, f));
                // A long text that grew: the store adds the new characters to what it holds, so
                // a save is as long as what was added, not as the text.
                sets << quoted(f.column)
                        + (tails.back() >= 0 ? QStringLiteral(" = %1 || ?").arg(quoted(f.column))
                                             : QStringLiteral(" = ?"));
            }
        if (fields.empty())
            continue;
        const QString sql
            = QStringLiteral("UPDATE %1 SET %2 WHERE \"_pk\" = ?").arg(quoted(e.table), sets.join(", "));
        if (run.backgroundKeys.count(key)) {
            RowWrite w { key, sql, {}, fields, {}, serial };
            for (size_t i = 0; i < fields.size(); ++i) {
                const FieldDesc &f = e.fields[size_t(fields[i])];
                w.appended.push_back(tails[i] >= 0);
                if (f.kind == FieldKind::ToOne)
                    w.values.emplace_back(ValueKind::Integer, storedLink(run, r.get(), f));
                else if (tails[i] >= 0)
                    w.values.emplace_back(
                        f.valueKind,
                        QVariant(static_cast<const QString *>(r->m_values[size_t(f.index)].constData())
                                     ->mid(tails[i])));
                else
                    w.values.emplace_back(f.valueKind, r->m_values[size_t(f.index)]);
            }
            w.values.emplace_back(ValueKind::Integer, QVariant::fromValue<qint64>(r->m_pk));
            run.background.push_back(std::move(w));
            continue;
        }
        sqlite3_stmt *stmt = conn->statement(sql);
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldDesc &f = e.fields[size_t(fields[i])];
            if (f.kind == FieldKind::ToOne)
                bindValue(stmt, int(i) + 1, ValueKind::Integer, storedLink(run, r.get(), f));
            else if (tails[i] >= 0)
                bindValue(stmt, int(i) + 1, f.valueKind,
                          QVariant(static_cast<const QString *>(r->m_values[size_t(f.index)].constData())
                                       ->mid(tails[i])));
            else
                bindValue(stmt, int(i) + 1, f.valueKind, r->m_values[size_t(f.index)]);
        }
        sqlite3_bind_int64(stmt, int(fields.size()) + 1, r->m_pk);
        stepDone(*conn, stmt, "update ");
        run.changes.updated.push_back({ key, fields });
    }
}

// Rows of the many-to-many join tables.
void ContextImpl::writeLinks(SaveRun &run)
{
    for (const auto &[pair, info] : links) {
        const auto &[owner, other] = pair;
        if (owner->m_deleted || other->m_deleted || owner->m_context != this || other->m_context != this)
            continue;
        const FieldDesc &fd = *info.first;
        const FieldDesc &joinOwner = fd.joinOwnerIsA ? fd : fd.target->fields[size_t(fd.inverseIndex)];
        const qint64 a = fd.joinOwnerIsA ? owner->m_pk : other->m_pk;
        const qint64 b = fd.joinOwnerIsA ? other->m_pk : owner->m_pk;
        sqlite3_stmt *stmt = conn->statement(
            info.second ? QStringLiteral("INSERT OR IGNORE INTO %1 (\"a\", \"b\") VALUES (?, ?)")
                              .arg(quoted(joinOwner.joinTable))
                        : QStringLiteral("DELETE FROM %1 WHERE \"a\" = ? AND \"b\" = ?")
                              .arg(quoted(joinOwner.joinTable)));
        sqlite3_bind_int64(stmt, 1, a);
        sqlite3_bind_int64(stmt, 2, b);
        stepDone(*conn, stmt, "link");
        run.changes.links.push_back({ &joinOwner, a, b, info.second });
    }
}

// The store's foreign keys clear or cascade what points at the deleted rows.
void ContextImpl::writeDeletes(SaveRun &run)
{
    for (const auto &k : deleted) {
        const EntityDesc &e = container->entity(k.entity);
        sqlite3_stmt *stmt
            = conn->statement(QStringLiteral("DELETE FROM %1 WHERE \"_pk\" = ?").arg(quoted(e.table)));
        sqlite3_bind_int64(stmt, 1, k.pk);
        stepDone(*conn, stmt, "delete from ");
        run.changes.deleted.push_back(k);
    }
}

// Written: the pending changes become the saved state.
void ContextImpl::markSaved()
{
    auto clearDirty = [](Record *r) {
        if (r->m_extra) {
            r->m_extra->anyDirty = false;
            std::fill(r->m_extra->dirty.begin(), r->m_extra->dirty.end(), false);
        }
    };
    // Inserted records already hold the stored form of their links (writeInserts).
    for (size_t i = 0; i < inserted.size(); ++i) {
        if (i + 4 < inserted.size())
            __builtin_prefetch(inserted[i + 4].get());
        inserted[i]->m_new = false;
        clearDirty(inserted[i].get());
    }
    for (const auto &[k, r] : updated) {
        for (const auto &f : r->m_entity->fields)
            if (f.kind == FieldKind::ToOne) {
                const qint64 pk = detail::linkedPk(r.get(), f.index);
                r->m_values[size_t(f.index)] = pk ? QVariant::fromValue<qint64>(pk) : QVariant();
            }
        clearDirty(r.get());
    }
    inserted.clear();
    updated.clear();
    deleted.clear();
    links.clear();
    std::fill(pending.begin(), pending.end(), 0);
    for (const auto &[key, held] : inFlight)
        ++pending[size_t(key.entity)];
}

void ContextImpl::publishChanges(std::shared_ptr<const ChangeSet> changes)
{
    container->broadcast(serial, std::move(changes));
}

} // namespace corvane::store
