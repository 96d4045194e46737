/*
 * Defines a stored record for one named script, with a symbol name, a sort position and a link to
 * a project. The field macro is handed to CORVANE_RECORD, and the constructor fills the attributes
 * through setters. The project link is not a constructor argument, so the creator sets it
 * afterwards.
 */
#pragma once

#include "platform/store/Record.h"

namespace corvane {

class Project;

// A named script the user runs for a project with one click.
#define CORVANE_PROJECTACTION_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                               \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QString, symbolName, setSymbolName, QString())                                                      \
    ATTR(QString, script, setScript, QString())                                                              \
    ATTR(qint64, sortOrder, setSortOrder, 0)                                                                 \
    TO_ONE(Project, project, setProject)

class ProjectAction : public store::Record
{
    CORVANE_RECORD(ProjectAction, CORVANE_PROJECTACTION_FIELDS)
public:
    ProjectAction(const QString &name, const QString &symbolName, const QString &script, qint64 sortOrder)
        : Record(schemaEntity())
    {
        // Drawn afresh on each construction, so two actions built from identical arguments still
        // have different ids.
        setId(QUuid::createUuid());
        setName(name);
        setSymbolName(symbolName);
        setScript(script);
        setSortOrder(sortOrder);
    }
};

} // namespace corvane
