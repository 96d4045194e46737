/*
 * Shows a plain list of messages in the transcript view by turning each one into a single display
 * item and handing the items to a source with interaction switched off.
 */
#include "ui/transcript/ReadOnlyMessageList.h"

#include "ui/transcript/ChatTranscriptSource.h"

namespace corvane::transcript {

ReadOnlyMessageList::ReadOnlyMessageList(QWidget *parent)
    : TranscriptView(parent)
    , m_source(new ChatTranscriptSource(this))
{
    m_source->setInteractive(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setContentInsets(padding, padding);
    setFollowing(false);
    // Attached last, so the source meets a view that already has its insets and does not follow.
    m_source->attach(this);
}

void ReadOnlyMessageList::setMessages(const std::vector<store::Ref<Message>> &messages)
{
    std::vector<ChatDisplayItem> items;
    items.reserve(messages.size());
    for (const auto &message : messages)
        items.push_back(ChatDisplayItem::single(message));
    m_source->setItems(std::move(items));
}

} // namespace corvane::transcript
