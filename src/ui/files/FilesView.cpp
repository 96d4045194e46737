/*
 * Shows the working folder as a tree and turns clicks, drags, menu choices and dialog answers into
 * calls on the tree model. The view keeps little truth of its own: an action changes the model,
 * and render() then brings rows, open folders, the rename field and the conflict dialog in line
 * with it, rows first because the later steps look items up by row. Painting and hit-testing share
 * one row geometry, built from the row's depth. Creating a folder and moving to the trash touch
 * the disk directly from here and then ask the model to reload. Paths are handled as bytes, since
 * a file name need not be UTF-8.
 */
#include "ui/files/FilesView.h"

#include "git/FileSystemService.h"
#include "git/OpenFileService.h"
#include "platform/Log.h"
#include "platform/OpenWithApplications.h"
#include "platform/PathBytes.h"
#include "platform/RevealInFileManager.h"
#include "platform/Trash.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/files/FileDropDelegates.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/foundation/RenderObserver.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <sys/stat.h>

namespace corvane {

namespace Rows = design::FileRows;

// Builds the menu in display order. A file gets the editor entry first and no paste; a folder gets
// paste after cut, and just while the clipboard holds an item. Paste is kept to folders because
// runMenuItem() hands the clicked URL itself to the model as the target folder.
QList<FilesMenuItem> filesMenuItems(bool isDirectory, bool hasClipboard)
{
    using I = FilesMenuItem;
    QList<I> items;
    if (!isDirectory)
        items << I::openInEditor;
    items << I::preview << I::open << I::openWith << I::separator << I::showInFileManager << I::copyPathname
          << I::separator << I::newFolder << I::newFile << I::separator << I::rename << I::duplicate
          << I::separator << I::copy << I::cut;
    if (isDirectory && hasClipboard)
        items << I::paste;
    items << I::separator << I::moveToTrash;
    return items;
}

// The switch has no default, so a compiler that checks enum switches can point out a new item
// without a title. The last return covers a value outside the enum. A separator has an empty title
// because makeContextMenu() adds it as a real separator and asks for no text.
QString filesMenuTitle(FilesMenuItem item)
{
    switch (item) {
    case FilesMenuItem::openInEditor:
        return QObject::tr("Open in Editor");
    case FilesMenuItem::preview:
        return QObject::tr("Preview");
    case FilesMenuItem::open:
        return QObject::tr("Open");
    case FilesMenuItem::openWith:
        return QObject::tr("Open With");
    case FilesMenuItem::separator:
        return QString();
    case FilesMenuItem::showInFileManager:
        return QObject::tr("Show in File Manager");
    case FilesMenuItem::copyPathname:
        return QObject::tr("Copy as Pathname");
    case FilesMenuItem::newFolder:
        return QObject::tr("New Folder");
    case FilesMenuItem::newFile:
        return QObject::tr("New File");
    case FilesMenuItem::rename:
        return QObject::tr("Rename");
    case FilesMenuItem::duplicate:
        return QObject::tr("Duplicate");
    case FilesMenuItem::copy:
        return QObject::tr("Copy");
    case FilesMenuItem::cut:
        return QObject::tr("Cut");
    case FilesMenuItem::paste:
        return QObject::tr("Paste");
    case FilesMenuItem::moveToTrash:
        return QObject::tr("Move to Trash");
    }
    return QString();
}

// Uses the destination's name, not the source's: that is the name already taken, and the two may
// differ.
QString conflictTitle(const FileConflict &conflict)
{
    const QString name = readableBytes(lastComponentBytes(localBytesOf(conflict.destinationURL)));
    return QObject::tr("A file named \"%1\" already exists in this location.").arg(name);
}

// Expects text that is already trimmed. Empty text counts as no problem, so the dialog shows no
// complaint while the field is being cleared; callers must therefore test for empty themselves
// before creating anything.
std::optional<QString> newFolderNameProblem(const QString &trimmed)
{
    if (trimmed.isEmpty() || FileSystemService::isValidItemName(trimmed))
        return std::nullopt;
    return QObject::tr("A folder name cannot be \".\" or \"..\" or contain \"/\".");
}

namespace {

// The folder an action on this row works in: a folder row stands for itself, a file row for its
// parent, so /w/a.txt gives /w. The parent is cut from the raw bytes, which keeps a name that is
// not UTF-8 intact.
QUrl folderOfRow(const QUrl &url, bool isDirectory)
{
    if (isDirectory)
        return url;
    return localURLOfBytes(parentBytes(localBytesOf(url)));
}

// What the user reads for the item: its name, any byte that is not UTF-8 spelled "\xFF".
QString readableName(const QUrl &url)
{
    return readableBytes(lastComponentBytes(localBytesOf(url)));
}

// Paints one row of the tab: hover and drop highlights over the whole row, then at the row's
// depth the chevron (folders), the icon and the name.
class InspectorFileNode : public QStyledItemDelegate
{
public:
    InspectorFileNode(FilesView *owner, FileTreeView *view)
        : QStyledItemDelegate(view)
        , m_owner(owner)
        , m_view(view)
    {
    }

