/*
 * Stands between an agent's permission requests and questions and the user's answers. A request is
 * answered at once when the permission mode or an earlier session-wide approval covers it;
 * otherwise it waits in m_pendingRequests and, unless the plan code takes it, gets a transcript
 * card and is shown by the UI handler or a floating window. approve(), deny() and cancel() settle
 * it by request id, and the chat leaves its waiting state when the map is empty. Questions go a
 * similar way through a single slot, which forgetQuestion() empties.
 */
#include "session/PermissionBroker.h"

#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "session/SessionNotifier.h"
#include "session/SessionPermissionRules.h"
#include "session/SessionText.h"

#include <QJsonDocument>

namespace corvane {

namespace {

bool messageMatchesRequest(const Message &message, const QString &requestId)
{
    const std::optional<QByteArray> metadata = message.metadata();
    if (!metadata)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*metadata);
    if (!document.isObject())
        return false;
    const QJsonValue id = document.object().value(QLatin1String("request_id"));
    // Without the isString() check, a card lacking the id would match an empty requestId, since
    // toString() gives an empty string for a missing value.
    return id.isString() && id.toString() == requestId;
}

} // namespace

PermissionBroker::PermissionBroker(ChatSession &session)
    : m_session(session)
{
}

PermissionBroker::~PermissionBroker() = default;

void PermissionBroker::log(const QString &text) const
{
    m_session.log(text);
}

void PermissionBroker::answer(const QString &requestId, const PermissionDecision &decision,
                              const std::optional<QJsonObject> &updatedInput)
{
    if (AgentAdapter *adapter = m_session.adapter())
        adapter->respondToPermission(requestId, decision, updatedInput);
}

// Tries the ways to answer without the user first, in a fixed order: the permission mode, then the
// tools approved for the session. What is left is stored and shown.
void PermissionBroker::request(const AgentPermissionRequest &request)
{
    log(QStringLiteral(" didRequestPermission: tool=%1, requestId=%2")
            .arg(request.toolName, request.requestId));
    const QString &workingDirectory = m_session.workingDirectory;
    const PermissionMode mode = m_session.effectivePermissionMode();
    if (mode != PermissionMode::ask
        && SessionPermissionRules::modeAllowsAutoApproval(mode, request.toolName, request.toolInput,
                                                          workingDirectory)) {
        log(QStringLiteral(" auto-approving %1 (permission mode: %2)")
                .arg(request.toolName,
                     mode == PermissionMode::acceptAll ? QStringLiteral("Bypass Permissions")
                                                       : QStringLiteral("Auto Accept Edits")));
        answer(request.requestId, PermissionDecision::allow(), request.toolInput);
        return;
    }
    // A session approval never reaches into a protected folder.
    if (m_sessionApprovedTools.contains(request.toolName)
        && !SessionPermissionRules::touchesProtectedPath(request.toolName, request.toolInput,
                                                         workingDirectory)) {
        // The approval goes by tool name, whatever the input: once "Edit" is approved for the
        // session, a later edit of another file passes, short of a protected path.
        log(QStringLiteral(" auto-approving %1 (session-approved)").arg(request.toolName));
        answer(request.requestId, PermissionDecision::allow(), request.toolInput);
        return;
    }
    if (m_pendingRequests.empty())
        m_session.m_transcript.removeThinkingMessage();
    m_session.setActivityState(ChatActivityState::waitingForPermission);
    // Stored before anything is shown, because approve() looks the request up here and ignores an
    // id it does not find. A repeated id replaces the earlier entry.
    m_pendingRequests[request.requestId] = request;
    requestsDidChange();
    // While a plan is active, leaving plan mode is the plan code's to present, so no permission
    // card is made here. The request is already in m_pendingRequests by then.
    if (request.toolName == QLatin1String("ExitPlanMode") && m_session.m_plan.peekPlanState().isActive) {
        m_session.m_plan.handleExitPlanModeRequest(request);
        return;
    }
    showPermissionForRequest(request);
    m_session.updateComposerStatus();
}

