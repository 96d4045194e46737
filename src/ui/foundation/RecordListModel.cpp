/*
 * Keeps its own copy of a query's rows and replays each diff on it, in the order removals, moves,
 * insertions, changes. Each step's row numbers count on the steps before it, so the order must
 * stay. Views read the copy, which is why it changes between Qt's begin and end calls. Cells are
 * keyed by record address: a row that goes or changes must be forgotten under that same address.
 */
#include "ui/foundation/RecordListModel.h"

#include "platform/Log.h"


namespace corvane::ui {

RecordListModel::RecordListModel(std::shared_ptr<store::QueryCore> query, RoleFunction roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_query(std::move(query))
    , m_roles(std::move(roles))
    , m_rows(m_query->records())
    , m_cells(this, [this](const void *record) {
        const int row = rowOf(static_cast<const store::Record *>(record));
        if (row >= 0)
            emitRowChanged(row);
    })
{
    // Subscribed once m_rows is filled, as diffs are replayed on those rows. The token is the last
    // member, so it is destroyed before the rows and cells the callback uses.
    m_subscription = m_query->subscribe([this](const store::QueryDiff &diff) { apply(diff); });
}

RecordListModel::~RecordListModel() = default;

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= int(m_rows.size()) || !m_roles)
        return {};
    const auto &record = m_rows[size_t(index.row())];
    return m_cells.read(record.get(), role, [&] { return m_roles(record, role); });
}

store::Ref<store::Record> RecordListModel::recordAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : nullptr;
}

int RecordListModel::rowOf(const store::Record *record) const
{
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [record](const auto &r) { return r.get() == record; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

void RecordListModel::apply(const store::QueryDiff &diff)
{
    // Removals come in descending order: runs of neighbours go in one step.
    for (size_t i = 0; i < diff.removed.size();) {
        // With removals 7, 6, 5, 2 the first run ends at j = 2 and takes rows 5 to 7 in one step;
        // row 2 follows alone.
        size_t j = i;
        while (j + 1 < diff.removed.size() && diff.removed[j + 1] == diff.removed[j] - 1)
            ++j;
        const int first = diff.removed[j];
        const int last = diff.removed[i];
        beginRemoveRows(QModelIndex(), first, last);
        for (int r = first; r <= last; ++r) {
            // Forgotten before the erase, which may drop the last reference to the record.
            m_cells.forget(m_rows[size_t(r)].get());
        }
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        i = j + 1;
    }
    for (const auto &m : diff.moved) {
        // Qt names the destination as an index before the row is taken out.
        const int destination = m.to > m.from ? m.to + 1 : m.to;
        // Qt refuses a move onto the row's own place; there is nothing to do then.
        if (!beginMoveRows(QModelIndex(), m.from, m.from, QModelIndex(), destination))
            continue;
        auto record = std::move(m_rows[size_t(m.from)]);
        // `to` is the row's final place, so it needs no shift after the erase: moving 1 to 3 turns
        // A B C D into A C D B, while Qt was told 4.
        m_rows.erase(m_rows.begin() + m.from);
        m_rows.insert(m_rows.begin() + m.to, std::move(record));
        endMoveRows();
    }
    for (size_t i = 0; i < diff.inserted.size();) {
        size_t j = i;
        while (j + 1 < diff.inserted.size() && diff.inserted[j + 1].first == diff.inserted[j].first + 1)
            ++j;
        // Insertions at 3, 4 and 8 go in as rows 3 to 4, then row 8.
        const int first = diff.inserted[i].first;
        beginInsertRows(QModelIndex(), first, diff.inserted[j].first);
        std::vector<store::Ref<store::Record>> records;
        for (size_t k = i; k <= j; ++k)
            records.push_back(diff.inserted[k].second);
        m_rows.insert(m_rows.begin() + first, records.begin(), records.end());
        endInsertRows();
        i = j + 1;
    }
    for (int row : diff.changed) {
        // Forgotten first, so that a view reading the cell on dataChanged gets a new value.
        m_cells.forget(m_rows[size_t(row)].get());
        emitRowChanged(row);
    }
    if (m_rows.size() != m_query->records().size())
        clog("UI") << "A record list's rows differ from its query's:" << m_rows.size() << "and"
                   << m_query->records().size();
}

void RecordListModel::emitRowChanged(int row)
{
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i);
}

} // namespace corvane::ui
