#pragma once

#include "automation/AutomationCoordinatorBridge.h"
#include "automation/AutomationRunCaps.h"
#include "automation/QualityGateRunner.h"
#include "model/AutomationIteration.h"
#include "model/AutomationStatus.h"
#include "model/PermissionMode.h"
#include "model/WorkspaceCreationMode.h"
#include "platform/store/ModelContext.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AutomationFlow;
class AutomationRun;
class Chat;
class Clock;
class Issue;
class NotificationCenter;
class Project;
class QualityGate;
class Workspace;

// The state machine of all automation runs: creates a run's records, moves it between its
// statuses, mirrors the status into the workspace, saves and announces every change.
// Main thread only.
class AutomatedAgentOrchestrator : public QObject
{
    Q_OBJECT
public:
    static constexpr char runDidUpdateNotification[] = "CorvaneAutomationRunDidUpdate";

    explicit AutomatedAgentOrchestrator(Clock *clock = nullptr, NotificationCenter *center = nullptr,
                                        QObject *parent = nullptr);
    ~AutomatedAgentOrchestrator() override;

    static AutomatedAgentOrchestrator &shared();
    // Tests and the application shell put their own in place (null restores the default).
    static void setShared(AutomatedAgentOrchestrator *orchestrator);

    AutomationCoordinatorBridge *coordinatorBridge() const { return m_bridge.data(); }
    void setCoordinatorBridge(AutomationCoordinatorBridge *bridge) { m_bridge = bridge; }
    const QHash<QUuid, ActiveRunState> &activeRuns() const { return m_activeRuns; }
    // SIGTERM to SIGKILL grace for the gates' process groups.
    void setGateKillGraceMs(qint64 ms) { m_gateKillGraceMs = ms; }

    void restoreRuns(store::ModelContext &context);
    store::Ref<AutomationRun> startRun(const store::Ref<Workspace> &workspace,
                                       const store::Ref<Chat> &coordinatorChat,
                                       const store::Ref<Issue> &issue, const store::Ref<AutomationFlow> &flow,
                                       WorkspaceCreationMode creationMode, const AutomationRunCaps &caps,
                                       const std::optional<QString> &initialPrompt,
                                       store::ModelContext &context);
    void finishRun(const store::Ref<AutomationRun> &run, AutomationRunStatus status,
                   store::ModelContext &context);
    void transition(const store::Ref<AutomationRun> &run, AutomationRunStatus status,
                    store::ModelContext &context);
    void postRunDidUpdate(const AutomationRun &run);
    // The permission mode of the flow of the workspace's latest active run.
    std::optional<PermissionMode> permissionMode(const Workspace &workspace,
                                                 store::ModelContext &context) const;

    // The coordinator asked for the gates. Absent when a validation of the run is already running
    // (the request is dropped) ; the summary's `cancelled` is set when the run was finished meanwhile.
    QCoro::Task<std::optional<GateRunSummary>> runValidation(store::Ref<AutomationRun> run,
                                                             QString workingDirectory,
                                                             std::vector<store::Ref<QualityGate>> gates,
                                                             store::ModelContext &context);
    void applyReviewVerdict(ReviewVerdict verdict, const std::optional<QString> &feedback,
                            const store::Ref<AutomationRun> &run, store::ModelContext &context);
    void submitUserFeedback(const store::Ref<AutomationRun> &run, const std::optional<QString> &feedback,
                            store::ModelContext &context);
    // Adds one coordinator turn's usage to the run's counters (saved with the next save).
    void recordCoordinatorUsage(const store::Ref<AutomationRun> &run, qint64 tokens, double costUSD);
    bool isValidating(const QUuid &runId) const { return m_validations.contains(runId); }

    bool capsExceeded(const AutomationRun &run) const;
    void startIteration(const store::Ref<AutomationRun> &run, AutomationTriggerReason trigger,
                        const std::optional<QString> &note, const QString &prompt,
                        store::ModelContext &context);
    static store::Ref<AutomationIteration> currentIteration(const AutomationRun &run);
    bool shouldSkipReview(const AutomationRun &run) const;
    static AutomationTriggerReason triggerReason(const QualityGate *gate);
    // The prompt that hands the user's requested changes to the coordinator as iteration `number`.
    static QString userFeedbackPrompt(qint64 number, const std::optional<QString> &feedback);

    // The flow named `name` of the project, else the user's own; never another project's.
    static store::Ref<AutomationFlow> findFlow(store::ModelContext &context, const QString &name,
                                               const store::Ref<Project> &project);

private:
    Clock &clock() const;
    NotificationCenter &center() const;
    void registerActive(const AutomationRun &run, const AutomationRunCaps &caps, const QDateTime &startedAt);

    Clock *m_clock;
    NotificationCenter *m_center;
    QPointer<AutomationCoordinatorBridge> m_bridge;
    QHash<QUuid, ActiveRunState> m_activeRuns;
    // Caps given at start, kept after a run finishes so that feedback can resume it with them.
    QHash<QUuid, AutomationRunCaps> m_capsByRun;
    QHash<QUuid, std::shared_ptr<GateCancellation>> m_validations;
    qint64 m_gateKillGraceMs = 2000;
};

} // namespace corvane