    // The height is what counts here. The width is nominal, because drawRow() stretches each row
    // to the full viewport before painting.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return { Rows::iconBox, Rows::rowHeight };
    }

    // The horizontal steps here must match FileTreeView::nameRect(), which places the rename field
    // over the name. A change to padding, indent, chevron, icon or gaps in one needs the same
    // change in the other.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const design::DesignColors colors = design::DesignColors::of(m_view);
        FileTreeViewModel *tree = m_owner->fileTreeVM();
        const QUrl url = index.data(FileTreeItemModel::urlRole).toUrl();
        const bool isDirectory = index.data(FileTreeItemModel::isDirectoryRole).toBool();
        const int depth = index.data(FileTreeItemModel::depthRole).toInt();
        const QRectF row = QRectF(option.rect).adjusted(Rows::paddingH, 0, -Rows::paddingH, 0);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(row, Rows::radius, Rows::radius);
        // The drop highlight wins over hover, so a row that is both shows just the accent colours.
        if (tree->dropTargetURL() == url) {
            painter->fillPath(shape, design::withAlpha(colors.accent, Rows::dropFill));
            QPainterPath inner;
            // A one-pixel pen is centred on its path, so half of it would fall outside the filled
            // shape. The half-pixel inset keeps the stroke within the row's edge.
            inner.addRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), Rows::radius, Rows::radius);
            painter->setPen(QPen(design::withAlpha(colors.accent, Rows::dropStroke), 1));
            painter->drawPath(inner);
        } else if (m_view->hoveredIndex() == index) {
            painter->fillPath(shape, design::withAlpha(colors.primary, Rows::hoverFill));
        }

        const double scale = design::DesignScale::shared().textSizeScale();
        qreal x = row.left() + depth * Rows::indentPerDepth;
        if (isDirectory) {
            const QRectF box(x, row.top(), Rows::chevronBox, row.height());
            painter->save();
            // Rotation turns around the painter's origin, so the origin moves to the middle of the
            // box and back. The right-pointing chevron then turns a quarter clockwise in place and
            // points down for an open folder. The inner save and restore keep the turn from
            // reaching the icon and the name.
            painter->translate(box.center());
            if (tree->expandedPaths().contains(url))
                painter->rotate(90);
            painter->translate(-box.center());
            design::SymbolIcon::paint(*painter, box, QStringLiteral("chevron.right"),
                                      Rows::chevronFont * scale, colors.tertiary);
            painter->restore();
            // Files skip this step, so a file's icon starts where the chevron of a folder at the
            // same depth would be.
            x += Rows::chevronBox + Rows::gap;
        }
        design::SymbolIcon::paint(*painter, QRectF(x, row.top(), Rows::iconBox, row.height()),
                                  isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc"),
                                  Rows::iconFont * scale, isDirectory ? colors.blue : colors.secondary);
        x += Rows::iconBox + Rows::gap;
        // While the item is being renamed its name is left out, since the rename field lies over
        // that spot and the two texts would show through each other at the edges.
        if (tree->renamingURL() != url) {
            QFont font = design::designFont(Rows::nameFont, QFont::Normal);
            // A name that is not UTF-8 reads apart from a name spelling "\xFF" as text.
            font.setItalic(index.data(FileTreeItemModel::undecodableNameRole).toBool());
            painter->setFont(font);
            painter->setPen(colors.primary);
            const QRectF text(x, row.top(), row.right() - x, row.height());
            // Elides in the middle, which keeps both the start of a long name and its extension
            // readable.
            const QString name = painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideMiddle,
                                                                   int(text.width()));
            painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
        }
        painter->restore();
    }

private:
    FilesView *m_owner;
    FileTreeView *m_view;
};

} // namespace

// ---- tree view

