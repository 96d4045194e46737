#pragma once

#include "model/Message.h"

#include <QString>

#include <optional>

namespace corvane::transcript {

// How a tool-call message reads in a row: pure functions of the message.

// The symbol for the tool, looked up by the lower-cased name ("gear" for any other).
QString toolIconName(const Message &message);
QString toolIconName(const QString &toolName);

// The header's detail: the content's first line, after its first ": " when it has one.
QString toolHeaderDetail(const Message &message);

// The content after its first line feed; none when there is no line feed or nothing follows it.
std::optional<QString> toolOutputText(const Message &message);

// A "Write" or "Edit" call with metadata (its diff), or any call with output text.
bool canExpand(const Message &message);

// The one input field that stands for the call ("command" of "Bash", …); empty when the metadata
// is missing, unreadable, or lacks that field as text.
QString toolInputSummary(const Message &message);

} // namespace corvane::transcript
