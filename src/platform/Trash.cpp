#include "platform/Trash.h"

#include "platform/PathBytes.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// "name.txt", then "name-2.txt", "name-3.txt", ... (as bytes: the name may not be UTF-8)
QByteArray candidateName(const QByteArray &fileName, int attempt)
{
    if (attempt == 1)
        return fileName;
    const QByteArray number = QByteArray::number(attempt);
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return fileName + '-' + number;
    return fileName.left(dot) + '-' + number + fileName.mid(dot);
}

enum class Outcome { moved, failed, otherVolume };

// Moves `source` (an absolute path's bytes) into the data folder's trash.
Outcome moveIntoTrash(const QByteArray &source, QString *where)
{
    struct stat item;
    if (source.isEmpty() || ::lstat(source.constData(), &item) != 0)
        return Outcome::failed;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return Outcome::failed;
    const QDir trash(QDir(data).filePath(QStringLiteral("Trash")));
    if (!PrivateFiles::makeFolder(trash.filePath(QStringLiteral("files")))
        || !PrivateFiles::makeFolder(trash.filePath(QStringLiteral("info"))))
        return Outcome::failed;

    const QByteArray info = "[Trash Info]\nPath=" + source.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
    const QByteArray fileName = source.mid(source.lastIndexOf('/') + 1);
    const QByteArray infoFolder = QFile::encodeName(trash.filePath(QStringLiteral("info"))) + '/';
    const QByteArray filesFolder = QFile::encodeName(trash.filePath(QStringLiteral("files"))) + '/';
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const QByteArray name = candidateName(fileName, attempt);
        const QByteArray infoPath = infoFolder + name + ".trashinfo";
        const QByteArray target = filesFolder + name;
        // The info file is made first and exclusively: it claims the name (as the layout asks).
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Outcome::failed;
        }
        const bool written = writeAll(fd, info);
        ::close(fd);
        struct stat existing;
        if (!written || ::lstat(target.constData(), &existing) == 0) {
            ::unlink(infoPath.constData());
            if (!written)
                return Outcome::failed;
            continue;
        }
        if (::rename(source.constData(), target.constData()) == 0) {
            *where = readableBytes(target);
            return Outcome::moved;
        }
        const int error = errno;
        ::unlink(infoPath.constData());
        return error == EXDEV ? Outcome::otherVolume : Outcome::failed;
    }
    return Outcome::failed;
}

QByteArray absoluteBytes(const QByteArray &path)
{
    if (path.startsWith('/'))
        return path;
    return QFile::encodeName(QDir::currentPath()) + '/' + path;
}

// Into the data folder's trash or, for an item on another volume, that volume's own trash when it
// has one, through Qt's, which takes a QString: `readable` is the same path as one, if it has one.
std::optional<QString> trashItem(const QByteArray &source, const std::optional<QString> &readable)
{
    QString where;
    switch (moveIntoTrash(source, &where)) {
    case Outcome::moved:
        return where;
    case Outcome::failed:
        return std::nullopt;
    case Outcome::otherVolume:
        break;
    }
    if (!readable || !QFile::moveToTrash(*readable, &where))
        return std::nullopt;
    return where;
}

} // namespace

// Our own move rather than QFile::moveToTrash alone: without the data folder Qt "succeeds" by
// moving the item into "files" under the current folder, and it writes the original path into
// the info file unescaped, so a name with a line break or a "%" cannot be restored.
std::optional<QString> Trash::moveToTrash(const QString &path)
{
    const QFileInfo item(path);
    if (!item.exists() && !item.isSymLink())
        return std::nullopt;
    const QString source = item.absoluteFilePath();
    return trashItem(QFile::encodeName(source), source);
}

std::optional<QString> Trash::moveBytesToTrash(const QByteArray &path)
{
    const QByteArray source = absoluteBytes(path);
    // Only a UTF-8 path has a QString for another volume's trash.
    return trashItem(source,
                     isValidUtf8(source) ? std::optional<QString>(QString::fromUtf8(source)) : std::nullopt);
}

} // namespace corvane
