// The chat view's agent road: starting and swapping the tool, sending a turn, the two-press stop,
// and the session's callbacks with their coalesced transcript updates.

#include "ui/chat/ChatViewController.h"

#include "agent/AgentAdapterFactory.h"
#include "agent/AgentProfile.h"
#include "automation/AutomatedAgentOrchestrator.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/MessageMetadata.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/UsageReporter.h"
#include "platform/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/AutomationRoute.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatPromptController.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/ChatSendRoad.h"
#include "ui/chat/ChatTitler.h"
#include "ui/chat/TaskMention.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/TranscriptView.h"

#include <QDebug>
#include <QFile>

namespace corvane::ui {

namespace {

void log(const QString &line)
{
    qInfo().noquote() << line;
}

// The stored user turn: the text, then one line per attachment.
QString composedContent(const QString &text, const QList<Attachment> &attachments)
{
    QStringList lines;
    if (!text.isEmpty())
        lines << text;
    // "Look" with a.png and b.pdf becomes three lines: "Look", "[Image: a.png]" and "[PDF:
    // b.pdf]". Without text the first attachment starts the content, with no empty line before it.
    for (const Attachment &attachment : attachments) {
        switch (attachment.type) {
        case AttachmentType::image:
            lines << QStringLiteral("[Image: ") + attachment.fileName + QLatin1Char(']');
            break;
        case AttachmentType::pdf:
            lines << QStringLiteral("[PDF: ") + attachment.fileName + QLatin1Char(']');
            break;
        case AttachmentType::tempFile:
            lines << QStringLiteral("[File: ") + attachment.fileName + QLatin1Char(']');
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The name is only used in the migration prompt, so a missing id, an unknown profile and a failed
// lookup all give nullopt and the launch goes on.
std::optional<QString> profileName(store::ModelContext &context, const std::optional<QUuid> &id)
{
    if (!id)
        return std::nullopt;
    try {
        if (const auto profile = context.fetchFirst(Profile::Keys::id == *id))
            return profile->name();
    } catch (const std::exception &error) {
        log(QStringLiteral("[ChatVC] Profile lookup failed: ") + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

} // namespace

// Sessions also run for chats that are not on screen. The callbacks below ask this first, so that
// such a session does not redraw or scroll the transcript of the chat being shown. Without a chat
// no session is current.
bool ChatViewController::isCurrent(const ChatSession &session) const
{
    return m_chat && session.chatId == m_chat->id();
}

// ---- starting the tool

void ChatViewController::handleCoordinatorNeedsSession(const QVariantMap &userInfo)
{
    const QUuid chatId = userInfo.value(QStringLiteral("chatId")).toUuid();
    SessionManager &registry = SessionManager::shared();
    // A missing or malformed "chatId" converts to a null id and is ignored. A chat that already
    // has a session is left alone, whatever state that session is in.
    if (chatId.isNull() || registry.existingSession(chatId) || !m_container)
        return;
    store::Ref<Chat> chat;
    try {
        chat = m_container->mainContext().fetchFirst(Chat::Keys::id == chatId);
    } catch (const std::exception &error) {
        log(QStringLiteral("[ChatVC] Coordinator lookup failed: ") + QString::fromUtf8(error.what()));
    }
    // A failed or empty lookup leaves no chat and so no directory, and the method returns before a
    // session is registered for it.
    const std::optional<QString> directory = chat ? workingDirectoryFor(chat) : std::nullopt;
    if (!directory)
        return;
    const QPointer<ChatSession> session = registry.session(chat->id(), chat->name(), *directory);
    if (!session || session->isClaudeStarted())
        return;
    log(QStringLiteral("[ChatVC] Starting the coordinator of a run in the background"));
    // The composer the chat shows later keeps the model chosen now, as when a chat is opened.
    selectInitialModel(*composerForSession(*session), *chat);
    startClaude(*session, *directory);
}

// Starts a tool process for the session: the picked model and the stored chat go into a launch
// plan, the plan's changes are written back to the chat, and a new adapter is installed and
// launched. The chat must be up to date before the call, because its stored session id feeds the
// plan.
void ChatViewController::startClaude(ChatSession &session, const QString &workingDirectory)
{
    log(QStringLiteral("[ChatVC] startClaude called, path=") + workingDirectory);
    // Started is set before the launch, not after it, so handleCoordinatorNeedsSession already
    // turns away a second start. Ready stays false for now.
    session.setClaudeReady(false);
    session.setClaudeStarted(true);
    session.clearCurrentMessages();
    session.showInitializingIndicator();
    session.updateComposerStatus();

    // Without a composer the default-constructed descriptor stands in, and its values go into the
    // plan as they are.
    ChatInputView *composer = composerFor(session.chatId);
    const AgentModelDescriptor descriptor = composer ? composer->selectedModel() : AgentModelDescriptor();
    // A chat started unseen (a run's coordinator) is read from the window's context.
    store::Ref<Chat> chat = isCurrent(session) ? m_chat : nullptr;
    if (!chat) {
        // If this lookup fails too, the chat stays null. The launch still goes ahead, with hasChat
        // false and without the chat's stored values.
        try {
            chat = m_container->mainContext().fetchFirst(Chat::Keys::id == session.chatId);
        } catch (const std::exception &error) {
            log(QStringLiteral("[ChatVC] Chat lookup failed: ") + QString::fromUtf8(error.what()));
        }
    }
    const auto workspace = chat ? chat->workspace() : nullptr;
    const auto project = workspace ? workspace->project() : nullptr;
    store::ModelContext &context = m_container->mainContext();

    // Everything is read into plain values first. The plan has to see the chat's old tool and
    // model beside the picked ones, so the chat may only be changed after planLaunch.
    LaunchInputs inputs;
    inputs.hasChat = chat != nullptr;
    inputs.modelId = descriptor.id;
    inputs.agentType = descriptor.agentType;
    inputs.storedPermissionMode = UserDefaults::standard().stringValue(QString::fromLatin1(permission_mode::defaultsKey));
    if (chat) {
        inputs.chatAgentTypeRaw = chat->agentTypeRaw();
        inputs.chatModelId = chat->modelId();
        inputs.claudeSessionId = chat->claudeSessionId();
        inputs.pendingProfileMigration = chat->pendingProfileMigration();
        // Only a coordinator's chat in a workspace gets a mode from the orchestrator; for others
        // the field keeps its default.
        if (chat->agentRole() == ChatAgentRole::coordinator && workspace)
            inputs.coordinatorMode = AutomatedAgentOrchestrator::shared().permissionMode(*workspace, context);
    }
    const LaunchPlan plan = planLaunch(inputs);

    // Up to three fields change under a single save, and the tab bar is refreshed only when one of
    // them did.
    if (chat && plan.recordChanged()) {
        if (plan.agentTypeChanged)
            chat->setAgentTypeRaw(rawValue(descriptor.agentType));
        if (plan.modelChanged)
            chat->setModelId(descriptor.id);
        if (plan.forgetsSessionId)
            chat->setClaudeSessionId(std::nullopt);
        saveMainContext("startClaude");
        refreshTabBar();
    }

    std::unique_ptr<AgentAdapter> adapter = makeAgentAdapter(descriptor.agentType);
    // The delegate and the permission mode are set before the launch, so the session can already
    // hear whatever the adapter reports while starting.
    adapter->setDelegate(&session);
    adapter->setPermissionMode(plan.permissionMode);
    // Taken before the move below, which empties the unique_ptr. The session owns the adapter from
    // then on, and this pointer is good only while the session keeps it.
    AgentAdapter *launched = adapter.get();
    // The previous adapter is detached here: no tool process is left behind.
    session.setAdapter(std::move(adapter));

    std::optional<AgentProfile> profile;
    if (project && project->profile())
        profile = AgentProfile::from(project->profile());

    if (plan.replay) {
        const auto previous = profileName(context, chat->migratedFromProfileId());
        const QString current = project && project->profile() ? project->profile()->name()
                                                               : QStringLiteral("(current profile)");
        const auto prompt = ChatSession::buildMigrationPrompt(*chat, previous, current, 20, 50000);
        session.setPendingMigrationPrompt(prompt);
        // With nothing to replay the mark is cleared and saved at once. Left set, it would be fed
        // into the plan of each later start again.
        if (!prompt) {
            chat->setPendingProfileMigration(false);
            saveMainContext("startClaude");
        }
    }
    // An empty flag means no model is named at the launch, rather than an empty one being passed
    // on.
    const std::optional<QString> model
        = descriptor.cliFlag.isEmpty() ? std::nullopt : std::optional<QString>(descriptor.cliFlag);
    // The session id comes from the plan, not from the chat, since the plan decides whether the
    // earlier conversation is resumed.
    launched->launch(workingDirectory, model, plan.sessionId, profile);
    log(plan.logLine());
}

void ChatViewController::forgetToolSession(ChatSession &session, const char *caller)
{
    // The start reads the window's copy of the chat, which hears of the session's own changes
    // only a turn later: the id goes from this copy too, or the new start would resume it.
    if (!isCurrent(session))
        return;
    m_chat->setClaudeSessionId(std::nullopt);
    saveMainContext(caller);
}

void ChatViewController::restartAgentAfterSignIn()
{
    const auto directory = workingDirectoryFor(m_chat);
    if (!m_session || !m_chat || !directory)
        return;
    // The order is stop, take away, destroy, start. The old adapter is gone before startClaude
    // installs the next one.
    if (AgentAdapter *adapter = m_session->adapter())
        adapter->stop();
    // Stopped above; the session lets it go without a second signal.
    std::unique_ptr<AgentAdapter> stopped = m_session->takeAdapter();
    stopped.reset();
    m_session->setClaudeStarted(false);
    m_session->setClaudeReady(false);
    startClaude(*m_session, *directory);
}

// ---- sending

bool ChatViewController::submitMessage(const QString &text, const QList<Attachment> &attachments)
{
    // False means the turn was not accepted: it was empty or there is no session. After that the
    // result is true even when no agent could be started, because the turn is already in the
    // transcript.
    if (text.isEmpty() && attachments.isEmpty())
        return false;
    // Held weakly because the session may go away during the calls below; it is checked again
    // after each appended message.
    const QPointer<ChatSession> session = m_session;
    if (!session)
        return false;
    // Commands come first because they take their own way through title, composer and sending.
    // Going on from here would handle the same text twice.
    if (handleSlashCommand(*session, text, attachments))
        return true;

    m_transcript->setFollowing(true);
    updateJumpToRecentVisibility();
    stopDictation();
    // Sizes only: the text is the user's.
    log(QStringLiteral("[ChatVC] User submitted: %1 chars with %2 attachment(s)").arg(text.size()).arg(attachments.size()));
    // Asked for before the missing-issue check, so a turn that is not sent can still name the
    // chat.
    maybeGenerateTitle(text, attachments);

    // "@task" without a linked issue: the notice, then the turn as typed, and nothing is sent.
    const bool lacksTask = TaskMention::lacksIssue(text, m_workspace);
    if (lacksTask)
        session->appendMessage(TaskMention::notice(m_clock->now()));
    if (!session)
        return true;
    const std::optional<QByteArray> metadata
        = metadataForUserMessage(attachments, TaskMention::reference(text, m_workspace));
    // The transcript keeps the text as typed. The expanded "@task" prompt is made later and goes
    // only to the agent or the flow.
    session->appendMessage(store::make<Message>(QUuid::createUuid(), MessageRole::user,
                                                composedContent(text, attachments), MessageContentType::text,
                                                std::nullopt, m_clock->now(), metadata, true));
    // A turn without its issue ends here, before the composer is set to waiting, so there is
    // nothing to release.
    if (!session || lacksTask)
        return true;

    ChatInputView *composer = composerFor(session->chatId);
    if (composer) {
        composer->setWaitingForResponse(true);
        composer->updateSendButton();
    }
    // Forgets a stop press from an earlier turn; otherwise the first press in this turn could
    // count as the second and force a stop.
    m_stop->clear();
    // A coordinator's turn may be feedback for its flow; any other needs its agent running.
    const AutomationRoute::Decision route = AutomationRoute::decide(m_chat, m_workspace);
    // When this returns false the composer has been released and the temporary files removed, so
    // the turn can simply end here.
    if (!route.routes && !readyAgentForTurn(*session, composer, attachments))
        return true;
    // "@task" is written out with the linked issue; a plan file is read on a worker and the turn
    // goes on when it arrives.
    const QPointer<ChatViewController> self(this);
    // The callback may run after this method has returned, so it holds weak pointers and its own
    // copies. If the view or the session is gone, the turn will not be sent, and the temporary
    // files have to be removed here.
    TaskMention::expandThen(text, m_workspace, [self, session, route, attachments](const QString &prompt) {
        if (!self || !session) {
            ChatSendRoad::removeTemporaryFiles(attachments);
            return;
        }
        self->handOverTurn(*session, route, prompt, attachments);
    });
    return true;
}

// Makes sure an adapter of the picked tool is in place before a turn is sent. That can take two
// starts: one when there is no adapter yet, and one more when the running adapter belongs to the
// other tool.
bool ChatViewController::readyAgentForTurn(ChatSession &session, ChatInputView *composer,
                                           const QList<Attachment> &attachments)
{
    const QPointer<ChatSession> guard(&session);
    // The shared way out for each failure: the composer is released if the session still exists,
    // the temporary files go in either case, and the false is passed straight on to the caller.
    const auto release = [&] {
        if (guard)
            releaseComposer(session);
        ChatSendRoad::removeTemporaryFiles(attachments);
        return false;
    };
    if (!startAgentForTurn(session))
        return release();
    // Needed although the start reported success: startAgentForTurn also returns true when it had
    // nothing to start, for example without a working directory.
    if (!session.adapter()) {
        // Said in the transcript too: a console line alone leaves the user waiting.
        ChatSendRoad::reportMissingAgent(session, QStringLiteral("ERROR: adapter is nil!"));
        return release();
    }
    // A model of the other tool picked in the composer: that tool takes the turn.
    const AgentType picked = composer ? composer->selectedModel().agentType : session.adapter()->agentType();
    const AgentType running = session.adapter()->agentType();
    if (picked == running)
        return true;
    // From here the old tool is replaced. Picked and running can only differ when there is a
    // composer, as without one the running type is used for both.
    log(QStringLiteral("[ChatVC] Agent mismatch — running=") + rawValue(running) + QStringLiteral(", picked=")
        + rawValue(picked) + QStringLiteral(". Restarting adapter."));
    // The adapter has to go first, since startAgentForTurn does nothing while one is present. The
    // stored session id has to go before the start as well, because startClaude reads it from the
    // chat and it belongs to the other tool.
    session.setAdapter(nullptr);
    if (m_chat)
        forgetToolSession(session, "agentSwap");
    if (!startAgentForTurn(session))
        return release();
    // The second start can also end without an adapter, or with the session gone; the error is
    // only written when there is a session left to write to.
    if (!guard || !session.adapter()) {
        if (guard)
            ChatSendRoad::reportMissingAgent(session,
                                             QStringLiteral("ERROR: adapter is nil after agent swap"));
        return release();
    }
    return true;
}

void ChatViewController::handOverTurn(ChatSession &session, const AutomationRoute::Decision &route,
                                      const QString &prompt, const QList<Attachment> &attachments)
{
    // The flow gets the first chance at the prompt. If it takes it, the attachments are not sent
    // on, so their temporary files are removed here.
    if (AutomationRoute::handOff(route, session, prompt, m_container->mainContext(),
                                 AutomatedAgentOrchestrator::shared())) {
        ChatSendRoad::removeTemporaryFiles(attachments);
        return;
    }
    log(QStringLiteral("[ChatVC] Sending via adapter: %1 chars").arg(prompt.size()));
    const QPointer<ChatViewController> self(this);
    // Only a turn that was taken is counted as sent, even if this view has closed by then. A
    // refused one gives the composer back, which needs the view.
    ChatSendRoad::sendToAgent(session, prompt, attachments, [self](ChatSession &sent, bool taken) {
        if (taken)
            UsageReporter::shared().signal(QStringLiteral("chat.messageSent"),
                                           { { QStringLiteral("agentType"), ChatSendRoad::usageAgentType(sent) } });
        else if (self)
            self->releaseComposer(sent);
    });
}

// True means that no start has failed, not that an adapter exists. Callers that need one must look
// for it themselves.
bool ChatViewController::startAgentForTurn(ChatSession &session)
{
    // A chat that is ready without a process (a new chat's first turn, a swapped agent) starts
    // its tool now; a coordinator's turns go to its flow.
    const bool coordinator = m_chat && m_chat->agentRole() == ChatAgentRole::coordinator;
    if (coordinator || session.adapter() || !m_chat)
        return true;
    const auto directory = workingDirectoryFor(m_chat);
    if (!directory)
        return true;
    const QPointer<ChatSession> guard(&session);
    // startClaude returns nothing, so a failure shows only in this count: 2 before and 3 after
    // means the start failed, and the caller must not send.
    const int failures = session.failureCount();
    startClaude(session, *directory);
    // A start that failed at once has said so; a send now would only relaunch and say it again.
    return guard && session.failureCount() == failures;
}

void ChatViewController::releaseComposer(ChatSession &session)
{
    if (ChatInputView *composer = composerFor(session.chatId))
        composer->setDisabled(false, std::nullopt);
}

void ChatViewController::stopDictation()
{
    if (m_prompts && m_prompts->speechService().isRecording())
        m_prompts->speechService().stopRecording();
}

// Returns whether the text was a command, not whether it was sent. A command that fails still
// gives true, or submitMessage would send it again as an ordinary turn.
bool ChatViewController::handleSlashCommand(ChatSession &session, const QString &text,
                                            const QList<Attachment> &attachments)
{
    const std::optional<SlashCommandAction> action = ChatSendRoad::classify(text);
    if (!action)
        return false;
    const QPointer<ChatSession> guard(&session);
    if (action->kind == SlashCommandAction::Kind::clear) {
        // The attachments of "/clear" are dropped; the composer is left as it is.
        const QPointer<ChatViewController> self(this);
        // The session is reset in place, and the callback starts the tool afresh in the directory
        // it is given. The stored id is forgotten before that start, or the cleared conversation
        // would be resumed.
        ChatSendRoad::resetSessionInPlace(session, [self](ChatSession &reset, const QString &directory) {
            if (!self)
                return;
            self->forgetToolSession(reset, "resetInPlace");
            self->startClaude(reset, directory);
        });
        // The reset may have ended the session or the chat may not be the shown one, so both are
        // checked. The cached height was measured on the old messages and is dropped before the
        // redraw.
        if (guard && isCurrent(session)) {
            if (m_prompts)
                m_prompts->onAttach(guard);
            m_insets.clearCachedContentHeight();
            fullUpdate();
        }
        return true;
    }
    m_transcript->setFollowing(true);
    updateJumpToRecentVisibility();
    stopDictation();
    // The title is made from the command's display text, not from the prompt sent for it.
    maybeGenerateTitle(action->displayText, attachments);
    ChatInputView *composer = composerFor(session.chatId);
    if (composer) {
        composer->setWaitingForResponse(true);
        composer->updateSendButton();
    }
    m_stop->clear();
    // The start is passed in as a function, so the send decides when the agent is started and
    // hears whether that failed.
    const bool sent
        = ChatSendRoad::sendSlashCommand(session, action->displayText, action->prompt, attachments,
                                         [this](ChatSession &turn) { return startAgentForTurn(turn); });
    if (!sent && guard)
        releaseComposer(session);
    return true;
}

namespace {

// Titles the chat, then refreshes the tab bar of the chat view that asked, if it is still there.
QCoro::Task<> titleAndRefresh(QString source, store::Ref<Chat> chat,
                              std::shared_ptr<store::ModelContainer> container, QPointer<ChatViewController> view)
{
    // The container is held by value in the coroutine, which keeps its main context alive until
    // the title is applied, as titleChat requires. The view is held weakly and may close during
    // the wait.
    const bool renamed = co_await ChatTitler::titleChat(std::move(source), chat, container->mainContext(),
                                                        NotificationCenter::shared(), TitleGeneratorService());
    if (renamed && view)
        view->refreshTabBar();
}

} // namespace

void ChatViewController::maybeGenerateTitle(const QString &text, const QList<Attachment> &attachments)
{
    // Also false without a chat. Two turns sent in quick succession can both ask for a title; the
    // first one applied changes the name, and the later one is then dropped.
    if (!ChatTitler::wantsTitle(m_chat))
        return;
    // Not awaited: the send goes on while the title is made.
    titleAndRefresh(ChatTitler::titleSource(text, int(attachments.size())), m_chat, m_container,
                    QPointer<ChatViewController>(this));
}

bool ChatViewController::hasComposer() const
{
    return !m_inputView.isNull();
}

void ChatViewController::toggleDictation()
{
    if (m_prompts)
        m_prompts->toggleDictation();
}

// A session that is stopping counts as running even when its activity already reads idle or
// completed. Without a session nothing runs.
bool ChatViewController::isAgentRunning() const
{
    return m_session
        && (m_session->isStopping()
            || (m_session->activityState() != ChatActivityState::idle
                && m_session->activityState() != ChatActivityState::completed));
}

bool ChatViewController::hasPendingRequest() const
{
    return m_session && !m_session->pendingRequests().empty();
}

// ---- stop and permission mode

void ChatViewController::stopAgent()
{
    const QPointer<ChatSession> session = m_session;
    if (!session)
        return;
    // A tool still stopping has not answered the first press: any press now ends it.
    if (session->isStopping())
        m_stop->clear();
    // The first press interrupts and marks the session as stopping. The next press finds that
    // mark, skips the tracker and forces the stop. A press the tracker does not call an interrupt
    // also forces it.
    if (!session->isStopping() && m_stop->press() == StopPressTracker::Press::interrupt) {
        log(QStringLiteral("[ChatVC] User requested interrupt (first press)"));
        // Without an adapter there is nothing to interrupt, but the session still enters its
        // stopping state.
        if (AgentAdapter *adapter = session->adapter())
            adapter->interrupt();
        session->beginStopping();
        session->cleanupOnInterrupt();
    } else {
        log(QStringLiteral("[ChatVC] User requested force stop (second press)"));
        session->forceStop();
    }
    // Drawn at once instead of through the coalescer, so the press shows its effect immediately.
    fullUpdate();
    scrollToBottom(ScrollToBottomReason::userRequest);
}

void ChatViewController::permissionModeDidChange(PermissionMode mode)
{
    if (m_prompts)
        m_prompts->permissionModeDidChange(mode);
}

// ---- the session's callbacks

void ChatViewController::sessionMessagesDidChange(ChatSession &session)
{
    if (!isCurrent(session))
        return;
    // The messages have changed, so the cached height no longer fits them and must be gone before
    // the update runs.
    m_insets.clearCachedContentHeight();
    requestUpdate(std::nullopt);
}

void ChatViewController::sessionDidLoadTranscript(ChatSession &session)
{
    if (!isCurrent(session))
        return;
    // The rows come in at once, and the chat opens at its end as a chat already read would.
    m_awaitingStoredMessages = false;
    updateLoadingSign();
    // Updates gathered so far are covered by the full one below. Left in place, they would run
    // afterwards and scroll a second time.
    dropPendingUpdates();
    m_insets.clearCachedContentHeight();
    m_displayItemsFingerprint.reset();
    fullUpdate();
    layoutChatContainer();
    scrollToBottom(ScrollToBottomReason::chatShown);
    // Emitted last, when the rows are in, laid out and scrolled to the end, so a receiver finds
    // the finished view.
    Q_EMIT transcriptLoaded(session.chatId);
}

void ChatViewController::sessionDidUpdateMessage(ChatSession &session, const QUuid &messageId)
{
    if (!isCurrent(session))
        return;
    requestUpdate(messageId);
}

void ChatViewController::requestUpdate(const std::optional<QUuid> &row)
{
    // The coalescer keeps only its newest closure, so what is asked for is gathered here: a row
    // refresh arriving just after a message was added must not leave the table without it.
    if (!row)
        m_pendingFullUpdate = true;
    else if (std::find(m_pendingRowUpdates.begin(), m_pendingRowUpdates.end(), *row) == m_pendingRowUpdates.end())
        m_pendingRowUpdates.push_back(*row);
    const QPointer<ChatViewController> self(this);
    // The closure carries no request of its own, so it does not matter which one survives. Row A
    // asked for twice and then a full update leave one entry for A and the full mark, and a single
    // run handles both.
    m_coalescer->request([self] {
        if (self)
            self->runPendingUpdates();
    });
}

void ChatViewController::runPendingUpdates(ScrollToBottomReason reason)
{
    // Both marks are taken and cleared before any work. A request made while the updates run then
    // goes into a fresh set for the next run, and the loop's list cannot change under it.
    const bool full = std::exchange(m_pendingFullUpdate, false);
    const std::vector<QUuid> rows = std::exchange(m_pendingRowUpdates, {});
    // The full update goes first, so that a row added with it is in the table before it is
    // reloaded.
    if (full)
        fullUpdate();
    for (const QUuid &row : rows)
        reloadRow(row);
    // A run that finds nothing gathered does not scroll.
    if (full || !rows.empty())
        scrollToBottom(reason);
}

void ChatViewController::dropPendingUpdates()
{
    // Cancelling alone would leave the gathered marks behind, and the next request would carry
    // them out.
    m_coalescer->cancel();
    m_pendingFullUpdate = false;
    m_pendingRowUpdates.clear();
}

void ChatViewController::sessionDidBecomeReady(ChatSession &session)
{
    if (!isCurrent(session))
        return;
    // The composer opens only when the tool is ready, idle and not stopping. In any other state it
    // keeps its waiting mark, and just the transcript is refreshed.
    if (session.isClaudeReady() && session.activityState() == ChatActivityState::idle
        && !session.isStopping()) {
        if (ChatInputView *composer = composerFor(session.chatId)) {
            composer->setDisabled(false, std::nullopt);
            composer->setWaitingForResponse(false);
            composer->updateSendButton();
        }
    }
    fullUpdate();
    scrollToBottom(ScrollToBottomReason::contentUpdate);
    log(QStringLiteral("[ChatVC] Agent is ready!"));
}

void ChatViewController::sessionDidRequestPermission(ChatSession &session, const AgentPermissionRequest &request)
{
    if (!isCurrent(session))
        return;
    log(QStringLiteral("[ChatVC] Permission requested for: ") + request.toolName);
    // Only the scheduled run is cancelled; the gathered rows stay and are handled by the immediate
    // run below. The request thus appears without the coalescer's delay.
    m_coalescer->cancel();
    m_insets.clearCachedContentHeight();
    m_pendingFullUpdate = true;
    runPendingUpdates(ScrollToBottomReason::userRequest);
}

void ChatViewController::sessionDidAskQuestions(ChatSession &session, const QList<AgentQuestion> &questions)
{
    if (!isCurrent(session))
        return;
    // Sizes only: the question is the agent's text.
    if (m_prompts)
        m_prompts->sessionDidAskQuestions(session, questions);
}

void ChatViewController::sessionDidInitialize(ChatSession &session, const AgentSessionInfo &info)
{
    if (!isCurrent(session))
        return;
    log(QStringLiteral("[ChatVC] SDK initialized: model=") + info.model + QStringLiteral(", version=")
        + info.version + QStringLiteral(", session=") + info.sessionId);
}

void ChatViewController::sessionDidFail(ChatSession &session)
{
    if (!isCurrent(session))
        return;
    // submitMessage sets the composer to waiting before the agent is started, so a failure has to
    // undo that here, or the user could not go on. Unlike in sessionDidBecomeReady, the session's
    // state is not asked.
    if (ChatInputView *composer = composerFor(session.chatId)) {
        composer->setDisabled(false, std::nullopt);
        composer->setWaitingForResponse(false);
        composer->updateSendButton();
    }
}

} // namespace corvane::ui