FileTreeView::FileTreeView(FilesView *owner)
    : QTreeView(owner)
    , m_owner(owner)
{
    // The tree's built-in decoration, selection and editing are switched off because the delegate
    // draws depth and chevrons itself. Turning off expandable items stops the user from opening
    // branches through the view; setExpanded(), which syncExpansion() calls, still works.
    setObjectName(QStringLiteral("filesTree"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    // Lets the view measure one row and use that height for the rest, which holds because
    // sizeHint() ignores the index.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events would arrive just while a button is held, and hover would not
    // follow the pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    setDragEnabled(false); // drags start here, with the row's file URL
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, Rows::paddingV, 0, 0);
    // A view does not take ownership of its delegate; the parent given to the constructor is what
    // deletes it.
    setItemDelegate(new InspectorFileNode(owner, this));
}

// Where the delegate draws the name, in viewport coordinates. For a folder at depth 2 the left
// edge is the padding, two indents, the chevron box and gap, then the icon box and gap; a file at
// that depth lacks the chevron part. The rectangle is one pixel shorter at top and bottom than the
// row.
QRect FileTreeView::nameRect(const QModelIndex &index) const
{
    const QRect row = visualRect(index);
    const bool isDirectory = index.data(FileTreeItemModel::isDirectoryRole).toBool();
    const int depth = index.data(FileTreeItemModel::depthRole).toInt();
    const int left = Rows::paddingH + depth * Rows::indentPerDepth
        + (isDirectory ? Rows::chevronBox + Rows::gap : 0) + Rows::iconBox + Rows::gap;
    return QRect(left, row.top() + 1, viewport()->width() - Rows::paddingH - left, row.height() - 2);
}

// Repaints the row the pointer left and the one it entered, and does nothing while it stays on one
// row, so the frequent move events stay cheap. The old index is copied before it is overwritten,
// as its rectangle is needed afterwards.
void FileTreeView::setHovered(const QModelIndex &index)
{
    if (QModelIndex(m_hovered) == index)
        return;
    const QModelIndex old = m_hovered;
    m_hovered = index;
    if (old.isValid())
        viewport()->update(visualRect(old));
    if (index.isValid())
        viewport()->update(visualRect(index));
}

// Notes the pressed row and point, from which release decides on a click and move decides on a
// drag. The base class is not called, so its own selection, expansion and drag handling stays out
// of the way.
void FileTreeView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = indexAt(event->pos());
    m_pressPoint = event->pos();
    m_pressIsClick = event->button() == Qt::LeftButton;
    if (event->button() == Qt::RightButton && m_pressed.isValid()) {
        QMenu *menu = m_owner->makeContextMenu(m_pressed, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // popup() returns at once, so the menu outlives this handler and deletes itself on close.
        menu->popup(event->globalPos());
    }
    event->accept();
}

void FileTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->pos());
    // A click needs press and release of the left button on the same row with no drag in between.
    // Releasing on another row does nothing.
    if (m_pressIsClick && event->button() == Qt::LeftButton && at.isValid() && at == QModelIndex(m_pressed))
        emit rowClicked(at);
    m_pressIsClick = false;
    m_pressed = QModelIndex();
    event->accept();
}

// The release that follows finds the click flag off. The first release also cleared the pressed
// row, so holding the second press and moving starts no drag.
void FileTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only single clicks act: the second click of a double click does nothing more.
    m_pressIsClick = false;
    event->accept();
}

