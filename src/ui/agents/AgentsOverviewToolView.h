#pragma once

#include "ui/agents/CreateAgentSheet.h"
#include "ui/agents/LibraryToolPage.h"

class QLineEdit;
class QPlainTextEdit;

namespace corvane {

class AgentListModel;
class AgentsMetricCard;
class AgentsToolModel;

// The Agents tool page: a header, the counts, and the grid of definitions or one definition's
// editor. Its state and actions are the tool model's.
class AgentsOverviewToolView : public LibraryToolPage
{
    Q_OBJECT
public:
    AgentsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                           std::shared_ptr<store::ModelContainer> container, QWidget *parent = nullptr);

    AgentsToolModel *model() const { return m_model; }

    // For tests and the gallery.
    CreateAgentSheet *createSheet() const { return static_cast<CreateAgentSheet *>(sheet()); }
    QList<AgentsMetricCard *> metricCards() const { return metrics(); }

protected:
    QAbstractItemModel *newListModel(QListView *grid) override;
    QStyledItemDelegate *newCardView(QListView *grid) override;
    void syncListModel() override;
    bool hasItems() const override;
    void openRow(const QModelIndex &index) override;
    QString rowFilePath(const QModelIndex &index) const override;
    std::function<void()> rowDeleter(const QModelIndex &index) override;
    void buildEditorFields() override;
    void renderEditor(bool grid) override;
    LibraryCreateSheet *newCreateSheet() override;

private:
    AgentsToolModel *m_model;
    AgentListModel *m_listModel = nullptr;
    QLineEdit *m_displayNameField = nullptr;
    QLineEdit *m_toolsField = nullptr;
    QLineEdit *m_modelField = nullptr;
    QLineEdit *m_iconField = nullptr;
    QLineEdit *m_colorField = nullptr;
};

} // namespace corvane
