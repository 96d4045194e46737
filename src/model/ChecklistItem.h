/*
 * Declares a stored checklist line that starts out not completed, with a new id and the current
 * UTC time.
 */
#pragma once

#include "platform/store/Record.h"

namespace corvane {

class Issue;

// One line of an issue's checklist.
#define CORVANE_CHECKLISTITEM_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                               \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, title, setTitle, QString())                                                                \
    ATTR(bool, isCompleted, setIsCompleted, false)                                                           \
    ATTR(qint64, sortOrder, setSortOrder, 0)                                                                 \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    TO_ONE(Issue, issue, setIssue)

class ChecklistItem : public store::Record
{
    CORVANE_RECORD(ChecklistItem, CORVANE_CHECKLISTITEM_FIELDS)
public:
    // The issue is not a parameter: the caller links it with setIssue once a shared pointer owns
    // the item. The sort order is taken as given, so two items may share a position unless the
    // caller picks distinct numbers.
    ChecklistItem(const QString &title, qint64 sortOrder)
        : Record(schemaEntity())
    {
        setId(QUuid::createUuid());
        setTitle(title);
        setIsCompleted(false);
        setSortOrder(sortOrder);
        setCreatedAt(QDateTime::currentDateTimeUtc());
    }
};

} // namespace corvane
