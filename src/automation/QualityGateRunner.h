#pragma once

#include "platform/store/ModelContext.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AutomationRun;
class Clock;
class GateResult;
class QualityGate;

// Stops the gates of a validation that nobody wants any more (its run was discarded): the
// running command's process group is killed and no further gate starts.
class GateCancellation : public QObject
{
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// What one call of runGates produced. `passed` is true exactly when no required gate failed;
// `failedResult`, `failedGate` and `feedback` are then all absent, otherwise all present.
struct GateRunSummary {
    bool passed = true;
    store::Ref<GateResult> failedResult;
    store::Ref<QualityGate> failedGate;
    std::vector<store::Ref<GateResult>> results;
    std::optional<QString> feedback;
    // The run of gates was cancelled (or its run deleted) before it finished; nothing follows.
    bool cancelled = false;
};

struct GateRunOptions {
    Clock *clock = nullptr; // the system clock when null
    // SIGTERM to the gate's process group on timeout, SIGKILL this much later.
    qint64 killGraceMs = 2000;
    std::shared_ptr<GateCancellation> cancellation;
};

// Runs a project's quality gates: each enabled gate's command through "/bin/sh -c" in its own
// process group, one after another, recording a GateResult per gate that ran.
namespace QualityGateRunner {

struct ExecutionOutcome {
    int exitCode = -1;
    QString outputTail;
    double duration = 0;
    bool timedOut = false;
    bool cancelled = false;
};

struct GateDirectory {
    QString path; // absolute
    std::optional<QString> refusal; // set when the gate may not run there
};

// The gate's own folder when it names one, else the run's working directory. A relative folder
// belongs to the workspace: it is taken from the working directory and refused when it leads
// out of it (through ".." or a symbolic link).
GateDirectory gateDirectory(const QualityGate &gate, const QString &workingDirectory);

// The gate's feedback template with "{name}", "{exitCode}" and "{output}" replaced, in that order.
QString renderFeedback(const QualityGate &gate, const ExecutionOutcome &outcome);

QCoro::Task<ExecutionOutcome> executeGate(store::Ref<QualityGate> gate, QString workingDirectory,
                                          GateRunOptions options = {});

// The context must outlive the returned task (callers pass the store's main context).
QCoro::Task<GateRunSummary> runGates(store::Ref<AutomationRun> run, QString workingDirectory,
                                     std::vector<store::Ref<QualityGate>> gates, qint64 iterationNumber,
                                     store::ModelContext &context, GateRunOptions options = {});

} // namespace QualityGateRunner

} // namespace corvane
