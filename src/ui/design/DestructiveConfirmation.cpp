#include "ui/design/DestructiveConfirmation.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace corvane::design {

void makeDestructiveConfirmation(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    // QMessageBox guesses the informative text's format on its own.
    for (QLabel *label : box->findChildren<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *cancel = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::RejectRole) {
            cancel = qobject_cast<QPushButton *>(button);
            break;
        }
    if (!cancel)
        cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
}

} // namespace corvane::design
