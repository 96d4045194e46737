/*
 * Builds the three panes of one main window, sidebar, content and inspector, and keeps them in
 * step with what the window shows. m_state records the kind of content on screen and the project,
 * chat, workspace or tool behind it; the show methods set it, point the chat view and the
 * inspector at the new content, swap the page in the stack and announce that commands may have
 * changed. Signals from the panes lead back into these methods, while tool pages are built anew on
 * each visit. When a pane has finished opening or closing, syncCollapsedState() passes the result
 * on to the window state and the chat view.
 */
#include "app/MainSplitViewController.h"

#include "app/AppInspectorPresenter.h"
#include "app/AppSidebarPresenter.h"
#include "app/EmptyStateView.h"
#include "app/MainWindowController.h"
#include "app/ShellSeams.h"
#include "app/SplitItem.h"
#include "git/OpenFileService.h"
#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UsageReporter.h"
#include "platform/store/ModelContainer.h"
#include "services/ProfileAuthMonitor.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SecondaryText.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/profiles/LoginSheetView.h"
#include "ui/sidebar/SidebarPresenter.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/terminals/TerminalOverviewToolView.h"
#include "ui/tools/PlannerToolView.h"

#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

using Kind = ContentState::Kind;

namespace {
// The tools the sidebar can show; another id names nothing to show.
bool isToolName(const QString &tool)
{
    // Each name listed must have a page in buildToolPage(), since showTool() uses the page it gets
    // without a null check. "ports" and "pulse" have no branch of their own there and come from
    // buildBuiltToolPage().
    static const QSet<QString> tools { QStringLiteral("ports"),  QStringLiteral("terminals"),
                                       QStringLiteral("skills"), QStringLiteral("agents"),
                                       QStringLiteral("flows"),  QStringLiteral("pulse"),
                                       QStringLiteral("planner") };
    return tools.contains(tool);
}
} // namespace

MainSplitViewController::MainSplitViewController(std::shared_ptr<store::ModelContainer> container,
                                                 QObject *parent,
                                                 std::shared_ptr<SidebarPresenter> sidebarPresenter,
                                                 std::shared_ptr<InspectorPresenter> inspectorPresenter)
    : QObject(parent)
    , m_container(std::move(container))
    , m_windowState(new WindowStateModel(this))
    , m_inspectorModel(new InspectorViewModel(Clock::system(), this))
    , m_clock(&Clock::system())
{
    // Either presenter may be passed as null; the application's own then takes its place, so the
    // views are never made without one.
    m_sidebarPresenter
        = sidebarPresenter ? std::move(sidebarPresenter) : std::make_shared<AppSidebarPresenter>();
    m_inspectorPresenter
        = inspectorPresenter ? std::move(inspectorPresenter) : std::make_shared<AppInspectorPresenter>();
    setupLayout();
    observeSessionChanges();
    // Comes last because it runs validate() for every command, which reads the sidebar model and
    // the chat command target made in setupLayout().
    watchCommandState();
}

MainSplitViewController::~MainSplitViewController()
{
    // The observers and the timer go first, so that none of them calls into a controller that is
    // being taken apart.
    m_sessionObserver.reset();
    m_commandStateObservation = {};
    m_scrollTimer.reset();
    // The chat view lives in the splitter; let its controller go first so it finds its view.
    m_chatCommandTarget = nullptr;
    delete m_chatViewController;
    m_chatViewController = nullptr;
    // The panes are the splitter's children and go with it. If the window has already deleted the
    // splitter, the guarded pointer is null and the delete has no effect.
    delete m_splitter.data();
}

store::ModelContext &MainSplitViewController::modelContext() const
{
    return m_container->mainContext();
}

void MainSplitViewController::setAnimationDuration(int ms)
{
    // Kept for the pane changes that start from now on; the empty state animates by itself and has
    // to be told separately.
    m_animationMs = ms;
    m_emptyState->setAnimationDuration(ms);
}

