#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// The desktop's trash (the freedesktop.org layout in the data folder), so that what the app throws
// away can be restored from the file manager.
class Trash
{
public:
    // Moves the item at `path` (a symbolic link itself, never its target) to the trash and returns
    // where it went; none when it could not be trashed, and then the item is where it was. The
    // trash is made when missing. An item on another volume than the data folder goes to that
    // volume's trash when it has one.
    static std::optional<QString> moveToTrash(const QString &path);
    // The same for a path given as its bytes (a name that is not UTF-8 has no QString); returns
    // where it went, readably. An item on another volume whose path is not UTF-8 is not trashed.
    static std::optional<QString> moveBytesToTrash(const QByteArray &path);
};

} // namespace corvane
