/*
 * Mirrors live queries as a tree of nodes: the top rows are built at once, deeper ones when
 * fetchMore asks for them, from a query of their own or one shared among siblings. Every diff ends
 * in apply(); a shared query's diff is first cut into one per parent by applyGroup(). A node's
 * address is both the internal pointer of its index and the key of its cells, so nodes sit in
 * unique_ptrs and keep their address when rows shift. A node must pass through forgetSubtree()
 * before it is freed.
 */
#include "ui/foundation/RecordTreeModel.h"

#include "platform/Log.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace corvane::ui {

// A row, owned by its parent's `children`. The root node is not a row itself: it stands for Qt's
// invalid index.
struct RecordTreeModel::Node {
    Node *parent = nullptr;
    store::Ref<store::Record> record; // null for the root
    int depth = -1; // the root's rows are at 0
    bool fetched = false;
    std::shared_ptr<store::QueryCore> query; // of the children, once fetched
    std::vector<std::unique_ptr<Node>> children;
    // The callback holds this node's bare address, so the subscription belongs to the node and
    // goes with it.
    store::ObservationToken subscription;
    // Set on siblings before they are expanded: a group on a node not yet fetched means its
    // children are already at hand.
    std::shared_ptr<Group> group; // of its children, when they come from a shared query

    int rowOf(const Node *child) const
    {
        auto it = std::find_if(children.begin(), children.end(), [child](const auto &c) { return c.get() == child; });
        return it == children.end() ? -1 : int(it - children.begin());
    }
};

// One query for the children of several rows of a level, split by parent.
struct RecordTreeModel::Group {
    std::shared_ptr<store::QueryCore> query;
    // Bare pointers: forgetSubtree() takes a node out before it is freed. The members in turn own
    // the group, which goes with the last of them.
    std::vector<Node *> members; // rows in the tree whose children it holds
    // Keyed by record address, so the parent function must return the very record object that the
    // parent's row holds.
    std::unordered_map<const store::Record *, std::vector<store::Ref<store::Record>>> byParent;
    store::ObservationToken subscription;

    void split(const ParentFunction &parentOf)
    {
        // Rebuilt whole from the query's order, which each parent's children thereby keep.
        byParent.clear();
        for (const auto &r : query->records())
            byParent[parentOf(r)].push_back(r);
    }
    const std::vector<store::Ref<store::Record>> &childrenOf(const store::Record *parent) const
    {
        // Gives a parent without children something to return a reference to.
        static const std::vector<store::Ref<store::Record>> none;
        auto it = byParent.find(parent);
        return it == byParent.end() ? none : it->second;
    }
};

RecordTreeModel::RecordTreeModel(std::shared_ptr<store::QueryCore> root, ChildQueryFunction children,
                                 RoleFunction roles, int levels, QObject *parent)
    : QAbstractItemModel(parent)
    , m_children(std::move(children))
    , m_roles(std::move(roles))
    , m_levels(levels)
    , m_root(std::make_unique<Node>())
    , m_cells(this, [this](const void *node) {
        // Only nodes still in the tree are handed here (a removed subtree is forgotten).
        const QModelIndex i = indexOfNode(static_cast<const Node *>(node));
        if (i.isValid())
            Q_EMIT dataChanged(i, i);
    })
{
    // The root counts as fetched, so fetchMore leaves it alone. Its rows need no insert signals,
    // as no view can be attached yet.
    m_root->fetched = true;
    m_root->query = std::move(root);
    for (const auto &r : m_root->query->records()) {
        auto node = std::make_unique<Node>();
        node->parent = m_root.get();
        node->record = r;
        node->depth = 0;
        m_root->children.push_back(std::move(node));
    }
    subscribe(m_root.get());
}

RecordTreeModel::~RecordTreeModel() = default;

RecordTreeModel::Node *RecordTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex RecordTreeModel::indexOfNode(const Node *node) const
{
    if (!node || node == m_root.get() || !node->parent)
        return {};
    // Nodes don't store their row, so nothing is renumbered when siblings come and go; the price
    // is a search among the siblings for each index.
    return createIndex(node->parent->rowOf(node), 0, const_cast<Node *>(node));
}

