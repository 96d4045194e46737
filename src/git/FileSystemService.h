#pragma once

#include "git/FileNode.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>

namespace corvane {

// Lists a workspace folder for the file tree and carries out its file operations. Every operation
// runs on the service's own serial executor, one at a time, and is awaited from the main thread.
// Failures are thrown as std::filesystem::filesystem_error, the file system's own error.
//
// Every path that an operation creates, replaces or removes must lie inside `rootURL` (compared
// as canonical paths); the source of a copy may be anywhere.
class FileSystemService
{
public:
    explicit FileSystemService(QUrl rootURL);
    virtual ~FileSystemService();

    FileSystemService(const FileSystemService &) = delete;
    FileSystemService &operator=(const FileSystemService &) = delete;

    const QUrl &rootURL() const { return m_rootURL; }

    // Lists `folder` (the root when none): folders first, then files, by name; ".git" and
    // ".DS_Store" are always left out, other dot-files unless `showHidden`. Nodes are made on the
    // calling (main) thread. Symbolic links are listed as items of their own and never followed.
    virtual QCoro::Task<QList<FileNodePtr>> loadChildren(std::optional<QUrl> folder = std::nullopt,
                                                         bool recursive = false, bool showHidden = false);
    // Moves / copies to the first free name at `destination` (the full URL of the new item). The
    // source of a move lies inside the root, or inside `sourceRoot` (another workspace's folder,
    // for an item cut there and pasted here).
    virtual QCoro::Task<> moveItem(QUrl source, QUrl destination,
                                   std::optional<QUrl> sourceRoot = std::nullopt);
    virtual QCoro::Task<> copyItem(QUrl source, QUrl destination);
    // Puts the source in place of whatever is at `destination`, which stays as it was when the
    // move or copy cannot finish. Refused when source and destination are the same item or one
    // lies inside the other.
    virtual QCoro::Task<> moveItemReplacing(QUrl source, QUrl destination,
                                            std::optional<QUrl> sourceRoot = std::nullopt);
    virtual QCoro::Task<> copyItemReplacing(QUrl source, QUrl destination);
    // Moves the item to the first free name of `newName` in its folder and returns where it went.
    QCoro::Task<QUrl> renameItem(QUrl item, QString newName);
    // The same for a name given as its bytes, which need not be UTF-8.
    virtual QCoro::Task<QUrl> renameItemBytes(QUrl item, QByteArray newName);
    // `proposed` when nothing is there, else "name 2.ext", "name 3.ext", …; never fails.
    virtual QCoro::Task<QUrl> uniqueDestination(QUrl proposed);

    // The synchronous rule behind uniqueDestination, for any thread.
    static QString uniquePath(const QString &proposedPath);
    // Whether `name` may name a new or renamed item (no "/", no NUL, not "", "." or "..").
    static bool isValidItemName(const QString &name);
    static bool isValidItemNameBytes(const QByteArray &name);

private:
    std::filesystem::path rootPath() const;

    QUrl m_rootURL;
    SerialExecutor m_executor;
};

} // namespace corvane
