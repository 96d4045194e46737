#include "ui/sheets/SheetDialog.h"

#include <QCloseEvent>

namespace corvane::sheets {

SheetDialog::SheetDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
}

void SheetDialog::reject()
{
    escapePressed();
}

void SheetDialog::closeEvent(QCloseEvent *event)
{
    // The presenter's close() is let through; only the window system's close asks.
    if (!event->spontaneous()) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    closeRequested();
}

} // namespace corvane::sheets
