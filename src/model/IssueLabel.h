/*
 * Declares the stored label record, whose colour is kept as text and parsed only when color() is
 * called. Its issues field and the labels field of Issue name each other as counterparts, so
 * renaming one side means changing both lists.
 */
#pragma once

#include "platform/store/Record.h"

#include <QColor>

namespace corvane {

class Project;
class Issue;

// A coloured tag of a project that issues carry.
#define CORVANE_ISSUELABEL_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                  \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QString, colorHex, setColorHex, QString())                                                          \
    TO_ONE(Project, project, setProject)                                                                     \
    MANY_TO_MANY(Issue, issues, setIssues, labels, Nullify)

class IssueLabel : public store::Record
{
    CORVANE_RECORD(IssueLabel, CORVANE_ISSUELABEL_FIELDS)
public:
    // The caller supplies the id, and colorHex is stored unchecked; bad text shows up only as the
    // fallback colour. The project stays for the caller to set.
    IssueLabel(const QUuid &id, const QString &name, const QString &colorHex)
        : Record(schemaEntity())
    {
        setId(id);
        setName(name);
        setColorHex(colorHex);
    }

    // The label's colour; the system gray when colorHex is unreadable.
    QColor color() const;
};

} // namespace corvane
