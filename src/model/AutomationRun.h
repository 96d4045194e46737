/*
 * Declares the stored record of one automation run, with its progress, cost totals and outcome.
 * Status, phase and verdict are kept as raw text; typed access is given for the status, both ways,
 * and for the verdict, for reading only. The phase has no typed accessor, so code that changes it
 * writes currentPhaseRaw directly. Gate results and iterations hang off the run through their
 * "run" field.
 */
#pragma once

#include "model/AutomationStatus.h"
#include "model/WorkspaceCreationMode.h"
#include "platform/store/Record.h"

namespace corvane {

class Workspace;
class GateResult;
// AutomationIteration names its link back "run", and the field list below repeats that name as the
// inverse; the two must stay the same.
class AutomationIteration;

// One attempt to carry an issue through a flow in one workspace.
#define CORVANE_AUTOMATIONRUN_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                               \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    TO_ONE(Workspace, workspace, setWorkspace)                                                               \
    OPT(QUuid, issueId, setIssueId, std::nullopt)                                                            \
    ATTR(QUuid, coordinatorChatId, setCoordinatorChatId, QUuid())                                            \
    ATTR(QString, flowName, setFlowName, QString())                                                          \
    ATTR(QString, coordinatorPromptSnapshot, setCoordinatorPromptSnapshot, QString())                        \
    ATTR(qint64, creationModeRaw, setCreationModeRaw, 0)                                                     \
    ATTR(QString, statusRaw, setStatusRaw, QString())                                                        \
    ATTR(QString, currentPhaseRaw, setCurrentPhaseRaw, QString())                                            \
    ATTR(qint64, iterationCount, setIterationCount, 0)                                                       \
    ATTR(qint64, cumulativeTokens, setCumulativeTokens, 0)                                                   \
    ATTR(double, cumulativeCostUSD, setCumulativeCostUSD, 0.0)                                               \
    ATTR(QDateTime, startedAt, setStartedAt, QDateTime())                                                    \
    OPT(QDateTime, finishedAt, setFinishedAt, std::nullopt)                                                  \
    OPT(QString, reviewVerdictRaw, setReviewVerdictRaw, std::nullopt)                                        \
    OPT(QString, failureReason, setFailureReason, std::nullopt)                                              \
    TO_MANY(GateResult, gateResults, setGateResults, run, Cascade)                                           \
    TO_MANY(AutomationIteration, iterations, setIterations, run, Cascade)

class AutomationRun : public store::Record
{
    // Supplies the accessors that the constructor and the typed helpers below rely on. The
    // creation mode is the odd one out among the raw fields: it is stored as a number, the others
    // as text.
    CORVANE_RECORD(AutomationRun, CORVANE_AUTOMATIONRUN_FIELDS)
public:
    // The record without its workspace; use create() for the full initializer (a relationship
    // can only be set once the record is owned by a shared pointer).
    AutomationRun(const std::optional<QUuid> &issueId, const QUuid &coordinatorChatId,
                  const QString &flowName, const QString &coordinatorPrompt,
                  WorkspaceCreationMode creationMode, AutomationRunStatus initialStatus,
                  AutomationRunStatus initialPhase);
    static store::Ref<AutomationRun>
    create(const store::Ref<Workspace> &workspace, const std::optional<QUuid> &issueId,
           const QUuid &coordinatorChatId, const QString &flowName, const QString &coordinatorPrompt,
           WorkspaceCreationMode creationMode, AutomationRunStatus initialStatus,
           AutomationRunStatus initialPhase);

    // Unrecognised text reads as idle; the setter stores the raw text only.
    AutomationRunStatus status() const
    {
        // The raw field is not optional, so it is wrapped to fit the form of enumFromRaw that
        // takes a fallback. With "validating" stored the result is validating; with the empty
        // default it is idle.
        return enumFromRaw(std::optional(statusRaw()), AutomationRunStatus::idle);
    }
    // Leaves currentPhaseRaw alone. A caller that moves the run on must also write the phase when
    // recordsPhase() says so: going from reviewing to failed should keep "reviewing" as the phase,
    // while going from planning to implementing has to update it.
    void setStatus(AutomationRunStatus status) { setStatusRaw(corvane::rawValue(status)); }

    // Absent or unrecognised text gives no verdict.
    std::optional<ReviewVerdict> reviewVerdict() const
    {
        const auto raw = reviewVerdictRaw();
        // This form of enumFromRaw has no fallback, so unknown text is not mistaken for a real
        // verdict. A caller cannot tell it from an absent one without looking at reviewVerdictRaw.
        return raw ? enumFromRaw<ReviewVerdict>(*raw) : std::nullopt;
    }
};

} // namespace corvane
