/*
 * Builds the stored record of one gate execution and shortens command output to a text tail. The
 * constructor keeps outputTail exactly as passed, so the size limit holds only if the caller ran
 * the output through outputTailOf() first. create() fills the plain fields through the
 * constructor, then links the run.
 */
#include "model/GateResult.h"

#include "model/AutomationRun.h"

namespace corvane {

GateResult::GateResult(const QString &gateName, qint64 iterationNumber, bool passed, qint64 exitCode,
                       double durationSeconds, const QString &outputTail, const QDateTime &ranAt)
    : Record(schemaEntity())
{
    setId(QUuid::createUuid());
    setGateName(gateName);
    setIterationNumber(iterationNumber);
    setPassed(passed);
    setExitCode(exitCode);
    setDurationSeconds(durationSeconds);
    setOutputTail(outputTail);
    setRanAt(ranAt);
}

QString GateResult::outputTailOf(const QByteArray &output, int maxBytes)
{
    // Without this check a negative limit would put the start past the end of the data.
    if (maxBytes <= 0)
        return QString();
    if (output.size() <= maxBytes)
        return QString::fromUtf8(output);
    // With 10 bytes and a limit of 4, start is 6; if bytes 6 and 7 are continuation bytes, it
    // moves to 8 and two bytes are decoded.
    int start = output.size() - maxBytes;
    // Skip continuation bytes (10xxxxxx) of a character that began before the cut; at most three.
    for (int skipped = 0; skipped < 3 && start < output.size() && (quint8(output.at(start)) & 0xC0) == 0x80;
         ++skipped)
        ++start;
    return QString::fromUtf8(output.constData() + start, output.size() - start);
}

store::Ref<GateResult> GateResult::create(const store::Ref<AutomationRun> &run, const QString &gateName,
                                          qint64 iterationNumber, bool passed, qint64 exitCode,
                                          double durationSeconds, const QString &outputTail,
                                          const QDateTime &ranAt)
{
    auto record = store::make<GateResult>(gateName, iterationNumber, passed, exitCode, durationSeconds,
                                          outputTail, ranAt);
    record->setRun(run);
    return record;
}

} // namespace corvane
