#pragma once

#include "library/AgentDefinitionsService.h"
#include "platform/store/ModelContainer.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane {

// Where a new definition file goes: the user's agents folder, or a project's.
struct AgentLocation {
    std::optional<QUrl> project; // none: the user's folder

    static AgentLocation user() { return {}; }
    static AgentLocation inProject(const QUrl &folder) { return { folder }; }
    bool isUser() const { return !project; }
    friend bool operator==(const AgentLocation &, const AgentLocation &) = default;
};

// The eight editable values of a definition, as the editor holds them.
struct AgentEditorValues {
    QString name;
    QString displayName;
    QString description;
    QString systemPrompt;
    QString toolsText;
    QString model;
    QString icon = QStringLiteral("person.crop.circle");
    QString colorHex = QStringLiteral("#7B61FF");
    friend bool operator==(const AgentEditorValues &, const AgentEditorValues &) = default;
};

// The Agents tool's state and actions: the service's list and counts, grid or one definition's
// editor, the create sheet's fields, and the file operations. Main thread only.
class AgentsToolModel : public QObject
{
    Q_OBJECT
public:
    struct Counts {
        int total = 0;
        int user = 0;
        int project = 0;
    };

    AgentsToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                    QObject *parent = nullptr);

    AgentDefinitionsService &service() { return *m_service; }
    const std::vector<store::Ref<AgentDefinition>> &agents() const { return m_service->agents(); }
    bool isLoading() const { return m_service->isLoading(); }
    Counts counts() const;
    QList<QUrl> projectPaths() const { return m_projectPaths; }
    // A different list reloads.
    void setProjectPaths(const QList<QUrl> &paths);
    void reload();
    bool hasReloaded() const { return m_hasReloaded; }

    // Grid (none) or the editor of one definition.
    store::Ref<AgentDefinition> detail() const { return m_detail; }
    void openEditor(const store::Ref<AgentDefinition> &agent);
    void showGrid();

    AgentEditorValues edit() const { return m_edit; }
    AgentEditorValues saved() const { return m_saved; }
    void setEdit(const AgentEditorValues &values);
    bool hasUnsavedChanges() const { return m_edit != m_saved; }
    std::optional<QString> saveError() const { return m_saveError; }
    void loadEditor(const AgentDefinition &agent);
    // Writes the shown definition; false (and saveError) when the service refused.
    bool save();
    void restoreOriginal();
    // Moves the definition's file to the trash; false (and saveError) when it stays.
    bool deleteAgent(const store::Ref<AgentDefinition> &agent);

    bool showCreateSheet() const { return m_showCreateSheet; }
    QString createName() const { return m_createName; }
    void setCreateName(const QString &name);
    AgentLocation createLocation() const { return m_createLocation; }
    void setCreateLocation(const AgentLocation &location);
    std::optional<QString> createError() const { return m_createError; }
    void startCreate();
    void cancelCreate();
    void createAgent();

    // "Read, Edit" <-> list: blank text gives none; only commas and blanks give an empty list.
    static std::optional<QStringList> parseToolsText(const QString &text);
    static QString toolsText(const std::optional<QStringList> &tools);
    static QString displayTitle(const AgentDefinition &agent);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<store::ModelContainer> m_container;
    QList<QUrl> m_projectPaths;
    std::unique_ptr<AgentDefinitionsService> m_service;
    store::Ref<AgentDefinition> m_detail;
    AgentEditorValues m_edit;
    AgentEditorValues m_saved;
    std::optional<QString> m_saveError;
    bool m_showCreateSheet = false;
    QString m_createName;
    AgentLocation m_createLocation;
    std::optional<QString> m_createError;
    bool m_hasReloaded = false;
};

} // namespace corvane