void MainSplitViewController::setupLayout()
{
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("mainSplitView"));
    m_splitter->setHandleWidth(1);
    // Dragging a handle stops at a pane's minimum width. Panes close only through their SplitItem,
    // so isCollapsed() stays the one place to ask.
    m_splitter->setChildrenCollapsible(false);

    // The lambdas below hold this guard and not a bare `this`, as the views may still send signals
    // while the controller goes away.
    const QPointer<MainSplitViewController> self(this);
    m_sidebarModel = new SidebarViewModel(m_container, this);
    // Usage signals of the sidebar's operations go to the application's reporter.
    connect(m_sidebarModel, &SidebarViewModel::usageReported, this,
            [](const QString &event, const QVariantMap &parameters) {
                // The reporter takes texts only, so each value is converted: 3 becomes "3", and a
                // value QVariant cannot turn into text becomes an empty string.
                UsageReporter::Parameters texts;
                for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
                    texts.insert(it.key(), it.value().toString());
                UsageReporter::shared().signal(event, texts);
            });
    m_sidebarView = new SidebarView(m_sidebarModel, m_windowState, m_sidebarPresenter);
    connect(m_sidebarView, &SidebarView::onToggleSidebar, this, &MainSplitViewController::toggleSidebar);
    connect(m_sidebarView, &SidebarView::onSelectChat, this, &MainSplitViewController::showChat);
    connect(m_sidebarView, &SidebarView::onSelectWorkspace, this, &MainSplitViewController::showWorkspace);
    connect(m_sidebarView, &SidebarView::onSelectProject, this, &MainSplitViewController::showProjectInfo);
    connect(m_sidebarView, &SidebarView::onSelectTool, this, &MainSplitViewController::showTool);
    connect(m_sidebarView, &SidebarView::onClearSelection, this, &MainSplitViewController::clearSelection);
    m_sidebar = m_sidebarView;
    // The order of adding fixes the panes' indexes: 0 for the sidebar, 1 for the content, 2 for
    // the inspector. The stretch factors and sizes at the end of this method count on it.
    m_splitter->addWidget(m_sidebar);
    m_sidebarItem = new SplitItem(m_splitter, m_sidebar, sidebarMinimum, sidebarMaximum, true, this);

    // The panes whose subsystems are not here yet say so in plain words.
    m_chatViewController = new ui::ChatViewController(m_container, this);
    connect(m_chatViewController, &ui::ChatViewController::toggleSidebar, this, [self] {
        if (self)
            self->toggleSidebar();
    });
    connect(m_chatViewController, &ui::ChatViewController::toggleInspector, this, [self] {
        if (self)
            self->toggleInspector();
    });
    // The window's chat commands reach the chat view it shows (tests may put a stand-in in).
    m_chatCommandTarget = m_chatViewController;
    connect(m_chatViewController, &ui::ChatViewController::forkCreated, this,
            &MainSplitViewController::openChatInNewWorkspace);
    connect(m_chatViewController, &ui::ChatViewController::archiveChat, this,
            &MainSplitViewController::archiveChatFromChatView);
    connect(m_chatViewController, &ui::ChatViewController::restoreChat, this,
            &MainSplitViewController::restoreChatFromChatView);
    connect(m_chatViewController, &ui::ChatViewController::addChat, this,
            &MainSplitViewController::addChatFromChatView);
    connect(m_chatViewController, &ui::ChatViewController::tabSwitched, this,
            &MainSplitViewController::chatTabSwitched);
    connect(m_chatViewController, &ui::ChatViewController::chatShownElsewhere, this,
            &MainSplitViewController::chatTabShownElsewhere);
    connect(m_chatViewController, &ui::ChatViewController::gitStateChanged, m_inspectorModel,
            &InspectorViewModel::refresh);
    connect(
        m_chatViewController, &ui::ChatViewController::signInRequested, this, [self](const QString &tool) {
            if (!self)
                return;
            // The sheet signs in from the project's folder, so without a workspace on screen that
            // belongs to a project no sheet opens.
            const auto workspace = self->m_chatViewController->currentWorkspace();
            const auto project = workspace ? workspace->project() : nullptr;
            if (!project)
                return;
            const auto profile = project->profile();
            // "codex" is the one name told apart; every other name signs in to Claude Code.
            const AgentType agent = tool == QLatin1String("codex") ? AgentType::codex : AgentType::claudeCode;
            // The profile is optional: a project without one gives the sheet none, and the probe
            // after the sign-in is then skipped.
            auto *sheet
                = new LoginSheetView(project->path().toLocalFile(),
                                     profile ? std::optional(AgentProfile::from(profile)) : std::nullopt,
                                     agent, self->view() ? self->view()->window() : nullptr);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            connect(sheet, &LoginSheetView::onDismiss, self, [self, sheet, profile, agent] {
                // done() closes the sheet and, with WA_DeleteOnClose set, also has it deleted. It
                // comes before the check of `self`, so the sheet goes away in either case.
                sheet->done(0);
                if (!self)
                    return;
                // What the sign-in did is only known by looking again.
                if (ProfileAuthMonitor *monitor
                    = self->m_sidebarView ? self->m_sidebarView->authMonitor() : nullptr;
                    monitor && profile) {
                    if (agent == AgentType::codex)
                        monitor->probeCodex(profile);
                    else
                        monitor->probeClaude(profile);
                }
                // The agent is restarted after every dismissal, whether or not a profile was
                // probed, because the outcome of the sign-in is not passed along here.
                self->m_chatViewController->restartAgentAfterSignIn();
            });
            sheet->open();
        });
    connect(m_chatViewController, &ui::ChatViewController::toggleTerminal, this, [self] {
        if (!self)
            return;
        // The chat view is asked for the present state at each press, so the button needs no state
        // of its own.
        ui::ChatViewController *chatView = self->m_chatViewController;
        if (chatView->terminalIsVisible())
            chatView->hideTerminal();
        else
            chatView->showTerminal(true);
    });

    m_emptyState = new EmptyStateView(m_windowState);
    connect(m_emptyState, &EmptyStateView::toggleSidebar, this, [self] {
        if (self)
            self->toggleSidebar();
    });
    // One overview model per window; the page shows whatever project it was last given.
    m_overviewModel = new ProjectOverviewViewModel(this);
    m_overviewModel->setModelContainer(m_container);
    m_projectInfo = new ui::ProjectOverviewView(m_overviewModel);
    // The signal connected next tells only of changes, so the page gets the present value here
    // first.
    m_projectInfo->setSidebarCollapsed(m_windowState->isSidebarCollapsed());
    // The page is the context of the connection, which therefore ends when the page is deleted.
    connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, m_projectInfo, [self] {
        if (self)
            self->m_projectInfo->setSidebarCollapsed(self->m_windowState->isSidebarCollapsed());
    });
    connect(m_projectInfo, &ui::ProjectOverviewView::toggleSidebar, this, [self] {
        if (self)
            self->toggleSidebar();
    });
    connect(m_projectInfo, &ui::ProjectOverviewView::selectWorkspace, this,
            &MainSplitViewController::selectWorkspaceAndShow);
    connect(m_projectInfo, &ui::ProjectOverviewView::newWorkspace, this,
            &MainSplitViewController::newWorkspaceFromOverview);
    connect(m_projectInfo, &ui::ProjectOverviewView::newWorkspaceInWorktree, this,
            &MainSplitViewController::newWorkspaceInWorktree);
    connect(m_projectInfo, &ui::ProjectOverviewView::showSettings, this,
            &MainSplitViewController::showProjectSettings);

    m_content = new QStackedWidget;
    m_content->setObjectName(QStringLiteral("content"));
    // The casts give the three pages one common type, which the braces need for the loop to
    // compile. Tool pages are not added here; setContentController() puts them in when they are
    // first shown.
    for (QWidget *page : { static_cast<QWidget *>(m_emptyState), m_chatViewController->view(),
                           static_cast<QWidget *>(m_projectInfo) })
        m_content->addWidget(page);
    m_content->setCurrentWidget(m_emptyState);
    QSizePolicy stretching = m_content->sizePolicy();
    stretching.setHorizontalStretch(1);
    m_content->setSizePolicy(stretching);
    m_splitter->addWidget(m_content);
    m_contentItem = new SplitItem(m_splitter, m_content, contentMinimum, 0, false, this);

    m_inspectorView = new InspectorView(m_inspectorModel, m_windowState, m_container, m_inspectorPresenter);
    connect(m_inspectorView, &InspectorView::onToggleInspector, this,
            &MainSplitViewController::toggleInspector);
    connect(m_inspectorView, &InspectorView::onSelectWorkspace, this,
            &MainSplitViewController::revealWorkspace);
    connect(m_inspectorModel, &InspectorViewModel::usageSignal, this,
            [](const QString &name) { UsageReporter::shared().signal(name); });
    // An issue deleted while its editor shows, here or in another window, takes the editor with it.
    connect(&m_inspectorModel->issueDetailVM(), &IssueDetailViewModel::issueDeleted, this, [this] {
        // The signal does not decide by itself: the issue shown here is asked whether it is
        // deleted, so the editor stays open when a different issue went.
        const auto shown = m_inspectorModel->selectedPlannerIssue();
        if (!shown || !shown->isDeleted())
            return;
        // Cleared directly and not through selectPlannerIssue() with null, which would first save
        // the edits to an issue that no longer exists.
        m_inspectorModel->setSelectedPlannerIssue(nullptr);
        collapseInspectorIfExpanded();
    });
    m_inspector = m_inspectorView;
    m_inspector->setObjectName(QStringLiteral("inspector"));
    m_splitter->addWidget(m_inspector);
    m_inspectorItem = new SplitItem(m_splitter, m_inspector, inspectorMinimum, inspectorMaximum, true, this);

    // Only the content pane takes up changes of the window's width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    // Shares of a 1200 wide window: 250 for the sidebar, 950 for the content and none for the
    // inspector, which the next line closes without animation. QSplitter uses them as proportions
    // when the real width differs.
    m_splitter->setSizes({ 250, 1200 - 250, 0 });
    m_inspectorItem->setCollapsed(true, 0);
}

