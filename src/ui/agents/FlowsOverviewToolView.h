#pragma once

#include "model/AgentDefinition.h"
#include "ui/agents/CreateFlowSheet.h"
#include "ui/agents/FlowCardView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/agents/LibraryToolPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace corvane {

class FlowsMetricCard;

// The Flows tool page: a header, the counts, and the grid of flows or one flow's editor. Its
// state and actions are the tool model's.
class FlowsOverviewToolView
    : public LibraryToolPageOf<FlowsToolModel, FlowListModel, FlowCardView, CreateFlowSheet>
{
    Q_OBJECT
public:
    FlowsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                          std::shared_ptr<store::ModelContainer> container, QWidget *parent = nullptr);

    // For tests and the gallery.
    QComboBox *permissionPicker() const { return m_permission; }
    QCheckBox *gateFilterBox() const { return m_gateFilter; }
    // The subagents and the gates, each a list of checkable items; an agent item holds the agent's
    // name under `agentNameRole` and a project agent its project's name under `projectBadgeRole`.
    static constexpr int agentNameRole = Qt::UserRole + 1;
    static constexpr int projectBadgeRole = Qt::UserRole + 2;
    QListWidget *agentList() const { return m_agentList; }
    QListWidget *gateList() const { return m_gateList; }
    QList<FlowsMetricCard *> metricCards() const;

protected:
    AgentsMetricCard *newMetricCard(const Metric &metric, QWidget *parent) override;
    void prepareEditor(QScrollArea *scroll, QWidget *form) override;
    void buildEditorFields() override;
    void renderEditor(bool grid) override;

private:
    void renderPermissionPicker();
    void renderAgentRows();
    void renderGateRows();

    QLineEdit *m_iconField = nullptr;
    QLineEdit *m_colorField = nullptr;
    QComboBox *m_permission = nullptr;
    QList<QCheckBox *> m_flagBoxes;
    QLabel *m_noAgents = nullptr;
    QListWidget *m_agentList = nullptr;
    std::vector<store::Ref<AgentDefinition>> m_shownAgents;
    QCheckBox *m_gateFilter = nullptr;
    QLabel *m_allGates = nullptr;
    QLabel *m_noGates = nullptr;
    QListWidget *m_gateList = nullptr;
    QStringList m_shownGates;
};

} // namespace corvane
