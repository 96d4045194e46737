#include "platform/Trash.h"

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

// "name.txt", then "name-2.txt", "name-3.txt", ...
QString candidateName(const QFileInfo &item, int attempt)
{
    if (attempt == 1)
        return item.fileName();
    const QString base = item.completeBaseName();
    const QString suffix = item.suffix();
    if (base.isEmpty() || suffix.isEmpty())
        return QStringLiteral("%1-%2").arg(item.fileName(), QString::number(attempt));
    return QStringLiteral("%1-%2.%3").arg(base, QString::number(attempt), suffix);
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
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    const QDir trash(QDir(data).filePath(QStringLiteral("Trash")));
    if (!PrivateFiles::makeFolder(trash.filePath(QStringLiteral("files")))
        || !PrivateFiles::makeFolder(trash.filePath(QStringLiteral("info"))))
        return std::nullopt;

    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(source, "/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const QString name = candidateName(item, attempt);
        const QString infoPath
            = trash.filePath(QStringLiteral("info/") + name + QStringLiteral(".trashinfo"));
        const QString target = trash.filePath(QStringLiteral("files/") + name);
        // The info file is made first and exclusively: it claims the name (as the layout asks).
        const int fd
            = ::open(QFile::encodeName(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = writeAll(fd, info);
        ::close(fd);
        struct stat existing;
        if (!written || ::lstat(QFile::encodeName(target).constData(), &existing) == 0) {
            ::unlink(QFile::encodeName(infoPath).constData());
            if (!written)
                return std::nullopt;
            continue;
        }
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
            return target;
        const int error = errno;
        ::unlink(QFile::encodeName(infoPath).constData());
        if (error != EXDEV)
            return std::nullopt;
        break;
    }
    // Another volume: its own trash, when it has one.
    QString where;
    if (!QFile::moveToTrash(source, &where))
        return std::nullopt;
    return where;
}

} // namespace corvane
