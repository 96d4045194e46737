#pragma once

#include "model/AgentDefinition.h"
#include "platform/store/ModelContainer.h"
#include "ui/agents/CreateFlowSheet.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListView;
class QMenu;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QVBoxLayout;
class QScrollArea;
class QStackedWidget;

namespace corvane {

class FlowCardView;
class FlowListModel;
class FlowsMetricCard;
class FlowsToolModel;
class WindowStateModel;

namespace design {
class KestoButton;
class KestoMenuButton;
class ProgressSpinner;
} // namespace design
namespace transcript {
class LiveMarkdownEditor;
}
namespace ui {
class RenderObserver;
}

// The Flows tool page: a header, the counts, and the grid of flows or one flow's editor. Its
// state and actions are the tool model's.
class FlowsOverviewToolView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headerHeight = 52;
    static constexpr int maxContentWidth = 800;

    FlowsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                          std::shared_ptr<store::ModelContainer> container, QWidget *parent = nullptr);

    FlowsToolModel *model() const { return m_model; }
    // A changed list rescans.
    void setProjectPaths(const QList<QUrl> &paths);

    // For tests and the gallery.
    QWidget *header() const { return m_header; }
    QListView *grid() const { return m_grid; }
    QStackedWidget *content() const { return m_gridStates; }
    CreateFlowSheet *createSheet() const { return m_sheet; }
    QLabel *saveErrorLabel() const { return m_saveError; }
    QLineEdit *nameField() const { return m_nameField; }
    transcript::LiveMarkdownEditor *promptEditor() const { return m_prompt; }
    QComboBox *permissionPicker() const { return m_permission; }
    QCheckBox *gateFilterBox() const { return m_gateFilter; }
    // The subagents and the gates, each a list of checkable items; an agent item holds the agent's
    // name under `agentNameRole` and a project agent its project's name under `projectBadgeRole`.
    static constexpr int agentNameRole = Qt::UserRole + 1;
    static constexpr int projectBadgeRole = Qt::UserRole + 2;
    QListWidget *agentList() const { return m_agentList; }
    QListWidget *gateList() const { return m_gateList; }
    QList<FlowsMetricCard *> metricCards() const { return m_metrics; }
    // The card menu for a grid row ("Show in File Manager", "Delete Flow").
    QMenu *cardMenu(const QModelIndex &index, QWidget *parent);

Q_SIGNALS:
    void toggleSidebarRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader();
    QWidget *buildGridPage();
    QWidget *buildEditorPage();
    void render();
    void syncSheet();
    void renderAgentRows();
    void renderGateRows();

    FlowsToolModel *m_model;
    QPointer<WindowStateModel> m_windowState;
    ui::RenderObserver *m_observer = nullptr;

    QWidget *m_header = nullptr;
    design::KestoButton *m_sidebarButton = nullptr;
    design::KestoButton *m_backButton = nullptr;
    QLabel *m_titleIcon = nullptr;
    QLabel *m_titleText = nullptr;
    design::KestoButton *m_newButton = nullptr;
    design::ProgressSpinner *m_spinner = nullptr;
    design::KestoButton *m_reloadButton = nullptr;
    design::KestoButton *m_saveButton = nullptr;
    design::KestoButton *m_restoreButton = nullptr;
    QWidget *m_headerDivider = nullptr;
    design::KestoButton *m_revealButton = nullptr;
    design::KestoMenuButton *m_moreButton = nullptr;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_metricStrip = nullptr;
    QList<FlowsMetricCard *> m_metrics;
    QStackedWidget *m_gridStates = nullptr;
    QLabel *m_loadingText = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QListView *m_grid = nullptr;
    FlowListModel *m_listModel = nullptr;

    QLabel *m_saveError = nullptr;
    QList<QLabel *> m_sectionCaptions;
    QList<QLabel *> m_fieldLabels;
    QLineEdit *m_nameField = nullptr;
    QPlainTextEdit *m_descriptionField = nullptr;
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
    transcript::LiveMarkdownEditor *m_prompt = nullptr;

    QPointer<CreateFlowSheet> m_sheet;
};

} // namespace corvane
