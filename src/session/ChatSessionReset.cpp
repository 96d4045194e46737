/*
 * Empties a chat so that it can start over under the same record: the adapter is detached first,
 * then the stored messages and the session's state go, and observers are told last.
 */
#include "model/Chat.h"
#include "model/Message.h"
#include "session/ChatSession.h"

namespace corvane {

void ChatSession::resetInPlace()
{
    endStopping();
    if (m_adapter)
        m_adapter->detach();

    if (const store::Ref<Chat> chatRecord = chat()) {
        // A new tool session starts next, so nothing may resume the old one.
        chatRecord->setClaudeSessionId(std::nullopt);
        m_transcript.save(QStringLiteral("resetInPlace"));
        // Works through a copied list, so removals do not disturb the loop; one message that
        // cannot be deleted is logged and the rest still go.
        for (const store::Ref<Message> &message : chatRecord->messages().toVector()) {
            try {
                m_modelContext->remove(message);
            } catch (const std::exception &error) {
                log(QStringLiteral(" could not delete message: ") + QString::fromUtf8(error.what()));
            }
        }
        m_transcript.save(QStringLiteral("resetInPlace"));
    }

    // The deletions were saved just above, so a save still queued has nothing left to write.
    m_transcript.cancelPendingSave();
    m_transcript.clear();
    m_permissions.forgetPendingMessages();
    m_permissions.clearSessionApprovals();
    forgetTurnTools();
    m_plan.forgetHiddenToolName();
    clearPendingPrompts();
    m_plan.resetIfActive();
    closeAllPrompts();

    m_adapter.reset();
    m_isClaudeReady.set(false);
    m_isClaudeStarted.set(false);
    setActivityState(ChatActivityState::idle);
    m_transcript.notifyChanged();
    updateComposerStatus();
    announceMessagesChanged();
}

} // namespace corvane
