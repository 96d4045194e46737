#pragma once

#include "platform/store/Observation.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane::ui {

// The cells of a model's rows, read under tracking: the first read of a role of a row records what
// it read. A change of any of it marks the row; in the next turn each marked row is forgotten (so
// its next read tracks again) and handed to `refresh` once. Keys are the rows' records or nodes;
// nothing runs after `owner` is gone.
class TrackedCells
{
public:
    TrackedCells(QObject *owner, std::function<void(const void *key)> refresh);

    QVariant read(const void *key, int role, const std::function<QVariant()> &compute);
    // The row left the model.
    void forget(const void *key);

private:
    struct Row {
        std::vector<int> roles;
        std::vector<store::ObservationToken> tokens;
    };
    void changed(const void *key);
    void refreshChanged();

    QPointer<QObject> m_owner;
    std::function<void(const void *)> m_refresh;
    std::unordered_map<const void *, Row> m_rows;
    std::unordered_set<const void *> m_changed;
    bool m_scheduled = false;
};

} // namespace corvane::ui
