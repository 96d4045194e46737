// Another context's save merged into this one, one function per phase: deleted rows leave,
// changed rows are read again, new rows join the collections shown here, links follow, and the
// change feed hears of it all.

#include "platform/store/PredicateCompiler.h"
#include "platform/store/StoreInternal.h"

#include <algorithm>

namespace corvane::store {

void ContextImpl::merge(const ChangeSet &changes)
{
    mergeDeletes(changes.deleted);
    mergeUpdates(changes.updated);
    mergeInserts(changes.inserted);
    mergeLinks(changes.links);
    emitMerged(changes);
}

void ContextImpl::mergeDeletes(const std::vector<RecordKey> &deletedKeys)
{
    if (deletedKeys.empty())
        return;
    std::unordered_set<RecordKey, RecordKeyHash> keys(deletedKeys.begin(), deletedKeys.end());
    for (const auto &k : keys)
        if (deleted.erase(k))
            --pending[size_t(k.entity)];
    detachDeleted(keys);
}

bool ContextImpl::hasLoadedInverse(const FieldDesc &toOne) const
{
    if (toOne.inverseIndex < 0)
        return false;
    auto it = loadedLists.find(listKey(toOne.target->entityIndex, toOne.inverseIndex));
    return it != loadedLists.end() && it->second > 0;
}

void ContextImpl::joinHolder(const Ref<Record> &child, const FieldDesc &toOne)
{
    const qint64 pk = detail::linkedPk(child.get(), toOne.index);
    if (!pk || toOne.inverseIndex < 0)
        return;
    auto it = identity.find({ toOne.target->entityIndex, pk });
    if (it == identity.end())
        return;
    auto holder = it->second.lock();
    if (!holder || holder->m_deleted || !holder->m_extra)
        return;
    auto lit = holder->m_extra->many.find(toOne.inverseIndex);
    if (lit == holder->m_extra->many.end() || containsRecord(lit->second, child.get()))
        return;
    detail::notify(holder.get(), toOne.inverseIndex, ChangePhase::WillChange);
    holder->m_extra->many[toOne.inverseIndex].push_back(child);
    detail::notify(holder.get(), toOne.inverseIndex, ChangePhase::DidChange);
}

void ContextImpl::mergeUpdates(const std::vector<ChangeSet::Updated> &updates)
{
    for (const auto &u : updates) {
        const EntityDesc &e = container->entity(u.key.entity);
        Ref<Record> r;
        if (auto it = identity.find(u.key); it != identity.end())
            r = it->second.lock();
        if (!r) {
            // Not held here; it matters only if it moved into a collection this context shows.
            bool relevant = false;
            for (int f : u.fields)
                relevant = relevant
                    || (e.fields[size_t(f)].kind == FieldKind::ToOne
                        && hasLoadedInverse(e.fields[size_t(f)]));
            if (!relevant)
                continue;
            r = resolve(e, u.key.pk);
            if (!r)
                continue;
            for (int f : u.fields)
                if (e.fields[size_t(f)].kind == FieldKind::ToOne)
                    joinHolder(r, e.fields[size_t(f)]);
            continue;
        }
        if (!r->m_deleted)
            mergeSavedRow(r, u.fields);
    }
}

void ContextImpl::mergeSavedRow(const Ref<Record> &r, const std::vector<int> &fields)
{
    const EntityDesc &e = *r->m_entity;
    sqlite3_stmt *stmt
        = conn->statement(QStringLiteral("SELECT %1 FROM %2 WHERE \"_pk\" = ?")
                              .arg(container->derived->selectLists[size_t(e.entityIndex)], quoted(e.table)));
    sqlite3_bind_int64(stmt, 1, r->m_pk);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        sqlite3_reset(stmt);
        return;
    }
    const auto &cols = container->derived->columnFields[size_t(e.entityIndex)];
    std::vector<QVariant> row(e.fields.size());
    for (size_t c = 0; c < cols.size(); ++c)
        row[size_t(cols[c])] = readValue(stmt, int(c) + 1, storedKind(e.fields[size_t(cols[c])]));
    sqlite3_reset(stmt);
    for (int f : fields) {
        const FieldDesc &fd = e.fields[size_t(f)];
        if (r->m_extra && !r->m_extra->dirty.empty() && r->m_extra->dirty[size_t(f)]) {
            // This context's own change wins until it saves, then whole: what the store holds is
            // no longer the start of its text.
            r->m_extra->storedLength[size_t(f)] = -1;
            r->m_extra->addedPieces[size_t(f)].clear();
            continue;
        }
        const QVariant &nv = row[size_t(f)];
        if (fd.kind == FieldKind::Attribute) {
            const QVariant &cur = r->m_values[size_t(f)];
            if (cur.isValid() == nv.isValid() && equalValues(fd.valueKind, cur, nv))
                continue;
            detail::notify(r.get(), f, ChangePhase::WillChange);
            r->m_values[size_t(f)] = nv;
            detail::notify(r.get(), f, ChangePhase::DidChange);
        } else if (fd.kind == FieldKind::ToOne) {
            const qint64 oldPk = detail::linkedPk(r.get(), f);
            const qint64 newPk = nv.isValid() ? nv.toLongLong() : 0;
            if (oldPk == newPk)
                continue;
            Ref<Record> oldHolder;
            if (fd.inverseIndex >= 0 && oldPk)
                if (auto it = identity.find({ fd.target->entityIndex, oldPk }); it != identity.end())
                    oldHolder = it->second.lock();
            detail::notify(r.get(), f, ChangePhase::WillChange);
            if (oldHolder)
                detail::notify(oldHolder.get(), fd.inverseIndex, ChangePhase::WillChange);
            r->m_values[size_t(f)] = nv;
            if (r->m_extra)
                r->m_extra->toOne[size_t(fd.slot)].reset();
            if (oldHolder && oldHolder->m_extra)
                if (auto lit = oldHolder->m_extra->many.find(fd.inverseIndex);
                    lit != oldHolder->m_extra->many.end())
                    eraseRecord(lit->second, r.get());
            detail::notify(r.get(), f, ChangePhase::DidChange);
            if (oldHolder)
                detail::notify(oldHolder.get(), fd.inverseIndex, ChangePhase::DidChange);
            joinHolder(r, fd);
        }
    }
}

