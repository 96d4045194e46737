#include "git/FileSystemService.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/Text.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace corvane {

namespace {

fs::path toPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

fs::path localPath(const QUrl &url)
{
    // A name that is not valid UTF-8 has no QString that names it: its URL keeps the bytes.
    const QByteArray bytes = localBytesOf(url);
    if (!isValidUtf8(bytes))
        return fs::path(bytes.toStdString());
    return toPath(QDir::cleanPath(url.toLocalFile()));
}

// The item's URL; a name that is not valid UTF-8 keeps its bytes.
QUrl urlOf(const fs::path &path)
{
    return localURLOfBytes(QByteArray::fromStdString(path.native()));
}

// The name as the tree shows it: one that is not valid UTF-8 spells its other bytes "\xFF".
QString nameOf(const fs::path &name)
{
    const QByteArray bytes = QByteArray::fromStdString(name.native());
    return isValidUtf8(bytes) ? fromPath(name) : readableBytes(bytes);
}

[[noreturn]] void refuse(const char *what, const fs::path &a, std::errc code)
{
    throw fs::filesystem_error(what, a, std::make_error_code(code));
}

[[noreturn]] void refuse(const char *what, const fs::path &a, const fs::path &b, std::errc code)
{
    throw fs::filesystem_error(what, a, b, std::make_error_code(code));
}

bool existsNoFollow(const fs::path &path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The item's location with its folder resolved but the item itself not followed, so a symbolic
// link is judged by where it sits, not where it points.
fs::path canonicalItem(const fs::path &path)
{
    return fs::weakly_canonical(path.parent_path()) / path.filename();
}

// Whether `inner` lies strictly below `outer`, component by component.
bool isBelow(const fs::path &inner, const fs::path &outer)
{
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    if (o != outer.end())
        return false;
    // outer may end in an empty component ("/a/b/"): skip it.
    return i != inner.end();
}

// Items the tree never shows.
bool isExcludedName(const QString &name)
{
    return name == QLatin1String(".git") || name == QLatin1String(".DS_Store");
}

struct ListedEntry {
    fs::path path;
    QString name;
    bool isDirectory = false;
    std::optional<std::vector<ListedEntry>> children;
};

std::vector<ListedEntry> listFolder(const fs::path &folder, bool recursive, bool showHidden)
{
    struct Raw {
        fs::path path;
        QString name;
        QString normalized;
    };
    std::vector<Raw> raw;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        QString name = nameOf(entry.path().filename());
        if (!showHidden && name.startsWith(QLatin1Char('.')))
            continue;
        QString normalized = name.normalized(QString::NormalizationForm_C);
        raw.push_back({ entry.path(), std::move(name), std::move(normalized) });
    }
    std::sort(raw.begin(), raw.end(), [](const Raw &a, const Raw &b) { return a.normalized < b.normalized; });

    std::vector<ListedEntry> result;
    result.reserve(raw.size());
    for (Raw &item : raw) {
        if (isExcludedName(item.name))
            continue;
        ListedEntry entry;
        // The link itself: a symbolic link to a folder is not a folder of the tree.
        entry.isDirectory = fs::is_directory(fs::symlink_status(item.path));
        if (entry.isDirectory && recursive)
            entry.children = listFolder(item.path, true, showHidden);
        entry.path = std::move(item.path);
        entry.name = std::move(item.name);
        result.push_back(std::move(entry));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.begin(), result.end(), [&](const ListedEntry &a, const ListedEntry &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return collator.compare(a.name, b.name) < 0;
    });
    return result;
}

QList<FileNodePtr> makeNodes(const std::vector<ListedEntry> &entries)
{
    QList<FileNodePtr> nodes;
    nodes.reserve(int(entries.size()));
    for (const ListedEntry &entry : entries) {
        std::optional<QList<FileNodePtr>> children;
        if (entry.children)
            children = makeNodes(*entry.children);
        nodes.append(std::make_shared<FileNode>(urlOf(entry.path), entry.name, entry.isDirectory,
                                                std::move(children)));
    }
    return nodes;
}

// Copies without following symbolic links anywhere below `source`, and never into an item that
// is already there. A failed copy leaves nothing half-made behind at `destination`.
void copyTree(const fs::path &source, const fs::path &destination)
{
    const fs::file_status status = fs::symlink_status(source);
    if (!fs::exists(status))
        refuse("cannot copy", source, std::errc::no_such_file_or_directory);
    if (fs::is_directory(status)) {
        // Made here, exclusively, so that the copy below can't merge into someone else's folder.
        if (::mkdir(destination.c_str(), 0700) != 0)
            throw fs::filesystem_error("cannot copy", source, destination,
                                       std::error_code(errno, std::generic_category()));
    } else if (existsNoFollow(destination)) {
        refuse("cannot copy", source, destination, std::errc::file_exists);
    }
    try {
        fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (fs::is_directory(status))
            fs::permissions(destination, status.permissions());
    } catch (const fs::filesystem_error &) {
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        throw;
    }
}

// Moves without ever replacing an item that appeared at `destination` meanwhile; across file
// systems it copies and then removes the source.
void moveTree(const fs::path &source, const fs::path &destination)
{
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    if (error == EINVAL && !existsNoFollow(destination)) {
        // The file system does not support RENAME_NOREPLACE.
        fs::rename(source, destination);
        return;
    }
    if (error == EXDEV) {
        if (existsNoFollow(destination))
            refuse("cannot move", source, destination, std::errc::file_exists);
        copyTree(source, destination);
        fs::remove_all(source);
        return;
    }
    throw fs::filesystem_error("cannot move", source, destination,
                               std::error_code(error, std::generic_category()));
}

// A free hidden name in the destination's folder for an item on its way in.
fs::path besideName(const fs::path &destination)
{
    const std::string name = destination.filename().native();
    for (;;) {
        const fs::path candidate = destination.parent_path()
            / ("." + name + "." + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString() + ".tmp");
        if (!existsNoFollow(candidate))
            return candidate;
    }
}

// The free-variant rule on a path's bytes: a name that is not UTF-8 keeps its bytes.
fs::path uniqueItemPath(const fs::path &proposed)
{
    fs::path cleaned = proposed.lexically_normal();
    if (!cleaned.has_filename() && cleaned.has_parent_path() && cleaned != cleaned.root_path())
        cleaned = cleaned.parent_path();
    if (!existsNoFollow(cleaned))
        return cleaned;
    const fs::path folder = cleaned.parent_path();
    const std::string name = cleaned.filename().native();
    // The extension follows the last full stop, unless the name starts there (".gitignore") or
    // ends there.
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && dot < name.size() - 1;
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
    for (qint64 n = 2;; ++n) {
        std::string candidate = base + ' ' + std::to_string(n);
        if (!extension.empty())
            candidate += '.' + extension;
        const fs::path path = folder / candidate;
        if (!existsNoFollow(path))
            return path;
    }
}

// Puts `incoming` in place of `destination` in one step where the file system can; the old item
// ends at `incoming`. Elsewhere the old item is set aside, and put back if the new one cannot go in.
void swapInto(const fs::path &incoming, const fs::path &destination)
{
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
        return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        throw fs::filesystem_error("cannot replace", incoming, destination,
                                   std::error_code(error, std::generic_category()));
    const fs::path aside = besideName(destination);
    fs::rename(destination, aside);
    try {
        fs::rename(incoming, destination);
    } catch (const fs::filesystem_error &) {
        std::error_code ignored;
        fs::rename(aside, destination, ignored);
        throw;
    }
    fs::rename(aside, incoming);
}

} // namespace

