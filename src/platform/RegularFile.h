#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The outcome of reading one whole file. `reason` is a sentence for the user ("It is not a regular
// file."), set whenever the read failed.
struct RegularFileRead {
    enum class Failure { none, cannotOpen, notRegularFile, tooLarge, readFailed };

    Failure failure = Failure::none;
    QByteArray bytes;
    QString reason;

    bool ok() const { return failure == Failure::none; }
};

// Reads a whole regular file of at most `maxBytes` bytes. The open never blocks (a FIFO opens at
// once), and what was opened must be a regular file: FIFOs, devices such as /dev/zero and folders,
// also behind a symbolic link, are refused before anything is read. Never reads more than
// `maxBytes` + 1 bytes, so a file that grows while it is read is refused too.
RegularFileRead readRegularFile(const QString &path, qint64 maxBytes);
// The same for a path given as its bytes (a name that is not UTF-8 has no QString).
RegularFileRead readRegularFileAt(const QByteArray &path, qint64 maxBytes);

// The UTF-8 byte-order mark some editors put before a file's text.
inline constexpr char utf8ByteOrderMark[] = "\xEF\xBB\xBF";
// Whether the regular file at `path` begins with it; false when it cannot be read. Reads three
// bytes and never blocks on a FIFO.
bool beginsWithUtf8ByteOrderMark(const QString &path);

// "10 MB" for whole mebibytes, else "1234 bytes".
QString byteLimitText(qint64 bytes);

} // namespace corvane
