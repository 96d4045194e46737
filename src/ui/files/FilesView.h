#pragma once

#include "ui/files/FileTreeViewModel.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QTreeView>
#include <QUrl>
#include <QWidget>

#include <optional>

#include <QDialog>
#include <QLineEdit>

class QLabel;
class QMenu;
class QMessageBox;

namespace corvane {

class FileTreeItemModel;
namespace ui {
class RenderObserver;
}

// The items of a row's context menu, in order.
enum class FilesMenuItem {
    openInEditor,
    preview,
    open,
    openWith,
    separator,
    showInFileManager,
    copyPathname,
    newFolder,
    newFile,
    rename,
    duplicate,
    copy,
    cut,
    paste,
    moveToTrash
};

// What a row's menu holds: "Open in Editor" for files only, "Paste" for folders while the
// clipboard holds an item.
QList<FilesMenuItem> filesMenuItems(bool isDirectory, bool hasClipboard);
QString filesMenuTitle(FilesMenuItem item);
// The question's title: the destination's name in straight quotes.
QString conflictTitle(const FileConflict &conflict);
// Why a trimmed new-folder name cannot be used; none when it can (a blank name is not asked about).
std::optional<QString> newFolderNameProblem(const QString &trimmed);

class FilesView;

// The tree of the Files tab: single clicks only, rows painted by InspectorFileNode, a drag of a
// row offers its file URL, and drops go to the folder under the pointer (a row's folder, else
// the workspace folder) through the drop delegates' rules.
class FileTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit FileTreeView(FilesView *owner);

    QModelIndex hoveredIndex() const { return m_hovered; }
    // The folder a drop at `point` (viewport coordinates) goes to; none without a workspace folder.
    std::optional<QUrl> dropFolderAt(const QPoint &point) const;
    // The rectangle the rename field covers on the row.
    QRect nameRect(const QModelIndex &index) const;

signals:
    void rowClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void setHovered(const QModelIndex &index);
    void enterTarget(const std::optional<QUrl> &folder);
    void leaveTarget();

    FilesView *m_owner;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPoint;
    bool m_pressIsClick = false;
    std::optional<QUrl> m_dragTarget; // the folder the drag is over; the root when it is the root
    bool m_dragInside = false;
};

// The inspector's Files tab: the workspace folder as an indented tree over the tab's
// FileTreeViewModel, kept in step with it folder by folder, with renaming in place, the context
// menu, a new-folder question and the name-conflict question.
class FilesView : public QWidget
{
    Q_OBJECT
public:
    explicit FilesView(FileTreeViewModel *tree, QWidget *parent = nullptr);
    ~FilesView() override;

    FileTreeViewModel *fileTreeVM() const { return m_tree; }
    FileTreeView *treeView() const { return m_view; }
    FileTreeItemModel *itemModel() const { return m_model; }
    QLineEdit *renameField() const { return m_renameField; }
    QDialog *conflictDialog() const { return m_conflictDialog; }
    QDialog *newFolderDialog() const { return m_newFolderDialog; }

    // What a click on the row does: nothing while it is renamed, a folder opens or closes, a
    // file is asked to open.
    void clickRow(const QModelIndex &index);
    // The row's context menu (owned by `parent`).
    QMenu *makeContextMenu(const QModelIndex &index, QWidget *parent);
    void startRename(const QUrl &url);
    void showNewFolderDialog(const QUrl &parentFolder);
    // Creates the folder; a failure is logged and shown. False when nothing was created.
    bool createFolder(const QUrl &parentFolder, const QString &name);
    bool moveToTrash(const QUrl &url);
    // The item's path as text on the clipboard; a path that is not UTF-8 is refused, and shown.
    void copyPathname(const QUrl &url);

    void render();

    // The name-conflict question with its three answers (Replace, Keep Both, Stop).
    static QMessageBox *makeConflictDialog(const FileConflict &conflict, QWidget *parent);

signals:
    // A file to open in the workspace's editor (or a preview without one).
    void openFileRequested(const QUrl &url);
    void previewRequested(const QUrl &url);

private:
    void runMenuItem(FilesMenuItem item, const QUrl &url, bool isDirectory);
    void fillOpenWith(QMenu *menu, const QUrl &url);
    void syncExpansion();
    void syncRenameField();
    void syncConflict();
    void showFailure(const QString &text);
    void placeRenameField();
    friend class FileTreeView;

    FileTreeViewModel *m_tree;
    FileTreeItemModel *m_model = nullptr;
    FileTreeView *m_view = nullptr;
    QPointer<QLineEdit> m_renameField;
    std::optional<QUrl> m_renameFieldURL;
    QString m_renameText;
    QPointer<QDialog> m_conflictDialog;
    std::optional<FileConflict> m_shownConflict;
    QPointer<QDialog> m_newFolderDialog;
    QSet<QUrl> m_viewExpanded;
    qint64 m_syncedVersion = -1;
    std::optional<QUrl> m_syncedRoot;
    ui::RenderObserver *m_render = nullptr;
};

} // namespace corvane
