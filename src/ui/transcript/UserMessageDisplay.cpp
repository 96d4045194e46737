/*
 * Turns a stored user message into what its bubble shows. The text is filtered line by line to
 * drop attachment markers, while the attachments and the issue title come from the parsed
 * metadata, so the text is never searched for them.
 */
#include "ui/transcript/UserMessageDisplay.h"

namespace corvane::transcript {

QString userDisplayText(const QString &content)
{
    static const QLatin1String prefixes[] = { QLatin1String("[Image:"), QLatin1String("[PDF:"),
                                              QLatin1String("[File:") };
    QStringList kept;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        bool attachment = false;
        for (const QLatin1String &prefix : prefixes)
            attachment = attachment || line.startsWith(prefix);
        // The match is exact and case sensitive. "[PDF: a]\nhi\n" splits into three pieces, keeps
        // "hi" and the last, empty one, and the trim leaves "hi".
        if (!attachment)
            kept.append(line);
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

QString userDisplayText(const Message &message)
{
    return userDisplayText(message.content());
}

QString attachmentSymbolName(AttachmentType type)
{
    switch (type) {
    case AttachmentType::image:
        return QStringLiteral("photo");
    case AttachmentType::pdf:
        return QStringLiteral("doc.richtext");
    case AttachmentType::tempFile:
        return QStringLiteral("doc.text");
    }
    // Reached only when the value matches no case above.
    return QStringLiteral("doc.text");
}

UserBubbleContent userBubbleContent(const Message &message)
{
    const UserMessageMetadata metadata = readUserMessageMetadata(message.metadata());
    UserBubbleContent content;
    content.displayText = userDisplayText(message.content());
    if (metadata.taskContext)
        content.issueTitle = metadata.taskContext->issueTitle;
    content.attachments = metadata.references;
    return content;
}

} // namespace corvane::transcript
