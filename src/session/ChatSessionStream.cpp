// The session's side of the agent's stream: every event becomes stored messages.

#include "model/Chat.h"
#include "model/Message.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "session/SessionNotifier.h"
#include "session/SessionText.h"

#include <QJsonDocument>
#include <QStringList>

#include <array>
#include <utility>

namespace corvane {

namespace {

// Turns the agent's events into transcript rows and keeps the chat's activity state in step with
// them. A turn starts in sendTurn; text then streams into an open response, each visible tool call
// closes that response and adds a row or a subagent card, and the tool's result completes it.
// handleComplete or handleError ends the turn and clears what is still open, while handleReady
// marks the agent as ready for the next one. The plan is offered text and tool calls before the
// transcript is, and may keep a tool call hidden. Chats in the coordinator role also report
// readiness, completion and failure to the coordinator bridge.
const QString kAgentTool = QStringLiteral("Agent");

// Sorts errors by searching the message for known phrases; a single hit anywhere is enough, so
// "Request failed: 401" counts.
bool isAuthenticationError(const QString &description)
{
    static const std::array<const char *, 17> phrases {
        "not logged in",
        "login required",
        "authentication",
        "unauthorized",
        "auth token",
        "expired token",
        "invalid token",
        "api key",
        "please login",
        "log in",
        "unauthenticated",
        "401",
        "credential",
        "access denied",
        "invalid api key",
        "ANTHROPIC_API_KEY",
        "could not find api key",
    };
    const QString lowered = description.toLower();
    // The phrases are lowered as well, because one of them is written in capitals and could never
    // match the lowered text.
    for (const char *phrase : phrases)
        if (lowered.contains(QString::fromLatin1(phrase).toLower()))
            return true;
    return false;
}

// The part of a row that shows a tool's output, on a line of its own. Output of 250 characters
// becomes the first 200 and "...", output of exactly 200 stays whole, and empty output adds not
// even the line break.
QString outputSuffix(const QString &output)
{
    if (output.isEmpty())
        return {};
    if (session_text::length(output) <= 200)
        return QLatin1Char('\n') + output;
    return QLatin1Char('\n') + session_text::left(output, 200) + QStringLiteral("...");
}

// Lists the names of the arguments for the log, such as ["command", "timeout"], and leaves out
// their values.
QString quotedKeys(const QJsonObject &input)
{
    QStringList keys;
    for (const QString &key : input.keys())
        keys << QLatin1Char('"') + key + QLatin1Char('"');
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<QByteArray> jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An ordinary tool row: the name, and the first of the command, file or pattern it works on.
QString toolContent(const QString &name, const QJsonObject &input)
{
    // The order sets the precedence: a search with both a file_path "src" and a pattern "foo" is
    // shown with "src". A value that is not a string is passed over.
    for (const char *key : { "command", "file_path", "pattern" }) {
        const QJsonValue value = input.value(QLatin1String(key));
        if (value.isString())
            return name + QStringLiteral(": ") + value.toString();
    }
    return name;
}

// Only Write and Edit rows keep their full input; for other tools the row's text is all that is
// stored.
std::optional<QByteArray> toolMetadata(const QString &name, const QJsonObject &input)
{
    if (name == QLatin1String("Write") || name == QLatin1String("Edit"))
        return jsonBytes(input);
    return std::nullopt;
}

} // namespace

// An empty session id leaves the stored one in place, while the agent type is written each time.
void ChatSession::handleInitialized(const AgentSessionInfo &info)
{
    log(QStringLiteral(" SDK initialized: model=%1, session=%2").arg(info.model, info.sessionId));
    if (const store::Ref<Chat> chatRecord = chat()) {
        if (!info.sessionId.isEmpty())
            chatRecord->setClaudeSessionId(info.sessionId);
        chatRecord->setAgentTypeRaw(rawValue(info.agentType));
        m_transcript.save(QStringLiteral("handleInitialized"));
    }
    announceInitialized(info);
}

// The adapter is tested first because the last condition calls it. Beyond the ready flag, a turn
// must not start during a stop, a running turn, or while the user still owes a permission, an
// answer or a plan decision.
bool ChatSession::isReadyForTurn() const
{
    return m_adapter && m_isClaudeReady.peek() && !m_isStopping.peek()
        && m_activityState.peek() != ChatActivityState::processing
        && m_activityState.peek() != ChatActivityState::waitingForPermission
        && !m_permissions.hasPendingRequests() && !m_permissions.hasPendingQuestion()
        && !m_plan.peekPlanState().isAwaitingApproval && m_adapter->acceptsTurn();
}

// False means that the message was neither stored nor sent, so the caller still has it in hand.
bool ChatSession::sendTurn(const store::Ref<Message> &userMessage, const QList<Attachment> &attachments)
{
    if (!isReadyForTurn()) {
        log(QStringLiteral(" turn not sent: the agent is not ready for one"));
        return false;
    }
    // Stored before it is sent, so that the user's message stands ahead of whatever the agent
    // replies.
    m_transcript.appendMessage(userMessage);
    m_adapter->send(userMessage->content(), attachments);
    return true;
}

// Has three outcomes. With nothing left for the user to decide, the chat becomes idle and ready.
// With a decision open and the process gone, the stale state is cleaned up, as nobody is left to
// receive the answer. With a decision open and the process alive, the event is ignored and the
// prompt stays.
void ChatSession::handleReady()
{
    // Without an adapter this is false, so a missing adapter is not taken for a process that
    // exited.
    const bool processEnded = m_adapter && !m_adapter->hasRunningProcess();
    if (!m_permissions.hasPendingRequests() && !m_permissions.hasPendingQuestion()
        && !m_plan.peekPlanState().isAwaitingApproval) {
        log(QStringLiteral(" agentDidBecomeReady"));
        endStopping();
        m_isClaudeReady.set(true);
        setActivityState(ChatActivityState::idle);
        m_transcript.removeInitializingIndicator();
        if (processEnded) {
            // The process is gone: nothing it started can still be running.
            m_transcript.removeThinkingMessage();
            m_transcript.completeOpenToolMessages();
            m_transcript.closeResponseMessage();
            m_transcript.completeSubagentCards();
            forgetTurnTools();
            // The queued save is dropped in favour of one right now that includes the rows
            // completed above.
            m_transcript.cancelPendingSave();
            m_transcript.save(QStringLiteral("handleReady"));
        }
        updateComposerStatus();

        if (m_pendingMigrationPrompt && m_adapter) {
            // Taken out and cleared before it is sent, so the next ready event cannot replay the
            // transcript a second time.
            const QString prompt = *m_pendingMigrationPrompt;
            m_pendingMigrationPrompt.reset();
            const store::Ref<Chat> chatRecord = chat();
            const std::optional<QString> newSession
                = chatRecord ? chatRecord->claudeSessionId() : std::nullopt;
            const std::optional<QString> previous
                = chatRecord ? chatRecord->previousClaudeSessionId() : std::nullopt;
            if (chatRecord) {
                // The stored flag is cleared and saved together with the prompt's use, so the
                // record no longer calls for a migration.
                chatRecord->setPendingProfileMigration(false);
                m_transcript.save(QStringLiteral("handleReady"));
            }
            // Shows the first 8 characters of each id: "abcdef123456" gives "Session migrated to
            // abcdef12….". An absent or empty previous id leaves the second sentence out.
            QString note = QStringLiteral("Session migrated to ")
                + (newSession ? session_text::left(*newSession, 8) + QStringLiteral("…")
                              : QStringLiteral("(unknown)"))
                + QLatin1Char('.');
            if (previous && !previous->isEmpty())
                note += QStringLiteral(" Previous: ") + session_text::left(*previous, 8)
                    + QStringLiteral("….");
            m_transcript.addSystemMessage(note);
            log(QStringLiteral(" profile migration: sending seed prompt (%1 chars) to new session %2")
                    .arg(session_text::logLength(prompt))
                    .arg(newSession.value_or(QString())));
            // Goes directly to the adapter and not through sendTurn, so the long seed text does
            // not appear in the transcript as a user message.
            m_adapter->send(prompt, {});
        }

        if (const store::Ref<Chat> chatRecord = chat();
            chatRecord && chatRecord->agentRole() == ChatAgentRole::coordinator) {
            if (CoordinatorBridge *bridge = m_registry.environment().coordinator) {
                // The id is copied into the task, which therefore does not depend on this call's
                // locals.
                const QUuid id = chatId;
                later([bridge, id](ChatSession &) { bridge->coordinatorSessionDidBecomeReady(id); });
            }
        }
        announceReady();
        return;
    }
    if (processEnded) {
        log(QStringLiteral(" agentDidBecomeReady (process exited, cleaning up stale state)"));
        endStopping();
        cleanupOnInterrupt();
        m_isClaudeReady.set(true);
        updateComposerStatus();
        return;
    }
    log(QStringLiteral(" agentDidBecomeReady (ignored, pending prompt)"));
}

void ChatSession::handleError(const AgentError &error)
{
    const QString description = error.localizedDescription();
    // The description can carry the tool's own output: the log gets its size.
    log(QStringLiteral(" didFail: %1 code %2 (%3 chars)")
            .arg(error.domain)
            .arg(error.code)
            .arg(description.size()));
    // Such an error only adds a row: the thinking row, activity state, plan and prompts must
    // survive, since the turn goes on.
    if (error.keepsTurn) {
        // Only a request was refused; the turn that runs keeps its state.
        m_transcript.appendMessage(m_transcript.makeMessage(MessageRole::system, QStringLiteral("Error: ") + description,
                                                            MessageContentType::error, std::nullopt, std::nullopt,
                                                            true));
        return;
    }
    // Counts only the errors that end a turn; the refusals handled above have returned by now.
    ++m_failureCount;
    endStopping();
    m_transcript.removeThinkingMessage();
    m_transcript.removeInitializingIndicator();
    // A sign-in problem gets its own content type, which sets it apart from other failures in the
    // transcript. The text is the same for both.
    m_transcript.appendMessage(m_transcript.makeMessage(
        MessageRole::system, QStringLiteral("Error: ") + description,
        isAuthenticationError(description) ? MessageContentType::authError : MessageContentType::error,
        std::nullopt, std::nullopt, true));
    setActivityState(ChatActivityState::idle);
    // The failed turn takes its plan and its open prompts with it; left behind, they would keep
    // isReadyForTurn false.
    m_plan.resetIfActive();
    clearPendingPrompts();
    updateComposerStatus();
    if (const store::Ref<Chat> chatRecord = chat();
        chatRecord && chatRecord->agentRole() == ChatAgentRole::coordinator) {
        if (CoordinatorBridge *bridge = m_registry.environment().coordinator) {
            const QUuid id = chatId;
            // Bridge, id and description are captured by value, as the task may run after this
            // method has returned.
            later([bridge, id, description](ChatSession &) { bridge->coordinatorSessionDidFail(id, description); });
        }
    }
    announceFailed();
}

void ChatSession::handleStatus(const std::optional<QString> &status)
{
    log(QStringLiteral(" didChangeStatus: ") + status.value_or(QStringLiteral("nil")));
}

void ChatSession::didUpdateRetryState(const std::optional<QString> &state)
{
    log(QStringLiteral(" didUpdateRetryState: %1")
            .arg(state ? QStringLiteral("retrying") : QStringLiteral("clear")));
    // Empty or blank text removes the notice just as nullopt does, so no empty notice is shown.
    if (state && !state->trimmed().isEmpty())
        m_transcript.showNotice(state->trimmed());
    else
        m_transcript.removeNotice();
}

void ChatSession::handleText(const QString &text)
{
    log(QStringLiteral(" didReceiveText: len=%1, hasExistingResponse=%2")
            .arg(session_text::logLength(text))
            .arg(session_text::boolText(m_transcript.currentResponseMessage() != nullptr)));
    // Text after a tool call is a block of its own: where it joins earlier text (the plan's, or a
    // reply that a hidden plan tool left open) it starts a new paragraph.
    const bool newBlock = std::exchange(m_toolCalledSinceText, false);
    m_plan.appendText(text, newBlock);
    m_transcript.streamText(text, newBlock);
}

void ChatSession::handleToolStarted(const QString &name, const QString &toolUseId, const QJsonObject &input)
{
    log(QStringLiteral(" didStartTool: %1, toolUseId=%2, inputKeys=%3")
            .arg(name, toolUseId, quotedKeys(input)));
    // Set before the plan gets a chance to hide the tool, so text that follows a hidden tool
    // starts a new paragraph too.
    m_toolCalledSinceText = true;
    if (m_plan.handlePlanTool(name, input)) {
        log(QStringLiteral(" plan tool handled: ") + name);
        return;
    }
    const QString caller = QStringLiteral("handleToolStarted");
    // Closing the reply makes later text start a new message below the tool's row. Hidden plan
    // tools have returned already and leave the reply open.
    if (m_transcript.currentResponseMessage()) {
        m_transcript.closeResponseMessage();
        m_transcript.save(caller);
    }
    // An ordinary tool's row is both the current row and filed under its tool use id, so it can be
    // found either way. Both are set before the row is appended.
    if (name != kAgentTool) {
        const store::Ref<Message> row = m_transcript.makeMessage(
            MessageRole::tool, toolContent(name, input), MessageContentType::toolStart, name, toolMetadata(name, input));
        m_transcript.setCurrentToolMessage(row);
        m_transcript.rememberToolRow(toolUseId, row);
        m_transcript.appendMessage(row);
        return;
    }

    const QJsonValue typeValue = input.value(QLatin1String("subagent_type"));
    // A missing type, or one that is not a string, falls back to the tool's own name, so the card
    // is never without a label.
    const QString subagentType = typeValue.isString() ? typeValue.toString() : kAgentTool;
    // The short description is preferred and the prompt is the fallback; with neither, the card
    // starts empty.
    QString content;
    if (input.value(QLatin1String("description")).isString())
        content = input.value(QLatin1String("description")).toString();
    else if (input.value(QLatin1String("prompt")).isString())
        content = input.value(QLatin1String("prompt")).toString();
    QJsonObject subagent { { QStringLiteral("tool_use_id"), toolUseId },
                           { QStringLiteral("subagent_type"), subagentType } };
    // The metadata keeps at most 200 characters of the prompt, and no prompt key at all when the
    // input has none.
    if (input.value(QLatin1String("prompt")).isString())
        subagent.insert(QStringLiteral("prompt"),
                        session_text::left(input.value(QLatin1String("prompt")).toString(), 200));
    const store::Ref<Message> card = m_transcript.makeMessage(MessageRole::tool, content,
                                                              MessageContentType::subagentCard, subagentType,
                                                              jsonBytes(subagent));
    // Cards are filed by tool use id and do not become the current tool row, so several subagents
    // can be open while other tools run.
    m_transcript.addSubagentCard(toolUseId, card);
    m_transcript.appendMessage(card);
    log(QStringLiteral(" subagent started: type=%1, toolUseId=%2").arg(subagentType, toolUseId));
}

// A result is offered in a fixed order to the hidden plan tool, the subagent cards, the tools that
// waited for permission, and last the current tool row. The first that claims it ends the search,
// so a subagent's output cannot land in an ordinary row.
void ChatSession::handleToolFinished(const QString &toolUseId, const QString &output)
{
    const store::Ref<Message> currentTool = m_transcript.currentToolMessage();
    log(QStringLiteral(" didReceiveToolResult: %1, outputLen=%2, hasCurrentTool=%3")
            .arg(toolUseId)
            .arg(session_text::logLength(output))
            .arg(session_text::boolText(currentTool != nullptr)));
    m_transcript.forgetToolRow(toolUseId);
    if (const std::optional<QString> hidden = m_plan.takeHiddenToolName()) {
        log(QStringLiteral(" suppressing tool result for hidden plan tool: ") + *hidden);
        return;
    }
    const QString caller = QStringLiteral("handleToolFinished");
    if (const store::Ref<Message> card = m_transcript.takeSubagentCard(toolUseId)) {
        card->setIsComplete(true);
        // The output is appended to what the card says: "Find tests" with the result "3 found"
        // becomes two lines.
        card->setContent(card->content() + outputSuffix(output));
        m_transcript.save(caller);
        log(QStringLiteral(" subagent completed: %1, toolUseId=%2")
                .arg(card->toolName().value_or(kAgentTool), toolUseId));
        announceMessagesChanged();
        return;
    }
    if (const std::optional<PermissionBroker::GatedTool> tool = m_permissions.takeGatedTool(toolUseId)) {
        // The tool's row gave way to its permission card; an allowed tool's row comes back with
        // what it printed. A refused tool's result is only the refusal, which the card shows.
        if (tool->permissionMessage->contentType() == MessageContentType::permissionGranted)
            m_transcript.appendMessage(m_transcript.makeMessage(
                MessageRole::tool, toolContent(tool->toolName, tool->input) + outputSuffix(output),
                MessageContentType::toolComplete, tool->toolName, toolMetadata(tool->toolName, tool->input), true));
        return;
    }
    // With no current row left, a result that nobody claimed changes nothing in the transcript.
    if (currentTool) {
        // A question's call ends with a result when it was dismissed, too: only an answer is done.
        if (m_transcript.isUnansweredQuestion(*currentTool)) {
            m_transcript.completeToolRow(*currentTool);
        } else {
            currentTool->setIsComplete(true);
            currentTool->setContentType(MessageContentType::toolComplete);
            currentTool->setContent(currentTool->content() + outputSuffix(output));
        }
        m_transcript.save(caller);
        // Cleared once the row is settled, so that handleComplete does not treat it as orphaned.
        m_transcript.setCurrentToolMessage(nullptr);
        announceMessagesChanged();
    }
}

// Settles every loose end before announcing anything: open tool rows first, then the response, the
// cards, the plan and the prompts. Readiness is announced last, when isReadyForTurn no longer
// finds leftovers of this turn.
void ChatSession::handleComplete(const AgentResult &result)
{
    log(QStringLiteral(
            " didComplete: cost=$%1, resultLen=%2, hasActiveResponse=%3, hasActiveTool=%4, messages.count=%5")
            .arg(QString::asprintf("%.4f", result.cost))
            .arg(session_text::logLength(result.text))
            .arg(session_text::boolText(m_transcript.currentResponseMessage() != nullptr),
                 session_text::boolText(m_transcript.currentToolMessage() != nullptr))
            .arg(m_transcript.peekMessages().size()));
    m_transcript.removeThinkingMessage();
    if (const store::Ref<Message> tool = m_transcript.currentToolMessage()) {
        log(QStringLiteral(" completing orphaned tool message: ")
            + tool->toolName().value_or(QStringLiteral("unknown")));
        m_transcript.completeToolRow(*tool);
        m_transcript.setCurrentToolMessage(nullptr);
    }
    // The current row is only one of those that may be open; tools that ran side by side or were
    // nested can leave more. The search covers all messages and takes the tool rows still at
    // toolStart.
    for (const store::Ref<Message> &message : m_transcript.peekMessages()) {
        if (message->role() == MessageRole::tool && message->contentType() == MessageContentType::toolStart
            && !message->isComplete()) {
            log(QStringLiteral(" completing orphaned nested tool: ")
                + message->toolName().value_or(QStringLiteral("unknown")));
            m_transcript.completeToolRow(*message);
        }
    }
    if (const store::Ref<Message> response = m_transcript.currentResponseMessage()) {
        // Text that was streamed is kept, and the result's text only fills a response that stayed
        // empty; the reply would otherwise appear twice.
        if (response->content().isEmpty()) {
            response->setContent(result.text);
            log(QStringLiteral(" set empty response content from result"));
        }
        m_transcript.closeResponseMessage();
    } else if (!result.text.isEmpty()) {
        // With no response open, a result that has text becomes a finished message of its own. An
        // empty result adds no row.
        m_transcript.appendMessage(m_transcript.makeMessage(MessageRole::assistant, result.text,
                                                            MessageContentType::text, std::nullopt, std::nullopt,
                                                            true));
    }
    // The turn ended: a stop waiting for it is answered.
    endStopping();
    setActivityState(ChatActivityState::idle);
    m_transcript.completeSubagentCards();
    forgetTurnTools();
    // Comes after the rows, the response and the cards were completed, so that the flushed state
    // holds them in their final form.
    m_transcript.flushSave();
    if (m_plan.peekPlanState().isActive) {
        log(QStringLiteral(" resetting stale planState on didComplete"));
        m_plan.resetIfActive();
    }
    // Whatever the user had not yet decided belonged to the turn that just ended.
    clearPendingPrompts();
    // A turn the user interrupted ends quietly.
    if (SessionNotifier *notifier = m_registry.environment().notifier; notifier && !result.interrupted)
        notifier->notifyCompletion(m_chatName.peek(), chatId);
    updateComposerStatus();
    if (const store::Ref<Chat> chatRecord = chat();
        chatRecord && chatRecord->agentRole() == ChatAgentRole::coordinator) {
        if (CoordinatorBridge *bridge = m_registry.environment().coordinator) {
            const QUuid id = chatId;
            later([bridge, id, result](ChatSession &) { bridge->coordinatorTurnDidComplete(id, result); });
        }
    }
    announceMessagesChanged();
    announceReady();
}

void ChatSession::handleStall(double seconds)
{
    const qint64 whole = qint64(seconds);
    log(QStringLiteral(" stall detected: no activity for %1s").arg(whole));
    m_transcript.addSystemMessage(
        QStringLiteral("Claude appears unresponsive — no activity for %1s. You can press Stop to cancel.")
            .arg(whole));
    announceMessagesChanged();
}

void ChatSession::handleThinkingStarted()
{
    log(QStringLiteral(" didStartThinking"));
    m_transcript.removeInitializingIndicator();
    setActivityState(ChatActivityState::processing);
    updateComposerStatus();
    // Repeated events refresh the state above but add no second thinking row, and they leave the
    // open response alone.
    if (m_transcript.currentThinkingMessage())
        return;
    // The reply is closed first, so text that follows the thinking starts a new message instead of
    // growing the one above it.
    m_transcript.closeResponseMessage();
    m_transcript.showThinkingIndicator();
}

// Progress is only logged, and only while the current tool row is unfinished; reports that come in
// later are dropped.
void ChatSession::handleToolProgress(const QString &toolName, double elapsedSeconds)
{
    if (const store::Ref<Message> tool = m_transcript.currentToolMessage(); tool && !tool->isComplete())
        log(QStringLiteral(" toolProgress: %1 %2").arg(toolName, QString::asprintf("%.1fs", elapsedSeconds)));
}

} // namespace corvane
