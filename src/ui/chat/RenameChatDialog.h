#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace corvane::ui {

// Asks for a chat's new name: "Rename Chat", a 250 × 24 field holding the current name, and the
// buttons "Rename" (default) and "Cancel". Window-modal on its parent's window; reports the name
// trimmed of white space and line breaks through renamed().
class RenameChatDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RenameChatDialog(const QString &currentName, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_field; }
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString trimmedName() const;

Q_SIGNALS:
    void renamed(const QString &name);

private:
    QLineEdit *m_field;
    QPushButton *m_rename;
    QPushButton *m_cancel;
};

} // namespace corvane::ui
