#pragma once

#include "platform/store/Query.h"
#include "ui/foundation/TrackedCells.h"

#include <QAbstractItemModel>

#include <functional>
#include <memory>

namespace corvane::ui {

// A tree model over live queries, as the sidebar shows profiles → projects → workspaces: a root
// query, and per parent row a child query made by the view's function when the row is first
// expanded (canFetchMore / fetchMore). Every level takes its query's diffs as exact removals, moves
// and insertions; a removed row takes its subtree with it, and a row moving to another parent is
// removed there and inserted here. Cells are tracked as in RecordListModel.
class RecordTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    using RoleFunction = std::function<QVariant(const store::Ref<store::Record> &record, int depth, int role)>;
    // The query of a row's children; `depth` is the row's level (0 for the root query's rows).
    using ChildQueryFunction
        = std::function<std::shared_ptr<store::QueryCore>(const store::Ref<store::Record> &record, int depth)>;

    // `levels`: how many levels the tree has (rows at the last level have no children).
    RecordTreeModel(std::shared_ptr<store::QueryCore> root, ChildQueryFunction children, RoleFunction roles,
                    int levels, QObject *parent = nullptr);
    ~RecordTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    store::Ref<store::Record> recordAt(const QModelIndex &index) const;
    // The index of a shown record (searched breadth-first); invalid when it is not shown.
    QModelIndex indexOf(const store::Record *record) const;

private:
    struct Node;

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *node) const;
    void subscribe(Node *node);
    void apply(Node *node, const store::QueryDiff &diff);
    void forgetSubtree(Node *node);

    ChildQueryFunction m_children;
    RoleFunction m_roles;
    int m_levels;
    std::unique_ptr<Node> m_root;
    mutable TrackedCells m_cells;
};

} // namespace corvane::ui
