#pragma once

#include "platform/store/Record.h"

#include <QObject>
#include <QPoint>

#include <memory>

class QMenu;
class QWidget;

namespace corvane {
class Chat;
}

namespace corvane::ui {

// The chat's own menu (rename, archive, copy the agent session id, the two forks), opened from the
// chat header's menu button and from a chat tab. Built afresh at every showing; the choices leave
// as signals, which the chat view handles. Main thread only.
class ChatMenuController : public QObject
{
    Q_OBJECT
public:
    explicit ChatMenuController(QObject *parent = nullptr);

    // The chat whose menu was opened last; kept after the menu closes.
    store::Ref<Chat> currentChat() const { return m_currentChat; }

    // Remembers the chat, builds the menu and pops it up at menuPoint() of the anchor.
    void showMenu(const store::Ref<Chat> &chat, QWidget *anchor);
    // Remembers the chat and builds the menu without showing it.
    std::unique_ptr<QMenu> buildMenu(const store::Ref<Chat> &chat);
    // 60 px left of the anchor's horizontal middle, on its bottom edge, in the anchor's
    // coordinates: the menu opens just under the anchor.
    static QPoint menuPoint(const QWidget &anchor);

    // The item actions; each does nothing without a current chat.
    void renameClicked();
    void archiveClicked();
    void copySessionIdClicked();
    void forkLocalClicked();
    void forkWorktreeClicked();

Q_SIGNALS:
    void renameChat(const store::Ref<corvane::Chat> &chat);
    void archiveChat(const store::Ref<corvane::Chat> &chat);
    void copySessionId(const store::Ref<corvane::Chat> &chat);
    // The forks work on the chat view's own chat, not the menu's.
    void forkIntoLocal();
    void forkIntoNewWorktree();

private:
    store::Ref<Chat> m_currentChat;
};

} // namespace corvane::ui
