// The chat area's views and the transcript's scrolling. The header's actions, the terminal pane and
// the file editor over the chat are in ChatViewPanes.cpp; the binding to a workspace, a chat and
// its session is in ChatViewBinding.cpp; sending, the agent and the session's callbacks are in
// ChatViewAgent.cpp.

#include "ui/chat/ChatViewController.h"

#include "agent/AgentProfile.h"
#include "automation/MainAutomationCoordinatorBridge.h"
#include "git/OpenFileService.h"
#include "model/ArchiveStatus.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/store/ModelContainer.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "session/WorkspaceServices.h"
#include "ui/chat/BranchButtonController.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatMenuActions.h"
#include "ui/chat/ChatMenuController.h"
#include "ui/chat/ChatPromptController.h"
#include "ui/chat/ChatSaveNoticeView.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/ChatTabsController.h"
#include "ui/chat/ChatTextView.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/chat/ComposerMenus.h"
#include "ui/chat/RenameChatDialog.h"
#include "ui/chat/EmptyWorkspaceView.h"
#include "ui/chat/PaneFader.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/RowFlashOverlay.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QDebug>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace corvane::ui {

using namespace corvane::design;
using transcript::ChatDisplayItem;
using transcript::ChatTranscriptSource;
using transcript::KestoChatRowView;
using transcript::MessageHeightCalculator;
using transcript::RowFlashOverlay;
using transcript::TranscriptView;

namespace {

void log(const QString &line)
{
    // noquote prints the line as it is; without it QDebug would put the string in quotes and
    // escape characters in it.
    qInfo().noquote() << line;
}

// A value that is not a QUuid, even a string that spells one, gives the null id instead of being
// converted, so the handlers below see it as matching no real workspace or chat.
QUuid uuidOf(const QVariant &value)
{
    return value.userType() == QMetaType::QUuid ? value.toUuid() : QUuid();
}

// The rounded backdrop of "Jump to Recent".
class RoundedBackdrop : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        // The fill comes before the outline, so the separator line is drawn over the fill's edge
        // and not under it.
        painter.fillPath(path, VisualEffectBackground::fillColor(VisualEffectBackground::Material::menu, palette()));
        painter.setPen(separatorLineColor(palette()));
        painter.drawPath(path);
    }
};

} // namespace

// ---- ResizableDividerView

void ResizableDividerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), separatorLineColor(palette()));
}

// The flag is assigned on every press, so a second button pressed during a drag ends it; only the
// left button starts one.
void ResizableDividerView::mousePressEvent(QMouseEvent *event)
{
    m_dragging = event->button() == Qt::LeftButton;
    event->accept();
}

// The position goes out in the parent's coordinates because the divider moves as the drag is
// handled: a position relative to the divider itself would shift with each step.
void ResizableDividerView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        Q_EMIT dragged(mapToParent(event->pos()));
}

void ResizableDividerView::mouseReleaseEvent(QMouseEvent *event)
{
    // The place of release is reported once more before the flag falls, so the split ends where
    // the button was let go even if no move event came for that spot.
    if (m_dragging)
        Q_EMIT dragged(mapToParent(event->pos()));
    m_dragging = false;
}

// ---- construction

