#pragma once

#include "platform/store/Record.h"
#include "ui/design/KestoTabBar.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/inspector/InspectorTab.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace corvane {

class FilesView;
class InspectorIssuePage;
class InspectorPresenter;
class InspectorViewModel;
class Issue;
class Skill;
class WindowStateModel;
class Workspace;
namespace store {
class ModelContainer;
}
namespace design {
class KestoButton;
}
namespace ui {
class RenderObserver;
}

// Which content the panel shows.
enum class InspectorMode { issue, skill, workspace };

// The right-hand pane of a main window: a 52 px header with the pane's toggle and a tab bar (or the
// issue title), and below it the pages of the mode the inspector state asks for. Pages lie in a
// stack, all built, each keeping its state while another is shown; the tab bar, a horizontal
// wheel or swipe, and the inspector state's tab fields stay in step. Everything it shows comes
// from the window's InspectorViewModel, and every choice is written back there.
class InspectorView : public design::VisualEffectBackground
{
    Q_OBJECT
public:
    static constexpr int headerHeight = 52;
    static constexpr int headerSpacing = 8;
    static constexpr int tabWidth = 50; // per workspace tab
    static constexpr int skillTabBarWidth = 150;
    static constexpr int balanceBoxSide = 32;
    static constexpr int minimumWidth = 350;

    // Skill page ids.
    static constexpr int skillInfoPage = 0;
    static constexpr int skillFilesPage = 1;
    static constexpr int skillHistoryPage = 2;

    InspectorView(InspectorViewModel *inspector, WindowStateModel *windowState,
                  std::shared_ptr<store::ModelContainer> container,
                  std::shared_ptr<InspectorPresenter> presenter, QWidget *parent = nullptr);
    ~InspectorView() override;

    static InspectorMode modeFor(bool hasPlannerIssue, bool hasSkill);
    static QList<design::KestoTabBar::TabItem> tabItems(bool hasLinkedIssue, bool sourceControlEnabled);
    static QList<InspectorTab> availableTabs(bool hasLinkedIssue, bool sourceControlEnabled);
    static QList<design::KestoTabBar::TabItem> skillTabItems();
    // The tab a tab-bar id selects: 2 Modified, 1 Plan, anything else Files.
    static InspectorTab tabForId(int id);

    InspectorViewModel *inspectorVM() const { return m_vm; }
    WindowStateModel *windowState() const { return m_windowState; }
    InspectorPresenter &presenter() const { return *m_presenter; }
    InspectorMode mode() const { return m_mode; }
    const QList<int> &skillTabIds() const { return m_skillTabIds; }
    void setSkillTabIds(QList<int> ids);

    QWidget *header() const { return m_header; }
    design::KestoButton *toggleButton() const { return m_toggle; }
    design::KestoTabBar *workspaceTabBar() const { return m_workspaceTabs; }
    design::KestoTabBar *skillTabBar() const { return m_skillTabs; }
    QLabel *titleLabel() const { return m_title; }
    QStackedWidget *workspacePages() const { return m_workspacePages; }
    QStackedWidget *skillPages() const { return m_skillPages; }
    // The page built for a workspace tab (none while its tab is absent and it was never built).
    QWidget *workspacePage(InspectorTab tab) const;
    QWidget *issuePage() const;
    FilesView *filesView() const { return m_filesView; }

    // The Plan page's disconnect: the issue goes, and the panel returns to Files.
    void disconnectLinkedIssue();
    // One page along the current pager, as a swipe does (negative: back).
    void pageBy(int step);

    // Evaluates the panel now (it also does on its own, a turn after what it reads changed).
    void render();

signals:
    void onToggleInspector();
    void onSelectWorkspace(const store::Ref<Workspace> &workspace);

protected:
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void build();
    void renderWorkspace();
    void renderSkill();
    void renderIssue();
    QWidget *skillPageFor(int id);

    InspectorViewModel *m_vm;
    WindowStateModel *m_windowState;
    std::shared_ptr<store::ModelContainer> m_container;
    std::shared_ptr<InspectorPresenter> m_presenter;
    QList<int> m_skillTabIds { skillInfoPage, skillFilesPage, skillHistoryPage };
    InspectorMode m_mode = InspectorMode::workspace;

    QWidget *m_header = nullptr;
    design::KestoButton *m_toggle = nullptr;
    QLabel *m_title = nullptr;
    design::KestoTabBar *m_workspaceTabs = nullptr;
    design::KestoTabBar *m_skillTabs = nullptr;
    QStackedWidget *m_modes = nullptr;
    QWidget *m_issueHolder = nullptr;
    QPointer<InspectorIssuePage> m_issuePage;
    store::Ref<Issue> m_issuePageIssue;
    QStackedWidget *m_workspacePages = nullptr;
    QWidget *m_filesPage = nullptr;
    FilesView *m_filesView = nullptr;
    QPointer<InspectorIssuePage> m_planPage;
    store::Ref<Issue> m_planPageIssue;
    QWidget *m_modifiedPage = nullptr;
    QStackedWidget *m_skillPages = nullptr;
    QList<QPointer<QWidget>> m_skillPageWidgets;
    store::Ref<Skill> m_skillPagesSkill;
    std::optional<QList<InspectorTab>> m_lastTabs;
    std::optional<InspectorTab> m_lastSelectedTab;
    std::optional<int> m_lastSkillTab;
    int m_wheelAccumulator = 0;
    ui::RenderObserver *m_render = nullptr;
};

} // namespace corvane
