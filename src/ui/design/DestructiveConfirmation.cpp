#include "ui/design/DestructiveConfirmation.h"

#include <QApplication>
#include <QGridLayout>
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
    fitWindowTitle(box);
}

void fitWindowTitle(QMessageBox *box)
{
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid || box->windowTitle().isEmpty())
        return;
    // The title bar's buttons and margins take about this much beside the text.
    constexpr int titleBarRoom = 160;
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    const int width = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + titleBarRoom;
    // QMessageBox sizes itself from its layout, not from a minimum width.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace corvane::design
