/*
 * Turns the values of a flow into a stored record. The work has two steps: the constructor fills
 * the plain fields, and create() makes the shared record through it and then links the project.
 * Values are stored as given, without checks, so a caller that needs a non-empty name or a known
 * permission mode has to test for it first.
 */
#include "model/AutomationFlow.h"

#include "model/Project.h"

namespace corvane {

AutomationFlow::AutomationFlow(const QString &name, const QString &descriptionText, const QString &icon,
                               const QString &colorHex, const QString &coordinatorPrompt,
                               const QStringList &availableAgentNames,
                               const std::optional<QStringList> &enabledGateNames,
                               bool skipImplementationPhase, bool skipReviewPhase, bool requiresExistingDiff,
                               const QString &permissionModeRaw, DefinitionScope scope,
                               const QString &filePath, bool defaultOpenWorkspace, bool isBuiltin)
    : Record(schemaEntity())
{
    // One reading of the clock serves both timestamps, so a new flow has createdAt exactly equal
    // to updatedAt; two readings could differ by a millisecond.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setId(QUuid::createUuid());
    setName(name);
    setDescriptionText(descriptionText);
    setIcon(icon);
    setColorHex(colorHex);
    setCoordinatorPrompt(coordinatorPrompt);
    setAvailableAgentNames(availableAgentNames);
    // The field is optional, so an absent list and an empty list stay two different values.
    setEnabledGateNames(enabledGateNames);
    setSkipImplementationPhase(skipImplementationPhase);
    setSkipReviewPhase(skipReviewPhase);
    setRequiresExistingDiff(requiresExistingDiff);
    setPermissionModeRaw(permissionModeRaw);
    setScopeRaw(corvane::rawValue(scope));
    setFilePath(filePath);
    setDefaultOpenWorkspace(defaultOpenWorkspace);
    setIsBuiltin(isBuiltin);
    setCreatedAt(now);
    setUpdatedAt(now);
}

store::Ref<AutomationFlow> AutomationFlow::create(
    const QString &name, const QString &descriptionText, const QString &icon, const QString &colorHex,
    const QString &coordinatorPrompt, const QStringList &availableAgentNames,
    const std::optional<QStringList> &enabledGateNames, bool skipImplementationPhase, bool skipReviewPhase,
    bool requiresExistingDiff, const QString &permissionModeRaw, DefinitionScope scope,
    const store::Ref<Project> &project, const QString &filePath, bool defaultOpenWorkspace, bool isBuiltin)
{
    auto record = store::make<AutomationFlow>(name, descriptionText, icon, colorHex, coordinatorPrompt,
                                              availableAgentNames, enabledGateNames, skipImplementationPhase,
                                              skipReviewPhase, requiresExistingDiff, permissionModeRaw, scope,
                                              filePath, defaultOpenWorkspace, isBuiltin);
    // Has to follow store::make, because the link needs a record already owned by a shared
    // pointer, which is not yet so inside the constructor.
    record->setProject(project);
    return record;
}

} // namespace corvane