ChatViewController::ChatViewController(std::shared_ptr<store::ModelContainer> container, QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_clock(&Clock::system())
    , m_rowFlashMs(RowFlashOverlay::defaultDurationMs)
{
    // The order matters from here on: buildHeaderControllers uses the view and header that
    // buildView makes, and the notifications are observed last, when everything their handlers
    // touch exists.
    m_coalescer = std::make_unique<ReloadCoalescer>(*m_clock, this);
    m_stop = std::make_unique<StopPressTracker>(*m_clock, this);
    buildView();
    buildHeaderControllers();
    observeNotifications();
}

ChatViewController::~ChatViewController()
{
    // Deleting the view below would otherwise call viewDestroyed on a controller that is already
    // being taken down.
    if (m_view)
        disconnect(m_view, &QObject::destroyed, this, nullptr);
    // The observers go before the session is let go, so a notice posted during the teardown finds
    // no handler here.
    m_observers.clear();
    detachCurrentSession();
    m_coalescer.reset();
    m_stop.reset();
    // The view may sit in a splitter that is already gone; the composers are its children.
    if (m_view) {
        // The map holds guarded pointers: a composer that went with its parent reads as null, and
        // deleting null does nothing.
        for (auto &[id, composer] : m_composers)
            delete composer.data();
        delete m_view.data();
    }
}

void ChatViewController::viewDestroyed()
{
    // A window's splitter may delete the view before this controller: with nothing left to show
    // them, the session's and the store's news are no longer heard, and the session is let go.
    m_view = nullptr;
    // Forgotten before detachCurrentSession, which would otherwise still hand its null session to
    // a notice that is going away with the view.
    m_saveNotice = nullptr;
    m_observers.clear();
    detachCurrentSession();
    // flashWhenSeen tests this pointer, so a flash still waiting comes to nothing once the view is
    // gone.
    m_transcript = nullptr;
}

// Null brings back the system clock. Both helpers were built on the old clock, so they are made
// anew; nothing they had gathered is carried over.
void ChatViewController::setClock(Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
    m_coalescer = std::make_unique<ReloadCoalescer>(*m_clock, this);
    m_stop = std::make_unique<StopPressTracker>(*m_clock, this);
}

// The chat column, the divider and the terminal pane are siblings inside the view, placed by
// layoutTerminalSplit. The header, transcript, jump control, notice and loading sign are children
// of the column, placed by layoutChatContainer. Neither level has a QLayout, so the event filters
// installed here are what brings about a new layout when a size changes.
void ChatViewController::buildView()
{
    m_view = new VisualEffectBackground(VisualEffectBackground::Material::contentBackground);
    m_view->setObjectName(QStringLiteral("chatView"));
    m_view->installEventFilter(this);
    // A widget tells of its end before its guards are cleared: forget it at once.
    connect(m_view, &QObject::destroyed, this, [this] { viewDestroyed(); });

    m_chatContainer = new QWidget(m_view);
    m_chatContainer->setObjectName(QStringLiteral("chatContainer"));
    m_chatContainer->installEventFilter(this);
    m_divider = new ResizableDividerView(m_view);
    m_divider->setCursor(Qt::SizeVerCursor);
    m_divider->hide();
    connect(m_divider, &ResizableDividerView::dragged, this, [this](QPoint at) { handleDividerDrag(at.y()); });
    m_terminalContainer = new QWidget(m_view);
    m_terminalContainer->setObjectName(QStringLiteral("terminalContainer"));
    m_terminalContainer->installEventFilter(this);
    m_terminalContainer->hide();
    m_terminalFader = new PaneFader(m_terminalContainer);
    // When the terminal pane has finished fading in, the insets are worked out from fresh heights.
    // The reason layoutChange moves the transcript to its end only if the user was already
    // following it.
    connect(m_terminalFader, &PaneFader::fadeInFinished, this, [this] {
        m_insets.clearCachedContentHeight();
        updateContentInsets();
        scrollToBottom(ScrollToBottomReason::layoutChange);
    });

    m_header = new ChatViewHeader(m_chatContainer);
    buildTranscript();

    m_jumpBackdrop = new RoundedBackdrop(m_chatContainer);
    m_jumpBackdrop->setObjectName(QStringLiteral("jumpToRecent"));
    auto *jumpLayout = new QVBoxLayout(m_jumpBackdrop);
    jumpLayout->setContentsMargins(8, 0, 8, 0);
    m_jumpButton = new KestoNSButton(KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary(), false),
                                     QStringLiteral("arrow.down"), tr("Jump to Recent"), {}, m_jumpBackdrop);
    m_jumpButton->setAccessibleName(tr("Jump to recent"));
    jumpLayout->addWidget(m_jumpButton, 0, Qt::AlignCenter);
    m_jumpOpacity = new QGraphicsOpacityEffect(m_jumpBackdrop);
    // Starts fully transparent, because setJumpToRecentShown fades from whatever opacity it finds
    // here.
    m_jumpOpacity->setOpacity(0);
    m_jumpBackdrop->setGraphicsEffect(m_jumpOpacity);
    m_jumpBackdrop->hide();
    // A user's request turns following back on, so the messages that come after it stay in view
    // too.
    connect(m_jumpButton, &QAbstractButton::clicked, this,
            [this] { scrollToBottom(ScrollToBottomReason::userRequest, true); });

    m_saveNotice = new ChatSaveNoticeView(m_chatContainer);
    // It goes with the view, which may go first.
    connect(m_saveNotice, &QObject::destroyed, this, [this] { m_saveNotice = nullptr; });
    // The notice takes a line above the composer, which changes both the place of the jump control
    // and the room the last rows need; layoutChatContainer settles the two together.
    connect(m_saveNotice, &ChatSaveNoticeView::shownChanged, this, [this] {
        m_insets.clearCachedContentHeight();
        layoutChatContainer();
    });

    // Owner callbacks and header actions.
    connect(m_header, &ChatViewHeader::sidebarToggleClicked, this, &ChatViewController::toggleSidebar);
    connect(m_header, &ChatViewHeader::inspectorClicked, this, &ChatViewController::toggleInspector);
    connect(m_header, &ChatViewHeader::openClicked, this, &ChatViewController::openProject);
    connect(m_header, &ChatViewHeader::terminalClicked, this, &ChatViewController::toggleTerminal);
    connect(m_header, &ChatViewHeader::chatMenuClicked, this, [this](QWidget *anchor) {
        if (m_chat)
            showChatMenu(m_chat, anchor);
    });
    connect(m_header, &ChatViewHeader::branchButtonClicked, this, &ChatViewController::showBranchPicker);
    connect(m_header, &ChatViewHeader::branchIconClicked, this, &ChatViewController::showBranchPicker);
    connect(m_header, &ChatViewHeader::actionButtonClicked, this, &ChatViewController::actionButtonClicked);
    connect(m_header, &ChatViewHeader::actionSettingsClicked, this, &ChatViewController::actionSettingsClicked);
    // The transcript's viewport starts at the header's lower edge, so a header of another height
    // needs the whole column laid out again.
    connect(m_header, &ChatViewHeader::heightChanged, this, [this] { layoutChatContainer(); });

    m_view->resize(800, 600);
}

