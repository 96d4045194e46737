#pragma once

#include <QAbstractListModel>
#include <QList>

namespace corvane::ui {

// The rows a section shows, in order, each read by its delegate; `displayText` names a row for
// accessibility and keyboard search.
template<class Row> class OverviewRowListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // The same rows again only repaint; others replace the list.
    void setRows(const QList<Row *> &rows)
    {
        if (rows == m_rows) {
            if (!m_rows.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
            return;
        }
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    Row *rowAt(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr; }
    int rowOf(const Row *row) const { return int(m_rows.indexOf(const_cast<Row *>(row))); }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Row *row = rowAt(index.row());
        if (!row || role != Qt::DisplayRole)
            return {};
        return displayText(*row);
    }

protected:
    virtual QString displayText(const Row &row) const = 0;

private:
    QList<Row *> m_rows;
};

} // namespace corvane::ui
