/*
 * Reads small regular files whole, under a byte limit, and reports failures as a kind plus a
 * sentence for the user. Both readers open the path without blocking, then check the type on the
 * open descriptor before reading from it. The size from fstat() only sizes the buffer and refuses
 * early; the limit is enforced by counting what read() delivers. Descriptor closes the file on
 * every return path.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

RegularFileRead failed(RegularFileRead::Failure failure, QString reason)
{
    RegularFileRead result;
    result.failure = failure;
    result.reason = std::move(reason);
    return result;
}

// The full stop makes the system's text a sentence, as `reason` promises: "No such file or
// directory."
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

RegularFileRead tooLarge(qint64 maxBytes)
{
    return failed(
        RegularFileRead::Failure::tooLarge,
        QStringLiteral("It is larger than %1, the most that is read at once.").arg(byteLimitText(maxBytes)));
}

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, by then perhaps belonging to another
    // file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

QString byteLimitText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // 10485760 gives "10 MB", while 1048577 is no whole multiple and gives "1048577 bytes". The
    // lower bound keeps 0 from becoming "0 MB".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MB").arg(bytes / mebibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

RegularFileRead readRegularFile(const QString &path, qint64 maxBytes)
{
    return readRegularFileAt(QFile::encodeName(path), maxBytes);
}

RegularFileRead readRegularFileAt(const QByteArray &encoded, qint64 maxBytes)
{
    // Non-blocking, so opening a FIFO without a writer returns at once instead of waiting.
    const Descriptor fd(::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return failed(RegularFileRead::Failure::cannotOpen, systemReason(errno));

    // Judge what was opened, not the path: the path may have changed in between.
    struct stat info {
    };
    // errno is turned into text while the return value is built, before Descriptor's destructor
    // calls close(), which could overwrite it.
    if (::fstat(fd.get(), &info) != 0)
        return failed(RegularFileRead::Failure::readFailed, systemReason(errno));
    if (!S_ISREG(info.st_mode))
        return failed(RegularFileRead::Failure::notRegularFile, QStringLiteral("It is not a regular file."));
    if (info.st_size > maxBytes)
        return tooLarge(maxBytes);

    RegularFileRead result;
    // One byte past the limit is enough to prove a file too large without reading the rest.
    const qint64 cap = maxBytes + 1;
    // The spare byte lets the end of the file show without growing the buffer: a 40-byte file gets
    // 41 bytes, the first read fills 40 and the next returns 0.
    result.bytes.resize(int(std::min<qint64>(std::max<qint64>(info.st_size, 0) + 1, cap)));
    qint64 filled = 0;
    while (filled < cap) {
        // Reached when the file holds more than fstat() reported. With size 0 and maxBytes 10000
        // the buffer goes from 1 to 4098 to 10001 bytes, where the cap stops it.
        if (filled == result.bytes.size())
            result.bytes.resize(int(std::min<qint64>(cap, filled * 2 + 4096)));
        const ssize_t count
            = ::read(fd.get(), result.bytes.data() + filled, size_t(result.bytes.size() - filled));
        if (count < 0) {
            // A signal interrupted the call before it read anything, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return failed(RegularFileRead::Failure::readFailed, systemReason(errno));
        }
        if (count == 0)
            break;
        filled += count;
    }
    // True only when the loop stopped at the cap, as with a file that grew after fstat().
    if (filled > maxBytes)
        return tooLarge(maxBytes);
    result.bytes.truncate(int(filled));
    return result;
}

bool beginsWithUtf8ByteOrderMark(const QString &path)
{
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {
    };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Without the literal's terminating NUL, which leaves three bytes.
    constexpr qsizetype size = sizeof(utf8ByteOrderMark) - 1;
    char start[size];
    qsizetype filled = 0;
    while (filled < size) {
        const ssize_t count = ::read(fd.get(), start + filled, size_t(size - filled));
        if (count < 0 && errno == EINTR)
            continue;
        // A file that ends before three bytes cannot hold the mark, and a read error is answered
        // the same way.
        if (count <= 0)
            return false;
        filled += count;
    }
    return std::memcmp(start, utf8ByteOrderMark, size_t(size)) == 0;
}

} // namespace corvane
