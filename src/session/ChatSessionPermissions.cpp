// Permission requests and questions: approved at once, or put to the user and answered later.

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/UserDefaults.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "session/SessionNotifier.h"
#include "session/SessionPermissionRules.h"
#include "session/SessionText.h"

#include <QJsonDocument>

namespace corvane {

namespace {

// Decides what happens when the agent asks for permission or puts a question to the user. A
// permission request is answered at once if the permission mode or an earlier session approval
// covers it; otherwise it waits in m_pendingRequests while a card in the transcript stands for it.
// Approval, denial and cancellation each settle that card, remove the request, and move the
// activity state on once no request is left. Questions do not share that map: a single slot holds
// the current one, with its request id. Prompts are opened from tasks given to later(), and go to
// the UI handler if there is one, else to a floating prompt.
QString scopeName(PermissionScope scope)
{
    return scope == PermissionScope::session ? QStringLiteral("session") : QStringLiteral("once");
}

// Ties a card to its request through the request_id that showPermissionForRequest writes into the
// metadata. Missing metadata, JSON that is not an object and an id that is not a string all count
// as no match.
bool messageMatchesRequest(const Message &message, const QString &requestId)
{
    const std::optional<QByteArray> metadata = message.metadata();
    if (!metadata)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*metadata);
    if (!document.isObject())
        return false;
    const QJsonValue id = document.object().value(QLatin1String("request_id"));
    return id.isString() && id.toString() == requestId;
}

} // namespace

// A running adapter has the last word on the mode; without one the session's configured defaults
// are read, and only then the global setting.
PermissionMode ChatSession::effectivePermissionMode() const
{
    if (m_adapter)
        return m_adapter->permissionMode();
    if (UserDefaults *defaults = m_registry.environment().defaults)
        return permission_mode::current(*defaults);
    return permission_mode::current();
}

// Without an adapter the answer is dropped without a word, while the callers still update the
// cards and the state.
void ChatSession::answer(const QString &requestId, const PermissionDecision &decision,
                         const std::optional<QJsonObject> &updatedInput)
{
    if (m_adapter)
        m_adapter->respondToPermission(requestId, decision, updatedInput);
}

// Tries the mode first, then the session approvals, and only then bothers the user. The two
// automatic paths return before any state changes, so they leave no pending request and no card
// behind.
void ChatSession::didRequestPermission(const AgentPermissionRequest &request)
{
    log(QStringLiteral(" didRequestPermission: tool=%1, requestId=%2")
            .arg(request.toolName, request.requestId));
    const PermissionMode mode = effectivePermissionMode();
    if (mode != PermissionMode::ask
        && SessionPermissionRules::modeAllowsAutoApproval(mode, request.toolName, request.toolInput,
                                                          workingDirectory)) {
        log(QStringLiteral(" auto-approving %1 (permission mode: %2)")
                .arg(request.toolName,
                     mode == PermissionMode::acceptAll ? QStringLiteral("Bypass Permissions")
                                                       : QStringLiteral("Auto Accept Edits")));
        // The tool's own input goes back as the updated input, which lets the tool run with its
        // arguments unchanged.
        answer(request.requestId, PermissionDecision::allow(), request.toolInput);
        return;
    }
    // A session approval never reaches into a protected folder.
    if (m_sessionApprovedTools.contains(request.toolName)
        && !SessionPermissionRules::touchesProtectedPath(request.toolName, request.toolInput,
                                                         workingDirectory)) {
        log(QStringLiteral(" auto-approving %1 (session-approved)").arg(request.toolName));
        answer(request.requestId, PermissionDecision::allow(), request.toolInput);
        return;
    }
    // Only the first waiting request has to take the thinking row down; approval brings it back
    // when the last one is settled.
    if (m_pendingRequests.empty())
        removeThinkingMessage();
    setActivityState(ChatActivityState::waitingForPermission);
    // Filed before anything is shown, because the approval handler looks the request up here by
    // its id. A second request with the same id replaces the first.
    m_pendingRequests[request.requestId] = request;
    requestsDidChange();
    // While a plan is active its exit has its own handling and gets no card here, though the
    // request stays among the pending ones.
    if (request.toolName == QLatin1String("ExitPlanMode") && m_planState.isActive) {
        handleExitPlanModeRequest(request);
        return;
    }
    showPermissionForRequest(request);
    updateComposerStatus();
}