FileSystemService::FileSystemService(QUrl rootURL)
    : m_rootURL(std::move(rootURL))
    , m_executor(QStringLiteral("FileSystemService"))
{
}

FileSystemService::~FileSystemService() = default;

fs::path FileSystemService::rootPath() const
{
    return localPath(m_rootURL);
}

bool FileSystemService::isValidItemName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString FileSystemService::uniquePath(const QString &proposedPath)
{
    return fromPath(uniqueItemPath(toPath(QDir::cleanPath(proposedPath))));
}

bool FileSystemService::isValidItemNameBytes(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

namespace {

struct Guard {
    fs::path root;

    // Refuses to create, replace or remove `path` unless it lies inside the root.
    void requireInside(const fs::path &path) const
    {
        if (path.filename().empty() || path.filename() == "." || path.filename() == "..")
            refuse("invalid item name", path, std::errc::invalid_argument);
        const fs::path canonicalRoot = fs::weakly_canonical(root);
        if (!isBelow(canonicalItem(path), canonicalRoot))
            refuse("the item is outside the folder", path, std::errc::operation_not_permitted);
    }

    // Refuses a move or copy that would put an item inside itself, or — when `replacing` —
    // remove the source while clearing the destination.
    static void requireApart(const fs::path &source, const fs::path &destination, bool replacing)
    {
        const fs::path s = canonicalItem(source);
        const fs::path d = canonicalItem(destination);
        if (s == d)
            refuse("source and destination are the same item", source, destination,
                   std::errc::invalid_argument);
        if (isBelow(d, s))
            refuse("cannot put a folder inside itself", source, destination, std::errc::invalid_argument);
        if (replacing) {
            std::error_code ec;
            if (isBelow(s, d) || (existsNoFollow(destination) && fs::equivalent(s, d, ec) && !ec))
                refuse("replacing the destination would remove the source", source, destination,
                       std::errc::invalid_argument);
        }
    }
};

} // namespace

// The jobs are built outside the coroutines, which only await them.
namespace {

std::function<std::vector<ListedEntry>()> listJob(fs::path folder, bool recursive, bool showHidden)
{
    return [folder, recursive, showHidden] { return listFolder(folder, recursive, showHidden); };
}

std::function<void()> moveJob(Guard guard, Guard sourceGuard, fs::path from, fs::path proposed)
{
    return [guard, sourceGuard, from, proposed] {
        sourceGuard.requireInside(from);
        guard.requireInside(proposed);
        const fs::path to = uniqueItemPath(proposed);
        Guard::requireApart(from, to, false);
        moveTree(from, to);
    };
}

std::function<void()> copyJob(Guard guard, fs::path from, fs::path proposed)
{
    return [guard, from, proposed] {
        guard.requireInside(proposed);
        const fs::path to = uniqueItemPath(proposed);
        Guard::requireApart(from, to, false);
        copyTree(from, to);
    };
}

std::function<void()> replaceJob(Guard guard, Guard sourceGuard, fs::path from, fs::path to, bool move)
{
    return [guard, sourceGuard, from, to, move] {
        if (move)
            sourceGuard.requireInside(from);
        guard.requireInside(to);
        Guard::requireApart(from, to, true);
        if (!existsNoFollow(from))
            refuse(move ? "cannot move" : "cannot copy", from, std::errc::no_such_file_or_directory);
        if (!existsNoFollow(to)) {
            if (move)
                moveTree(from, to);
            else
                copyTree(from, to);
            return;
        }
        // The new item is brought in beside the old one first, and only then swapped in: a copy or
        // move that fails (a FIFO in the source, a full disk) leaves the destination untouched.
        const fs::path incoming = besideName(to);
        if (move)
            moveTree(from, incoming);
        else
            copyTree(from, incoming); // leaves nothing behind when it fails
        try {
            swapInto(incoming, to);
        } catch (const fs::filesystem_error &) {
            std::error_code ignored;
            if (move)
                moveTree(incoming, from);
            else
                fs::remove_all(incoming, ignored);
            throw;
        }
        // The old item now sits at the temporary name.
        std::error_code error;
        fs::remove_all(incoming, error); // does not follow symbolic links
        if (error)
            clog("FileSystemService") << "could not remove the replaced item" << fromPath(incoming) << ":"
                                      << QString::fromStdString(error.message());
    };
}

std::function<fs::path()> renameJob(Guard guard, fs::path from, QByteArray newName)
{
    return [guard, from, newName] {
        const fs::path proposed = from.parent_path() / newName.toStdString();
        if (!FileSystemService::isValidItemNameBytes(newName))
            refuse("invalid item name", proposed, std::errc::invalid_argument);
        guard.requireInside(from);
        guard.requireInside(proposed);
        const fs::path to = uniqueItemPath(proposed);
        Guard::requireApart(from, to, false);
        moveTree(from, to);
        return to;
    };
}

std::function<fs::path()> uniqueJob(fs::path path)
{
    return [path] { return uniqueItemPath(path); };
}

fs::path folderToList(const std::optional<QUrl> &folder, const fs::path &root)
{
    if (folder)
        return localPath(*folder);
    return root;
}

} // namespace

// Each task is made in a statement of its own and then awaited: GCC 12 destroys the temporaries
// of a full expression holding co_await (here the job and its captures) twice.
QCoro::Task<QList<FileNodePtr>> FileSystemService::loadChildren(std::optional<QUrl> folder, bool recursive,
                                                                bool showHidden)
{
    auto task = m_executor.run(listJob(folderToList(folder, rootPath()), recursive, showHidden));
    std::vector<ListedEntry> entries = co_await std::move(task);
    // Back on the caller's (main) thread, where nodes live.
    co_return makeNodes(entries);
}

QCoro::Task<> FileSystemService::moveItem(QUrl source, QUrl destination, std::optional<QUrl> sourceRoot)
{
    const Guard sourceGuard { sourceRoot ? localPath(*sourceRoot) : rootPath() };
    auto task = m_executor.run(
        moveJob(Guard { rootPath() }, sourceGuard, localPath(source), localPath(destination)));
    co_await std::move(task);
}

QCoro::Task<> FileSystemService::copyItem(QUrl source, QUrl destination)
{
    auto task = m_executor.run(copyJob(Guard { rootPath() }, localPath(source), localPath(destination)));
    co_await std::move(task);
}

QCoro::Task<> FileSystemService::moveItemReplacing(QUrl source, QUrl destination,
                                                   std::optional<QUrl> sourceRoot)
{
    const Guard sourceGuard { sourceRoot ? localPath(*sourceRoot) : rootPath() };
    auto task = m_executor.run(
        replaceJob(Guard { rootPath() }, sourceGuard, localPath(source), localPath(destination), true));
    co_await std::move(task);
}

QCoro::Task<> FileSystemService::copyItemReplacing(QUrl source, QUrl destination)
{
    auto task = m_executor.run(replaceJob(Guard { rootPath() }, Guard { rootPath() }, localPath(source),
                                          localPath(destination), false));
    co_await std::move(task);
}

QCoro::Task<QUrl> FileSystemService::renameItem(QUrl item, QString newName)
{
    return renameItemBytes(std::move(item), newName.toUtf8());
}

QCoro::Task<QUrl> FileSystemService::renameItemBytes(QUrl item, QByteArray newName)
{
    auto task = m_executor.run(renameJob(Guard { rootPath() }, localPath(item), newName));
    const fs::path path = co_await std::move(task);
    co_return urlOf(path);
}

QCoro::Task<QUrl> FileSystemService::uniqueDestination(QUrl proposed)
{
    auto task = m_executor.run(uniqueJob(localPath(proposed)));
    const fs::path path = co_await std::move(task);
    co_return urlOf(path);
}

} // namespace corvane
