/*
 * Ties callbacks to records and sources, with a token holding each registration's lifetime.
 * Observing a record adds an entry to that record's own observer list, and the returned token
 * removes it by id. trackAccess() puts a list on a per-thread stack while its body runs; the note
 * functions append each read to the lists there, and the result can go to the access-list
 * observe(), which registers once per record or source. The receiver overloads add a second way to
 * end: the QObject's destruction.
 */
#include "platform/store/Observation.h"

#include "platform/store/StoreInternal.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_map>

namespace corvane::store {

namespace detail {

thread_local bool g_tracking = false;
namespace {
// Innermost last. These point at local lists in running trackAccess() calls, so each must be
// popped before its call returns or throws.
thread_local std::vector<AccessList *> t_trackers;
std::atomic<quint64> g_observerIds { 1 };
} // namespace

void noteAccess(const Record *record, int field)
{
    // Held weakly, so a list of reads keeps no record alive. The cast is there because a const
    // record would give a weak_ptr to const.
    auto self = const_cast<Record *>(record)->weak_from_this();
    // Goes to every list, not just the innermost, so an outer trackAccess() also sees what a
    // nested one read. Repeats are kept here and dropped in observe().
    for (auto *list : t_trackers)
        list->push_back({ self, field, {} });
}

void noteSourceAccess(const std::shared_ptr<corvane::detail::SourceState> &source)
{
    for (auto *list : t_trackers) {
        FieldAccess a;
        a.source = source;
        list->push_back(std::move(a));
    }
}

} // namespace detail

namespace {

// Ends `inner` when `receiver` goes, or when the returned token does.
ObservationToken boundTo(QObject *receiver, ObservationToken inner)
{
    if (!receiver)
        return inner;
    // Both the connection and the returned token must reach the move-only inner token, hence the
    // shared holder. Whichever cancels second finds it empty.
    auto shared = std::make_shared<ObservationToken>(std::move(inner));
    const QMetaObject::Connection connection
        = QObject::connect(receiver, &QObject::destroyed, [shared] { shared->cancel(); });
    return ObservationToken([shared, connection] {
        QObject::disconnect(connection);
        shared->cancel();
    });
}

} // namespace

ObservationToken::ObservationToken(std::function<void()> cancel)
    : m_cancel(std::move(cancel))
{
}

ObservationToken::ObservationToken(ObservationToken &&other) noexcept
    : m_cancel(std::move(other.m_cancel))
{
    // A moved-from std::function has an unspecified value; clearing it keeps the source's
    // destructor from ending the observation that just moved.
    other.m_cancel = nullptr;
}

ObservationToken &ObservationToken::operator=(ObservationToken &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_cancel = std::move(other.m_cancel);
        other.m_cancel = nullptr;
    }
    return *this;
}

ObservationToken::~ObservationToken()
{
    cancel();
}

void ObservationToken::cancel()
{
    if (m_cancel) {
        // Emptied before the call, so a cancel() that re-enters from the callback does nothing and
        // the callback runs once.
        auto c = std::move(m_cancel);
        m_cancel = nullptr;
        c();
    }
}

ObservationToken observe(const Ref<Record> &record, std::vector<FieldId> fields,
                         std::function<void(int field)> callback, ChangePhase phase)
{
    if (!record)
        return {};
    auto observer = std::make_shared<detail::Observer>();
    observer->id = detail::g_observerIds.fetch_add(1);
    for (const auto &f : fields)
        observer->fields.push_back(f.index);
    observer->phase = phase;
    observer->callback = std::move(callback);
    detail::extraOf(record.get()).observers.push_back(observer);
    // The token owns neither record nor observer: once the record is gone there is no list left to
    // clean.
    std::weak_ptr<Record> weak = record;
    const quint64 id = observer->id;
    return ObservationToken([weak, id] {
        if (auto r = weak.lock()) {
            auto &list = detail::extraOf(r.get()).observers;
            list.erase(std::remove_if(list.begin(), list.end(), [id](const auto &o) { return o->id == id; }),
                       list.end());
        }
    });
}

ObservationToken observe(const Ref<Record> &record, std::vector<FieldId> fields, QObject *receiver,
                         std::function<void(int field)> callback, ChangePhase phase)
{
    // The guard also covers a change that arrives while the receiver is being destroyed.
    const QPointer<QObject> guard = receiver;
    ObservationToken inner = observe(
        record, std::move(fields),
        [guard, bound = receiver != nullptr, callback = std::move(callback)](int field) {
            if (!bound || guard)
                callback(field);
        },
        phase);
    return boundTo(receiver, std::move(inner));
}

AccessList trackAccess(const std::function<void()> &body)
{
    AccessList list;
    detail::t_trackers.push_back(&list);
    const bool was = detail::g_tracking;
    detail::g_tracking = true;
    try {
        body();
    } catch (...) {
        detail::t_trackers.pop_back();
        // With nested calls, the inner exit leaves one list on the stack and the flag true; the
        // outermost exit restores what it found.
        detail::g_tracking = was || !detail::t_trackers.empty();
        throw;
    }
    detail::t_trackers.pop_back();
    detail::g_tracking = was || !detail::t_trackers.empty();
    return list;
}

ObservationToken observe(const AccessList &accesses, std::function<void()> onChange)
{
    // Group the fields per record.
    std::vector<std::pair<Ref<Record>, std::vector<FieldId>>> groups;
    // A render may read thousands of records (a long transcript): find a record's group by index.
    std::unordered_map<const Record *, size_t> groupOf;
    std::vector<std::shared_ptr<corvane::detail::SourceState>> sources;
    for (const auto &a : accesses) {
        if (auto s = a.source.lock()) {
            if (std::find(sources.begin(), sources.end(), s) == sources.end())
                sources.push_back(std::move(s));
            continue;
        }
        // An access whose source has died also ends here: its record is empty, so it is skipped.
        auto r = a.record.lock();
        if (!r)
            continue;
        // Reads of A.1, B.2, A.3 give A index 0 with {1, 3} and B index 1 with {2}. The groups
        // hold strong references, so no address in the map can be reused meanwhile.
        const auto [at, added] = groupOf.try_emplace(r.get(), groups.size());
        if (added)
            groups.push_back({ r, {} });
        auto &fields = groups[at->second].second;
        if (std::none_of(fields.begin(), fields.end(), [&](FieldId f) { return f.index == a.field; }))
            fields.push_back(a.field);
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(onChange));
    auto tokens = std::make_shared<std::vector<ObservationToken>>();
    for (auto &g : groups)
        tokens->push_back(observe(g.first, g.second, [shared](int) { (*shared)(); }));
    for (const auto &s : sources)
        tokens->push_back(corvane::detail::observeSource(s, [shared] { (*shared)(); }));
    // Destroying the tokens cancels each one, which ends all the registrations together.
    return ObservationToken([tokens] { tokens->clear(); });
}

ObservationToken observe(const AccessList &accesses, QObject *receiver, std::function<void()> onChange)
{
    const QPointer<QObject> guard = receiver;
    ObservationToken inner
        = observe(accesses, [guard, bound = receiver != nullptr, onChange = std::move(onChange)] {
              if (!bound || guard)
                  onChange();
          });
    return boundTo(receiver, std::move(inner));
}

} // namespace corvane::store
