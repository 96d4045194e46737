#include "ui/foundation/TrackedCells.h"

#include <algorithm>

namespace corvane::ui {

TrackedCells::TrackedCells(QObject *owner, std::function<void(const void *key)> refresh)
    : m_owner(owner)
    , m_refresh(std::move(refresh))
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
    row.tokens.push_back(store::observe(reads, [this, key] { changed(key); }));
    return value;
}

void TrackedCells::forget(const void *key)
{
    m_rows.erase(key);
    m_changed.erase(key);
}

void TrackedCells::changed(const void *key)
{
    m_changed.insert(key);
    if (m_scheduled || !m_owner)
        return;
    m_scheduled = true;
    // Queued on the owner: dropped if the owner (and so this) is destroyed first.
    QMetaObject::invokeMethod(m_owner.data(), [this] { refreshChanged(); }, Qt::QueuedConnection);
}

void TrackedCells::refreshChanged()
{
    m_scheduled = false;
    auto keys = std::move(m_changed);
    m_changed.clear();
    for (const void *key : keys) {
        m_rows.erase(key);
        m_refresh(key);
    }
}

} // namespace corvane::ui
