#include "ui/foundation/TrackedCells.h"

#include <algorithm>

namespace corvane::ui {

TrackedCells::TrackedCells(std::function<void(const void *key)> changed)
    : m_changed(std::make_shared<std::function<void(const void *)>>(std::move(changed)))
{
}

QVariant TrackedCells::read(const void *key, int role, const std::function<QVariant()> &compute)
{
    auto &row = m_rows[key];
    if (std::find(row.roles.begin(), row.roles.end(), role) != row.roles.end())
        return compute();
    QVariant value;
    const auto reads = store::trackAccess([&] { value = compute(); });
    row.roles.push_back(role);
    // The tokens die with this object, so the callback never outlives it.
    row.tokens.push_back(store::observe(reads, [this, key] { (*m_changed)(key); }));
    return value;
}

} // namespace corvane::ui
