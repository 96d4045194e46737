#pragma once

#include "model/Issue.h"
#include "platform/NotificationCenter.h"
#include "platform/store/Query.h"
#include "platform/store/Record.h"

#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLineEdit;
class QScrollArea;

namespace corvane {

class PlannerColumnView;
class PlannerDragState;
class Project;
class WindowStateModel;
class Workspace;
namespace store {
class ModelContainer;
class ModelContext;
} // namespace store
namespace design {
class KestoButton;
class KestoPicker;
} // namespace design

// The board's filters, as the column contents read them.
struct PlannerFilters {
    std::optional<IssueType> type;
    // A project's id, or any other id for the issues without a project.
    std::optional<QUuid> projectId;
    QString searchText;
};

// The planner tool page: every issue of the store on four status columns, filtered by type,
// project and title, moved by dragging, opened in the inspector. It follows the store: a save of
// an issue or of its checklist, from any window or editor, redraws the board.
class PlannerToolView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int columnMinWidth = 280;
    static constexpr int columnSpacing = 10;
    static constexpr int boardPadding = 10;

    PlannerToolView(WindowStateModel *windowState, std::shared_ptr<store::ModelContainer> container,
                    QWidget *parent = nullptr);
    ~PlannerToolView() override;

    // The "No Project" filter's value: made once per run, never a project's id.
    static QUuid noProjectFilterId();
    // The issues a column shows: `all` (newest first) of the status, stably by sort order, then
    // the project, type and title filters.
    static std::vector<store::Ref<Issue>> issuesForColumn(const std::vector<store::Ref<Issue>> &all,
                                                          IssueStatus status, const PlannerFilters &filters,
                                                          const std::vector<store::Ref<Project>> &projects);
    // Column width and whether the board scrolls, for the width the board is given.
    static std::pair<int, bool> columnWidth(int boardWidth);

    void loadIssues();
    std::vector<store::Ref<Project>> availableProjects() const;
    // The one project the board is filtered to, which a new issue starts on; none otherwise.
    store::Ref<Project> shownProject() const;
    void moveIssue(const store::Ref<Issue> &issue, IssueStatus status, int position);
    void changeStatus(const store::Ref<Issue> &issue, IssueStatus status);
    void deleteIssue(const store::Ref<Issue> &issue);
    // A card's "Delete": asks first, naming the issue; deletes only when confirmed.
    void confirmDelete(const store::Ref<Issue> &issue);
    store::Ref<Issue> findIssue(const QUuid &id) const;

    const std::vector<store::Ref<Issue>> &allIssues() const { return m_allIssues; }
    PlannerFilters &filters() { return m_filters; }
    void setFilters(const PlannerFilters &filters);
    PlannerColumnView *column(IssueStatus status) const;
    QLineEdit *searchField() const { return m_search; }
    bool isSearchExpanded() const;
    void setSearchExpanded(bool expanded);
    int loadCount() const { return m_loads; }

Q_SIGNALS:
    void onToggleSidebar();
    void onSelectWorkspace(const store::Ref<Workspace> &workspace);
    void onSelectIssue(const store::Ref<Issue> &issue);
    void onCreateIssue(IssueStatus status);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fillColumns();
    // A change of what the cards show: redraws now, or when shown again.
    void issuesChanged();
    void renderFilters();
    void layoutBoard();
    // Scrolls the open issue's column into view after the layout settles.
    void revealOpenIssueSoon();

    WindowStateModel *m_windowState;
    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<store::Query<Issue>> m_query;
    store::ObservationToken m_queryObservation;
    std::vector<store::ObservationToken> m_cardFeeds;
    bool m_cardsChangeScheduled = false;
    std::vector<store::Ref<Issue>> m_allIssues;
    PlannerFilters m_filters;
    PlannerDragState *m_drag;
    std::vector<PlannerColumnView *> m_columns;
    std::optional<QUuid> m_openIssueId;
    bool m_revealScheduled = false;
    design::KestoButton *m_sidebarButton = nullptr;
    design::KestoPicker *m_typeFilter = nullptr;
    design::KestoPicker *m_projectFilter = nullptr;
    QWidget *m_searchControl = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_board = nullptr;
    ObserverToken m_observer;
    bool m_stale = false;
    int m_loads = 0;
};

} // namespace corvane