void FileTreeView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(indexAt(event->pos()));
    if (!(event->buttons() & Qt::LeftButton) || !m_pressed.isValid())
        return;
    // The distance is the sum of both axes. With a start distance of 10, a move of 6 across and 3
    // down gives 9 and starts nothing; 6 and 4 gives 10 and starts the drag.
    if ((event->pos() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressIsClick = false;
    const QUrl url = m_pressed.data(FileTreeItemModel::urlRole).toUrl();
    // exec() runs its own event loop until the drag ends, so the press state is cleared and the
    // URL taken out beforehand. Move events arriving meanwhile cannot start a second drag, and the
    // row may change without harm to the data.
    m_pressed = QModelIndex();
    auto *data = new QMimeData;
    data->setUrls({ url });
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // Offers both copy and move but proposes copy, so a receiver that follows the default leaves
    // the original in place.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void FileTreeView::leaveEvent(QEvent *event)
{
    setHovered(QModelIndex());
    QTreeView::leaveEvent(event);
}

// Over a file row the drop goes to the folder that holds it, over a folder row into that folder,
// and over empty space to the root. The result is empty when the model has no root.
std::optional<QUrl> FileTreeView::dropFolderAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (index.isValid()) {
        return folderOfRow(index.data(FileTreeItemModel::urlRole).toUrl(),
                           index.data(FileTreeItemModel::isDirectoryRole).toBool());
    }
    return m_owner->fileTreeVM()->rootURL();
}

// Moves the drag from one target folder to another. Moving between two files of the same folder
// gives the same target and changes nothing. An empty target can also mean that no root is set, so
// m_dragInside, not the target, tells whether a drag is over the view.
void FileTreeView::enterTarget(const std::optional<QUrl> &folder)
{
    FileTreeViewModel &tree = *m_owner->fileTreeVM();
    const auto root = tree.rootURL();
    if (m_dragInside && m_dragTarget == folder)
        return;
    // The new target's entry first, then the old one's exit: the exit leaves a taken-over value.
    const auto previous = m_dragTarget;
    const bool hadPrevious = m_dragInside;
    m_dragTarget = folder;
    m_dragInside = true;
    if (folder && folder != root)
        FolderDropDelegate(*folder, tree).dropEntered();
    else
        RootDropDelegate(tree).dropEntered();
    if (hadPrevious) {
        if (previous && previous != root)
            FolderDropDelegate(*previous, tree).dropExited();
        else
            RootDropDelegate(tree).dropExited();
    }
}

// Sends the exit to the kind of delegate that fits the current target, root or folder, and forgets
// the target. A second call does nothing.
void FileTreeView::leaveTarget()
{
    if (!m_dragInside)
        return;
    FileTreeViewModel &tree = *m_owner->fileTreeVM();
    if (m_dragTarget && m_dragTarget != tree.rootURL())
        FolderDropDelegate(*m_dragTarget, tree).dropExited();
    else
        RootDropDelegate(tree).dropExited();
    m_dragInside = false;
    m_dragTarget.reset();
}

void FileTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsFileDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    enterTarget(dropFolderAt(event->pos()));
    event->acceptProposedAction();
}

void FileTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsFileDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    enterTarget(dropFolderAt(event->pos()));
    event->acceptProposedAction();
}

void FileTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    leaveTarget();
    event->accept();
}

// Takes the folder from the drop point itself, not from the last move event. A drop is not
// followed by a leave event, so the drag state is cleared here; otherwise the next drag over the
// same folder would look like no change and get no entry.
void FileTreeView::dropEvent(QDropEvent *event)
{
    FileTreeViewModel &tree = *m_owner->fileTreeVM();
    const auto folder = dropFolderAt(event->pos());
    m_dragInside = false;
    m_dragTarget.reset();
    bool accepted = false;
    if (acceptsFileDrop(event->mimeData())) {
        if (folder && folder != tree.rootURL())
            accepted = FolderDropDelegate(*folder, tree).performDrop(event->mimeData());
        else
            accepted = RootDropDelegate(tree).performDrop(event->mimeData());
    }
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileTreeView::paintEvent(QPaintEvent *event)
{
    FileTreeViewModel &tree = *m_owner->fileTreeVM();
    if (tree.rootURL() && tree.dropTargetURL() == tree.rootURL()) {
        // The empty area below the rows is the workspace folder's drop target.
        QPainter painter(viewport());
        // Finds the last visible row by starting at the last top-level row and following last
        // children through open folders. If the last row is an open folder with three files, the
        // third file is the one that counts; a closed or empty folder ends the walk.
        const int count = model() ? model()->rowCount() : 0;
        int top = 0;
        if (count > 0) {
            QModelIndex last = model()->index(count - 1, 0);
            while (isExpanded(last) && model()->rowCount(last) > 0)
                last = model()->index(model()->rowCount(last) - 1, 0, last);
            // QRect::bottom() is the last pixel inside the rectangle: a row 20 high at y 40 ends
            // at 59, so the free area starts at 60. When the last row lies beyond the viewport
            // there is no free area and nothing is filled.
            top = visualRect(last).bottom() + 1;
        }
        if (top < viewport()->height()) {
            painter.fillRect(QRect(Rows::paddingH, top, viewport()->width() - 2 * Rows::paddingH,
                                   viewport()->height() - top),
                             design::withAlpha(design::DesignColors::of(this).accent, Rows::dropAreaFill));
        }
    }
    // The painter above has gone out of scope by now. It must, since the base class opens its own
    // painter on the viewport and a widget takes one at a time. The rows are then drawn over the
    // tint.
    QTreeView::paintEvent(event);
}

void FileTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    // The delegate paints the whole row, highlight included; the style adds nothing.
    QStyleOptionViewItem row = option;
    // Starts the row at x 0 and makes it as wide as the viewport, which is the origin nameRect()
    // assumes.
    row.rect = QRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    itemDelegate(index)->paint(painter, row, index);
}