void MainSplitViewController::observeSessionChanges()
{
    const QPointer<MainSplitViewController> self(this);
    // The notification center is shared, so news of chats in other windows arrives here too;
    // handleSessionChange() sorts them by chat identifier.
    m_sessionObserver = NotificationCenter::shared().addObserver(
        QString::fromLatin1(SessionManager::chatSessionDidChange), this,
        [self](const QString &, const QVariantMap &userInfo) {
            if (self)
                self->handleSessionChange(userInfo);
        });
}

QWidget *MainSplitViewController::projectInfoView() const
{
    return m_projectInfo;
}

QWidget *MainSplitViewController::contentController() const
{
    // The page in front of the stack, whichever kind it is, tool pages included.
    return m_content->currentWidget();
}

// The chat view is asked and not m_state.chat, because a tab may have switched since. For the
// other kinds the answer is null whatever the chat view still holds. The commands and the search
// for other windows both build on this.
store::Ref<Chat> MainSplitViewController::shownChat() const
{
    switch (m_state.kind) {
    case Kind::chat:
    case Kind::workspace:
        return m_chatViewController->currentChat();
    case Kind::projectInfo:
    case Kind::tool:
    case Kind::empty:
        break;
    }
    return nullptr;
}

// Empty unless a chat is really on screen, so a workspace without a chat in front also gives
// nothing.
std::optional<QUuid> MainSplitViewController::activeChatId() const
{
    if (const auto chat = shownChat())
        return chat->id();
    return std::nullopt;
}

