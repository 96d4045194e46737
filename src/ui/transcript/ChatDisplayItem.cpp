/*
 * Folds a flat list of messages into transcript rows. Consecutive tool calls gather in a pending
 * run, and a message of another sort, or the end of the list, closes that run into one item, so
 * the rows keep the order of the messages.
 */
#include "ui/transcript/ChatDisplayItem.h"

#include <QSet>

namespace corvane::transcript {

QStringList ToolGroup::uniqueToolNames() const
{
    QStringList names;
    QSet<QString> seen;
    for (const auto &message : messages) {
        const QString name = message->toolName().value_or(QStringLiteral("Tool"));
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

ChatDisplayItem ChatDisplayItem::single(store::Ref<Message> message)
{
    ChatDisplayItem item;
    item.kind = Kind::single;
    item.message = std::move(message);
    return item;
}

ChatDisplayItem ChatDisplayItem::toolGroup(ToolGroup group)
{
    ChatDisplayItem item;
    item.kind = Kind::toolGroup;
    item.group = std::move(group);
    return item;
}

bool isToolCallMessage(const Message &message)
{
    if (message.role() != MessageRole::tool)
        return false;
    const MessageContentType type = message.contentType();
    return type == MessageContentType::toolStart || type == MessageContentType::toolOutput
        || type == MessageContentType::toolComplete;
}

void flushToolRun(std::vector<store::Ref<Message>> &run, std::vector<ChatDisplayItem> &items)
{
    if (run.size() == 1) {
        items.push_back(ChatDisplayItem::single(run.front()));
    } else if (run.size() > 1) {
        const QUuid id = run.front()->id();
        items.push_back(ChatDisplayItem::toolGroup({ id, run }));
    }
    // Emptied for the caller's next run; the group holds its own copy of the list.
    run.clear();
}

std::vector<ChatDisplayItem> groupMessagesIntoDisplayItems(const std::vector<store::Ref<Message>> &messages)
{
    std::vector<ChatDisplayItem> items;
    items.reserve(messages.size());
    std::vector<store::Ref<Message>> run;
    for (const auto &message : messages) {
        if (isToolCallMessage(*message)) {
            run.push_back(message);
        } else {
            // The pending run has to close before this message goes in, or its calls would land
            // below it: tool, tool, text, tool gives a group of two, the text, then a single call.
            flushToolRun(run, items);
            items.push_back(ChatDisplayItem::single(message));
        }
    }
    // When the list ends in tool calls, no later message closes their run.
    flushToolRun(run, items);
    return items;
}

} // namespace corvane::transcript
