#pragma once

#include <QString>

#include <optional>

namespace corvane {

// A local or remote-tracking branch as the branch pickers list it.
struct GitBranch {
    QString id; // equal to name
    QString name; // short name: "main", "origin/main"
    bool isCurrent = false;
    std::optional<QString> upstream;
    bool isRemote = false;

    bool operator==(const GitBranch &) const = default;
};

} // namespace corvane
