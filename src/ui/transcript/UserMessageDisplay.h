#pragma once

#include "model/Message.h"
#include "model/MessageMetadata.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane::transcript {

// The text a user bubble shows and copies: the stored text without its attachment lines
// ("[Image:", "[PDF:" or "[File:" at the very start of a line), trimmed.
QString userDisplayText(const QString &content);
QString userDisplayText(const Message &message);

// The symbol of an attachment row.
QString attachmentSymbolName(AttachmentType type);

// Everything a user bubble shows, read from the message once.
struct UserBubbleContent {
    QString displayText;
    std::optional<QString> issueTitle; // present when the metadata names an issue
    QList<AttachmentReference> attachments;
};

UserBubbleContent userBubbleContent(const Message &message);

} // namespace corvane::transcript