QModelIndex RecordTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex RecordTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(nodeOf(child)->parent);
}

int RecordTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int RecordTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool RecordTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    // Until a row is fetched the answer is only a guess from its depth, so that it can be
    // expanded; afterwards it is exact. With 3 levels, rows at depth 0 and 1 may have children and
    // rows at depth 2 have none.
    if (node->fetched)
        return !node->children.empty();
    return node->depth + 1 < m_levels;
}

bool RecordTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return !node->fetched && node->depth + 1 < m_levels;
}

void RecordTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *node = nodeOf(parent);
    if (node->fetched)
        return;
    if (node->depth + 1 < m_levels && m_groupQuery && node != m_root.get()) {
        fetchFromGroup(node, parent);
        return;
    }
    // Set before any row goes in, so that a view answering the insertion doesn't fetch again. It
    // also stays set when there is no query, and the row then shows as having no children.
    node->fetched = true;
    if (node->depth + 1 >= m_levels || !m_children)
        return;
    node->query = m_children(node->record, node->depth);
    if (!node->query)
        return;
    insertChildren(node, parent, node->query->records());
    subscribe(node);
}

void RecordTreeModel::insertChildren(Node *node, const QModelIndex &index,
                                     const std::vector<store::Ref<store::Record>> &records)
{
    if (records.empty())
        return;
    // Announced from row 0, so the node must have no children yet: three records become rows 0 to
    // 2. An empty list would make the last row -1, hence the return above.
    beginInsertRows(index, 0, int(records.size()) - 1);
    for (const auto &r : records) {
        auto child = std::make_unique<Node>();
        child->parent = node;
        child->record = r;
        child->depth = node->depth + 1;
        node->children.push_back(std::move(child));
    }
    endInsertRows();
}

void RecordTreeModel::setChildGroups(ChildGroupQueryFunction query, ParentFunction parentOf)
{
    // Rows already expanded keep the query they have. The parent function is kept because it runs
    // again on each diff of a group.
    m_groupQuery = std::move(query);
    m_parentOf = std::move(parentOf);
}

void RecordTreeModel::fetchFromGroup(Node *node, const QModelIndex &index)
{
    // Expanding one of four fresh siblings puts all four in a group; expanding another later finds
    // the group set and makes no query. A row inserted afterwards has no group and starts a new
    // one.
    if (!node->group) {
        // The siblings not expanded yet share the query: the rest of a page costs no more fetches.
        std::vector<Node *> members;
        std::vector<store::Ref<store::Record>> records;
        for (const auto &sibling : node->parent->children)
            if (!sibling->fetched && !sibling->group) {
                members.push_back(sibling.get());
                records.push_back(sibling->record);
            }
        auto group = std::make_shared<Group>();
        group->query = m_groupQuery(records, node->depth);
        if (!group->query) {
            // Only this row is marked: its siblings ask again when they are expanded.
            node->fetched = true;
            return;
        }
        group->members = members;
        group->split(m_parentOf);
        // A shared_ptr in the callback would let the group keep itself alive through its own
        // query.
        Group *raw = group.get();
        group->subscription
            = group->query->subscribe([this, raw](const store::QueryDiff &diff) { applyGroup(raw, diff); });
        for (Node *member : members)
            member->group = group;
    }
    node->fetched = true;
    insertChildren(node, index, node->group->childrenOf(node->record.get()));
}

void RecordTreeModel::applyGroup(Group *group, const store::QueryDiff &diff)
{
    const auto &rows = group->query->records();
    // Changed rows are numbered within the whole query, which means nothing under a single parent,
    // so they are carried over as record addresses.
    std::unordered_set<const store::Record *> touched;
    for (int row : diff.changed)
        touched.insert(rows[size_t(row)].get());
    // Split before the members are visited. One not yet expanded needs no more than this, as it
    // takes its children from the new split later.
    group->split(m_parentOf);
    const std::vector<Node *> members = group->members; // a diff may take rows out of the tree
    for (Node *member : members) {
        if (!member->fetched
            || std::find(group->members.begin(), group->members.end(), member) == group->members.end())
            continue;
        // The old list is read back from the rows shown. A child going from parent A to B is in
        // A's old list and B's new one, so A gets a removal and B an insertion with a new node.
        std::vector<store::Ref<store::Record>> before;
        before.reserve(member->children.size());
        for (const auto &c : member->children)
            before.push_back(c->record);
        const auto &after = group->childrenOf(member->record.get());
        const store::QueryDiff own = store::QueryDiff::between(before, after, touched);
        // The parent's share is the count to expect; the shared query holds the children of other
        // rows too.
        if (!own.isEmpty())
            apply(member, own, after.size());
    }
}