void MainSplitViewController::showChat(const store::Ref<Chat> &chat)
{
    if (!chat)
        return;
    // The chat asked for comes to the front, in whichever window shows it: a file of its workspace
    // stays open in its tab.
    OpenFileService &files = OpenFileService::shared();
    if (const auto workspace = chat->workspace(); workspace && files.activeFileURL(workspace->id()))
        files.setActiveFile(std::nullopt, workspace->id());
    if (bringForwardWindowShowing(chat->id()))
        return;
    // Must run before m_state is replaced: it reads the old kind to tell whether the window comes
    // from another sort of page and has to swap it.
    ensureChatContent();
    m_state = ContentState { Kind::chat, nullptr, chat, nullptr, {} };
    m_chatViewController->setChat(chat);
    auto workspace = chat->workspace();
    // The inspector follows the window's workspace before it takes the chat's session, so that no
    // workspace's record is shown over another one's folder.
    if (m_inspectorModel->currentWorkspace() != workspace)
        m_inspectorModel->setWorkspace(workspace);
    // Null when the chat has no session yet; showing a chat does not start one.
    m_inspectorModel->setSession(SessionManager::shared().existingSession(chat->id()).data());
    // Keep the sidebar's selection on what the window shows, however it got there.
    if (workspace)
        m_sidebarModel->setSelectedWorkspaceId(workspace->id());
    m_sidebarModel->setSelectedChatId(chat->id());
    // One value for the whole application, so the window that last showed something sets it. A
    // chat without a workspace clears it, so that files are not tied to the workspace shown
    // before.
    OpenFileService::shared().currentWorkspaceId = workspace ? std::optional(workspace->id()) : std::nullopt;
    commandStateMayHaveChanged();
}

