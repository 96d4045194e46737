#pragma once

#include "platform/store/Record.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>

class QLabel;
class QStackedLayout;
#include <QWidget>

namespace corvane {
class Chat;
class Workspace;
namespace store {
class ModelContainer;
}
namespace design {
class KestoButton;
}
} // namespace corvane

namespace corvane::ui {

class EmptyWorkspaceView;

// The chat area of one main window. For now it shows the chat's name, or the workspace's empty
// overlay when the workspace has no chat; the transcript and composer come in later. Owns its
// view; events for its owner are signals.
class ChatViewController : public QObject
{
    Q_OBJECT
public:
    explicit ChatViewController(std::shared_ptr<store::ModelContainer> container, QObject *parent = nullptr);
    ~ChatViewController() override;

    QWidget *view() const { return m_view; }

    // Shows the chat on its own.
    void setChat(const store::Ref<Chat> &chat);
    // Shows the workspace's active chat, or the empty-workspace overlay when it has none.
    void setWorkspace(const store::Ref<Workspace> &workspace);
    // Lets go of the chat and the workspace (a live session keeps running).
    void detachAndClear();
    void showEmptyWorkspace();
    // With a collapsed pane the header shows its own toggle for it.
    void setSidebarCollapsed(bool collapsed);
    void setInspectorCollapsed(bool collapsed);

    store::Ref<Chat> currentChat() const { return m_chat; }
    store::Ref<Workspace> currentWorkspace() const { return m_workspace; }
    EmptyWorkspaceView *emptyWorkspaceView() const { return m_emptyWorkspace; }
    QLabel *titleLabel() const { return m_title; }
    design::KestoButton *sidebarButton() const { return m_sidebarButton; }
    design::KestoButton *inspectorButton() const { return m_inspectorButton; }

Q_SIGNALS:
    void toggleSidebar();
    void toggleInspector();
    void openProject(QWidget *clickedView);
    void toggleTerminal();
    void gitStateChanged();
    void archiveChat(const QUuid &chatId);
    void restoreChat(const QUuid &chatId);
    void addChat(const QUuid &workspaceId);
    void tabSwitched(const QUuid &chatId);

private:
    void showChatContent();

    std::shared_ptr<store::ModelContainer> m_container;
    QPointer<QWidget> m_view;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_chatPage = nullptr;
    QLabel *m_title = nullptr;
    design::KestoButton *m_sidebarButton = nullptr;
    design::KestoButton *m_inspectorButton = nullptr;
    EmptyWorkspaceView *m_emptyWorkspace = nullptr;
    store::Ref<Chat> m_chat;
    store::Ref<Workspace> m_workspace;
};

} // namespace corvane::ui