void PermissionBroker::showPermissionForRequest(const AgentPermissionRequest &request)
{
    ChatTranscriptWriter &transcript = m_session.m_transcript;
    // The card takes the place of its tool's row.
    const QString toolUseId
        = transcript.takeToolRow(request.toolUseId, request.toolName, QStringLiteral("showPermissionForRequest"));
    // The metadata is the tool input with the id added, by which messageMatchesRequest() finds the
    // card again: {"path": "a"} becomes {"path": "a", "request_id": "r1"}. An input key of the
    // same name is overwritten in this copy.
    QJsonObject metadata = request.toolInput;
    metadata.insert(QStringLiteral("request_id"), request.requestId);
    const PermissionRequest described { request.toolName, request.toolInput, QString() };
    const store::Ref<Message> message
        = transcript.makeMessage(MessageRole::tool, described.displayDescription(),
                                 MessageContentType::permissionRequest, request.toolName,
                                 QJsonDocument(metadata).toJson(QJsonDocument::Compact));
    m_pendingPermissionMessages.push_back(message);
    requestsDidChange();
    if (!toolUseId.isEmpty())
        m_permissionGatedTools[toolUseId] = { message, request.toolName, request.toolInput };
    transcript.appendMessage(message);
    if (SessionNotifier *notifier = m_session.registry().environment().notifier)
        notifier->notifyPermissionNeeded(m_session.m_chatName.peek(), m_session.chatId, request.toolName);
    // The lambda holds a copy of the request, as the reference may be gone when it runs. A UI
    // handler takes the request over entirely; without one, a window already open under this id is
    // closed before the new one takes its key.
    m_session.later([this, request](ChatSession &session) {
        emit session.permissionRequested(request);
        if (ChatSessionUIHandler *handler = session.uiHandler()) {
            handler->sessionDidRequestPermission(session, request);
            return;
        }
        closeFloatingPrompt(request.requestId);
        if (FloatingPromptPresenter *prompts = session.registry().environment().prompts)
            m_floatingPromptControllers[request.requestId] = prompts->presentPermission(session, request);
    });
}

// Settles the first card that carries the request id. Without `content` the card keeps its text.
// When no card matches, nothing is saved.
void PermissionBroker::completeMatchingPermissionMessage(const QString &requestId, MessageContentType type,
                                                         const std::optional<QString> &content,
                                                         const QString &caller)
{
    for (const store::Ref<Message> &message : m_pendingPermissionMessages) {
        if (!messageMatchesRequest(*message, requestId))
            continue;
        message->setContentType(type);
        if (content)
            message->setContent(*content);
        message->setIsComplete(true);
        m_session.m_transcript.save(caller);
        break;
    }
    // Also sweeps out cards that expirePendingMessages() completed earlier but left in the list.
    // erase_if returns how many went, so a change is announced only when there was one.
    if (std::erase_if(m_pendingPermissionMessages, [](const store::Ref<Message> &m) { return m->isComplete(); }))
        requestsDidChange();
}

// Answers the agent first; the card, the map and the activity state follow. An id that is not
// waiting gets a log line and no answer, so a repeated approval is not sent twice.
void PermissionBroker::approve(const QString &requestId, PermissionScope scope)
{
    log(QStringLiteral(" handlePermissionApproval: requestId=%1, scope=%2").arg(requestId, scopeName(scope)));
    auto found = m_pendingRequests.find(requestId);
    if (found == m_pendingRequests.end()) {
        log(QStringLiteral(" WARNING: no pending request for ") + requestId);
        return;
    }
    const AgentPermissionRequest request = found->second;
    // Affects requests that come later; others of the same tool that already wait still need their
    // own answer.
    if (scope == PermissionScope::session)
        m_sessionApprovedTools.insert(request.toolName);
    answer(requestId, PermissionDecision::allow(), request.toolInput);
    completeMatchingPermissionMessage(requestId, MessageContentType::permissionGranted, std::nullopt,
                                      QStringLiteral("handlePermissionApproval"));
    m_pendingRequests.erase(requestId);
    requestsDidChange();
    // With r1 and r2 waiting, approving r1 leaves the chat in waitingForPermission; approving r2
    // empties the map and puts it back to processing.
    if (m_pendingRequests.empty()) {
        m_session.setActivityState(ChatActivityState::processing);
        m_session.m_transcript.showThinkingIndicator();
    }
    m_session.updateComposerStatus();
    m_session.later([this, requestId](ChatSession &) { closeFloatingPrompt(requestId); });
    m_session.announceMessagesChanged();
}

