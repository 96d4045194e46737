#include "ui/sourcecontrol/ConnectPRWindowController.h"

#include "model/Workspace.h"
#include "ui/sourcecontrol/ConnectPRPanelView.h"

#include <QPointer>

namespace corvane {

ConnectPRWindowController::ConnectPRWindowController(store::Ref<Workspace> workspace, QWidget *parentWindow)
    : FloatingPanel(parentWindow, contentSize)
    , m_panel(new ConnectPRPanelView(std::move(workspace), this))
{
    setObjectName(QStringLiteral("connectPRWindow"));
    setSheet(m_panel);
    const QPointer<ConnectPRWindowController> self(this);
    connect(m_panel, &ConnectPRPanelView::connectRequested, this, [self](const PRSummary &summary) {
        if (!self || !self->settle())
            return;
        Q_EMIT self->connectChosen(summary);
    });
    connect(m_panel, &ConnectPRPanelView::cancelRequested, this, [self] {
        if (self)
            self->close();
    });
}

ConnectPRWindowController::~ConnectPRWindowController() = default;

ConnectPRWindowController *ConnectPRWindowController::open(store::Ref<Workspace> workspace,
                                                           QWidget *parentWindow, const QString &apiEndpoint)
{
    auto *controller = new ConnectPRWindowController(std::move(workspace), parentWindow);
    if (!apiEndpoint.isEmpty())
        controller->panelView()->setPRAPIEndpoint(apiEndpoint);
    controller->show();
    controller->centerOnParentWindow();
    controller->showInFront();
    return controller;
}

bool linkChosenPullRequest(const store::Ref<Workspace> &workspace, const PRSummary &summary)
{
    if (!workspace || workspace->isDeleted() || !workspace->context())
        return false;
    workspace->linkPullRequest(summary);
    return true;
}

} // namespace corvane
