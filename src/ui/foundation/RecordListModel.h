#pragma once

#include "platform/store/Query.h"
#include "ui/foundation/TrackedCells.h"

#include <QAbstractListModel>

#include <functional>

namespace corvane::ui {

// A list model over a live query: the query's diffs become exact row removals, moves and
// insertions (never a reset after the first fill), so selection and scroll position survive.
// Cells come from the view's role function; what a row's cell read (its record, related records,
// observable sources) is tracked once until it changes, and a change refreshes that row.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using RoleFunction = std::function<QVariant(const store::Ref<store::Record> &record, int role)>;

    RecordListModel(std::shared_ptr<store::QueryCore> query, RoleFunction roles, QObject *parent = nullptr);
    template<class T>
    RecordListModel(const store::Query<T> &query, std::function<QVariant(const T &record, int role)> roles,
                    QObject *parent = nullptr)
        : RecordListModel(
              query.core(),
              [roles = std::move(roles)](const store::Ref<store::Record> &r, int role) {
                  return roles(static_cast<const T &>(*r), role);
              },
              parent)
    {
    }
    ~RecordListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    store::Ref<store::Record> recordAt(int row) const;
    template<class T> store::Ref<T> recordAt(int row) const { return store::cast<T>(recordAt(row)); }
    int rowOf(const store::Record *record) const;
    const std::shared_ptr<store::QueryCore> &query() const { return m_query; }

private:
    void apply(const store::QueryDiff &diff);
    void emitRowChanged(int row);

    std::shared_ptr<store::QueryCore> m_query;
    RoleFunction m_roles;
    std::vector<store::Ref<store::Record>> m_rows;
    mutable TrackedCells m_cells;
    store::ObservationToken m_subscription;
};

} // namespace corvane::ui
