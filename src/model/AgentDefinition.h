/*
 * Declares the stored record of a sub-agent definition through a field list that names the getter,
 * setter and default of each field. The list is passed to CORVANE_RECORD, and the constructor and
 * create() in the source file fill the fields through those setters. Scope is kept as text and
 * read back through scope(), so code that wants the enum should not compare scopeRaw itself.
 */
#pragma once

#include "model/DefinitionScope.h"
#include "platform/store/Record.h"

namespace corvane {

// A forward declaration is enough for the names used here; the source file, which sets the
// relationship, includes the full type.
class Project;

// The stored mirror of one sub-agent definition file.
#define CORVANE_AGENTDEFINITION_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                             \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QString, displayName, setDisplayName, QString())                                                    \
    ATTR(QString, descriptionText, setDescriptionText, QString())                                            \
    ATTR(QString, systemPrompt, setSystemPrompt, QString())                                                  \
    OPT(QStringList, allowedTools, setAllowedTools, std::nullopt)                                            \
    OPT(QString, model, setModel, std::nullopt)                                                              \
    ATTR(QString, icon, setIcon, QString())                                                                  \
    ATTR(QString, colorHex, setColorHex, QString())                                                          \
    ATTR(QString, scopeRaw, setScopeRaw, QString())                                                          \
    TO_ONE(Project, project, setProject)                                                                     \
    ATTR(QString, filePath, setFilePath, QString())                                                          \
    ATTR(bool, isBuiltin, setIsBuiltin, false)                                                               \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    ATTR(QDateTime, updatedAt, setUpdatedAt, QDateTime())

// Records are held through store::Ref. The two OPT fields, allowedTools and model, can be unset,
// which stays distinct from an empty list or an empty text.
class AgentDefinition : public store::Record
{
    // Expands the field list above into this class, so a stored field is added or changed in the
    // list, not as a member here. A new field that callers must supply also needs a parameter in
    // the constructor and in create().
    CORVANE_RECORD(AgentDefinition, CORVANE_AGENTDEFINITION_FIELDS)
public:
    // The record without its project; use create() for the full initializer (a relationship
    // can only be set once the record is owned by a shared pointer).
    AgentDefinition(const QString &name, const QString &displayName, const QString &descriptionText,
                    const QString &systemPrompt, const std::optional<QStringList> &allowedTools,
                    const std::optional<QString> &model, const QString &icon, const QString &colorHex,
                    DefinitionScope scope, const QString &filePath, bool isBuiltin);
    // Takes the constructor's arguments plus the project, placed between scope and filePath.
    // filePath is plain text here and nothing checks that the file exists.
    static store::Ref<AgentDefinition> create(const QString &name, const QString &displayName,
                                              const QString &descriptionText, const QString &systemPrompt,
                                              const std::optional<QStringList> &allowedTools,
                                              const std::optional<QString> &model, const QString &icon,
                                              const QString &colorHex, DefinitionScope scope,
                                              const store::Ref<Project> &project, const QString &filePath,
                                              bool isBuiltin);

    // Only the exact text "project" reads as project.
    DefinitionScope scope() const
    {
        // Other text, such as "Project" with a capital, falls back to user without reporting an
        // error, so a caller cannot tell an unrecognised value from a stored user scope.
        return scopeRaw() == QLatin1String("project") ? DefinitionScope::project : DefinitionScope::user;
    }
};

} // namespace corvane
