#pragma once

#include "agent/AgentAdapter.h"
#include "agent/AgentStreamDelegate.h"
#include "platform/WeakRef.h"
#include "model/Message.h"
#include "model/PermissionRequest.h"
#include "model/PlanState.h"
#include "platform/Clock.h"
#include "platform/ObservableSource.h"
#include "platform/ObservedValue.h"
#include "platform/store/ModelContainer.h"
#include "session/ChatActivityState.h"
#include "session/ChatComposer.h"
#include "session/ChatSessionUIHandler.h"
#include "session/ChatTranscriptWriter.h"
#include "session/FloatingPromptPresenter.h"
#include "session/PermissionBroker.h"
#include "session/PlanModeController.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Chat;
class Clock;
class Message;
class SessionManager;
class TimerHandle;

// The live controller of one chat whose agent runs or is about to run: the adapter's stream
// delegate, which turns the stream's events into the work of the parts it owns (the transcript
// writer, the permission broker and the plan-mode controller) and keeps the activity and composer
// state they share. Main thread only; created and owned by the session registry, which
// hands out QPointers to it. Every state a view reads is observable (its getter registers with
// trackAccess) and the session's events are Qt signals, emitted in the same later turn in which the
// UI handler hears of them.
class ChatSession
    : public QObject
    , public AgentStreamDelegate
{
    Q_OBJECT
public:
    // Saves of streamed text are at most this far apart.
    static constexpr qint64 saveThrottleMs = ChatTranscriptWriter::saveThrottleMs;
    // A failed save is logged at most once in this interval.
    static constexpr qint64 saveErrorLogIntervalMs = ChatTranscriptWriter::saveErrorLogIntervalMs;
    // The plan file read at "ExitPlanMode" is at most this large.
    static constexpr qint64 maxPlanFileBytes = PlanModeController::maxPlanFileBytes;
    // How long a stopped tool has to answer the interrupt before its process group is ended.
    static constexpr qint64 stopGraceMs = 10000;

    ChatSession(const QUuid &chatId, const QString &chatName, const QString &workingDirectory,
                std::shared_ptr<store::ModelContainer> modelContainer, SessionManager &registry);
    ~ChatSession() override;

    // Identity and surroundings.
    const QUuid chatId;
    const QString workingDirectory;
    // The chat's display name; follows a rename of the chat.
    QString chatName() const { return m_chatName.get(); }
    void setChatName(const QString &name) { m_chatName.set(name); }
    // Takes the name of the chat record as the session's context now sees it.
    void refreshChatName();
    store::ModelContext &modelContext() { return *m_modelContext; }
    SessionManager &registry() const { return m_registry; }
    QString logPrefix() const;

    // The chat record, looked up once in the session's own context; null while there is none.
    store::Ref<Chat> chat();

    // The running agent; set by the chat view when it launches it. The session owns it.
    AgentAdapter *adapter() const { return m_adapter.get(); }
    void setAdapter(std::unique_ptr<AgentAdapter> adapter);
    std::unique_ptr<AgentAdapter> takeAdapter();

    ChatSessionUIHandler *uiHandler() const { return m_uiHandler.get(); }
    void setUIHandler(ChatSessionUIHandler *handler) { m_uiHandler = handler; }
    void setComposer(ChatComposer *composer) { m_composer = composer; }
    const ComposerStatus &composerStatus() const { return m_composerStatus.get(); }

    // The transcript entries appended during this session's life, in append order.
    const std::vector<store::Ref<Message>> &messages() const { return m_transcript.messages(); }
    store::Ref<Message> currentThinkingMessage() const { return m_transcript.currentThinkingMessage(); }
    store::Ref<Message> currentToolMessage() const { return m_transcript.currentToolMessage(); }
    store::Ref<Message> currentResponseMessage() const { return m_transcript.currentResponseMessage(); }
    void clearCurrentMessages() { m_transcript.clearCurrentMessages(); }

    bool isClaudeReady() const { return m_isClaudeReady.get(); }
    void setClaudeReady(bool ready) { m_isClaudeReady.set(ready); }
    // Failures of the agent reported so far, each with its error row: a start that bumps it has
    // failed at once and said so.
    int failureCount() const { return m_failureCount; }
    bool isClaudeStarted() const { return m_isClaudeStarted.get(); }
    void setClaudeStarted(bool started) { m_isClaudeStarted.set(started); }
    // The inspector's per-session values.
    QString commitMessage() const { return m_commitMessage.get(); }
    void setCommitMessage(const QString &message) { m_commitMessage.set(message); }
    bool isPushing() const { return m_isPushing.get(); }
    void setPushing(bool pushing) { m_isPushing.set(pushing); }
    bool isPulling() const { return m_isPulling.get(); }
    void setPulling(bool pulling) { m_isPulling.set(pulling); }
    bool isGeneratingTitle() const { return m_isGeneratingTitle.get(); }
    void setGeneratingTitle(bool generating) { m_isGeneratingTitle.set(generating); }
    // The seed prompt sent once the agent of a chat moved to another profile becomes ready.
    const std::optional<QString> &pendingMigrationPrompt() const { return m_pendingMigrationPrompt; }
    void setPendingMigrationPrompt(std::optional<QString> prompt) { m_pendingMigrationPrompt = std::move(prompt); }

    ChatActivityState activityState() const { return m_activityState.get(); }
    // The agent takes a turn now: it is ready, no turn runs or waits for the user, and its tool
    // accepts one. The composer and the automation send only then.
    bool isReadyForTurn() const;
    // Stores the user's message and sends its text when the agent takes a turn now; otherwise
    // stores nothing and answers false.
    bool sendTurn(const store::Ref<Message> &userMessage, const QList<Attachment> &attachments = {});
    // Assigns the state and has the registry announce it when it changed.
    void setActivityState(ChatActivityState state);

    const std::map<QString, AgentPermissionRequest> &pendingRequests() const
    {
        return m_permissions.pendingRequests();
    }
    const std::vector<store::Ref<Message>> &pendingPermissionMessages() const
    {
        return m_permissions.pendingPermissionMessages();
    }
    const QSet<QString> &sessionApprovedTools() const { return m_permissions.sessionApprovedTools(); }
    const std::optional<QList<AgentQuestion>> &pendingQuestion() const { return m_permissions.pendingQuestion(); }
    // Whether a question waits for its answer; registers nothing.
    bool hasPendingQuestion() const { return m_permissions.hasPendingQuestion(); }
    const std::optional<QString> &pendingQuestionRequestId() const
    {
        return m_permissions.pendingQuestionRequestId();
    }
    // What the user typed and chose in the pending question's card, kept while the card is away.
    const QuestionDraft &questionDraft() const { return m_permissions.questionDraft(); }
    void setQuestionDraft(const QuestionDraft &draft) { m_permissions.setQuestionDraft(draft); }
    const PlanState &planState() const { return m_plan.planState(); }
    // Changes the plan state from outside the stream (a reset, an approval shown elsewhere).
    void editPlanState(const std::function<void(PlanState &)> &edit) { m_plan.edit(edit); }
    const std::optional<QString> &currentHiddenToolName() const { return m_plan.currentHiddenToolName(); }
    const std::optional<QString> &pendingPlanApprovalRequestId() const { return m_plan.pendingApprovalRequestId(); }
    // Closes the floating prompt windows (a chat view now shows the chat); the requests they
    // showed stay pending.
    void closeFloatingPromptWindows() { m_permissions.closeFloatingPromptWindows(); }
    bool hasFloatingPrompt(const QString &key) const { return m_permissions.hasFloatingPrompt(key); }
    int floatingPromptCount() const { return m_permissions.floatingPromptCount(); }
    bool hasPlanApprovalWindow() const { return m_plan.hasApprovalWindow(); }
    int activeSubagentCount() const { return m_transcript.activeSubagentCount(); }
    bool hasPendingSave() const { return m_transcript.hasPendingSave(); }
    // Saves of the store made so far, all and those made by the throttle (diagnostics).
    int saveCount() const { return m_transcript.saveCount(); }
    int deferredSaveCount() const { return m_transcript.deferredSaveCount(); }

    // Fills an empty transcript from the chat's stored messages, once, in the session's own
    // context: leftover thinking rows are deleted, unfinished rows marked complete, the rest in
    // time order (stable). A session that holds messages reads nothing; returns whether it read.
    bool loadStoredTranscript();
    // The same with the stored rows read on a worker thread, so that the window does not wait for
    // a long chat: until they are in, the transcript holds only what was appended meanwhile (it
    // follows them), and transcriptLoaded is emitted once they are. Returns whether a read started.
    bool startLoadingStoredTranscript();
    bool isLoadingTranscript() const { return m_transcript.isLoadingStoredTranscript(); }
    // Whether the transcript holds messages, or the read still running will bring some (leftover
    // thinking rows aside).
    bool hasTranscript() const;

    // Messages.
    void appendMessage(const store::Ref<Message> &message);
    void addSystemMessage(const QString &text);
    void showInitializingIndicator();
    void removeInitializingIndicator();
    void showThinkingIndicator();
    void removeThinkingMessage();

    // Saving: at once, through the throttle, and flushing the throttle.
    void save(const QString &caller);
    void deferredSave();
    void flushSave();
    // Why what the chat shows is not all stored (SQLite's words, or another program holding the
    // store), until it is: what was not stored waits in the session's context, which saves it
    // again by itself, or in the store's writer. Observable.
    const std::optional<QString> &saveFailure() const { return m_transcript.saveFailure(); }
    bool saveWaitsForAnotherProgram() const { return m_transcript.saveWaitsForAnotherProgram(); }

    // State.
    void cleanupOnInterrupt();
    // The first press of stop, after the interrupt went out: until the tool ends its turn or its
    // process, the chat is stopping (the composer says so and its button still stops). A tool
    // that has not answered after stopGraceMs is ended as by forceStop().
    void beginStopping();
    bool isStopping() const { return m_isStopping.get(); }
    // The second press: the tool's process group ends now (SIGTERM, then SIGKILL) and the
    // transcript says the user stopped it.
    void forceStop();
    void cleanup();
    // The "/clear" reset: ends the tool's process, forgets the chat's tool session, deletes its
    // stored messages, empties the transcript and every pending prompt, and leaves the session
    // idle and unstarted. Stores and announces nothing else.
    void resetInPlace();
    void updateComposerStatus();

    // Stream handlers (the delegate callbacks forward to these).
    void handleInitialized(const AgentSessionInfo &info);
    void handleReady();
    void handleError(const AgentError &error);
    void handleStatus(const std::optional<QString> &status);
    void handleText(const QString &text);
    void handleToolStarted(const QString &name, const QString &toolUseId, const QJsonObject &input);
    void handleToolFinished(const QString &toolUseId, const QString &output);
    void handleComplete(const AgentResult &result);
    void handleStall(double seconds);
    void handleThinkingStarted();
    void handleToolProgress(const QString &toolName, double elapsedSeconds);

    // Permission requests and questions.
    void showPermissionForRequest(const AgentPermissionRequest &request);
    void handlePermissionApproval(const QString &requestId, PermissionScope scope);
    void handlePermissionDenial(const QString &requestId);
    void handlePermissionCancelled(const QString &requestId);
    void autoApprovePendingRequests(PermissionMode mode);
    // An answer or a dismissal reaches the agent only while its question waits: one for a
    // question that has ended (stopped, the turn over) is refused and starts nothing. False then.
    bool handleQuestionAnswer(const QString &answer);
    bool handleQuestionCancel();
    // The adapter's mode, else the user's stored choice.
    PermissionMode effectivePermissionMode() const;

    // Plan mode.
    bool handlePlanTool(const QString &name, const QJsonObject &input);
    void handleExitPlanModeRequest(const AgentPermissionRequest &request);
    void handlePlanApproval();
    void handlePlanRejection();
    void notifyPlanStateChanged();
    void showPlanApprovalWindow();

    // The seed prompt that replays the end of a transcript to a fresh tool session after the
    // chat moved to another profile; nothing when the chat has no user or assistant text.
    static std::optional<QString> buildMigrationPrompt(const Chat &chat,
                                                       const std::optional<QString> &previousProfileName,
                                                       const QString &currentProfileName, int maxMessages,
                                                       int maxCharacters);

    // AgentStreamDelegate
    void didInitialize(const AgentSessionInfo &info) override { handleInitialized(info); }
    void agentDidBecomeReady() override { handleReady(); }
    void didFail(const AgentError &error) override { handleError(error); }
    void didChangeStatus(const std::optional<QString> &status) override { handleStatus(status); }
    void didReceiveText(const QString &text) override { handleText(text); }
    void didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input) override
    {
        handleToolStarted(name, toolUseId, input);
    }
    void didReceiveToolResult(const QString &toolUseId, const QString &output) override
    {
        handleToolFinished(toolUseId, output);
    }
    void didComplete(const AgentResult &result) override { handleComplete(result); }
    void didDetectStall(double seconds) override { handleStall(seconds); }
    void didStartThinking() override { handleThinkingStarted(); }
    void didUpdateRetryState(const std::optional<QString> &state) override;
    void didReceiveToolProgress(const QString &toolName, double elapsedSeconds) override
    {
        handleToolProgress(toolName, elapsedSeconds);
    }
    void didRequestPermission(const AgentPermissionRequest &request) override;
    void didCancelPermissionRequest(const QString &requestId) override
    {
        handlePermissionCancelled(requestId);
    }
    void didAskUserQuestion(const QList<AgentQuestion> &questions, const QString &requestId) override;

