/*
 * Builds the record of one pass within a run: the constructor fills the plain fields and create()
 * then links the run. Number and both times come from the caller, so nothing here checks that
 * numbers are unique or that the pass ends after it starts.
 */
#include "model/AutomationIteration.h"

#include "model/AutomationRun.h"

namespace corvane {

AutomationIteration::AutomationIteration(qint64 number, AutomationTriggerReason triggerReason,
                                         const std::optional<QString> &triggerNote,
                                         const std::optional<QString> &summary, const QDateTime &startedAt,
                                         const std::optional<QDateTime> &finishedAt)
    : Record(schemaEntity())
{
    setId(QUuid::createUuid());
    setNumber(number);
    // Stored as the case name, so buildFailed is kept as "buildFailed" and reordering the enum
    // together with its text table leaves old records readable.
    setTriggerReasonRaw(corvane::rawValue(triggerReason));
    setTriggerNote(triggerNote);
    setSummary(summary);
    setStartedAt(startedAt);
    setFinishedAt(finishedAt);
}

store::Ref<AutomationIteration>
AutomationIteration::create(const store::Ref<AutomationRun> &run, qint64 number,
                            AutomationTriggerReason triggerReason, const std::optional<QString> &triggerNote,
                            const std::optional<QString> &summary, const QDateTime &startedAt,
                            const std::optional<QDateTime> &finishedAt)
{
    auto record = store::make<AutomationIteration>(number, triggerReason, triggerNote, summary, startedAt,
                                                   finishedAt);
    // Done after store::make, since a relationship needs a record that a shared pointer owns.
    record->setRun(run);
    return record;
}

} // namespace corvane