// True means the chat is already on screen elsewhere and that window has come forward; the caller
// must then stop and leave its own content as it is.
bool MainSplitViewController::bringForwardWindowShowing(const QUuid &chatId)
{
    // A chat is shown in one window only: a second would take its session (its handler and
    // composer) from the first, whose transcript would then stand still.
    MainWindowController *other = otherWindowShowing(chatId);
    if (!other)
        return false;
    other->bringToFront();
    return true;
}

MainWindowController *MainSplitViewController::otherWindowShowing(const QUuid &chatId) const
{
    for (MainWindowController *other : MainWindowController::all()) {
        // This window is left out, or every chat would be found in the window asking; so is a
        // window that has no split view controller.
        if (other == m_windowController || !other->splitViewController())
            continue;
        // An empty optional equals no identifier, so a window without a chat on screen cannot
        // match. A chat that is only a background tab elsewhere does not count either.
        if (other->splitViewController()->activeChatId() == chatId)
            return other;
    }
    return nullptr;
}

void MainSplitViewController::showWorkspace(const store::Ref<Workspace> &workspace)
{
    if (!workspace)
        return;
    // Looked up by the workspace's active chat, since that is the one the chat view would put on
    // screen. A workspace without one opens here directly.
    if (const auto active = workspace->activeChat(); active && bringForwardWindowShowing(active->id()))
        return;
    // Before m_state changes, for the same reason as in showChat().
    ensureChatContent();
    m_state = ContentState { Kind::workspace, nullptr, nullptr, workspace, {} };
    m_chatViewController->setWorkspace(workspace);
    m_inspectorModel->setWorkspace(workspace);
    OpenFileService::shared().currentWorkspaceId = workspace->id();
    commandStateMayHaveChanged();
}

void MainSplitViewController::showEmptyState()
{
    // Nothing below runs a second time. A caller that needs more cleared while the window is
    // already empty has to do it itself, as clearSelection() does with the inspector's workspace.
    if (m_state.kind == Kind::empty)
        return;
    // Reset before the chat view lets go, so whoever asks for the shown chat during
    // detachAndClear() already gets null.
    m_state = ContentState {};
    m_chatViewController->detachAndClear();
    m_inspectorModel->setSession(nullptr);
    setContentController(m_emptyState);
    // Saved before the pane with the editor closes.
    savePlannerIssueIfSelected();
    collapseInspectorIfExpanded();
    commandStateMayHaveChanged();
}

void MainSplitViewController::showProjectInfo(const store::Ref<Project> &project)
{
    if (!project)
        return;
    // Compared by identifier, so choosing the project already on screen does not load its overview
    // again.
    if (m_state.kind == Kind::projectInfo && m_state.project && m_state.project->id() == project->id())
        return;
    m_state = ContentState { Kind::projectInfo, project, nullptr, nullptr, {} };
    m_chatViewController->detachAndClear();
    m_inspectorModel->setSession(nullptr);
    // Loaded before the page comes to the front, so it does not first appear with the project it
    // showed last.
    m_overviewModel->load(project);
    setContentController(m_projectInfo);
    commandStateMayHaveChanged();
    const QPointer<MainSplitViewController> self(this);
    // The collapse waits for the event loop, so the page is in place before the pane starts to
    // move. The guard covers a controller deleted in between.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->collapseInspectorIfExpanded();
    });
}

namespace {

// The sidebar's project folders, in its order.
QList<QUrl> sidebarProjectPaths(const SidebarViewModel &sidebar)
{
    // Built by reading the sidebar's project list, which is what lets an observer around this call
    // notice a changed list.
    QList<QUrl> paths;
    for (const auto &project : sidebar.projects())
        paths << project->path();
    return paths;
}

// Gives a library page the sidebar's project folders, in its order, now and whenever they change
// (a changed list rescans).
template<class Page> void followSidebarProjectPaths(Page *page, SidebarViewModel *sidebarModel)
{
    const QPointer<SidebarViewModel> sidebar(sidebarModel);
    // The observer is made with the page as its owner and goes with it, which is why the page can
    // be captured as a bare pointer. The sidebar model has a life of its own and is guarded; once
    // it is gone the page gets an empty list.
    auto *paths = new ui::RenderObserver(page, [page, sidebar] {
        page->setProjectPaths(sidebar ? sidebarProjectPaths(*sidebar) : QList<QUrl>());
    });
    paths->render();
}

QWidget *buildSkillsPage(MainSplitViewController *host)
{
    SidebarViewModel *sidebar = host->sidebarModel();
    auto *page = new SkillsOverviewToolView(host->windowState(), sidebarProjectPaths(*sidebar),
                                            host->modelContainer(), host->inspectorModel());
    const QPointer<MainSplitViewController> self(host);
    QObject::connect(page, &SkillsOverviewToolView::toggleSidebarRequested, host, [self] {
        if (self)
            self->toggleSidebar();
    });
    // The inspector edits the open skill's keys: Ctrl+S there saves as on the page.
    page->addSaveKeyArea(host->inspectorView());
    QObject::connect(page, &SkillsOverviewToolView::skillSelected, host,
                     [self](const store::Ref<Skill> &skill) {
                         if (self)
                             self->selectSkillForInspector(skill);
                     });
    // A new project list scans again with it.
    const QPointer<SkillsOverviewToolView> view(page);
    // Shared, because the token has to outlast this function: the lambda connected to the page's
    // destruction below holds the second reference and so keeps the observation going.
    auto token = std::make_shared<store::ObservationToken>();
    *token = store::observe(store::trackAccess([sidebar] { sidebar->projects(); }), page, [view, sidebar] {
        if (view)
            view->setProjectPaths(sidebarProjectPaths(*sidebar));
    });
    // The observation lives as long as the page.
    QObject::connect(page, &QObject::destroyed, page, [token] {});
    return page;
}

} // namespace

