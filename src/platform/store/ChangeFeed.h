#pragma once

#include <QtGlobal>

#include <functional>

namespace corvane::store {

// One change of one row of an entity, as its context hears of it: its own pending inserts,
// deletes (cascades included) and field writes, and the saves of other contexts merged into it,
// for rows it holds and rows it never loaded alike.
struct EntityChange {
    enum class Kind { Inserted, Deleted, Changed };
    Kind kind = Kind::Changed;
    // 0 for a Changed of rows the store cannot name: a link cleared in the file because its
    // target was deleted (every row of the entity may have a new value in `field`).
    qint64 pk = 0;
    int field = -1; // Changed: the field written
    bool merged = false; // from another context's save
};

namespace detail {
struct FeedObserver {
    quint64 id = 0;
    int entity = -1;
    std::function<void(const EntityChange &)> callback;
};
} // namespace detail

} // namespace corvane::store
