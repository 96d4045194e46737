#pragma once

#include "platform/store/ChangeFeed.h"
#include "platform/store/Observation.h"
#include "platform/store/Predicate.h"
#include "platform/store/Record.h"
#include "platform/store/StoreError.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::store {

class ModelContainer;

// An untyped fetch request (FetchDescriptor<R> without the type).
struct FetchRequest {
    const EntityDesc *entity = nullptr;
    PredicateNodePtr predicate;
    std::vector<std::pair<int, bool>> sortBy; // field, ascending
    std::optional<int> limit;
    int offset = 0;
};

// A scratch pad of records over the store, used on the thread that made it. It holds one object
// per row (fetching a row twice gives the same object), keeps every changed record until it is
// saved, and merges the saves of other contexts into the records it holds.
class ModelContext
{
public:
    ~ModelContext();
    ModelContext(const ModelContext &) = delete;
    ModelContext &operator=(const ModelContext &) = delete;

    // Inserts a new record (and the new records linked to it); it gets its primary key now.
    template<class T> Ref<T> insert(const Ref<T> &record)
    {
        insertRecord(record);
        return record;
    }
    void insertRecord(const Ref<Record> &record);

    // Deletes a record, applying the delete rules at once; saved with the next save().
    void remove(const Ref<Record> &record);

    // Records matching the descriptor, with this context's unsaved inserts, changes and deletes
    // taken into account. Throws StoreError.
    template<class T> std::vector<Ref<T>> fetch(const FetchDescriptor<T> &descriptor = FetchDescriptor<T>())
    {
        auto rows = fetchRecords(request(descriptor));
        std::vector<Ref<T>> out;
        out.reserve(rows.size());
        for (auto &r : rows)
            out.push_back(std::static_pointer_cast<T>(std::move(r)));
        return out;
    }
    template<class T>
    Ref<T> fetchFirst(const Predicate<T> &predicate, std::vector<SortDescriptor<T>> sortBy = {})
    {
        FetchDescriptor<T> d { predicate, std::move(sortBy), 1, 0 };
        auto rows = fetchRecords(request(d));
        return rows.empty() ? nullptr : std::static_pointer_cast<T>(rows.front());
    }
    template<class T> int fetchCount(const FetchDescriptor<T> &descriptor = FetchDescriptor<T>())
    {
        return countRecords(request(descriptor));
    }

    std::vector<Ref<Record>> fetchRecords(const FetchRequest &request);
    int countRecords(const FetchRequest &request);

    // How SQLite reads the rows of a fetch with nothing pending, one line per step of its plan
    // ("SEARCH Message USING INDEX ...", "USE TEMP B-TREE FOR ORDER BY"). Throws StoreError.
    template<class T> QStringList queryPlan(const FetchDescriptor<T> &descriptor)
    {
        return queryPlan(request(descriptor));
    }
    QStringList queryPlan(const FetchRequest &request);

    // Writes every pending change in one transaction. On failure nothing is written, the changes
    // stay pending and StoreError is thrown; a context of the application's thread saves them
    // again by itself after a while (1 s, then longer, up to 5 s), and at once when a save of
    // another context reaches the store. While another program
    // holds the store for longer than the wait, the save is handed to the store's writer, which
    // writes it once the store is let go, whether or not this context is still there. The update
    // of a very large row (a long streamed reply) is written after save returns, in order with the
    // other writes of that row; should it fail, its fields are pending again and are saved again
    // as above. A save never throws the failure of an earlier one: see writeFailure().
    void save();
    // Why what was saved here has not all reached the store: the failure of a save whose changes
    // are pending again, until a later save has written them; else, while saves made here wait for
    // another program that holds the store, why they wait. Empty when everything is written.
    std::optional<StoreError> writeFailure() const;
    // Calls `callback` on this context's thread when writeFailure() may have changed, until the
    // token dies.
    ObservationToken observeWriteFailure(std::function<void()> callback);
    // Calls `done` on this context's thread, once every save made here so far has reached the
    // store, or with the error of the first of them that failed (its changes are pending here
    // again). A save made on the main thread while another writer holds the store returns before
    // it is written. `done` may destroy this context.
    void whenWritten(std::function<void(const std::optional<StoreError> &)> done);
    bool hasChanges() const;
    // UTF-8 bytes of text every save in the process has handed to the store since start: a text
    // that only grew adds what it grew by. For tests and benchmarks.
    static qint64 textBytesWritten();

    // The main context saves by itself shortly after a change and when the application quits.
    bool autosaveEnabled() const;
    void setAutosaveEnabled(bool enabled);

    ModelContainer &container() const;

    // The change feed of one entity: `callback` hears every insert, delete and field write of its
    // rows in this context and in saves merged from others, until the token dies. A failed save
    // changes nothing, so it says nothing.
    ObservationToken observeEntity(const EntityDesc &entity, std::function<void(const EntityChange &)> callback);
    template<class T> ObservationToken observeEntity(std::function<void(const EntityChange &)> callback)
    {
        return observeEntity(T::schemaEntity(), std::move(callback));
    }
    // The record of a row by key, loading it if this context does not hold it; null when the row
    // is gone or deleted here. Throws StoreError.
    Ref<Record> recordForKey(const RecordKey &key);
    // Whether the calling thread is the one this context belongs to.
    bool isOnOwnThread() const;
    // Alive as long as this context; queries and models hold it weakly to know it is still there.
    std::weak_ptr<void> lifetime() const;

    // A fetch's predicate and order applied to one record in memory, as fetch() applies them to
    // pending changes.
    static bool matches(const FetchRequest &request, const Record &record);
    static bool sortsBefore(const FetchRequest &request, const Record &a, const Record &b);
    template<class T> static FetchRequest requestFor(const FetchDescriptor<T> &descriptor)
    {
        return request(descriptor);
    }

private:
    friend class ModelContainer;
    friend class ContextImpl;
    explicit ModelContext(std::unique_ptr<ContextImpl> impl);

    template<class T> static FetchRequest request(const FetchDescriptor<T> &d)
    {
        FetchRequest r;
        r.entity = &T::schemaEntity();
        r.predicate = d.predicate.node();
        for (const auto &s : d.sortBy)
            r.sortBy.emplace_back(s.field, s.ascending);
        r.limit = d.limit;
        r.offset = d.offset;
        return r;
    }

    std::unique_ptr<ContextImpl> d;
};

} // namespace corvane::store
