/*
 * Reads, writes, copies, moves and removes library files, and turns failed changes into
 * FileSystemError messages that name the path. Text passes through `readUtf8` and
 * `writeAtomically`, which both ask `staysInFolder` before touching the content and keep track of
 * the byte-order mark. Two process-wide counters serve callers on any thread: functions that
 * change the disk hold a CountedChange, so a scan can compare `changesMade` from before and after
 * its reads. Helpers such as `parentFolder` and `stem` work on the string alone and do not ask the
 * disk.
 */
#include "library/LibraryFiles.h"

#include "library/Frontmatter.h"
#include "library/LibraryError.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/RegularFile.h"
#include "platform/Trash.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>

namespace corvane::libraryfiles {

namespace {

std::atomic<quint64> g_changes { 0 };
std::atomic<quint64> g_reads { 0 };

// Counts a change once it is made, succeeded or not: counted before, a scan could read the old
// file after reading the count and pass as current.
struct CountedChange {
    CountedChange() = default;
    // A copy would count one change twice, since each object adds one when it is destroyed.
    CountedChange(const CountedChange &) = delete;
    CountedChange &operator=(const CountedChange &) = delete;
    // Runs on a throw as well, so a copy or removal that stopped halfway still counts.
    ~CountedChange() { g_changes.fetch_add(1, std::memory_order_acq_rel); }
};

QString quoted(const QString &path)
{
    return QStringLiteral("\u201C") + path + QStringLiteral("\u201D");
}

// Builds texts such as: Could not copy “/a/b”: no such file. An empty `reason` leaves out the
// colon and what follows it.
[[noreturn]] void fail(const QString &path, const QString &what, const QString &reason = {})
{
    QString text = what + QLatin1Char(' ') + quoted(path);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    throw FileSystemError(path, text);
}

} // namespace

QString homeFolder()
{
    return AppPaths::home();
}

QString normalizedFolderPath(const QString &path)
{
    QString local = path;
    if (path.startsWith(QLatin1String("file:")))
        local = QUrl(path).toLocalFile();
    local = QDir::cleanPath(local);
    return local;
}

QString folderPath(const QUrl &url)
{
    const QString local = url.isLocalFile() ? url.toLocalFile() : url.path();
    return local.isEmpty() ? QString() : QDir::cleanPath(local);
}

QStringList uniqueFolderPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        const QString path = folderPath(url);
        // Paths are compared after cleaning, so "/a/b" and "/a/b/" count as one folder and the
        // first keeps its place.
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

bool staysInFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return true;
    const QString target = info.canonicalFilePath();
    // Both sides are canonical because the folder itself may be reached through a link; compared
    // as written, a link to a neighbouring file would then seem to leave it.
    const QString folder = QFileInfo(parentFolder(path)).canonicalFilePath();
    // The added "/" keeps a link in "/lib/a" that points to "/lib/a-old/x" from passing as inside.
    // An empty target means a dangling link.
    return !target.isEmpty() && !folder.isEmpty() && target.startsWith(folder + QLatin1Char('/'));
}

namespace {

QString linkOutReason(const QString &path, const char *action)
{
    // `arg` applies to the literal alone, before the path is joined to it, so a "%1" in a file
    // name stays as it is.
    return quoted(path)
        + QStringLiteral(" is a link to a place outside its folder; library files are not %1 "
                         "through such links.")
              .arg(QLatin1String(action));
}

} // namespace

void requireStaysInFolder(const QString &path)
{
    if (!staysInFolder(path))
        throw FileSystemError(path, linkOutReason(path, "read or written"));
}

std::optional<QString> readUtf8(const QString &path, QString *reason, bool *byteOrderMark)
{
    auto refuse = [reason](const QString &why) -> std::optional<QString> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (!staysInFolder(path))
        return refuse(linkOutReason(path, "read"));
    RegularFileRead read = readRegularFile(path, maxFileBytes);
    // Counted whether or not the read succeeded; a link refused above is not counted.
    g_reads.fetch_add(1, std::memory_order_acq_rel);
    if (!read.ok())
        return refuse(quoted(path) + QStringLiteral(": ") + read.reason);
    QByteArray &data = read.bytes;
    // A leading byte-order mark is not part of the text.
    const bool mark = data.startsWith(utf8ByteOrderMark);
    // `sizeof` includes the closing NUL, which is not part of the mark.
    if (mark)
        data.remove(0, sizeof(utf8ByteOrderMark) - 1);
    QString text = QString::fromUtf8(data);
    // Invalid sequences decode to U+FFFD and so do not survive the round trip.
    if (text.toUtf8() != data)
        return refuse(quoted(path) + QStringLiteral(" is not UTF-8 text."));
    // Not set on any refusal above, so the caller's initial value stands then.
    if (byteOrderMark)
        *byteOrderMark = mark;
    return text;
}

