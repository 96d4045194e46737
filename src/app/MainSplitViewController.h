#pragma once

#include "app/WindowCommand.h"
#include "model/Issue.h"
#include "platform/NotificationCenter.h"
#include "platform/store/Observation.h"
#include "platform/store/Record.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include <QSplitter>
class QAction;
class QStackedWidget;
class QWidget;

namespace corvane {

class Chat;
class ChatSession;
class Clock;
class EmptyStateView;
class InspectorPresenter;
class InspectorView;
class InspectorViewModel;
class ProjectOverviewViewModel;
struct GitWorktree;
class TimerHandle;
class MainWindowController;
class NewIssueWindowController;
class SidebarPresenter;
class SidebarView;
class SidebarViewModel;
class Project;
class Skill;
class SplitItem;
class WindowStateModel;
class Workspace;
namespace store {
class ModelContainer;
class ModelContext;
} // namespace store
namespace ui {
class ChatCommandTarget;
class ChatViewController;
class ProjectOverviewView;
} // namespace ui

// What a window's content pane shows.
struct ContentState {
    enum class Kind { projectInfo, chat, workspace, tool, empty };
    Kind kind = Kind::empty;
    store::Ref<Project> project;
    store::Ref<Chat> chat;
    store::Ref<Workspace> workspace;
    QString tool;

    // Whether the inspector pane can be shown beside this content.
    bool inspectorToggles() const;
};

// The root of one main window: sidebar | content | inspector in a splitter, the window's state and
// view models, and the moves of the content pane between a chat, a workspace, a project's
// overview, a tool page and the empty state. Owns its widgets; main thread only.
class MainSplitViewController : public QObject
{
    Q_OBJECT
public:
    static constexpr int sidebarMinimum = 200;
    static constexpr int sidebarMaximum = 350;
    static constexpr int contentMinimum = 400;
    static constexpr int inspectorMinimum = 350;
    static constexpr int inspectorMaximum = 400;
    static constexpr int paneAnimationMs = 200;

    // The presenters supply the sidebar's and the inspector's later windows, sheets and pages;
    // none gives the application's.
    explicit MainSplitViewController(std::shared_ptr<store::ModelContainer> container,
                                     QObject *parent = nullptr,
                                     std::shared_ptr<SidebarPresenter> sidebarPresenter = nullptr,
                                     std::shared_ptr<InspectorPresenter> inspectorPresenter = nullptr);
    ~MainSplitViewController() override;

    QSplitter *view() const { return m_splitter; }
    std::shared_ptr<store::ModelContainer> modelContainer() const { return m_container; }
    store::ModelContext &modelContext() const;
    QPointer<MainWindowController> windowController() const { return m_windowController; }
    void setWindowController(MainWindowController *controller) { m_windowController = controller; }

    // Pane animations; 0 applies every change at once (tests).
    void setAnimationDuration(int ms);
    int animationDuration() const { return m_animationMs; }

    const ContentState &contentState() const { return m_state; }
    WindowStateModel *windowState() const { return m_windowState; }
    SidebarViewModel *sidebarModel() const { return m_sidebarModel; }
    SidebarView *sidebarView() const { return m_sidebarView; }
    ui::ChatViewController *chatViewController() const { return m_chatViewController; }
    EmptyStateView *emptyStateView() const { return m_emptyState; }
    InspectorView *inspectorView() const { return m_inspectorView; }
    QWidget *contentController() const;
    SplitItem *sidebarItem() const { return m_sidebarItem; }
    SplitItem *contentItem() const { return m_contentItem; }
    SplitItem *inspectorItem() const { return m_inspectorItem; }
    QWidget *projectInfoView() const;
    ui::ProjectOverviewView *projectOverview() const { return m_projectInfo; }
    ProjectOverviewViewModel *overviewModel() const { return m_overviewModel; }
    // The page last built for the tool, while it lives.
    QWidget *toolPage(const QString &tool) const { return m_toolPages.value(tool); }

    // The chat the window shows: on its own, or as its workspace's current chat. Always the chat
    // view's, so a tab switched there since (a click, its "+") is the one the commands act on.
    store::Ref<Chat> shownChat() const;
    std::optional<QUuid> activeChatId() const;

    void showChat(const store::Ref<Chat> &chat);
    void showWorkspace(const store::Ref<Workspace> &workspace);
    void showEmptyState();
    void showProjectInfo(const store::Ref<Project> &project);
    void showTool(const QString &tool);
    // A chat that a fork's sheet created: into a new workspace of the project named after it,
    // both stored and selected in the sidebar, and shown.
    void openChatInNewWorkspace(const store::Ref<Chat> &chat, const store::Ref<Project> &project);
    void toggleSidebar();
    void toggleInspector();
    // Navigation by identifier, always through the window's main context: a record that no
    // longer exists changes nothing (no selection, no activation).
    void navigateToChat(const QUuid &chatId);
    void navigateToWorkspace(const QUuid &workspaceId);
    // The chat, then the message scrolled into view and flashed 150 ms later; in the window that
    // already shows the chat when another one does.
    void navigateToMessage(const QUuid &messageId, const QUuid &chatId);
    void restoreAndNavigateToChat(const QUuid &chatId);
    void restoreAndNavigateToWorkspace(const QUuid &workspaceId);
    // The workspace's project expanded in the sidebar, the workspace selected and shown.
    void revealWorkspace(const store::Ref<Workspace> &workspace);
    // The sidebar's clear selection: no workspace in the inspector, the empty state in the window.
    void clearSelection();
    // The skills page's choice: the inspector shows the skill (opening), or nothing (closing).
    void selectSkillForInspector(const store::Ref<Skill> &skill);
    void toggleTerminal();
    bool isTerminalVisible() const { return m_isTerminalVisible; }
    // The new-issue panel for a status and a preselected project; a visible panel is closed instead.
    void showNewIssueWindow(IssueStatus status, const store::Ref<Project> &project);
    NewIssueWindowController *newIssueController() const;
    // The planner page's choice: the issue into the inspector's editor (opening it), or none
    // (saving the edits and closing it).
    void selectPlannerIssue(const store::Ref<Issue> &issue);