signals:
    // Emitted in a later main-thread turn than the change, beside the UI handler's call.
    void messagesChanged();
    void messageUpdated(const QUuid &messageId);
    void becameReady();
    void permissionRequested(const AgentPermissionRequest &request);
    void questionsAsked(const QList<AgentQuestion> &questions);
    // The pending question was set or ended (answered, dismissed, the turn stopped, ended or
    // failed, the session closed); emitted at once, so a card on screen closes with its question.
    void pendingQuestionChanged();
    void initialized(const AgentSessionInfo &info);
    void failed();
    // The stored messages a started read brought are in the transcript (emitted in a later turn,
    // beside the UI handler's sessionDidLoadTranscript).
    void transcriptLoaded();

private:
    friend class PermissionBroker;
    friend class PlanModeController;

    // The announcements of the events above, each queued for a later turn.
    void announceMessagesChanged();
    void announceMessageUpdated(const QUuid &messageId);
    void announceReady();
    void announceFailed();
    void announceInitialized(const AgentSessionInfo &info);
    void announceTranscriptLoaded();

    void log(const QString &text) const;
    Clock &clock() const;
    ChatTranscriptWriter::Hooks transcriptHooks();
    void clearPendingPrompts();
    void forgetTurnTools();
    void closeAllPrompts();
    void endStopping();
    // Runs `work` in a later main-thread turn while the session lives.
    void later(std::function<void(ChatSession &)> work);
    // Calls queued by `later` so far, and the message-updated call queued last, while it waits.
    quint64 m_laterQueued = 0;
    struct QueuedUpdate {
        QUuid messageId;
        quint64 queued = 0;
    };
    std::optional<QueuedUpdate> m_queuedUpdate;

    SessionManager &m_registry;
    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<store::ModelContext> m_modelContext;
    std::unique_ptr<AgentAdapter> m_adapter;
    WeakRef<ChatSessionUIHandler> m_uiHandler;
    WeakRef<ChatComposer> m_composer;
    ObservedValue<ComposerStatus> m_composerStatus;
    ObservedValue<QString> m_chatName;
    // The prefix of every log line (one per streamed delta), made again when the name changes.
    mutable QString m_logPrefixName;
    mutable QString m_logPrefix;
    ObservedValue<bool> m_isClaudeReady { false };
    ObservedValue<bool> m_isClaudeStarted { false };
    int m_failureCount = 0;
    bool m_toolCalledSinceText = false;
    ObservedValue<QString> m_commitMessage;
    ObservedValue<bool> m_isPushing { false };
    ObservedValue<bool> m_isPulling { false };
    ObservedValue<bool> m_isGeneratingTitle { false };
    ObservedValue<ChatActivityState> m_activityState { ChatActivityState::idle };
    ObservedValue<bool> m_isStopping { false };
    std::unique_ptr<TimerHandle> m_stopGrace;
    std::optional<QString> m_pendingMigrationPrompt;
    store::Ref<Chat> m_chat;

    ChatTranscriptWriter m_transcript;
    PermissionBroker m_permissions;
    PlanModeController m_plan;
};

} // namespace corvane
