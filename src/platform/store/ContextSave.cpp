// A context's save, one function per phase: the writes in one transaction, then the saved state,
// then the other contexts hear of it.

#include "platform/Clock.h"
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
    std::vector<std::pair<SaveWrite, Ref<Record>>> background;
    // When set, the phases put their statements here for the writer instead of running them.
    SaveWrite *queued = nullptr;
};

void ContextImpl::save()
{
    if (hasChanges()) {
        try {
            saveChanges();
        } catch (const StoreError &error) {
            saveFailed(error);
            throw;
        }
    }
    // Written, or queued for the writer behind what was: what failed before is in it.
    failedSaves = 0;
    retryTimer.reset();
    if (failure && !failureClearsAt)
        failureClearsAt = lastTicket;
    clearFailureIfWritten();
    writeStateChanged();
}

void ContextImpl::saveFailed(const StoreError &error)
{
    failure = error;
    failureClearsAt.reset();
    ++failedSaves;
    scheduleRetry();
    writeStateChanged();
}

void ContextImpl::clearFailureIfWritten()
{
    if (failure && failureClearsAt && (queuedSaves.empty() || queuedSaves.begin()->first > *failureClearsAt)) {
        failure.reset();
        failureClearsAt.reset();
        if (std::exchange(retryFailureLogged, std::nullopt))
            clog("Store") << "Saved what earlier saves could not store";
    }
}

std::optional<StoreError> ContextImpl::writeFailure() const
{
    if (failure)
        return failure;
    if (!queuedSaves.empty())
        return container->heldUpError();
    return std::nullopt;
}

void ContextImpl::scheduleRetry()
{
    // Contexts of other threads are their caller's to save again: their thread may run no timers,
    // and the test clocks are the application thread's.
    if (!neverWaits || !hasChanges())
        return;
    retryTimer = clock().schedule(ContainerImpl::saveRetryDelayMs(failedSaves), receiver.get(),
                                  [this] { retrySave(); });
}

void ContextImpl::retrySave()
{
    if (!hasChanges())
        return;
    try {
        save();
    } catch (const StoreError &e) {
        // Once per reason: a store that stays full is tried every few seconds.
        if (retryFailureLogged != e.description()) {
            retryFailureLogged = e.description();
            clog("Store") << "Saving again failed:" << e.description();
        }
    }
}

void ContextImpl::retryAfterAnotherWrite()
{
    if (!failure || !retryTimer || !retryTimer->isActive())
        return;
    retrySave();
}

void ContextImpl::scheduleWriterRetry(qint64 delayMs)
{
    writerRetryTimer = clock().schedule(delayMs, receiver.get(), [this] { container->writer->resume(); });
}

void ContextImpl::writeStateChanged()
{
    if (writeStateObservers.empty())
        return;
    const auto observers = writeStateObservers;
    const std::weak_ptr<int> alive = lifetime;
    for (const auto &[id, callback] : observers) {
        if (alive.expired())
            return;
        callback();
    }
}

