/*
 * Declares the stored record of an automation flow: its field list, a way to build it and a typed
 * view of its scope. The field list is the single source for the columns, and the class takes its
 * getters and setters from there. The scope is kept as text in scopeRaw and turned back into an
 * enum on reading, while the permission mode is exposed only as raw text. A caller normally goes
 * through create(), which also links the project.
 */
#pragma once

#include "model/DefinitionScope.h"
#include "platform/store/Record.h"

namespace corvane {

// A forward declaration is enough for the field list and the signatures here; the source file
// includes the full type before it links a project.
class Project;

// The stored mirror of one automation flow file.
#define CORVANE_AUTOMATIONFLOW_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                              \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QString, descriptionText, setDescriptionText, QString())                                            \
    ATTR(QString, icon, setIcon, QString())                                                                  \
    ATTR(QString, colorHex, setColorHex, QString())                                                          \
    ATTR(QString, coordinatorPrompt, setCoordinatorPrompt, QString())                                        \
    ATTR(QStringList, availableAgentNames, setAvailableAgentNames, QStringList())                            \
    OPT(QStringList, enabledGateNames, setEnabledGateNames, std::nullopt)                                    \
    ATTR(bool, skipImplementationPhase, setSkipImplementationPhase, false)                                   \
    ATTR(bool, skipReviewPhase, setSkipReviewPhase, false)                                                   \
    ATTR(bool, requiresExistingDiff, setRequiresExistingDiff, false)                                         \
    ATTR(QString, permissionModeRaw, setPermissionModeRaw, QString())                                        \
    ATTR(QString, scopeRaw, setScopeRaw, QString())                                                          \
    TO_ONE(Project, project, setProject)                                                                     \
    ATTR(QString, filePath, setFilePath, QString())                                                          \
    ATTR(bool, defaultOpenWorkspace, setDefaultOpenWorkspace, false)                                         \
    ATTR(bool, isBuiltin, setIsBuiltin, false)                                                               \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    ATTR(QDateTime, updatedAt, setUpdatedAt, QDateTime())

class AutomationFlow : public store::Record
{
    // Expands the field list into this class. The constructor and scope() use the accessor names
    // given there, so a renamed entry must be renamed in them too. A new entry that the
    // constructor does not set starts with the default in its last column.
    CORVANE_RECORD(AutomationFlow, CORVANE_AUTOMATIONFLOW_FIELDS)
public:
    // The record without its project; use create() for the full initializer (a relationship
    // can only be set once the record is owned by a shared pointer).
    AutomationFlow(const QString &name, const QString &descriptionText, const QString &icon,
                   const QString &colorHex, const QString &coordinatorPrompt,
                   const QStringList &availableAgentNames, const std::optional<QStringList> &enabledGateNames,
                   bool skipImplementationPhase, bool skipReviewPhase, bool requiresExistingDiff,
                   const QString &permissionModeRaw, DefinitionScope scope, const QString &filePath,
                   bool defaultOpenWorkspace, bool isBuiltin);
    // Takes the constructor's arguments plus the project, which sits between scope and filePath.
    // The three bools in a row, and the two at the end, are easy to swap without a compile error.
    static store::Ref<AutomationFlow>
    create(const QString &name, const QString &descriptionText, const QString &icon, const QString &colorHex,
           const QString &coordinatorPrompt, const QStringList &availableAgentNames,
           const std::optional<QStringList> &enabledGateNames, bool skipImplementationPhase,
           bool skipReviewPhase, bool requiresExistingDiff, const QString &permissionModeRaw,
           DefinitionScope scope, const store::Ref<Project> &project, const QString &filePath,
           bool defaultOpenWorkspace, bool isBuiltin);

    // Only the exact text "project" reads as project.
    DefinitionScope scope() const
    {
        // The literal has to equal the text that rawValue gives for DefinitionScope::project, or a
        // project flow would read back as user. For example, "Project" with a capital, or the
        // empty default, reads as user.
        return scopeRaw() == QLatin1String("project") ? DefinitionScope::project : DefinitionScope::user;
    }
};

} // namespace corvane
