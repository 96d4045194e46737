/*
 * Holds the state of the workspace tree and runs its disk work as coroutines over a
 * FileSystemService. An action checks its input, raises m_running and starts a run coroutine,
 * which awaits the service, logs a failure and ends with finishOperation(). While it waits the
 * view model may be destroyed or given another root, so it tests a QPointer to itself, then asks
 * isCurrent(service) before it touches the tree. A taken destination becomes a FileConflict that
 * waits for an answer. Successful changes are followed by a reload of the root and its open
 * folders.
 */
#include "ui/files/FileTreeViewModel.h"

#include "git/FileSystemService.h"
#include "git/OpenFileService.h"
#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "services/AppSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {
// lstat() looks at the link itself, so a symbolic link whose target is gone still counts as
// holding its name.
bool existsNoFollow(const QByteArray &path)
{
    struct stat info;
    return !path.isEmpty() && ::lstat(path.constData(), &info) == 0;
}

// Selects the service call in runDiskJob(); copyJob and duplicateJob share its default branch.
enum DiskJob { moveJob, copyJob, moveReplacingJob, copyReplacingJob, duplicateJob };

// A filesystem_error gives its system message and first path, as in "No such file or directory:
// /w/a"; other exceptions give what().
QString describe(const std::exception &error)
{
    if (const auto *fsError = dynamic_cast<const std::filesystem::filesystem_error *>(&error)) {
        QString text = QString::fromStdString(fsError->code().message());
        if (!fsError->path1().empty())
            text += QStringLiteral(": ") + QString::fromStdString(fsError->path1().string());
        return text;
    }
    return QString::fromUtf8(error.what());
}

// Paths are compared, tested and built by their bytes: a name that is not UTF-8 has no QString,
// and its readable spelling may be another file's name.

QByteArray canonicalBytes(const QByteArray &path)
{
    // Stays empty when the path cannot be resolved, as with a missing item or a dangling link;
    // resolvedPath() tests for that.
    QByteArray resolved;
    if (char *canonical = ::realpath(path.constData(), nullptr)) {
        resolved = canonical;
        ::free(canonical);
    }
    return resolved;
}

// The path with symbolic links resolved; for an item that does not exist (yet), its folder's
// resolved path and its name.
QByteArray resolvedPath(const QUrl &url)
{
    // With a trailing slash lstat() would follow a link instead of looking at it.
    const QByteArray path = withoutTrailingSlashes(localBytesOf(url));
    if (existsNoFollow(path)) {
        const QByteArray canonical = canonicalBytes(path);
        if (!canonical.isEmpty())
            return canonical;
    }
    const QByteArray folder = canonicalBytes(parentBytes(path));
    return folder.isEmpty() ? path : withoutTrailingSlashes(folder) + '/' + lastComponentBytes(path);
}

// Whether `path` is `ancestor` or lies below it, by whole path components.
bool isSameOrInside(const QByteArray &path, const QByteArray &ancestor)
{
    if (path == ancestor)
        return true;
    // The slash keeps /w/ab from counting as inside /w/a. The root "/" already ends in one, and a
    // second would match nothing.
    const QByteArray prefix = ancestor.endsWith('/') ? ancestor : ancestor + '/';
    return path.startsWith(prefix);
}

bool existsNoFollow(const QUrl &url)
{
    return existsNoFollow(withoutTrailingSlashes(localBytesOf(url)));
}

