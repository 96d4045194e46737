#pragma once

#include <QDialog>

namespace corvane::sheets {

// A window-modal sheet that never closes itself: its presenter closes it (close(), accept(), done()
// or deleting it). The window's close button and Escape only ask, through closeRequested().
class SheetDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SheetDialog(QWidget *parent = nullptr);

public Q_SLOTS:
    void reject() override; // Escape

protected:
    // The window's close button: the sheet's own way out (Cancel, Done).
    virtual void closeRequested() = 0;
    // Escape; by default like the close button.
    virtual void escapePressed() { closeRequested(); }
    void closeEvent(QCloseEvent *event) override;
};

} // namespace corvane::sheets
