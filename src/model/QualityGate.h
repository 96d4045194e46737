/*
 * Defines a stored record for a command with its expected exit code, timeout, ordering and
 * feedback text. The field macro is handed to CORVANE_RECORD, and the constructor passes its
 * arguments to the setters unchanged, adding only a fresh id. The project link and the working
 * directory override stay unset until the creator assigns them.
 */
#pragma once

#include "platform/store/Record.h"

namespace corvane {

class Project;

// A check that automation runs execute against their workspace.
#define CORVANE_QUALITYGATE_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                 \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    TO_ONE(Project, project, setProject)                                                                     \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QString, command, setCommand, QString())                                                            \
    OPT(QString, workingDirOverride, setWorkingDirOverride, std::nullopt)                                    \
    ATTR(qint64, successExitCode, setSuccessExitCode, 0)                                                     \
    ATTR(qint64, timeoutSeconds, setTimeoutSeconds, 0)                                                       \
    ATTR(bool, isRequired, setIsRequired, false)                                                             \
    ATTR(qint64, order, setOrder, 0)                                                                         \
    ATTR(QString, feedbackTemplate, setFeedbackTemplate, QString())                                          \
    ATTR(bool, isEnabled, setIsEnabled, false)                                                               \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    ATTR(QDateTime, updatedAt, setUpdatedAt, QDateTime())

class QualityGate : public store::Record
{
    CORVANE_RECORD(QualityGate, CORVANE_QUALITYGATE_FIELDS)
public:
    // Every required field from the creator, in declaration order; project and the override
    // are set afterwards where they apply.
    QualityGate(const QString &name, const QString &command, qint64 successExitCode, qint64 timeoutSeconds,
                bool isRequired, qint64 order, const QString &feedbackTemplate, bool isEnabled,
                const QDateTime &createdAt = QDateTime::currentDateTimeUtc(),
                const QDateTime &updatedAt = QDateTime::currentDateTimeUtc())
        : Record(schemaEntity())
    {
        setId(QUuid::createUuid());
        setName(name);
        setCommand(command);
        // The integer and bool parameters convert to one another silently, so swapped arguments
        // still compile. A call ending its numbers with 0, 60, true, 2 stores exit code 0, timeout
        // 60, required, order 2.
        setSuccessExitCode(successExitCode);
        setTimeoutSeconds(timeoutSeconds);
        setIsRequired(isRequired);
        setOrder(order);
        setFeedbackTemplate(feedbackTemplate);
        setIsEnabled(isEnabled);
        // Default arguments are evaluated at each call and separately from each other, so a gate
        // built without dates can have createdAt and updatedAt slightly apart. Passing only
        // createdAt still stamps updatedAt with the current time.
        setCreatedAt(createdAt);
        setUpdatedAt(updatedAt);
    }
};

} // namespace corvane
