#pragma once

#include "platform/store/Observation.h"

#include <functional>
#include <memory>

namespace corvane {

namespace detail {
struct SourceState;
}

// Makes any value observable the way stored fields are: a getter calls access(), which registers
// the source with every trackAccess() running on this thread; a setter calls notifyChanged() after
// a real change, and everything that read it hears of it. Owned by the object holding the value;
// observers outliving it simply hear nothing more. One thread (the owner's).
class ObservableSource
{
public:
    ObservableSource();
    ~ObservableSource();
    ObservableSource(const ObservableSource &) = delete;
    ObservableSource &operator=(const ObservableSource &) = delete;

    void access() const;
    void notifyChanged();
    // Calls `onChange` after every notifyChanged() until the token dies.
    store::ObservationToken observe(std::function<void()> onChange) const;

private:
    std::shared_ptr<detail::SourceState> m_state;
};

} // namespace corvane
