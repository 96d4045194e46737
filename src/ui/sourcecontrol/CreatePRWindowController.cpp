/*
 * Keeps one open form per workspace in a shared table keyed by workspace id. show() either brings
 * the registered panel forward or builds, registers, shows and centres a new one. The panel closes
 * itself when its sheet asks to cancel or its model reports a finished creation. Closing takes it
 * out of the table, and the destructor does so for a panel that was not closed first.
 */
#include "ui/sourcecontrol/CreatePRWindowController.h"

#include "model/Workspace.h"
#include "ui/sourcecontrol/CreatePRSheetView.h"
#include "ui/sourcecontrol/CreatePRViewModel.h"
#include "ui/sourcecontrol/PullRequestStyle.h"

#include <QCloseEvent>
#include <QLayout>
#include <QPointer>

namespace corvane {

QHash<QUuid, CreatePRWindowController *> &CreatePRWindowController::activeControllers()
{
    static QHash<QUuid, CreatePRWindowController *> controllers;
    return controllers;
}

CreatePRWindowController *CreatePRWindowController::activeController(const QUuid &workspaceId)
{
    // Gives a null pointer when the workspace has no open form.
    return activeControllers().value(workspaceId);
}

int CreatePRWindowController::activeCount()
{
    return int(activeControllers().size());
}

CreatePRWindowController *CreatePRWindowController::show(std::shared_ptr<CreatePRViewModel> viewModel,
                                                         QWidget *parentWindow)
{
    // Models without a workspace share the null id, and therefore one panel.
    const QUuid id = viewModel->workspace() ? viewModel->workspace()->id() : QUuid();
    if (CreatePRWindowController *open = activeControllers().value(id)) {
        open->showInFront();
        return open;
    }
    auto *controller = new CreatePRWindowController(std::move(viewModel), parentWindow);
    activeControllers().insert(id, controller);
    // The qualified name is needed because the static show() of this class hides the one from
    // QWidget. Showing comes before centring, which reads the actual heights of panel and sheet.
    controller->QWidget::show();
    controller->centerOnParentWindow();
    controller->showInFront();
    return controller;
}

CreatePRWindowController::CreatePRWindowController(std::shared_ptr<CreatePRViewModel> viewModel,
                                                   QWidget *parentWindow)
    : FloatingPanel(parentWindow, initialContentSize)
    , m_viewModel(std::move(viewModel))
    , m_sheet(new CreatePRSheetView(m_viewModel, this))
    , m_workspaceId(m_viewModel->workspace() ? m_viewModel->workspace()->id() : QUuid())
{
    setObjectName(QStringLiteral("createPRWindow"));
    setSheet(m_sheet);
    // A guarded pointer turns null once the panel is destroyed, so a late signal does nothing.
    const QPointer<CreatePRWindowController> self(this);
    connect(m_sheet, &CreatePRSheetView::cancelRequested, this, [self] {
        if (self)
            self->close();
    });
    // changed() comes for every field, so the created flag is what decides.
    connect(m_viewModel.get(), &CreatePRViewModel::changed, this, [self] {
        if (self && self->m_viewModel->didCreate())
            self->close();
    });
}

CreatePRWindowController::~CreatePRWindowController()
{
    // A new form may have registered under the same id between the closing and the destruction of
    // this one; its entry must stay.
    if (activeControllers().value(m_workspaceId) == this)
        activeControllers().remove(m_workspaceId);
}

void CreatePRWindowController::centerOnParentWindow()
{
    const int minimum = sourcecontrol::style::Create::minimumWindowHeight;
    // The part of the window's height outside the sheet. With a minimum of 480, a window of 400
    // and a sheet of 380, it is 20, and the sheet gets a minimum of 460.
    const int margins = height() - m_sheet->height();
    if (height() < minimum) {
        m_sheet->setMinimumHeight(minimum - margins);
        // Applies the new minimum at once, so that adjustSize() and the centring work with the
        // final height.
        layout()->activate();
        adjustSize();
    }
    FloatingPanel::centerOnParentWindow();
}

void CreatePRWindowController::closeEvent(QCloseEvent *event)
{
    // The next request for the workspace opens a fresh form.
    if (activeControllers().value(m_workspaceId) == this)
        activeControllers().remove(m_workspaceId);
    FloatingPanel::closeEvent(event);
}

} // namespace corvane
