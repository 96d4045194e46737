#pragma once

#include <QString>

#include <optional>

namespace corvane {

// One changed, untracked, ignored or unmerged file of a status listing.
struct GitFileStatus {
    // Raw values are git's one-letter codes.
    enum class GitStatus { added, modified, deleted, renamed, copied, untracked, ignored, unmerged };

    QString path; // relative to the repository root, unquoted
    GitStatus status = GitStatus::modified;
    bool hasUnstagedChanges = false;

    bool operator==(const GitFileStatus &) const = default;

    static std::optional<GitStatus> statusFromRawValue(QStringView raw);
    static QString rawValue(GitStatus status);
};

} // namespace corvane
