#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

struct GitWorktree {
    QUrl path; // file URL of the worktree's folder
    std::optional<QString> branch; // without "refs/heads/"; none when detached
    bool isLocked = false;

    bool operator==(const GitWorktree &) const = default;
};

} // namespace corvane