    // The chat view's side of the window commands; none until the chat view provides one.
    ui::ChatCommandTarget *chatCommandTarget() const { return m_chatCommandTarget; }
    void setChatCommandTarget(ui::ChatCommandTarget *target);
    InspectorViewModel *inspectorModel() const { return m_inspectorModel; }
    // Timers of the window's delayed steps (tests use a manual clock).
    void setClock(Clock &clock) { m_clock = &clock; }
    // Asks for a project folder; empty text when the user cancels. Tests answer it themselves.
    using FolderChooser = std::function<QString(QWidget *parent)>;
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    // Whether the command can run now; for the three pane toggles it also retitles `item`.
    // Each command checks it again before it runs.
    bool validate(WindowCommand command, QAction *item = nullptr) const;
    void perform(WindowCommand command);
    // The request the menu's permission answers act on: the one that arrived first (its card is
    // the topmost pending one), not the one whose identifier sorts first.
    static std::optional<QString> earliestPendingRequestId(const ChatSession &session);
    // The observer of "chatSessionDidChange".
    void handleSessionChange(const QVariantMap &userInfo);
    // A tab clicked for a chat another window shows.
    void chatTabShownElsewhere(const QUuid &chatId);

    void setContentController(QWidget *controller);
    void ensureChatContent();
    void expandInspectorIfCollapsed();
    void collapseInspectorIfExpanded();
    void toggleSplitItem(SplitItem *item, std::function<void()> completion = {});
    void syncCollapsedState();

Q_SIGNALS:
    // The content, a pane or the active chat's pending requests changed: the commands' enabled
    // states and titles may differ now.
    void commandStatesChanged();

private:
    // What the chat view asks of its window: archive, restore or add a chat, and a tab switch.
    void archiveChatFromChatView(const QUuid &chatId);
    void restoreChatFromChatView(const QUuid &chatId);
    void addChatFromChatView(const QUuid &workspaceId);
    void chatTabSwitched(const QUuid &chatId);
    // What the project overview asks of its window.
    void newWorkspaceFromOverview(const store::Ref<Project> &project);
    void newWorkspaceInWorktree(const store::Ref<Project> &project, const GitWorktree &worktree);
    void showProjectSettings(const store::Ref<Project> &project);
    void newChat();
    void newChatInWorkspace();
    void addProject();
    void closeChat();
    void answerPermission(WindowCommand command);
    QPointer<ChatSession> activeSession() const;
    void watchCommandState();
    void commandStateMayHaveChanged();
    void selectWorkspaceAndShow(const store::Ref<Workspace> &workspace);
    // A chat just made comes to the front of its workspace, over a file shown there (which stays
    // open in its tab, its typing kept); its composer, opening, takes the keys.
    void showNewChat(const store::Ref<Chat> &chat);
    void savePlannerIssueIfSelected();
    void bringWindowToFront();
    // Brings forward the other main window that shows the chat; false when none does.
    bool bringForwardWindowShowing(const QUuid &chatId);
    MainWindowController *otherWindowShowing(const QUuid &chatId) const;
    void setupLayout();
    void observeSessionChanges();
    QWidget *buildToolPage(const QString &tool);
    // The pages of the tools that are built (MainSplitViewTools.cpp); null for the others.
    QWidget *buildBuiltToolPage(const QString &tool);
    QWidget *buildPlannerPage();

    std::shared_ptr<store::ModelContainer> m_container;
    QPointer<MainWindowController> m_windowController;
    ContentState m_state;
    WindowStateModel *m_windowState;
    QPointer<QSplitter> m_splitter;
    QStackedWidget *m_content = nullptr;
    QWidget *m_sidebar = nullptr;
    std::shared_ptr<SidebarPresenter> m_sidebarPresenter;
    SidebarViewModel *m_sidebarModel = nullptr;
    SidebarView *m_sidebarView = nullptr;
    QWidget *m_inspector = nullptr;
    InspectorView *m_inspectorView = nullptr;
    std::shared_ptr<InspectorPresenter> m_inspectorPresenter;
    ui::ProjectOverviewView *m_projectInfo = nullptr;
    ProjectOverviewViewModel *m_overviewModel = nullptr;
    QHash<QString, QPointer<QWidget>> m_toolPages;
    EmptyStateView *m_emptyState = nullptr;
    ui::ChatViewController *m_chatViewController = nullptr;
    SplitItem *m_sidebarItem = nullptr;
    SplitItem *m_contentItem = nullptr;
    SplitItem *m_inspectorItem = nullptr;
    ObserverToken m_sessionObserver;
    int m_animationMs = paneAnimationMs;
    ui::ChatCommandTarget *m_chatCommandTarget = nullptr;
    InspectorViewModel *m_inspectorModel = nullptr;
    Clock *m_clock = nullptr;
    QPointer<NewIssueWindowController> m_newIssueController;
    FolderChooser m_folderChooser;
    bool m_isTerminalVisible = false;
    std::unique_ptr<TimerHandle> m_scrollTimer;
    store::ObservationToken m_commandStateObservation;
    bool m_commandStateQueued = false;
};

} // namespace corvane
