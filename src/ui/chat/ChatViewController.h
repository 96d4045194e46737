#pragma once

#include "model/Attachment.h"
#include "model/PermissionMode.h"
#include "platform/NotificationCenter.h"
#include "platform/store/Record.h"
#include "session/ChatSessionUIHandler.h"
#include "ui/chat/AutomationRoute.h"
#include "ui/chat/ChatCommandTarget.h"
#include "ui/chat/ChatInputViewDelegate.h"
#include "ui/chat/ChatViewLogic.h"
#include "ui/design/KestoNSButton.h"
#include "ui/transcript/ChatDisplayItem.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace corvane {
class AgentAdapter;
class Chat;
class ChatInputView;
class ChatPromptController;
class ChatSession;
class Clock;
class Message;
class Project;
class ProjectAction;
class Workspace;
class WorkspaceTerminalPanel;
namespace store {
class ModelContainer;
class ModelContext;
} // namespace store
namespace design {
class KestoNSButton;
class WorkspaceTabBar;
} // namespace design
namespace transcript {
class ChatTranscriptSource;
class RowFlashOverlay;
class TranscriptView;
} // namespace transcript
} // namespace corvane

namespace corvane::ui {

class BranchButtonController;
class ChatMenuActions;
class ChatSaveNoticeView;
class ChatMenuController;
class ChatTabsController;
class ChatViewHeader;
class EmptyWorkspaceView;
class PaneFader;

// The bar between the chat column and the terminal pane: a resize cursor and a vertical drag.
class ResizableDividerView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

Q_SIGNALS:
    // The pointer's position in the chat area's coordinates while dragging.
    void dragged(QPoint areaPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_dragging = false;
};

// The chat area of one main window: the header with its buttons and the workspace's tab bar, the
// transcript of the bound chat, the session's composer floating over it, "Jump to Recent", and
// the workspace's terminal pane below a draggable divider. It binds one chat and its live
// session at a time, starts and swaps the agent tool, sends turns, stops them, and answers the
// session's callbacks with coalesced transcript updates. Events for its owner are signals.
class ChatViewController
    : public QObject
    , public ChatSessionUIHandler
    , public ChatInputViewDelegate
    , public ChatCommandTarget
{
    Q_OBJECT
public:
    static constexpr int composerInset = 16;
    static constexpr int jumpToRecentHeight = 32;
    static constexpr int jumpToRecentGap = 12;
    static constexpr int loadingSignSide = 24;
    static constexpr int jumpToRecentFadeMs = 200;
    static constexpr qreal defaultTerminalHeight = 200;

    explicit ChatViewController(std::shared_ptr<store::ModelContainer> container, QObject *parent = nullptr);
    ~ChatViewController() override;

    QWidget *view() const { return m_view; }
    // Timers of the coalescing and the stop window read this clock (tests use a manual one).
    void setClock(Clock *clock);

    // Binding.
    void setChat(const store::Ref<Chat> &chat);
    void setWorkspace(const store::Ref<Workspace> &workspace);
    // Lets go of the chat and the workspace (a live session keeps running).
    void detachAndClear();
    void showEmptyWorkspace();
    void updateArchivedChatsButton();

    store::Ref<Chat> currentChat() const { return m_chat; }
    store::Ref<Workspace> currentWorkspace() const { return m_workspace; }
    QPointer<ChatSession> currentSession() const;

    // The entry points of the window's commands and the send extras.
    void focusComposer() override;
    // The stop control: a first press interrupts, a second within 5 s, or while the tool has not
    // answered the first, ends the process.
    void stopAgent() override;
    // The send road; false when no turn was taken (the composer keeps it).
    bool submitMessage(const QString &text, const QList<Attachment> &attachments);
    void startClaude(ChatSession &session, const QString &workingDirectory);
    void restartAgentAfterSignIn();
    void permissionModeDidChange(PermissionMode mode);

    // The transcript.
    const std::vector<transcript::ChatDisplayItem> &displayItems() const { return m_displayItems; }
    // Whether the bound chat's stored messages are still being read (see transcriptLoaded).
    bool isTranscriptLoading() const;
    // Shows the loading sign while the transcript is loading and the chat column shows.
    void updateLoadingSign();
    void rebuildDisplayItems();
    // The row that shows the message, alone or in a group; -1 when none.
    int rowOfMessage(const QUuid &messageId) const;
    void flashWhenSeen();
    void updateContentInsets();
    void relayoutContentInsets();
    void scrollToBottom(ScrollToBottomReason reason, bool animated = false);
    void reloadRow(const QUuid &messageId);
    // Without the message's row nothing happens, unless the chat's rows have not arrived yet:
    // then the jump waits for them (see pendingJump).
    void scrollToMessage(const QUuid &messageId) override;
    const std::optional<QUuid> &pendingJump() const { return m_pendingJump; }
    // Tints a row that has a widget and lets the tint fade; nothing off screen or with animations
    // off. The tint, for tests and the gallery.
    transcript::RowFlashOverlay *flashRow(int row);
    void setRowFlashDuration(int ms) { m_rowFlashMs = ms; }
    // While held (the window's content not yet in view), a jump's flash waits; it starts once
    // released, with the row in place.
    void setRowFlashesHeld(bool held);
    bool isUserFollowing() const;
    void updateJumpToRecentVisibility();
    bool isJumpToRecentShown() const { return m_jumpShown; }
    bool isReloadingTable() const { return m_isReloadingTable; }

    // The header.
    void setSidebarToggleVisible(bool visible);
    void setInspectorToggleVisible(bool visible);
    void setSidebarCollapsed(bool collapsed) { setSidebarToggleVisible(collapsed); }
    void setInspectorCollapsed(bool collapsed) { setInspectorToggleVisible(collapsed); }
    void refreshTabBar();
    void rebuildActionButtons();

    // The terminal pane.
    std::shared_ptr<WorkspaceTerminalPanel> existingTerminalPanel() const;
    void showTerminal(bool createSessionIfEmpty);
    void hideTerminal();
    void layoutTerminalSplit();
    void handleDividerDrag(int areaY);
    bool terminalIsVisible() const { return m_terminalIsVisible; }
    qreal currentTerminalHeight() const { return m_currentTerminalHeight; }
    void setCurrentTerminalHeight(qreal height) { m_currentTerminalHeight = height; }
    // Fades the terminal pane in when it is shown; hiding is immediate.
    PaneFader *terminalFader() const { return m_terminalFader; }

    // The in-window file editor's slot.
    void updateFileEditorOverlay();

    // Parts, for the owner and tests.
    ChatViewHeader *header() const { return m_header; }
    BranchButtonController *branchController() const { return m_branch; }
    QLabel *titleLabel() const;
    design::KestoNSButton *sidebarButton() const;
    design::KestoNSButton *inspectorButton() const;
    EmptyWorkspaceView *emptyWorkspaceView() const { return m_emptyWorkspace; }
    transcript::TranscriptView *transcriptView() const { return m_transcript; }
    transcript::ChatTranscriptSource *transcriptSource() const { return m_source; }
    ChatInputView *inputView() const;
    QWidget *chatContainerView() const { return m_chatContainer; }
    QWidget *terminalContainerView() const { return m_terminalContainer; }
    ResizableDividerView *terminalDivider() const { return m_divider; }
    QWidget *fileEditorOverlay() const { return m_fileEditorOverlay; }
    design::KestoNSButton *jumpToRecentButton() const { return m_jumpButton; }
    QWidget *jumpToRecentEffectView() const { return m_jumpBackdrop; }
    // The sign shown over the transcript while the chat's stored messages are still read.
    QWidget *transcriptLoadingSign() const { return m_loadingSign; }
    // The line above the composer while the chat cannot be saved.
    ChatSaveNoticeView *saveNotice() const { return m_saveNotice; }
    ReloadCoalescer &updateCoalescer() const { return *m_coalescer; }
    ContentInsetsModel &contentInsets() { return m_insets; }
    const StopPressTracker &stopTracker() const { return *m_stop; }
    // The composer made for a chat's session, if one is alive.
    ChatInputView *composerFor(const QUuid &chatId) const;
    ChatPromptController *promptController() const { return m_prompts; }
    ChatTabsController *tabsController() const { return m_tabs; }

    // ChatCommandTarget
    bool hasComposer() const override;
    void toggleDictation() override;
    void setTerminalShown(bool shown) override;
    bool isAgentRunning() const override;
    bool hasPendingRequest() const override;

    // ChatSessionUIHandler
    void sessionMessagesDidChange(ChatSession &session) override;
    void sessionDidUpdateMessage(ChatSession &session, const QUuid &messageId) override;
    void sessionDidBecomeReady(ChatSession &session) override;
    void sessionDidRequestPermission(ChatSession &session, const AgentPermissionRequest &request) override;
    void sessionDidAskQuestions(ChatSession &session, const QList<AgentQuestion> &questions) override;
    void sessionDidInitialize(ChatSession &session, const AgentSessionInfo &info) override;
    void sessionDidFail(ChatSession &session) override;
    void sessionDidLoadTranscript(ChatSession &session) override;

    // ChatInputViewDelegate
    bool chatInputDidSubmit(const QString &text, const QList<Attachment> &attachments) override
    {
        return submitMessage(text, attachments);
    }
    void chatInputDidRequestStop() override { stopAgent(); }
    void chatInputDidChangePermissionMode(PermissionMode mode) override { permissionModeDidChange(mode); }
    void chatInputDidToggleDictation() override { toggleDictation(); }

Q_SIGNALS:
    // The stored messages of the bound chat are in the transcript, its rows placed and the view
    // at its end; a chat whose messages were in memory already emits nothing.
    void transcriptLoaded(const QUuid &chatId);
    void toggleSidebar();
    void toggleInspector();
    void openProject(QWidget *clickedView);
    void toggleTerminal();
    void gitStateChanged();
    void archiveChat(const QUuid &chatId);
    void restoreChat(const QUuid &chatId);
    void addChat(const QUuid &workspaceId);
    void tabSwitched(const QUuid &chatId);
    // A chat another window shows was asked for here: that window is to come forward.
    void chatShownElsewhere(const QUuid &chatId);
    // The auth-error row asked to sign in to this tool ("claude" or "codex"); the sign-in sheet
    // answers with restartAgentAfterSignIn().
    void signInRequested(const QString &tool);
    // A fork of the shown chat was created; the window opens it in a new workspace.
    void forkCreated(const store::Ref<corvane::Chat> &chat, const store::Ref<corvane::Project> &project);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // View building.
    void buildView();
    void buildTranscript();
    void layoutChatContainer();
    void observeNotifications();

    // Binding.
    void hideEmptyWorkspaceOverlay();
    void detachCurrentSession();
    void viewDestroyed();
    void attachSession(ChatSession &session, const store::Ref<Chat> &chat, const QString &workingDirectory);
    // The model a chat's new composer starts on: the chat's own tool's.
    static void selectInitialModel(ChatInputView &composer, const Chat &chat);
    ChatInputView *composerForSession(ChatSession &session);
    void installInputView(ChatInputView *composer);
    bool chatColumnCovered() const;
    // Shows the transcript, composer and jump control exactly when no file or empty-workspace
    // view covers them.
    void updateChatColumn();
    void hideTerminalPane();
    void embedTerminalPanel(const std::shared_ptr<WorkspaceTerminalPanel> &panel);
    void showTerminalContainer();
    void handleSessionChanged(const QVariantMap &userInfo);
    void clearClosedSession();
    void handleWorkspaceRenamed(const QVariantMap &userInfo);
    void handleActivityStateChanged(const QVariantMap &userInfo);
    void handleGitStateChanged(const QVariantMap &userInfo);
    void handleOpenFilesChanged(const QVariantMap &userInfo);
    // A run's coordinator whose chat no window shows: its session and tool start unseen.
    void handleCoordinatorNeedsSession(const QVariantMap &userInfo);
    void refreshBranchDisplay();

    // Sending and the session.
    bool isCurrent(const ChatSession &session) const;
    void fullUpdate();
    // The coalesced updates asked for since the last one ran: a row refresh never drops a
    // pending full update, nor a full update a pending row refresh.
    void requestUpdate(const std::optional<QUuid> &row);
    void runPendingUpdates(ScrollToBottomReason reason = ScrollToBottomReason::contentUpdate);
    void dropPendingUpdates();
    void saveMainContext(const char *caller);
    // The next start of the session's agent begins a new tool session.
    void forgetToolSession(ChatSession &session, const char *caller);
    std::optional<QString> workingDirectoryFor(const store::Ref<Chat> &chat) const;
    void stopDictation();
    void releaseComposer(ChatSession &session);
    // Starts the session's agent for a turn when none runs; false when that start failed at once
    // (its error is in the transcript).
    bool startAgentForTurn(ChatSession &session);

    // The send extras, the prompts and the header's menus.
    void buildHeaderControllers();
    bool handleSlashCommand(ChatSession &session, const QString &text, const QList<Attachment> &attachments);
    void maybeGenerateTitle(const QString &text, const QList<Attachment> &attachments);
    // The steps of a turn before and after its text is expanded: the agent made ready (false when
    // the turn stops there, the composer released), then the hand-over to the flow or the agent.
    bool readyAgentForTurn(ChatSession &session, ChatInputView *composer,
                           const QList<Attachment> &attachments);
    void handOverTurn(ChatSession &session, const AutomationRoute::Decision &route, const QString &prompt,
                      const QList<Attachment> &attachments);
    void showQuestionPanel(const QList<AgentQuestion> &questions);
    void showChatMenu(const store::Ref<Chat> &chat, QWidget *anchor);
    void showBranchPicker();

    // Header actions.
    void actionButtonClicked(int tag);
    void actionSettingsClicked();
    void scrollViewFrameDidChange();

    void setJumpToRecentShown(bool shown);

    std::shared_ptr<store::ModelContainer> m_container;
    Clock *m_clock;
    QPointer<QWidget> m_view;
    QWidget *m_chatContainer = nullptr;
    ResizableDividerView *m_divider = nullptr;
    QWidget *m_terminalContainer = nullptr;
    PaneFader *m_terminalFader = nullptr;
    ChatViewHeader *m_header = nullptr;
    transcript::TranscriptView *m_transcript = nullptr;
    transcript::ChatTranscriptSource *m_source = nullptr;
    QWidget *m_jumpBackdrop = nullptr;
    QPointer<QWidget> m_loadingSign; // goes with the view
    design::KestoNSButton *m_jumpButton = nullptr;
    QGraphicsOpacityEffect *m_jumpOpacity = nullptr;
    ChatSaveNoticeView *m_saveNotice = nullptr;
    QPointer<QVariantAnimation> m_jumpAnimation;
    bool m_jumpShown = false;
    QPointer<ChatInputView> m_inputView;
    std::map<QUuid, QPointer<ChatInputView>> m_composers;
    EmptyWorkspaceView *m_emptyWorkspace = nullptr;
    QWidget *m_fileEditorOverlay = nullptr;
    QPointer<QWidget> m_terminalPanelWidget;

    store::Ref<Chat> m_chat;
    store::Ref<Workspace> m_workspace;
    QPointer<ChatSession> m_session;

    std::vector<transcript::ChatDisplayItem> m_displayItems;
    std::optional<std::pair<int, size_t>> m_displayItemsFingerprint;
    // A jump asked for before the bound chat had rows, made when they arrive.
    std::optional<QUuid> m_pendingJump;
    // The message a jump brought to the top, flashed once its row can be seen there.
    std::optional<QUuid> m_pendingFlash;
    bool m_flashesHeld = false;
    // The bound session's stored messages were being read when it was bound, and this view has
    // not taken them yet (the session tells it a turn after the read ends).
    bool m_awaitingStoredMessages = false;
    // A jump has landed since the chat was bound: the scroll to the end the binding asked for
    // no longer applies.
    bool m_jumpLanded = false;
    bool m_pendingFullUpdate = false;
    std::vector<QUuid> m_pendingRowUpdates;
    ContentInsetsModel m_insets;
    std::unique_ptr<ReloadCoalescer> m_coalescer;
    std::unique_ptr<StopPressTracker> m_stop;
    qreal m_lastKnownTableWidth = 0;
    bool m_isReloadingTable = false;
    int m_rowFlashMs;
    bool m_terminalIsVisible = false;
    qreal m_currentTerminalHeight = defaultTerminalHeight;
    std::vector<store::Ref<ProjectAction>> m_actions;
    std::vector<ObserverToken> m_observers;
    QMetaObject::Connection m_sessionClosedConnection;

    ChatPromptController *m_prompts = nullptr;
    ChatTabsController *m_tabs = nullptr;
    ChatMenuController *m_chatMenu = nullptr;
    ChatMenuActions *m_menuActions = nullptr;
    BranchButtonController *m_branch = nullptr;
};

} // namespace corvane::ui
