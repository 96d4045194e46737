#include "ui/design/DestructiveConfirmation.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace corvane::design {

namespace {

// The width a window needs for its title to show whole in a title bar, within its screen.
int titleFittingWidth(const QWidget *window)
{
    // The title bar's buttons and margins take about this much beside the text.
    constexpr int titleBarRoom = 160;
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    const int width = QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + titleBarRoom;
    const QScreen *screen = window->screen();
    return screen ? std::min(width, screen->availableGeometry().width() * 2 / 3) : width;
}

// The spacer a message box was widened with, kept to be resized when it is shown again.
constexpr const char *titleSpacerProperty = "corvaneTitleSpacer";

class DialogTitleFitter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Sent before the window is mapped: its first frame already has the width.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || dialog->windowTitle().isEmpty())
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            fitWindowTitle(box);
            return false;
        }
        const int width = titleFittingWidth(dialog);
        if (dialog->width() < width) {
            dialog->setMinimumWidth(std::max(dialog->minimumWidth(), width));
            dialog->resize(width, dialog->height());
        }
        return false;
    }
};

} // namespace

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
    const int width = titleFittingWidth(box);
    // QMessageBox sizes itself from its layout, not from a minimum width. Fitted again (when shown
    // after its title was fitted), it resizes the spacer it was given.
    for (int i = 0; i < grid->count(); ++i) {
        QSpacerItem *spacer = grid->itemAt(i)->spacerItem();
        if (spacer && reinterpret_cast<quintptr>(spacer) == box->property(titleSpacerProperty).value<quintptr>()) {
            spacer->changeSize(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            grid->invalidate();
            return;
        }
    }
    auto *spacer = new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    box->setProperty(titleSpacerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(spacer)));
}

void fitDialogsToTheirTitles()
{
    static QPointer<DialogTitleFitter> fitter;
    if (fitter || !qApp)
        return;
    fitter = new DialogTitleFitter(qApp);
    qApp->installEventFilter(fitter);
}

} // namespace corvane::design
