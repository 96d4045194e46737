// The chat view's header actions, its terminal pane and the file editor over the chat.

#include "ui/chat/ChatViewController.h"

#include "agent/AgentProfile.h"
#include "git/OpenFileService.h"
#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"
#include "platform/store/ModelContainer.h"
#include "session/SessionManager.h"
#include "session/WorkspaceServices.h"
#include "ui/chat/BranchButtonController.h"
#include "ui/chat/ChatTabsController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/chat/PaneFader.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/sheets/ActionSettingsSheetView.h"
#include "ui/sheets/AddActionSheetView.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QDebug>

#include <qcoro/qcorotask.h>

namespace corvane::ui {

using namespace corvane::design;

namespace {

void paneLog(const QString &line)
{
    // Without noquote, qInfo would put the whole line in quotes and escape the special characters
    // in it.
    qInfo().noquote() << line;
}

// Reads the checked-out branch into the button (the header follows the button's updates).
QCoro::Task<> loadBranch(QPointer<BranchButtonController> branch, QUrl folder, bool fixed)
{
    // The branch controller is held through a QPointer, so one that is already gone ends the
    // coroutine here instead of being called. The folder arrives by value and stays in the
    // coroutine's own frame.
    if (!branch)
        co_return;
    co_await branch->loadCurrentBranch(std::move(folder), fixed);
}

} // namespace

// ---- header

void ChatViewController::setSidebarToggleVisible(bool visible)
{
    m_header->setSidebarToggleVisible(visible);
}

void ChatViewController::setInspectorToggleVisible(bool visible)
{
    // Unlike the sidebar's toggle, this one also drops the cached content height, then lays the
    // insets out, then scrolls, so the scroll works on the new layout.
    m_header->setInspectorToggleVisible(visible);
    m_insets.clearCachedContentHeight();
    relayoutContentInsets();
    scrollToBottom(ScrollToBottomReason::layoutChange);
}

// Hands the tab bar a full snapshot of the workspace's chats, activity states and open files, then
// refreshes it once after the last setter. Without a workspace the bar is removed, and the insets
// are laid out again on both paths.
void ChatViewController::refreshTabBar()
{
    m_tabs->setCurrent(m_chat, m_workspace);
    if (!m_workspace) {
        m_header->removeTabBar();
        relayoutContentInsets();
        return;
    }
    const std::vector<store::Ref<Chat>> chats = m_workspace->activeChats();
    QHash<QUuid, ChatActivityState> states;
    for (const store::Ref<Chat> &chat : chats)
        states.insert(chat->id(), SessionManager::shared().activityState(chat->id()));
    // Read before ensureTabBar(), after which a bar exists either way. Only a newly made bar is
    // connected; connecting on each refresh would stack up connections.
    const bool created = !m_header->tabBar();
    WorkspaceTabBar *bar = m_header->ensureTabBar();
    if (created)
        m_tabs->connectTabBar(bar);
    QList<QUrl> openFiles;
    QSet<QUrl> dirty;
    for (const OpenFilePtr &file : OpenFileService::shared().openFiles(m_workspace->id())) {
        openFiles.append(file->url);
        if (file->isDirty())
            dirty.insert(file->url);
    }
    bar->setChats(chats);
    bar->setSelectedChatId(m_chat ? std::optional(m_chat->id()) : std::nullopt);
    bar->setActivityStates(states);
    bar->setOpenFiles(openFiles);
    bar->setActiveFileURL(OpenFileService::shared().activeFileURL(m_workspace->id()));
    bar->setDirtyFiles(dirty);
    bar->refresh();
    relayoutContentInsets();
}

// Fills m_actions and the header's button list in one pass, so position i means the same action in
// both; a click's tag is looked up in m_actions by that position. Without a workspace or project
// both end up empty, which also clears the header's buttons.
void ChatViewController::rebuildActionButtons()
{
    m_actions.clear();
    QList<QPair<QString, QString>> buttons;
    if (const auto project = m_workspace ? m_workspace->project() : nullptr) {
        for (const store::Ref<ProjectAction> &action : project->sortedActions()) {
            m_actions.push_back(action);
            buttons.append({ action->symbolName(), action->name() });
        }
    }
    m_header->setActionButtons(buttons);
}

void ChatViewController::actionButtonClicked(int tag)
{
    // With three actions, tags 0 to 2 go on; -1 and 3 are ignored.
    if (tag < 0 || size_t(tag) >= m_actions.size())
        return;
    const store::Ref<ProjectAction> action = m_actions[size_t(tag)];
    // Passes false because the panel is about to get the action's script, so no session is
    // requested just to fill an empty pane. The panel is looked up afterwards, as showTerminal()
    // can return early without one.
    showTerminal(false);
    if (const auto panel = existingTerminalPanel())
        panel->runAction(action->name(), action->script());
}

void ChatViewController::actionSettingsClicked()
{
    const auto project = m_workspace ? m_workspace->project() : nullptr;
    if (!project)
        return;
    auto *sheet = new ActionSettingsSheetView(project, m_container->mainContext(), m_view);
    // The connection's context is the sheet, not this controller, so the handler still closes the
    // sheet if the controller has gone; the QPointer then skips the rebuild.
    const QPointer<ChatViewController> self(this);
    connect(sheet, &ActionSettingsSheetView::onDismiss, sheet, [self, sheet] {
        sheet->close();
        // Deletion waits for the event loop, since this handler runs inside the sheet's own
        // signal.
        sheet->deleteLater();
        if (self)
            self->rebuildActionButtons();
    });
    sheet->open();
}

void ChatViewController::refreshBranchDisplay()
{
    const auto directory = workingDirectoryFor(m_chat);
    if (!m_chat || !directory)
        return;
    m_branch->setChat(m_chat);
    // The returned task is not awaited: the load carries on by itself after this method has
    // returned, which is why it holds its own guarded pointer to the button's controller.
    loadBranch(m_branch, QUrl::fromLocalFile(*directory), m_chat->usesWorktree());
}

// ---- terminal

std::shared_ptr<WorkspaceTerminalPanel> ChatViewController::existingTerminalPanel() const
{
    if (!m_workspace)
        return nullptr;
    return SessionManager::shared().existingTerminalPanel(m_workspace->id());
}

// Needs a chat, its working directory and a workspace, and changes nothing when one is lacking.
// The panel is fetched, given its profile, embedded if need be and shown; only then is the
// workspace's visible flag set and saved, so a call that finds no panel leaves the stored flag
// alone.
void ChatViewController::showTerminal(bool createSessionIfEmpty)
{
    const auto directory = workingDirectoryFor(m_chat);
    if (!m_chat || !directory || !m_workspace)
        return;
    const auto panel = SessionManager::shared().terminalPanel(m_workspace->id(), *directory);
    if (!panel) {
        paneLog(QStringLiteral("[ChatVC] No terminal panel for this workspace"));
        return;
    }
    // Tools started in its shells run on the project profile's account, as its chats do.
    const store::Ref<Project> project = m_workspace->project();
    // Set on each call, so a profile changed since the last showing reaches the panel as well.
    panel->setProfile(project && project->profile() ? std::optional(AgentProfile::from(project->profile()))
                                                    : std::nullopt);
    // A widget that already sits in this container is left there; one that is missing or has
    // another parent goes through embedding.
    if (!panel->widget() || panel->widget()->parentWidget() != m_terminalContainer)
        embedTerminalPanel(panel);
    if (createSessionIfEmpty)
        panel->addSessionIfEmpty();
    showTerminalContainer();
    m_workspace->setIsTerminalVisible(true);
    saveMainContext("showTerminal");
}

void ChatViewController::embedTerminalPanel(const std::shared_ptr<WorkspaceTerminalPanel> &panel)
{
    m_terminalIsVisible = true;
    // The split is laid out before the widget takes the container's rectangle, so it gets the size
    // of the opened pane and not that of the closed one.
    layoutTerminalSplit();
    if (QWidget *widget = panel->widget()) {
        widget->setParent(m_terminalContainer);
        widget->setGeometry(m_terminalContainer->rect());
        widget->show();
        m_terminalPanelWidget = widget;
    }
    panel->showActiveTerminal();
}

void ChatViewController::showTerminalContainer()
{
    // Set here as well as in embedTerminalPanel(), because showing a panel that is already
    // embedded skips that method.
    m_terminalIsVisible = true;
    layoutTerminalSplit();
    m_divider->show();
    m_insets.clearCachedContentHeight();
    layoutChatContainer();
    scrollToBottom(ScrollToBottomReason::layoutChange);
    // Its end measures the chat column again, as the pane has taken its place.
    m_terminalFader->fadeIn();
    if (const auto panel = existingTerminalPanel())
        panel->showActiveTerminal();
}

// Closes the pane on screen only. The panel's widget stays in its container, and the workspace's
// stored flag keeps its value; hideTerminal() is the call that also stores the change.
void ChatViewController::hideTerminalPane()
{
    // The flag falls before the split is laid out, mirroring the order used for showing.
    m_terminalIsVisible = false;
    m_divider->hide();
    m_terminalFader->hideNow();
    layoutTerminalSplit();
    m_insets.clearCachedContentHeight();
    updateContentInsets();
    scrollToBottom(ScrollToBottomReason::layoutChange);
}

void ChatViewController::setTerminalShown(bool shown)
{
    // Opening the pane this way asks for a first session if the panel has none, unlike running an
    // action.
    if (shown)
        showTerminal(true);
    else
        hideTerminal();
}

void ChatViewController::hideTerminal()
{
    hideTerminalPane();
    if (m_workspace) {
        m_workspace->setIsTerminalVisible(false);
        saveMainContext("hideTerminal");
    }
}

void ChatViewController::saveMainContext(const char *caller)
{
    // A failed save is logged under the caller's name and goes no further, so the pane keeps the
    // state it has just been given.
    try {
        m_container->mainContext().save();
    } catch (const std::exception &error) {
        paneLog(QStringLiteral("[ChatVC] Save failed in %1: %2").arg(QString::fromLatin1(caller), QString::fromUtf8(error.what())));
    }
}

// ---- file editor slot

void ChatViewController::updateFileEditorOverlay()
{
    // An editor is bound to one workspace: another workspace's never stays over this one's chat.
    if (auto *editor = static_cast<WorkspaceFileEditorViewController *>(m_fileEditorOverlay);
        editor && (!m_workspace || editor->workspaceId() != m_workspace->id())) {
        delete m_fileEditorOverlay;
        // Cleared before the column and container are laid out, so neither can meet the deleted
        // widget. The method then carries on, and may create this workspace's own editor in the
        // same call.
        m_fileEditorOverlay = nullptr;
        updateChatColumn();
        layoutChatContainer();
    }
    // Only the change between some active file and none creates or deletes the editor. Moving from
    // one active file to another in the same workspace keeps the editor that is there.
    const bool active = m_workspace && OpenFileService::shared().activeFile(m_workspace->id());
    if (active && !m_fileEditorOverlay) {
        m_fileEditorOverlay = new WorkspaceFileEditorViewController(m_workspace->id(), m_chatContainer);
        // Its size before it shows: a text view it takes back from an earlier editor is laid out
        // for that size already.
        layoutChatContainer();
        m_fileEditorOverlay->show();
        updateChatColumn();
        layoutChatContainer();
    } else if (!active && m_fileEditorOverlay) {
        delete m_fileEditorOverlay;
        m_fileEditorOverlay = nullptr;
        updateChatColumn();
        layoutChatContainer();
    }
}

} // namespace corvane::ui
