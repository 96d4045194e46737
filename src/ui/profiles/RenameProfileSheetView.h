#pragma once

#include "ui/sidebar/SidebarPresenter.h"

class QLineEdit;
class QPushButton;

namespace corvane {

// Edits a profile's name: "Rename" (Return) reports a trimmed name that is not blank and differs
// from the current one through onRenameProfile; "Cancel" (Escape) reports onCancelProfileSheet.
// The host renames the profile and closes the sheet.
class RenameProfileSheetView : public ProfileSheetWidget
{
    Q_OBJECT
public:
    explicit RenameProfileSheetView(QString initialName, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPushButton *renameButton() const { return m_rename; }

    void confirm();

    static constexpr int sheetWidth = 360;

protected:
    void closeRequested() override { Q_EMIT onCancelProfileSheet(); }
    void showEvent(QShowEvent *event) override;

private:
    bool canRename() const;

    QString m_initialName;
    QLineEdit *m_name = nullptr;
    QPushButton *m_rename = nullptr;
};

} // namespace corvane