std::optional<FileText> readFileText(const QString &path)
{
    bool mark = false;
    std::optional<QString> text = readUtf8(path, nullptr, &mark);
    if (!text)
        return std::nullopt;
    return FileText { std::move(*text), mark };
}

QString notSavedOverText(const QString &reason)
{
    return reason
        + QStringLiteral(" Saving here would overwrite what could not be read, so it is not saved; edit it "
                         "in another editor.");
}

std::optional<QString> readToWriteOver(const QString &path, bool *byteOrderMark)
{
    QString reason;
    std::optional<QString> text = readUtf8(path, &reason, byteOrderMark);
    // A dangling link counts as existing here, so it throws instead of passing for a new file.
    if (text || !itemExists(path))
        return text;
    throw FileSystemError(path, notSavedOverText(reason));
}

quint64 changesMade()
{
    // Pairs with the release in CountedChange: a thread that sees a new count also sees what the
    // changing thread did before raising it.
    return g_changes.load(std::memory_order_acquire);
}

quint64 filesRead()
{
    return g_reads.load(std::memory_order_acquire);
}

void writeAtomically(const QString &path, const QString &text, bool byteOrderMark)
{
    // Counts when the function ends, after the file is replaced. A refused or failed write counts
    // too, which at worst makes a scan read again.
    const CountedChange counted;
    if (!staysInFolder(path))
        throw FileSystemError(path, linkOutReason(path, "written"));
    QByteArray bytes = text.toUtf8();
    // The old file must be asked before the write below, which replaces the bytes that tell
    // whether it had a mark.
    if (byteOrderMark || beginsWithUtf8ByteOrderMark(path))
        bytes.prepend(utf8ByteOrderMark);
    const AtomicFileWrite written = writeFileAtomically(path, bytes);
    if (!written.ok())
        fail(path, QStringLiteral("Could not write"), written.reason);
}

void makeFolder(const QString &path)
{
    // Returns before the counter is set up: finding the folder already there is no change and must
    // not make a scan start over.
    if (QFileInfo(path).isDir())
        return;
    const CountedChange counted;
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        fail(path, QStringLiteral("Could not create the folder"));
}

bool itemExists(const QString &path)
{
    const QFileInfo info(path);
    // `exists()` follows links and is false for a dangling one, hence the second test.
    return info.exists() || info.isSymLink();
}

bool isFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

QStringList listFolder(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return {};
    // Without `QDir::System` dangling links would be left out, and a copied folder would silently
    // lack them.
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Unsorted);
}

namespace {

// Calls itself for each entry of a folder and checks the destination at each level, so nothing
// existing is overwritten. The first failure ends the whole copy, and what was copied until then
// stays.
void copyTree(const QString &source, const QString &destination)
{
    const QFileInfo info(source);
    if (itemExists(destination))
        fail(destination, QStringLiteral("Could not copy to"),
             QStringLiteral("an item with that name exists"));
    // Must come before the folder test, as `isDir()` follows links: a link to a parent folder
    // would otherwise be copied into itself without end. `symLinkTarget()` is absolute, so a
    // relative link becomes an absolute one in the copy.
    if (info.isSymLink()) {
        if (!QFile::link(info.symLinkTarget(), destination))
            fail(destination, QStringLiteral("Could not copy the link"));
        return;
    }
    if (info.isDir()) {
        if (!QDir().mkdir(destination))
            fail(destination, QStringLiteral("Could not create the folder"));
        for (const QString &entry : listFolder(source))
            copyTree(source + QLatin1Char('/') + entry, destination + QLatin1Char('/') + entry);
        return;
    }
    if (!info.exists())
        fail(source, QStringLiteral("Could not copy"), QStringLiteral("no such file"));
    QFile file(source);
    if (!file.copy(destination))
        fail(source, QStringLiteral("Could not copy"), file.errorString());
}

} // namespace

