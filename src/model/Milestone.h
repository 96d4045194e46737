/*
 * Declares the stored milestone record and two progress readings derived from its issues. Neither
 * reading is a stored field, so changing an issue's status needs no update here. The issues field
 * pairs with the milestone field of Issue, and the two names must stay in step.
 */
#pragma once

#include "platform/store/Record.h"

namespace corvane {

class Project;
class Issue;

// A named target of a project that issues are planned for.
#define CORVANE_MILESTONE_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                   \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, title, setTitle, QString())                                                                \
    OPT(QString, descriptionText, setDescriptionText, std::nullopt)                                          \
    OPT(QDateTime, dueDate, setDueDate, std::nullopt)                                                        \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    TO_ONE(Project, project, setProject)                                                                     \
    TO_MANY(Issue, issues, setIssues, milestone, Nullify)

class Milestone : public store::Record
{
    CORVANE_RECORD(Milestone, CORVANE_MILESTONE_FIELDS)
public:
    // Creates the id and the UTC creation time itself, so two milestones built from equal
    // arguments still differ. Neither project nor issues are set here; the caller links them
    // afterwards.
    Milestone(const QString &title, const std::optional<QString> &descriptionText,
              const std::optional<QDateTime> &dueDate)
        : Record(schemaEntity())
    {
        setId(QUuid::createUuid());
        setTitle(title);
        setDescriptionText(descriptionText);
        setDueDate(dueDate);
        setCreatedAt(QDateTime::currentDateTimeUtc());
    }

    // Issues whose statusRaw is exactly "done".
    qint64 completedIssueCount() const;
    // "done/total", e.g. "2/5".
    QString progressText() const;
};

} // namespace corvane
