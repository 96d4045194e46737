#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace corvane::libraryfiles {

// The user's home folder (overridable through AppPaths).
QString homeFolder();

// File-system path of a project folder given as a path or a file URL text, without a trailing "/".
QString normalizedFolderPath(const QString &path);

// File-system path of a project folder URL (not percent-encoded), without a trailing "/".
QString folderPath(const QUrl &url);
// The folders of a project list in order, each once.
QStringList uniqueFolderPaths(const QList<QUrl> &urls);

// The largest library file read whole.
inline constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

// Whether the entry at `path` stays in the folder that holds it: it is no symbolic link, or a
// link to something inside that same folder. A dangling link does not stay. Library files are
// never read or written through a link that leaves their folder, so a link to a secret file
// cannot bring its text into the library or get it overwritten.
bool staysInFolder(const QString &path);
// Throws FileSystemError with a message naming the link when `path` does not stay in its folder.
void requireStaysInFolder(const QString &path);

// Whole regular file of at most maxFileBytes as UTF-8, without a leading byte-order mark; none
// when it is missing, a link out of its folder, not a regular file, too large, unreadable or not
// valid UTF-8. `reason` then says why, for the log or the user; `byteOrderMark` whether the file
// began with the mark.
std::optional<QString> readUtf8(const QString &path, QString *reason = nullptr,
                                bool *byteOrderMark = nullptr);

// A file's text as an editor read it, with the byte-order mark the text leaves out, so that the
// file can be written again as it was.
struct FileText {
    // A text alone was read without a mark.
    FileText(QString text = {}, bool byteOrderMark = false)
        : text(std::move(text))
        , byteOrderMark(byteOrderMark)
    {
    }

    QString text;
    bool byteOrderMark = false;
};
// readUtf8 with the mark.
std::optional<FileText> readFileText(const QString &path);

// What an editor says of a file it could not read (`reason`: why), which it therefore never saves
// over.
QString notSavedOverText(const QString &reason);

// The text of the file a save is about to change, as it is on disk now; none when nothing is
// there. A file that is there but cannot be read (not UTF-8, too large, unreadable, a link out of
// its folder) throws FileSystemError with the reason: what could not be read is never written over.
std::optional<QString> readToWriteOver(const QString &path,
                                       bool *byteOrderMark = nullptr); // throws FileSystemError

// Writes through a temporary file that replaces the target only when complete. Refuses a target
// that is a link out of its folder. The text goes after a byte-order mark when `byteOrderMark` is
// set or the file it replaces begins with one: no editor shows the mark, so no edit removes it.
void writeAtomically(const QString &path, const QString &text,
                     bool byteOrderMark = false); // throws FileSystemError

// How many changes the functions here have made to library files and folders in this process, any
// thread, counted once each change is on disk (or has failed). A scan that read the folders
// while this number moved may hold what a change replaced.
quint64 changesMade();

// How many library files have been read in this process, on any thread. For tests and benchmarks.
quint64 filesRead();

// Makes a folder with its missing parents; an existing folder is fine.
void makeFolder(const QString &path); // throws FileSystemError

// Anything at the path, a dangling symbolic link included.
bool itemExists(const QString &path);
bool isFolder(const QString &path); // a real folder, not a link to one
bool isFile(const QString &path); // a file or a link to a file

// Entry names of a folder, hidden ones included, in the order the file system gives them; empty when
// the folder cannot be listed.
QStringList listFolder(const QString &path);

// Copies a file, or a folder with everything inside it (links inside are copied as links).
void copyItem(const QString &source, const QString &destination); // throws FileSystemError
void moveItem(const QString &source, const QString &destination); // throws FileSystemError
// Removes a file or link, or a folder with everything inside it. A link is removed, never followed.
void removeItem(const QString &path); // throws FileSystemError
// Moves a file, link or folder to the desktop's trash, so it can be restored; a link goes, never
// its target. When the trash cannot take it the item stays where it was.
void trashItem(const QString &path); // throws FileSystemError

// A name that becomes one file or folder name: not empty, not starting with ".", without "/",
// NUL or line breaks.
bool isValidItemName(const QString &name);

// Whether `path` is a clean absolute path whose parent folder is a library folder: its last
// components equal one of `folderTails` (such as ".claude/skills").
bool isDirectChildOfLibraryFolder(const QString &path, const QStringList &folderTails);

// Last path component and the path without it.
QString lastComponent(const QString &path);
QString parentFolder(const QString &path);
// File name without its (last) extension, and the extension itself.
QString stem(const QString &fileName);
QString extension(const QString &fileName);

// Writes each `<name>.md` of `items` (name, text) into `folder` where nothing is there yet; never
// overwrites. What cannot be written is tried again at the next call.
void writeMissingMarkdownItems(const QString &folder, const std::vector<std::pair<QString, QString>> &items);

// Makes the Markdown item `<name>.md` in `folder` holding `text`, and returns its path. `Error` is
// a library's error type: its Kind::invalidName and Kind::fileAlreadyExists name the failures.
template<class Error>
QString createMarkdownItem(const QString &folder, const QString &name, const QString &text)
{
    if (!isValidItemName(name))
        throw Error(Error::Kind::invalidName, name);
    makeFolder(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".md");
    if (itemExists(path))
        throw Error(Error::Kind::fileAlreadyExists, name);
    writeAtomically(path, text);
    return path;
}

// Where the Markdown item at `filePath` goes under `name`: its own path, or, for a new name, the
// path beside it, which must be a usable name that nothing has taken.
template<class Error> QString renamedMarkdownItemPath(const QString &filePath, const QString &name)
{
    if (name == stem(lastComponent(filePath)))
        return filePath;
    if (!isValidItemName(name))
        throw Error(Error::Kind::invalidName, name);
    const QString target = parentFolder(filePath) + QLatin1Char('/') + name + QStringLiteral(".md");
    if (itemExists(target))
        throw Error(Error::Kind::fileAlreadyExists, name);
    return target;
}

// Where the Markdown item at `filePath` is saved under `name`: its own path, or, for a new name,
// the path it has been moved to. A failed move is an error rather than a second file beside the
// old one.
template<class Error> QString renameMarkdownItem(const QString &filePath, const QString &name)
{
    const QString target = renamedMarkdownItemPath<Error>(filePath, name);
    if (target != filePath)
        moveItem(filePath, target);
    return target;
}

// The order of file browsers: case-insensitive, digits compared as numbers.
bool localizedStandardLess(const QString &a, const QString &b);
int localizedStandardCompare(const QString &a, const QString &b);

} // namespace corvane::libraryfiles
