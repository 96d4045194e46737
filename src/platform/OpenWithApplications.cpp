/*
 * Finds the installed applications that can open a file and starts one through gio. A file's MIME
 * type is widened with its aliases and ancestors, then matched against the types each .desktop
 * entry lists. forFile() and forFileAt() differ only in how they determine the type; both end in
 * forMimeTypes(), which reads the folders afresh on each call and keeps no state.
 */
#include "platform/OpenWithApplications.h"

#include "platform/PathBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {
constexpr qint64 maxEntryBytes = 1024 * 1024;

struct Entry {
    QString name;
    QStringList mimeTypes;
    bool hidden = false;
};

// The [Desktop Entry] group's keys that matter here; an unreadable or oversized file gives none.
std::optional<Entry> readEntry(const QString &path)
{
    QFile file(path);
    if (file.size() > maxEntryBytes || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    Entry entry;
    // Other groups may repeat keys such as Name, so only lines below the main header count, and a
    // new header ends it.
    bool inMainGroup = false;
    bool isApplication = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // Drops lines without "=" and those with an empty key. The first "=" splits the line, so a
        // value may contain more of them.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // The whole key must match, so a translated "Name[de]" does not replace the plain name.
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("MimeType"))
            entry.mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden"))
                 && value == QLatin1String("true"))
            entry.hidden = true;
    }
    if (!isApplication || entry.name.isEmpty())
        return std::nullopt;
    return entry;
}
} // namespace

QList<DesktopApplication> OpenWithApplications::forMimeTypes(const QStringList &mimeTypes,
                                                             const QStringList &applicationFolders)
{
    const QSet<QString> wanted(mimeTypes.cbegin(), mimeTypes.cend());
    QSet<QString> seenIds;
    QList<DesktopApplication> found;
    for (const QString &folder : applicationFolders) {
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The desktop-file id: the path below the folder, "/" as "-".
            const QString id
                = QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(id))
                continue;
            // Recorded before the entry is read, so a hidden or unreadable entry in an earlier
            // folder also masks the same id in later ones. For example, "sub/edit.desktop" and
            // "sub-edit.desktop" share the id "sub-edit.desktop".
            seenIds.insert(id);
            const auto entry = readEntry(path);
            if (!entry || entry->hidden)
                continue;
            const bool opens = std::any_of(entry->mimeTypes.cbegin(), entry->mimeTypes.cend(),
                                           [&](const QString &type) { return wanted.contains(type); });
            if (opens)
                found.append(DesktopApplication { entry->name, path });
        }
    }
    // The path breaks ties between equal names, which keeps the order independent of how the
    // folders were walked.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.name == b.name ? a.desktopFile < b.desktopFile : a.name < b.name;
    });
    return found;
}

namespace {
QList<DesktopApplication> forMimeType(const QMimeType &type)
{
    // Ancestors let an application that lists only text/plain open the more specific text types
    // derived from it.
    QStringList types { type.name() };
    types += type.aliases();
    types += type.allAncestors();
    return OpenWithApplications::forMimeTypes(types,
                                              QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}
} // namespace

QList<DesktopApplication> OpenWithApplications::forFile(const QString &path)
{
    return forMimeType(QMimeDatabase().mimeTypeForFile(path));
}

QList<DesktopApplication> OpenWithApplications::forFileAt(const QByteArray &path)
{
    // Judged by the name's readable spelling and the content read by the bytes, never by what
    // the spelling might name.
    const QString name = readableBytes(path.mid(path.lastIndexOf('/') + 1));
    const QMimeDatabase types;
    // stat() follows symbolic links, so a link is judged by its target.
    struct stat info;
    const bool found = ::stat(path.constData(), &info) == 0;
    if (found && S_ISDIR(info.st_mode))
        return forMimeType(types.mimeTypeForName(QStringLiteral("inode/directory")));
    QFile file;
    // Only regular files are opened for their content. Should the path turn into a FIFO after
    // stat(), O_NONBLOCK keeps open() from waiting for a writer; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = found && S_ISREG(info.st_mode) ? ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
    // AutoCloseHandle gives the descriptor to the QFile, which closes it on return. If this open
    // fails, the descriptor is still ours and is closed below.
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return forMimeType(types.mimeTypeForFileNameAndData(name, &file));
    if (fd >= 0)
        ::close(fd);
    // Reached for missing, special or unopenable items: MatchExtension looks at the name alone and
    // does not touch the disk.
    return forMimeType(types.mimeTypeForFile(name, QMimeDatabase::MatchExtension));
}

// True means the gio process started, not that the application opened the file. It is false when
// gio is not found in PATH.
bool OpenWithApplications::launch(const DesktopApplication &application, const QString &path)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return false;
    QProcess process;
    process.setProgram(gio);
    process.setArguments({ QStringLiteral("launch"), application.desktopFile, path });
    return process.startDetached();
}

// Full encoding keeps a byte such as 0xFF as "%FF", so the argument is plain ASCII.
bool OpenWithApplications::launchURL(const DesktopApplication &application, const QUrl &url)
{
    // gio takes a URI where it takes a path, and hands the application the bytes it names.
    return launch(application, url.toString(QUrl::FullyEncoded));
}

} // namespace corvane
