#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// What tells one version of a file on disk from another: its modification time, size and inode
// (an atomic save makes a new one). Follows a symbolic link.
struct FileStamp {
    qint64 modifiedNs = 0;
    qint64 size = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};

// None when nothing is at `path`.
std::optional<FileStamp> fileStamp(const QString &path);

// What `read` made of the file, with the stamp of the very version it read. A file that changed
// while it was read is read again; when it keeps changing, the stamp from before the last read is
// kept, which the next change on disk tells apart.
template<class Read> auto readWithStamp(const QString &path, Read read)
{
    // A tool that writes in steps leaves short quiet spells; a slow machine needs more tries to
    // land a read inside one.
    constexpr int attempts = 20;
    std::optional<FileStamp> stamp = fileStamp(path);
    auto result = read();
    for (int attempt = 1; attempt < attempts; ++attempt) {
        const std::optional<FileStamp> after = fileStamp(path);
        if (after == stamp)
            break;
        stamp = after;
        result = read();
    }
    return std::pair { std::move(result), stamp };
}

} // namespace corvane