// Makes a new page on each call. It has no owner until setContentController() adds it to the
// stack, which then takes it over, so a caller must pass it on. Null means that no page exists for
// the name.
QWidget *MainSplitViewController::buildToolPage(const QString &tool)
{
    if (tool == QLatin1String("planner"))
        return buildPlannerPage();
    if (tool == QLatin1String("agents")) {
        auto *agents = new AgentsOverviewToolView(m_windowState, {}, m_container);
        agents->setObjectName(QStringLiteral("toolPage-") + tool);
        const QPointer<MainSplitViewController> self(this);
        connect(agents, &AgentsOverviewToolView::toggleSidebarRequested, this, [self] {
            if (self)
                self->toggleSidebar();
        });
        // Gives the page its first project folders before it is shown; it was made without them.
        followSidebarProjectPaths(agents, m_sidebarModel);
        return agents;
    }
    if (tool == QLatin1String("terminals")) {
        auto *terminals = new TerminalOverviewToolView(
            m_windowState, new TerminalService(SessionTerminalRegistry::shared()));
        connect(terminals, &TerminalOverviewToolView::toggleSidebarRequested, this,
                &MainSplitViewController::toggleSidebar);
        connect(terminals, &TerminalOverviewToolView::navigateToChatRequested, this,
                &MainSplitViewController::navigateToChat);
        // The service's entries name no chat of their own: the open button goes to the workspace.
        connect(terminals, &TerminalOverviewToolView::navigateToWorkspaceRequested, this,
                &MainSplitViewController::navigateToWorkspace);
        return terminals;
    }
    if (tool == QLatin1String("flows")) {
        auto *flows = new FlowsOverviewToolView(m_windowState, {}, m_container);
        flows->setObjectName(QStringLiteral("toolPage-") + tool);
        const QPointer<MainSplitViewController> self(this);
        connect(flows, &FlowsOverviewToolView::toggleSidebarRequested, this, [self] {
            if (self)
                self->toggleSidebar();
        });
        followSidebarProjectPaths(flows, m_sidebarModel);
        return flows;
    }
    if (tool == QLatin1String("skills"))
        return buildSkillsPage(this);
    // Reached by the names without a branch above.
    if (QWidget *page = buildBuiltToolPage(tool)) {
        page->setObjectName(QStringLiteral("toolPage-") + tool);
        return page;
    }
    return nullptr;
}

QWidget *MainSplitViewController::buildPlannerPage()
{
    auto *page = new PlannerToolView(m_windowState, m_container);
    page->setObjectName(QStringLiteral("toolPage-planner"));
    const QPointer<MainSplitViewController> self(this);
    connect(page, &PlannerToolView::onToggleSidebar, this, [self] {
        if (self)
            self->toggleSidebar();
    });
    connect(page, &PlannerToolView::onSelectWorkspace, this, [self](const store::Ref<Workspace> &workspace) {
        if (self)
            self->revealWorkspace(workspace);
    });
    connect(page, &PlannerToolView::onSelectIssue, this, [self](const store::Ref<Issue> &issue) {
        if (self)
            self->selectPlannerIssue(issue);
    });
    const QPointer<PlannerToolView> board(page);
    // The project is read from the board when the request arrives, not when the page is built, so
    // the new issue starts with the project shown at that moment.
    connect(page, &PlannerToolView::onCreateIssue, this, [self, board](IssueStatus status) {
        if (self)
            self->showNewIssueWindow(status, board ? board->shownProject() : nullptr);
    });
    return page;
}