void RecordTreeModel::subscribe(Node *node)
{
    // The node's query must be set by now. The record count is read when a diff arrives, not here.
    node->subscription = node->query->subscribe(
        [this, node](const store::QueryDiff &diff) { apply(node, diff, node->query->records().size()); });
}

void RecordTreeModel::forgetSubtree(Node *node)
{
    // A later node could get the same address and would then meet the old node's cells. The whole
    // subtree is visited, since freeing a node frees everything below it.
    m_cells.forget(node);
    if (node->group) {
        auto &members = node->group->members;
        members.erase(std::remove(members.begin(), members.end(), node), members.end());
    }
    for (auto &c : node->children)
        forgetSubtree(c.get());
}

void RecordTreeModel::apply(Node *node, const store::QueryDiff &diff, size_t expectedRows)
{
    // Stays right throughout, as changes among a node's children don't move the node itself.
    const QModelIndex parent = indexOfNode(node);
    for (int row : diff.removed) {
        beginRemoveRows(parent, row, row);
        // Done after beginRemoveRows, whose signal may still make a view read the row's cells.
        forgetSubtree(node->children[size_t(row)].get());
        node->children.erase(node->children.begin() + row);
        endRemoveRows();
    }
    for (const auto &m : diff.moved) {
        // Qt names the destination as an index before the row is taken out.
        const int destination = m.to > m.from ? m.to + 1 : m.to;
        if (!beginMoveRows(parent, m.from, m.from, parent, destination))
            continue;
        // Only the pointer moves: the node keeps its address, and with it its subtree, cells and
        // indexes.
        auto moving = std::move(node->children[size_t(m.from)]);
        node->children.erase(node->children.begin() + m.from);
        node->children.insert(node->children.begin() + m.to, std::move(moving));
        endMoveRows();
    }
    for (const auto &[row, record] : diff.inserted) {
        beginInsertRows(parent, row, row);
        // Starts out unfetched, so its own children come when it is expanded.
        auto child = std::make_unique<Node>();
        child->parent = node;
        child->record = record;
        child->depth = node->depth + 1;
        node->children.insert(node->children.begin() + row, std::move(child));
        endInsertRows();
    }
    // Numbered by the final order, so these come after all the steps above.
    for (int row : diff.changed) {
        Node *child = node->children[size_t(row)].get();
        m_cells.forget(child);
        const QModelIndex i = index(row, 0, parent);
        Q_EMIT dataChanged(i, i);
    }
    if (node->children.size() != expectedRows)
        clog("UI") << "A record tree's rows differ from their query's:" << node->children.size() << "and"
                   << expectedRows;
}

QVariant RecordTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_roles)
        return {};
    const Node *node = nodeOf(index);
    // Keyed by node rather than record, as the cell also depends on the depth.
    return m_cells.read(node, role, [&] { return m_roles(node->record, node->depth, role); });
}

store::Ref<store::Record> RecordTreeModel::recordAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeOf(index)->record : nullptr;
}

QModelIndex RecordTreeModel::indexOf(const store::Record *record) const
{
    // Sees only nodes that exist: a record under a row not yet expanded isn't found, and nothing
    // is fetched to look for it. If a record is shown twice, the one nearest the top level wins.
    std::vector<const Node *> level { m_root.get() };
    while (!level.empty()) {
        std::vector<const Node *> next;
        for (const Node *n : level)
            for (const auto &c : n->children) {
                if (c->record.get() == record)
                    return indexOfNode(c.get());
                next.push_back(c.get());
            }
        level = std::move(next);
    }
    return {};
}

} // namespace corvane::ui
