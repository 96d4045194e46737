/*
 * Finds, reads and saves a project's CLAUDE.md files and automatic memory notes. Reads pass
 * through readMemoryFile, so the scan lists just what the editor can open. Saving goes through
 * writeMemoryFileUnlessChanged, which compares stamps before writeMemoryFile resolves links and
 * replaces the file. No state is kept here, so the caller has to hold the stamp from a read or a
 * write and pass it to the next save.
 */
#include "ui/overview/MemoryFiles.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "ui/overview/OverviewRules.h"

#include <QDir>
#include <QFileInfo>

namespace corvane::overview {

std::optional<QString> readMemoryFile(const QString &path)
{
    const RegularFileRead read = readRegularFile(path, memoryFileMaxBytes);
    if (!read.ok())
        return std::nullopt;
    return decodeUtf8(read.bytes);
}

QList<MemoryFileInfo> scanMemoryFiles(const QString &projectPath, const QString &home)
{
    using Source = MemoryFileInfo::MemorySource;
    QList<MemoryFileInfo> files;
    // Skips a path that cannot be read, so a missing file is no error. The id is new on each scan
    // and cannot match a file across scans.
    const auto consider = [&files](const QString &path, const QString &name, Source source) {
        const std::optional<QString> text = readMemoryFile(path);
        if (!text)
            return;
        files.append({ QUuid::createUuid(), name, QUrl::fromLocalFile(path), source, memoryPreview(*text) });
    };
    // Trailing slashes go first: "/work/app/" becomes "/work/app", since autoMemoryFolderName
    // works from this very text.
    const QString project = QDir::cleanPath(projectPath);
    consider(project + QStringLiteral("/CLAUDE.md"), QStringLiteral("CLAUDE.md"), Source::project);
    consider(project + QStringLiteral("/.claude/CLAUDE.md"), QStringLiteral(".claude/CLAUDE.md"), Source::project);
    consider(home + QStringLiteral("/.claude/CLAUDE.md"), QStringLiteral("CLAUDE.md"), Source::global);
    const QString memory
        = home + QStringLiteral("/.claude/projects/") + autoMemoryFolderName(project) + QStringLiteral("/memory");
    consider(memory + QStringLiteral("/MEMORY.md"), QStringLiteral("MEMORY.md"), Source::autoMemory);
    // The filter is wide and unsorted; consider drops the entries that cannot be read, and a
    // missing folder gives an empty list.
    const QStringList entries
        = QDir(memory).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDir::Unsorted);
    for (const QString &entry : entries) {
        if (isAutoMemoryNote(entry))
            consider(memory + QLatin1Char('/') + entry, entry, Source::autoMemory);
    }
    return files;
}

MemoryFileRead readMemoryFileWithStamp(const QString &path)
{
    auto [text, stamp] = readWithStamp(path, [&path] { return readMemoryFile(path); });
    return { std::move(text), stamp };
}

std::optional<QString> writeMemoryFile(const QString &path, const QString &text)
{
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // Replace the file the link points to, not the link.
        target = info.canonicalFilePath();
        // A dangling link has no canonical path, so the target it states is used and the write
        // goes there.
        if (target.isEmpty())
            target = info.symLinkTarget();
    }
    // The text is read without the file's byte-order mark; the file keeps it.
    QByteArray bytes = text.toUtf8();
    if (beginsWithUtf8ByteOrderMark(target))
        bytes.prepend(utf8ByteOrderMark);
    const AtomicFileWrite written = writeFileAtomically(target, bytes);
    switch (written.failure) {
    case AtomicFileWrite::Failure::none:
        break;
    case AtomicFileWrite::Failure::cannotOpen:
        return QStringLiteral("The file could not be opened for writing: %1").arg(written.reason);
    case AtomicFileWrite::Failure::writeFailed:
        return QStringLiteral("The file could not be written: %1").arg(written.reason);
    case AtomicFileWrite::Failure::commitFailed:
        return QStringLiteral("The file could not be saved: %1").arg(written.reason);
    }
    return std::nullopt;
}

MemoryFileWriteResult writeMemoryFileUnlessChanged(const QString &path, const QString &text,
                                                   const std::optional<MemoryFileStamp> &expected)
{
    using Outcome = MemoryFileWriteResult::Outcome;
    const std::optional<MemoryFileStamp> onDisk = memoryFileStamp(path);
    // With no expected stamp, a file that exists counts as changed. The stamp now on disk goes
    // back with the refusal.
    if (onDisk && onDisk != expected)
        return { Outcome::changedOnDisk, onDisk, QString() };
    if (std::optional<QString> failure = writeMemoryFile(path, text))
        return { Outcome::failed, std::nullopt, std::move(*failure) };
    // Stamped again, since the write replaced the file; this is the value to expect at the next
    // save.
    return { Outcome::written, memoryFileStamp(path), QString() };
}

} // namespace corvane::overview
