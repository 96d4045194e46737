/*
 * Hosts the pull request panel in a floating window and keeps a registry of the open window per
 * workspace id. The panel's choice is passed on as connectChosen, and its cancel closes the
 * window. Linking is a separate step: linkChosenPullRequest writes the chosen summary to the
 * workspace.
 */
#include "ui/sourcecontrol/ConnectPRWindowController.h"

#include "model/Workspace.h"
#include "ui/sourcecontrol/ConnectPRPanelView.h"

#include <QHash>
#include <QPointer>

namespace corvane {

namespace {
QHash<QUuid, QPointer<ConnectPRWindowController>> &openPanels()
{
    static QHash<QUuid, QPointer<ConnectPRWindowController>> panels;
    return panels;
}
} // namespace

ConnectPRWindowController::ConnectPRWindowController(store::Ref<Workspace> workspace, QWidget *parentWindow)
    : FloatingPanel(parentWindow, contentSize)
    , m_panel(nullptr)
    , m_workspaceId(workspace ? workspace->id() : QUuid())
{
    // The id was taken in the initializer list because this move gives the workspace reference
    // away.
    m_panel = new ConnectPRPanelView(std::move(workspace), this);
    setObjectName(QStringLiteral("connectPRWindow"));
    setSheet(m_panel);
    const QPointer<ConnectPRWindowController> self(this);
    connect(m_panel, &ConnectPRPanelView::connectRequested, this, [self](const PRSummary &summary) {
        // When settle() returns false the choice is dropped and connectChosen isn't emitted.
        if (!self || !self->settle())
            return;
        Q_EMIT self->connectChosen(summary);
    });
    connect(m_panel, &ConnectPRPanelView::cancelRequested, this, [self] {
        if (self)
            self->close();
    });
}

ConnectPRWindowController::~ConnectPRWindowController()
{
    // A later window for the same workspace may have replaced this entry, so only its own is
    // removed.
    if (openPanels().value(m_workspaceId) == this)
        openPanels().remove(m_workspaceId);
}

void ConnectPRWindowController::hideEvent(QHideEvent *event)
{
    if (openPanels().value(m_workspaceId) == this)
        openPanels().remove(m_workspaceId);
    FloatingPanel::hideEvent(event);
}

ConnectPRWindowController *ConnectPRWindowController::openPanel(const QUuid &workspaceId)
{
    // A missing entry and a destroyed window both read as null here.
    ConnectPRWindowController *panel = openPanels().value(workspaceId);
    return panel && panel->isVisible() ? panel : nullptr;
}

ConnectPRWindowController *ConnectPRWindowController::open(store::Ref<Workspace> workspace,
                                                           QWidget *parentWindow, const QString &apiEndpoint)
{
    auto *controller = new ConnectPRWindowController(std::move(workspace), parentWindow);
    // Set before show(), so the endpoint is in place once the panel becomes visible.
    if (!apiEndpoint.isEmpty())
        controller->panelView()->setPRAPIEndpoint(apiEndpoint);
    controller->show();
    // Windows without a workspace id stay unregistered, so openPanel() can't find them.
    if (!controller->m_workspaceId.isNull())
        openPanels().insert(controller->m_workspaceId, controller);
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
