// Another context's save merged into this one, one function per phase: deleted rows leave,
// changed rows are read again, new rows join the collections shown here, links follow, and the
// change feed hears of it all.

#include "platform/store/PredicateCompiler.h"
#include "platform/store/StoreInternal.h"

#include <algorithm>
#include <atomic>

namespace corvane::store {

namespace {

// Process-wide count of the text and blob bytes mergeSavedRow reads from the store. Relaxed order
// is enough, since no other data is published through it.
std::atomic<qint64> g_bytesReadByMerges { 0 };

// UTF-8 bytes of `text` as the store holds it, or -1 when it has a lone surrogate: the store holds
// U+FFFD for it, so the text held here would not read as the stored one.
qint64 storedUtf8Size(const QString &text)
{
    // Counts from the UTF-16 units without converting the text. "a€" is 1 + 3 = 4 bytes, and a
    // surrogate pair is two units but one character of 4 bytes.
    qint64 bytes = 0;
    const ushort *p = text.utf16();
    const ushort *const end = p + text.size();
    while (p < end) {
        const ushort c = *p++;
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c)) {
            // The end is tested first: a high surrogate as the last unit has no partner to look
            // at.
            if (p == end || !QChar::isLowSurrogate(*p))
                return -1;
            ++p;
            bytes += 4;
        } else if (QChar::isLowSurrogate(c)) {
            return -1;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// An appended value comes either as the list of pieces or as one string. Any other type gives an
// empty list, which counts as zero bytes in takeAppended's size check.
QStringList piecesOf(const QVariant &added)
{
    if (added.userType() == QMetaType::QStringList)
        return *static_cast<const QStringList *>(added.constData());
    if (added.userType() == QMetaType::QString)
        return { *static_cast<const QString *>(added.constData()) };
    return {};
}

// Whether a read on `db` now starts a snapshot of its own: no transaction is open and no other
// statement is under way, which would hold an older one.
bool readsAfresh(sqlite3 *db, sqlite3_stmt *own)
{
    // Inside an open transaction a read may see the snapshot taken when that transaction first
    // read, so it says nothing about the commits ended by now.
    if (!sqlite3_get_autocommit(db))
        return false;
    // `own` is the statement about to be stepped, so it is left out. Another one that was stepped
    // but neither finished nor reset keeps its read, and with it the snapshot, open.
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (s != own && sqlite3_stmt_busy(s))
            return false;
    return true;
}

} // namespace

qint64 detail::bytesReadByMerges()
{
    return g_bytesReadByMerges.load(std::memory_order_relaxed);
}

// Deletes go first, so that mergeUpdates can pass over records marked as deleted. The change feed
// comes last, when the records and collections here already hold the merged state.
void ContextImpl::merge(const ChangeSet &changes)
{
    mergeDeletes(changes.deleted);
    mergeUpdates(changes.updated, changes.serial);
    mergeInserts(changes.inserted);
    mergeLinks(changes.links);
    emitMerged(changes);
}

void ContextImpl::mergeDeletes(const std::vector<RecordKey> &deletedKeys)
{
    if (deletedKeys.empty())
        return;
    std::unordered_set<RecordKey, RecordKeyHash> keys(deletedKeys.begin(), deletedKeys.end());
    // A delete still pending here for the same row has nothing left to do, so it is dropped and
    // its entity's pending count goes down with it. The set makes a key listed twice count once.
    for (const auto &k : keys)
        if (deleted.erase(k))
            --pending[size_t(k.entity)];
    detachDeleted(keys);
}

// Tells whether some record here has the collection on the other side of `toOne` loaded. The merge
// uses it to decide whether a row not held here is worth resolving. An entry in loadedLists may
// stand at zero, so finding one is not enough.
bool ContextImpl::hasLoadedInverse(const FieldDesc &toOne) const
{
    if (toOne.inverseIndex < 0)
        return false;
    auto it = loadedLists.find(listKey(toOne.target->entityIndex, toOne.inverseIndex));
    return it != loadedLists.end() && it->second > 0;
}

// Puts `child` into the collection of the record it points at, but only if that record is held
// here and has the collection loaded. Otherwise nothing is touched and no one is notified.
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
    // A record already in the list is not added twice, so calling this again for the same link is
    // harmless.
    if (lit == holder->m_extra->many.end() || containsRecord(lit->second, child.get()))
        return;
    detail::notify(holder.get(), toOne.inverseIndex, ChangePhase::WillChange);
    // Looked up again instead of using `lit`: an observer of WillChange may have changed the map,
    // which could leave the iterator stale.
    holder->m_extra->many[toOne.inverseIndex].push_back(child);
    detail::notify(holder.get(), toOne.inverseIndex, ChangePhase::DidChange);
}

void ContextImpl::mergeUpdates(const std::vector<ChangeSet::Updated> &updates, quint64 serial)
{
    for (const auto &u : updates) {
        const EntityDesc &e = container->entity(u.key.entity);
        Ref<Record> r;
        // The identity map holds weak references, so an entry may outlive its record; lock() then
        // gives null and the row counts as not held.
        if (auto it = identity.find(u.key); it != identity.end())
            r = it->second.lock();
        if (!r) {
            // Not held here; it matters only if it moved into a collection this context shows.
            bool relevant = false;
            // One changed link whose inverse collection is loaded is enough. A row where only
            // attributes changed is never resolved here.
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
        // A record deleted here keeps its state; the other context's values are not read into it.
        if (!r->m_deleted)
            mergeSavedRow(r, u, serial);
    }
}

// Whether the held text was read at commit `serial` or a later one, so that reading it again would
// bring nothing. With a note of serial 12, a change of serial 10 is skipped and one of serial 15
// is not. The length must still match the note, and serial 0 stands for no known commit.
bool ContextImpl::holdsCommit(const Record &r, int field, quint64 serial) const
{
    if (!serial || !r.m_extra)
        return false;
    for (const auto &m : r.m_extra->merged)
        if (m.field == field) {
            const QVariant &v = r.m_values[size_t(field)];
            return m.serial >= serial && v.userType() == QMetaType::QString
                && static_cast<const QString *>(v.constData())->size() == m.length;
        }
    return false;
}

// Brings a held text up to a commit by adding what the commit added, without reading the store.
// True means the text needs no read; false makes mergeSavedRow read the whole column. Every check
// comes before the first change, so a false return leaves the record as it was.
bool ContextImpl::takeAppended(const Ref<Record> &r, const ChangeSet::Appended &a, quint64 serial)
{
    if (!serial || a.storedBytes < 0 || !r->m_extra)
        return false;
    auto &merged = r->m_extra->merged;
    auto m = std::find_if(merged.begin(), merged.end(), [&](const auto &x) { return x.field == a.field; });
    // Held as the store held it at a known commit, unchanged here since (a write here ends it).
    if (m == merged.end() || !m->serial || r->m_values[size_t(a.field)].userType() != QMetaType::QString
        || static_cast<const QString *>(r->m_values[size_t(a.field)].constData())->size() != m->length)
        return false;
    if (serial <= m->serial)
        return true; // read after that commit: it is in the text already
    // Every commit of this process since reached this context before this one: the store held
    // the text as held here when the piece was added, unless another program wrote it, which
    // the stored size tells.
    if (m->length != a.from)
        return false;
    const QStringList pieces = piecesOf(a.added);
    qint64 bytes = 0;
    for (const QString &piece : pieces) {
        const qint64 b = storedUtf8Size(piece);
        if (b < 0)
            return false;
        bytes += b;
    }
    // For example, 9000 bytes held plus "né" (2 characters, 3 bytes) must give 9003 stored bytes.
    // Any other size means the store's text is not the held one plus the pieces.
    if (m->bytes + bytes != a.storedBytes)
        return false;
    // Announced as Record::appendText announces: in place, the values' generation kept, so that
    // a reader takes only what was added.
    Record *record = r.get();
    const quint64 generation = record->m_valueGeneration;
    {
        const detail::InPlaceTextScope inPlace(record, a.field);
        detail::notify(record, a.field, ChangePhase::WillChange);
        // Set back after the WillChange round and before the text grows, so whatever that round
        // did to the generation does not count as a new value.
        record->m_valueGeneration = generation;
        QVariant &current = record->m_values[size_t(a.field)];
        // Asked again, because an observer of WillChange may have replaced the value with one that
        // is not a string.
        if (current.userType() == QMetaType::QString) {
            auto *held = static_cast<QString *>(current.data());
            // A string that shares its buffer is copied whole by the first append, however short
            // the piece is; such copies are counted with their length.
            if (!held->isDetached())
                detail::noteCopiedByAppend(held->size());
            for (const QString &piece : pieces)
                held->append(piece);
        }
        detail::notify(record, a.field, ChangePhase::DidChange);
    }
    // Found again: an observer may have written the field, which ended what was known of it.
    for (auto &x : record->m_extra->merged)
        if (x.field == a.field) {
            // The note moves on to this commit, so that the next piece can be checked against it
            // in the same way.
            x.serial = serial;
            x.bytes = a.storedBytes;
            const QVariant &v = record->m_values[size_t(a.field)];
            // A length of -1 equals no text's size, so later merges do not trust the note and read
            // the column.
            x.length = v.userType() == QMetaType::QString
                ? static_cast<const QString *>(v.constData())->size()
                : -1;
        }
    return true;
}

// Settles each changed field without a read where it can, reads the remaining columns in one
// SELECT, then applies and announces them one by one. Last, it notes which texts are now known as
// of which commit.
void ContextImpl::mergeSavedRow(const Ref<Record> &r, const ChangeSet::Updated &u, quint64 serial)
{
    const EntityDesc &e = *r->m_entity;
    // Only what the text grew by where that is known; only the changed columns otherwise, however
    // long the rest of the row is.
    std::vector<int> fields;
    for (int f : u.fields) {
        if (r->m_extra && !r->m_extra->dirty.empty() && r->m_extra->dirty[size_t(f)]) {
            // This context's own change wins until it saves, then whole: what the store holds is
            // no longer the start of its text.
            r->m_extra->storedLength[size_t(f)] = -1;
            r->m_extra->addedPieces[size_t(f)].clear();
            continue;
        }
        const auto a = std::find_if(u.appended.begin(), u.appended.end(),
                                    [f](const ChangeSet::Appended &x) { return x.field == f; });
        // A field that came with an appended piece goes through takeAppended alone; holdsCommit is
        // asked only for fields without one.
        if (a != u.appended.end() ? takeAppended(r, *a, serial) : holdsCommit(*r, f, serial))
            continue;
        fields.push_back(f);
    }
    if (fields.empty())
        return;
    QStringList columns;
    for (int f : fields)
        columns << quoted(e.fields[size_t(f)].column);
    sqlite3_stmt *stmt = conn->statement(QStringLiteral("SELECT %1 FROM %2 WHERE \"_pk\" = ?")
                                             .arg(columns.join(QLatin1Char(',')), quoted(e.table)));
    sqlite3_bind_int64(stmt, 1, r->m_pk);
    // Asked before the first step, because the step itself begins the read.
    const bool afresh = readsAfresh(conn->handle(), stmt);
    // Loaded before the step and compared with commitsBegun after it; the other order could credit
    // the read with a commit it did not see.
    const quint64 ended = container->commitsEnded.load(std::memory_order_acquire);
    // Without a row, or on a failed step, the record keeps the values it has and nothing is
    // announced.
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        sqlite3_reset(stmt);
        return;
    }
    // Both vectors are indexed by field, not by result column, so the loops below can use the
    // field index directly. A stored size of -1 means no text or blob was read.
    std::vector<QVariant> row(e.fields.size());
    std::vector<qint64> storedBytes(e.fields.size(), -1);
    for (size_t c = 0; c < fields.size(); ++c) {
        const FieldDesc &fd = e.fields[size_t(fields[c])];
        // The type is taken before readValue, since SQLite leaves it undefined once a column has
        // been converted.
        const int type = sqlite3_column_type(stmt, int(c));
        row[size_t(fd.index)] = readValue(stmt, int(c), storedKind(fd));
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            storedBytes[size_t(fd.index)] = sqlite3_column_bytes(stmt, int(c));
            g_bytesReadByMerges.fetch_add(storedBytes[size_t(fd.index)], std::memory_order_relaxed);
        }
    }
    // The read holds exactly the commits ended before it when none began meanwhile.
    const quint64 snapshot
        = afresh && container->commitsBegun.load(std::memory_order_acquire) == ended ? ended : 0;
    // Reset before any observer runs: the values are already in `row`, and an observer may use the
    // store, where a statement left mid-read would hold its snapshot open.
    sqlite3_reset(stmt);
    for (int f : fields) {
        const FieldDesc &fd = e.fields[size_t(f)];
        const QVariant &nv = row[size_t(f)];
        if (fd.kind == FieldKind::Attribute) {
            const QVariant &cur = r->m_values[size_t(f)];
            // An equal value is not announced. Validity is compared as well, so a change between
            // null and an empty value still counts.
            if (cur.isValid() == nv.isValid() && equalValues(fd.valueKind, cur, nv))
                continue;
            detail::notify(r.get(), f, ChangePhase::WillChange);
            r->m_values[size_t(f)] = nv;
            detail::notify(r.get(), f, ChangePhase::DidChange);
        } else if (fd.kind == FieldKind::ToOne) {
            const qint64 oldPk = detail::linkedPk(r.get(), f);
            // Key 0 stands for no link, so a cleared link compares as a change from, say, 7 to 0.
            const qint64 newPk = nv.isValid() ? nv.toLongLong() : 0;
            if (oldPk == newPk)
                continue;
            Ref<Record> oldHolder;
            // The former holder is found before the value changes, while the old key is still
            // known, and the reference keeps it alive through the notifications.
            if (fd.inverseIndex >= 0 && oldPk)
                if (auto it = identity.find({ fd.target->entityIndex, oldPk }); it != identity.end())
                    oldHolder = it->second.lock();
            detail::notify(r.get(), f, ChangePhase::WillChange);
            if (oldHolder)
                detail::notify(oldHolder.get(), fd.inverseIndex, ChangePhase::WillChange);
            r->m_values[size_t(f)] = nv;
            // Drops the cached target, which belongs to the old key.
            if (r->m_extra)
                r->m_extra->toOne[size_t(fd.slot)].reset();
            if (oldHolder && oldHolder->m_extra)
                if (auto lit = oldHolder->m_extra->many.find(fd.inverseIndex);
                    lit != oldHolder->m_extra->many.end())
                    eraseRecord(lit->second, r.get());
            detail::notify(r.get(), f, ChangePhase::DidChange);
            if (oldHolder)
                detail::notify(oldHolder.get(), fd.inverseIndex, ChangePhase::DidChange);
            // Called once the new key is in place, because joinHolder reads the link from the
            // record. It announces the new holder's change itself.
            joinHolder(r, fd);
        }
    }
    noteMergedTexts(*r, fields, storedBytes, snapshot);
}

