#pragma once

#include "model/ChecklistItem.h"
#include "platform/store/Record.h"
#include "ui/planner/ChecklistFocus.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace corvane {

class EditableChecklistRow;

// The rows of one checklist in display order, with the host's focus request. Moving between rows
// by the arrow keys is handled here; everything that edits the list goes to the host.
class ChecklistRowsView : public QWidget
{
    Q_OBJECT
public:
    explicit ChecklistRowsView(qreal fontSize, QWidget *parent = nullptr);

    // Keeps the rows of items still listed (and their fields' focus), adds and drops the others.
    void setItems(const std::vector<store::Ref<ChecklistItem>> &items);
    const std::vector<store::Ref<ChecklistItem>> &items() const { return m_items; }
    ChecklistFocusState *focusState() const { return m_focus; }
    void requestFocus(const store::Ref<ChecklistItem> &item, ChecklistCaret caret);
    EditableChecklistRow *rowAt(int index) const;
    int rowCount() const { return int(m_rows.size()); }
    // Index of the item by id in the shown order; -1 when absent.
    int indexOf(const store::Ref<ChecklistItem> &item) const;

Q_SIGNALS:
    void toggle(const store::Ref<ChecklistItem> &item);
    void deleteRequested(const store::Ref<ChecklistItem> &item);
    void submit(const store::Ref<ChecklistItem> &item);
    void deleteEmpty(const store::Ref<ChecklistItem> &item);
    void titleCommit(const store::Ref<ChecklistItem> &item);

private:
    EditableChecklistRow *makeRow(const store::Ref<ChecklistItem> &item);
    void moveFrom(const store::Ref<ChecklistItem> &item, int step, ChecklistCaret caret);

    qreal m_fontSize;
    QVBoxLayout *m_layout;
    ChecklistFocusState *m_focus;
    std::vector<store::Ref<ChecklistItem>> m_items;
    std::vector<EditableChecklistRow *> m_rows;
};

} // namespace corvane
