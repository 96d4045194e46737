#pragma once

#include "library/AgentDefinitionsService.h"
#include "library/AutomationFlowsService.h"
#include "ui/agents/LibraryToolModel.h"

#include <memory>
#include <optional>

namespace corvane {

// Where a new flow file goes: the user's flows folder, or a project's.
using FlowLocation = LibraryLocation;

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
    // As the file writes it: one of the PermissionMode raw values, or a text the picker does not
    // offer, which is kept and shown as it is.
    QString permissionModeRaw = QStringLiteral("acceptEdits");
    bool defaultOpenWorkspace = false;
    friend bool operator==(const FlowEditorValues &, const FlowEditorValues &) = default;
};

// The Flows tool's state and actions: the flows and counts, grid or one flow's editor, the
// create sheet's fields, and the file operations. Main thread only.
class FlowsToolModel : public LibraryEditorModel<AutomationFlow, FlowEditorValues>
{
    Q_OBJECT
public:
    FlowsToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                   QObject *parent = nullptr);

    AutomationFlowsService &service() { return *m_service; }
    AgentDefinitionsService &agentsService() { return *m_agentsService; }
    const std::vector<store::Ref<AutomationFlow>> &flows() const { return m_service->flows(); }
    const std::vector<store::Ref<AgentDefinition>> &agents() const { return m_agentsService->agents(); }
    bool isLoading() const override { return m_service->isLoading(); }
    // Both services; a different project list rescans both.
    void reloadServices();

    bool isDirty() const { return hasUnsavedChanges(); }
    void loadForm(const AutomationFlow &flow);
    // Writes the open flow; false (and saveError) when the service refused.
    bool saveFlow();
    // Moves the flow's file to the trash; false (and saveError) when it stays.
    bool removeFlow(const store::Ref<AutomationFlow> &flow);

    // The editor's ticks.
    void setAgentTicked(const QString &name, bool ticked);
    void setGateFilter(bool on);
    void setGateTicked(const QString &name, bool ticked);
    // Every distinct gate name of the store, in plain ascending order.
    QStringList allGateNames() const;

    void openCreateSheet() { openCreate(); }
    void createFlow();

    // The front-matter keys of the values that differ between `from` and `to`.
    static QStringList changedKeys(const FlowEditorValues &from, const FlowEditorValues &to);
    // "3 agents", "1 gate", "all gates".
    static QString agentCountText(int count);
    static QString gateCountText(const std::optional<QStringList> &gates);

    // The shared page and sheet act through these.
    void reloadAll() override { reloadServices(); }
    void createItem() override { createFlow(); }
    QString detailTitle() const override { return m_detail ? m_detail->name() : QString(); }
    bool saveDetail() override { return saveFlow(); }
    const std::vector<store::Ref<AutomationFlow>> &items() const override { return flows(); }
    bool deleteItem(const store::Ref<AutomationFlow> &flow) override { return removeFlow(flow); }

protected:
    void loadValues(const AutomationFlow &flow) override { loadForm(flow); }
    FlowEditorValues valuesOfText(const QString &text, const QString &path) const override;

private:
    void reloadFlows();

    std::unique_ptr<AutomationFlowsService> m_service;
    std::unique_ptr<AgentDefinitionsService> m_agentsService;
};

} // namespace corvane