// Joins the helper controllers to this one. Requests about the chat shown are carried out here,
// while archiving, restoring and adding a chat are passed on as signals that carry only an id. The
// null checks stand before the id is read from the reference.
void ChatViewController::buildHeaderControllers()
{
    store::ModelContext &context = m_container->mainContext();
    // There is no composer to hand over yet; attachSession gives the prompts one through
    // setComposer, and then the session through onAttach.
    m_prompts = new ChatPromptController(nullptr, m_view, nullptr, nullptr, this);
    // An answered question changes what the transcript shows, so the rows are set again. The
    // scroll afterwards has the reason contentUpdate and leaves a user who has scrolled up where
    // they are.
    connect(m_prompts, &ChatPromptController::questionAnswered, this, [this] {
        m_insets.clearCachedContentHeight();
        fullUpdate();
        scrollToBottom(ScrollToBottomReason::contentUpdate);
    });

    m_tabs = new ChatTabsController(context, this);
    m_tabs->setOwnHandler(this);
    connect(m_tabs, &ChatTabsController::shownElsewhere, this,
            [this](const store::Ref<Chat> &chat) { Q_EMIT chatShownElsewhere(chat->id()); });
    // A tab picked by the user comes back through setChat, which lets the old session go before it
    // attaches the new one.
    connect(m_tabs, &ChatTabsController::bindChatRequested, this, [this](const store::Ref<Chat> &chat) { setChat(chat); });
    connect(m_tabs, &ChatTabsController::tabBarUpdateRequested, this, &ChatViewController::refreshTabBar);
    connect(m_tabs, &ChatTabsController::archivedButtonUpdateRequested, this,
            &ChatViewController::updateArchivedChatsButton);
    connect(m_tabs, &ChatTabsController::tabSwitched, this,
            [this](const store::Ref<Chat> &chat) { Q_EMIT tabSwitched(chat->id()); });
    connect(m_tabs, &ChatTabsController::archiveChat, this, [this](const store::Ref<Chat> &chat) {
        if (chat)
            Q_EMIT archiveChat(chat->id());
    });
    connect(m_tabs, &ChatTabsController::restoreChat, this, [this](const store::Ref<Chat> &chat) {
        if (chat)
            Q_EMIT restoreChat(chat->id());
    });
    connect(m_tabs, &ChatTabsController::addChatRequested, this, [this](const store::Ref<Workspace> &workspace) {
        if (workspace)
            Q_EMIT addChat(workspace->id());
    });
    connect(m_tabs, &ChatTabsController::chatMenuRequested, this, &ChatViewController::showChatMenu);
    connect(m_header, &ChatViewHeader::addChatClicked, m_tabs, &ChatTabsController::addChat);
    connect(m_header, &ChatViewHeader::archivedChatsClicked, this,
            [this] { m_tabs->showArchivedMenu(m_header->archivedChatsButton()); });

    m_chatMenu = new ChatMenuController(this);
    m_menuActions = new ChatMenuActions(context, NotificationCenter::shared(), this);
    // The dialog may be null, when there is nothing to rename or show; otherwise the tab bar is
    // refreshed only once the new name is reported.
    connect(m_chatMenu, &ChatMenuController::renameChat, this, [this](const store::Ref<Chat> &chat) {
        if (RenameChatDialog *dialog = m_menuActions->renameChat(chat, m_view))
            connect(dialog, &RenameChatDialog::renamed, this, [this] { refreshTabBar(); });
    });
    connect(m_chatMenu, &ChatMenuController::archiveChat, this, [this](const store::Ref<Chat> &chat) {
        if (chat)
            Q_EMIT archiveChat(chat->id());
    });
    connect(m_chatMenu, &ChatMenuController::copySessionId, this, &ChatMenuActions::copySessionId);
    connect(m_chatMenu, &ChatMenuController::forkIntoLocal, this,
            [this] { m_menuActions->showNewChatSheet(WorkspaceCreationMode::simple, m_chat, m_view); });
    connect(m_chatMenu, &ChatMenuController::forkIntoNewWorktree, this,
            [this] { m_menuActions->showNewChatSheet(WorkspaceCreationMode::worktree, m_chat, m_view); });
    connect(m_menuActions, &ChatMenuActions::forkCreated, this, &ChatViewController::forkCreated);

    m_branch = new BranchButtonController(m_header->branchButton(), context, this);
    connect(m_branch, &BranchButtonController::buttonUpdated, m_header, &ChatViewHeader::updateBranchLayout);
    connect(m_branch, &BranchButtonController::branchSwitched, this, [this] { Q_EMIT gitStateChanged(); });
    // The picker's "New Branch...": the new-chat sheet for the chat's project, its chat handed on as a fork's.
    connect(m_branch, &BranchButtonController::newBranchRequested, this,
            [this] { m_menuActions->showNewChatSheet(WorkspaceCreationMode::newBranch, m_chat, m_view); });
}

// Builds the transcript and its source, and ties both to the insets, the jump control and the
// waiting flash. Every scroll or range change asks again whether the jump control is due, which is
// cheap because setJumpToRecentShown returns at once when the answer is the same.
void ChatViewController::buildTranscript()
{
    m_transcript = new TranscriptView(m_chatContainer);
    m_transcript->setObjectName(QStringLiteral("transcript"));
    // It stands on the chat view's content fill.
    m_transcript->setPaintsContentBackground(true);
    m_transcript->installEventFilter(this);
    m_source = new ChatTranscriptSource(this);
    m_source->attach(m_transcript);
    m_loadingSign = new ProgressSpinner(loadingSignSide, m_chatContainer);
    m_loadingSign->setObjectName(QStringLiteral("transcriptLoadingSign"));
    m_loadingSign->hide();
    connect(m_transcript, &TranscriptView::followingChanged, this, [this] { updateJumpToRecentVisibility(); });
    connect(m_transcript, &TranscriptView::rowsLaidOut, this, [this] { flashWhenSeen(); });
    // What lies below the view changes as it scrolls and as rows are measured or come in.
    connect(m_transcript->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateJumpToRecentVisibility(); });
    connect(m_transcript->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { updateJumpToRecentVisibility(); });
    connect(m_transcript, &TranscriptView::allHeightsInvalidated, this, [this] {
        // The insets were summed from the old heights.
        m_insets.clearCachedContentHeight();
        updateContentInsets();
    });
    // The session is looked up when the button is pressed and not when the row is built, so a
    // decision goes to the session bound at that moment; with no session or an empty request id it
    // is dropped.
    connect(m_source, &ChatTranscriptSource::permissionApproved, this,
            [this](const QString &requestId, PermissionScope scope) {
                if (m_session && !requestId.isEmpty())
                    m_session->handlePermissionApproval(requestId, scope);
            });
    connect(m_source, &ChatTranscriptSource::permissionDenied, this, [this](const QString &requestId) {
        if (m_session && !requestId.isEmpty())
            m_session->handlePermissionDenial(requestId);
    });
    connect(m_source, &ChatTranscriptSource::loginRequested, this, [this] {
        // The chat's own tool signs in, not always claude.
        if (!m_workspace || !m_workspace->project() || !m_chat)
            return;
        // Codex is the one type told apart: a chat of any other agent type asks for the claude
        // sign-in.
        Q_EMIT signInRequested(m_chat->agentType() == AgentType::codex ? QStringLiteral("codex")
                                                                      : QStringLiteral("claude"));
    });
}

