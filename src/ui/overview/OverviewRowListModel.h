#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>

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
    // Moves the hover look from the row at `hovered` to the row at `row`, which `hovered` becomes;
    // false when it was there already.
    bool moveHover(int &hovered, int row)
    {
        if (row == hovered)
            return false;
        if (Row *old = rowAt(hovered))
            old->setHovered(false);
        hovered = row;
        if (Row *now = rowAt(row))
            now->setHovered(true);
        return true;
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

// The gap between a section's cards.
inline constexpr int overviewCardGap = 8;

// Cards are apart by a gap; the last has none below it, so a list as tall as its cards holds every
// row and never scrolls inside the page.
inline int cardGapBelow(const QModelIndex &index)
{
    return index.row() + 1 < index.model()->rowCount() ? overviewCardGap : 0;
}

// A section's list of cards: no frame, selection, focus or scroll bars (the page scrolls, and the
// list is as tall as its rows), transparent, and following the pointer for the hover look. Rows
// differ in height: the last card has no gap below it.
inline void setUpCardList(QListView *list)
{
    list->setUniformItemSizes(false);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    list->viewport()->setMouseTracking(true);
}

} // namespace corvane::ui
