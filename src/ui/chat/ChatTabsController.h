#pragma once

#include "platform/store/Record.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

class QAction;
class QGraphicsOpacityEffect;
class QMenu;
class QPropertyAnimation;
class QWidget;

namespace corvane {
class Chat;
class ChatSessionUIHandler;
class Workspace;
namespace design {
class WorkspaceTabBar;
}
namespace store {
class ModelContext;
}
} // namespace corvane

namespace corvane::ui {

// The logic behind the chat header's tabs and its add-chat and archived-chats buttons: switching
// the shown chat, the tab bar's requests, adding a chat behind the sign-in check, and the archived
// chats' menu. The chat view owns it, tells it what it shows, and does what its signals ask.
class ChatTabsController : public QObject
{
    Q_OBJECT
public:
    explicit ChatTabsController(store::ModelContext &context, QObject *parent = nullptr);

    // The chat view whose sessions are its own; a chat whose session another view holds is shown
    // in that view's window.
    void setOwnHandler(const ChatSessionUIHandler *handler) { m_ownHandler = handler; }
    // What the chat view shows now.
    void setCurrent(const store::Ref<Chat> &chat, const store::Ref<Workspace> &workspace);
    store::Ref<Chat> currentChat() const { return m_chat; }
    store::Ref<Workspace> currentWorkspace() const { return m_workspace; }

    // Shows another chat of the workspace: bind, record it as the workspace's active chat, save,
    // refresh the tabs, report the switch. Nothing for the chat already shown.
    void selectChat(const store::Ref<Chat> &chat);

    // The tab bar's requests.
    void connectTabBar(design::WorkspaceTabBar *tabBar);
    void chatTabSelected(const store::Ref<Chat> &chat);
    // The chat's tab taken whoever shows it: the file tab let go, the chat selected.
    void switchToChat(const store::Ref<Chat> &chat);
    void fileTabSelected(const QUrl &url);
    void fileTabCloseRequested(const QUrl &url);
    // Needs a workspace; a project whose profile has not signed in gets the sign-in alert.
    void addChat();

    // The workspace's archived chats, latest archived first, undated last.
    static std::vector<store::Ref<Chat>> archivedChats(const store::Ref<Workspace> &workspace);
    // One item per archived chat, or the disabled "No archived chats"; null without a workspace.
    std::unique_ptr<QMenu> buildArchivedMenu();
    // Pops the menu up 4 px under the button's bottom-left corner.
    void showArchivedMenu(QWidget *button);
    void restoreArchivedChat(QAction *item);

Q_SIGNALS:
    void bindChatRequested(const store::Ref<corvane::Chat> &chat);
    void tabBarUpdateRequested();
    void archivedButtonUpdateRequested();
    void tabSwitched(const store::Ref<corvane::Chat> &chat);
    void archiveChat(const store::Ref<corvane::Chat> &chat);
    void restoreChat(const store::Ref<corvane::Chat> &chat);
    void addChatRequested(const store::Ref<corvane::Workspace> &workspace);
    void chatMenuRequested(const store::Ref<corvane::Chat> &chat, QWidget *anchor);
    // The tab of a chat another window shows was clicked: that window is to come forward.
    void shownElsewhere(const store::Ref<corvane::Chat> &chat);

private:
    store::ModelContext &m_context;
    const ChatSessionUIHandler *m_ownHandler = nullptr;
    store::Ref<Chat> m_chat;
    store::Ref<Workspace> m_workspace;
};

// Shows and hides a header button with a 0.25 s ease-in-out fade; a hidden button's width
// collapses once its fade has ended. With animations off the change is immediate.
class HeaderButtonFader : public QObject
{
    Q_OBJECT
public:
    static constexpr int durationMs = 250;

    explicit HeaderButtonFader(QWidget *button, int fadeMs = durationMs);
    // Ends a fade under way at once.
    void finishNow();

    // Nothing when the button is already shown (or being shown) and asked to show, or hidden
    // (or being hidden) and asked to hide.
    void setButtonVisible(bool visible);
    bool isButtonVisible() const { return m_visible; }
    // Fades started so far.
    int fadeCount() const { return m_fadeCount; }
    QPropertyAnimation *animation() const { return m_animation; }

Q_SIGNALS:
    // A fade-out ended: the button is hidden now.
    void buttonHidden();

private:
    QPointer<QWidget> m_button;
    QGraphicsOpacityEffect *m_effect;
    QPropertyAnimation *m_animation;
    bool m_visible;
    int m_fadeCount = 0;
};

} // namespace corvane::ui
