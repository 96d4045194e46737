/*
 * Keeps a list of records in step with a fetch request and works out the steps that turn one list
 * into another. The constructor fetches the first rows and follows the entity's change feed. A
 * reported change notes a touched key, or marks the result as broad, and queues one pass on the
 * event loop. The pass builds the next list, compares it with the current rows, stores it, and
 * then hands the diff to the subscribers. The rows, touched keys and flags are shared without
 * locks, so all of this belongs on the context's thread.
 */
#include "platform/store/Query.h"

#include "platform/Log.h"

#include <QThread>

#include <algorithm>
#include <unordered_map>

namespace corvane::store {

namespace {

// Indexes (into `values`) of one longest strictly increasing subsequence.
std::vector<size_t> longestIncreasing(const std::vector<int> &values)
{
    // The values at these indexes strictly increase, which the binary search relies on. For values
    // {2, 0, 1} the list goes {0}, {1}, {1, 2}, and the walk back from 2 gives the indexes {1, 2}.
    std::vector<size_t> tails; // index of the smallest tail of each length
    std::vector<size_t> previous(values.size(), size_t(-1));
    for (size_t i = 0; i < values.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&](size_t t, int v) { return values[t] < v; });
        // Links to the end of the best run one shorter. An element that starts a run keeps
        // size_t(-1), which ends the walk back; empty input starts at that mark and gives an empty
        // result.
        if (it != tails.begin())
            previous[i] = *(it - 1);
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<size_t> out;
    for (size_t i = tails.empty() ? size_t(-1) : tails.back(); i != size_t(-1); i = previous[i])
        out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

// Walks the predicate tree and adds its fields to those already marked in `out`, which is how
// onChange tells whether an unnamed change matters. Indexes outside `out` are skipped, and a null
// tree marks nothing.
void collectFields(const PredicateNode *n, std::vector<char> &out)
{
    if (!n)
        return;
    if (n->field >= 0 && size_t(n->field) < out.size())
        out[size_t(n->field)] = true;
    collectFields(n->a.get(), out);
    collectFields(n->b.get(), out);
}

} // namespace

// ---- QueryDiff --------------------------------------------------------------------------------

void QueryDiff::applyTo(std::vector<Ref<Record>> &rows) const
{
    // Descending order keeps the indexes still to come valid: taking out 3 does not shift row 1.
    for (int i : removed)
        rows.erase(rows.begin() + i);
    for (const auto &m : moved) {
        // `to` counts in the list after the erase: the move {0, 2} on a, b, c leaves b, c and then
        // gives b, c, a.
        Ref<Record> r = std::move(rows[size_t(m.from)]);
        rows.erase(rows.begin() + m.from);
        rows.insert(rows.begin() + m.to, std::move(r));
    }
    // Ascending order makes each index final, because whatever belongs before it is already in
    // place.
    for (const auto &[i, r] : inserted)
        rows.insert(rows.begin() + i, r);
}

QueryDiff QueryDiff::between(const std::vector<Ref<Record>> &before, const std::vector<Ref<Record>> &after,
                             const std::unordered_set<const Record *> &touched)
{
    QueryDiff diff;
    // Rows that stay at the same place at both ends need no hashing.
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    size_t tail = 0;
    // Stopping short of `head` keeps the two ends from overlapping: for equal lists the head takes
    // all rows and the tail stays 0.
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const size_t oldEnd = before.size() - tail;
    const size_t newEnd = after.size() - tail;

    // Rows are matched by address and expected once per list; for a repeated record, emplace would
    // keep only the first index.
    std::unordered_map<const Record *, int> newIndex;
    newIndex.reserve(newEnd - head);
    for (size_t j = head; j < newEnd; ++j)
        newIndex.emplace(after[j].get(), int(j));
    std::unordered_set<const Record *> old;
    old.reserve(oldEnd - head);
    std::vector<const Record *> survivors;
    std::vector<int> targets; // each survivor's index in `after`
    for (size_t i = head; i < oldEnd; ++i) {
        old.insert(before[i].get());
        auto it = newIndex.find(before[i].get());
        if (it == newIndex.end())
            continue;
        survivors.push_back(before[i].get());
        targets.push_back(it->second);
    }
    // Testing before the decrement lets the unsigned index stop at `head` even when that is 0.
    for (size_t i = oldEnd; i-- > head;)
        if (!newIndex.count(before[i].get()))
            diff.removed.push_back(int(i));

    // Survivors off the longest run already in order move, each right behind the row that
    // precedes it in the new order (placed before it, by going in that order).
    const auto keep = longestIncreasing(targets);
    std::vector<char> fixed(survivors.size(), false);
    for (size_t k : keep)
        fixed[k] = true;
    if (keep.size() < survivors.size()) {
        std::vector<size_t> order(survivors.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return targets[a] < targets[b]; });
        // A working copy that replays the moves, since each one shifts the positions the next must
        // use. It starts without the removed rows, because applyTo takes those out before it moves
        // anything.
        std::vector<const Record *> current(survivors);
        auto position = [&](const Record *r) {
            return int(std::find(current.begin(), current.end(), r) - current.begin());
        };
        for (size_t n = 0; n < order.size(); ++n) {
            const size_t k = order[n];
            if (fixed[k])
                continue;
            const int from = position(survivors[k]);
            current.erase(current.begin() + from);
            // Looked up after the erase, so it is already the index that Move::to asks for. The
            // predecessor has its final neighbours before it by now, whether it was kept or moved.
            const int to = n == 0 ? 0 : position(survivors[order[n - 1]]) + 1;
            current.insert(current.begin() + to, survivors[k]);
            // These positions count from the end of the common head, so `head` is added to index
            // the whole list.
            if (from != to)
                diff.moved.push_back({ from + int(head), to + int(head) });
        }
    }
    for (size_t j = head; j < newEnd; ++j)
        if (!old.count(after[j].get()))
            diff.inserted.emplace_back(int(j), after[j]);
    // Rows in the common head or tail were there before without being in `old`, which covers the
    // middle alone. A touched row that is new is reported as inserted and not also as changed.
    if (!touched.empty())
        for (size_t j = 0; j < after.size(); ++j)
            if (touched.count(after[j].get()) && (j < head || j >= newEnd || old.count(after[j].get())))
                diff.changed.push_back(int(j));
    return diff;
}

