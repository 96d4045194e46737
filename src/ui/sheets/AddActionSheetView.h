#pragma once

#include "ui/sheets/SheetDialog.h"
#include <QPointer>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QHBoxLayout;

namespace corvane {

class AddActionSheetModel;
class SymbolPickerGrid;

namespace ui {
class RenderObserver;
}

// The action editor: name, symbol (from a grid in a popup) and command, with Quick Add chips for a
// new action. Confirm (Return) and Cancel (Escape) go through the model's onSave and onCancel; the
// presenter closes the editor.
class AddActionSheetView : public sheets::SheetDialog
{
    Q_OBJECT
public:
    // Takes `model` as a child when it has no parent.
    explicit AddActionSheetView(AddActionSheetModel *model, QWidget *parent = nullptr);
    ~AddActionSheetView() override;

    AddActionSheetModel &model() const { return *m_model; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *quickAdd() const { return m_quickAdd; }
    QList<QPushButton *> chips() const { return m_chips; }
    QPushButton *symbolButton() const { return m_symbolButton; }
    QLineEdit *nameField() const { return m_nameField; }
    QPlainTextEdit *commandEditor() const { return m_command; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The symbol grid's popup while it is open.
    SymbolPickerGrid *symbolGrid() const;

protected:
    void closeRequested() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void syncPopup();

    AddActionSheetModel *m_model;
    QLabel *m_title;
    QWidget *m_quickAdd;
    QLabel *m_quickAddLabel;
    QList<QPushButton *> m_chips;
    QFrame *m_divider;
    QPushButton *m_symbolButton;
    QLineEdit *m_nameField;
    QLabel *m_commandLabel;
    QFrame *m_commandBox;
    QPlainTextEdit *m_command;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QPointer<QFrame> m_popup;
    SymbolPickerGrid *m_grid = nullptr;
    ui::RenderObserver *m_observer;
};

} // namespace corvane