// Each handler is a member function called through a guarded pointer. What addObserver returns is
// kept in m_observers, and clearing that list is how the destructor and viewDestroyed stop
// listening.
void ChatViewController::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::shared();
    const QPointer<ChatViewController> self(this);
    auto observe = [&](const QString &name, void (ChatViewController::*handler)(const QVariantMap &)) {
        m_observers.push_back(center.addObserver(name, this, [self, handler](const QString &, const QVariantMap &info) {
            if (self)
                (self.data()->*handler)(info);
        }));
    };
    observe(QStringLiteral("gitStateDidChange"), &ChatViewController::handleGitStateChanged);
    observe(QString::fromLatin1(SessionManager::chatSessionDidChange), &ChatViewController::handleSessionChanged);
    observe(QString::fromLatin1(SessionManager::chatActivityStateDidChange),
            &ChatViewController::handleActivityStateChanged);
    observe(QString::fromLatin1(SessionManager::workspaceDidRename), &ChatViewController::handleWorkspaceRenamed);
    observe(QStringLiteral("openFilesDidChange"), &ChatViewController::handleOpenFilesChanged);
    observe(MainAutomationCoordinatorBridge::coordinatorNeedsSession,
            &ChatViewController::handleCoordinatorNeedsSession);
}

// Sizes travel down through here: a resized view splits its area, which resizes the chat column,
// which lays out its children, which resizes the transcript, which drops stale heights and keeps
// to its end. The events are only watched: the base class returns false, so the widgets still get
// them.
bool ChatViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize) {
        layoutTerminalSplit();
    } else if (watched == m_chatContainer
               && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // Qt posts a LayoutRequest to the parent when a visible child's size hint changes, so a
        // composer that grows with its text is given its new height here.
        layoutChatContainer();
    } else if (watched == m_terminalContainer && event->type() == QEvent::Resize) {
        // The container has no layout, so the terminal panel has to be fitted by hand; the parent
        // is checked because the panel can be taken out and put elsewhere.
        if (m_terminalPanelWidget && m_terminalPanelWidget->parentWidget() == m_terminalContainer)
            m_terminalPanelWidget->setGeometry(m_terminalContainer->rect());
    } else if (watched == m_transcript && event->type() == QEvent::Resize) {
        scrollViewFrameDidChange();
    }
    return QObject::eventFilter(watched, event);
}

// ---- layout

void ChatViewController::layoutChatContainer()
{
    const int w = m_chatContainer->width();
    const int h = m_chatContainer->height();
    const int headerHeight = m_header->headerHeight();
    m_header->setGeometry(0, 0, w, headerHeight);
    m_transcript->setGeometry(0, 0, w, h);
    // Without a composer, room is still kept for one of the least height, so the jump control and
    // the loading sign have a place to stand.
    int composerTop = h - composerInset - ChatInputView::minHeight;
    if (m_inputView) {
        // The composer grows upwards with its text: its bottom edge stays composerInset above the
        // column's end, and past maxHeight it grows no further.
        const int composerHeight
            = std::clamp(m_inputView->sizeHint().height(), int(ChatInputView::minHeight), int(ChatInputView::maxHeight));
        composerTop = h - composerInset - composerHeight;
        m_inputView->setGeometry(composerInset, composerTop, std::max(0, w - 2 * composerInset), composerHeight);
    }
    // footTop is the upper edge of whatever stands lowest in the column. A save notice on show
    // raises it, and the jump control and loading sign move up with it.
    int footTop = composerTop;
    // isHidden asks about the notice's own state. isVisible would also be false while the window
    // is not on screen, and the layout would then leave the notice out.
    if (m_saveNotice && !m_saveNotice->isHidden()) {
        footTop = composerTop - jumpToRecentGap - ChatSaveNoticeView::lineHeight;
        m_saveNotice->setGeometry(composerInset, footTop, std::max(0, w - 2 * composerInset),
                                  ChatSaveNoticeView::lineHeight);
    }
    // The 16 stands for the two side margins of 8 in the jump control's layout. A button that
    // wants 120 gives a backdrop of 136, which starts at x 332 in a column 800 wide.
    const int jumpWidth = m_jumpButton->sizeHint().width() + 16;
    m_jumpBackdrop->setGeometry((w - jumpWidth) / 2, footTop - jumpToRecentGap - jumpToRecentHeight,
                                jumpWidth, jumpToRecentHeight);
    // The scroll bar's track runs between the header and, where it reaches over the bar, the
    // composer: a thumb under either could be neither seen nor taken.
    const int barWidth = m_transcript->verticalScrollBar()->sizeHint().width();
    const bool composerOverBar = m_inputView && !m_inputView->isHidden() && composerInset < barWidth;
    m_transcript->setScrollBarInsets(headerHeight, composerOverBar ? h - composerTop : 0);
    // The header is opaque: rows start below it rather than under it, so their moves while a
    // reply streams leave it as painted.
    m_transcript->setViewportTop(headerHeight);
    // Overlays cover the column from the header down, so the header stays usable above them. The
    // height is kept from going negative in a very low column.
    const QRect belowHeader(0, headerHeight, w, std::max(0, h - headerHeight));
    // In the middle of what the rows will fill.
    m_loadingSign->setGeometry(QRect(0, 0, loadingSignSide, loadingSignSide)
                                   .translated((w - loadingSignSide) / 2,
                                               headerHeight + (footTop - headerHeight - loadingSignSide) / 2));
    if (m_emptyWorkspace)
        m_emptyWorkspace->setGeometry(belowHeader);
    if (m_fileEditorOverlay)
        m_fileEditorOverlay->setGeometry(belowHeader);
    // Back to front: transcript, composer, jump control, overlays, header.
    m_transcript->lower();
    if (m_inputView)
        m_inputView->raise();
    if (m_saveNotice)
        m_saveNotice->raise();
    m_jumpBackdrop->raise();
    m_loadingSign->raise();
    if (m_emptyWorkspace)
        m_emptyWorkspace->raise();
    if (m_fileEditorOverlay)
        m_fileEditorOverlay->raise();
    m_header->raise();
    // Comes last because the insets are worked out from the viewport top and the composer height
    // set above.
    updateContentInsets();
}

