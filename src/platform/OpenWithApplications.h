#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvane {

// An installed desktop application that declares it opens some file type.
struct DesktopApplication {
    QString name; // the entry's Name
    QString desktopFile; // the .desktop file's path
    bool operator==(const DesktopApplication &) const = default;
};

// The freedesktop MIME associations: which installed applications (.desktop entries that list a
// type in MimeType=) open a file. Reading walks folders and files: call it off the main thread.
class OpenWithApplications
{
public:
    // Entries of `applicationFolders` (searched in order; an earlier folder's entry of the same
    // name wins) that open one of `mimeTypes`, hidden ones left out, sorted by name.
    static QList<DesktopApplication> forMimeTypes(const QStringList &mimeTypes,
                                                  const QStringList &applicationFolders);
    // For a file: its MIME type and the types it derives from, over the user's and the system's
    // application folders.
    static QList<DesktopApplication> forFile(const QString &path);
    // The same for a path given as its bytes (a name that is not UTF-8 has no QString).
    static QList<DesktopApplication> forFileAt(const QByteArray &path);
    // Opens the file with the application (`gio launch`, the path as one argument, no shell).
    static bool launch(const DesktopApplication &application, const QString &path);
    // The same for a file: URL, which may hold a name's bytes that no QString path holds.
    static bool launchURL(const DesktopApplication &application, const QUrl &url);
};

} // namespace corvane
