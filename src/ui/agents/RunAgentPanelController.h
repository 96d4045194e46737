#pragma once

#include "platform/store/ModelContext.h"

#include <QWidget>

#include <functional>

namespace corvane {

class AutomationRun;
class Issue;
class Project;
class RunAgentPanelModel;
class RunAgentPanelView;
class Workspace;

// The floating window of the run-agent form for one issue: a tool window above the others, fixed
// at 460 × 520, centred on the screen. Every open() makes a new panel. A started run reaches the
// opener's callback, then the panel closes; Cancel and the close button only close it. A closed
// panel deletes itself once no start is running in it.
class RunAgentPanelController : public QWidget
{
    Q_OBJECT
public:
    // The workspace, its run and whether the user asked to open the workspace.
    using StartedCallback = std::function<void(store::Ref<Workspace> workspace, store::Ref<AutomationRun> run,
                                               bool openWorkspace)>;

    // Shows a new panel, active, and returns it. `context` must outlive it (the window's main context).
    static RunAgentPanelController *open(store::Ref<Issue> issue, store::Ref<Project> project,
                                         store::ModelContext &context, StartedCallback onStarted);

    static QString windowTitleFor(const Issue &issue);

    RunAgentPanelModel *model() const { return m_model; }
    RunAgentPanelView *view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    RunAgentPanelController(store::Ref<Issue> issue, store::Ref<Project> project,
                            store::ModelContext &context, StartedCallback onStarted);
    void releaseWhenIdle();

    RunAgentPanelModel *m_model;
    RunAgentPanelView *m_view;
    StartedCallback m_onStarted;
};

} // namespace corvane