void ChatViewController::layoutTerminalSplit()
{
    // The split decides all three frames at once. With the terminal hidden only the chat's frame
    // is used, and the divider and pane keep their old geometry unseen.
    const TerminalSplitFrames frames = TerminalSplit::layout(m_view->size(), m_terminalIsVisible, m_currentTerminalHeight);
    m_chatContainer->setGeometry(frames.chat);
    if (m_terminalIsVisible) {
        m_divider->setGeometry(frames.divider);
        m_terminalContainer->setGeometry(frames.terminal);
    }
}

// The position counts from the top of the area and the terminal's height from its bottom: with the
// pointer at 400 in an area of 600 the terminal asks for 200, which is then clamped. The height
// stays in m_currentTerminalHeight, and detachCurrentSession stores it with the workspace if the
// terminal is visible.
void ChatViewController::handleDividerDrag(int areaY)
{
    const int areaHeight = m_view->height();
    m_currentTerminalHeight = TerminalSplit::clampedTerminalHeight(areaHeight - areaY, areaHeight);
    layoutTerminalSplit();
}

// ---- transcript

void ChatViewController::rebuildDisplayItems()
{
    // With no session the rows come from an empty list, which is how the transcript is emptied
    // when a chat is left.
    static const std::vector<store::Ref<Message>> none;
    const std::vector<store::Ref<Message>> &messages = m_session ? m_session->messages() : none;
    size_t hash = 0;
    for (const store::Ref<Message> &message : messages) {
        // Each step mixes in the hash so far, so the same messages in another order count as a
        // change, as does another id, role or content type. A message whose text alone has changed
        // leaves the fingerprint as it was; reloadRow deals with that case.
        hash = qHash(message->id(), uint(hash)) ^ (hash << 1);
        hash = hash * 31 + size_t(message->role()) * 17 + size_t(message->contentType());
    }
    const std::pair<int, size_t> fingerprint(int(messages.size()), hash);
    // An empty optional equals no fingerprint, so resetting it, as attachSession does, makes the
    // next call build the items again.
    if (m_displayItemsFingerprint == fingerprint)
        return;
    m_displayItemsFingerprint = fingerprint;
    // Several messages can end up in one item, so a row number is not a message's place in the
    // session; rowOfMessage translates between them.
    m_displayItems = transcript::groupMessagesIntoDisplayItems(messages);
}

// Brings the transcript in line with the session's messages. The rows are handed over even when
// the fingerprint is unchanged, and a jump that had to wait for stored messages is tried once they
// are in.
void ChatViewController::fullUpdate()
{
    rebuildDisplayItems();
    m_isReloadingTable = true;
    m_source->setItems(m_displayItems);
    m_isReloadingTable = false;
    // The pending jump is emptied before it is tried, because scrollToMessage may set it again
    // itself.
    if (m_pendingJump && !m_displayItems.empty() && !isTranscriptLoading())
        scrollToMessage(*std::exchange(m_pendingJump, std::nullopt));
    // A transcript emptied (another chat shown) has nothing to jump to.
    updateJumpToRecentVisibility();
}

