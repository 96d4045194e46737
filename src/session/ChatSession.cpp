#include "session/ChatSession.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Clock.h"
#include "session/SessionManager.h"
#include "session/SessionText.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>

namespace corvane {

ChatSession::ChatSession(const QUuid &chatId, const QString &chatName, const QString &workingDirectory,
                         std::shared_ptr<store::ModelContainer> modelContainer, SessionManager &registry)
    : chatId(chatId)
    , workingDirectory(workingDirectory)
    , m_registry(registry)
    , m_container(std::move(modelContainer))
    , m_modelContext(m_container->newContext())
    , m_chatName(chatName)
{
}

ChatSession::~ChatSession()
{
    // The adapter goes first: its driver may still hold callbacks into this session.
    if (m_adapter)
        m_adapter->detach();
    m_adapter.reset();
    closeAllPrompts();
}

QString ChatSession::logPrefix() const
{
    return QStringLiteral("[ChatSession|") + m_chatName.peek() + QLatin1Char('|')
        + chatId.toString(QUuid::WithoutBraces).toUpper().left(6) + QLatin1Char(']');
}

void ChatSession::log(const QString &text) const
{
    qInfo().noquote() << logPrefix() + text;
}

Clock &ChatSession::clock() const
{
    Clock *clock = m_registry.environment().clock;
    return clock ? *clock : Clock::system();
}

store::Ref<Chat> ChatSession::chat()
{
    if (m_chat)
        return m_chat;
    try {
        m_chat = m_modelContext->fetchFirst(Chat::Keys::id == chatId);
    } catch (const std::exception &) {
        m_chat = nullptr;
    }
    return m_chat;
}

void ChatSession::refreshChatName()
{
    if (const store::Ref<Chat> record = chat())
        setChatName(record->name());
}

void ChatSession::setAdapter(std::unique_ptr<AgentAdapter> adapter)
{
    if (m_adapter && m_adapter != adapter)
        m_adapter->detach();
    m_adapter = std::move(adapter);
}

std::unique_ptr<AgentAdapter> ChatSession::takeAdapter()
{
    return std::move(m_adapter);
}

void ChatSession::clearCurrentMessages()
{
    m_currentThinkingMessage = nullptr;
    m_currentToolMessage = nullptr;
    m_currentResponseMessage = nullptr;
}

bool ChatSession::hasPendingSave() const
{
    return m_pendingSaveWorkItem && m_pendingSaveWorkItem->isActive();
}

void ChatSession::setActivityState(ChatActivityState state)
{
    if (!m_activityState.set(state))
        return;
    m_registry.notifyActivityStateChanged(chatId);
}

store::Ref<Message> ChatSession::makeMessage(MessageRole role, const QString &content,
                                             MessageContentType type, const std::optional<QString> &toolName,
                                             const std::optional<QByteArray> &metadata, bool isComplete) const
{
    return store::make<Message>(QUuid::createUuid(), role, content, type, toolName, clock().now(), metadata,
                                isComplete);
}

void ChatSession::later(std::function<void(ChatSession &)> work)
{
    QMetaObject::invokeMethod(
        this,
        [this, registry = m_registry.aliveToken(), work = std::move(work)] {
            if (!registry.expired())
                work(*this);
        },
        Qt::QueuedConnection);
}

void ChatSession::announceMessagesChanged()
{
    later([](ChatSession &session) {
        emit session.messagesChanged();
        if (ChatSessionUIHandler *handler = session.uiHandler())
            handler->sessionMessagesDidChange(session);
    });
}

void ChatSession::announceMessageUpdated(const QUuid &messageId)
{
    later([messageId](ChatSession &session) {
        emit session.messageUpdated(messageId);
        if (ChatSessionUIHandler *handler = session.uiHandler())
            handler->sessionDidUpdateMessage(session, messageId);
    });
}

void ChatSession::announceReady()
{
    later([](ChatSession &session) {
        emit session.becameReady();
        if (ChatSessionUIHandler *handler = session.uiHandler())
            handler->sessionDidBecomeReady(session);
    });
}

void ChatSession::announceFailed()
{
    later([](ChatSession &session) {
        emit session.failed();
        if (ChatSessionUIHandler *handler = session.uiHandler())
            handler->sessionDidFail(session);
    });
}

void ChatSession::announceInitialized(const AgentSessionInfo &info)
{
    later([info](ChatSession &session) {
        emit session.initialized(info);
        if (ChatSessionUIHandler *handler = session.uiHandler())
            handler->sessionDidInitialize(session, info);
    });
}

// ---- Messages

void ChatSession::appendMessage(const store::Ref<Message> &message)
{
    // Sizes only: the content is the user's and the agent's text.
    log(QStringLiteral(" appendMessage: role=%1, contentType=%2, content=%3 chars isComplete=%4")
            .arg(rawValue(message->role()), rawValue(message->contentType()))
            .arg(session_text::length(message->content()))
            .arg(session_text::boolText(message->isComplete())));
    m_messages.push_back(message);

    if (m_currentThinkingMessage && m_currentThinkingMessage->id() != message->id()) {
        const QUuid thinkingId = m_currentThinkingMessage->id();
        auto found = std::find_if(m_messages.begin(), m_messages.end(),
                                  [&](const store::Ref<Message> &m) { return m->id() == thinkingId; });
        if (found != m_messages.end()) {
            store::Ref<Message> thinking = *found;
            m_messages.erase(found);
            m_messages.push_back(thinking);
        }
    }
    messagesDidChange();

    const store::Ref<Chat> chatRecord = chat();
    if (!chatRecord) {
        log(QStringLiteral(" WARNING: no Chat model found, message not persisted!"));
    } else {
        chatRecord->messages().append(message);
        chatRecord->setUpdatedAtStorage(clock().now());
        const QDate day = message->timestamp().toLocalTime().date();
        if (!m_lastRecordedActivityDay || *m_lastRecordedActivityDay != day) {
            chatRecord->recordActivity(message->timestamp(), *m_modelContext);
            m_lastRecordedActivityDay = day;
        }
        save(QStringLiteral("appendMessage"));
        log(QStringLiteral(" message saved to store, chat.messages.count=%1")
                .arg(chatRecord->messages().size()));
    }
    announceMessagesChanged();
}

void ChatSession::addSystemMessage(const QString &text)
{
    appendMessage(
        makeMessage(MessageRole::system, text, MessageContentType::text, std::nullopt, std::nullopt, true));
}

bool ChatSession::dropMessage(const store::Ref<Message> &message, const QString &caller)
{
    const QUuid id = message->id();
    auto found = std::find_if(m_messages.begin(), m_messages.end(),
                              [&](const store::Ref<Message> &m) { return m->id() == id; });
    if (found == m_messages.end())
        return false;
    m_messages.erase(found);
    messagesDidChange();
    if (const store::Ref<Chat> chatRecord = chat()) {
        for (const store::Ref<Message> &stored : chatRecord->messages().toVector())
            if (stored->id() == id)
                chatRecord->messages().remove(stored);
    }
    try {
        m_modelContext->remove(message);
    } catch (const std::exception &error) {
        log(QStringLiteral(" could not delete message: ") + QString::fromUtf8(error.what()));
    }
    save(caller);
    return true;
}

void ChatSession::showInitializingIndicator()
{
    if (m_initializingMessage)
        return;
    m_initializingMessage = makeMessage(MessageRole::thinking, QStringLiteral("Initializing agent..."),
                                        MessageContentType::thinking);
    appendMessage(m_initializingMessage);
    announceMessagesChanged();
}

void ChatSession::removeInitializingIndicator()
{
    if (!m_initializingMessage)
        return;
    dropMessage(m_initializingMessage, QStringLiteral("removeInitializingIndicator"));
    m_initializingMessage = nullptr;
    announceMessagesChanged();
}

void ChatSession::showThinkingIndicator()
{
    if (m_currentThinkingMessage)
        return;
    m_currentThinkingMessage
        = makeMessage(MessageRole::thinking, QStringLiteral("Thinking..."), MessageContentType::thinking);
    appendMessage(m_currentThinkingMessage);
}

void ChatSession::removeThinkingMessage()
{
    if (!m_currentThinkingMessage)
        return;
    dropMessage(m_currentThinkingMessage, QStringLiteral("removeThinkingMessage"));
    m_currentThinkingMessage = nullptr;
}

// ---- Saving

void ChatSession::save(const QString &caller)
{
    ++m_saveCount;
    try {
        m_modelContext->save();
    } catch (const std::exception &error) {
        const qint64 now = clock().monotonicMs();
        if (!m_lastSaveErrorTime || now - *m_lastSaveErrorTime > saveErrorLogIntervalMs) {
            m_lastSaveErrorTime = now;
            log(QStringLiteral(" save failed in %1: %2").arg(caller, QString::fromUtf8(error.what())));
        }
    }
}

void ChatSession::deferredSave()
{
    const qint64 now = clock().monotonicMs();
    const qint64 elapsed = m_lastSaveTime ? now - *m_lastSaveTime : saveThrottleMs;
    if (elapsed >= saveThrottleMs) {
        m_pendingSaveWorkItem.reset();
        m_lastSaveTime = now;
        ++m_deferredSaveCount;
        save(QStringLiteral("deferredSave"));
        return;
    }
    // The window's end does not move with later updates, so a scheduled save already covers them.
    if (hasPendingSave())
        return;
    m_pendingSaveWorkItem = clock().schedule(saveThrottleMs - elapsed, this, [this] {
        m_lastSaveTime = clock().monotonicMs();
        m_pendingSaveWorkItem.reset();
        ++m_deferredSaveCount;
        save(QStringLiteral("deferredSave"));
    });
}

void ChatSession::flushSave()
{
    m_pendingSaveWorkItem.reset();
    save(QStringLiteral("flushSave"));
}

// ---- State

void ChatSession::completeOpenToolMessages()
{
    if (m_currentToolMessage) {
        m_currentToolMessage->setIsComplete(true);
        m_currentToolMessage->setContentType(MessageContentType::toolComplete);
        m_currentToolMessage = nullptr;
    }
    for (const store::Ref<Message> &message : m_messages) {
        if (message->role() == MessageRole::tool && message->contentType() == MessageContentType::toolStart
            && !message->isComplete()) {
            message->setIsComplete(true);
            message->setContentType(MessageContentType::toolComplete);
        }
    }
}

void ChatSession::cleanupOnInterrupt()
{
    removeThinkingMessage();
    completeOpenToolMessages();
    for (const store::Ref<Message> &message : m_pendingPermissionMessages) {
        if (!message->isComplete()) {
            message->setContentType(MessageContentType::permissionDenied);
            message->setContent(QStringLiteral("Interrupted"));
            message->setIsComplete(true);
        }
    }
    m_pendingPermissionMessages.clear();
    if (m_currentResponseMessage) {
        m_currentResponseMessage->setIsComplete(true);
        m_currentResponseMessage = nullptr;
    }
    for (auto &[id, card] : m_activeSubagentMessages)
        card->setIsComplete(true);
    m_activeSubagentMessages.clear();
    forgetTurnTools();
    // An initializing indicator left from a start that never became ready goes as well.
    removeInitializingIndicator();
    m_pendingRequests.clear();
    m_pendingQuestion.reset();
    m_pendingQuestionRequestId.reset();
    m_pendingPlanApprovalRequestId.reset();
    m_pendingPlanApprovalToolInput.reset();
    m_currentHiddenToolName.reset();
    requestsDidChange();
    questionDidChange();
    planDidChange();
    if (m_planState.isActive) {
        m_planState.reset();
        notifyPlanStateChanged();
    }
    setActivityState(ChatActivityState::idle);
    closeAllPrompts();
    m_pendingSaveWorkItem.reset();
    save(QStringLiteral("cleanupOnInterrupt"));
    updateComposerStatus();
    announceMessagesChanged();
    announceReady();
}

void ChatSession::closeFloatingPrompt(const QString &key)
{
    auto found = m_floatingPromptControllers.find(key);
    if (found == m_floatingPromptControllers.end())
        return;
    std::unique_ptr<PromptWindow> window = std::move(found->second);
    m_floatingPromptControllers.erase(found);
    if (window)
        window->close();
}

void ChatSession::closeFloatingPromptWindows()
{
    auto windows = std::move(m_floatingPromptControllers);
    m_floatingPromptControllers.clear();
    for (auto &[key, window] : windows)
        if (window)
            window->close();
}

void ChatSession::closeAllPrompts()
{
    closeFloatingPromptWindows();
    if (auto plan = std::move(m_planApprovalController))
        plan->close();
}

void ChatSession::cleanup()
{
    log(QStringLiteral(" cleanup: stopping adapter, clearing %1 messages").arg(m_messages.size()));
    if (m_adapter)
        m_adapter->detach();
    m_adapter.reset();
    m_isClaudeStarted.set(false);
    m_isClaudeReady.set(false);
    closeAllPrompts();

    // What was streamed stays: the pending throttled save runs now, and nothing is left looking
    // busy in the stored transcript.
    removeThinkingMessage();
    removeInitializingIndicator();
    completeOpenToolMessages();
    if (m_currentResponseMessage)
        m_currentResponseMessage->setIsComplete(true);
    for (auto &[id, card] : m_activeSubagentMessages)
        card->setIsComplete(true);
    for (const store::Ref<Message> &message : m_pendingPermissionMessages) {
        if (!message->isComplete()) {
            message->setContentType(MessageContentType::permissionDenied);
            message->setContent(QStringLiteral("Interrupted"));
            message->setIsComplete(true);
        }
    }
    flushSave();

    m_messages.clear();
    clearCurrentMessages();
    m_pendingPermissionMessages.clear();
    m_initializingMessage = nullptr;
    m_chat = nullptr;
    m_pendingRequests.clear();
    m_pendingQuestion.reset();
    m_pendingQuestionRequestId.reset();
    m_pendingPlanApprovalRequestId.reset();
    m_pendingPlanApprovalToolInput.reset();
    m_activeSubagentMessages.clear();
    forgetTurnTools();
    m_currentHiddenToolName.reset();
    if (m_planState.isActive)
        m_planState.reset();
    messagesDidChange();
    requestsDidChange();
    questionDidChange();
    planDidChange();
    log(QStringLiteral(" cleanup complete"));
}

void ChatSession::updateComposerStatus()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { updateComposerStatus(); }, Qt::QueuedConnection);
        return;
    }
    ComposerStatus status;
    if (!m_isClaudeStarted.peek()) {
        status = { true, std::nullopt, false };
    } else if (!m_isClaudeReady.peek()) {
        status = { true, QStringLiteral("Initializing agent..."), false };
    } else if (!m_pendingRequests.empty()) {
        status = { true, QStringLiteral("Permission needed..."), false };
    } else if (m_pendingQuestion) {
        status = { true, QStringLiteral("Agent has a question..."), false };
    } else if (m_planState.isAwaitingApproval) {
        status = { true, QStringLiteral("Plan ready for review..."), false };
    } else {
        status = { false, std::nullopt, m_activityState.peek() == ChatActivityState::processing };
    }
    // Locking keeps the waiting flag the composer had; unlocking sets it from the activity.
    if (status.locked)
        status.isWaitingForResponse = m_composerStatus.peek().isWaitingForResponse;
    m_composerStatus.set(status);
    if (ChatComposer *composer = m_composer.get()) {
        composer->setLocked(status.locked, status.statusText);
        if (!status.locked) {
            composer->setWaitingForResponse(status.isWaitingForResponse);
            composer->updateSendButton();
        }
    }
}

} // namespace corvane
