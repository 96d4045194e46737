#pragma once

#include <QByteArray>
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
    // The bytes of a name that is not valid UTF-8, as it is on disk; empty for any other name.
    // Such a `path` spells the odd bytes "\xFF" for reading and may name another file.
    QByteArray rawPath;
    QByteArray rawOriginalPath;

    // The names as they are on disk: what git and the file system are given.
    QByteArray pathBytes() const { return rawPath.isEmpty() ? path.toUtf8() : rawPath; }
    std::optional<QByteArray> originalPathBytes() const
    {
        if (!originalPath)
            return std::nullopt;
        return rawOriginalPath.isEmpty() ? originalPath->toUtf8() : rawOriginalPath;
    }
    // No QString names the file, so nothing that opens files by such a name can reach it.
    bool hasRawName() const { return !rawPath.isEmpty(); }

    bool operator==(const GitFileStatus &) const = default;

    static std::optional<GitStatus> statusFromRawValue(QStringView raw);
    static QString rawValue(GitStatus status);
};

} // namespace corvane
