#pragma once

#include "platform/NotificationCenter.h"
#include "platform/store/Record.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

#include <QSplitter>
class QStackedWidget;
class QWidget;

namespace corvane {

class Chat;
class EmptyStateView;
class MainWindowController;
class SidebarPresenter;
class SidebarView;
class SidebarViewModel;
class Project;
class SplitItem;
class WindowStateModel;
class Workspace;
namespace store {
class ModelContainer;
class ModelContext;
} // namespace store
namespace ui {
class ChatViewController;
}

// What a window's content pane shows.
struct ContentState {
    enum class Kind { projectInfo, chat, workspace, tool, empty };
    Kind kind = Kind::empty;
    store::Ref<Project> project;
    store::Ref<Chat> chat;
    store::Ref<Workspace> workspace;
    QString tool;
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

    // `sidebarPresenter` supplies the sidebar's later windows and sheets; none gives the stand-ins.
    explicit MainSplitViewController(std::shared_ptr<store::ModelContainer> container,
                                     QObject *parent = nullptr,
                                     std::shared_ptr<SidebarPresenter> sidebarPresenter = nullptr);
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
    QWidget *contentController() const;
    SplitItem *sidebarItem() const { return m_sidebarItem; }
    SplitItem *contentItem() const { return m_contentItem; }
    SplitItem *inspectorItem() const { return m_inspectorItem; }
    QWidget *projectInfoView() const { return m_projectInfo; }

    // The chat the window shows: on its own, or as its workspace's current chat.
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
    // A chat by identifier, fetched anew; nothing when it no longer exists.
    void navigateToChat(const QUuid &chatId);
    // The observer of "chatSessionDidChange".
    void handleSessionChange(const QVariantMap &userInfo);

    void setContentController(QWidget *controller);
    void ensureChatContent();
    void expandInspectorIfCollapsed();
    void collapseInspectorIfExpanded();
    void toggleSplitItem(SplitItem *item, std::function<void()> completion = {});
    void syncCollapsedState();

private:
    void setupLayout();
    void observeSessionChanges();
    QWidget *placeholder(const QString &text);
    QWidget *toolPage(const QString &tool);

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
    QWidget *m_projectInfo = nullptr;
    QHash<QString, QWidget *> m_toolPages;
    EmptyStateView *m_emptyState = nullptr;
    ui::ChatViewController *m_chatViewController = nullptr;
    SplitItem *m_sidebarItem = nullptr;
    SplitItem *m_contentItem = nullptr;
    SplitItem *m_inspectorItem = nullptr;
    ObserverToken m_sessionObserver;
    int m_animationMs = paneAnimationMs;
};

} // namespace corvane
