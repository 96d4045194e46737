#pragma once

#include "automation/AutomationRunCaps.h"
#include "model/WorkspaceCreationMode.h"
#include "platform/store/ModelContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

class AutomatedAgentOrchestrator;
class AutomationFlow;
class AutomationRun;
class Issue;
class Project;
class Workspace;

// The run-agent form's state and its start sequence: which flows apply to the issue's project,
// the proposed names, whether Start may run, and the start itself (git worktree, the old
// workspace retired, the new workspace and coordinator chat, the orchestrator's run).
// Main thread only.
class RunAgentPanelModel : public QObject
{
    Q_OBJECT
public:
    static constexpr char failurePrefix[] = "Failed to start run: ";

    RunAgentPanelModel(store::Ref<Issue> issue, store::Ref<Project> project, store::ModelContext &context,
                       QObject *parent = nullptr);
    ~RunAgentPanelModel() override;

    const store::Ref<Issue> &issue() const { return m_issue; }
    const store::Ref<Project> &project() const { return m_project; }

    const std::vector<store::Ref<AutomationFlow>> &flows() const { return m_flows; }
    std::optional<QUuid> selectedFlowId() const { return m_selectedFlowId; }
    store::Ref<AutomationFlow> selectedFlow() const;
    WorkspaceCreationMode creationMode() const { return m_creationMode; }
    void setCreationMode(WorkspaceCreationMode mode);
    QString workspaceName() const { return m_workspaceName; }
    void setWorkspaceName(const QString &name);
    QString branchName() const { return m_branchName; }
    void setBranchName(const QString &name);
    bool openWorkspace() const { return m_openWorkspace; }
    void setOpenWorkspace(bool open);
    bool isStarting() const { return m_isStarting; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    bool canStart() const;

    // Each time the panel is shown: fills empty names from the issue, lists the flows that apply
    // and selects the first.
    void loadFlows();
    void selectFlow(const store::Ref<AutomationFlow> &flow);
    // Runs the start sequence once; a second call while it runs does nothing.
    void start();
    void cancel();

    // Lower-case, every run of other than letters, marks and digits one "-", at most 48 characters.
    static QString branchSlug(const QString &title);
    // Of flows fetched in name order: the user's (any scope text but "project") and the
    // project's own; project flows first, then by plain comparison of names (stable).
    static std::vector<store::Ref<AutomationFlow>>
    applicableFlows(const std::vector<store::Ref<AutomationFlow>> &fetched, const QUuid &projectId);
    // The run of the workspace that is still going (the latest started; the first of equal
    // dates), else none. Finished with blocked by supersedeActiveRun.
    static store::Ref<AutomationRun> activeRun(const Workspace &workspace);
    // The limits of every run started here.
    static AutomationRunCaps runCaps();
    static void supersedeActiveRun(const Workspace &workspace, store::ModelContext &context,
                                   AutomatedAgentOrchestrator &orchestrator);

Q_SIGNALS:
    void changed();
    // After a start: the workspace, its run and the open-workspace choice.
    void started(store::Ref<corvane::Workspace> workspace, store::Ref<corvane::AutomationRun> run,
                 bool openWorkspace);
    void cancelled();

private:
    struct StartValues {
        WorkspaceCreationMode mode;
        QString branch;
        QString workspaceName;
        store::Ref<AutomationFlow> flow;
    };
    static QCoro::Task<> performStart(QPointer<RunAgentPanelModel> self, store::Ref<Issue> issue,
                                      store::Ref<Project> project, store::ModelContext *context,
                                      StartValues values);
    void finishStart(const std::optional<QString> &failure);

    store::Ref<Issue> m_issue;
    store::Ref<Project> m_project;
    store::ModelContext &m_context;
    std::vector<store::Ref<AutomationFlow>> m_flows;
    std::optional<QUuid> m_selectedFlowId;
    WorkspaceCreationMode m_creationMode = WorkspaceCreationMode::worktree;
    QString m_workspaceName;
    QString m_branchName;
    bool m_openWorkspace = false;
    bool m_isStarting = false;
    std::optional<QString> m_errorMessage;
};

} // namespace corvane