// Keeps, for each long text just read, the commit, length and byte size that takeAppended and
// holdsCommit check later. Where these are not certain, an older note is removed, so no note
// describes a text it was not made for.
void ContextImpl::noteMergedTexts(Record &r, const std::vector<int> &fields,
                                  const std::vector<qint64> &storedBytes, quint64 snapshot)
{
    for (int f : fields) {
        const FieldDesc &fd = r.m_entity->fields[size_t(f)];
        if (fd.kind != FieldKind::Attribute || fd.valueKind != ValueKind::Text)
            continue;
        const QVariant &v = r.m_values[size_t(f)];
        const bool dirty = r.m_extra && !r.m_extra->dirty.empty() && r.m_extra->dirty[size_t(f)];
        // Short texts are saved whole, and a text written here meanwhile is not what was read.
        const bool known = snapshot && !dirty && storedBytes[size_t(f)] >= 0
            && v.userType() == QMetaType::QString
            && static_cast<const QString *>(v.constData())->size() >= kAppendFrom;
        // Without m_extra there is no older note to remove, so the record is left as it is.
        if (!known && !r.m_extra)
            continue;
        auto &merged = r.extra().merged;
        auto m = std::find_if(merged.begin(), merged.end(), [f](const auto &x) { return x.field == f; });
        if (!known) {
            if (m != merged.end())
                merged.erase(m);
            continue;
        }
        if (m == merged.end())
            m = merged.insert(merged.end(), detail::RecordExtra::MergedText { f, 0, 0, 0 });
        m->serial = snapshot;
        m->length = static_cast<const QString *>(v.constData())->size();
        m->bytes = storedBytes[size_t(f)];
    }
}

