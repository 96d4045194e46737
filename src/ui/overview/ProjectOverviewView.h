#pragma once

#include "git/GitWorktree.h"
#include "ui/overview/OverviewMemorySection.h"
#include "ui/overview/OverviewValues.h"
#include "ui/overview/OverviewWorktreesSection.h"

#include "platform/store/Record.h"
#include <QMessageBox>

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace corvane {
class Clock;
class Project;
class ProjectOverviewViewModel;
class Workspace;
} // namespace corvane

namespace corvane::ui {

class OverviewArchivedList;
class OverviewBranchesSection;
class OverviewChatsSection;
class OverviewHygieneSection;
class OverviewMemoryEditor;
class RenderObserver;

// The page a window shows for a project: a header over the project's sections, the open memory
// file, or its archived workspaces, whichever the model says. It loads nothing itself; section
// actions start the model's work and return, and the outcome comes back through the model.
class ProjectOverviewView : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { none, overview, memoryFile, archived };

    static constexpr int headerHeight = 52;
    static constexpr int columnMaximumWidth = 800;
    static constexpr int columnMargin = 16;
    static constexpr int sectionSpacing = 32;

    explicit ProjectOverviewView(ProjectOverviewViewModel *model, QWidget *parent = nullptr);
    ~ProjectOverviewView() override;

    ProjectOverviewViewModel *model() const { return m_model; }
    // Whether the window's sidebar is collapsed: the header then offers to bring it back.
    void setSidebarCollapsed(bool collapsed);
    // What "Archived 3 hr ago" counts from; null: the system clock.
    void setClock(Clock *clock);
    bool isSidebarCollapsed() const { return m_sidebarCollapsed; }

    // Memory file open, else archived list, else overview; none without a project.
    static Mode modeFor(bool hasProject, bool memoryFileOpen, bool showingArchived);
    Mode mode() const { return m_mode; }
    // The header's items by object name, in order.
    QStringList headerItems() const;
    QWidget *header() const { return m_header; }
    QWidget *column() const { return m_column; }
    QScrollArea *overviewScroll() const { return m_scroll; }
    OverviewHygieneSection *hygieneSection() const { return m_hygiene; }
    OverviewChatsSection *chatsSection() const { return m_chats; }
    OverviewBranchesSection *branchesSection() const { return m_branches; }
    OverviewWorktreesSection *worktreesSection() const { return m_worktrees; }
    OverviewMemorySection *memorySection() const { return m_memory; }
    OverviewMemoryEditor *memoryEditor() const { return m_memoryPage; }
    OverviewArchivedList *archivedList() const { return m_archivedList; }
    // The last git message of a page action, shown under the header until dismissed.
    QString message() const;
    void dismissMessage();
    RenderObserver *renderer() const { return m_renderer; }
    // The question after git refused a removal, while it is open.
    QMessageBox *forceRemovalConfirmation() const { return m_forceConfirm; }

Q_SIGNALS:
    void toggleSidebar();
    void selectWorkspace(const store::Ref<corvane::Workspace> &workspace);
    void newWorkspace(const store::Ref<corvane::Project> &project);
    void newWorkspaceInWorktree(const store::Ref<corvane::Project> &project,
                                const corvane::GitWorktree &worktree);
    void showSettings(const store::Ref<corvane::Project> &project);

private:
    void render();
    void renderHeader(Mode mode);
    void renderOverview();
    void goBack();
    void showMessage(const QString &text);
    static QCoro::Task<> showOutcome(QPointer<ProjectOverviewView> self,
                                     QCoro::Task<std::optional<QString>> task);
    // A plain removal; when git refuses, its reason and a second question that forces it.
    static QCoro::Task<> removeWorktree(QPointer<ProjectOverviewView> self, QString path);
    static QCoro::Task<> openMemoryFile(QPointer<ProjectOverviewView> self, MemoryFileInfo file);

    ProjectOverviewViewModel *m_model;
    bool m_sidebarCollapsed = false;
    Mode m_mode = Mode::none;
    QWidget *m_header;
    QHBoxLayout *m_headerLayout;
    QWidget *m_messageRow;
    QLabel *m_messageText;
    QStackedWidget *m_body;
    QWidget *m_blank;
    QScrollArea *m_scroll;
    QWidget *m_column;
    OverviewMemoryEditor *m_memoryPage;
    QScrollArea *m_archivedPage;
    OverviewArchivedList *m_archivedList;
    Clock *m_clock = nullptr;
    OverviewHygieneSection *m_hygiene;
    OverviewChatsSection *m_chats;
    OverviewWorktreesSection *m_worktrees;
    OverviewBranchesSection *m_branches;
    OverviewMemorySection *m_memory;
    std::vector<store::Ref<Workspace>> m_shownRecent;
    qint64 m_shownArchivedCount = -1;
    RenderObserver *m_renderer;
    QPointer<QMessageBox> m_forceConfirm;
};

} // namespace corvane::ui
