#pragma once

#include "model/Chat.h"
#include "platform/store/Record.h"

#include "ui/sheets/SheetDialog.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QStringListModel;

namespace corvane {

class NewChatSheetModel;

namespace ui {
class RenderObserver;
}

namespace design {
class ProgressSpinner;
}

namespace sheets {
class SegmentedPicker;
} // namespace sheets

// The window-modal sheet that starts a chat on a new branch in the project folder or in a new
// worktree. Lays out the model's states and forwards input; it never closes itself: Cancel,
// Escape and the window's close button ask through onCancel, a creation ends in onCreateChat, and
// the presenter closes the sheet. A creation under way outlives the sheet; presenters that close
// it early listen to model()'s signals, which last as long as the creation.
class NewChatSheetView : public sheets::SheetDialog
{
    Q_OBJECT
public:
    explicit NewChatSheetView(std::shared_ptr<NewChatSheetModel> model, QWidget *parent = nullptr);
    ~NewChatSheetView() override;

    NewChatSheetModel &model() const { return *m_model; }
    const std::shared_ptr<NewChatSheetModel> &sharedModel() const { return m_model; }

    QLabel *titleLabel() const { return m_title; }
    sheets::SegmentedPicker *sourcePicker() const { return m_sourcePicker; }
    QWidget *existingChooser() const { return m_chooser; }
    sheets::SegmentedPicker *tabPicker() const { return m_tabPicker; }
    QLineEdit *searchField() const { return m_searchField; }
    QListView *branchList() const { return m_list; }
    QLabel *listMessage() const { return m_listMessage; }
    QWidget *newBranchFields() const { return m_fields; }
    QLineEdit *branchNameField() const { return m_nameField; }
    QComboBox *basePicker() const { return m_basePicker; }
    design::ProgressSpinner *baseSpinner() const { return m_baseSpinner; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void onCreateChat(store::Ref<corvane::Chat> chat);
    void onCancel();

protected:
    void closeRequested() override;
    void showEvent(QShowEvent *event) override;

private:
    void render();
    QWidget *buildChooser();
    QWidget *buildFields();

    std::shared_ptr<NewChatSheetModel> m_model;
    QLabel *m_title;
    sheets::SegmentedPicker *m_sourcePicker;
    QWidget *m_chooser;
    sheets::SegmentedPicker *m_tabPicker;
    QLineEdit *m_searchField;
    QStackedWidget *m_listStack;
    design::ProgressSpinner *m_listSpinner;
    QLabel *m_listMessage;
    QListView *m_list;
    class NewChatBranchListModel *m_listModel;
    QWidget *m_fields;
    QLabel *m_nameLabel;
    QLineEdit *m_nameField;
    QLabel *m_baseLabel;
    QStackedWidget *m_baseStack;
    design::ProgressSpinner *m_baseSpinner;
    QComboBox *m_basePicker;
    QStringListModel *m_baseNames;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_create;
    ui::RenderObserver *m_observer;
    bool m_shown = false;
};

} // namespace corvane