void ContextImpl::mergeInserts(const std::vector<RecordKey> &insertedKeys)
{
    for (const auto &k : insertedKeys) {
        const EntityDesc &e = container->entity(k.entity);
        bool relevant = false;
        for (const auto &f : e.fields)
            relevant = relevant || (f.kind == FieldKind::ToOne && hasLoadedInverse(f));
        if (!relevant)
            continue;
        auto r = resolve(e, k.pk);
        if (!r)
            continue;
        for (const auto &f : e.fields)
            if (f.kind == FieldKind::ToOne)
                joinHolder(r, f);
    }
}

void ContextImpl::mergeLinks(const std::vector<ChangeSet::Link> &changedLinks)
{
    for (const auto &l : changedLinks) {
        const FieldDesc &aField = *l.field; // on entity A, join column a
        const FieldDesc &bField = aField.target->fields[size_t(aField.inverseIndex)]; // on entity B
        const EntityDesc &aEntity = *bField.target;
        const EntityDesc &bEntity = *aField.target;
        auto apply = [&](const EntityDesc &holderEntity, qint64 holderPk, const FieldDesc &field,
                         const EntityDesc &memberEntity, qint64 memberPk) {
            auto it = identity.find({ holderEntity.entityIndex, holderPk });
            if (it == identity.end())
                return;
            auto holder = it->second.lock();
            if (!holder || !holder->m_extra)
                return;
            auto lit = holder->m_extra->many.find(field.index);
            if (lit == holder->m_extra->many.end())
                return;
            auto member = resolve(memberEntity, memberPk);
            if (!member)
                return;
            const bool present = containsRecord(lit->second, member.get());
            if (present == l.add)
                return;
            detail::notify(holder.get(), field.index, ChangePhase::WillChange);
            auto &list = holder->m_extra->many[field.index];
            if (l.add)
                list.push_back(member);
            else
                eraseRecord(list, member.get());
            detail::notify(holder.get(), field.index, ChangePhase::DidChange);
        };
        apply(aEntity, l.owner, aField, bEntity, l.other);
        apply(bEntity, l.other, bField, aEntity, l.owner);
    }
}

void ContextImpl::emitMerged(const ChangeSet &changes)
{
    if (feeds.empty())
        return;
    using Kind = EntityChange::Kind;
    if (!changes.deleted.empty()) {
        std::unordered_set<RecordKey, RecordKeyHash> keys(changes.deleted.begin(), changes.deleted.end());
        for (const auto &k : changes.deleted)
            emitChange(k.entity, { Kind::Deleted, k.pk, -1, true });
        emitClearedLinks(keys, true);
    }
    for (const auto &k : changes.inserted)
        emitChange(k.entity, { Kind::Inserted, k.pk, -1, true });
    for (const auto &u : changes.updated)
        for (int f : u.fields)
            emitChange(u.key.entity, { Kind::Changed, u.key.pk, f, true });
    for (const auto &l : changes.links) {
        const FieldDesc &aField = *l.field;
        const FieldDesc &bField = aField.target->fields[size_t(aField.inverseIndex)];
        emitChange(bField.target->entityIndex, { Kind::Changed, l.owner, aField.index, true });
        emitChange(aField.target->entityIndex, { Kind::Changed, l.other, bField.index, true });
    }
}

} // namespace corvane::store
