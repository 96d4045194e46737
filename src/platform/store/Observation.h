#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/Record.h"

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace corvane::detail {
struct SourceState; // of an ObservableSource
}

namespace corvane::store {

// Unregisters its observation when destroyed (or on cancel()). Move-only.
class ObservationToken
{
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> cancel);
    ObservationToken(ObservationToken &&other) noexcept;
    ObservationToken &operator=(ObservationToken &&other) noexcept;
    ObservationToken(const ObservationToken &) = delete;
    ObservationToken &operator=(const ObservationToken &) = delete;
    ~ObservationToken();

    void cancel();
    bool isActive() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// Calls `callback(field)` around every change of one of `fields` of `record` (all fields when
// empty): an attribute write, a to-one change, a to-many change on either side, a change merged
// from another context's save, and the record's deletion (every field). Runs on the record's thread.
[[nodiscard]] ObservationToken observe(const Ref<Record> &record, std::vector<FieldId> fields,
                                       std::function<void(int field)> callback,
                                       ChangePhase phase = ChangePhase::DidChange);
// The same, ending also when `receiver` is destroyed, like a Qt connection context (may be null).
[[nodiscard]] ObservationToken observe(const Ref<Record> &record, std::vector<FieldId> fields, QObject *receiver,
                                       std::function<void(int field)> callback,
                                       ChangePhase phase = ChangePhase::DidChange);

// The fields a piece of code read, collected with trackAccess().
struct FieldAccess {
    std::weak_ptr<Record> record;
    int field = -1;
    std::weak_ptr<corvane::detail::SourceState> source; // set instead of `record` for an ObservableSource
};
using AccessList = std::vector<FieldAccess>;

// Runs `body` and returns every stored field and observable source it read (derived properties
// included, since they read stored fields). Nested tracking is allowed.
AccessList trackAccess(const std::function<void()> &body);

// Calls `onChange` after any change of any field in `accesses`, until the token dies.
[[nodiscard]] ObservationToken observe(const AccessList &accesses, std::function<void()> onChange);
// The same, ending also when `receiver` is destroyed (may be null).
[[nodiscard]] ObservationToken observe(const AccessList &accesses, QObject *receiver, std::function<void()> onChange);

namespace detail {
void noteSourceAccess(const std::shared_ptr<corvane::detail::SourceState> &source);
}

} // namespace corvane::store

namespace corvane::detail {
store::ObservationToken observeSource(const std::shared_ptr<SourceState> &state, std::function<void()> onChange);
}
