#pragma once

#include "platform/store/Observation.h"
#include "platform/store/Record.h"

#include <QPersistentModelIndex>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDrag;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace corvane {

class BusyClock;
class Chat;
class Profile;
class Project;
class SidebarPresenter;
class SidebarRowDelegate;
class SidebarViewState;
class Workspace;
namespace ui {
class RecordTreeModel;
}

// One profile's page of the sidebar: sign-in banner, "Add Project", and the tree of its projects
// and their active workspaces, painted by the row delegates.
class ProfileProjectListPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr char projectMimeType[] = "application/x-corvane-project-id";
    static constexpr char workspaceMimeType[] = "application/x-corvane-workspace-id";

    using FolderChooser = std::function<std::optional<QString>(QWidget *parent, const QString &message)>;

    ProfileProjectListPage(SidebarViewState *state, store::Ref<Profile> profile, BusyClock *clock,
                           SidebarPresenter *presenter, QWidget *parent = nullptr);
    ~ProfileProjectListPage() override;

    store::Ref<Profile> profile() const { return m_profile; }
    QTreeView *tree() const { return m_tree; }
    // The rows, built on first use.
    ui::RecordTreeModel *treeModel();
    SidebarRowDelegate *rowDelegate() const { return m_delegate; }
    QWidget *banner() const { return m_banner; }
    QPushButton *addProjectButton() const { return m_addButton; }
    QWidget *emptyState() const { return m_empty; }

    void setSignedOut(bool signedOut);
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    // What runs a started drag to its end; QDrag::exec by default.
    using DragRunner = std::function<Qt::DropAction(QDrag *drag)>;
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }
    // The id painted dimmed (the dragged row), if any.
    QVariant dimmedId() const;

    // Flows.
    void presentAddProjectPanel();
    void newWorkspaceInPlace(const store::Ref<Project> &project);
    void requestWorkspaceSheet(const store::Ref<Project> &project, int mode);
    void toggleExpanded(const store::Ref<Project> &project);
    void closeWorkspace(const store::Ref<Workspace> &workspace);
    void archiveWorkspace(const store::Ref<Workspace> &workspace);

    // The rows' menus, made by the one builder per kind; the caller owns the menu.
    QMenu *projectMenu(const store::Ref<Project> &project);
    QMenu *workspaceMenu(const store::Ref<Workspace> &workspace);
    // The menu for the row at a viewport point (nothing off the rows).
    QMenu *menuAt(const QPoint &viewportPos);

    // The row under a viewport point and what a click there does.
    void clickAt(const QPoint &viewportPos);

    // Moving a dragged id onto a target id: it lands at the target's index either way.
    static bool moveDraggedItem(std::vector<QUuid> &order, const QUuid &dragged, const QUuid &target);

    // The drag of one row (project or workspace) through QDrag; stores the order on return.
    void startDrag(const QModelIndex &index);
    std::optional<QUuid> draggedId() const { return m_draggedId; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensureModel();
    void syncEmptyState();
    void expandStoredProjects(const QModelIndex &parent, int first, int last);
    void saveQuietly();
    bool acceptDrag(QEvent *event, const QPoint &pos, bool drop);
    std::vector<store::Ref<store::Record>> siblingsOf(const QModelIndex &index) const;
    void showOrder(const QModelIndex &parent);

    SidebarViewState *m_state;
    store::Ref<Profile> m_profile;
    BusyClock *m_clock;
    SidebarPresenter *m_presenter;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerTitle = nullptr;
    QPushButton *m_addButton = nullptr;
    QWidget *m_empty = nullptr;
    QStackedWidget *m_body = nullptr;
    QTreeView *m_tree = nullptr;
    std::unique_ptr<ui::RecordTreeModel> m_model;
    SidebarRowDelegate *m_delegate = nullptr;
    FolderChooser m_chooser;
    DragRunner m_dragRunner;
    QPoint m_pressPos;
    QPersistentModelIndex m_pressIndex;
    // The drag under way: the dragged id, its level's working order, and the projects it collapsed.
    std::optional<QUuid> m_draggedId;
    std::vector<QUuid> m_workingOrder;
    std::vector<QUuid> m_startOrder;
    QPersistentModelIndex m_dragParent;
    std::vector<store::Ref<Project>> m_collapsedForDrag;
};

} // namespace corvane