void ChatSession::showPermissionForRequest(const AgentPermissionRequest &request)
{
    // The card takes the place of its tool's row: the row of the request's tool use when it is
    // known, else the current row of a tool of that name.
    QString toolUseId = request.toolUseId;
    store::Ref<Message> replaced;
    if (auto row = m_toolMessagesByUseId.find(toolUseId); row != m_toolMessagesByUseId.end())
        replaced = row->second;
    // The fallback needs the same tool name, so a request for one tool never removes the row of
    // another.
    if (!replaced && m_currentToolMessage && m_currentToolMessage->toolName() == request.toolName) {
        replaced = m_currentToolMessage;
        // A request without a tool use id borrows the one its row is filed under, so that the gate
        // entry below still gets a key.
        for (const auto &[id, message] : m_toolMessagesByUseId)
            if (toolUseId.isEmpty() && message == replaced)
                toolUseId = id;
    }
    if (replaced) {
        if (replaced == m_currentToolMessage)
            m_currentToolMessage = nullptr;
        // Erased by row and not by id, as the fallback may have picked a row that is filed under
        // another id. No entry may go on pointing at the dropped message.
        std::erase_if(m_toolMessagesByUseId, [&](const auto &entry) { return entry.second == replaced; });
        dropMessage(replaced, QStringLiteral("showPermissionForRequest"));
    }
    QJsonObject metadata = request.toolInput;
    // Inserted after the tool's input was copied, so it wins over an input key of the same name;
    // the card could not be found again otherwise.
    metadata.insert(QStringLiteral("request_id"), request.requestId);
    const PermissionRequest described { request.toolName, request.toolInput, QString() };
    const store::Ref<Message> message = makeMessage(MessageRole::tool, described.displayDescription(),
                                                    MessageContentType::permissionRequest, request.toolName,
                                                    QJsonDocument(metadata).toJson(QJsonDocument::Compact));
    m_pendingPermissionMessages.push_back(message);
    requestsDidChange();
    // Remembers what the card stands in for under the tool use id. With no id known there is
    // nothing to file it under, and the card stands alone.
    if (!toolUseId.isEmpty())
        m_permissionGatedTools[toolUseId] = { message, request.toolName, request.toolInput };
    appendMessage(message);
    if (SessionNotifier *notifier = m_registry.environment().notifier)
        notifier->notifyPermissionNeeded(m_chatName.peek(), chatId, request.toolName);
    // The request is captured by value, because the reference passed in may be gone when the task
    // runs. A UI handler takes the request over completely; the floating prompt is only for
    // sessions without one, and an older prompt under the same id is closed before it is replaced.
    later([request](ChatSession &session) {
        emit session.permissionRequested(request);
        if (ChatSessionUIHandler *handler = session.uiHandler()) {
            handler->sessionDidRequestPermission(session, request);
            return;
        }
        session.closeFloatingPrompt(request.requestId);
        if (FloatingPromptPresenter *prompts = session.registry().environment().prompts)
            session.m_floatingPromptControllers[request.requestId]
                = prompts->presentPermission(session, request);
    });
}

// Settles the first open card that carries the request id and stops there. Its text stays as it
// was when content is nullopt. No matching card is no error: nothing is saved then.
void ChatSession::completeMatchingPermissionMessage(const QString &requestId, MessageContentType type,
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
        save(caller);
        break;
    }
    // Removes every finished card from the list, and erase_if returns how many went, so observers
    // are told only of a real change.
    if (std::erase_if(m_pendingPermissionMessages, [](const store::Ref<Message> &m) { return m->isComplete(); }))
        requestsDidChange();
}

// Needs a pending request: an unknown id is logged and nothing is answered, so a second click on
// the same prompt has no effect.
void ChatSession::handlePermissionApproval(const QString &requestId, PermissionScope scope)
{
    log(QStringLiteral(" handlePermissionApproval: requestId=%1, scope=%2").arg(requestId, scopeName(scope)));
    auto found = m_pendingRequests.find(requestId);
    if (found == m_pendingRequests.end()) {
        log(QStringLiteral(" WARNING: no pending request for ") + requestId);
        return;
    }
    // A copy, since the map entry is erased further down while its tool name and input are needed
    // for the approval and the answer.
    const AgentPermissionRequest request = found->second;
    if (scope == PermissionScope::session)
        m_sessionApprovedTools.insert(request.toolName);
    answer(requestId, PermissionDecision::allow(), request.toolInput);
    completeMatchingPermissionMessage(requestId, MessageContentType::permissionGranted, std::nullopt,
                                      QStringLiteral("handlePermissionApproval"));
    m_pendingRequests.erase(requestId);
    requestsDidChange();
    // With two requests waiting, approving one leaves the chat in waitingForPermission; the second
    // approval returns it to processing.
    if (m_pendingRequests.empty()) {
        setActivityState(ChatActivityState::processing);
        showThinkingIndicator();
    }
    updateComposerStatus();
    later([requestId](ChatSession &session) { session.closeFloatingPrompt(requestId); });
    announceMessagesChanged();
}

// Unlike an approval, a denial is answered even if no pending request has this id. The notice then
// names the tool as "Tool".
void ChatSession::handlePermissionDenial(const QString &requestId)
{
    log(QStringLiteral(" handlePermissionDenial: requestId=") + requestId);
    answer(requestId, PermissionDecision::deny(QStringLiteral("User denied")), std::nullopt);
    completeMatchingPermissionMessage(requestId, MessageContentType::permissionDenied, std::nullopt,
                                      QStringLiteral("handlePermissionDenial"));
    QString toolName = QStringLiteral("Tool");
    if (auto found = m_pendingRequests.find(requestId); found != m_pendingRequests.end()) {
        // The name is copied out before the erase, which invalidates the iterator.
        toolName = found->second.toolName;
        m_pendingRequests.erase(found);
        requestsDidChange();
    }
    addSystemMessage(QStringLiteral("Permission denied for %1.").arg(toolName));
    if (m_pendingRequests.empty())
        setActivityState(ChatActivityState::processing);
    updateComposerStatus();
    later([requestId](ChatSession &session) { session.closeFloatingPrompt(requestId); });
    announceMessagesChanged();
}

