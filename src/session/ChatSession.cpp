/*
 * Ties one chat's agent adapter to the transcript writer, the permission broker and the plan-mode
 * controller, and keeps the activity and composer state that depends on all three. Most calls on
 * messages, permissions and plans go straight to one of these parts; the code here mainly covers
 * what spans them, such as interrupting, stopping and closing down. Announcements to signal
 * listeners and the UI handler pass through later(), so they run from the event loop and not
 * inside the change that caused them. The teardown paths share a pattern: finish the open rows,
 * clear what is pending, then tell observers, so that none of them sees a half-cleared session.
 */
#include "session/ChatSession.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "session/SessionManager.h"
#include "session/SessionText.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>

namespace corvane {

// Members are built in their declaration order, which puts the container and its context ahead of
// the transcript writer that takes a reference to that context. The container must not be null,
// since a context is requested from it at once.
ChatSession::ChatSession(const QUuid &chatId, const QString &chatName, const QString &workingDirectory,
                         std::shared_ptr<store::ModelContainer> modelContainer, SessionManager &registry)
    : chatId(chatId)
    , workingDirectory(workingDirectory)
    , m_registry(registry)
    , m_container(std::move(modelContainer))
    , m_modelContext(m_container->newContext())
    , m_chatName(chatName)
    , m_transcript(*this, *m_modelContext, transcriptHooks())
    , m_permissions(*this)
    , m_plan(*this)
{
}

ChatSession::~ChatSession()
{
    // The adapter goes first: its driver may still hold callbacks into this session.
    if (m_adapter)
        m_adapter->detach();
    m_adapter.reset();
    // Runs while the broker and the plan controller still exist; as members they are destroyed
    // only after this body ends.
    closeAllPrompts();
}

// The prefix is rebuilt only when the name differs from the one it was made from. A chat "Docs"
// whose id starts with 3f2a9c41 gives "[ChatSession|Docs|3F2A9C]".
QString ChatSession::logPrefix() const
{
    const QString &name = m_chatName.peek();
    if (m_logPrefix.isEmpty() || name != m_logPrefixName) {
        m_logPrefixName = name;
        m_logPrefix = QStringLiteral("[ChatSession|") + name + QLatin1Char('|')
            + chatId.toString(QUuid::WithoutBraces).toUpper().left(6) + QLatin1Char(']');
    }
    return m_logPrefix;
}

void ChatSession::log(const QString &text) const
{
    // noquote() keeps QDebug from wrapping the text in quotes and escaping it.
    qInfo().noquote() << logPrefix() + text;
}

// The registry's environment may carry no clock; the system clock then stands in, so callers
// always get a usable reference.
Clock &ChatSession::clock() const
{
    Clock *clock = m_registry.environment().clock;
    return clock ? *clock : Clock::system();
}

// Only a record that was found is cached. A missing record or a failed fetch gives null and is
// looked up again on the next call, so callers have to check the result.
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
    // The adapter being replaced is detached before the assignment below destroys it. Passing null
    // simply drops the current one.
    if (m_adapter && m_adapter != adapter)
        m_adapter->detach();
    m_adapter = std::move(adapter);
}

// Hands over ownership without detaching, so the adapter keeps running; the session has none
// afterwards.
std::unique_ptr<AgentAdapter> ChatSession::takeAdapter()
{
    return std::move(m_adapter);
}

void ChatSession::setActivityState(ChatActivityState state)
{
    // set() tells whether the value changed, so assigning the same state twice notifies the
    // registry once.
    if (!m_activityState.set(state))
        return;
    m_registry.notifyActivityStateChanged(chatId);
}