void MainSplitViewController::showTool(const QString &tool)
{
    // Choosing the tool already on screen keeps its page and the work on it; an unknown name
    // leaves the window as it is.
    if ((m_state.kind == Kind::tool && m_state.tool == tool) || !isToolName(tool))
        return;
    m_state = ContentState { Kind::tool, nullptr, nullptr, nullptr, tool };
    m_chatViewController->detachAndClear();
    m_inspectorModel->setSession(nullptr);
    // A new page each time: the tool starts from its initial state; the old page goes.
    QPointer<QWidget> &stored = m_toolPages[tool];
    // Taken out before the entry is overwritten. It is null on the first visit, and also when the
    // page was deleted elsewhere, since the map holds guarded pointers.
    QWidget *old = stored;
    stored = buildToolPage(tool);
    // The focus the window hands a page coming on screen lands on the page itself, not on the first
    // button or picker of its header, where a stray Space would press it.
    if (stored->focusPolicy() == Qt::NoFocus)
        stored->setFocusPolicy(Qt::TabFocus);
    setContentController(stored);
    // Removed only after the new page is in front. removeWidget() takes a page out of the stack
    // without deleting it, so that needs a call of its own; deleteLater() puts it off until the
    // event loop runs again.
    if (old) {
        m_content->removeWidget(old);
        old->deleteLater();
    }
    savePlannerIssueIfSelected();
    // The new page starts without a selection, so a skill left from the last visit must not stay
    // in the inspector.
    if (tool == QLatin1String("skills"))
        m_inspectorModel->setSelectedSkill(nullptr);
    collapseInspectorIfExpanded();
    if (tool != QLatin1String("skills") && tool != QLatin1String("planner")) {
        // The pane is closed when the call returns: these pages have no inspector.
        m_inspectorItem->setCollapsed(true, 0);
        // The collapse above was given no completion to do this, so the new state is passed on by
        // hand.
        syncCollapsedState();
    }
    commandStateMayHaveChanged();
}

void MainSplitViewController::toggleSidebar()
{
    const QPointer<MainSplitViewController> self(this);
    // The window state is updated when the movement has ended, not when it starts.
    toggleSplitItem(m_sidebarItem, [self] {
        if (self)
            self->syncCollapsedState();
    });
}

void MainSplitViewController::clearSelection()
{
    // Done first and here, because showEmptyState() drops only the session and returns at once
    // when the window is already empty.
    m_inspectorModel->setWorkspace(nullptr);
    showEmptyState();
}

// Null stands for a cleared selection and closes the pane, since the skills page uses it only to
// edit a skill.
void MainSplitViewController::selectSkillForInspector(const store::Ref<Skill> &skill)
{
    m_inspectorModel->setSelectedSkill(skill);
    if (skill)
        expandInspectorIfCollapsed();
    else
        collapseInspectorIfExpanded();
}

void MainSplitViewController::toggleInspector()
{
    // The chat view's and the inspector's own buttons come here without passing validate(), so the
    // check is made again.
    if (!m_state.inspectorToggles())
        return;
    // An issue being edited is saved before its editor closes.
    if (!m_inspectorItem->isCollapsed())
        savePlannerIssueIfSelected();
    const QPointer<MainSplitViewController> self(this);
    toggleSplitItem(m_inspectorItem, [self] {
        if (self)
            self->syncCollapsedState();
    });
}

void MainSplitViewController::handleSessionChange(const QVariantMap &userInfo)
{
    const QVariant chatId = userInfo.value(QStringLiteral("chatId"));
    const QVariant hasSession = userInfo.value(QStringLiteral("hasSession"));
    // The types must match exactly: an identifier sent as text, or a missing key, makes the whole
    // notification count for nothing.
    if (chatId.userType() != QMetaType::QUuid || hasSession.userType() != QMetaType::Bool)
        return;
    // A session that comes or goes changes what the permission commands can answer.
    commandStateMayHaveChanged();
    if (hasSession.toBool())
        return;
    // A session that ended empties the window only if its chat is the one on screen. With chat A
    // shown, the end of B's session refreshes the commands and leaves A alone.
    if (activeChatId() == chatId.toUuid()) {
        showEmptyState();
        m_inspectorModel->setSession(nullptr);
    }
}

