#pragma once

#include "ui/preferences/SCAccount.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace corvane {

class AddAccountSheetModel;
class GitSettingsSheetModel;

namespace design {
class ProgressSpinner;
}

namespace preferences {
// A label in the design font and one of the text colours.
enum class TextTone { primary, secondary, tertiary, red };
QLabel *tonedLabel(const QString &text, qreal points, QFont::Weight weight, TextTone tone, QWidget *parent);
// A box of the settings panes: rounded, over the primary colour at the card opacity, with a
// vertical layout inset by `h` and `v`.
QWidget *insetCard(QWidget *parent, int h, int v, int spacing);
} // namespace preferences

// Signs in to GitHub with a personal access token. Return signs in, Escape cancels (a running
// check with it).
class SCAddAccountSheet : public QDialog
{
    Q_OBJECT
public:
    // The sheet works on `model`, which it does not own.
    SCAddAccountSheet(AddAccountSheetModel *model, QWidget *parent = nullptr);

    QLineEdit *accountField() const { return m_account; }
    QLineEdit *tokenField() const { return m_token; }
    QPushButton *signInButton() const { return m_signIn; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }
    QWidget *validatingRow() const { return m_validating; }

public slots:
    void reject() override;

private:
    void sync();

    AddAccountSheetModel *m_model;
    QLineEdit *m_account;
    QLineEdit *m_token;
    QLabel *m_error;
    QWidget *m_validating;
    QPushButton *m_cancel;
    QPushButton *m_signIn;
};

// One account: provider, server and user name, and its removal after a confirmation.
class SCAccountDetailSheet : public QDialog
{
    Q_OBJECT
public:
    SCAccountDetailSheet(const SCAccount &account, QWidget *parent = nullptr);

    const SCAccount &account() const { return m_account; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *errorLabel() const { return m_error; }
    // What removing the credential came to; the sheet shows a failure and stays.
    void showDeleteFailure(const QString &message);
    // Shows the confirmation; "Delete" there emits deleteConfirmed.
    void confirmDelete();
    static QString confirmationText(const SCAccount &account);

signals:
    void deleteConfirmed();

private:
    SCAccount m_account;
    QPushButton *m_delete;
    QPushButton *m_done;
    QLabel *m_error;
};

// The global commit author and ignore patterns. Done (Return) writes what changed; Escape closes
// without writing.
class SCGitSettingsSheet : public QDialog
{
    Q_OBJECT
public:
    SCGitSettingsSheet(GitSettingsSheetModel *model, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *emailField() const { return m_email; }
    QListWidget *patternList() const { return m_patterns; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *removeButton() const { return m_remove; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *noteLabel() const { return m_note; }
    QLabel *errorLabel() const { return m_error; }
    // The note under the list, naming the file the patterns live in.
    static QString noteText(const GitSettingsSheetModel &model);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void askForPattern();

    GitSettingsSheetModel *m_model;
    QLineEdit *m_name;
    QLineEdit *m_email;
    QListWidget *m_patterns;
    QToolButton *m_add;
    QToolButton *m_remove;
    QLabel *m_note;
    QLabel *m_error;
    QPushButton *m_done;
};

} // namespace corvane
