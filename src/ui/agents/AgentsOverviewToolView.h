#pragma once

#include "ui/agents/AgentCardView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/CreateAgentSheet.h"
#include "ui/agents/LibraryToolPage.h"

class QLineEdit;

namespace corvane {

class AgentsMetricCard;

// The Agents tool page: a header, the counts, and the grid of definitions or one definition's
// editor. Its state and actions are the tool model's.
class AgentsOverviewToolView
    : public LibraryToolPageOf<AgentsToolModel, AgentListModel, AgentCardView, CreateAgentSheet>
{
    Q_OBJECT
public:
    AgentsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                           std::shared_ptr<store::ModelContainer> container, QWidget *parent = nullptr);

    // For tests and the gallery.
    QList<AgentsMetricCard *> metricCards() const { return metrics(); }

protected:
    void buildEditorFields() override;
    void renderEditor(bool grid) override;

private:
    QLineEdit *m_displayNameField = nullptr;
    QLineEdit *m_toolsField = nullptr;
    QLineEdit *m_modelField = nullptr;
    QLineEdit *m_iconField = nullptr;
    QLineEdit *m_colorField = nullptr;
};

} // namespace corvane
