#pragma once

#include <QString>

namespace corvane {

// One entry of the stash list; `id` is N of stash@{N}.
struct GitStash {
    int id = 0;
    QString message;

    bool operator==(const GitStash &) const = default;
};

} // namespace corvane