void ContextImpl::saveChanges()
{
    auto changes = std::make_shared<ChangeSet>();
    SaveRun run { *changes, {}, {}, {}, {}, nullptr };
    std::unique_lock<std::mutex> writing;
    if (neverWaits) {
        // The window never waits for another writer: while one writes (the background writer, a
        // worker's save, another program), the save goes to the store's writer, behind what is
        // queued there, and its records read here as saved at once.
        if (!container->writer->isBusy()) {
            writing = std::unique_lock(container->writeLock, std::try_to_lock);
            if (writing.owns_lock() && !conn->tryBeginImmediate())
                writing.unlock();
        }
        if (!writing.owns_lock()) {
            queueSave(run, changes);
            return;
        }
        for (const auto &[key, r] : updated)
            if (!r->m_deleted && r->m_extra && !r->m_extra->dirty.empty() && isLargeRow(*r))
                run.backgroundKeys.insert(key);
    } else {
        // Behind an earlier save of this context that the writer still holds, or a write another
        // program holds up, a save is queued too: the writes of a row keep their order.
        if (container->writer->holdsWritesOf(serial) || container->writer->isHeldUp()) {
            queueSave(run, changes);
            return;
        }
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
        if (!transaction) {
            writeUpdates(run);
            finishSave(run, std::move(changes));
            return;
        }
        writing = std::unique_lock(container->writeLock);
        try {
            conn->exec(QStringLiteral("BEGIN IMMEDIATE"));
        } catch (const StoreError &error) {
            if (error.kind() != StoreError::Kind::Busy)
                throw;
            // Another program holds the store past the wait: the writer writes it once it lets go.
            writing.unlock();
            auto queued = std::make_shared<ChangeSet>();
            SaveRun again { *queued, {}, {}, {}, {}, nullptr };
            queueSave(again, queued);
            return;
        }
    }
    bool committing = false;
    try {
        writeInserts(run);
        writeUpdates(run);
        writeLinks(run);
        writeDeletes(run);
        committing = true;
        container->beginCommit(*changes, *conn);
        conn->exec(QStringLiteral("COMMIT"));
        container->endCommit();
        container->noteWritten(*changes, serial);
    } catch (const std::exception &e) {
        conn->rollbackFailed(QStringLiteral("The rollback after a failed save"));
        if (committing)
            container->endCommit();
        StoreError error = toStoreError(e, QStringLiteral("Saving failed"));
        if (error.kind() != StoreError::Kind::Busy)
            throw error;
        writing.unlock();
        auto queued = std::make_shared<ChangeSet>();
        SaveRun again { *queued, {}, {}, {}, {}, nullptr };
        queueSave(again, queued);
        return;
    }
    // Told while the write lock is held: the other contexts hear of commits in their order.
    publishChanges(std::move(changes));
    writing.unlock();
    finishSave(run, nullptr);
}

void ContextImpl::finishSave(SaveRun &run, std::shared_ptr<ChangeSet> changes)
{
    for (auto &[w, record] : run.background) {
        QueuedSave &q = queuedSaves[w.ticket];
        q.updated.emplace_back(record, w.statements.front().fields);
        holdInFlight(record); // counted as pending by markSaved
        container->writer->enqueue(std::move(w));
    }
    markSaved();
    if (changes)
        publishChanges(std::move(changes));
}

void ContextImpl::queueSave(SaveRun &run, const std::shared_ptr<ChangeSet> &changes)
{
    SaveWrite job;
    job.context = serial;
    job.ticket = ++lastTicket;
    job.changes = changes;
    run.queued = &job;
    writeInserts(run);
    writeUpdates(run);
    writeLinks(run);
    writeDeletes(run);
    // Until the writer has written it, fetches here see what the save holds: its records as they
    // are held, its deleted rows as gone, its links as made.
    QueuedSave &q = queuedSaves[job.ticket];
    for (const Ref<Record> &r : inserted)
        if (!r->m_deleted) {
            q.inserted.push_back(r);
            holdInFlight(r);
        }
    for (const auto &[key, r] : updated)
        if (!r->m_deleted && r->m_extra && !r->m_extra->dirty.empty()) {
            std::vector<int> fields;
            for (const auto &f : r->m_entity->fields)
                if (r->m_extra->dirty[size_t(f.index)])
                    fields.push_back(f.index);
            q.updated.emplace_back(r, std::move(fields));
            holdInFlight(r);
        }
    for (const RecordKey &k : deleted) {
        q.deleted.push_back(k);
        ++queuedDeletes[k];
    }
    q.links = links;
    container->writer->enqueue(std::move(job));
    markSaved();
}

