#pragma once

#include "ui/sheets/SheetDialog.h"

#include <QUrl>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class LibraryToolModel;

// Asks for a new library file's name and folder: the user's folder of its kind or one of the
// projects'. Its fields are the tool model's; the model's create and cancel close it.
class LibraryCreateSheet : public sheets::SheetDialog
{
    Q_OBJECT
public:
    struct Texts {
        QString objectName;
        QString title;
        QString namePlaceholder;
        QString userLocation;
    };

    LibraryCreateSheet(LibraryToolModel *model, const Texts &texts, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QComboBox *locationPicker() const { return m_location; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void closeRequested() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();

    LibraryToolModel *m_model;
    QLabel *m_title;
    QLineEdit *m_name;
    QLabel *m_locationCaption;
    QComboBox *m_location;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_create;
};

} // namespace corvane
