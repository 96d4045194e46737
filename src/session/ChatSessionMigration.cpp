// The seed prompt that replays the end of a transcript after a chat moved to another profile.

#include "model/Chat.h"
#include "model/Message.h"
#include "session/ChatSession.h"
#include "session/SessionText.h"

#include <algorithm>

namespace corvane {

// Turns the end of a chat into one seed prompt for a session under another profile. The messages
// are sorted by time, reduced to user and assistant text, cut to the last maxMessages, labelled by
// speaker and joined with blank lines, and the joined text is then cut to its last maxCharacters.
// What remains is set between markers, after instructions that tell the agent to wait for the next
// user message. The result is nullopt when the chat holds no user or assistant text message.
std::optional<QString> ChatSession::buildMigrationPrompt(const Chat &chat,
                                                         const std::optional<QString> &previousProfileName,
                                                         const QString &currentProfileName, int maxMessages,
                                                         int maxCharacters)
{
    std::vector<store::Ref<Message>> messages = chat.messages().toVector();
    // The stable sort keeps messages with equal timestamps in their stored order, so a question
    // and its reply do not swap places.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const store::Ref<Message> &a, const store::Ref<Message> &b) {
                         return a->timestamp() < b->timestamp();
                     });
    std::erase_if(messages, [](const store::Ref<Message> &m) {
        return m->contentType() != MessageContentType::text
            || (m->role() != MessageRole::user && m->role() != MessageRole::assistant);
    });
    if (messages.empty())
        return std::nullopt;
    // A negative limit means no limit, and it must be ruled out before the cast, where -1 would
    // become a huge size_t. With 12 messages and a limit of 10, the 2 oldest go.
    if (maxMessages >= 0 && messages.size() > size_t(maxMessages))
        messages.erase(messages.begin(), messages.end() - maxMessages);

    QStringList turns;
    for (const store::Ref<Message> &message : messages) {
        const QString text = message->content().trimmed();
        if (text.isEmpty())
            continue;
        turns << (message->role() == MessageRole::user ? QStringLiteral("User: ")
                                                       : QStringLiteral("Assistant: "))
                + text;
    }
    QString transcript = turns.join(QStringLiteral("\n\n"));
    // Keeps the tail, since the newest turns matter for continuing; the cut may fall inside a
    // turn. The marker is added on top of maxCharacters, so the transcript ends up slightly longer
    // than the limit.
    if (session_text::length(transcript) > maxCharacters)
        transcript = QStringLiteral("…(earlier turns truncated)…\n\n")
            + session_text::right(transcript, maxCharacters);

    const QString previous = previousProfileName.value_or(QStringLiteral("(previous profile)"));
    return QStringLiteral("[Migrated context from previous Claude profile]\n\n")
        + QStringLiteral("This conversation was previously running under profile \"") + previous
        + QStringLiteral("\" and has been moved to profile \"") + currentProfileName
        + QStringLiteral(
               "\". The previous session is not available in this profile, so the recent transcript below "
               "is being replayed as context. Tool state, attachments, and prior file edits from the old "
               "session were not carried over — only text messages.")
        + QStringLiteral("\n\n")
        + QStringLiteral(
               "Please read the transcript and silently continue from where the conversation left off. "
               "Do not summarize or restate the transcript. Wait for the user's next message before "
               "taking any action.")
        + QStringLiteral("\n\n--- Previous transcript ---\n") + transcript
        + QStringLiteral("\n--- End transcript ---");
}

} // namespace corvane
