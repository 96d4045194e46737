#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace corvane {

// The outcome of replacing one file. `reason` is the system's own ("No space left on device"),
// set whenever the write failed.
struct AtomicFileWrite {
    enum class Failure { none, cannotOpen, writeFailed, commitFailed };

    Failure failure = Failure::none;
    QString reason;

    bool ok() const { return failure == Failure::none; }
};

// Replaces the file at `path` by `bytes` through a temporary file beside it. The write counts only
// when every byte reached the disk (each write checked, then synced) before the temporary file
// takes the old one's place; otherwise the temporary file is dropped and the old file stays as it
// was. A symbolic link is kept and its target replaced. `permissions`, when given, are the new
// file's; otherwise an existing file's are kept.
AtomicFileWrite writeFileAtomically(const QString &path, const QByteArray &bytes,
                                    std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace corvane