// ---- QueryCore --------------------------------------------------------------------------------

QueryCore::QueryCore(ModelContext &context, FetchRequest request)
    : m_context(context)
    , m_contextAlive(context.lifetime())
    , m_request(std::move(request))
    , m_receiver(std::make_unique<QObject>())
    , m_subscribers(std::make_shared<std::vector<Subscriber>>())
{
    m_relevantFields.assign(m_request.entity->fields.size(), false);
    collectFields(m_request.predicate.get(), m_relevantFields);
    for (const auto &[field, ascending] : m_request.sortBy)
        if (field >= 0 && size_t(field) < m_relevantFields.size())
            m_relevantFields[size_t(field)] = true;
    // Off the thread, the query stays empty with an error and never follows the feed.
    if (!checkThread("made")) {
        m_error = StoreError(StoreError::Kind::Failed, QStringLiteral("A query was made off its context's thread"));
        return;
    }
    // Observed before the fetch, so that no change falls between the two. The feed also stays
    // after a failed fetch, letting the next change that counts try again.
    m_feed = m_context.observeEntity(*m_request.entity, [this](const EntityChange &c) { onChange(c); });
    try {
        m_rows = m_context.fetchRecords(m_request);
    } catch (const StoreError &e) {
        clog("Store") << "A live query of" << m_request.entity->name << "could not fetch:" << e.description();
        m_error = e;
        m_broad = true;
    }
}

QueryCore::~QueryCore() = default;

bool QueryCore::checkThread(const char *what) const
{
    if (m_context.isOnOwnThread())
        return true;
    clog("Store") << "A live query of" << m_request.entity->name << "was" << what
                  << "off its context's thread; ignored";
    Q_ASSERT_X(false, "QueryCore", "a query is used on its context's thread only");
    return false;
}

int QueryCore::indexOf(const Record *record) const
{
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [record](const auto &r) { return r.get() == record; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

ObservationToken QueryCore::subscribe(std::function<void(const QueryDiff &)> callback)
{
    const quint64 id = m_nextSubscriber++;
    m_subscribers->push_back({ id, std::move(callback) });
    std::weak_ptr<std::vector<Subscriber>> weak = m_subscribers;
    // The token holds the list weakly, so it may outlive the query. It finds its entry by id
    // because positions shift as others leave.
    return ObservationToken([weak, id] {
        if (auto list = weak.lock())
            list->erase(std::remove_if(list->begin(), list->end(), [id](const auto &s) { return s.id == id; }),
                        list->end());
    });
}

void QueryCore::onChange(const EntityChange &change)
{
    if (change.pk == 0) {
        // Rows the store cannot name changed `field`: only a fresh fetch can tell which.
        if (change.field < 0 || size_t(change.field) >= m_relevantFields.size()
            || !m_relevantFields[size_t(change.field)])
            return;
        m_broad = true;
    } else {
        // No check of the field here: a touched row is reported as changed even when neither the
        // predicate nor the order reads that field.
        m_touched.insert(change.pk);
    }
    schedule();
}

void QueryCore::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        m_receiver.get(),
        [this] {
            // flush may have run the pass already; the queued call then finds nothing to do.
            if (m_scheduled)
                pass();
        },
        Qt::QueuedConnection);
}

