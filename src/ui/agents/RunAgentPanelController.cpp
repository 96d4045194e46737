/*
 * Hosts the run-agent form in a top-level window that manages its own lifetime. open() builds the
 * window, whose constructor makes the model and then the view over it. The model's signals drive
 * the rest: a started run goes to the opener's callback, and both that and a cancel close the
 * window. Closing just hides it; deletion waits until it is hidden and no start is in progress.
 */
#include "ui/agents/RunAgentPanelController.h"

#include "model/Issue.h"
#include "ui/agents/RunAgentPanelModel.h"
#include "ui/agents/RunAgentPanelView.h"
#include "ui/design/FloatingPanel.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace corvane {

RunAgentPanelController *RunAgentPanelController::open(store::Ref<Issue> issue, store::Ref<Project> project,
                                                       store::ModelContext &context,
                                                       StartedCallback onStarted)
{
    auto *panel
        = new RunAgentPanelController(std::move(issue), std::move(project), context, std::move(onStarted));
    // The constructor has already fixed the size, so the window can be centred before it is first
    // shown.
    if (const auto origin = centredPanelOrigin(panel->size(), std::nullopt, mainScreenFrame()))
        panel->move(*origin);
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

QString RunAgentPanelController::windowTitleFor(const Issue &issue)
{
    return QStringLiteral("Run Agent \u2014 ") + issue.title();
}

RunAgentPanelController::RunAgentPanelController(store::Ref<Issue> issue, store::Ref<Project> project,
                                                 store::ModelContext &context, StartedCallback onStarted)
    : QWidget(nullptr,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::CustomizeWindowHint)
    , m_onStarted(std::move(onStarted))
{
    setObjectName(QStringLiteral("runAgentPanelWindow"));
    setWindowTitle(windowTitleFor(*issue));
    m_model = new RunAgentPanelModel(std::move(issue), std::move(project), context, this);
    m_view = new RunAgentPanelView(m_model, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFixedSize(RunAgentPanelView::panelWidth, RunAgentPanelView::panelHeight);

    connect(m_model, &RunAgentPanelModel::started, this,
            [this](store::Ref<Workspace> workspace, store::Ref<AutomationRun> run, bool openWorkspace) {
                if (m_onStarted)
                    m_onStarted(workspace, run, openWorkspace);
                close();
                releaseWhenIdle();
            });
    connect(m_model, &RunAgentPanelModel::cancelled, this, &QWidget::close);
    // A panel closed during a start is released here, also when the start fails: the model clears
    // its starting flag before it emits changed().
    connect(m_model, &RunAgentPanelModel::changed, this, &RunAgentPanelController::releaseWhenIdle);
}

void RunAgentPanelController::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Qt hides a closing widget after this handler returns. releaseWhenIdle() tests visibility, so
    // without this call it would still see a visible panel.
    hide();
    releaseWhenIdle();
}

void RunAgentPanelController::releaseWhenIdle()
{
    // A running start still reports to this panel's model; it goes once the start has ended.
    if (!isVisible() && !m_model->isStarting())
        deleteLater();
}

} // namespace corvane