void ContextImpl::holdInFlight(const Ref<Record> &record)
{
    auto &[held, count] = inFlight[record->key()];
    held = record;
    ++count;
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

void ContextImpl::queuedSaveEnded(quint64 ticket, const std::optional<StoreError> &error)
{
    auto it = queuedSaves.find(ticket);
    if (it == queuedSaves.end())
        return;
    QueuedSave q = std::move(it->second);
    queuedSaves.erase(it);
    for (const Ref<Record> &r : q.inserted)
        backgroundWriteEnded(r->key());
    for (const auto &[r, fields] : q.updated)
        backgroundWriteEnded(r->key());
    for (const RecordKey &k : q.deleted) {
        auto d = queuedDeletes.find(k);
        if (d != queuedDeletes.end() && --d->second == 0) {
            queuedDeletes.erase(d);
            --pending[size_t(k.entity)];
        }
    }
    if (!error) {
        clearFailureIfWritten();
        writeStateChanged();
        settleWaiters(ticket, error);
        return;
    }
    // Nothing of it reached the store: it is pending again, and is saved again after a while.
    // A record deleted here since is not: its delete follows.
    const auto held = [this](const Ref<Record> &r) {
        if (r->m_deleted)
            return false;
        if (r->m_context == this)
            return true;
        clog("Store") << "A write of a record no longer held is lost";
        return false;
    };
    for (const Ref<Record> &r : q.inserted) {
        if (!held(r) || r->m_new)
            continue;
        // Inserted whole again, with what it holds now: its later changes go with it.
        if (r->m_extra && r->m_extra->anyDirty) {
            r->m_extra->anyDirty = false;
            std::fill(r->m_extra->dirty.begin(), r->m_extra->dirty.end(), false);
            for (QStringList &pieces : r->m_extra->addedPieces)
                pieces.clear();
            if (updated.erase(r->key()))
                --pending[size_t(r->m_entity->entityIndex)];
        }
        r->m_new = true;
        inserted.push_back(r);
        ++pending[size_t(r->m_entity->entityIndex)];
    }
    for (const auto &[r, fields] : q.updated) {
        if (!held(r) || r->m_new)
            continue;
        for (int field : fields)
            markDirty(r.get(), field, -1);
    }
    for (const RecordKey &k : q.deleted)
        if (deleted.insert(k).second)
            ++pending[size_t(k.entity)];
    for (const auto &link : q.links)
        if (!link.first.first->m_deleted && !link.first.second->m_deleted)
            links.push_back(link);
    noteChange();
    if (!failure)
        failure = *error; // the first says why: a later one may only follow from it
    failureClearsAt.reset();
    ++failedSaves;
    scheduleRetry();
    writeStateChanged();
    settleWaiters(ticket, error);
}

void ContextImpl::settleWaiters(quint64 ticket, const std::optional<StoreError> &error)
{
    if (writtenWaiters.empty())
        return;
    std::vector<WrittenWaiter> settled;
    for (auto it = writtenWaiters.begin(); it != writtenWaiters.end();) {
        // Saves are written in the order they were queued: a failure settles every waiter that
        // counted on it, and a waiter is done once nothing it counted on is left.
        const bool failedHere = error && ticket <= it->upTo;
        const bool nothingLeft = queuedSaves.empty() || queuedSaves.begin()->first > it->upTo;
        if (failedHere || nothingLeft) {
            settled.push_back(std::move(*it));
            it = writtenWaiters.erase(it);
        } else {
            ++it;
        }
    }
    // Nothing of this context is touched from here: a waiter may destroy it.
    const std::optional<StoreError> failure = error;
    for (WrittenWaiter &w : settled)
        w.done(failure && ticket <= w.upTo ? failure : std::nullopt);
}

bool ContextImpl::isGoneHere(const RecordKey &key) const
{
    return deleted.count(key) || (!queuedDeletes.empty() && queuedDeletes.count(key));
}

QVariant ContextImpl::storedLink(SaveRun &run, Record *r, const FieldDesc &f)
{
    const qint64 pk = detail::linkedPk(r, f.index);
    if (!pk)
        return {};
    const RecordKey k { f.target->entityIndex, pk };
    if (isGoneHere(k))
        return {};
    if (run.verified.count(k))
        return QVariant::fromValue<qint64>(pk);
    auto it = identity.find(k);
    if (it != identity.end())
        if (auto t = it->second.lock())
            // New here, or queued for the writer and not written yet.
            if ((t->m_new || inFlight.count(k)) && !t->m_deleted) {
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
    std::vector<QString> sqls(container->schema.entities().size());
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
        QString &sql = sqls[size_t(e.entityIndex)];
        if (sql.isEmpty()) {
            QStringList marks;
            for (size_t c = 0; c <= cols.size(); ++c)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(e.table), container->derived->selectLists[size_t(e.entityIndex)],
                           marks.join(QLatin1Char(',')));
        }
        if (run.queued) {
            StatementWrite w { sql, {}, {}, {}, {} };
            w.values.reserve(cols.size() + 1);
            w.values.emplace_back(ValueKind::Integer, QVariant::fromValue<qint64>(r->m_pk));
            for (size_t c = 0; c < cols.size(); ++c) {
                const FieldDesc &f = e.fields[size_t(cols[c])];
                if (f.kind == FieldKind::ToOne) {
                    QVariant key = storedLink(run, r.get(), f);
                    w.values.emplace_back(ValueKind::Integer, key);
                    run.changes.linked.push_back({ r->key(), f.index, key.isValid() ? key.toLongLong() : 0 });
                    r->m_values[size_t(f.index)] = std::move(key);
                } else {
                    w.values.emplace_back(f.valueKind, r->m_values[size_t(f.index)]);
                }
            }
            run.queued->statements.push_back(std::move(w));
            run.changes.inserted.push_back(r->key());
            continue;
        }
        sqlite3_stmt *&stmt = statements[size_t(e.entityIndex)];
        if (!stmt)
            stmt = conn->statement(sql);
        sqlite3_bind_int64(stmt, 1, r->m_pk);
        if (run.scratch.size() < cols.size())
            run.scratch.resize(cols.size());
        for (size_t c = 0; c < cols.size(); ++c) {
            const FieldDesc &f = e.fields[size_t(cols[c])];
            if (f.kind == FieldKind::ToOne) {
                // The stored form of the link, kept now while the record is at hand.
                QVariant key = storedLink(run, r.get(), f);
                bindValue(stmt, int(c) + 2, ValueKind::Integer, key);
                run.changes.linked.push_back({ r->key(), f.index, key.isValid() ? key.toLongLong() : 0 });
                r->m_values[size_t(f.index)] = std::move(key);
            } else {
                bindValue(stmt, int(c) + 2, f.valueKind, r->m_values[size_t(f.index)], &run.scratch[c]);
            }
        }
        stepDone(*conn, stmt, "insert into ");
        run.changes.inserted.push_back(r->key());
    }
}

