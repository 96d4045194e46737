/*
 * Shows one stored message as a single child widget chosen from the message's role and, for system
 * messages, its content type. A new message goes through setMessage to render, which maps it to a
 * row kind, rebuilds the child only when that kind changes, and then writes the current content
 * into it. Layout hands the whole width to that child and takes the child's height as its own.
 * Signals from sign-in and tool rows are passed on, so owners connect to this widget and not to a
 * child that may be replaced.
 */
#include "ui/transcript/MessageView.h"

#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/CopyableMessageWrapper.h"
#include "ui/transcript/SystemMessageView.h"
#include "ui/transcript/ThinkingDotsView.h"
#include "ui/transcript/ToolMessageView.h"
#include "ui/transcript/UserBubbleView.h"
#include "ui/transcript/UserMessageDisplay.h"

namespace corvane::transcript {

// The content type counts for the system role alone: system with authError gives the sign-in row,
// system with error the error line, but user with error is still a user bubble.
MessageRowKind messageRowKind(MessageRole role, MessageContentType kind)
{
    switch (role) {
    case MessageRole::user:
        return MessageRowKind::userBubble;
    case MessageRole::assistant:
        return MessageRowKind::none;
    case MessageRole::system:
        if (kind == MessageContentType::authError)
            return MessageRowKind::authError;
        return kind == MessageContentType::error ? MessageRowKind::systemError : MessageRowKind::systemLine;
    case MessageRole::thinking:
        return MessageRowKind::thinkingDots;
    case MessageRole::tool:
        break;
    }
    return MessageRowKind::toolCall;
}

MessageView::MessageView(QWidget *parent)
    : RowWidget(parent)
{
    observeRender([this] { render(); });
}

void MessageView::setMessage(store::Ref<Message> message)
{
    m_message = std::move(message);
    rerender();
}

QWidget *MessageView::makeRow(MessageRowKind kind)
{
    switch (kind) {
    case MessageRowKind::userBubble:
        return new CopyableMessageWrapper(new UserBubbleView, Qt::AlignRight, this);
    case MessageRowKind::none:
        return nullptr;
    case MessageRowKind::authError: {
        auto *row = new AuthErrorMessageView(this);
        connect(row, &AuthErrorMessageView::onLogin, this, &MessageView::onLoginRequested);
        return row;
    }
    case MessageRowKind::systemLine:
    case MessageRowKind::systemError:
        return new SystemMessageView(this);
    case MessageRowKind::thinkingDots:
        return new ThinkingDotsView(this);
    case MessageRowKind::toolCall: {
        auto *row = new ToolMessageView(this);
        // The child's expansion changes its height, so this row lays out again before it tells its
        // own listeners.
        connect(row, &ToolCallView::onToggleExpand, this, [this] {
            relayout();
            Q_EMIT onToggleExpand();
        });
        return row;
    }
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return nullptr;
}

void MessageView::render()
{
    if (!m_message)
        return;
    const Message &message = *m_message;
    const MessageRowKind kind = messageRowKind(message.role(), message.contentType());
    // A kept child is reused and merely refilled. The second test builds a child when the kind
    // matches but none exists; kind none is left out, since it has no child by design.
    if (kind != m_kind || (!m_row && kind != MessageRowKind::none)) {
        delete m_row;
        m_kind = kind;
        m_row = makeRow(kind);
        // Qt keeps a child hidden when it is added to a parent already on screen, until it is
        // shown explicitly.
        if (m_row)
            m_row->show();
        if (auto *tool = qobject_cast<ToolMessageView *>(m_row))
            tool->setMessage(m_message);
    }
    switch (m_kind) {
    case MessageRowKind::userBubble: {
        auto *wrapper = static_cast<CopyableMessageWrapper *>(m_row);
        wrapper->setContent(userDisplayText(message));
        static_cast<UserBubbleView *>(wrapper->messageContent())->configure(message.content(), message.metadata());
        wrapper->relayout();
        break;
    }
    case MessageRowKind::authError:
        static_cast<AuthErrorMessageView *>(m_row)->setContent(message.content());
        break;
    case MessageRowKind::systemLine:
    case MessageRowKind::systemError:
        static_cast<SystemMessageView *>(m_row)->configure(message.content(), m_kind == MessageRowKind::systemError);
        break;
    case MessageRowKind::toolCall: {
        auto *tool = static_cast<ToolMessageView *>(m_row);
        // A tool row already holding this message is not given it again.
        if (tool->message() != m_message)
            tool->setMessage(m_message);
        break;
    }
    case MessageRowKind::none:
    case MessageRowKind::thinkingDots:
        break;
    }
    relayout();
}

// Without a child the row takes no height, as for an assistant message. With apply false this only
// measures and moves nothing.
int MessageView::doLayout(int width, bool apply) const
{
    if (!m_row)
        return 0;
    const int height = m_row->heightForWidth(width);
    if (apply)
        m_row->setGeometry(0, 0, width, height);
    return height;
}

} // namespace corvane::transcript
