// Lists read on a worker and taken by a context on its own thread: the rows read there, and the
// check, when they are taken, that no commit since has changed what they hold.

#include "platform/store/PreparedList.h"

#include "platform/store/StoreInternal.h"

#include <unordered_map>
#include <unordered_set>

namespace corvane::store {

PreparedList ContextImpl::readList(ContainerImpl &container, const RecordKey &owner, int field)
{
    ContainerImpl *d = &container;
    const EntityDesc &ownerEntity = d->entity(owner.entity);
    const FieldDesc &fd = ownerEntity.fields[size_t(field)];
    if (fd.kind != FieldKind::ToMany)
        throw StoreError(
            StoreError::Kind::Failed,
            QStringLiteral("%1.%2 is not a to-many relationship").arg(ownerEntity.name, fd.name));
    const EntityDesc &target = *fd.target;
    PreparedList list;
    list.m_owner = owner;
    list.m_field = field;
    // Begun before the rows are read: every commit from here on is told to it.
    list.m_journal = d->beginJournal(owner, fd);
    std::shared_ptr<Connection> conn = d->connectionForThisThread();
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY \"_pk\"")
                            .arg(d->derived->selectLists[size_t(target.entityIndex)], quoted(target.table),
                                 quoted(target.fields[size_t(fd.inverseIndex)].column));
    sqlite3_stmt *stmt = conn->statement(sql);
    sqlite3_bind_int64(stmt, 1, owner.pk);
    const auto &columns = d->derived->columns[size_t(target.entityIndex)];
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<QVariant> values(columns.size());
        for (size_t c = 0; c < columns.size(); ++c)
            readStoredValue(sqlite3_column_value(stmt, int(c) + 1), columns[c].kind, values[c]);
        list.m_rows.emplace_back(sqlite3_column_int64(stmt, 0), std::move(values));
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        conn->fail(QStringLiteral("fetch"));
    return list;
}

bool ContextImpl::adoptList(ModelContext &context, const Ref<Record> &owner, PreparedList &&list)
{
    ContextImpl *const d = context.d.get();
    if (!owner || owner->m_context != d || owner->m_deleted || owner->key() != list.m_owner || !list.m_journal)
        return false;
    const FieldDesc &fd = owner->m_entity->fields[size_t(list.m_field)];
    if (fd.kind != FieldKind::ToMany || detail::listLoaded(owner.get(), list.m_field))
        return false;
    std::vector<detail::ListJournal::Entry> entries;
    {
        std::lock_guard lock(list.m_journal->mutex);
        entries = list.m_journal->entries;
    }
    const EntityDesc &target = *fd.target;
    std::unordered_set<qint64> read;
    read.reserve(list.m_rows.size());
    for (const auto &[pk, values] : list.m_rows)
        read.insert(pk);
    // The rows that link to a deleted row of another type: the store cleared or cascaded it.
    const auto linksTo = [&](const RecordKey &gone) {
        const auto &columns = d->container->derived->columns[size_t(target.entityIndex)];
        for (size_t c = 0; c < columns.size(); ++c) {
            const FieldDesc &f = target.fields[size_t(columns[c].field)];
            if (f.kind != FieldKind::ToOne || f.target->entityIndex != gone.entity)
                continue;
            for (const auto &[pk, values] : list.m_rows)
                if (c < values.size() && values[c].isValid() && values[c].toLongLong() == gone.pk)
                    return true;
        }
        return false;
    };
    using Kind = detail::ListJournal::Kind;
    std::unordered_set<qint64> deletedHere;
    std::unordered_set<qint64> deletedElsewhere;
    // This context's own inserts and changes of rows of the type, with whether they matter to
    // the list should the record no longer be held.
    std::unordered_map<qint64, bool> writtenHere;
    for (const auto &e : entries) {
        const bool here = e.context == d->serial;
        if (e.key == list.m_owner)
            return false;
        // A row the list's rows link to went: the store cleared or cascaded their links.
        if (e.kind == Kind::Deleted && linksTo(e.key))
            return false;
        if (e.key.entity != target.entityIndex)
            continue;
        const bool matters = read.count(e.key.pk) > 0 || e.joinsOwner;
        if (e.kind == Kind::Deleted) {
            (here ? deletedHere : deletedElsewhere).insert(e.key.pk);
            if (!here && read.count(e.key.pk))
                return false;
            continue;
        }
        if (!here) {
            if (matters)
                return false;
            continue;
        }
        writtenHere[e.key.pk] = writtenHere[e.key.pk] || matters;
    }
    // What this context saved is as its records hold it: the rows it deleted stay out, the ones it
    // added or changed are taken as held. A record it no longer holds cannot tell.
    std::vector<Ref<Record>> held;
    for (const auto &[pk, matters] : writtenHere) {
        if (deletedHere.count(pk))
            continue;
        if (deletedElsewhere.count(pk))
            return false;
        Ref<Record> r;
        if (auto it = d->identity.find({ target.entityIndex, pk }); it != d->identity.end())
            r = it->second.lock();
        if (!r) {
            if (matters)
                return false;
            continue;
        }
        held.push_back(std::move(r));
    }
    if (!deletedHere.empty())
        std::erase_if(list.m_rows, [&](const auto &row) { return deletedHere.count(row.first) > 0; });
    d->adoptToMany(owner.get(), list.m_field, list.m_rows, held);
    list.m_rows.clear();
    list.m_journal.reset();
    return true;
}

PreparedList readList(ModelContainer &container, const RecordKey &owner, int field)
{
    return ContextImpl::readList(container.impl(), owner, field);
}

bool adoptList(ModelContext &context, const Ref<Record> &owner, PreparedList &&list)
{
    return ContextImpl::adoptList(context, owner, std::move(list));
}

bool isListLoaded(const Record &owner, int field)
{
    return detail::listLoaded(&owner, field);
}

} // namespace corvane::store
