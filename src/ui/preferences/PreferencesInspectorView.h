#pragma once

#include "model/Chat.h"
#include "model/Workspace.h"
#include "ui/preferences/ArchivedItemsPane.h"

#include <QWidget>

class QVBoxLayout;

namespace corvane {

namespace transcript {
class ReadOnlyMessageList;
}
namespace ui {
class RenderObserver;
}

namespace preferences {
// A one-point separator line across its parent.
QWidget *dividerLine(QWidget *parent);
} // namespace preferences

// What the settings window's inspector shows: an archived chat, an archived workspace, or nothing.
struct PreferencesInspectorContent {
    store::Ref<Chat> chat;
    store::Ref<Workspace> workspace;

    static PreferencesInspectorContent none() { return {}; }
    static PreferencesInspectorContent of(store::Ref<Chat> chat) { return { std::move(chat), nullptr }; }
    static PreferencesInspectorContent of(store::Ref<Workspace> workspace)
    {
        return { nullptr, std::move(workspace) };
    }
};

// The read-only details of the selected archived item under a band as high as the panes' headers:
// a chat's header and transcript, a workspace's header and its chats, or a placeholder. It follows
// its record live (a rename, a new message, a restore) and its archive date as time passes.
class PreferencesInspectorView : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesInspectorView(const PreferencesInspectorContent &content, QWidget *parent = nullptr);

    const PreferencesInspectorContent &content() const { return m_content; }
    transcript::ReadOnlyMessageList *messageList() const { return m_list; }

private:
    void renderHeader();
    void renderChatMessages();
    void renderWorkspaceChats();
    QWidget *workspaceChats(const Workspace &workspace);

    PreferencesInspectorContent m_content;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
    transcript::ReadOnlyMessageList *m_list = nullptr;
    ArchiveMinuteTick m_tick;
};

} // namespace corvane