qsizetype ContextImpl::appendedTail(const Record &r, const FieldDesc &f)
{
    if (f.kind != FieldKind::Attribute || f.valueKind != ValueKind::Text || r.m_extra->storedLength.empty())
        return -1;
    const qsizetype stored = r.m_extra->storedLength[size_t(f.index)];
    const QVariant &value = r.m_values[size_t(f.index)];
    if (stored < kAppendFrom || value.userType() != QMetaType::QString)
        return -1;
    return stored <= static_cast<const QString *>(value.constData())->size() ? stored : -1;
}

// What a text grew by since the store's `tail` characters, for the writer: the pieces as they were
// added when they make it up (no copy here), else a copy of it.
QVariant ContextImpl::addedText(const Record &r, const FieldDesc &f, qsizetype tail)
{
    const QString &text = *static_cast<const QString *>(r.m_values[size_t(f.index)].constData());
    const QStringList &pieces = r.m_extra->addedPieces[size_t(f.index)];
    qsizetype added = 0;
    for (const QString &piece : pieces)
        added += piece.size();
    if (added == text.size() - tail && pieces.size() > 0)
        return QVariant(pieces);
    return QVariant(text.mid(tail));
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
        // What the other contexts are told the texts grew by, to add it to theirs.
        ChangeSet::Updated told { key, fields, {} };
        std::vector<ChangeSet::Linked> linked;
        if (run.queued || run.backgroundKeys.count(key)) {
            StatementWrite w { sql, {}, key, fields, {} };
            for (size_t i = 0; i < fields.size(); ++i) {
                const FieldDesc &f = e.fields[size_t(fields[i])];
                w.appended.push_back(tails[i] >= 0);
                if (f.kind == FieldKind::ToOne) {
                    w.values.emplace_back(ValueKind::Integer, storedLink(run, r.get(), f));
                    const QVariant &stored = w.values.back().second;
                    linked.push_back({ key, f.index, stored.isValid() ? stored.toLongLong() : 0 });
                } else if (tails[i] >= 0) {
                    w.values.emplace_back(f.valueKind, addedText(*r, f, tails[i]));
                    told.appended.push_back({ f.index, tails[i], w.values.back().second, -1 });
                } else {
                    w.values.emplace_back(f.valueKind, r->m_values[size_t(f.index)]);
                }
            }
            w.values.emplace_back(ValueKind::Integer, QVariant::fromValue<qint64>(r->m_pk));
            if (run.queued) {
                run.queued->statements.push_back(std::move(w));
                run.changes.updated.push_back(std::move(told));
                run.changes.linked.insert(run.changes.linked.end(), linked.begin(), linked.end());
                continue;
            }
            // A write of its own, after the transaction: the other contexts hear of it once written.
            auto written = std::make_shared<ChangeSet>();
            written->updated.push_back(std::move(told));
            written->linked = std::move(linked);
            SaveWrite job;
            job.statements.push_back(std::move(w));
            job.changes = std::move(written);
            job.context = serial;
            job.ticket = ++lastTicket;
            run.background.emplace_back(std::move(job), r);
            continue;
        }
        sqlite3_stmt *stmt = conn->statement(sql);
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldDesc &f = e.fields[size_t(fields[i])];
            if (f.kind == FieldKind::ToOne) {
                const QVariant stored = storedLink(run, r.get(), f);
                bindValue(stmt, int(i) + 1, ValueKind::Integer, stored);
                linked.push_back({ key, f.index, stored.isValid() ? stored.toLongLong() : 0 });
            } else if (tails[i] >= 0) {
                const QVariant added(
                    static_cast<const QString *>(r->m_values[size_t(f.index)].constData())->mid(tails[i]));
                bindValue(stmt, int(i) + 1, f.valueKind, added);
                told.appended.push_back({ f.index, tails[i], added, -1 });
            } else {
                bindValue(stmt, int(i) + 1, f.valueKind, r->m_values[size_t(f.index)]);
            }
        }
        sqlite3_bind_int64(stmt, int(fields.size()) + 1, r->m_pk);
        stepDone(*conn, stmt, "update ");
        run.changes.updated.push_back(std::move(told));
        run.changes.linked.insert(run.changes.linked.end(), linked.begin(), linked.end());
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
        const QString sql = info.second
            ? QStringLiteral("INSERT OR IGNORE INTO %1 (\"a\", \"b\") VALUES (?, ?)")
                  .arg(quoted(joinOwner.joinTable))
            : QStringLiteral("DELETE FROM %1 WHERE \"a\" = ? AND \"b\" = ?").arg(quoted(joinOwner.joinTable));
        run.changes.links.push_back({ &joinOwner, a, b, info.second });
        if (run.queued) {
            run.queued->statements.push_back({ sql,
                                               { { ValueKind::Integer, QVariant::fromValue<qint64>(a) },
                                                 { ValueKind::Integer, QVariant::fromValue<qint64>(b) } },
                                               {},
                                               {},
                                               {} });
            continue;
        }
        sqlite3_stmt *stmt = conn->statement(sql);
        sqlite3_bind_int64(stmt, 1, a);
        sqlite3_bind_int64(stmt, 2, b);
        stepDone(*conn, stmt, "link");
    }
}

