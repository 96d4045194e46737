/*
 * Shows one row widget per checklist item, in item order, and reuses widgets by item id when the
 * list is replaced. Row signals are passed on with their item attached, while moves between rows
 * become a request in the focus state the rows share. The item and row lists run in parallel, so
 * an index found in one holds for the other.
 */
#include "ui/planner/ChecklistRowsView.h"

#include "ui/planner/EditableChecklistRow.h"

#include <QVBoxLayout>

namespace corvane {

ChecklistRowsView::ChecklistRowsView(qreal fontSize, QWidget *parent)
    : QWidget(parent)
    , m_fontSize(fontSize)
    , m_layout(new QVBoxLayout(this))
    , m_focus(new ChecklistFocusState(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
}

int ChecklistRowsView::indexOf(const store::Ref<ChecklistItem> &item) const
{
    if (!item)
        return -1;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->id() == item->id())
            return int(i);
    return -1;
}

EditableChecklistRow *ChecklistRowsView::rowAt(int index) const
{
    return index >= 0 && index < int(m_rows.size()) ? m_rows[size_t(index)] : nullptr;
}

void ChecklistRowsView::requestFocus(const store::Ref<ChecklistItem> &item, ChecklistCaret caret)
{
    if (item)
        m_focus->setRequest(ChecklistFocus { item->id(), caret });
}

EditableChecklistRow *ChecklistRowsView::makeRow(const store::Ref<ChecklistItem> &item)
{
    auto *row = new EditableChecklistRow(item, m_focus, m_fontSize, this);
    connect(row, &EditableChecklistRow::toggle, this, [this, item] { Q_EMIT toggle(item); });
    connect(row, &EditableChecklistRow::deleteRequested, this,
            [this, item] { Q_EMIT deleteRequested(item); });
    connect(row, &EditableChecklistRow::submit, this, [this, item] { Q_EMIT submit(item); });
    connect(row, &EditableChecklistRow::deleteEmpty, this, [this, item] { Q_EMIT deleteEmpty(item); });
    connect(row, &EditableChecklistRow::titleCommit, this, [this, item] { Q_EMIT titleCommit(item); });
    connect(row, &EditableChecklistRow::moveUp, this,
            [this, item] { moveFrom(item, -1, ChecklistCaret::end()); });
    connect(row, &EditableChecklistRow::moveLeftAtStart, this,
            [this, item] { moveFrom(item, -1, ChecklistCaret::end()); });
    connect(row, &EditableChecklistRow::moveDown, this,
            [this, item] { moveFrom(item, 1, ChecklistCaret::end()); });
    // Stepping right off the end of a title lands at the start of the next, as if the titles were
    // one running text.
    connect(row, &EditableChecklistRow::moveRightAtEnd, this,
            [this, item] { moveFrom(item, 1, ChecklistCaret::start()); });
    return row;
}

void ChecklistRowsView::moveFrom(const store::Ref<ChecklistItem> &item, int step, ChecklistCaret caret)
{
    const int index = indexOf(item);
    if (index < 0)
        return;
    // From the first row, -1 gives -1 and the move is dropped, leaving any pending request as it
    // was.
    const int target = index + step;
    if (target < 0 || target >= int(m_items.size()))
        return;
    requestFocus(m_items[size_t(target)], caret);
}

void ChecklistRowsView::setItems(const std::vector<store::Ref<ChecklistItem>> &items)
{
    std::vector<EditableChecklistRow *> rows;
    rows.reserve(items.size());
    // Entries are nulled as items claim them, so what remains belongs to removed items, and a
    // repeated id gets a new row.
    std::vector<EditableChecklistRow *> old = m_rows;
    for (const auto &item : items) {
        EditableChecklistRow *kept = nullptr;
        for (auto &row : old)
            if (row && row->item()->id() == item->id()) {
                kept = row;
                row = nullptr;
                break;
            }
        rows.push_back(kept ? kept : makeRow(item));
    }
    // Deletion waits for the event loop, since the row may itself be emitting the signal that led
    // here.
    for (auto *row : old)
        if (row)
            row->deleteLater();
    for (auto *row : old)
        if (row)
            m_layout->removeWidget(row);
    // Going from A, B, C to C, A puts C at 0, then A at 1; positions before i are already final.
    for (size_t i = 0; i < rows.size(); ++i) {
        m_layout->removeWidget(rows[i]);
        m_layout->insertWidget(int(i), rows[i]);
        rows[i]->show();
    }
    m_items = items;
    m_rows = std::move(rows);
    // A request may name an item whose row was only just made, so the rows check again once both
    // lists are current.
    for (auto *row : m_rows)
        row->titleField()->checkFocusRequest();
}

} // namespace corvane
