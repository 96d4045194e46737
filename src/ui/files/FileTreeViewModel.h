#pragma once

#include "git/FileNode.h"
#include "platform/NotificationCenter.h"
#include "ui/foundation/ObservableValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class FileSystemService;

// The in-memory file clipboard of the Files tab: one item, copied or cut. `sourceRoot` is the
// root of the tree it was taken in (set by the model), so a cut item can be pasted into another
// workspace's tree.
struct FileClipboardOperation {
    enum class Kind { copy, cut };
    Kind kind = Kind::copy;
    QUrl url;
    std::optional<QUrl> sourceRoot;

    static FileClipboardOperation copy(QUrl url) { return { Kind::copy, std::move(url), std::nullopt }; }
    static FileClipboardOperation cut(QUrl url) { return { Kind::cut, std::move(url), std::nullopt }; }
    bool operator==(const FileClipboardOperation &other) const
    {
        return kind == other.kind && url == other.url;
    }
};

// A move or copy waiting for the user's answer because the name is taken in the target folder.
// `sourceRoot` is set for a move out of another workspace's tree.
struct FileConflict {
    QUrl sourceURL;
    QUrl destinationURL;
    bool isMove = false;
    std::optional<QUrl> sourceRoot {};
    bool operator==(const FileConflict &) const = default;
};

// The Files tab's model: a lazily listed tree of the working folder with its open folders kept
// across reloads, and the tab's file operations. Every field is observable and notifies only on
// change; node contents change in place, announced by treeVersion. Disk work runs on the root's
// FileSystemService; results for a root that is no longer current are dropped. Main thread only.
class FileTreeViewModel : public QObject
{
    Q_OBJECT
public:
    explicit FileTreeViewModel(QObject *parent = nullptr);
    ~FileTreeViewModel() override;

    FileNodePtr rootNode() const { return m_rootNode.get(); }
    std::optional<QUrl> rootURL() const { return m_rootURL.get(); }
    qint64 treeVersion() const { return m_treeVersion.get(); }
    const QSet<QUrl> &expandedPaths() const { return m_expandedPaths.get(); }
    std::optional<QUrl> dropTargetURL() const { return m_dropTargetURL.get(); }
    void setDropTargetURL(std::optional<QUrl> url) { m_dropTargetURL.set(std::move(url)); }
    std::optional<QUrl> renamingURL() const { return m_renamingURL.get(); }
    void setRenamingURL(std::optional<QUrl> url) { m_renamingURL.set(std::move(url)); }
    std::optional<FileClipboardOperation> clipboard() const { return m_clipboard.get(); }
    // Notes the current root as the item's own.
    void setClipboard(std::optional<FileClipboardOperation> operation);
    // The conflict shown now; further ones wait their turn.
    std::optional<FileConflict> pendingConflict() const { return m_pendingConflict.get(); }
    int queuedConflictCount() const { return int(m_conflictQueue.size()); }
    // The user's "Stop": drops the shown conflict without touching the disk; the next one shows.
    void dismissConflict();
    std::shared_ptr<FileSystemService> fileSystemService() const { return m_fileSystemService; }

    void setRootURL(const std::optional<QUrl> &url);
    void reload();
    void toggleExpansion(const FileNodePtr &node);

    void createFile(const QUrl &folder);
    void rename(const QUrl &item, const QString &newName);
    void duplicate(const QUrl &item);
    void moveItem(const QUrl &item, const QUrl &targetFolder);
    void copyItem(const QUrl &item, const QUrl &targetFolder);
    void paste(const QUrl &targetFolder);
    bool isInsideRoot(const QUrl &item) const;
    void resolveConflictReplace();
    void resolveConflictKeepBoth();

    // Operations started and not yet ended (listings and disk work).
    int runningOperations() const { return m_running; }

    // Awaitable forms for callers that need the result on screen (tests, the inspector).
    QCoro::Task<> reloadAndWait();

signals:
    // A started operation has ended (landed, failed or been dropped).
    void operationFinished();

private:
    using ServicePtr = std::shared_ptr<FileSystemService>;
    QCoro::Task<QList<FileNodePtr>> listWithOpenFolders(ServicePtr service, std::optional<QUrl> folder,
                                                        bool showHidden);
    QCoro::Task<> runReload(ServicePtr service, QUrl root, bool showHidden);
    QCoro::Task<> runListFolder(ServicePtr service, FileNodePtr node, bool showHidden);
    QCoro::Task<> runCreateFile(ServicePtr service, QUrl folder);
    QCoro::Task<> runRename(ServicePtr service, QUrl item, QByteArray name);
    QCoro::Task<> runDiskJob(ServicePtr service, int kind, QUrl source, QUrl destination, QString failure,
                             std::optional<QUrl> sourceRoot = std::nullopt);
    void moveInto(const QUrl &item, const QUrl &targetFolder, const std::optional<QUrl> &sourceRoot);
    void raiseConflict(FileConflict conflict);
    void insertExpanded(const QUrl &url);
    void removeExpanded(const QUrl &url);
    bool isCurrent(const ServicePtr &service) const { return service && service == m_fileSystemService; }
    void finishOperation();

    ObservableValue<FileNodePtr> m_rootNode;
    ObservableValue<std::optional<QUrl>> m_rootURL;
    ObservableValue<qint64> m_treeVersion { 0 };
    ObservableValue<QSet<QUrl>> m_expandedPaths;
    ObservableValue<std::optional<QUrl>> m_dropTargetURL;
    ObservableValue<std::optional<QUrl>> m_renamingURL;
    ObservableValue<std::optional<FileClipboardOperation>> m_clipboard;
    ObservableValue<std::optional<FileConflict>> m_pendingConflict;
    QList<FileConflict> m_conflictQueue;
    int m_running = 0;
    ServicePtr m_fileSystemService;
    ObserverToken m_hiddenFilesObserver;
};

} // namespace corvane
