#pragma once

#include "model/RawEnum.h"
#include "platform/store/Record.h"

namespace corvane {

class AutomationRun;

// Why an iteration of a run began.
enum class AutomationTriggerReason {
    initial,
    buildFailed,
    testsFailed,
    lintFailed,
    gateFailed,
    reviewNeedsChanges,
    userFeedback,
};

template<> struct EnumTexts<AutomationTriggerReason> {
    static constexpr std::array<const char *, 7> raw { "initial",     "buildFailed", "testsFailed",
                                                       "lintFailed",  "gateFailed",  "reviewNeedsChanges",
                                                       "userFeedback" };
};

// The reason for a failed gate, by its name in lower case: "build", then "test", then "lint";
// anything else (or no known gate) is a gate failure.
inline AutomationTriggerReason triggerReasonForFailedGate(const std::optional<QString> &gateName)
{
    if (!gateName)
        return AutomationTriggerReason::gateFailed;
    const QString lower = gateName->toLower();
    if (lower.contains(QLatin1String("build")))
        return AutomationTriggerReason::buildFailed;
    if (lower.contains(QLatin1String("test")))
        return AutomationTriggerReason::testsFailed;
    if (lower.contains(QLatin1String("lint")))
        return AutomationTriggerReason::lintFailed;
    return AutomationTriggerReason::gateFailed;
}

// One pass of the coordinator over the work.
#define CORVANE_AUTOMATIONITERATION_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                         \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    TO_ONE(AutomationRun, run, setRun)                                                                       \
    ATTR(qint64, number, setNumber, 0)                                                                       \
    ATTR(QString, triggerReasonRaw, setTriggerReasonRaw, QString())                                          \
    OPT(QString, triggerNote, setTriggerNote, std::nullopt)                                                  \
    OPT(QString, summary, setSummary, std::nullopt)                                                          \
    ATTR(QDateTime, startedAt, setStartedAt, QDateTime())                                                    \
    OPT(QDateTime, finishedAt, setFinishedAt, std::nullopt)

class AutomationIteration : public store::Record
{
    CORVANE_RECORD(AutomationIteration, CORVANE_AUTOMATIONITERATION_FIELDS)
public:
    // The record without its run; use create() for the full initializer (a relationship
    // can only be set once the record is owned by a shared pointer).
    AutomationIteration(qint64 number, AutomationTriggerReason triggerReason,
                        const std::optional<QString> &triggerNote, const std::optional<QString> &summary,
                        const QDateTime &startedAt, const std::optional<QDateTime> &finishedAt);
    static store::Ref<AutomationIteration>
    create(const store::Ref<AutomationRun> &run, qint64 number, AutomationTriggerReason triggerReason,
           const std::optional<QString> &triggerNote, const std::optional<QString> &summary,
           const QDateTime &startedAt, const std::optional<QDateTime> &finishedAt);
};

} // namespace corvane
