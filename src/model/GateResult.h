#pragma once

#include "platform/store/Record.h"

#include <QByteArray>

namespace corvane {

class AutomationRun;

// One execution of one quality gate within a run.
#define CORVANE_GATERESULT_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                  \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    TO_ONE(AutomationRun, run, setRun)                                                                       \
    ATTR(QString, gateName, setGateName, QString())                                                          \
    ATTR(qint64, iterationNumber, setIterationNumber, 0)                                                     \
    ATTR(bool, passed, setPassed, false)                                                                     \
    ATTR(qint64, exitCode, setExitCode, 0)                                                                   \
    ATTR(double, durationSeconds, setDurationSeconds, 0.0)                                                   \
    ATTR(QString, outputTail, setOutputTail, QString())                                                      \
    ATTR(QDateTime, ranAt, setRanAt, QDateTime())

class GateResult : public store::Record
{
    CORVANE_RECORD(GateResult, CORVANE_GATERESULT_FIELDS)
public:
    // The most output a result keeps, in bytes.
    static constexpr int maxOutputTailBytes = 8192;

    // The record without its run; use create() for the full initializer (a relationship
    // can only be set once the record is owned by a shared pointer).
    GateResult(const QString &gateName, qint64 iterationNumber, bool passed, qint64 exitCode,
               double durationSeconds, const QString &outputTail, const QDateTime &ranAt);
    static store::Ref<GateResult> create(const store::Ref<AutomationRun> &run, const QString &gateName,
                                         qint64 iterationNumber, bool passed, qint64 exitCode,
                                         double durationSeconds, const QString &outputTail,
                                         const QDateTime &ranAt);

    // The last `maxBytes` bytes of a command's output as text, starting at a UTF-8 character
    // boundary so that a character cut in half is dropped rather than garbled.
    static QString outputTailOf(const QByteArray &output, int maxBytes = maxOutputTailBytes);
};

} // namespace corvane
