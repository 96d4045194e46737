#include "model/Chat.h"
#include "model/Message.h"
#include "session/ChatSession.h"

namespace corvane {

void ChatSession::resetInPlace()
{
    if (m_adapter)
        m_adapter->detach();

    if (const store::Ref<Chat> chatRecord = chat()) {
        // A new tool session starts next, so nothing may resume the old one.
        chatRecord->setClaudeSessionId(std::nullopt);
        save(QStringLiteral("resetInPlace"));
        for (const store::Ref<Message> &message : chatRecord->messages().toVector()) {
            try {
                m_modelContext->remove(message);
            } catch (const std::exception &error) {
                log(QStringLiteral(" could not delete message: ") + QString::fromUtf8(error.what()));
            }
        }
        save(QStringLiteral("resetInPlace"));
    }

    m_pendingSaveWorkItem.reset();
    m_messages.clear();
    clearCurrentMessages();
    m_initializingMessage = nullptr;
    m_pendingPermissionMessages.clear();
    m_activeSubagentMessages.clear();
    m_sessionApprovedTools.clear();
    forgetTurnTools();
    m_currentHiddenToolName.reset();
    clearPendingPrompts();
    if (m_planState.isActive) {
        m_planState.reset();
        notifyPlanStateChanged();
    }
    closeAllPrompts();

    m_adapter.reset();
    m_isClaudeReady.set(false);
    m_isClaudeStarted.set(false);
    setActivityState(ChatActivityState::idle);
    messagesDidChange();
    updateComposerStatus();
    announceMessagesChanged();
}

} // namespace corvane