void FileTreeView::updateGeometries()
{
    QTreeView::updateGeometries();
    // Room for the drop area below the last row, so the workspace folder always takes drops.
    QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() > 0)
        bar->setMaximum(bar->maximum() + Rows::dropAreaMinimum);
    // A resize or a change of rows can move the renamed row, so the field is placed again.
    m_owner->placeRenameField();
}

void FileTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    m_owner->placeRenameField();
}

// ---- tab

FilesView::FilesView(FileTreeViewModel *tree, QWidget *parent)
    : QWidget(parent)
    , m_tree(tree)
{
    setObjectName(QStringLiteral("filesView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new FileTreeView(this);
    m_model = new FileTreeItemModel(tree, this);
    m_view->setModel(m_model);
    layout->addWidget(m_view);
    connect(m_view, &FileTreeView::rowClicked, this, &FilesView::clickRow);
    m_render = new ui::RenderObserver(this, [this] { render(); });
    m_render->render();
}

FilesView::~FilesView() = default;

// The order matters: rows are synced before open folders, the rename field and its position, which
// find their items through indexOf().
void FilesView::render()
{
    const qint64 version = m_tree->treeVersion();
    const auto root = m_tree->rootURL();
    // Node contents change in place, so the root pointer alone cannot show a change; the version
    // does. Skipping the sync otherwise keeps a mere highlight or rename from going through the
    // whole tree.
    if (version != m_syncedVersion || root != m_syncedRoot) {
        m_syncedVersion = version;
        m_syncedRoot = root;
        m_model->sync();
    }
    syncExpansion();
    // Highlights and text sizes are painted from what these read.
    m_tree->dropTargetURL();
    design::DesignScale::shared().textSizeScale();
    syncRenameField();
    syncConflict();
    // The delegate reads drop target, open folders and rename state while painting, so a change in
    // them needs a repaint even when no row has changed.
    m_view->viewport()->update();
}

// Makes the view's open branches match the model. With a and b wanted and b and c open before, a
// is opened, b is left alone and c is closed. A wanted folder that has no row yet is skipped and
// not recorded, so a later render opens it once it is listed.
void FilesView::syncExpansion()
{
    const QSet<QUrl> &wanted = m_tree->expandedPaths();
    QSet<QUrl> shown;
    for (const QUrl &url : wanted) {
        const QModelIndex index = m_model->indexOf(url);
        if (!index.isValid())
            continue;
        if (!m_view->isExpanded(index))
            m_view->setExpanded(index, true);
        shown.insert(url);
    }
    for (const QUrl &url : std::as_const(m_viewExpanded)) {
        if (shown.contains(url))
            continue;
        const QModelIndex index = m_model->indexOf(url);
        if (index.isValid())
            m_view->setExpanded(index, false);
    }
    m_viewExpanded = shown;
}

// A click on the row being renamed is ignored, so pressing beside the field neither toggles the
// folder nor opens the file. Folders are toggled in the model, and the view follows through
// syncExpansion().
void FilesView::clickRow(const QModelIndex &index)
{
    const FileNodePtr node = m_model->nodeAt(index);
    if (!node || m_tree->renamingURL() == node->url)
        return;
    if (node->isDirectory)
        m_tree->toggleExpansion(node);
    else
        emit openFileRequested(node->url);
}

void FilesView::startRename(const QUrl &url)
{
    const QModelIndex index = m_model->indexOf(url);
    // The text is stored before the model is told, because the render that follows builds the
    // field from it.
    m_renameText = index.isValid() ? index.data().toString() : readableName(url);
    m_tree->setRenamingURL(url);
}

void FilesView::syncRenameField()
{
    const auto renaming = m_tree->renamingURL();
    // The field is rebuilt just when the renamed item changes. Other renders leave it alone, so
    // text the user has typed and the cursor survive a reload.
    if (renaming == m_renameFieldURL)
        return;
    delete m_renameField.data();
    m_renameFieldURL = renaming;
    if (!renaming || !m_model->indexOf(*renaming).isValid())
        return;
    auto *field = new QLineEdit(m_view->viewport());
    field->setObjectName(QStringLiteral("renameField"));
    design::followDesignFont(field, Rows::nameFont, QFont::Normal);
    field->setText(m_renameText);
    // Nothing is selected at the start, so typing adds to the name instead of replacing it.
    field->deselect();
    const QUrl url = *renaming;
    // The URL is captured by value, which ties Return to the item this field was opened for.
    connect(field, &QLineEdit::returnPressed, this,
            [this, field, url] { m_tree->rename(url, field->text()); });
    // The widget context limits Escape to the time the field has focus, so it does not take the
    // key from the rest of the window.
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), field, nullptr, nullptr, Qt::WidgetShortcut);
    connect(cancel, &QShortcut::activated, this, [this] { m_tree->setRenamingURL(std::nullopt); });
    m_renameField = field;
    placeRenameField();
    field->show();
    field->setFocus();
}