void PermissionBroker::deny(const QString &requestId)
{
    log(QStringLiteral(" handlePermissionDenial: requestId=") + requestId);
    // Sent before the lookup, so the denial goes out even if the id is no longer in the map; the
    // message below then says "Tool" for the name.
    answer(requestId, PermissionDecision::deny(QStringLiteral("User denied")), std::nullopt);
    completeMatchingPermissionMessage(requestId, MessageContentType::permissionDenied, std::nullopt,
                                      QStringLiteral("handlePermissionDenial"));
    QString toolName = QStringLiteral("Tool");
    if (auto found = m_pendingRequests.find(requestId); found != m_pendingRequests.end()) {
        toolName = found->second.toolName;
        m_pendingRequests.erase(found);
        requestsDidChange();
    }
    m_session.m_transcript.addSystemMessage(QStringLiteral("Permission denied for %1.").arg(toolName));
    if (m_pendingRequests.empty())
        m_session.setActivityState(ChatActivityState::processing);
    m_session.updateComposerStatus();
    m_session.later([this, requestId](ChatSession &) { closeFloatingPrompt(requestId); });
    m_session.announceMessagesChanged();
}

// Sends no decision back, unlike deny(). An id that is not waiting changes nothing, which leaves
// the card of a request already approved or denied as it is.
void PermissionBroker::cancel(const QString &requestId)
{
    log(QStringLiteral(" didCancelPermissionRequest: ") + requestId);
    if (m_pendingRequests.erase(requestId) == 0)
        return;
    requestsDidChange();
    completeMatchingPermissionMessage(requestId, MessageContentType::permissionDenied,
                                      QStringLiteral("Request cancelled"),
                                      QStringLiteral("handlePermissionCancelled"));
    if (m_pendingRequests.empty())
        m_session.setActivityState(ChatActivityState::processing);
    m_session.later([this, requestId](ChatSession &) { closeFloatingPrompt(requestId); });
    m_session.announceMessagesChanged();
}

// Settles the waiting requests that `mode` would have let through. The ids are collected first
// because approve() erases from m_pendingRequests, which would invalidate the running loop.
void PermissionBroker::autoApprovePending(PermissionMode mode)
{
    QStringList approved;
    for (const auto &[id, request] : m_pendingRequests)
        if (SessionPermissionRules::modeAllowsAutoApproval(mode, request.toolName, request.toolInput,
                                                           m_session.workingDirectory))
            approved << id;
    // Scope once keeps the tool out of m_sessionApprovedTools, so later requests are judged by the
    // mode in force then.
    for (const QString &id : approved)
        approve(id, PermissionScope::once);
}

void PermissionBroker::eraseRequest(const QString &requestId)
{
    m_pendingRequests.erase(requestId);
}

void PermissionBroker::askQuestions(const QList<AgentQuestion> &questions, const QString &requestId)
{
    log(QStringLiteral(" didAskUserQuestion: %1 question(s), requestId=%2")
            .arg(questions.size())
            .arg(requestId));
    m_session.m_transcript.removeThinkingMessage();
    m_session.setActivityState(ChatActivityState::waitingForPermission);
    m_pendingQuestion = questions;
    m_pendingQuestionRequestId = requestId;
    m_questionDraft = {};
    questionDidChange();
    if (SessionNotifier *notifier = m_session.registry().environment().notifier)
        notifier->notifyQuestionAsked(m_session.m_chatName.peek(), m_session.chatId,
                                      questions.isEmpty() ? QStringLiteral("Question")
                                                          : questions.first().question);
    m_session.updateComposerStatus();
    m_session.later([this, questions](ChatSession &session) {
        emit session.questionsAsked(questions);
        if (ChatSessionUIHandler *handler = session.uiHandler()) {
            handler->sessionDidAskQuestions(session, questions);
            return;
        }
        closeFloatingPrompt(QStringLiteral("question"));
        // Ended before this turn (stopped, the turn over): no window for it.
        if (!m_pendingQuestion)
            return;
        if (FloatingPromptPresenter *prompts = session.registry().environment().prompts)
            m_floatingPromptControllers[QStringLiteral("question")] = prompts->presentQuestions(session, questions);
    });
}

// A draft arriving after the question ended is ignored, so m_questionDraft stays empty while no
// question waits.
void PermissionBroker::setQuestionDraft(const QuestionDraft &draft)
{
    if (m_pendingQuestion)
        m_questionDraft = draft;
}

// Clears the slot before telling listeners, so they read it as empty. A caller that still has to
// answer the agent must copy m_pendingQuestionRequestId first.
void PermissionBroker::forgetQuestion()
{
    m_pendingQuestion.reset();
    m_pendingQuestionRequestId.reset();
    m_questionDraft = {};
    questionDidChange();
    closeFloatingPrompt(QStringLiteral("question"));
}

