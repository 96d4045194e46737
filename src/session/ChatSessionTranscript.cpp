/*
 * Fills the session's in-memory list from the chat's stored messages, and does so only while that
 * list is empty. Thinking rows are split off and removed from both the record and the model
 * context. The rest are sorted by time, marked complete, announced through messagesDidChange and
 * then saved.
 */
#include "model/Chat.h"
#include "model/Message.h"
#include "session/ChatSession.h"

#include <algorithm>

namespace corvane {

bool ChatSession::loadStoredTranscript()
{
    if (!m_messages.empty())
        return false;
    const store::Ref<Chat> record = chat();
    if (!record)
        return false;
    std::vector<store::Ref<Message>> kept;
    std::vector<store::Ref<Message>> thinking;
    for (const store::Ref<Message> &message : record->messages().toVector()) {
        if (message->role() == MessageRole::thinking)
            thinking.push_back(message);
        else
            kept.push_back(message);
    }
    // An indicator left by a run that ended without removing it is not part of the transcript.
    for (const store::Ref<Message> &message : thinking) {
        record->messages().remove(message);
        // A failed delete is only logged: the row is already unlinked from the chat, so the load
        // can go on.
        try {
            m_modelContext->remove(message);
        } catch (const std::exception &error) {
            log(QStringLiteral(" could not delete a leftover thinking row: ") + QString::fromUtf8(error.what()));
        }
    }
    // Stable, so messages with equal timestamps keep the order the record gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const store::Ref<Message> &a, const store::Ref<Message> &b) {
        return a->timestamp() < b->timestamp();
    });
    for (const store::Ref<Message> &message : kept)
        if (!message->isComplete())
            message->setIsComplete(true);
    m_messages = std::move(kept);
    messagesDidChange();
    log(QStringLiteral(" loaded %1 stored messages (%2 thinking rows dropped)")
            .arg(m_messages.size())
            .arg(thinking.size()));
    save(QStringLiteral("loadStoredTranscript"));
    return true;
}

} // namespace corvane