// Also called from the view's scrolling and geometry updates, which can happen with no rename
// going on; the first check covers that. If the row has gone, for example after a reload, the
// field is hidden but kept.
void FilesView::placeRenameField()
{
    if (!m_renameField || !m_renameFieldURL)
        return;
    const QModelIndex index = m_model->indexOf(*m_renameFieldURL);
    if (!index.isValid()) {
        m_renameField->hide();
        return;
    }
    m_renameField->setGeometry(m_view->nameRect(index));
}

// The caller finds the buttons by object name, so the names must stay in step with syncConflict().
// Replace and Keep Both share a role and are told apart by the button clicked. Return chooses
// Replace; Escape and closing the window count as Stop.
QMessageBox *FilesView::makeConflictDialog(const FileConflict &conflict, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), conflictTitle(conflict),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("conflictDialog"));
    box->setInformativeText(tr("Do you want to replace the existing file, or keep both files?"));
    QPushButton *replace = box->addButton(tr("Replace"), QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("replaceButton"));
    box->addButton(tr("Keep Both"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("keepBothButton"));
    QPushButton *stop = box->addButton(tr("Stop"), QMessageBox::RejectRole);
    stop->setObjectName(QStringLiteral("stopButton"));
    box->setDefaultButton(replace);
    box->setEscapeButton(stop);
    return box;
}

// Shows one dialog for the model's current conflict and leaves it open as long as that conflict
// stays the same.
void FilesView::syncConflict()
{
    const auto conflict = m_tree->pendingConflict();
    if (conflict == m_shownConflict)
        return;
    if (m_conflictDialog) {
        // Disconnects first, because closing emits finished, and the handler below would take that
        // as Stop and dismiss a conflict the user has not answered.
        m_conflictDialog->disconnect(this);
        m_conflictDialog->close();
        m_conflictDialog->deleteLater();
    }
    m_shownConflict = conflict;
    if (!conflict)
        return;
    QMessageBox *box = makeConflictDialog(*conflict, this);
    box->setWindowModality(Qt::WindowModal);
    auto *replace = box->findChild<QPushButton *>(QStringLiteral("replaceButton"));
    auto *keepBoth = box->findChild<QPushButton *>(QStringLiteral("keepBothButton"));
    // Closing by any means answers the question; the model then shows the next one, if any.
    connect(box, &QDialog::finished, this, [this, box, replace, keepBoth] {
        QAbstractButton *chosen = box->clickedButton();
        // The shown state is cleared before the model is called. Should the next conflict equal
        // this one, it still differs from the empty value and gets its own dialog.
        m_conflictDialog = nullptr;
        m_shownConflict.reset();
        box->deleteLater();
        if (chosen == replace)
            m_tree->resolveConflictReplace();
        else if (chosen == keepBoth)
            m_tree->resolveConflictKeepBoth();
        else
            m_tree->dismissConflict();
        // Asks for another render so that a conflict which has moved up in the queue is shown.
        m_render->scheduleRender();
    });
    m_conflictDialog = box;
    box->open();
}

