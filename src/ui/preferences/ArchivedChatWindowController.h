#pragma once

#include "model/Chat.h"
#include "ui/windows/OwnedWindowController.h"

#include <QUuid>

class QLabel;
class QPushButton;

namespace corvane {

namespace transcript {
class ReadOnlyMessageList;
}
namespace ui {
class RenderObserver;
}

// One archived chat in a window of its own: a header band with the chat's name, Restore and
// Delete over its read-only transcript. One window per chat; it closes when the chat is restored,
// deleted or otherwise leaves the archive.
class ArchivedChatWindowController : public OwnedWindowController
{
    Q_OBJECT
public:
    // Brings the chat's window forward, making it first when none is open.
    static ArchivedChatWindowController *show(const store::Ref<Chat> &chat);
    static QList<ArchivedChatWindowController *> openControllers();

    const store::Ref<Chat> &chat() const { return m_chat; }
    QWidget *headerView() const { return m_header; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *deleteButton() const { return m_delete; }
    transcript::ReadOnlyMessageList *messageList() const { return m_list; }

    // Restores the chat in a main window through the application, then closes.
    void restoreClicked();
    // Asks; on "Delete Permanently" the chat goes for good (its session closed, its worktree
    // removed) and the window closes.
    void deleteClicked();

private:
    explicit ArchivedChatWindowController(const store::Ref<Chat> &chat);
    void renderHeader();
    void renderMessages();
    void closeSoon();
    void deleteConfirmed();

    store::Ref<Chat> m_chat;
    QUuid m_chatId;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_delete = nullptr;
    transcript::ReadOnlyMessageList *m_list = nullptr;
    ui::RenderObserver *m_headerRenderer = nullptr;
    ui::RenderObserver *m_listRenderer = nullptr;
    bool m_deleting = false;
};

} // namespace corvane
