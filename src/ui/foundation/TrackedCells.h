#pragma once

#include "platform/store/Observation.h"

#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvane::ui {

// The cells of a model's rows, read under tracking: the first read of a role of a row records what
// it read; a change of any of it calls `changed(key)` once and forgets the row's reads, so the next
// read tracks again. Keys are the rows' records (or nodes).
class TrackedCells
{
public:
    explicit TrackedCells(std::function<void(const void *key)> changed);

    QVariant read(const void *key, int role, const std::function<QVariant()> &compute);
    void forget(const void *key) { m_rows.erase(key); }
    void clear() { m_rows.clear(); }

private:
    struct Row {
        std::vector<int> roles;
        std::vector<store::ObservationToken> tokens;
    };
    std::shared_ptr<std::function<void(const void *)>> m_changed;
    std::unordered_map<const void *, Row> m_rows;
};

} // namespace corvane::ui