// Reads what it needs from the index now and captures the values. The menu can stay open while the
// tree reloads, and the actions must still apply to the item that was clicked.
QMenu *FilesView::makeContextMenu(const QModelIndex &index, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("filesMenu"));
    const QUrl url = index.data(FileTreeItemModel::urlRole).toUrl();
    const bool isDirectory = index.data(FileTreeItemModel::isDirectoryRole).toBool();
    for (FilesMenuItem item : filesMenuItems(isDirectory, m_tree->clipboard().has_value())) {
        if (item == FilesMenuItem::separator) {
            menu->addSeparator();
            continue;
        }
        if (item == FilesMenuItem::openWith) {
            QMenu *sub = menu->addMenu(filesMenuTitle(item));
            sub->setObjectName(QStringLiteral("openWithMenu"));
            // The Open With entry is a submenu and gets no action of its own, which is why
            // runMenuItem() has nothing to do for it.
            fillOpenWith(sub, url);
            continue;
        }
        QAction *action = menu->addAction(filesMenuTitle(item));
        action->setData(int(item));
        const QPointer<FilesView> self(this);
        connect(action, &QAction::triggered, this, [self, item, url, isDirectory] {
            if (self)
                self->runMenuItem(item, url, isDirectory);
        });
    }
    return menu;
}

void FilesView::fillOpenWith(QMenu *menu, const QUrl &url)
{
    // The associations come from reading desktop entries: off the main thread. By the path's
    // bytes: a name that is not UTF-8 has no QString, and its readable spelling may name another.
    const QByteArray path = localBytesOf(url);
    // The watcher belongs to the menu, so closing the menu before the result arrives destroys it
    // and the callback does not run. The background task holds its own copy of the path and needs
    // neither. Until then the submenu is empty.
    auto *watcher = new QFutureWatcher<QList<DesktopApplication>>(menu);
    const QPointer<QMenu> target(menu);
    connect(watcher, &QFutureWatcherBase::finished, menu, [watcher, target, path, url] {
        const QList<DesktopApplication> applications = watcher->result();
        watcher->deleteLater();
        if (!target)
            return;
        for (const DesktopApplication &application : applications) {
            target->addAction(application.name, target.data(), [application, path, url] {
                // A path that is valid UTF-8 goes over as text. Otherwise the URL is used, since
                // converting the bytes to text would lose them.
                const bool launched = isValidUtf8(path)
                    ? OpenWithApplications::launch(application, QString::fromUtf8(path))
                    : OpenWithApplications::launchURL(application, url);
                if (!launched)
                    clog("FilesView") << "Could not open with" << application.name;
            });
        }
    });
    // Started after the connection is made, so a fast result cannot finish unheard.
    watcher->setFuture(QtConcurrent::run([path] { return OpenWithApplications::forFileAt(path); }));
}

// New folders and files go into the folder the row stands for, so choosing New File on a file
// creates a sibling. The other cases act on the clicked item itself, including paste, which is
// offered on folders alone.
void FilesView::runMenuItem(FilesMenuItem item, const QUrl &url, bool isDirectory)
{
    const QUrl folder = folderOfRow(url, isDirectory);
    switch (item) {
    case FilesMenuItem::openInEditor:
        emit openFileRequested(url);
        break;
    case FilesMenuItem::preview:
        emit previewRequested(url);
        break;
    case FilesMenuItem::open:
        QDesktopServices::openUrl(url);
        break;
    case FilesMenuItem::showInFileManager:
        if (isValidUtf8(localBytesOf(url)))
            RevealInFileManager::showItem(url.toLocalFile());
        else
            RevealInFileManager::showItemURL(url);
        break;
    case FilesMenuItem::copyPathname:
        copyPathname(url);
        break;
    case FilesMenuItem::newFolder:
        showNewFolderDialog(folder);
        break;
    case FilesMenuItem::newFile:
        m_tree->createFile(folder);
        break;
    case FilesMenuItem::rename:
        startRename(url);
        break;
    case FilesMenuItem::duplicate:
        m_tree->duplicate(url);
        break;
    case FilesMenuItem::copy:
        m_tree->setClipboard(FileClipboardOperation::copy(url));
        break;
    case FilesMenuItem::cut:
        m_tree->setClipboard(FileClipboardOperation::cut(url));
        break;
    case FilesMenuItem::paste:
        m_tree->paste(url);
        break;
    case FilesMenuItem::moveToTrash:
        moveToTrash(url);
        break;
    case FilesMenuItem::openWith:
    case FilesMenuItem::separator:
        break;
    }
}

