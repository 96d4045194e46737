#pragma once

#include "platform/store/Record.h"
#include "ui/sheets/SheetDialog.h"

class QLineEdit;
class QPushButton;

namespace corvane {

class Workspace;

// The sheet that asks for a workspace's new name. It never closes itself: it reports a trimmed
// name through onRename, or onCancel, and its presenter closes it.
class RenameWorkspaceSheetView : public sheets::SheetDialog
{
    Q_OBJECT
public:
    explicit RenameWorkspaceSheetView(store::Ref<Workspace> workspace, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_field; }
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *cancelButton() const { return m_cancel; }
    void submit();

signals:
    void onRename(const QString &name);
    void onCancel();

protected:
    void closeRequested() override { emit onCancel(); }

private:
    store::Ref<Workspace> m_workspace;
    QLineEdit *m_field;
    QPushButton *m_rename;
    QPushButton *m_cancel;
};

} // namespace corvane