void QueryCore::flush()
{
    if (m_scheduled && checkThread("flushed"))
        pass();
}

std::vector<Ref<Record>> QueryCore::reevaluate(std::unordered_set<const Record *> &touched)
{
    const int entity = m_request.entity->entityIndex;
    // With a limit or an offset, one changed row can push others over the edge of the window, and
    // rows outside it are not held here to fill the gap.
    const bool broad = m_broad || m_request.limit || m_request.offset > 0 || m_touched.size() > kBroadChangeRows;
    if (broad) {
        auto next = m_context.fetchRecords(m_request);
        for (const auto &r : m_rows)
            if (m_touched.count(r->primaryKey()))
                touched.insert(r.get());
        return next;
    }
    std::vector<Ref<Record>> candidates;
    for (qint64 pk : m_touched) {
        auto r = m_context.recordForKey({ entity, pk });
        // A key with no record yields no candidate and is left out of `kept` too, so its row drops
        // out of the list.
        if (!r)
            continue;
        touched.insert(r.get());
        if (ModelContext::matches(m_request, *r))
            candidates.push_back(std::move(r));
    }
    auto before = [this](const Ref<Record> &a, const Ref<Record> &b) {
        return ModelContext::sortsBefore(m_request, *a, *b);
    };
    std::sort(candidates.begin(), candidates.end(), before);
    std::vector<Ref<Record>> kept;
    kept.reserve(m_rows.size());
    // Touched rows leave their old places and return only as candidates. What remains is still in
    // order, as the merge requires. With rows 1, 2, 3 and keys 2 and 5 touched, `kept` is 1, 3,
    // and 2 comes back only if it still matches.
    for (const auto &r : m_rows)
        if (!m_touched.count(r->primaryKey()))
            kept.push_back(r);
    std::vector<Ref<Record>> next;
    next.reserve(kept.size() + candidates.size());
    std::merge(kept.begin(), kept.end(), candidates.begin(), candidates.end(), std::back_inserter(next), before);
    return next;
}

void QueryCore::pass()
{
    // Cleared first, so that a change made in a subscriber's callback can queue another pass.
    m_scheduled = false;
    // Must come before any use of m_context, a plain reference that dangles once the context is
    // gone.
    if (m_contextAlive.expired()) {
        m_touched.clear();
        return;
    }
    std::unordered_set<const Record *> touched;
    std::vector<Ref<Record>> next;
    try {
        next = reevaluate(touched);
    } catch (const StoreError &e) {
        clog("Store") << "A live query of" << m_request.entity->name
                      << "kept its last rows; re-reading failed:" << e.description();
        m_error = e;
        m_broad = true; // the next change reads everything again
        m_touched.clear();
        return;
    }
    m_error.reset();
    m_touched.clear();
    m_broad = false;
    QueryDiff diff = QueryDiff::between(m_rows, next, touched);
    // Stored before the callbacks run, so that a subscriber reading records() finds the list its
    // diff leads to.
    m_rows = std::move(next);
    if (diff.isEmpty())
        return;
    // A subscriber may end the query (or others' subscriptions): hold the list, check each id.
    auto subscribers = m_subscribers;
    std::vector<quint64> ids;
    for (const auto &s : *subscribers)
        ids.push_back(s.id);
    // From here on only locals are used, since a callback may destroy the query. Subscribers added
    // meanwhile are not in `ids` and first hear the next diff.
    for (quint64 id : ids) {
        auto it = std::find_if(subscribers->begin(), subscribers->end(), [id](const auto &s) { return s.id == id; });
        if (it == subscribers->end())
            continue;
        // Called through a copy, because a callback that drops its own token erases the stored
        // function while it runs.
        auto callback = it->callback;
        callback(diff);
    }
}

} // namespace corvane::store