// Follows links, unlike existsNoFollow(): a link to a folder is a folder here.
bool isFolder(const QUrl &url)
{
    struct stat info;
    return ::stat(localBytesOf(url).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QByteArray lastComponent(const QUrl &url)
{
    return lastComponentBytes(localBytesOf(url));
}

bool showHiddenSetting()
{
    return AppSettings::shared().showHiddenFilesInInspector();
}
} // namespace

FileTreeViewModel::FileTreeViewModel(QObject *parent)
    : QObject(parent)
{
    m_hiddenFilesObserver = NotificationCenter::shared().addObserver(
        settingsNotifications::showHiddenFilesChanged, this, [this](const QString &, const QVariantMap &) { reload(); });
}

FileTreeViewModel::~FileTreeViewModel() = default;

// Pairs with one ++m_running. The coroutines call it after any reload() they start, which has
// raised the count by then, so the count does not touch zero between an operation and its reload.
void FileTreeViewModel::finishOperation()
{
    --m_running;
    emit operationFinished();
}

void FileTreeViewModel::insertExpanded(const QUrl &url)
{
    QSet<QUrl> paths = m_expandedPaths.peek();
    paths.insert(url);
    m_expandedPaths.set(std::move(paths));
}

void FileTreeViewModel::removeExpanded(const QUrl &url)
{
    QSet<QUrl> paths = m_expandedPaths.peek();
    // Without the test, closing a folder that is not open would still set the value again.
    if (paths.remove(url))
        m_expandedPaths.set(std::move(paths));
}

// Lists nothing itself: a reload has to follow to fill the tree for a new folder. Coroutines still
// running hold their own pointer to the old service, so replacing it here does not take it from
// them.
void FileTreeViewModel::setRootURL(const std::optional<QUrl> &url)
{
    m_rootURL.set(url);
    if (url) {
        m_fileSystemService = std::make_shared<FileSystemService>(*url);
    } else {
        m_fileSystemService.reset();
        m_rootNode.set(nullptr);
    }
    m_expandedPaths.set({});
}

// Returns while the listing may still be running; reloadAndWait() does the same work for callers
// that need its end.
void FileTreeViewModel::reload()
{
    const auto root = m_rootURL.peek();
    if (!root || !m_fileSystemService) {
        m_rootNode.set(nullptr);
        return;
    }
    ++m_running;
    runReload(m_fileSystemService, *root, showHiddenSetting());
}

QCoro::Task<> FileTreeViewModel::reloadAndWait()
{
    const auto root = m_rootURL.peek();
    if (!root || !m_fileSystemService) {
        m_rootNode.set(nullptr);
        co_return;
    }
    ++m_running;
    auto task = runReload(m_fileSystemService, *root, showHiddenSetting());
    co_await std::move(task);
}

// Lists a folder, then its expanded subfolders one after another, depth first; nullopt stands for
// the root. With /w/a and /w/a/b open, it lists /w, /w/a and /w/a/b; with /w/a closed, b is not
// reached even if its URL is still in the set. A failure to list the folder itself is thrown to
// the caller.
QCoro::Task<QList<FileNodePtr>> FileTreeViewModel::listWithOpenFolders(ServicePtr service,
                                                                       std::optional<QUrl> folder, bool showHidden)
{
    QPointer<FileTreeViewModel> self(this);
    auto listing = service->loadChildren(folder, false, showHidden);
    QList<FileNodePtr> entries = co_await std::move(listing);
    for (const FileNodePtr &entry : entries) {
        // Tested in each round, because the body waits and the next line reads a member.
        if (!self)
            co_return entries;
        if (!entry->isDirectory || !m_expandedPaths.peek().contains(entry->url))
            continue;
        try {
            auto sub = listWithOpenFolders(service, entry->url, showHidden);
            QList<FileNodePtr> children = co_await std::move(sub);
            // Set only once the listing has succeeded, so a folder that fails stays unloaded.
            entry->children = std::move(children);
            entry->isLoaded = true;
        } catch (const std::exception &) {
            // An open folder that can no longer be listed is shown closed.
            if (self)
                removeExpanded(entry->url);
        }
    }
    co_return entries;
}

QCoro::Task<> FileTreeViewModel::runReload(ServicePtr service, QUrl root, bool showHidden)
{
    QPointer<FileTreeViewModel> self(this);
    // Stays empty on failure, which leaves the old tree in place; an empty folder gives an empty
    // list instead and does replace it.
    std::optional<QList<FileNodePtr>> listing;
    try {
        auto task = listWithOpenFolders(service, std::nullopt, showHidden);
        listing = co_await std::move(task);
    } catch (const std::exception &error) {
        if (self)
            clog("FileTreeVM") << "Failed to load files:" << describe(error);
    }
    if (!self)
        co_return;
    if (listing && isCurrent(service)) {
        // For the same root the node object is kept and m_rootNode is not set, so the new
        // m_treeVersion is what tells of the change.
        if (FileNodePtr node = m_rootNode.peek(); node && node->url == root) {
            node->children = std::move(*listing);
            node->isLoaded = true;
        } else {
            m_rootNode.set(std::make_shared<FileNode>(root, readableBytes(lastComponent(root)), true,
                                                      std::move(*listing)));
        }
        m_treeVersion.set(m_treeVersion.peek() + 1);
    }
    finishOperation();
}

// An open folder is closed but stays loaded, a loaded one opens at once, and an unlisted one opens
// when runListFolder() has its children.
void FileTreeViewModel::toggleExpansion(const FileNodePtr &node)
{
    if (!node || !node->isDirectory)
        return;
    if (m_expandedPaths.peek().contains(node->url)) {
        removeExpanded(node->url);
    } else if (node->isLoaded) {
        insertExpanded(node->url);
    } else if (m_fileSystemService) {
        ++m_running;
        runListFolder(m_fileSystemService, node, showHiddenSetting());
    }
}

QCoro::Task<> FileTreeViewModel::runListFolder(ServicePtr service, FileNodePtr node, bool showHidden)
{
    QPointer<FileTreeViewModel> self(this);
    try {
        auto task = service->loadChildren(node->url, false, showHidden);
        QList<FileNodePtr> children = co_await std::move(task);
        // The children are in place before the folder is marked expanded, so whoever reacts to the
        // mark finds them.
        if (self && isCurrent(service)) {
            node->children = std::move(children);
            node->isLoaded = true;
            insertExpanded(node->url);
            m_treeVersion.set(m_treeVersion.peek() + 1);
        }
    } catch (const std::exception &error) {
        if (self)
            clog("FileTreeVM") << "Failed to load children for" << node->name + QLatin1Char(':') << describe(error);
    }
    if (self)
        finishOperation();
}

void FileTreeViewModel::createFile(const QUrl &folder)
{
    if (!m_fileSystemService || !isInsideRoot(folder))
        return;
    ++m_running;
    runCreateFile(m_fileSystemService, folder);
}

QCoro::Task<> FileTreeViewModel::runCreateFile(ServicePtr service, QUrl folder)
{
    QPointer<FileTreeViewModel> self(this);
    try {
        // The name is free only at the moment of asking. If another program takes it before
        // open(), O_EXCL makes that call fail, and the failure is logged.
        auto where = service->uniqueDestination(childURLOfBytes(folder, "untitled"));
        const QUrl target = co_await std::move(where);
        // An empty file at the free name, never replacing; by the path's bytes, as its folder's
        // name may not be UTF-8.
        const int fd = ::open(localBytesOf(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            clog("FileTreeVM") << "Create file failed:" << QString::fromLocal8Bit(std::strerror(errno));
        else
            ::close(fd);
    } catch (const std::exception &error) {
        if (self)
            clog("FileTreeVM") << "Create file failed:" << describe(error);
    }
    if (!self)
        co_return;
    if (isCurrent(service)) {
        // Has to come before reload(), which descends into expanded folders only; otherwise the
        // new file would stay out of sight.
        if (!m_expandedPaths.peek().contains(folder))
            insertExpanded(folder);
        reload();
    }
    finishOperation();
}

void FileTreeViewModel::rename(const QUrl &item, const QString &newName)
{
    if (!m_fileSystemService)
        return;
    // Spaces at either end of the typed name are dropped, so adding only those changes nothing.
    const QString trimmed = newName.trimmed();
    const QByteArray current = lastComponent(item);
    // The name as the row shows it is the name unchanged. A name that is not UTF-8 is shown with
    // its odd bytes spelled "\xFF"; such spellings left in the new name are those bytes again.
    if (trimmed.isEmpty() || trimmed == readableBytes(current)) {
        // Ends the editing. When a disk rename is started, runRename() does this after the service
        // has answered, whether or not it succeeded.
        m_renamingURL.set(std::nullopt);
        return;
    }
    // For a UTF-8 name the typed text is literal, so "\x41" stays four characters; only an
    // undecodable name has such spellings turned back into bytes.
    const QByteArray name = isValidUtf8(current) ? trimmed.toUtf8() : bytesOfReadable(trimmed);
    if (name == current) {
        m_renamingURL.set(std::nullopt);
        return;
    }
    if (!FileSystemService::isValidItemNameBytes(name)) {
        clog("FileTreeVM") << "Rename failed:" << QStringLiteral("\"%1\" is not a valid name.").arg(trimmed);
        m_renamingURL.set(std::nullopt);
        return;
    }
    ++m_running;
    runRename(m_fileSystemService, item, name);
}

QCoro::Task<> FileTreeViewModel::runRename(ServicePtr service, QUrl item, QByteArray name)
{
    QPointer<FileTreeViewModel> self(this);
    std::optional<QUrl> moved;
    try {
        auto task = service->renameItemBytes(item, name);
        moved = co_await std::move(task);
    } catch (const std::exception &error) {
        if (self)
            clog("FileTreeVM") << "Rename failed:" << describe(error);
    }
    if (!self)
        co_return;
    // An open file renamed (or inside a renamed folder) stays open under its new name.
    if (moved)
        OpenFileService::shared().itemWasMoved(item, *moved);
    // The mark moves to the new URL before the reload reads it; left under the old one, the
    // renamed folder would come back closed.
    if (moved && m_expandedPaths.peek().contains(item)) {
        removeExpanded(item);
        insertExpanded(*moved);
    }
    m_renamingURL.set(std::nullopt);
    // The reload depends on the root being unchanged; telling OpenFileService above does not,
    // since the file has moved on disk either way.
    if (moved && isCurrent(service))
        reload();
    finishOperation();
}

void FileTreeViewModel::duplicate(const QUrl &item)
{
    if (!m_fileSystemService)
        return;
    ++m_running;
    // Goes straight to the disk job: copyItem() would find the item's own name taken and raise a
    // conflict.
    runDiskJob(m_fileSystemService, duplicateJob, item, item, QStringLiteral("Duplicate failed:"));
}

QCoro::Task<> FileTreeViewModel::runDiskJob(ServicePtr service, int kind, QUrl source, QUrl destination,
                                            QString failure, std::optional<QUrl> sourceRoot)
{
    QPointer<FileTreeViewModel> self(this);
    bool ok = false;
    try {
        // Filled in by the switch and awaited once below, so a single try block covers every kind
        // of job.
        std::optional<QCoro::Task<>> task;
        switch (kind) {
        case moveJob:
            task.emplace(service->moveItem(source, destination, sourceRoot));
            break;
        case moveReplacingJob:
            task.emplace(service->moveItemReplacing(source, destination, sourceRoot));
            break;
        case copyReplacingJob:
            task.emplace(service->copyItemReplacing(source, destination));
            break;
        // Copies do not pass on sourceRoot; only moves, which take the item out of its old place,
        // do.
        default:
            task.emplace(service->copyItem(source, destination));
            break;
        }
        co_await std::move(*task);
        // Set as soon as the disk work is done, so an exception from the notification below would
        // not hold back the reload.
        ok = true;
        // An open file moved (or inside a moved folder) stays open at its new place.
        if (kind == moveJob || kind == moveReplacingJob)
            OpenFileService::shared().itemWasMoved(source, destination);
    } catch (const std::exception &error) {
        if (self)
            clog("FileTreeVM") << failure << describe(error);
    }
    if (!self)
        co_return;
    if (ok && isCurrent(service))
        reload();
    finishOperation();
}

void FileTreeViewModel::setClipboard(std::optional<FileClipboardOperation> operation)
{
    // Noted now because the root may be another one when the item is pasted, and the paste may
    // happen in another workspace's tree. An operation that already names its source root keeps
    // it.
    if (operation && !operation->sourceRoot)
        operation->sourceRoot = m_rootURL.peek();
    m_clipboard.set(std::move(operation));
}

void FileTreeViewModel::moveItem(const QUrl &item, const QUrl &targetFolder)
{
    moveInto(item, targetFolder, std::nullopt);
}

void FileTreeViewModel::moveInto(const QUrl &item, const QUrl &targetFolder,
                                 const std::optional<QUrl> &sourceRoot)
{
    if (!m_fileSystemService)
        return;
    const QUrl destination = childURLOfBytes(targetFolder, lastComponent(item));
    const QByteArray itemPath = resolvedPath(item);
    const QByteArray targetPath = resolvedPath(targetFolder);
    // Moving /w/a into /w gives /w/a again, and moving it into /w/a/b would put it inside itself.
    // Both end here without a message, before the conflict check could take the item for its own
    // rival.
    if (itemPath == resolvedPath(destination) || isSameOrInside(targetPath, itemPath))
        return;
    // A dangling link at the destination counts as taken too. Nothing is moved until the conflict
    // is answered.
    if (existsNoFollow(destination)) {
        raiseConflict(FileConflict { item, destination, true, sourceRoot });
        return;
    }
    ++m_running;
    runDiskJob(m_fileSystemService, moveJob, item, destination, QStringLiteral("Move failed:"), sourceRoot);
}

void FileTreeViewModel::copyItem(const QUrl &item, const QUrl &targetFolder)
{
    if (!m_fileSystemService)
        return;
    const QUrl destination = childURLOfBytes(targetFolder, lastComponent(item));
    // A folder copied into itself would copy its own copy.
    if (isFolder(item) && isSameOrInside(resolvedPath(targetFolder), resolvedPath(item))
        && resolvedPath(destination) != resolvedPath(item)) {
        clog("FileTreeVM") << "Copy failed:" << QStringLiteral("a folder cannot be copied into itself");
        return;
    }
    // Copying an item into its own folder arrives here as well, since the destination is the item
    // itself: Keep Both then starts a copy, while Replace does nothing.
    if (existsNoFollow(destination)) {
        raiseConflict(FileConflict { item, destination, false });
        return;
    }
    ++m_running;
    runDiskJob(m_fileSystemService, copyJob, item, destination, QStringLiteral("Copy failed:"));
}

void FileTreeViewModel::paste(const QUrl &targetFolder)
{
    const auto clipboard = m_clipboard.peek();
    if (!clipboard)
        return;
    if (clipboard->kind == FileClipboardOperation::Kind::copy) {
        copyItem(clipboard->url, targetFolder);
    } else {
        // Cut in another workspace's tree: moved out of that folder into this one.
        std::optional<QUrl> sourceRoot;
        // The source root is passed on only for an item outside this workspace that does lie in
        // the folder it was cut from; otherwise it stays empty.
        if (!isInsideRoot(clipboard->url) && clipboard->sourceRoot
            && isSameOrInside(resolvedPath(clipboard->url), resolvedPath(*clipboard->sourceRoot)))
            sourceRoot = clipboard->sourceRoot;
        moveInto(clipboard->url, targetFolder, sourceRoot);
        // A cut is pasted once, a copy as often as wanted. Clearing is right even if the move
        // ended in a conflict, which carries its own source and source root.
        m_clipboard.set(std::nullopt);
    }
}

bool FileTreeViewModel::isInsideRoot(const QUrl &item) const
{
    const auto root = m_rootURL.peek();
    if (!root)
        return false;
    // Both sides are resolved, so a workspace opened through a link still matches its items. The
    // root itself counts as inside.
    return isSameOrInside(resolvedPath(item), resolvedPath(*root));
}

void FileTreeViewModel::raiseConflict(FileConflict conflict)
{
    // One conflict is shown at a time. If three dropped files all meet taken names, the first is
    // pending and the other two wait in order.
    if (m_pendingConflict.peek())
        m_conflictQueue.append(std::move(conflict));
    else
        m_pendingConflict.set(std::move(conflict));
}

void FileTreeViewModel::dismissConflict()
{
    // Drops the pending conflict without touching the disk and brings up the next one, or none.
    m_pendingConflict.set(m_conflictQueue.isEmpty() ? std::nullopt : std::optional(m_conflictQueue.takeFirst()));
}

void FileTreeViewModel::resolveConflictReplace()
{
    const auto conflict = m_pendingConflict.peek();
    // The conflict was copied out above because this call overwrites it with the next in the
    // queue.
    dismissConflict();
    if (!conflict || !m_fileSystemService)
        return;
    // The same item on both sides: nothing to replace, and removing it would lose it.
    if (resolvedPath(conflict->sourceURL) == resolvedPath(conflict->destinationURL))
        return;
    ++m_running;
    runDiskJob(m_fileSystemService, conflict->isMove ? moveReplacingJob : copyReplacingJob,
               conflict->sourceURL, conflict->destinationURL, QStringLiteral("Replace failed:"),
               conflict->sourceRoot);
}

void FileTreeViewModel::resolveConflictKeepBoth()
{
    const auto conflict = m_pendingConflict.peek();
    dismissConflict();
    if (!conflict || !m_fileSystemService)
        return;
    ++m_running;
    // The destination is still the taken one: no free name is chosen here, and the job is the same
    // as for a move or copy without a conflict.
    runDiskJob(m_fileSystemService, conflict->isMove ? moveJob : copyJob, conflict->sourceURL,
               conflict->destinationURL, QStringLiteral("Keep Both failed:"), conflict->sourceRoot);
}

} // namespace corvane
