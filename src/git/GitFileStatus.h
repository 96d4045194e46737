#pragma once

#include <QString>

#include <optional>

namespace corvane {

// One changed, untracked, ignored or unmerged file of a status listing.
struct GitFileStatus {
    // Raw values are git's one-letter codes.
    enum class GitStatus { added, modified, deleted, renamed, copied, untracked, ignored, unmerged };

    GitFileStatus() = default;
    GitFileStatus(QString path, GitStatus status, bool hasUnstagedChanges,
                  std::optional<QString> originalPath = std::nullopt)
        : path(std::move(path))
        , status(status)
        , hasUnstagedChanges(hasUnstagedChanges)
        , originalPath(std::move(originalPath))
    {
    }

    QString path; // relative to the repository root, unquoted
    GitStatus status = GitStatus::modified;
    bool hasUnstagedChanges = false;
    // The path before a rename or copy.
    std::optional<QString> originalPath;

    bool operator==(const GitFileStatus &) const = default;

    static std::optional<GitStatus> statusFromRawValue(QStringView raw);
    static QString rawValue(GitStatus status);
};

} // namespace corvane
