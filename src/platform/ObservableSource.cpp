/*
 * Keeps a source's observers in a shared SourceState and calls them when the value changes. Tokens
 * refer to that state weakly, while a running notification holds it strongly, so source, tokens
 * and callbacks may end in any order. There are no locks: all calls belong on one thread.
 */
#include "platform/ObservableSource.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace detail {
struct SourceState {
    struct Observer {
        quint64 id;
        std::function<void()> onChange;
    };
    std::vector<Observer> observers;
    // Grows with each registration and is never reused, so an old token cannot remove a newer
    // observer.
    quint64 nextId = 1;
};

store::ObservationToken observeSource(const std::shared_ptr<SourceState> &state, std::function<void()> onChange)
{
    const quint64 id = state->nextId++;
    state->observers.push_back({ id, std::move(onChange) });
    std::weak_ptr<SourceState> weak = state;
    return store::ObservationToken([weak, id] {
        if (auto s = weak.lock())
            s->observers.erase(std::remove_if(s->observers.begin(), s->observers.end(),
                                              [id](const auto &o) { return o.id == id; }),
                               s->observers.end());
    });
}
} // namespace detail

ObservableSource::ObservableSource()
    : m_state(std::make_shared<detail::SourceState>())
{
}

ObservableSource::~ObservableSource() = default;

void ObservableSource::access() const
{
    // Skips the registration work when no read is being tracked.
    if (store::detail::g_tracking)
        store::detail::noteSourceAccess(m_state);
}

void ObservableSource::notifyChanged()
{
    // Observers may come and go while they are called: call those present at the start, if still there.
    auto state = m_state;
    // With observers 1, 2 and 3, if 1 drops 2 and adds 4, this round calls 1 and 3 only.
    std::vector<quint64> ids;
    ids.reserve(state->observers.size());
    for (const auto &o : state->observers)
        ids.push_back(o.id);
    for (quint64 id : ids) {
        auto it = std::find_if(state->observers.begin(), state->observers.end(),
                               [id](const auto &o) { return o.id == id; });
        if (it == state->observers.end())
            continue;
        // Called through a copy because the callback may erase its own entry or make the vector
        // reallocate, destroying the function while it runs.
        auto onChange = it->onChange;
        onChange();
    }
}

store::ObservationToken ObservableSource::observe(std::function<void()> onChange) const
{
    return detail::observeSource(m_state, std::move(onChange));
}

} // namespace corvane
