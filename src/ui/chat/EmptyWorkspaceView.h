#pragma once

#include <QString>
#include <QWidget>

namespace corvane::design {
class KestoButton;
}

namespace corvane::ui {

class EmptyMessageBlock;

// Laid over the chat view when the shown workspace has no active chat: the empty-state block
// titled after the workspace and a "New Chat" button.
class EmptyWorkspaceView : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyWorkspaceView(const QString &workspaceName, QWidget *parent = nullptr);

    EmptyMessageBlock *block() const { return m_block; }
    design::KestoButton *newChatButton() const { return m_button; }

Q_SIGNALS:
    void createChat();

private:
    EmptyMessageBlock *m_block;
    design::KestoButton *m_button;
};

} // namespace corvane::ui
