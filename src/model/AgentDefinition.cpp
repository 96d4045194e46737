/*
 * Builds new AgentDefinition records in two steps: the constructor fills the plain fields, then
 * create() attaches the project once a shared pointer owns the record. Neither step adds the
 * record to a store context, which is left to the caller.
 */
#include "model/AgentDefinition.h"

#include "model/Project.h"

namespace corvane {

AgentDefinition::AgentDefinition(const QString &name, const QString &displayName,
                                 const QString &descriptionText, const QString &systemPrompt,
                                 const std::optional<QStringList> &allowedTools,
                                 const std::optional<QString> &model, const QString &icon,
                                 const QString &colorHex, DefinitionScope scope, const QString &filePath,
                                 bool isBuiltin)
    : Record(schemaEntity())
{
    // One reading of the clock serves both timestamps, so a new record has createdAt equal to
    // updatedAt. Two readings could differ.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setId(QUuid::createUuid());
    setName(name);
    setDisplayName(displayName);
    setDescriptionText(descriptionText);
    setSystemPrompt(systemPrompt);
    setAllowedTools(allowedTools);
    setModel(model);
    setIcon(icon);
    setColorHex(colorHex);
    // The scope is stored as its raw text, which scope() turns back into the enum.
    setScopeRaw(corvane::rawValue(scope));
    setFilePath(filePath);
    setIsBuiltin(isBuiltin);
    setCreatedAt(now);
    setUpdatedAt(now);
}

store::Ref<AgentDefinition>
AgentDefinition::create(const QString &name, const QString &displayName, const QString &descriptionText,
                        const QString &systemPrompt, const std::optional<QStringList> &allowedTools,
                        const std::optional<QString> &model, const QString &icon, const QString &colorHex,
                        DefinitionScope scope, const store::Ref<Project> &project, const QString &filePath,
                        bool isBuiltin)
{
    auto record = store::make<AgentDefinition>(name, displayName, descriptionText, systemPrompt, allowedTools,
                                               model, icon, colorHex, scope, filePath, isBuiltin);
    // Cannot move into the constructor, because a relationship needs the owning pointer that
    // store::make returns.
    record->setProject(project);
    return record;
}

} // namespace corvane
