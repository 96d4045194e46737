#pragma once

#include "platform/store/ModelContainer.h"
#include "ui/agents/CreateAgentSheet.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace corvane {

class AgentCardView;
class AgentListModel;
class AgentsMetricCard;
class AgentsToolModel;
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

// The Agents tool page: a header, the counts, and the grid of definitions or one definition's
// editor. Its state and actions are the tool model's.
class AgentsOverviewToolView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headerHeight = 52;
    static constexpr int maxContentWidth = 800;

    AgentsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                           std::shared_ptr<store::ModelContainer> container, QWidget *parent = nullptr);

    AgentsToolModel *model() const { return m_model; }
    // A changed list rescans.
    void setProjectPaths(const QList<QUrl> &paths);

    // For tests and the gallery.
    QWidget *header() const { return m_header; }
    QListView *grid() const { return m_grid; }
    QStackedWidget *content() const { return m_gridStates; }
    CreateAgentSheet *createSheet() const { return m_sheet; }
    QLabel *saveErrorLabel() const { return m_saveError; }
    QLineEdit *nameField() const { return m_nameField; }
    transcript::LiveMarkdownEditor *promptEditor() const { return m_prompt; }
    QList<AgentsMetricCard *> metricCards() const { return m_metrics; }
    // The card menu for a grid row ("Show in File Manager", "Delete Agent").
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

    AgentsToolModel *m_model;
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
    QList<AgentsMetricCard *> m_metrics;
    QStackedWidget *m_gridStates = nullptr;
    QLabel *m_loadingText = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QListView *m_grid = nullptr;
    AgentListModel *m_listModel = nullptr;

    QLabel *m_saveError = nullptr;
    QList<QLabel *> m_sectionCaptions;
    QList<QLabel *> m_fieldLabels;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_displayNameField = nullptr;
    QPlainTextEdit *m_descriptionField = nullptr;
    QLineEdit *m_toolsField = nullptr;
    QLineEdit *m_modelField = nullptr;
    QLineEdit *m_iconField = nullptr;
    QLineEdit *m_colorField = nullptr;
    transcript::LiveMarkdownEditor *m_prompt = nullptr;

    QPointer<CreateAgentSheet> m_sheet;
};

} // namespace corvane
