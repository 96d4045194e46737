#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <optional>

namespace corvane {

// Where an automation run does its work; stored as its integer.
enum class WorkspaceCreationMode : qint64 { simple = 0, newBranch = 1, worktree = 2 };

inline qint64 rawValue(WorkspaceCreationMode mode)
{
    return static_cast<qint64>(mode);
}

inline std::optional<WorkspaceCreationMode> workspaceCreationModeFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<WorkspaceCreationMode>(raw);
}

inline size_t qHash(WorkspaceCreationMode mode, size_t seed = 0)
{
    return ::qHash(rawValue(mode), uint(seed));
}

} // namespace corvane
