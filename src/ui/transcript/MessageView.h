#pragma once

#include "model/Message.h"
#include "platform/store/Record.h"
#include "ui/transcript/RowParts.h"

namespace corvane::transcript {

// The row a message gets from MessageView: the role decides, the kind only for system messages.
enum class MessageRowKind { userBubble, none, authError, systemLine, systemError, thinkingDots, toolCall };
MessageRowKind messageRowKind(MessageRole role, MessageContentType kind);

// The row of one stored message, read live: a user bubble with its copy line, nothing for an
// assistant message, a system line or sign-in error, the thinking dots, or a tool call.
class MessageView : public RowWidget
{
    Q_OBJECT
public:
    explicit MessageView(QWidget *parent = nullptr);
    void setMessage(store::Ref<Message> message);

    MessageRowKind rowKind() const { return m_kind; }
    // The row shown (null for an assistant message).
    QWidget *row() const { return m_row; }

Q_SIGNALS:
    void onToggleExpand();
    void onLoginRequested();

protected:
    int doLayout(int width, bool apply) const override;

private:
    void render();
    QWidget *makeRow(MessageRowKind kind);

    store::Ref<Message> m_message;
    MessageRowKind m_kind = MessageRowKind::none;
    QWidget *m_row = nullptr;
};

} // namespace corvane::transcript
