/*
 * Mirrors the loaded nodes of the view model in a tree of Items and answers Qt's queries from it.
 * Each index carries its Item as internal pointer, and m_root stands for the invalid index.
 * Nothing here watches the view model, so sync() has to be called after its tree changes. Items
 * that stay keep their address through a sync, which keeps the indexes on them usable. m_byURL has
 * to change together with the rows: makeItem() enters a subtree and forget() takes it out.
 */
#include "ui/files/FileTreeItemModel.h"

#include "platform/PathBytes.h"
#include "ui/files/FileTreeViewModel.h"

#include <QSet>

namespace corvane {

FileTreeItemModel::FileTreeItemModel(FileTreeViewModel *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
    sync();
}

FileTreeItemModel::~FileTreeItemModel() = default;

QList<FileNodePtr> FileTreeItemModel::shownChildren(const FileNodePtr &node)
{
    // A folder not yet listed simply has no rows. Whether it is expanded plays no part: a closed
    // folder keeps its rows while it is loaded.
    if (!node || !node->isDirectory || !node->isLoaded || !node->children)
        return {};
    return *node->children;
}

std::unique_ptr<FileTreeItemModel::Item> FileTreeItemModel::makeItem(const FileNodePtr &node, Item *parent)
{
    auto item = std::make_unique<Item>();
    item->url = node->url;
    item->node = node;
    item->parent = parent;
    // m_root has depth -1, so top-level rows get 0 and their children 1.
    item->depth = parent->depth + 1;
    m_byURL.insert(item->url, item.get());
    for (const FileNodePtr &child : shownChildren(node))
        item->children.push_back(makeItem(child, item.get()));
    return item;
}

// Has to run before the Items are destroyed, or m_byURL would keep dangling pointers to the whole
// subtree.
void FileTreeItemModel::forget(Item *item)
{
    m_byURL.remove(item->url);
    for (const auto &child : item->children)
        forget(child.get());
}

void FileTreeItemModel::sync()
{
    const FileNodePtr root = m_tree->rootNode();
    const std::optional<QUrl> rootURL = root ? std::optional(root->url) : std::nullopt;
    // Compared by URL, so another node object for the same folder is no reset. Two empty optionals
    // are equal too and go on below with no children.
    if (rootURL != m_rootURL) {
        beginResetModel();
        m_byURL.clear();
        m_root.children.clear();
        m_root.node = root;
        m_rootURL = rootURL;
        for (const FileNodePtr &child : shownChildren(root))
            m_root.children.push_back(makeItem(child, &m_root));
        endResetModel();
        ++m_resets;
        return;
    }
    m_root.node = root;
    syncChildren(&m_root, shownChildren(root), QModelIndex());
}

void FileTreeItemModel::syncChildren(Item *item, const QList<FileNodePtr> &nodes,
                                     const QModelIndex &parentIndex)
{
    auto &rows = item->children;
    // Rows whose item went away, in runs from the back so that earlier rows keep their numbers.
    QSet<QUrl> wanted;
    for (const FileNodePtr &node : nodes)
        wanted.insert(node->url);
    // With rows a, b, c, d and only a and d wanted, last steps from 3 to 2, first goes back to 1,
    // and rows 1 to 2 leave as one run.
    for (int last = int(rows.size()) - 1; last >= 0;) {
        if (wanted.contains(rows[size_t(last)]->url)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wanted.contains(rows[size_t(first - 1)]->url))
            --first;
        beginRemoveRows(parentIndex, first, last);
        for (int row = first; row <= last; ++row)
            forget(rows[size_t(row)].get());
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
    // Walk the wanted order: keep matching rows, move a row that sits later, insert new ones.
    for (int row = 0; row < int(nodes.size()); ++row) {
        const FileNodePtr &node = nodes[row];
        // Rows a, c against wanted c, a, d: c is found at 1 and moved to 0, a then matches at 1,
        // and d is inserted at 2.
        if (row < int(rows.size()) && rows[size_t(row)]->url == node->url) {
            Item *kept = rows[size_t(row)].get();
            // isDirectoryRole answers from the node, so views must be told when a file became a
            // folder, or a folder a file, under the same URL.
            const bool kindChanged = kept->node && kept->node->isDirectory != node->isDirectory;
            kept->node = node;
            const QModelIndex here = index(row, 0, parentIndex);
            if (kindChanged)
                emit dataChanged(here, here);
            // A folder that became a file passes an empty list here, which removes its former
            // rows.
            syncChildren(kept, shownChildren(node), here);
            continue;
        }
        int later = -1;
        for (int other = row + 1; other < int(rows.size()); ++other) {
            if (rows[size_t(other)]->url == node->url) {
                later = other;
                break;
            }
        }
        if (later >= 0) {
            // later is at least row + 1, so the move always goes up: the destination needs no
            // offset, and the move onto itself that Qt refuses cannot arise.
            beginMoveRows(parentIndex, later, later, parentIndex, row);
            auto moving = std::move(rows[size_t(later)]);
            rows.erase(rows.begin() + later);
            rows.insert(rows.begin() + row, std::move(moving));
            endMoveRows();
            --row; // compare the moved row again, now in place
            continue;
        }
        beginInsertRows(parentIndex, row, row);
        // makeItem() builds the loaded descendants as well, so this one announcement covers the
        // whole subtree.
        rows.insert(rows.begin() + row, makeItem(node, item));
        endInsertRows();
    }
}

// Items store no row number, so inserts and moves need no renumbering; the price is this search.
// The item must not be m_root, whose parent is null.
int FileTreeItemModel::rowOf(const Item *item) const
{
    const auto &siblings = item->parent->children;
    for (size_t row = 0; row < siblings.size(); ++row) {
        if (siblings[row].get() == item)
            return int(row);
    }
    return -1;
}

QModelIndex FileTreeItemModel::indexOfItem(Item *item) const
{
    if (!item || item == &m_root)
        return {};
    return createIndex(rowOf(item), 0, item);
}

FileTreeItemModel::Item *FileTreeItemModel::itemAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Item *>(index.internalPointer()) : const_cast<Item *>(&m_root);
}

QModelIndex FileTreeItemModel::indexOf(const QUrl &url) const
{
    // An unknown URL gives a null Item and so an invalid index.
    return indexOfItem(m_byURL.value(url));
}

QUrl FileTreeItemModel::urlAt(const QModelIndex &index) const
{
    return index.isValid() ? itemAt(index)->url : QUrl();
}

FileNodePtr FileTreeItemModel::nodeAt(const QModelIndex &index) const
{
    return index.isValid() ? itemAt(index)->node : nullptr;
}

// In the hash's order, which is not the order of the rows.
QList<QUrl> FileTreeItemModel::folderURLs() const
{
    QList<QUrl> folders;
    for (auto it = m_byURL.cbegin(); it != m_byURL.cend(); ++it) {
        if (it.value()->node && it.value()->node->isDirectory)
            folders.append(it.key());
    }
    return folders;
}

QModelIndex FileTreeItemModel::index(int row, int column, const QModelIndex &parent) const
{
    Item *owner = itemAt(parent);
    if (column != 0 || row < 0 || row >= int(owner->children.size()))
        return {};
    return createIndex(row, 0, owner->children[size_t(row)].get());
}

QModelIndex FileTreeItemModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfItem(itemAt(child)->parent);
}

int FileTreeItemModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(itemAt(parent)->children.size());
}

int FileTreeItemModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant FileTreeItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Item *item = itemAt(index);
    switch (role) {
    case Qt::DisplayRole:
        return item->node ? item->node->name : QString();
    case urlRole:
        return item->url;
    case isDirectoryRole:
        return item->node && item->node->isDirectory;
    case depthRole:
        return item->depth;
    case undecodableNameRole:
        return !isValidUtf8(lastComponentBytes(localBytesOf(item->url)));
    case Qt::ToolTipRole:
        // Told apart from a name that holds those characters as text.
        if (!isValidUtf8(lastComponentBytes(localBytesOf(item->url))))
            return QObject::tr("This name is not valid UTF-8: each \\x and two digits stand for a byte "
                               "that is not text.");
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags FileTreeItemModel::flags(const QModelIndex &index) const
{
    // The invalid index is the area outside the rows: it takes drops but cannot be dragged.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

} // namespace corvane
