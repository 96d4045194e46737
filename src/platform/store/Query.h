#pragma once

#include "platform/store/ModelContext.h"

#include <QObject>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace corvane::store {

// How one list of records became the next, replayable step by step on a copy of the old list:
//   1. `removed`: take out the row at each index, in the order given (descending);
//   2. `moved`: for each move, take out the row at `from` and put it back at `to`, an index into
//      the list without it;
//   3. `inserted`: put each record at its index, in the order given (ascending);
//   4. `changed`: rows (final indexes, ascending) whose fields changed in place.
struct QueryDiff {
    struct Move {
        int from = 0;
        int to = 0;
    };
    std::vector<int> removed;
    std::vector<Move> moved;
    std::vector<std::pair<int, Ref<Record>>> inserted;
    std::vector<int> changed;

    bool isEmpty() const { return removed.empty() && moved.empty() && inserted.empty() && changed.empty(); }
    void applyTo(std::vector<Ref<Record>> &rows) const;

    // The steps from `before` to `after` (rows are the same records when they are the same row);
    // rows of `touched` that stay are reported changed.
    static QueryDiff between(const std::vector<Ref<Record>> &before, const std::vector<Ref<Record>> &after,
                             const std::unordered_set<const Record *> &touched = {});
};

// The untyped live query behind Query<T>: a fetch request held open on one context, following its
// entity's change feed. The changes of one event-loop turn are re-evaluated together in the next
// turn: from the touched rows alone (the predicate in memory, the store's order), or by a fresh
// fetch for broad changes. Used on its context's thread only; the context must outlive it (if it
// does not, the query stops following it).
class QueryCore
{
public:
    // More touched rows than this in one turn are answered by a fresh fetch.
    static constexpr size_t kBroadChangeRows = 512;

    QueryCore(ModelContext &context, FetchRequest request);
    ~QueryCore();
    QueryCore(const QueryCore &) = delete;
    QueryCore &operator=(const QueryCore &) = delete;

    const std::vector<Ref<Record>> &records() const { return m_rows; }
    int indexOf(const Record *record) const;
    ModelContext &context() const { return m_context; }
    const FetchRequest &request() const { return m_request; }
    // The last failure of a fetch; the rows are then the last good ones.
    const std::optional<StoreError> &lastError() const { return m_error; }

    // `callback` hears each non-empty diff, after the rows have taken it, until the token dies.
    ObservationToken subscribe(std::function<void(const QueryDiff &)> callback);

    bool isPassScheduled() const { return m_scheduled; }
    // Runs a scheduled pass now (benchmarks, and callers that cannot wait for the next turn).
    void flush();

private:
    struct Subscriber {
        quint64 id;
        std::function<void(const QueryDiff &)> callback;
    };

    bool checkThread(const char *what) const;
    void onChange(const EntityChange &change);
    void schedule();
    void pass();
    std::vector<Ref<Record>> reevaluate(std::unordered_set<const Record *> &touched);

    ModelContext &m_context;
    std::weak_ptr<void> m_contextAlive;
    FetchRequest m_request;
    std::vector<char> m_relevantFields; // fields the predicate or the order reads
    std::vector<Ref<Record>> m_rows;
    std::optional<StoreError> m_error;

    std::unordered_set<qint64> m_touched;
    bool m_broad = false;
    bool m_scheduled = false;
    std::unique_ptr<QObject> m_receiver; // scheduled passes die with it
    ObservationToken m_feed;
    std::shared_ptr<std::vector<Subscriber>> m_subscribers;
    quint64 m_nextSubscriber = 1;
};

// A fetch descriptor held open on a context: its records, in order, kept up to date.
//   store::Query<Chat> q(ctx, FetchDescriptor<Chat>(Chat::Keys::statusRaw == "active",
//                                                   {Chat::Keys::sortOrder.ascending()}));
//   auto token = q.subscribe([&](const QueryDiff &diff) { ... });
template<class T> class Query
{
public:
    explicit Query(ModelContext &context, const FetchDescriptor<T> &descriptor = FetchDescriptor<T>())
        : m_core(std::make_shared<QueryCore>(context, ModelContext::requestFor(descriptor)))
    {
    }

    int count() const { return int(m_core->records().size()); }
    Ref<T> at(int row) const { return std::static_pointer_cast<T>(m_core->records().at(size_t(row))); }
    std::vector<Ref<T>> rows() const
    {
        std::vector<Ref<T>> out;
        out.reserve(m_core->records().size());
        for (const auto &r : m_core->records())
            out.push_back(std::static_pointer_cast<T>(r));
        return out;
    }
    int indexOf(const Ref<T> &record) const { return m_core->indexOf(record.get()); }
    ObservationToken subscribe(std::function<void(const QueryDiff &)> callback)
    {
        return m_core->subscribe(std::move(callback));
    }
    void flush() { m_core->flush(); }
    const std::shared_ptr<QueryCore> &core() const { return m_core; }

private:
    std::shared_ptr<QueryCore> m_core;
};

} // namespace corvane::store