// Works out the free space above and below the rows from the visible height, the composer and the
// row heights, and sets it on the transcript only when it has changed.
void ChatViewController::updateContentInsets()
{
    // Rows of a chat hidden behind a file are measured when it shows again.
    if (m_transcript->isHidden())
        return;
    // The insets are worked out over the whole column, header included, and count from the
    // viewport's top below it.
    const int covered = m_transcript->viewportTop();
    // With a header of 50 and a viewport of 550 the sum is done for the 600 of the whole column.
    const qreal visible = m_transcript->viewport()->height() + covered;
    // As the view measures its rows: a row measured at another width lays itself out again.
    const qreal width = m_transcript->layoutWidth();
    // No value means that no composer is on show, which is not the same as a composer of height
    // zero.
    std::optional<qreal> composer = m_inputView && !m_inputView->isHidden()
        ? std::optional<qreal>(m_inputView->height())
        : std::nullopt;
    // The last rows stay readable above the save notice.
    if (composer && m_saveNotice && !m_saveNotice->isHidden())
        *composer += ChatSaveNoticeView::lineHeight + jumpToRecentGap;
    // Measures a row in full through the source. The other lambda, least, gives a lower bound
    // without building the row, so a long transcript can be recognised cheaply.
    const auto measured = [&](int row) {
        return std::max<qreal>(m_source->heightForRow(row, width), MessageHeightCalculator::rowMinimum);
    };
    // What the view has measured at this width, else the least a row is: enough to tell a long
    // transcript without measuring its rows off screen.
    const bool sameRows = m_transcript->rowCount() == int(m_displayItems.size());
    const auto least = [&](int row) {
        return sameRows && m_transcript->isRowExact(row) ? m_transcript->rowHeight(row)
                                                         : MessageHeightCalculator::rowMinimum;
    };
    const auto insets = m_insets.compute(visible, m_header->tabBar() != nullptr, composer, int(m_displayItems.size()),
                                         TranscriptView::rowSpacing, measured, least);
    // The computed top counts from the column's top edge and the transcript's from below the
    // header: 70 with a header of 50 leaves 20, and a top the header covers entirely leaves 0.
    const int top = std::max(0, insets.top - covered);
    if (top != m_transcript->topInset() || insets.bottom != m_transcript->bottomInset())
        m_transcript->setContentInsets(top, insets.bottom);
}

void ChatViewController::relayoutContentInsets()
{
    layoutChatContainer();
}

bool ChatViewController::isUserFollowing() const
{
    return m_transcript->isFollowing();
}

// The reason decides who wins. Showing a chat or pressing the jump control turns following on; for
// any other reason the view moves only if the user is following already, so a reply that streams
// in does not pull them away from what they read.
void ChatViewController::scrollToBottom(ScrollToBottomReason reason, bool animated)
{
    // attachSession asks for the end one turn after binding. A jump to a message may have landed
    // by then, and this keeps the late request from undoing it; detachCurrentSession clears the
    // mark for the next chat.
    if (reason == ScrollToBottomReason::chatShown && m_jumpLanded)
        return;
    // An empty chat shown follows too: nothing below is offered to jump to, and its first
    // messages stay in view.
    if (reason == ScrollToBottomReason::chatShown || reason == ScrollToBottomReason::userRequest)
        m_transcript->setFollowing(true);
    else if (!isUserFollowing())
        return;
    if (m_displayItems.empty()) {
        updateJumpToRecentVisibility();
        return;
    }
    // The end of the content depends on the bottom inset, so the insets have to be right before
    // the scroll.
    updateContentInsets();
    m_transcript->scrollToBottom(animated && Timing::animationsEnabled());
    updateJumpToRecentVisibility();
}

// Three things must hold: the user is not following, there are rows, and at least one pixel lies
// below the view. At a distance of 0 the control stays away even though following is off.
void ChatViewController::updateJumpToRecentVisibility()
{
    // Offered only with something below to go to: a jump to the last message ends at the end.
    setJumpToRecentShown(!isUserFollowing() && !m_displayItems.empty() && m_transcript->distanceFromBottom() >= 1);
}