// Resolves a new row only if one of its entity's links leads to a collection loaded here, then
// offers it to the holder of each link. Other new rows are left to the change feed.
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

// Applies each join-table row to both ends, and only to collections that are loaded. `owner` is a
// key of entity A and `other` a key of entity B, whichever side made the change.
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
            // Covers both cases with nothing to do: adding a member that is there and removing one
            // that is not.
            if (present == l.add)
                return;
            detail::notify(holder.get(), field.index, ChangePhase::WillChange);
            // Fetched again for the same reason as in joinHolder: an observer may have changed the
            // map since `lit` was found.
            auto &list = holder->m_extra->many[field.index];
            if (l.add)
                list.push_back(member);
            else
                eraseRecord(list, member.get());
            detail::notify(holder.get(), field.index, ChangePhase::DidChange);
        };
        // For an added link of owner 3 and other 8, the first call puts B's row 8 into the list of
        // A's row 3, and the second puts A's row 3 into the list of B's row 8.
        apply(aEntity, l.owner, aField, bEntity, l.other);
        apply(bEntity, l.other, bField, aEntity, l.owner);
    }
}

// Reports the whole save to the feeds, including rows the earlier phases passed over because
// nothing here shows them. Deletes come first, then inserts, changed fields and links.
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
    // One change per field, so a row with three changed fields is reported three times.
    for (const auto &u : changes.updated)
        for (int f : u.fields)
            emitChange(u.key.entity, { Kind::Changed, u.key.pk, f, true });
    for (const auto &l : changes.links) {
        const FieldDesc &aField = *l.field;
        const FieldDesc &bField = aField.target->fields[size_t(aField.inverseIndex)];
        // A link changes a collection on both rows, so each end is reported with its own field.
        emitChange(bField.target->entityIndex, { Kind::Changed, l.owner, aField.index, true });
        emitChange(aField.target->entityIndex, { Kind::Changed, l.other, bField.index, true });
    }
}

} // namespace corvane::store
