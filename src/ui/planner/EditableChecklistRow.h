#pragma once

#include "model/ChecklistItem.h"
#include "platform/store/Record.h"
#include "ui/planner/ChecklistFocus.h"

#include "ui/design/CaretEndTextField.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace corvane {

namespace ui {
class RenderObserver;
}
namespace planner {
class TintedSymbolButton;
}

// The title field of a checklist row: one line, keys that move between rows, and the host's
// focus requests applied once the field is in a shown window.
class EditableChecklistTitleField : public design::CaretEndTextField
{
    Q_OBJECT
public:
    EditableChecklistTitleField(const QUuid &itemID, ChecklistFocusState *focus, QWidget *parent = nullptr);

    QUuid itemID() const { return m_itemID; }
    void setLook(const QFont &font, bool strikethrough, const QColor &color);
    bool isStruckThrough() const { return m_strikethrough; }
    QColor textColor() const { return m_color; }
    // Looks at the pending request now (the host's update of this row).
    void checkFocusRequest();

Q_SIGNALS:
    void submit();
    void moveUp();
    void moveDown();
    void moveLeftAtStart();
    void moveRightAtEnd();
    void deleteEmpty();
    void commit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyFocusRequest(const ChecklistFocus &request);

    QUuid m_itemID;
    QPointer<ChecklistFocusState> m_focus;
    bool m_strikethrough = false;
    QColor m_color;
    bool m_applyScheduled = false;
};

// One editable checklist row: completion circle, title field, and a delete cross while hovered.
// It edits the item's title in place and reports everything else to its host.
class EditableChecklistRow : public QWidget
{
    Q_OBJECT
public:
    EditableChecklistRow(const store::Ref<ChecklistItem> &item, ChecklistFocusState *focus, qreal fontSize,
                         QWidget *parent = nullptr);

    const store::Ref<ChecklistItem> &item() const { return m_item; }
    EditableChecklistTitleField *titleField() const { return m_field; }
    QAbstractButton *toggleButton() const;
    QAbstractButton *deleteButton() const;
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

Q_SIGNALS:
    void toggle();
    void deleteRequested();
    void submit();
    void moveUp();
    void moveDown();
    void moveLeftAtStart();
    void moveRightAtEnd();
    void deleteEmpty();
    void titleCommit();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void render();

    store::Ref<ChecklistItem> m_item;
    qreal m_fontSize;
    planner::TintedSymbolButton *m_toggle;
    EditableChecklistTitleField *m_field;
    planner::TintedSymbolButton *m_delete;
    ui::RenderObserver *m_render;
    bool m_hovered = false;
};

} // namespace corvane
