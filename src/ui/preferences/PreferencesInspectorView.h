#pragma once

#include "model/Chat.h"
#include "model/Workspace.h"

#include <QWidget>

class QVBoxLayout;

namespace corvane {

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
// a chat's header and transcript, a workspace's header and its chats, or a placeholder.
class PreferencesInspectorView : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesInspectorView(const PreferencesInspectorContent &content, QWidget *parent = nullptr);

    const PreferencesInspectorContent &content() const { return m_content; }

private:
    void buildChat(const Chat &chat, QVBoxLayout *layout);
    void buildWorkspace(const Workspace &workspace, QVBoxLayout *layout);

    PreferencesInspectorContent m_content;
};

} // namespace corvane
