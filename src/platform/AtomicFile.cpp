#include "platform/AtomicFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace corvane {

namespace {

AtomicFileWrite failed(AtomicFileWrite::Failure failure, QString reason)
{
    AtomicFileWrite result;
    result.failure = failure;
    result.reason = reason.isEmpty() ? QStringLiteral("Unknown error") : std::move(reason);
    return result;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Straight to the descriptor: QSaveFile buffers small writes and its commit() neither checks
// the flush of that buffer nor stops the rename, so a full disk would leave an empty file.
std::optional<QString> writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return systemReason(errno);
        if (count == 0)
            return systemReason(EIO);
        written += count;
    }
    // A file system may take the bytes and only find out at the sync that it has no room.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return systemReason(errno);
    return std::nullopt;
}

} // namespace

AtomicFileWrite writeFileAtomically(const QString &path, const QByteArray &bytes,
                                    std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(AtomicFileWrite::Failure::cannotOpen, file.errorString());
    if (permissions && !file.setPermissions(*permissions)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(AtomicFileWrite::Failure::writeFailed, reason);
    }
    std::optional<QString> failure;
    if (const int fd = file.handle(); fd >= 0) {
        failure = writeAll(fd, bytes);
    } else if (file.write(bytes) != bytes.size() || !file.flush()) {
        failure = file.errorString();
    }
    if (failure) {
        file.cancelWriting();
        return failed(AtomicFileWrite::Failure::writeFailed, *failure);
    }
    if (!file.commit())
        return failed(AtomicFileWrite::Failure::commitFailed, file.errorString());
    return {};
}

} // namespace corvane
