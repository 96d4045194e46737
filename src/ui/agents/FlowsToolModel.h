#pragma once

#include "library/AgentDefinitionsService.h"
#include "library/AutomationFlowsService.h"
#include "model/PermissionMode.h"
#include "platform/store/ModelContainer.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane {

// Where a new flow file goes: the user's flows folder, or a project's.
struct FlowLocation {
    std::optional<QUrl> project; // none: the user's folder

    static FlowLocation user() { return {}; }
    static FlowLocation inProject(const QUrl &folder) { return { folder }; }
    bool isUser() const { return !project; }
    friend bool operator==(const FlowLocation &, const FlowLocation &) = default;
};

// The twelve editable values of a flow, as the editor holds them.
struct FlowEditorValues {
    QString name;
    QString description;
    QString icon = QStringLiteral("bolt.fill");
    QString colorHex = QStringLiteral("#3D8BFF");
    QString coordinatorPrompt;
    QStringList availableAgentNames; // in ticking order
    std::optional<QStringList> enabledGateNames; // none: every required gate runs
    bool skipImpl = false;
    bool skipReview = false;
    bool requiresDiff = false;
    PermissionMode permissionMode = PermissionMode::acceptEdits;
    bool defaultOpenWorkspace = false;
    friend bool operator==(const FlowEditorValues &, const FlowEditorValues &) = default;
};

// The Flows tool's state and actions: the flows and counts, grid or one flow's editor, the
// create sheet's fields, and the file operations. Main thread only.
class FlowsToolModel : public QObject
{
    Q_OBJECT
public:
    struct Counts {
        int total = 0;
        int user = 0;
        int project = 0;
    };

    FlowsToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                   QObject *parent = nullptr);

    AutomationFlowsService &service() { return *m_service; }
    AgentDefinitionsService &agentsService() { return *m_agentsService; }
    const std::vector<store::Ref<AutomationFlow>> &flows() const { return m_service->flows(); }
    const std::vector<store::Ref<AgentDefinition>> &agents() const { return m_agentsService->agents(); }
    bool isLoading() const { return m_service->isLoading(); }
    Counts counts() const;
    QList<QUrl> projectPaths() const { return m_projectPaths; }
    // A different list rescans both services.
    void setProjectPaths(const QList<QUrl> &paths);
    // Both services.
    void reloadServices();
    bool hasReloaded() const { return m_hasReloaded; }

    // Grid (none) or the editor of one flow.
    store::Ref<AutomationFlow> detail() const { return m_detail; }
    void openEditor(const store::Ref<AutomationFlow> &flow);
    void showGrid();

    FlowEditorValues edit() const { return m_edit; }
    FlowEditorValues saved() const { return m_saved; }
    void setEdit(const FlowEditorValues &values);
    bool isDirty() const { return m_edit != m_saved; }
    std::optional<QString> saveError() const { return m_saveError; }
    void loadForm(const AutomationFlow &flow);
    // Writes the open flow; false (and saveError) when the service refused.
    bool saveFlow();
    void restoreOriginal();
    // Moves the flow's file to the trash; false (and saveError) when it stays.
    bool removeFlow(const store::Ref<AutomationFlow> &flow);

    // The editor's ticks.
    void setAgentTicked(const QString &name, bool ticked);
    void setGateFilter(bool on);
    void setGateTicked(const QString &name, bool ticked);
    // Every distinct gate name of the store, in plain ascending order.
    QStringList allGateNames() const;

    bool showCreateSheet() const { return m_showCreateSheet; }
    QString createName() const { return m_createName; }
    void setCreateName(const QString &name);
    FlowLocation createLocation() const { return m_createLocation; }
    void setCreateLocation(const FlowLocation &location);
    std::optional<QString> createError() const { return m_createError; }
    void openCreateSheet();
    void cancelCreate();
    void createFlow();

    // "ask" and "acceptAll" as such; anything else is acceptEdits.
    static PermissionMode permissionModeOf(const QString &raw);
    // "3 agents", "1 gate", "all gates".
    static QString agentCountText(int count);
    static QString gateCountText(const std::optional<QStringList> &gates);

Q_SIGNALS:
    void changed();

private:
    void reloadFlows();

    std::shared_ptr<store::ModelContainer> m_container;
    QList<QUrl> m_projectPaths;
    std::unique_ptr<AutomationFlowsService> m_service;
    std::unique_ptr<AgentDefinitionsService> m_agentsService;
    store::Ref<AutomationFlow> m_detail;
    FlowEditorValues m_edit;
    FlowEditorValues m_saved;
    std::optional<QString> m_saveError;
    bool m_showCreateSheet = false;
    QString m_createName;
    FlowLocation m_createLocation;
    std::optional<QString> m_createError;
    bool m_hasReloaded = false;
};

} // namespace corvane
