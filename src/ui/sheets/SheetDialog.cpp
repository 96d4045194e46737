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
    // The presenter's close() closes: asking again (QDialog's own closeEvent goes through reject())
    // would land in the very handler that is closing the sheet. Only the window system's close asks.
    if (!event->spontaneous()) {
        if (isVisible())
            QDialog::done(QDialog::Rejected);
        event->accept();
        return;
    }
    event->ignore();
    closeRequested();
}

} // namespace corvane::sheets
