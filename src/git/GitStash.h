#pragma once

#include <QString>

namespace corvane {

// One entry of the stash list; `id` is N of stash@{N}, which moves as stashes are pushed and
// dropped; `commitId` names the stash itself.
struct GitStash {
    int id = 0;
    QString message;
    QString commitId {};

    bool operator==(const GitStash &) const = default;
};

} // namespace corvane