// The store's foreign keys clear or cascade what points at the deleted rows.
void ContextImpl::writeDeletes(SaveRun &run)
{
    for (const auto &k : deleted) {
        const EntityDesc &e = container->entity(k.entity);
        const QString sql = QStringLiteral("DELETE FROM %1 WHERE \"_pk\" = ?").arg(quoted(e.table));
        run.changes.deleted.push_back(k);
        if (run.queued) {
            run.queued->statements.push_back(
                { sql, { { ValueKind::Integer, QVariant::fromValue<qint64>(k.pk) } }, {}, {}, {} });
            continue;
        }
        sqlite3_stmt *stmt = conn->statement(sql);
        sqlite3_bind_int64(stmt, 1, k.pk);
        stepDone(*conn, stmt, "delete from ");
    }
}

// Written: the pending changes become the saved state.
void ContextImpl::markSaved()
{
    auto clearDirty = [](Record *r) {
        if (r->m_extra) {
            r->m_extra->anyDirty = false;
            std::fill(r->m_extra->dirty.begin(), r->m_extra->dirty.end(), false);
            for (QStringList &pieces : r->m_extra->addedPieces)
                pieces.clear();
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
    for (const auto &[key, count] : queuedDeletes)
        ++pending[size_t(key.entity)];
}

void ContextImpl::publishChanges(std::shared_ptr<const ChangeSet> changes)
{
    container->broadcast(serial, std::move(changes));
}

} // namespace corvane::store
