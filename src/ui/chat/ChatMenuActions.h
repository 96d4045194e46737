#pragma once

#include "model/WorkspaceCreationMode.h"
#include "platform/store/Record.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {
class Chat;
class NotificationCenter;
class Project;
namespace store {
class ModelContext;
}
} // namespace corvane

namespace corvane::ui {

class RenameChatDialog;

// The chat view's side of the chat menu: the rename dialog and its rule, copying the agent's
// session id, and the two forks' new-workspace sheet. Main thread only.
class ChatMenuActions : public QObject
{
    Q_OBJECT
public:
    ChatMenuActions(store::ModelContext &context, NotificationCenter &center, QObject *parent = nullptr);

    // Opens the rename dialog on `view`'s window; nothing without a window. Returns the dialog.
    RenameChatDialog *renameChat(const store::Ref<Chat> &chat, QWidget *view);
    // A name that trims to nothing changes nothing and posts nothing; any other, the unchanged
    // name too, is stored, saved and announced with "chatDidRename". Returns whether it renamed.
    static bool applyRename(const store::Ref<Chat> &chat, const QString &name, store::ModelContext &context,
                            NotificationCenter &center);
    // Puts the chat's agent session id on the clipboard; nothing when it has none.
    static void copySessionId(const store::Ref<Chat> &chat);
    // Opens the new-workspace sheet for the project of `chat` (the chat view's own) on `view`'s
    // window; nothing for a chat outside a workspace with a project. Returns the sheet.
    QWidget *showNewChatSheet(WorkspaceCreationMode mode, const store::Ref<Chat> &chat, QWidget *view);

Q_SIGNALS:
    // A fork's sheet created a chat; the window opens it in a new workspace.
    void forkCreated(const store::Ref<corvane::Chat> &chat, const store::Ref<corvane::Project> &project);

private:
    store::ModelContext &m_context;
    NotificationCenter &m_center;
};

} // namespace corvane::ui