// Sends no answer to the agent. An id that is no longer pending is ignored, so a cancellation
// arriving after the user's decision cannot overwrite the card.
void ChatSession::handlePermissionCancelled(const QString &requestId)
{
    log(QStringLiteral(" didCancelPermissionRequest: ") + requestId);
    if (m_pendingRequests.erase(requestId) == 0)
        return;
    requestsDidChange();
    completeMatchingPermissionMessage(requestId, MessageContentType::permissionDenied,
                                      QStringLiteral("Request cancelled"),
                                      QStringLiteral("handlePermissionCancelled"));
    if (m_pendingRequests.empty())
        setActivityState(ChatActivityState::processing);
    later([requestId](ChatSession &session) { session.closeFloatingPrompt(requestId); });
    announceMessagesChanged();
}

// Applies a mode to requests that are already waiting; those it does not cover stay open for the
// user.
void ChatSession::autoApprovePendingRequests(PermissionMode mode)
{
    QStringList approved;
    // The ids are collected first because handlePermissionApproval erases from this map, which
    // would break a loop running over it.
    for (const auto &[id, request] : m_pendingRequests)
        if (SessionPermissionRules::modeAllowsAutoApproval(mode, request.toolName, request.toolInput,
                                                           workingDirectory))
            approved << id;
    // Scope once, so the mode leaves no session approvals behind that would outlast it.
    for (const QString &id : approved)
        handlePermissionApproval(id, PermissionScope::once);
}

// There is one slot for questions: a new call replaces the questions and the id of the one before.
// The notification shows the first question, or the word "Question" when the list is empty.
void ChatSession::didAskUserQuestion(const QList<AgentQuestion> &questions, const QString &requestId)
{
    log(QStringLiteral(" didAskUserQuestion: %1 question(s), requestId=%2")
            .arg(questions.size())
            .arg(requestId));
    removeThinkingMessage();
    setActivityState(ChatActivityState::waitingForPermission);
    m_pendingQuestion = questions;
    m_pendingQuestionRequestId = requestId;
    questionDidChange();
    if (SessionNotifier *notifier = m_registry.environment().notifier)
        notifier->notifyQuestionAsked(
            m_chatName.peek(), chatId, questions.isEmpty() ? QStringLiteral("Question") : questions.first().question);
    updateComposerStatus();
    later([questions](ChatSession &session) {
        emit session.questionsAsked(questions);
        if (ChatSessionUIHandler *handler = session.uiHandler()) {
            handler->sessionDidAskQuestions(session, questions);
            return;
        }
        // The fixed key allows one floating question prompt at a time, so the former one is closed
        // first.
        session.closeFloatingPrompt(QStringLiteral("question"));
        if (FloatingPromptPresenter *prompts = session.registry().environment().prompts)
            session.m_floatingPromptControllers[QStringLiteral("question")]
                = prompts->presentQuestions(session, questions);
    });
}

void ChatSession::handleQuestionAnswer(const QString &answerText)
{
    log(QStringLiteral(" handleQuestionAnswer: %1 chars").arg(session_text::length(answerText)));
    // Copied before the slot is cleared; the answer below still needs the id.
    const std::optional<QString> requestId = m_pendingQuestionRequestId;
    m_pendingQuestion.reset();
    m_pendingQuestionRequestId.reset();
    questionDidChange();
    closeFloatingPrompt(QStringLiteral("question"));
    // The user's reply travels as the message of a deny decision, which is how the text gets back
    // to the agent here.
    if (requestId)
        answer(*requestId, PermissionDecision::deny(answerText), std::nullopt);
    setActivityState(ChatActivityState::processing);
    showThinkingIndicator();
    updateComposerStatus();
    announceMessagesChanged();
}

// Ends in idle and announces readiness, where an answered question goes back to processing. The
// agent still gets a denial, so its request does not stay open.
void ChatSession::handleQuestionCancel()
{
    log(QStringLiteral(" handleQuestionCancel"));
    const std::optional<QString> requestId = m_pendingQuestionRequestId;
    m_pendingQuestion.reset();
    m_pendingQuestionRequestId.reset();
    questionDidChange();
    closeFloatingPrompt(QStringLiteral("question"));
    setActivityState(ChatActivityState::idle);
    if (requestId)
        answer(*requestId, PermissionDecision::deny(QStringLiteral("User dismissed the question")),
               std::nullopt);
    addSystemMessage(
        QStringLiteral("Question dismissed. Claude may not have the information it needs to proceed."));
    updateComposerStatus();
    announceReady();
}

} // namespace corvane
