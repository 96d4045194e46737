#pragma once

#include "git/FileNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class FileTreeViewModel;

// The Files tab's tree as a Qt model: the loaded nodes of a FileTreeViewModel, matched by URL.
// sync() applies the model's current tree folder by folder with exact row inserts and removals,
// so a reload keeps the view's scroll position, hover and open rows; only a new root resets.
class FileTreeItemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // `undecodableNameRole`: the name is not UTF-8, and the row shows its odd bytes spelled "\xFF".
    enum Role { urlRole = Qt::UserRole + 1, isDirectoryRole, depthRole, undecodableNameRole };

    explicit FileTreeItemModel(FileTreeViewModel *tree, QObject *parent = nullptr);
    ~FileTreeItemModel() override;

    void sync();
    int resetCount() const { return m_resets; }

    QModelIndex indexOf(const QUrl &url) const;
    QUrl urlAt(const QModelIndex &index) const;
    FileNodePtr nodeAt(const QModelIndex &index) const;
    // Every folder the model holds rows for.
    QList<QUrl> folderURLs() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Item {
        QUrl url;
        FileNodePtr node;
        Item *parent = nullptr;
        int depth = -1;
        std::vector<std::unique_ptr<Item>> children;
    };
    std::unique_ptr<Item> makeItem(const FileNodePtr &node, Item *parent);
    void forget(Item *item);
    void syncChildren(Item *item, const QList<FileNodePtr> &nodes, const QModelIndex &parentIndex);
    static QList<FileNodePtr> shownChildren(const FileNodePtr &node);
    int rowOf(const Item *item) const;
    QModelIndex indexOfItem(Item *item) const;
    Item *itemAt(const QModelIndex &index) const;

    FileTreeViewModel *m_tree;
    Item m_root;
    std::optional<QUrl> m_rootURL;
    QHash<QUrl, Item *> m_byURL;
    int m_resets = 0;
};

} // namespace corvane