void copyItem(const QString &source, const QString &destination)
{
    const CountedChange counted;
    // A linked item itself is copied by content, so the copy never aliases the original.
    const QFileInfo info(source);
    // A dangling link has no content to resolve, so it goes in unchanged and is copied as a link.
    copyTree(info.isSymLink() && info.exists() ? info.canonicalFilePath() : source, destination);
}

void moveItem(const QString &source, const QString &destination)
{
    const CountedChange counted;
    if (itemExists(destination))
        fail(destination, QStringLiteral("Could not move to"),
             QStringLiteral("an item with that name exists"));
    // `QDir::rename` reports only success or failure, so this message has no reason to add.
    if (!QDir().rename(source, destination))
        fail(source, QStringLiteral("Could not move"));
}

void trashItem(const QString &path)
{
    const CountedChange counted;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        fail(path, QStringLiteral("Could not move to the trash"), QStringLiteral("no such file"));
    if (!Trash::moveToTrash(path))
        fail(path, QStringLiteral("Could not move to the trash"));
}

void removeItem(const QString &path)
{
    const CountedChange counted;
    const QFileInfo info(path);
    // A link to a folder skips this branch and reaches `QFile::remove` below, which takes away the
    // link and leaves the folder's contents alone.
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively())
            fail(path, QStringLiteral("Could not remove"));
        return;
    }
    if (!info.exists() && !info.isSymLink())
        fail(path, QStringLiteral("Could not remove"), QStringLiteral("no such file"));
    QFile file(path);
    if (!file.remove())
        fail(path, QStringLiteral("Could not remove"), file.errorString());
}

bool isValidItemName(const QString &name)
{
    // The test for a leading dot also rules out "." and "..".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c.unicode() == 0 || isLineBreak(c))
            return false;
    }
    return true;
}

bool isDirectChildOfLibraryFolder(const QString &path, const QStringList &folderTails)
{
    // Comparing with the cleaned form rejects "/a/../b", "/a//b" and a trailing "/", so the string
    // tests below see the real last component and parent.
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path)
        return false;
    const QString name = lastComponent(path);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString parent = parentFolder(path);
    for (const QString &tail : folderTails) {
        // The "/" in front makes the tail match whole components: ".claude/skills" accepts the
        // parent "/u/.claude/skills" but not "/u/my.claude/skills".
        if (parent.endsWith(QLatin1Char('/') + tail))
            return true;
    }
    return false;
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path ending in "/" gives an empty name; one without any "/" is returned whole.
    return slash < 0 ? path : path.mid(slash + 1);
}

QString parentFolder(const QString &path)
{
    // "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty string.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString stem(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at the start begins no extension: ".env" is all stem, while "a.tar.gz" splits into
    // "a.tar" and "gz". `extension` uses the same test, so the two agree.
    return dot <= 0 ? fileName : fileName.left(dot);
}

QString extension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : fileName.mid(dot + 1);
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    // Made at a thread's first comparison and kept, so that thread does not notice a later change
    // of the system locale. Numeric mode puts "item 2" before "item 10"; names that differ only in
    // case compare as equal.
    thread_local QCollator collator = [] {
        // The C locale collates by code point, which ignores both settings below.
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

bool localizedStandardLess(const QString &a, const QString &b)
{
    return localizedStandardCompare(a, b) < 0;
}

void writeMissingMarkdownItems(const QString &folder, const std::vector<std::pair<QString, QString>> &items)
{
    try {
        makeFolder(folder);
    } catch (const FileSystemError &error) {
        logFailure("Library", QStringLiteral("Making the library folder"), error);
        // The writes below fail too; the next call tries again.
    }
    for (const auto &[name, text] : items) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".md");
        // Any entry takes the name, an edited file or a dangling link alike. With the folder and
        // all items present, nothing is written and the change count stays put.
        if (itemExists(path))
            continue;
        // Caught for each item, so one that cannot be written does not keep the rest from being
        // tried.
        try {
            writeAtomically(path, text);
        } catch (const FileSystemError &) {
            // Tried again at the next call.
        }
    }
}

} // namespace corvane::libraryfiles