// At most one such dialog exists: an earlier one is deleted first. It deletes itself on close.
void FilesView::showNewFolderDialog(const QUrl &parentFolder)
{
    delete m_newFolderDialog.data();
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("newFolderDialog"));
    dialog->setWindowTitle(tr("New Folder"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *message = new QLabel(tr("Enter a name for the new folder:"), dialog);
    layout->addWidget(message);
    auto *field = new QLineEdit(tr("untitled folder"), dialog);
    field->setObjectName(QStringLiteral("folderName"));
    field->setPlaceholderText(tr("Folder name"));
    layout->addWidget(field);
    auto *problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("folderNameProblem"));
    problem->setWordWrap(true);
    QPalette problemPalette = problem->palette();
    problemPalette.setColor(QPalette::WindowText, design::DesignColors::of(this).red);
    problem->setPalette(problemPalette);
    problem->hide();
    layout->addWidget(problem);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *create = buttons->addButton(tr("Create"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("createButton"));
    create->setDefault(true);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    const QPointer<FilesView> self(this);
    // Runs on each edit, so the message and the Create button follow the text. With ".." the
    // reason appears and Create is disabled; clearing the field hides the reason and enables it
    // again.
    const auto check = [field, problem, create] {
        const auto why = newFolderNameProblem(field->text().trimmed());
        problem->setText(why.value_or(QString()));
        problem->setVisible(why.has_value());
        create->setEnabled(!why);
    };
    connect(field, &QLineEdit::textChanged, dialog, check);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [self, dialog, field, parentFolder] {
        const QString name = field->text().trimmed();
        if (newFolderNameProblem(name))
            return; // stays open: the message says why
        // The dialog closes before the folder is made, so a failure message opens over the tab and
        // not behind a modal dialog. Empty text just closes it without creating anything.
        dialog->accept();
        if (self && !name.isEmpty())
            self->createFolder(parentFolder, name);
    });
    m_newFolderDialog = dialog;
    dialog->open();
}

// Returns true once the folder exists and a reload has been requested. An empty or invalid name
// returns false without a message; a failure on disk also shows one.
bool FilesView::createFolder(const QUrl &parentFolder, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || newFolderNameProblem(trimmed))
        return false;
    // By the parent's bytes: its name may not be UTF-8.
    const QByteArray parentPath = withoutTrailingSlashes(localBytesOf(parentFolder));
    // Adds a slash just where one is missing: /home/u and new give /home/u/new, while a parent of
    // / gives /new and not //new.
    const QByteArray path = (parentPath.endsWith('/') ? parentPath : parentPath + '/') + trimmed.toUtf8();
    QString failure;
    struct stat existing;
    // lstat() does not follow links, so a link whose target is gone still counts as taken. The
    // check serves the clearer message; mkdir() itself refuses an existing name, so an item that
    // appears in between leads to the second message and is not overwritten.
    if (::lstat(path.constData(), &existing) == 0)
        failure = tr("An item named \"%1\" already exists.").arg(trimmed);
    else if (::mkdir(path.constData(), 0777) != 0)
        failure = tr("The folder \"%1\" could not be created in %2.").arg(trimmed, readableBytes(parentPath));
    if (!failure.isEmpty()) {
        clog("FilesView") << "Could not create folder:" << failure;
        showFailure(failure);
        return false;
    }
    m_tree->reload();
    return true;
}

// Either the exact path reaches the clipboard or nothing does; on failure the earlier clipboard
// content stays.
void FilesView::copyPathname(const QUrl &url)
{
    const QByteArray path = localBytesOf(url);
    if (!isValidUtf8(path)) {
        // Text cannot hold the path's bytes, and its readable spelling may name another file.
        const QString failure = tr("Couldn't copy the path of \"%1\": %2, so no text can name it.")
                                    .arg(readableName(url), undecodableNamesClause(path));
        clog("FilesView") << "Could not copy the path:" << failure;
        showFailure(failure);
        return;
    }
    QApplication::clipboard()->setText(QString::fromUtf8(path));
}

bool FilesView::moveToTrash(const QUrl &url)
{
    // By the path's bytes: the readable spelling of a name that is not UTF-8 may name another file.
    if (!Trash::moveBytesToTrash(withoutTrailingSlashes(localBytesOf(url)))) {
        const QString failure = tr("\"%1\" could not be moved to the trash.").arg(readableName(url));
        clog("FilesView") << "Could not trash:" << failure;
        showFailure(failure);
        return false;
    }
    // The open-file service hears of it once the item has really gone, so a failed move leaves
    // open files alone. The reload then removes the row.
    OpenFileService::shared().itemWasTrashed(url);
    m_tree->reload();
    return true;
}

// open() returns at once, so callers go on while the message is shown; the box deletes itself when
// closed.
void FilesView::showFailure(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("filesFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace corvane
