#pragma once

#include "model/Message.h"
#include "platform/store/Record.h"

#include <QStringList>
#include <QUuid>

#include <vector>

namespace corvane::transcript {

// Two or more consecutive tool calls shown as one row; `id` is the first call's message id, so a
// growing run keeps its identity.
struct ToolGroup {
    QUuid id;
    std::vector<store::Ref<Message>> messages;

    // Distinct tool names in order of first appearance ("Tool" for a call without one).
    QStringList uniqueToolNames() const;
};

// One row of the transcript: a message by itself or a group of tool calls. The messages are the
// live records, shared, so a row always reads current values.
struct ChatDisplayItem {
    enum class Kind { single, toolGroup };

    Kind kind = Kind::single;
    store::Ref<Message> message; // single
    ToolGroup group; // toolGroup

    static ChatDisplayItem single(store::Ref<Message> message);
    static ChatDisplayItem toolGroup(ToolGroup group);
};

// A tool message of kind start, output or complete: the messages that form runs.
bool isToolCallMessage(const Message &message);

// Closes a pending run: nothing for an empty run, a single item for one call, a group otherwise.
void flushToolRun(std::vector<store::Ref<Message>> &run, std::vector<ChatDisplayItem> &items);

std::vector<ChatDisplayItem> groupMessagesIntoDisplayItems(const std::vector<store::Ref<Message>> &messages);

} // namespace corvane::transcript
