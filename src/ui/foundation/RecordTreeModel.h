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

    // The children of many rows of one level from one query (one fetch instead of one per row):
    // the query of the children of all of `records`, and each child's row record.
    using ChildGroupQueryFunction = std::function<std::shared_ptr<store::QueryCore>(
        const std::vector<store::Ref<store::Record>> &records, int depth)>;
    using ParentFunction = std::function<const store::Record *(const store::Ref<store::Record> &child)>;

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

    // From now on a row first expanded brings in the children of its siblings not yet expanded
    // with one query; they show them when they are expanded. Rows of one query follow its diffs.
    void setChildGroups(ChildGroupQueryFunction query, ParentFunction parentOf);

    store::Ref<store::Record> recordAt(const QModelIndex &index) const;
    // The index of a shown record (searched breadth-first); invalid when it is not shown.
    QModelIndex indexOf(const store::Record *record) const;

private:
    struct Node;
    struct Group;

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *node) const;
    void subscribe(Node *node);
    void apply(Node *node, const store::QueryDiff &diff, size_t expectedRows);
    void forgetSubtree(Node *node);
    void insertChildren(Node *node, const QModelIndex &index, const std::vector<store::Ref<store::Record>> &records);
    void fetchFromGroup(Node *node, const QModelIndex &index);
    void applyGroup(Group *group, const store::QueryDiff &diff);

    ChildQueryFunction m_children;
    ChildGroupQueryFunction m_groupQuery;
    ParentFunction m_parentOf;
    RoleFunction m_roles;
    int m_levels;
    std::unique_ptr<Node> m_root;
    mutable TrackedCells m_cells;
};

// A predicate for a child group's query: `key` (a to-one key of R) names one of `records`. Made of
// equalities, not IN, so that the store can use the key's index for each.
template<class R, class K>
store::Predicate<R> linkedToAnyOf(const K &key, const std::vector<store::Ref<store::Record>> &records)
{
    std::vector<store::Predicate<R>> terms;
    for (const auto &record : records)
        if (store::detail::recordKeyValue(*record).isValid()) // not saved yet: nothing points at it
            terms.push_back(key == record);
    if (terms.empty())
        return key.isNull() && key.isNotNull();
    // Paired up level by level: the expression stays shallow however many records there are.
    while (terms.size() > 1) {
        std::vector<store::Predicate<R>> next;
        for (size_t i = 0; i < terms.size(); i += 2)
            next.push_back(i + 1 < terms.size() ? terms[i] || terms[i + 1] : terms[i]);
        terms = std::move(next);
    }
    return terms.front();
}

} // namespace corvane::ui
