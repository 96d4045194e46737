// The chat area's binding to a workspace, a chat and its session: the session looked up, its
// stored messages read, its composer installed, and the same undone when the chat is left.

#include "ui/chat/ChatViewController.h"

#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatPromptController.h"
#include "ui/chat/ChatSaveNoticeView.h"
#include "ui/chat/ChatTabsController.h"
#include "ui/chat/ChatTextView.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/chat/ComposerMenus.h"
#include "ui/chat/EmptyWorkspaceView.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/design/KestoNSButton.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/transcript/TranscriptView.h"

#include <QDebug>
#include <QTimer>

namespace corvane::ui {

using design::KestoNSButton;

namespace {

void log(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace

// ---- binding

bool ChatViewController::isTranscriptLoading() const
{
    return m_session && (m_awaitingStoredMessages || m_session->isLoadingTranscript());
}

void ChatViewController::updateLoadingSign()
{
    if (m_loadingSign)
        m_loadingSign->setVisible(isTranscriptLoading() && !chatColumnCovered());
}

QPointer<ChatSession> ChatViewController::currentSession() const
{
    return m_session;
}

QLabel *ChatViewController::titleLabel() const
{
    return m_header->chatNameField();
}

KestoNSButton *ChatViewController::sidebarButton() const
{
    return m_header->sidebarToggleButton();
}

KestoNSButton *ChatViewController::inspectorButton() const
{
    return m_header->inspectorToggleButton();
}

ChatInputView *ChatViewController::inputView() const
{
    return m_inputView.data();
}

ChatInputView *ChatViewController::composerFor(const QUuid &chatId) const
{
    auto found = m_composers.find(chatId);
    return found == m_composers.end() ? nullptr : found->second.data();
}

std::optional<QString> ChatViewController::workingDirectoryFor(const store::Ref<Chat> &chat) const
{
    if (!chat)
        return std::nullopt;
    if (const auto directory = chat->workingDirectory(); directory && !directory->isEmpty())
        return directory->toLocalFile();
    const auto workspace = chat->workspace();
    const auto project = workspace ? workspace->project() : chat->project();
    if (project && !project->path().isEmpty())
        return project->path().toLocalFile();
    return std::nullopt;
}

void ChatViewController::setWorkspace(const store::Ref<Workspace> &workspace)
{
    m_workspace = workspace;
    if (m_fileEditorOverlay) {
        delete m_fileEditorOverlay;
        m_fileEditorOverlay = nullptr;
        updateChatColumn();
    }
    rebuildActionButtons();
    updateArchivedChatsButton();
    // The bar stays: its pills follow the workspace shown, those of chats still in it kept as they are.
    if (const auto active = workspace ? workspace->activeChat() : nullptr)
        setChat(active);
    else
        showEmptyWorkspace();
    refreshTabBar();
    relayoutContentInsets();
    updateFileEditorOverlay();
}

void ChatViewController::setChat(const store::Ref<Chat> &chat)
{
    if (!m_view || !chat)
        return;
    const auto workspace = chat->workspace();
    const auto project = workspace ? workspace->project() : nullptr;
    log(QStringLiteral("[ChatVC] setChat called, chat=") + chat->name()
        + QStringLiteral(", project=") + (project ? project->name() : QStringLiteral("nil")));
    hideEmptyWorkspaceOverlay();
    detachCurrentSession();
    m_chat = chat;
    m_header->setTitle(workspace ? workspace->name() : chat->name());
    // The chat's own workspace remembers it, whichever workspace was bound before.
    if (workspace)
        workspace->setActiveChatId(chat->id());
    if (workspace && (!m_workspace || m_workspace->id() != workspace->id())) {
        m_workspace = workspace;
        // The file shown belonged to the workspace left behind; it stays open there.
        updateFileEditorOverlay();
        updateArchivedChatsButton();
    }
    if (!workspace || !project) {
        log(QStringLiteral("[ChatVC] No project associated with chat!"));
        refreshTabBar();
        return;
    }
    SessionManager &registry = SessionManager::shared();
    if (!registry.modelContainer()) {
        log(QStringLiteral("[ChatVC] No session registry store; the chat is shown without a session"));
        refreshTabBar();
        return;
    }
    const QString directory = workingDirectoryFor(chat).value_or(QString());
    log(QStringLiteral("[ChatVC] Attaching to chat in: ") + directory);
    const QPointer<ChatSession> session = registry.session(chat->id(), chat->name(), directory);
    if (!session) {
        refreshTabBar();
        return;
    }
    m_session = session;
    if (m_saveNotice)
        m_saveNotice->setSession(m_session);
    attachSession(*session, chat, directory);
    refreshTabBar();
}

void ChatViewController::hideEmptyWorkspaceOverlay()
{
    if (!m_emptyWorkspace)
        return;
    delete m_emptyWorkspace;
    m_emptyWorkspace = nullptr;
    updateChatColumn();
}

bool ChatViewController::chatColumnCovered() const
{
    return m_fileEditorOverlay || m_emptyWorkspace;
}

void ChatViewController::updateChatColumn()
{
    // Every road that adds or removes a cover ends here, so the chat never stays hidden behind
    // one that is gone.
    const bool shown = !chatColumnCovered();
    m_transcript->setVisible(shown);
    if (m_inputView)
        m_inputView->setVisible(shown);
    m_jumpBackdrop->setVisible(shown && m_jumpShown);
    updateLoadingSign();
}

void ChatViewController::detachCurrentSession()
{
    dropPendingUpdates();
    // A jump belongs to the chat it was asked in.
    m_pendingJump.reset();
    m_pendingFlash.reset();
    m_jumpLanded = false;
    m_awaitingStoredMessages = false;
    // The chat left is loaded no more here, whoever goes on reading it.
    if (m_loadingSign)
        m_loadingSign->hide();
    if (m_prompts)
        m_prompts->onDetach();
    // A session another window has taken since stays with it: its handler, composer and mark.
    const bool ours = m_session && m_session->uiHandler() == static_cast<ChatSessionUIHandler *>(this);
    if (!m_chat || !ours || !SessionManager::shared().isChatActive(m_chat->id())) {
        m_session = nullptr;
        if (m_saveNotice)
            m_saveNotice->setSession(m_session);
        return;
    }
    if (m_workspace && m_workspace->isTerminalVisible())
        m_workspace->setTerminalHeightStorage(m_currentTerminalHeight);
    if (m_terminalPanelWidget) {
        m_terminalPanelWidget->hide();
        m_terminalPanelWidget->setParent(nullptr);
        m_terminalPanelWidget = nullptr;
    }
    m_session->setUIHandler(nullptr);
    SessionManager::shared().markChatInactive(m_chat->id());
    m_session = nullptr;
    if (m_saveNotice)
        m_saveNotice->setSession(m_session);
}

ChatInputView *ChatViewController::composerForSession(ChatSession &session)
{
    if (ChatInputView *existing = composerFor(session.chatId))
        return existing;
    auto *composer = new ChatInputView(m_chatContainer);
    composer->hide();
    composer->setDelegate(this);
    m_composers[session.chatId] = composer;
    session.setComposer(composer);
    // The composer lives as long as the session: draft, attachments and model survive switching.
    const QUuid chatId = session.chatId;
    connect(&session, &QObject::destroyed, this, [this, chatId] {
        auto found = m_composers.find(chatId);
        if (found == m_composers.end())
            return;
        ChatInputView *composer = found->second.data();
        m_composers.erase(found);
        if (composer == m_inputView)
            m_inputView = nullptr;
        delete composer;
        layoutChatContainer();
    });
    return composer;
}

void ChatViewController::installInputView(ChatInputView *composer)
{
    if (composer == m_inputView)
        return;
    if (m_inputView)
        m_inputView->hide();
    composer->setDelegate(this);
    m_inputView = composer;
    updateChatColumn();
    layoutChatContainer();
}

void ChatViewController::attachSession(ChatSession &session, const store::Ref<Chat> &chat,
                                       const QString &workingDirectory)
{
    SessionManager &registry = SessionManager::shared();
    registry.markChatActive(session.chatId);
    session.setUIHandler(this);
    // A long chat's stored messages are read off the main thread; sessionDidLoadTranscript shows
    // them. Meanwhile the transcript shows the loading sign (not the look of an empty chat).
    session.startLoadingStoredTranscript();
    m_awaitingStoredMessages = session.isLoadingTranscript();
    updateLoadingSign();

    m_insets.clearCachedContentHeight();
    m_displayItemsFingerprint.reset();
    fullUpdate();

    const bool fresh = !composerFor(session.chatId);
    ChatInputView *composer = composerForSession(session);
    if (fresh)
        selectInitialModel(*composer, *chat); // later picks live in the composer
    installInputView(composer);

    const QPointer<ChatViewController> self(this);
    QTimer::singleShot(0, m_transcript, [self] {
        if (!self)
            return;
        self->layoutChatContainer();
        self->scrollToBottom(ScrollToBottomReason::chatShown);
    });
    refreshBranchDisplay();
    rebuildActionButtons();

    const auto panel = existingTerminalPanel();
    if (m_workspace && m_workspace->isTerminalVisible() && panel) {
        embedTerminalPanel(panel);
        m_currentTerminalHeight = m_workspace->terminalHeightStorage().value_or(defaultTerminalHeight);
        showTerminalContainer();
    } else {
        hideTerminalPane();
    }

    if (session.isClaudeStarted()) {
        session.updateComposerStatus();
    } else if (!session.hasTranscript() && chat->claudeSessionId().value_or(QString()).isEmpty()
               && chat->agentRole() != ChatAgentRole::coordinator) {
        // A new chat: the first turn starts the tool. A run's coordinator starts at once: its
        // first prompt waits in the automation bridge for the tool to become ready.
        session.setClaudeReady(true);
        composer->setDisabled(false, std::nullopt);
    } else {
        startClaude(session, workingDirectory);
    }

    if (m_workspace)
        registry.gitMonitor(m_workspace->id(), workingDirectory);
    // The chat is on screen: its floating prompt windows close and a pending question reopens.
    m_prompts->setComposer(composer);
    m_prompts->onAttach(QPointer<ChatSession>(&session));
}

void ChatViewController::selectInitialModel(ChatInputView &composer, const Chat &chat)
{
    const auto workspace = chat.workspace();
    const auto project = workspace ? workspace->project() : nullptr;
    const std::optional<QString> profileDefault
        = project && project->profile() ? project->profile()->defaultModelId() : std::nullopt;
    composer.selectModel(
        initialComposerModelId(composer.modelOrder(), chat.modelId(), chat.agentTypeRaw(), profileDefault));
}

void ChatViewController::detachAndClear()
{
    if (!m_view)
        return;
    log(QStringLiteral("[ChatVC] detachAndClear: releasing chat=") + (m_chat ? m_chat->name() : QStringLiteral("nil"))
        + QStringLiteral(", session=") + (m_session ? QStringLiteral("true") : QStringLiteral("false")));
    hideEmptyWorkspaceOverlay();
    if (m_fileEditorOverlay) {
        delete m_fileEditorOverlay;
        m_fileEditorOverlay = nullptr;
        updateChatColumn();
    }
    detachCurrentSession();
    hideTerminalPane();
    m_chat = nullptr;
    m_workspace = nullptr;
    m_tabs->setCurrent(nullptr, nullptr);
}

void ChatViewController::showEmptyWorkspace()
{
    if (!m_view || !m_workspace)
        return;
    detachCurrentSession();
    m_chat = nullptr;
    m_header->setTitle(m_workspace->name());
    hideTerminalPane();
    delete m_emptyWorkspace;
    m_emptyWorkspace = new EmptyWorkspaceView(m_workspace->name(), m_chatContainer);
    updateChatColumn();
    const QUuid workspaceId = m_workspace->id();
    connect(m_emptyWorkspace, &EmptyWorkspaceView::createChat, this, [this, workspaceId] {
        if (m_workspace && m_workspace->id() == workspaceId)
            Q_EMIT addChat(workspaceId);
    });
    m_emptyWorkspace->show();
    layoutChatContainer();
    refreshTabBar();
    updateArchivedChatsButton();
}

void ChatViewController::updateArchivedChatsButton()
{
    bool archived = false;
    if (m_workspace) {
        for (const store::Ref<Chat> &chat : m_workspace->chats())
            archived = archived || isArchivedRaw(chat->statusRaw());
    }
    m_header->setArchivedChatsVisible(archived);
}

void ChatViewController::focusComposer()
{
    if (m_inputView && m_inputView->isVisible())
        m_inputView->textView()->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane::ui
