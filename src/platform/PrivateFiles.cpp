#include "platform/PrivateFiles.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// chmod only when the mode differs: the folder of a store is checked on every open.
bool ensureMode(const QByteArray &path, mode_t mode)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    if ((st.st_mode & 07777) == mode)
        return true;
    if (::chmod(path.constData(), mode) == 0)
        return true;
    clog("Files") << "Could not make" << QFile::decodeName(path) << "private:" << std::strerror(errno);
    return false;
}

} // namespace

bool PrivateFiles::makeFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (!QFileInfo(clean).isDir()) {
        // Create from the first missing parent down, each one owner-only.
        QStringList missing;
        for (QString p = clean; !p.isEmpty() && !QFileInfo::exists(p); p = QFileInfo(p).path()) {
            missing.prepend(p);
            if (p == QFileInfo(p).path())
                break;
        }
        for (const QString &p : missing) {
            const QByteArray native = QFile::encodeName(p);
            if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST) {
                clog("Files") << "Could not create" << p << ":" << std::strerror(errno);
                return false;
            }
            ensureMode(native, kFolderMode); // mkdir's mode passes through the umask
        }
    }
    return QFileInfo(clean).isDir() && ensureMode(QFile::encodeName(clean), kFolderMode);
}

bool PrivateFiles::restrictFile(const QString &path, bool createIfMissing)
{
    const QByteArray native = QFile::encodeName(path);
    if (createIfMissing) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            ::fchmod(fd, kFileMode); // the umask may have taken more than asked
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) {
            clog("Files") << "Could not create" << path << ":" << std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return !createIfMissing; // nothing to restrict
    if (!S_ISREG(st.st_mode))
        return false; // never follow a link or change a device
    return ensureMode(native, kFileMode);
}

} // namespace corvane
