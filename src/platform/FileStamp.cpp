/*
 * Reads a file's stamp with a single stat call; any failure of that call gives no stamp.
 */
#include "platform/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace corvane {

std::optional<FileStamp> fileStamp(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
    return FileStamp { qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, qint64(info.st_size),
                       quint64(info.st_ino) };
}

} // namespace corvane
