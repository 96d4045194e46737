// The window's commands (menu items and shortcuts) and its navigation by identifier.

#include "app/MainSplitViewController.h"

#include "app/MainWindowController.h"
#include "app/SplitItem.h"
#include "app/WindowPanels.h"
#include "git/OpenFileService.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/store/ModelContainer.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatCommandTarget.h"
#include "ui/chat/ChatTabsController.h"
#include "ui/chat/ChatViewController.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/sheets/ProjectSettingsSheetView.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/tools/PlannerToolView.h"
#include "ui/transcript/ChatTranscriptSource.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace corvane {

using Kind = ContentState::Kind;

namespace {
// Shared by the whole process and null until install() is called. validate() turns quickOpen down
// while it is null, which is what lets perform() use it without a check of its own.
WindowPanels *g_panels = nullptr;

// A workspace shows its chats through the same chat view as a single chat, so the composer,
// terminal and close commands treat both kinds alike.
bool showsChat(const ContentState &state)
{
    return state.kind == Kind::chat || state.kind == Kind::workspace;
}

// A failed save is logged and goes no further, so callers carry on as if it had worked. `what` is
// the subject of the log line: "The restored workspace could not be saved: ...".
void saveQuietly(store::ModelContext &context, const char *what)
{
    try {
        context.save();
    } catch (const store::StoreError &e) {
        clog("MainWindow") << what << "could not be saved:" << e.description();
    }
}

// T needs a Keys::id to compare with. A failed read is logged and gives null, so callers need only
// the one null check before they use the record.
template<typename T> store::Ref<T> fetchById(store::ModelContext &context, const QUuid &id)
{
    try {
        return context.fetchFirst(T::Keys::id == id);
    } catch (const store::StoreError &e) {
        clog("MainWindow") << "A record could not be read:" << e.description();
        return nullptr;
    }
}

QString chooseProjectFolder(QWidget *parent)
{
    // Runs modally and gives an empty string when the user cancels, which addProject() takes as
    // "do nothing".
    QFileDialog dialog(parent, QObject::tr("Select a folder for your project"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The second test keeps constFirst() from being called on an empty list, should the dialog be
    // accepted with nothing selected.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
} // namespace

// Both validate() and toggleInspector() ask this, so the menu item and the pane's own buttons
// agree. Chats, workspaces, the skills page and the planner say yes; the empty state, a project's
// page and a tool such as "ports" say no.
bool ContentState::inspectorToggles() const
{
    return showsChat(*this)
        || (kind == Kind::tool && (tool == QLatin1String("skills") || tool == QLatin1String("planner")));
}

WindowPanels *WindowPanels::installed()
{
    return g_panels;
}

// Only the pointer is kept and nothing is owned, so the panels must stay alive while they are
// installed. Passing null takes them out again.
void WindowPanels::install(WindowPanels *panels)
{
    g_panels = panels;
}

// ---- command state ----------------------------------------------------------------------------

void MainSplitViewController::setChatCommandTarget(ui::ChatCommandTarget *target)
{
    // Null is allowed: the three composer commands then validate to false, and toggleTerminal()
    // skips the call to the target.
    m_chatCommandTarget = target;
    commandStateMayHaveChanged();
}

// The validation is run here only for the records it reads; its answers are dropped. What it reads
// depends on the moment: without an active session no pending requests are looked at, so none are
// observed. That is why the tracking is done again after every change and not once for the
// window's lifetime.
void MainSplitViewController::watchCommandState()
{
    // Whatever the validation reads (projects, the active session's pending requests) is observed:
    // a change re-validates in the next turn, so a shortcut never stays disabled.
    const store::AccessList accesses = store::trackAccess([this] {
        // No item is passed, so these calls read but retitle nothing.
        for (WindowCommand command : allWindowCommands)
            validate(command);
    });
    const QPointer<MainSplitViewController> self(this);
    // The flag folds a burst of changes into one pass: three records changed in the same turn
    // queue one timer. It is cleared before the pass runs, so that a change made during or after
    // it can queue the next one.
    m_commandStateObservation = store::observe(accesses, this, [self] {
        if (!self || self->m_commandStateQueued)
            return;
        self->m_commandStateQueued = true;
        // A zero timer fires once control is back in the event loop, when the code that made the
        // change has finished, so the validation does not read records halfway through an update.
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            self->m_commandStateQueued = false;
            self->commandStateMayHaveChanged();
        });
    });
}

// To be called after a change of m_state, the command target or a pane's visibility. These are
// plain members the store's observation does not see, so nothing else would announce them.
// Watching comes first, so the new reads are already covered when receivers of the signal react.
void MainSplitViewController::commandStateMayHaveChanged()
{
    watchCommandState();
    Q_EMIT commandStatesChanged();
}

// Null when no chat is on screen or its chat has no session yet. The QPointer also turns null if
// the session is deleted while a caller holds it.
QPointer<ChatSession> MainSplitViewController::activeSession() const
{
    const auto chatId = activeChatId();
    if (!chatId)
        return nullptr;
    return SessionManager::shared().existingSession(*chatId);
}

// Picks the request that one press of a permission command answers. With cards r1, r2, r3 in that
// order and only r2 and r3 still pending, r1 is passed over and r2 is returned.
std::optional<QString> MainSplitViewController::earliestPendingRequestId(const ChatSession &session)
{
    const auto &pending = session.pendingRequests();
    if (pending.empty())
        return std::nullopt;
    // The cards are kept in the order the requests arrived and carry their request's identifier.
    for (const store::Ref<Message> &card : session.pendingPermissionMessages()) {
        const auto id = transcript::ChatTranscriptSource::permissionRequestId(*card);
        if (id && pending.count(*id))
            return *id;
    }
    // A request without a card (a plan waiting for approval) is the only one left.
    return pending.begin()->first;
}

// Without an item this only answers whether the command can run, as perform() and
// watchCommandState() need. With one, the three pane toggles also set its title to what the next
// use will do; a disabled inspector or terminal item keeps the title it had, because the return
// comes first.
bool MainSplitViewController::validate(WindowCommand command, QAction *item) const
{
    switch (command) {
    case WindowCommand::approvePermissionOnce:
    case WindowCommand::approvePermissionSession:
    case WindowCommand::denyPermission: {
        const QPointer<ChatSession> session = activeSession();
        return session && !session->pendingRequests().empty();
    }
    case WindowCommand::quickOpen:
        return g_panels != nullptr;
    case WindowCommand::newIssue:
        return true;
    // A new chat needs a project to make its workspace in, so one project in the sidebar is the
    // least required.
    case WindowCommand::newChat:
        return !m_sidebarModel->projects().empty();
    case WindowCommand::closeChat:
        return showsChat(m_state);
    case WindowCommand::focusChatInput:
    case WindowCommand::toggleDictation:
    case WindowCommand::stopAgent:
        return showsChat(m_state) && m_chatCommandTarget && m_chatCommandTarget->hasComposer();
    case WindowCommand::toggleInspectorMenu:
        if (!m_state.inspectorToggles())
            return false;
        if (item)
            item->setText(m_inspectorItem->isCollapsed() ? tr("Show Inspector") : tr("Hide Inspector"));
        return true;
    case WindowCommand::toggleTerminalMenu:
        if (!showsChat(m_state))
            return false;
        if (item)
            item->setText(m_isTerminalVisible ? tr("Hide Terminal") : tr("Show Terminal"));
        return true;
    case WindowCommand::toggleSidebarMenu:
        if (item)
            item->setText(m_sidebarItem->isCollapsed() ? tr("Show Sidebar") : tr("Hide Sidebar"));
        return true;
    // Enabled whatever is on screen; newChatInWorkspace() itself returns without effect unless a
    // workspace is shown.
    case WindowCommand::newChatInWorkspace:
    case WindowCommand::addProject:
        return true;
    }
    return true;
}

void MainSplitViewController::perform(WindowCommand command)
{
    // Checked again at the moment of use, since a menu item's state may lag behind by a queued
    // pass. The cases below also rely on it: it guarantees that m_chatCommandTarget and g_panels
    // are not null where they are used.
    if (!validate(command))
        return;
    switch (command) {
    case WindowCommand::toggleSidebarMenu:
        toggleSidebar();
        break;
    case WindowCommand::toggleInspectorMenu:
        toggleInspector();
        break;
    case WindowCommand::toggleTerminalMenu:
        toggleTerminal();
        break;
    case WindowCommand::focusChatInput:
        m_chatCommandTarget->focusComposer();
        break;
    case WindowCommand::toggleDictation:
        m_chatCommandTarget->toggleDictation();
        break;
    case WindowCommand::stopAgent:
        m_chatCommandTarget->stopAgent();
        break;
    case WindowCommand::quickOpen:
        g_panels->toggleQuickSearch(*this);
        break;
    case WindowCommand::newChat:
        newChat();
        break;
    case WindowCommand::newChatInWorkspace:
        newChatInWorkspace();
        break;
    case WindowCommand::addProject:
        addProject();
        break;
    case WindowCommand::newIssue: {
        // The project the new issue starts with, taken from what is on screen: the project page,
        // the chat's or workspace's project, or the one the planner board shows. The cast gives
        // null for another tool page and for no page at all, and the window then opens without a
        // project.
        store::Ref<Project> project;
        if (m_state.kind == Kind::projectInfo)
            project = m_state.project;
        else if (m_state.kind == Kind::chat && shownChat() && shownChat()->workspace())
            project = shownChat()->workspace()->project();
        else if (m_state.kind == Kind::workspace)
            project = m_state.workspace->project();
        else if (auto *board = qobject_cast<PlannerToolView *>(
                     m_state.kind == Kind::tool ? m_toolPages.value(m_state.tool).data() : nullptr))
            project = board->shownProject();
        showNewIssueWindow(IssueStatus::backlog, project);
        break;
    }
    case WindowCommand::closeChat:
        closeChat();
        break;
    case WindowCommand::approvePermissionOnce:
    case WindowCommand::approvePermissionSession:
    case WindowCommand::denyPermission:
        answerPermission(command);
        break;
    }
}

// ---- the commands -----------------------------------------------------------------------------

void MainSplitViewController::newChat()
{
    // The project is found in steps: the one selected in the sidebar, then the one on screen,
    // then, for a tool page or the empty state, the first in the sidebar. A selected identifier
    // that is no longer in the list counts as no selection. The chat then comes with a new
    // workspace made in that project.
    const auto &projects = m_sidebarModel->projects();
    store::Ref<Project> project;
    if (const auto selected = m_sidebarModel->selectedProjectId()) {
        for (const auto &candidate : projects) {
            if (candidate->id() == *selected) {
                project = candidate;
                break;
            }
        }
    }
    if (!project) {
        switch (m_state.kind) {
        case Kind::projectInfo:
            project = m_state.project;
            break;
        case Kind::chat:
            if (const auto chat = shownChat())
                project = chat->project();
            break;
        case Kind::workspace:
            project = m_state.workspace->project();
            break;
        case Kind::tool:
        case Kind::empty:
            if (!projects.empty())
                project = projects.front();
            break;
        }
    }
    if (!project)
        return;
    // Opened before the workspace is made, so that the project is already unfolded in the sidebar
    // when the new workspace is selected.
    if (!project->isExpanded()) {
        project->setIsExpanded(true);
        saveQuietly(modelContext(), "The project's expanded state");
    }
    // The project's default for new branches wins over the branch checked out now: with "develop"
    // as default and "feature/x" as current, the workspace starts from "develop"; without a
    // default, from "feature/x". Both may be unset, and the workspace is then made without a
    // branch.
    const std::optional<QString> branch
        = project->defaultNewBranch() ? project->defaultNewBranch() : project->currentBranch();
    const auto workspace = m_sidebarModel->createWorkspace(project, QStringLiteral("New Workspace"), branch,
                                                           WorkspacePlanStatus::backlog);
    if (workspace)
        selectWorkspaceAndShow(workspace);
}

void MainSplitViewController::newChatInWorkspace()
{
    if (m_state.kind != Kind::workspace)
        return;
    const auto chat = m_sidebarModel->createChat(m_state.workspace);
    if (!chat)
        return;
    // Only the tab changes here and m_state stays on the workspace, so the command state is
    // announced separately.
    showNewChat(chat);
    commandStateMayHaveChanged();
}

void MainSplitViewController::addProject()
{
    QWidget *parent = m_splitter ? m_splitter->window() : nullptr;
    // A chooser that has been set takes the dialog's place and must keep its rule: an empty string
    // means cancelled.
    const QString folder = m_folderChooser ? m_folderChooser(parent) : chooseProjectFolder(parent);
    if (folder.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(folder);
    const auto profile = m_sidebarModel->resolveProfile(m_windowState->activeProfileId());
    // The project is named after the last part of the path: "/home/me/shop" gives "shop".
    m_sidebarModel->addProject(QFileInfo(folder).fileName(), url, profile);
}

void MainSplitViewController::closeChat()
{
    if (m_state.kind == Kind::chat) {
        // The chat on screen, which a tab may have switched since the window was asked to show one.
        if (const auto chat = shownChat())
            m_sidebarModel->archiveChat(chat);
        // Comes after the archiving, because shownChat() gives null once the state is empty.
        showEmptyState();
    } else if (m_state.kind == Kind::workspace) {
        // A reference of its own: showEmptyState() resets m_state, and closeWorkspace() still
        // needs the workspace after that.
        const auto workspace = m_state.workspace;
        // Unsaved editor files are asked about while the workspace is still shown.
        if (workspace && !OpenFileService::shared().resolveUnsavedFiles({ workspace->id() }, true))
            return;
        // Reached only when the unsaved files are settled; a refusal above leaves everything open.
        // The content lets go of the workspace before the sidebar model closes it.
        showEmptyState();
        m_sidebarModel->closeWorkspace(workspace);
    }
}

void MainSplitViewController::answerPermission(WindowCommand command)
{
    const QPointer<ChatSession> session = activeSession();
    if (!session)
        return;
    // The session and the request are looked up anew for each press, and one press answers one
    // request: with three waiting, it takes three presses, earliest first.
    const auto requestId = earliestPendingRequestId(*session);
    if (!requestId)
        return;
    // Only the three permission commands may come in here. Whatever is neither a denial nor an
    // approval for the session counts as an approval for this one request.
    if (command == WindowCommand::denyPermission)
        session->handlePermissionDenial(*requestId);
    else
        session->handlePermissionApproval(*requestId,
                                          command == WindowCommand::approvePermissionSession
                                              ? PermissionScope::session
                                              : PermissionScope::once);
}

void MainSplitViewController::toggleTerminal()
{
    // The chat view's workspace comes first; the shown chat's own is used only when the view has
    // none. With neither, `shown` is false, so the target is asked to show the terminal.
    store::Ref<Workspace> workspace = m_chatViewController->currentWorkspace();
    if (const auto chat = shownChat(); !workspace && chat)
        workspace = chat->workspace();
    const bool shown = workspace && workspace->isTerminalVisible();
    if (m_chatCommandTarget)
        m_chatCommandTarget->setTerminalShown(!shown);
    // Read back from the workspace and not simply inverted, so the menu title follows what the
    // target really did, including nothing when there is no target.
    m_isTerminalVisible = workspace && workspace->isTerminalVisible();
    commandStateMayHaveChanged();
}

NewIssueWindowController *MainSplitViewController::newIssueController() const
{
    return m_newIssueController;
}

void MainSplitViewController::showNewIssueWindow(IssueStatus status, const store::Ref<Project> &project)
{
    // Works as a switch: asking again while the window is open closes it, and the status and
    // project of that second request are dropped.
    if (m_newIssueController && m_newIssueController->isVisible()) {
        m_newIssueController->close();
        return;
    }
    QWidget *frame = view() ? view()->window() : nullptr;
    // The panel deletes itself when closed; the next opening makes a fresh one.
    m_newIssueController = new NewIssueWindowController(m_container, frame, status, project);
    m_newIssueController->centerOnParentWindow();
    m_newIssueController->showInFront();
}

void MainSplitViewController::selectPlannerIssue(const store::Ref<Issue> &issue)
{
    // Null means the board's selection was cleared. The edits are saved while the issue is still
    // selected, and only then does the pane close.
    if (!issue) {
        m_inspectorModel->issueDetailVM().saveChanges();
        m_inspectorModel->setSelectedPlannerIssue(nullptr);
        collapseInspectorIfExpanded();
        return;
    }
    // The editor's model is loaded before the selection changes, so the inspector already has the
    // issue's content when it turns to it.
    m_inspectorModel->issueDetailVM().load(issue, issue->project(), &m_container->mainContext());
    m_inspectorModel->setSelectedPlannerIssue(issue);
    expandInspectorIfCollapsed();
}

// For callers about to replace the content or close the inspector; without a selected issue it
// does nothing, so they need not ask first. It leaves the pane as it is, unlike
// selectPlannerIssue() with null.
void MainSplitViewController::savePlannerIssueIfSelected()
{
    if (!m_inspectorModel->selectedPlannerIssue())
        return;
    m_inspectorModel->issueDetailVM().saveChanges();
    m_inspectorModel->setSelectedPlannerIssue(nullptr);
}

// ---- navigation -------------------------------------------------------------------------------

void MainSplitViewController::bringWindowToFront()
{
    if (m_windowController)
        m_windowController->bringToFront();
}

// The workspace must not be null, as it is used before showWorkspace() checks it. The sidebar is
// moved to the workspace and its first active chat; a workspace without active chats leaves the
// chat selection unchanged.
void MainSplitViewController::selectWorkspaceAndShow(const store::Ref<Workspace> &workspace)
{
    m_sidebarModel->setSelectedWorkspaceId(workspace->id());
    const auto chats = workspace->activeChats();
    if (!chats.empty())
        m_sidebarModel->setSelectedChatId(chats.front()->id());
    showWorkspace(workspace);
}

void MainSplitViewController::showNewChat(const store::Ref<Chat> &chat)
{
    OpenFileService &files = OpenFileService::shared();
    // A file active in the workspace would stay in front of the new chat. Clearing the active file
    // brings the chat forward and leaves the file open in its tab.
    if (const auto workspace = chat->workspace(); workspace && files.activeFileURL(workspace->id()))
        files.setActiveFile(std::nullopt, workspace->id());
    m_sidebarModel->setSelectedChatId(chat->id());
    m_chatViewController->tabsController()->selectChat(chat);
}

void MainSplitViewController::newWorkspaceFromOverview(const store::Ref<Project> &project)
{
    if (!project)
        return;
    // The same preference as in newChat(): the default for new branches, then the current branch.
    const auto branch = project->defaultNewBranch() ? project->defaultNewBranch() : project->currentBranch();
    const auto workspace
        = m_sidebarModel->createWorkspace(project, tr("New Workspace"), branch, WorkspacePlanStatus::backlog);
    if (workspace)
        selectWorkspaceAndShow(workspace);
}

void MainSplitViewController::newWorkspaceInWorktree(const store::Ref<Project> &project,
                                                     const GitWorktree &worktree)
{
    if (!project)
        return;
    // A worktree may have no branch, as with a detached HEAD; "worktree" then serves as the
    // workspace's name and as its branch.
    const QString name = worktree.branch.value_or(QStringLiteral("worktree"));
    const auto workspace = m_sidebarModel->createWorkspace(project, name, name, WorkspacePlanStatus::backlog);
    if (!workspace)
        return;
    // The worktree's details are set and saved before the workspace is shown, so the views opened
    // below find its folder in the record.
    workspace->setUsesWorktree(true);
    workspace->setWorktreePath(worktree.path.toLocalFile());
    workspace->setWorktreeBaseBranch(name);
    modelContext().save();
    selectWorkspaceAndShow(workspace);
}

void MainSplitViewController::showProjectSettings(const store::Ref<Project> &project)
{
    if (!project || !m_projectInfo)
        return;
    auto *sheet = new ProjectSettingsSheetView(project, modelContext(), m_projectInfo->window());
    sheet->setObjectName(QStringLiteral("projectSettingsSheet"));
    // open() returns at once, so the sheet has to outlive this call; it frees itself when closed,
    // and onDismiss leads to that close.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &ProjectSettingsSheetView::onDismiss, sheet, &QWidget::close);
    sheet->open();
}

void MainSplitViewController::archiveChatFromChatView(const QUuid &chatId)
{
    const auto chat = fetchById<Chat>(modelContext(), chatId);
    if (!chat)
        return;
    // Noted before the archiving, which may change what the chat view shows.
    const auto shown = m_chatViewController->currentChat();
    const bool wasShown = shown && shown->id() == chatId;
    m_sidebarModel->archiveChat(chat);
    if (m_state.kind != ContentState::Kind::workspace) {
        showEmptyState();
        return;
    }
    // With chats A, B and C and B on screen: archiving B moves to A, the first still active;
    // archiving C keeps B and redraws the tabs; archiving the last one shows the empty workspace.
    const auto workspace = m_state.workspace;
    const std::vector<store::Ref<Chat>> active
        = workspace ? workspace->activeChats() : std::vector<store::Ref<Chat>> {};
    if (active.empty())
        m_chatViewController->showEmptyWorkspace();
    else if (wasShown)
        m_chatViewController->tabsController()->selectChat(active.front());
    else
        m_chatViewController->refreshTabBar();
    m_chatViewController->updateArchivedChatsButton();
}

void MainSplitViewController::restoreChatFromChatView(const QUuid &chatId)
{
    const auto chat = fetchById<Chat>(modelContext(), chatId);
    if (!chat)
        return;
    // Restored before it is selected, so the tabs receive a chat that is active again.
    m_sidebarModel->restoreChat(chat);
    m_sidebarModel->setSelectedChatId(chat->id());
    m_chatViewController->tabsController()->selectChat(chat);
    m_chatViewController->updateArchivedChatsButton();
}

void MainSplitViewController::addChatFromChatView(const QUuid &workspaceId)
{
    const auto workspace = fetchById<Workspace>(modelContext(), workspaceId);
    if (!workspace)
        return;
    const auto chat = m_sidebarModel->createChat(workspace);
    if (!chat)
        return;
    showNewChat(chat);
}

void MainSplitViewController::chatTabSwitched(const QUuid &chatId)
{
    // Looked up, never made: a tab switch does not start a session.
    m_inspectorModel->setCurrentSession(SessionManager::shared().existingSession(chatId).data());
    m_windowState->setSelectedChatIdInWorkspace(chatId);
    // A chat shown on its own is now the tab's; the commands follow it (its pending requests too).
    if (m_state.kind == Kind::chat)
        m_state.chat = shownChat();
    // The permission commands now answer to the new tab's session, so they must be validated
    // against it.
    commandStateMayHaveChanged();
}

void MainSplitViewController::chatTabShownElsewhere(const QUuid &chatId)
{
    if (bringForwardWindowShowing(chatId))
        return;
    // Held by a view that is not a main window's: shown here after all.
    if (const auto chat = fetchById<Chat>(modelContext(), chatId))
        m_chatViewController->tabsController()->switchToChat(chat);
}

void MainSplitViewController::navigateToChat(const QUuid &chatId)
{
    // An unknown identifier does nothing at all: the selection, the content and the window's place
    // stay as they are.
    const auto chat = fetchById<Chat>(modelContext(), chatId);
    if (!chat)
        return;
    if (const auto workspace = chat->workspace())
        m_sidebarModel->setSelectedWorkspaceId(workspace->id());
    m_sidebarModel->setSelectedChatId(chat->id());
    showChat(chat);
    bringWindowToFront();
}

void MainSplitViewController::navigateToWorkspace(const QUuid &workspaceId)
{
    const auto workspace = fetchById<Workspace>(modelContext(), workspaceId);
    if (!workspace)
        return;
    selectWorkspaceAndShow(workspace);
    bringWindowToFront();
}

void MainSplitViewController::navigateToMessage(const QUuid &messageId, const QUuid &chatId)
{
    if (!fetchById<Chat>(modelContext(), chatId))
        return;
    // The chat cannot show here while another window shows it: the message is shown there.
    if (MainWindowController *other = otherWindowShowing(chatId)) {
        // Goes one step deep: the other window leaves itself out of its search, and a chat is on
        // screen in one window only.
        other->splitViewController()->navigateToMessage(messageId, chatId);
        return;
    }
    navigateToChat(chatId);
    // The transcript has laid the chat out by then; rows still on their way take the jump when
    // they arrive.
    const QPointer<MainSplitViewController> self(this);
    // Waits 150 ms before the jump. The handle is kept so that a later jump takes this one's place
    // and the destructor can drop it. The target is looked up when the timer fires, as it may have
    // changed by then.
    m_scrollTimer = m_clock->schedule(150, this, [self, messageId] {
        if (self && self->m_chatCommandTarget)
            self->m_chatCommandTarget->scrollToMessage(messageId);
    });
}

void MainSplitViewController::restoreAndNavigateToChat(const QUuid &chatId)
{
    store::ModelContext &context = modelContext();
    const auto chat = fetchById<Chat>(context, chatId);
    if (!chat)
        return;
    // A chat that belongs to a project but has lost its workspace gets a new one named after it,
    // since it needs a workspace to be shown in.
    if (!chat->workspace() && chat->project()) {
        const auto workspace = m_sidebarModel->createWorkspace(chat->project(), chat->name(), std::nullopt,
                                                               WorkspacePlanStatus::backlog);
        if (workspace) {
            // Copied before the restored chat joins: these are the chats createWorkspace() put in
            // by itself. They are removed so that the restored chat stands alone, and the copy
            // keeps the loop steady while records go.
            const auto created = workspace->chats().toVector();
            chat->setWorkspace(workspace);
            for (const auto &other : created) {
                if (other->id() != chat->id())
                    context.remove(other);
            }
            saveQuietly(context, "The restored chat's workspace");
        }
    }
    if (const auto workspace = chat->workspace(); workspace && workspace->isArchived()) {
        // The status and the archive date belong together; both are put back so that no trace of
        // the archived state is left on the record.
        workspace->setStatusRaw(QStringLiteral("active"));
        workspace->setArchivedAt(std::nullopt);
        saveQuietly(context, "The restored workspace");
    }
    m_sidebarModel->restoreChat(chat);
    navigateToChat(chatId);
}

void MainSplitViewController::restoreAndNavigateToWorkspace(const QUuid &workspaceId)
{
    const auto workspace = fetchById<Workspace>(modelContext(), workspaceId);
    if (!workspace)
        return;
    m_sidebarModel->restoreWorkspace(workspace);
    navigateToWorkspace(workspaceId);
}

void MainSplitViewController::revealWorkspace(const store::Ref<Workspace> &workspace)
{
    if (!workspace)
        return;
    // The workspace may have just been made from the inspector or the planner, so the list is read
    // again before its project is looked up.
    m_sidebarModel->loadProjects();
    if (const auto owner = workspace->project()) {
        // Matched by identifier, and the loop ends at the owner. An owner missing from the list
        // only means that nothing is unfolded; the workspace is shown all the same.
        for (const auto &project : m_sidebarModel->projects()) {
            if (project->id() != owner->id())
                continue;
            if (!project->isExpanded()) {
                project->setIsExpanded(true);
                saveQuietly(modelContext(), "The project's expanded state");
            }
            break;
        }
    }
    selectWorkspaceAndShow(workspace);
}

} // namespace corvane