void ChatSession::later(std::function<void(ChatSession &)> work)
{
    // Counts every queued call and never goes down; announceMessageUpdated() uses it to see
    // whether anything was queued after its own call.
    ++m_laterQueued;
    // With this session as the context object, Qt drops the queued call if the session is
    // destroyed first. The registry's token covers the other lifetime: once it has expired the
    // work is skipped, because it may reach the registry through the session.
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
    // Deltas of one message read together are told once, with nothing queued between them: the
    // callback reads the message as it is when it runs.
    if (m_queuedUpdate && m_queuedUpdate->messageId == messageId && m_queuedUpdate->queued == m_laterQueued)
        return;
    // The call carries the number later() is about to give it. With 7 calls queued so far it
    // becomes number 8, and a further delta of the same message is absorbed while the counter
    // stays at 8. If another announcement raises it to 9, the next delta queues call 10, which
    // keeps the order of events.
    later([messageId, queued = m_laterQueued + 1](ChatSession &session) {
        // Cleared before the listeners run, so a change they make to the message queues a fresh
        // call. The number check keeps an older call, say 8, from erasing the entry of a newer
        // call 10.
        if (session.m_queuedUpdate && session.m_queuedUpdate->queued == queued)
            session.m_queuedUpdate.reset();
        emit session.messageUpdated(messageId);
        if (ChatSessionUIHandler *handler = session.uiHandler())
            handler->sessionDidUpdateMessage(session, messageId);
    });
    // Has to follow later(), which raised the counter to this call's number.
    m_queuedUpdate = QueuedUpdate { messageId, m_laterQueued };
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

void ChatSession::announceTranscriptLoaded()
{
    later([](ChatSession &session) {
        emit session.transcriptLoaded();
        if (ChatSessionUIHandler *handler = session.uiHandler())
            handler->sessionDidLoadTranscript(session);
    });
}

// ---- Transcript

ChatTranscriptWriter::Hooks ChatSession::transcriptHooks()
{
    // The hooks capture this session, which outlives the writer because the writer is its member.
    // The clock hook spells out its return type, as a lambda would otherwise deduce a Clock by
    // value.
    return {
        [this] { return chat(); },
        [this]() -> Clock & { return clock(); },
        [this](const QString &text) { log(text); },
        [this] { announceMessagesChanged(); },
        [this](const QUuid &messageId) { announceMessageUpdated(messageId); },
        [this] { announceTranscriptLoaded(); },
    };
}

bool ChatSession::loadStoredTranscript()
{
    return m_transcript.loadStoredTranscript();
}

bool ChatSession::startLoadingStoredTranscript()
{
    return m_transcript.startLoadingStoredTranscript();
}

// Messages in memory settle the question without asking the store. A count that throws is logged
// and answered with true.
bool ChatSession::hasTranscript() const
{
    if (!m_transcript.peekMessages().empty())
        return true;
    try {
        return m_transcript.hasUnloadedMessages();
    } catch (const std::exception &error) {
        log(QStringLiteral(" could not count the stored messages: ") + QString::fromUtf8(error.what()));
        return true; // as a chat with a history: its tool is started
    }
}

void ChatSession::appendMessage(const store::Ref<Message> &message)
{
    m_transcript.appendMessage(message);
}

void ChatSession::addSystemMessage(const QString &text)
{
    m_transcript.addSystemMessage(text);
}

void ChatSession::showInitializingIndicator()
{
    m_transcript.showInitializingIndicator();
}

void ChatSession::removeInitializingIndicator()
{
    m_transcript.removeInitializingIndicator();
}

void ChatSession::showThinkingIndicator()
{
    m_transcript.showThinkingIndicator();
}

void ChatSession::removeThinkingMessage()
{
    m_transcript.removeThinkingMessage();
}

void ChatSession::save(const QString &caller)
{
    m_transcript.save(caller);
}

void ChatSession::deferredSave()
{
    m_transcript.deferredSave();
}

void ChatSession::flushSave()
{
    m_transcript.flushSave();
}

// ---- Permissions and questions

PermissionMode ChatSession::effectivePermissionMode() const
{
    // A present adapter's mode wins, then the choice in the environment's defaults, then the one
    // read without explicit defaults.
    if (m_adapter)
        return m_adapter->permissionMode();
    if (UserDefaults *defaults = m_registry.environment().defaults)
        return permission_mode::current(*defaults);
    return permission_mode::current();
}

void ChatSession::didRequestPermission(const AgentPermissionRequest &request)
{
    m_permissions.request(request);
}

void ChatSession::showPermissionForRequest(const AgentPermissionRequest &request)
{
    m_permissions.showPermissionForRequest(request);
}

void ChatSession::handlePermissionApproval(const QString &requestId, PermissionScope scope)
{
    m_permissions.approve(requestId, scope);
}

void ChatSession::handlePermissionDenial(const QString &requestId)
{
    m_permissions.deny(requestId);
}

void ChatSession::handlePermissionCancelled(const QString &requestId)
{
    m_permissions.cancel(requestId);
}

void ChatSession::autoApprovePendingRequests(PermissionMode mode)
{
    m_permissions.autoApprovePending(mode);
}

void ChatSession::didAskUserQuestion(const QList<AgentQuestion> &questions, const QString &requestId)
{
    m_permissions.askQuestions(questions, requestId);
}

bool ChatSession::handleQuestionAnswer(const QString &answer)
{
    return m_permissions.answerQuestion(answer);
}

bool ChatSession::handleQuestionCancel()
{
    return m_permissions.cancelQuestion();
}

// ---- Plan mode

bool ChatSession::handlePlanTool(const QString &name, const QJsonObject &input)
{
    return m_plan.handlePlanTool(name, input);
}

void ChatSession::handleExitPlanModeRequest(const AgentPermissionRequest &request)
{
    m_plan.handleExitPlanModeRequest(request);
}

void ChatSession::handlePlanApproval()
{
    m_plan.approve();
}

void ChatSession::handlePlanRejection()
{
    m_plan.reject();
}

void ChatSession::notifyPlanStateChanged()
{
    m_plan.notifyPlanStateChanged();
}

void ChatSession::showPlanApprovalWindow()
{
    m_plan.showApprovalWindow();
}

// ---- State

void ChatSession::clearPendingPrompts()
{
    // Their requests go now: the cards still waiting can no longer be answered.
    if (m_permissions.expirePendingMessages())
        m_transcript.save(QStringLiteral("clearPendingPrompts"));
    m_permissions.forgetPendingMessages();
    m_permissions.clearPending();
    // Their windows go with them: an answer there would reach nothing.
    m_permissions.closeFloatingPromptWindows();
    m_plan.clearPendingApproval();
    // Observers are told only after requests, question and plan approval are all cleared; one told
    // earlier could still find another prompt pending.
    m_permissions.requestsDidChange();
    m_permissions.questionDidChange();
    m_plan.planDidChange();
}

void ChatSession::forgetTurnTools()
{
    m_transcript.forgetToolRows();
    m_permissions.forgetGatedTools();
}

void ChatSession::closeAllPrompts()
{
    m_permissions.closeFloatingPromptWindows();
    m_plan.closeApprovalWindow();
}

// Ends the current turn but keeps the session usable: the messages, the adapter and the started
// and ready flags stay, unlike in cleanup().
void ChatSession::cleanupOnInterrupt()
{
    m_transcript.removeThinkingMessage();
    m_transcript.completeOpenToolMessages();
    m_permissions.expirePendingMessages();
    m_permissions.forgetPendingMessages();
    m_transcript.closeResponseMessage();
    m_transcript.completeSubagentCards();
    forgetTurnTools();
    // An initializing indicator left from a start that never became ready goes as well.
    m_transcript.removeInitializingIndicator();
    m_permissions.clearPending();
    m_plan.clearPendingApproval();
    m_plan.forgetHiddenToolName();
    m_permissions.requestsDidChange();
    m_permissions.questionDidChange();
    m_plan.planDidChange();
    m_plan.resetIfActive();
    setActivityState(ChatActivityState::idle);
    closeAllPrompts();
    // The save on the next line writes at once, so the throttled one is no longer needed.
    m_transcript.cancelPendingSave();
    m_transcript.save(QStringLiteral("cleanupOnInterrupt"));
    // Comes after the prompts are cleared and the state is idle, because the status is computed
    // from both. A started, ready session that is not stopping ends up unlocked and not waiting.
    updateComposerStatus();
    announceMessagesChanged();
    announceReady();
}

// Does nothing when no process is running, as there is no answer to wait for.
void ChatSession::beginStopping()
{
    if (!m_adapter || !m_adapter->hasRunningProcess())
        return;
    // Set before the composer refresh below, which reads this flag to choose "Stopping...".
    m_isStopping.set(true);
    m_stopGrace = clock().schedule(stopGraceMs, this, [this] {
        log(QStringLiteral(" the tool did not answer the interrupt in %1 ms: ending its process")
                .arg(stopGraceMs));
        forceStop();
    });
    updateComposerStatus();
}

// Leaves the composer as it is; forceStop() gets it refreshed through cleanupOnInterrupt().
void ChatSession::endStopping()
{
    m_stopGrace.reset();
    m_isStopping.set(false);
}

void ChatSession::forceStop()
{
    // The stopping flag must be down before cleanupOnInterrupt() refreshes the composer, or it
    // would go on showing "Stopping...".
    endStopping();
    if (m_adapter)
        m_adapter->detach();
    cleanupOnInterrupt();
    m_transcript.addSystemMessage(QStringLiteral("Stopped by user."));
}

void ChatSession::cleanup()
{
    log(QStringLiteral(" cleanup: stopping adapter, clearing %1 messages").arg(m_transcript.peekMessages().size()));
    endStopping();
    // Detached before the transcript is finished and emptied, and then released, so a repeated
    // cleanup finds no adapter.
    if (m_adapter)
        m_adapter->detach();
    m_adapter.reset();
    m_isClaudeStarted.set(false);
    m_isClaudeReady.set(false);
    closeAllPrompts();

    // What was streamed stays: the pending throttled save runs now, and nothing is left looking
    // busy in the stored transcript.
    m_transcript.removeThinkingMessage();
    m_transcript.removeInitializingIndicator();
    m_transcript.completeOpenToolMessages();
    if (const store::Ref<Message> response = m_transcript.currentResponseMessage())
        response->setIsComplete(true);
    m_transcript.completeSubagentCards();
    m_permissions.expirePendingMessages();
    m_transcript.flushSave();

    // Emptied only now, since the steps above still complete the rows and flush the save.
    m_transcript.clear();
    m_permissions.forgetPendingMessages();
    // Drops the cached record; the next chat() call fetches it again.
    m_chat = nullptr;
    m_permissions.clearPending();
    m_plan.clearPendingApproval();
    forgetTurnTools();
    m_plan.forgetHiddenToolName();
    m_plan.resetIfActive(false);
    m_transcript.notifyChanged();
    m_permissions.requestsDidChange();
    m_permissions.questionDidChange();
    m_plan.planDidChange();
    log(QStringLiteral(" cleanup complete"));
}

void ChatSession::updateComposerStatus()
{
    // A call from another thread is queued to the session's own thread and returns before the
    // status has changed.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { updateComposerStatus(); }, Qt::QueuedConnection);
        return;
    }
    ComposerStatus status;
    // A stop the tool has not answered: the button still stops.
    const bool stopping = m_isClaudeStarted.peek() && m_isStopping.peek();
    // The order of the tests is the priority: an unstarted session is locked without text whatever
    // else is pending, and a permission request hides a waiting question, which in turn hides a
    // plan approval.
    if (!m_isClaudeStarted.peek()) {
        status = { true, std::nullopt, false };
    } else if (stopping) {
        status = { true, QStringLiteral("Stopping..."), true };
    } else if (!m_isClaudeReady.peek()) {
        status = { true, QStringLiteral("Initializing agent..."), false };
    } else if (m_permissions.hasPendingRequests()) {
        status = { true, QStringLiteral("Permission needed..."), false };
    } else if (m_permissions.hasPendingQuestion()) {
        status = { true, QStringLiteral("Agent has a question..."), false };
    } else if (m_plan.peekPlanState().isAwaitingApproval) {
        status = { true, QStringLiteral("Plan ready for review..."), false };
    } else {
        status = { false, std::nullopt, m_activityState.peek() == ChatActivityState::processing };
    }
    // Locking keeps the waiting flag the composer had; unlocking sets it from the activity.
    if (status.locked && !stopping)
        status.isWaitingForResponse = m_composerStatus.peek().isWaitingForResponse;
    // The flag carried over matters when a prompt interrupts a turn: a composer that was waiting
    // gets "Permission needed..." with the flag still true, not the false set in the branch above.
    m_composerStatus.set(status);
    if (ChatComposer *composer = m_composer.get()) {
        if (stopping)
            composer->setWaitingForResponse(true);
        composer->setLocked(status.locked, status.statusText);
        // For a lock other than stopping, the composer's waiting state is not touched, which
        // matches the flag kept in the stored status.
        if (!status.locked) {
            composer->setWaitingForResponse(status.isWaitingForResponse);
            composer->updateSendButton();
        }
    }
}

} // namespace corvane