void PermissionBroker::questionDidChange()
{
    m_questionSource.notifyChanged();
    emit m_session.pendingQuestionChanged();
}

// Returns whether a question was waiting for the answer. The text goes to the agent as the message
// of a deny decision, so the user's words travel through the same call as a permission answer.
bool PermissionBroker::answerQuestion(const QString &answerText)
{
    log(QStringLiteral(" handleQuestionAnswer: %1 chars").arg(session_text::length(answerText)));
    if (!m_pendingQuestion) {
        // A card left from a question that ended: the agent no longer waits for it, and the turn
        // it belonged to is over. Saying so beats a chat that looks busy for good.
        log(QStringLiteral(" handleQuestionAnswer: no question waits, the answer is not sent"));
        m_session.m_transcript.addSystemMessage(
            QStringLiteral("The question had already ended; your answer was not sent."));
        m_session.announceMessagesChanged();
        return false;
    }
    const std::optional<QString> requestId = m_pendingQuestionRequestId;
    forgetQuestion();
    m_session.m_transcript.markQuestionAnswered();
    if (requestId)
        answer(*requestId, PermissionDecision::deny(answerText), std::nullopt);
    m_session.setActivityState(ChatActivityState::processing);
    m_session.m_transcript.showThinkingIndicator();
    m_session.updateComposerStatus();
    m_session.announceMessagesChanged();
    return true;
}

// Dismissing sets the chat to idle and announces it as ready, where an answer moves it on to
// processing. Returns false, with nothing changed, if no question waits.
bool PermissionBroker::cancelQuestion()
{
    log(QStringLiteral(" handleQuestionCancel"));
    if (!m_pendingQuestion) {
        log(QStringLiteral(" handleQuestionCancel: no question waits"));
        return false;
    }
    const std::optional<QString> requestId = m_pendingQuestionRequestId;
    forgetQuestion();
    m_session.setActivityState(ChatActivityState::idle);
    if (requestId)
        answer(*requestId, PermissionDecision::deny(QStringLiteral("User dismissed the question")),
               std::nullopt);
    m_session.m_transcript.addSystemMessage(
        QStringLiteral("Question dismissed. Claude may not have the information it needs to proceed."));
    m_session.updateComposerStatus();
    m_session.announceReady();
    return true;
}

// Hands the entry over and forgets it, so a second call with the same tool use id returns nullopt.
std::optional<PermissionBroker::GatedTool> PermissionBroker::takeGatedTool(const QString &toolUseId)
{
    auto gated = m_permissionGatedTools.find(toolUseId);
    if (gated == m_permissionGatedTools.end())
        return std::nullopt;
    GatedTool tool = gated->second;
    m_permissionGatedTools.erase(gated);
    return tool;
}

// Marks the open cards complete in place; it neither saves them nor takes them off the list. The
// result says whether a card changed.
bool PermissionBroker::expirePendingMessages()
{
    bool expired = false;
    for (const store::Ref<Message> &message : m_pendingPermissionMessages) {
        if (!message->isComplete()) {
            message->setIsComplete(true);
            expired = true;
        }
    }
    return expired;
}

// Drops the waiting state without answering the agent, announcing a change or closing windows.
// Session approvals, gated tools and the list of cards are left as they were.
void PermissionBroker::clearPending()
{
    m_pendingRequests.clear();
    m_pendingQuestion.reset();
    m_pendingQuestionRequestId.reset();
    m_questionDraft = {};
}

void PermissionBroker::closeFloatingPrompt(const QString &key)
{
    auto found = m_floatingPromptControllers.find(key);
    if (found == m_floatingPromptControllers.end())
        return;
    // The window leaves the map before close() runs, so a call that comes back here for the same
    // key meanwhile finds nothing, and `found` is not used after it could have gone stale.
    std::unique_ptr<PromptWindow> window = std::move(found->second);
    m_floatingPromptControllers.erase(found);
    if (window)
        window->close();
}

void PermissionBroker::closeFloatingPromptWindows()
{
    // Moved out first, so that a change to the member while a window closes cannot disturb the
    // loop. clear() follows because a moved-from container is not guaranteed to be empty.
    auto windows = std::move(m_floatingPromptControllers);
    m_floatingPromptControllers.clear();
    for (auto &[key, window] : windows)
        if (window)
            window->close();
}

} // namespace corvane
