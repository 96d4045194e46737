#pragma once

#include "platform/FileStamp.h"
#include "ui/overview/OverviewValues.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane::overview {

// The memory files of a project in their five places, in order: the project's CLAUDE.md and
// .claude/CLAUDE.md, the home folder's .claude/CLAUDE.md, then MEMORY.md and the other notes of
// the automatic memory folder. Only regular UTF-8 files of at most 4 MiB are listed. Reads files:
// call it off the main thread.
QList<MemoryFileInfo> scanMemoryFiles(const QString &projectPath, const QString &home);

// The text of one memory file, as the editor opens it; none when it cannot be read as above.
std::optional<QString> readMemoryFile(const QString &path);

using MemoryFileStamp = FileStamp;
// None when nothing is at `path`.
inline std::optional<MemoryFileStamp> memoryFileStamp(const QString &path)
{
    return fileStamp(path);
}

// A memory file's text with the stamp of the very version that was read, so a later change is
// told from it. A file that changed while it was read is read again; when it keeps changing, the
// stamp from before the read is kept, which the next change on disk tells apart. Reads a file:
// call it off the main thread.
struct MemoryFileRead {
    std::optional<QString> text;
    std::optional<MemoryFileStamp> stamp;
};
MemoryFileRead readMemoryFileWithStamp(const QString &path);

// Writes `text` as UTF-8 in place of the file, atomically, through a symbolic link to its target,
// after the byte-order mark the file began with, if any.
// Returns a sentence for the user when it failed.
std::optional<QString> writeMemoryFile(const QString &path, const QString &text);

// What writing the open memory file came to.
struct MemoryFileWriteResult {
    enum class Outcome { written, changedOnDisk, failed };
    Outcome outcome = Outcome::written;
    // The stamp of the file as written.
    std::optional<MemoryFileStamp> stamp;
    // Why it failed, for the user.
    QString reason;
};
// Writes `text` as writeMemoryFile does, unless another program wrote the file since the version
// stamped `expected` was read or written here; a file removed meanwhile is written again. Writes a
// file: call it off the main thread.
MemoryFileWriteResult writeMemoryFileUnlessChanged(const QString &path, const QString &text,
                                                   const std::optional<MemoryFileStamp> &expected);

} // namespace corvane::overview