// m_jumpShown records what is wanted, even while a file or the empty workspace covers the chat.
// The backdrop then stays hidden, and updateChatColumn shows it from this flag when the cover
// goes.
void ChatViewController::setJumpToRecentShown(bool shown)
{
    if (shown == m_jumpShown)
        return;
    m_jumpShown = shown;
    if (m_jumpAnimation)
        m_jumpAnimation->stop();
    const bool covered = chatColumnCovered();
    if (shown && !covered)
        m_jumpBackdrop->show();
    const qreal target = shown ? 1.0 : 0.0;
    if (!Timing::animationsEnabled()) {
        m_jumpOpacity->setOpacity(target);
        m_jumpBackdrop->setVisible(shown && !covered);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(jumpToRecentFadeMs);
    // The fade starts from the present opacity: one turned round at 0.4 goes on from 0.4 and does
    // not leap to either end.
    animation->setStartValue(m_jumpOpacity->opacity());
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, m_jumpOpacity,
            [effect = m_jumpOpacity](const QVariant &value) { effect->setOpacity(value.toReal()); });
    // The backdrop is hidden only when it has faded out, since a transparent widget would still
    // take the clicks meant for the rows beneath. The second test spares a control that has been
    // wanted again in the meantime.
    connect(animation, &QVariantAnimation::finished, this, [this, shown] {
        if (!shown && !m_jumpShown)
            m_jumpBackdrop->hide();
    });
    m_jumpAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Row heights depend on width, so the cached content height is dropped only when the width has
// changed enough to matter; a change of height alone keeps it.
void ChatViewController::scrollViewFrameDidChange()
{
    const qreal width = m_transcript->viewport()->width();
    if (ContentInsetsModel::widthChangeInvalidatesHeights(m_lastKnownTableWidth, width)) {
        // The transcript measures its rows again at the new width itself.
        m_lastKnownTableWidth = width;
        m_insets.clearCachedContentHeight();
    }
    if (isUserFollowing()) {
        // Tied to the transcript: a splitter may delete the view while this controller lives.
        const QPointer<ChatViewController> self(this);
        // The scroll waits a turn so that the resize can finish first. scrollToBottom asks about
        // following again then, so a user who has scrolled away meanwhile is left alone.
        QTimer::singleShot(0, m_transcript, [self] {
            if (self)
                self->scrollToBottom(ScrollToBottomReason::layoutChange);
        });
    }
}

// Refreshes the single row that holds a message, so a streaming reply need not set all rows again.
// A message found in no row means that the items are out of date, and fullUpdate rebuilds them.
void ChatViewController::reloadRow(const QUuid &messageId)
{
    int row = -1;
    for (size_t i = 0; i < m_displayItems.size() && row < 0; ++i) {
        const ChatDisplayItem &item = m_displayItems[i];
        if (item.kind == ChatDisplayItem::Kind::single) {
            if (item.message && item.message->id() == messageId)
                row = int(i);
        } else {
            // A message inside a group has no row of its own, so the whole group's row is
            // reloaded.
            for (const store::Ref<Message> &message : item.group.messages)
                if (message->id() == messageId)
                    row = int(i);
        }
    }
    if (row < 0) {
        fullUpdate();
        return;
    }
    const ChatDisplayItem &item = m_displayItems[size_t(row)];
    // Only a message in a row of its own counts as streaming here; a group takes the other path
    // even if one of its messages is incomplete.
    const bool streaming = item.kind == ChatDisplayItem::Kind::single && item.message && !item.message->isComplete();
    // The row is measured once, by the reload (its own widget when on screen): the old height is
    // the one it has, so a long reply is not built and laid out again to learn it.
    const qreal before = m_transcript->rowHeight(row);
    // The stored height goes before the reload, which would otherwise find the height of the old
    // text. The old row height has been read above for the same reason: afterwards it is gone.
    MessageHeightCalculator::invalidate(messageId);
    if (streaming)
        m_insets.clearCachedContentHeight();
    m_isReloadingTable = true;
    m_transcript->reloadRows({ row });
    m_isReloadingTable = false;
    // A settled row passes on its old and new heights, say 80 and 120, while a streaming one has
    // had the cached total dropped beforehand.
    if (!streaming)
        m_insets.applyRowHeightChange(before, m_transcript->rowHeight(row));
}

// With a single message A, a group of B and C and a single message D, C gives row 1 and D gives
// row 2. A message in no row gives -1.
int ChatViewController::rowOfMessage(const QUuid &messageId) const
{
    for (size_t i = 0; i < m_displayItems.size(); ++i) {
        const ChatDisplayItem &item = m_displayItems[i];
        bool match = item.kind == ChatDisplayItem::Kind::single && item.message && item.message->id() == messageId;
        for (const store::Ref<Message> &message : item.group.messages)
            match = match || message->id() == messageId;
        if (match)
            return int(i);
    }
    return -1;
}

// Goes to a message's row and marks it for a flash, or keeps the request for fullUpdate if the row
// may still arrive. Once a chat has its rows and is no longer loading, a message that is not among
// them is dropped and not waited for.
void ChatViewController::scrollToMessage(const QUuid &messageId)
{
    const int row = rowOfMessage(messageId);
    if (row < 0) {
        // A chat whose stored rows are still on their way (rows added meanwhile, such as the tool's
        // first one, come before them) is asked again when they arrive.
        m_pendingJump = m_session && (m_displayItems.empty() || isTranscriptLoading()) ? std::optional(messageId)
                                                                                      : std::nullopt;
        return;
    }
    m_pendingJump.reset();
    // Tells scrollToBottom to ignore the request for the end that attachSession may still have
    // waiting.
    m_jumpLanded = true;
    m_transcript->scrollToRow(row);
    updateJumpToRecentVisibility();
    // Set after the scroll, because flashWhenSeen throws a flash away when its row is not the
    // pinned one.
    m_pendingFlash = messageId;
    flashWhenSeen();
}

// There are two ways of not flashing. While flashes are held, the transcript is hidden or loading,
// or the row has no visible widget, the flash stays pending and rowsLaidOut tries again; if the
// row is gone or no longer pinned, it is dropped.
void ChatViewController::flashWhenSeen()
{
    if (!m_pendingFlash || m_flashesHeld || !m_transcript || !m_transcript->isVisible()
        || isTranscriptLoading())
        return;
    const int row = rowOfMessage(*m_pendingFlash);
    // The user scrolled away from it first: there is nothing to point out any more.
    if (row < 0 || m_transcript->pinnedRow() != row) {
        m_pendingFlash.reset();
        return;
    }
    // Not laid out yet (the transcript was hidden or had no size): when it is.
    KestoChatRowView *container = m_transcript->rowContainer(row);
    if (!container || !container->isVisible())
        return;
    // Cleared before the flash, so the next rowsLaidOut does not start it a second time.
    m_pendingFlash.reset();
    flashRow(row);
}

// Letting go tries the waiting flash at once; when holding, the same call returns at its first
// test.
void ChatViewController::setRowFlashesHeld(bool held)
{
    m_flashesHeld = held;
    flashWhenSeen();
}

// Gives null when the row has no widget or animations are off. The overlay is a child of the row's
// container and goes with it at the latest.
RowFlashOverlay *ChatViewController::flashRow(int row)
{
    KestoChatRowView *container = m_transcript->rowContainer(row);
    if (!container || !Timing::animationsEnabled())
        return nullptr;
    // A second jump to the same row starts its flash again.
    delete container->findChild<RowFlashOverlay *>(QString(), Qt::FindDirectChildrenOnly);
    // The search above looks at direct children only, so nothing deeper in the row's own widgets
    // is deleted; finding none gives null, which delete accepts.
    return new RowFlashOverlay(container, m_rowFlashMs);
}

// ---- notifications

void ChatViewController::handleSessionChanged(const QVariantMap &userInfo)
{
    const QVariant chatId = userInfo.value(QStringLiteral("chatId"));
    const QVariant hasSession = userInfo.value(QStringLiteral("hasSession"));
    // Both values must have exactly the expected type: a missing hasSession would otherwise read
    // as false and pass for a closed session.
    if (chatId.userType() != QMetaType::QUuid || hasSession.userType() != QMetaType::Bool)
        return;
    if (hasSession.toBool() || !m_chat || chatId.toUuid() != m_chat->id())
        return;
    // The window hears the same notice and may let the chat go first; what is left is done a
    // turn later, when the chat is still the closed one.
    const QPointer<ChatViewController> self(this);
    const QUuid closed = chatId.toUuid();
    // The id is compared again when the timer fires, because another chat may have been bound in
    // between and must not be cleared in place of the closed one.
    QTimer::singleShot(0, this, [self, closed] {
        if (self && self->m_view && self->m_chat && self->m_chat->id() == closed)
            self->clearClosedSession();
    });
}

// Needs a chat to be bound, which the caller checks just before. It lets go of the terminal, the
// session and the chat but keeps the workspace.
void ChatViewController::clearClosedSession()
{
    log(QStringLiteral("[ChatVC] Active chat's session was closed, clearing UI"));
    if (m_terminalPanelWidget) {
        m_terminalPanelWidget->hide();
        // Without a parent the panel no longer belongs to the container and will not be deleted
        // with it.
        m_terminalPanelWidget->setParent(nullptr);
        m_terminalPanelWidget = nullptr;
    }
    hideTerminalPane();
    m_insets.clearCachedContentHeight();
    updateContentInsets();
    // A session that another window has taken over keeps that window's handler.
    if (m_session && m_session->uiHandler() == static_cast<ChatSessionUIHandler *>(this))
        m_session->setUIHandler(nullptr);
    SessionManager::shared().markChatInactive(m_chat->id());
    m_session = nullptr;
    if (m_saveNotice)
        m_saveNotice->setSession(m_session);
    m_chat = nullptr;
    // The tabs lose their current chat but keep the workspace, unlike in detachAndClear, which
    // clears both.
    m_tabs->setCurrent(nullptr, m_workspace);
}

// The new name is read from the workspace itself; the notice only tells which one has changed.
void ChatViewController::handleWorkspaceRenamed(const QVariantMap &userInfo)
{
    if (m_workspace && uuidOf(userInfo.value(QStringLiteral("workspaceId"))) == m_workspace->id())
        m_header->setTitle(m_workspace->name());
}

// Activity of a chat that is not among the shown workspace's active chats has no effect on the
// bar, so it is not refreshed for it.
void ChatViewController::handleActivityStateChanged(const QVariantMap &userInfo)
{
    if (!m_workspace)
        return;
    const QUuid chatId = uuidOf(userInfo.value(QStringLiteral("chatId")));
    for (const store::Ref<Chat> &chat : m_workspace->activeChats()) {
        if (chat->id() == chatId) {
            refreshTabBar();
            return;
        }
    }
}

// A notice is ignored only when it names a directory, the chat has one and the two differ. If
// either is missing nothing can be compared, and the branch is refreshed to be sure.
void ChatViewController::handleGitStateChanged(const QVariantMap &userInfo)
{
    if (!m_chat)
        return;
    const QVariant value = userInfo.value(QStringLiteral("workingDirectory"));
    const auto directory = m_chat->workingDirectory();
    if (value.isValid() && directory) {
        // The directory may come as a URL or as a plain path. Trailing slashes are stripped on
        // both sides, so /work/app/ and /work/app count as the same place.
        const QUrl changed = value.userType() == QMetaType::QUrl ? value.toUrl() : QUrl::fromLocalFile(value.toString());
        if (changed.adjusted(QUrl::StripTrailingSlash) != directory->adjusted(QUrl::StripTrailingSlash))
            return;
    }
    log(QStringLiteral("[ChatVC] Git state changed, refreshing UI"));
    refreshBranchDisplay();
    Q_EMIT gitStateChanged();
}

void ChatViewController::handleOpenFilesChanged(const QVariantMap &userInfo)
{
    if (!m_workspace || uuidOf(userInfo.value(QStringLiteral("workspaceId"))) != m_workspace->id())
        return;
    // The overlay is settled before the bar is refreshed, so the column already shows the right
    // file or chat by then.
    updateFileEditorOverlay();
    refreshTabBar();
}

// ---- hooks of the parts that come with later work

void ChatViewController::showQuestionPanel(const QList<AgentQuestion> &questions)
{
    m_prompts->showQuestionPanel(questions);
}

void ChatViewController::showChatMenu(const store::Ref<Chat> &chat, QWidget *anchor)
{
    if (chat && anchor)
        m_chatMenu->showMenu(chat, anchor);
}

void ChatViewController::showBranchPicker()
{
    // A chat in its own worktree keeps its branch.
    if (!m_chat || m_chat->usesWorktree())
        return;
    const auto workspace = m_chat->workspace();
    // A chat in a workspace takes that workspace's project, even if there is none; its own project
    // is asked only when it has no workspace.
    const auto project = workspace ? workspace->project() : m_chat->project();
    if (!project)
        return;
    // The branch controller is given the chat before the picker opens, so the picker works on the
    // chat now shown and not on an earlier one.
    m_branch->setChat(m_chat);
    m_branch->showBranchPicker(project, QPoint(), true);
}

} // namespace corvane::ui