void MainSplitViewController::setContentController(QWidget *controller)
{
    // Null leaves the present page up, and a page already in front is not set again.
    if (!controller || m_content->currentWidget() == controller)
        return;
    // A tool page is new to the stack when it is first shown; the other pages were added in
    // setupLayout().
    if (m_content->indexOf(controller) < 0)
        m_content->addWidget(controller);
    m_content->setCurrentWidget(controller);
    m_windowState->setIsSidebarCollapsed(m_sidebarItem->isCollapsed());
    m_windowState->setIsInspectorCollapsed(m_inspectorItem->isCollapsed());
    // The chat view has its own copy of both pane states, which syncCollapsedState() updates only
    // while a chat is shown. It catches up here on whatever changed while another page was in
    // front.
    if (controller == m_chatViewController->view()) {
        m_chatViewController->setSidebarCollapsed(m_sidebarItem->isCollapsed());
        m_chatViewController->setInspectorCollapsed(m_inspectorItem->isCollapsed());
    }
}

void MainSplitViewController::ensureChatContent()
{
    // Judged by the state before the change, so callers set m_state afterwards. Going from one
    // chat or workspace to another ends here, which leaves the inspector open or closed as the
    // user had it.
    if (m_state.kind == Kind::chat || m_state.kind == Kind::workspace)
        return;
    // The skill and the issue belong to the page being left; dropping them, with the issue's edits
    // saved, frees the inspector for the workspace.
    m_inspectorModel->setSelectedSkill(nullptr);
    savePlannerIssueIfSelected();
    setContentController(m_chatViewController->view());
    expandInspectorIfCollapsed();
}

void MainSplitViewController::expandInspectorIfCollapsed()
{
    if (!m_inspectorItem->isCollapsed())
        return;
    const QPointer<MainSplitViewController> self(this);
    // The copies of the pane state are brought up to date when the pane is fully open, not while
    // it moves.
    m_inspectorItem->setCollapsed(false, m_animationMs, [self] {
        if (self)
            self->syncCollapsedState();
    });
}

void MainSplitViewController::collapseInspectorIfExpanded()
{
    if (m_inspectorItem->isCollapsed())
        return;
    // The window state follows once the pane has gone, as it does for every other pane change.
    const QPointer<MainSplitViewController> self(this);
    m_inspectorItem->setCollapsed(true, m_animationMs, [self] {
        if (self)
            self->syncCollapsedState();
    });
}

void MainSplitViewController::toggleSplitItem(SplitItem *item, std::function<void()> completion)
{
    // The new state is the opposite of the one at the moment of the call, and `completion` is
    // handed on to run when the change is done.
    item->setCollapsed(!item->isCollapsed(), m_animationMs, std::move(completion));
}

// Copies the panes' real state to those who keep one of their own. The chat view is told only
// while it is on screen; setContentController() makes up for the rest.
void MainSplitViewController::syncCollapsedState()
{
    const bool sidebar = m_sidebarItem->isCollapsed();
    const bool inspector = m_inspectorItem->isCollapsed();
    m_windowState->setIsSidebarCollapsed(sidebar);
    m_windowState->setIsInspectorCollapsed(inspector);
    if (m_state.kind == Kind::chat || m_state.kind == Kind::workspace) {
        m_chatViewController->setSidebarCollapsed(sidebar);
        m_chatViewController->setInspectorCollapsed(inspector);
    }
    // The "Show" and "Hide" titles of the menu items depend on the panes, which the store's
    // observation does not cover.
    commandStateMayHaveChanged();
}

} // namespace corvane

namespace corvane {

void MainSplitViewController::openChatInNewWorkspace(const store::Ref<Chat> &chat,
                                                     const store::Ref<Project> &project)
{
    if (!chat || !project)
        return;
    // showWorkspace() ignores null, so if no workspace comes back the content stays as it is,
    // though the notification is still sent.
    const auto workspace = m_sidebarModel->addChatInNewWorkspace(chat, project);
    // Sent before the workspace is shown, so lists of chats kept elsewhere can take in the added
    // chat first.
    NotificationCenter::shared().post(QString::fromLatin1(SessionManager::chatArchiveStateDidChange));
    showWorkspace(workspace);
}

} // namespace corvane
