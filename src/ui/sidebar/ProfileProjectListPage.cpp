/*
 * Shows one profile's projects and their active workspaces as a two-level tree, with a sign-in
 * banner above and an empty page when there are no projects. The widgets are built at once, the
 * tree's model only on first need through ensureModel(). Mouse, drag and tooltip events of the
 * tree's viewport pass through eventFilter(), which turns them into clicks, menus and reordering.
 * Actions change the records or the shared SidebarViewState, and the rows are read back through
 * the role functions below. A drag rewrites the records' sort order while it runs and is saved or
 * undone when it ends.
 */
#include "ui/sidebar/ProfileProjectListPage.h"

#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "model/WorkspaceCreationMode.h"
#include "platform/store/Query.h"
#include "services/ProfileAuthMonitor.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SecondaryText.h"
#include "ui/foundation/RecordTreeModel.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sheets/AddProjectRow.h"
#include "ui/sidebar/SidebarMenus.h"
#include "ui/sidebar/SidebarPresenter.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/sidebar/SidebarViewState.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace corvane {

namespace R = sidebar_roles;

namespace {

// A faint orange box, painted from the palette shown: its texts keep the window's own colours in
// either appearance (a style sheet would fix them at the colours of the moment it was set).
class SignInBanner : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The colours are looked up at each paint, so a palette change needs no further handling. The
    // half-pixel inset puts the 1 wide border on whole pixels instead of spreading it over two.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor orange = design::DesignColors::of(this).orange;
        painter.setPen(QPen(design::withAlpha(orange, 0.35), 1));
        painter.setBrush(design::withAlpha(orange, 0.1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

// A one-line title cut with an ellipsis to the width it is given, the whole text in its tooltip.
class ElidedTitle : public QLabel
{
public:
    using QLabel::QLabel;

    // The size hint depends on the full text, so the layout is told of the change before the text
    // is cut to the present width.
    void setFullText(const QString &text)
    {
        if (text == m_fullText)
            return;
        m_fullText = text;
        updateGeometry();
        elide();
    }
    // A width of zero lets the layout make the title narrower than its text; otherwise a long
    // profile name would force the whole page wider.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }
    QSize sizeHint() const override
    {
        // Measured from the full text, not the shown one: a title that was cut once would
        // otherwise ask only for its cut width and not grow back when there is room.
        return { fontMetrics().horizontalAdvance(m_fullText), QLabel::sizeHint().height() };
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // The same width holds more or less text in another font, so the cut is made again.
        if (event->type() == QEvent::FontChange)
            elide();
    }

private:
    // Fits the full text into the present width. Text and tooltip are set only when they differ,
    // because setText() asks for a new layout and this also runs from resizeEvent(). The tooltip
    // is empty while the whole text is visible.
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width());
        if (shown != text())
            setText(shown);
        const QString tip = shown == m_fullText ? QString() : m_fullText;
        if (tip != toolTip())
            setToolTip(tip);
    }

    // The uncut title; text() holds what is shown and may end in an ellipsis.
    QString m_fullText;
};

} // namespace

namespace {

// Keeps a workspace whose status is unset as well as one with a status other than "archived"; the
// unset case has its own test, so it does not depend on how a missing value compares with a text.
store::Predicate<Workspace> isActive()
{
    return Workspace::Keys::statusRaw == std::nullopt || Workspace::Keys::statusRaw != QStringLiteral("archived");
}

// Answers the tree's roles for a top-level row. The depth of 0 is what the mouse code of the page
// tests to tell a project from a workspace. Roles that are not listed give an invalid QVariant.
QVariant projectData(const store::Ref<Project> &project, int role, SidebarViewState *)
{
    switch (role) {
    case Qt::DisplayRole:
    case R::name:
        return project->name();
    case R::depth:
        return 0;
    case R::recordId:
        return project->id();
    case R::symbol:
        // A project without an icon of its own is shown as a folder.
        return project->iconName().value_or(QStringLiteral("folder.fill"));
    case R::tint:
        return project->color();
    case R::expanded:
        return project->isExpanded();
    default:
        return {};
    }
}

// Answers the roles for a workspace row, depth 1. Values come partly from the record and partly
// from the view model, which knows the activity, the sessions, the selection and the running
// archivings.
QVariant workspaceData(const store::Ref<Workspace> &workspace, int role, SidebarViewState *state)
{
    SidebarViewModel *model = state->model();
    switch (role) {
    case Qt::DisplayRole:
    case R::name:
        return workspace->name();
    case R::depth:
        return 1;
    case R::recordId:
        return workspace->id();
    case R::usesWorktree:
        return workspace->usesWorktree();
    case R::subtitle:
        return sidebar_texts::workspaceSubtitle(workspace->gitBranch(), workspace->activeChatCount(),
                                                workspace->updatedAt());
    case R::symbol:
    case R::tint:
    case R::busy: {
        // Reading each chat's entry ties this cell to those chats alone.
        for (const auto &chat : workspace->activeChats())
            model->activityState(chat->id());
        const ChatActivityState activity = model->workspaceActivityState(*workspace);
        if (role == R::symbol)
            return sidebar_texts::workspaceSymbol(activity, workspace->usesWorktree());
        if (role == R::busy)
            return sidebar_texts::isBusy(activity);
        const auto project = workspace->project();
        return sidebar_texts::workspaceTint(activity, project ? std::optional<QColor>(project->color()) : std::nullopt);
    }
    // The results in the loop are dropped on purpose: as with the activity above, it is the
    // reading of each chat's entry that counts.
    case R::hasSession:
        for (const auto &chat : workspace->activeChats())
            model->sessionState(chat->id());
        return model->workspaceHasSession(*workspace);
    case R::selected:
        return model->selectedWorkspaceId() == workspace->id();
    case R::archiving:
        return model->archivingWorkspaceIds().contains(workspace->id());
    case R::prDotColor:
        // Without a pull request address there is no dot, whatever state is stored.
        if (!workspace->prURL())
            return {};
        return sidebar_texts::pullRequestDotColor(workspace->prStateRaw());
    case R::automationStatus:
        return int(workspace->automationStatus());
    // Gives the reason for the newest run, and only while the workspace counts as failed or
    // blocked. A newest run without a reason gives nothing; older runs are not searched for one.
    case R::automationReason: {
        const AutomationRunStatus status = workspace->automationStatus();
        if (status != AutomationRunStatus::failed && status != AutomationRunStatus::blocked)
            return {};
        store::Ref<AutomationRun> latest;
        // Compares start times instead of relying on the order of the runs. Of two runs started at
        // the same time the first met is kept.
        for (const auto &run : workspace->automationRuns().toVector())
            if (!latest || run->startedAt() > latest->startedAt())
                latest = run;
        if (!latest || !latest->failureReason() || latest->failureReason()->isEmpty())
            return {};
        return (status == AutomationRunStatus::failed ? ProfileProjectListPage::tr("Run failed: %1")
                                                      : ProfileProjectListPage::tr("Run blocked: %1"))
            .arg(*latest->failureReason());
    }
    case R::prTooltip:
        if (!workspace->prURL())
            return {};
        return sidebar_texts::pullRequestTooltip(workspace->prNumber(), workspace->prStateRaw());
    default:
        return {};
    }
}

// Reads back the id that startDrag() wrote under the given type. A missing format, unreadable text
// and a null id all give none, so the caller has a single case to refuse.
std::optional<QUuid> idFromMime(const QMimeData *mime, const char *type)
{
    if (!mime || !mime->hasFormat(QLatin1String(type)))
        return std::nullopt;
    const QUuid id = QUuid::fromString(QString::fromLatin1(mime->data(QLatin1String(type))));
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

// Builds the banner, the empty page and the list, but no model. The order of the two pages in
// m_body matters: syncEmptyState() chooses them by index, 0 for the empty page and 1 for the list.
ProfileProjectListPage::ProfileProjectListPage(SidebarViewState *state, store::Ref<Profile> profile, BusyClock *clock,
                                               SidebarPresenter *presenter, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_profile(std::move(profile))
    , m_clock(clock)
    , m_presenter(presenter)
{
    setObjectName(QStringLiteral("profileProjectListPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_banner = new SignInBanner(this);
    m_banner->setObjectName(QStringLiteral("signInBanner"));
    auto *bannerLayout = new QVBoxLayout(m_banner);
    bannerLayout->setContentsMargins(10, 10, 10, 10);
    bannerLayout->setSpacing(4);
    auto *bannerTitle = new ElidedTitle(m_banner);
    m_bannerTitle = bannerTitle;
    m_bannerTitle->setObjectName(QStringLiteral("signInBannerTitle"));
    QFont bold = m_bannerTitle->font();
    bold.setWeight(QFont::DemiBold);
    m_bannerTitle->setFont(bold);
    // The profile can be renamed while its page is shown.
    (new ui::RenderObserver(m_bannerTitle, [this, bannerTitle] {
        bannerTitle->setFullText(tr("Signed out of %1").arg(m_profile->name()));
    }))->render();
    auto *bannerText = new QLabel(tr("Sign in to run chats on this profile."), m_banner);
    bannerText->setWordWrap(true);
    auto *signIn = new QPushButton(tr("Sign In"), m_banner);
    signIn->setObjectName(QStringLiteral("signInButton"));
    // Only records which profile wants to sign in; the banner itself is shown and hidden by
    // setSignedOut().
    connect(signIn, &QPushButton::clicked, this, [this] { m_state->setProfilePendingLogin(m_profile); });
    bannerLayout->addWidget(m_bannerTitle);
    bannerLayout->addWidget(bannerText);
    bannerLayout->addWidget(signIn);
    auto *bannerBox = new QVBoxLayout;
    bannerBox->setContentsMargins(10, 6, 10, 2);
    bannerBox->addWidget(m_banner);
    layout->addLayout(bannerBox);
    m_banner->setVisible(false);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);

    // The empty page.
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("emptyProjects"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(12, 0, 12, 0);
    emptyLayout->addStretch(1);
    auto *noProjects = new QLabel(tr("No Projects"), m_empty);
    noProjects->setFont(bold);
    noProjects->setAlignment(Qt::AlignCenter);
    auto *hint = new QLabel(tr("Add a project folder to start chatting with this profile."), m_empty);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    design::useSecondaryTextColor(hint);
    auto *emptyAdd = new QPushButton(tr("Add Project"), m_empty);
    emptyAdd->setObjectName(QStringLiteral("emptyAddProject"));
    // In the profile's colour, whenever it changes.
    (new ui::RenderObserver(emptyAdd, [this, emptyAdd] {
        const QString sheet = QStringLiteral("QPushButton { color: white; background: %1; border-radius: 6px; "
                                             "padding: 6px 12px; }")
                                  .arg(m_profile->color().name());
        // Setting a style sheet restyles the button even when the text is the same, so an
        // unchanged colour is skipped.
        if (sheet != emptyAdd->styleSheet())
            emptyAdd->setStyleSheet(sheet);
    }))->render();
    connect(emptyAdd, &QPushButton::clicked, this, &ProfileProjectListPage::presentAddProjectPanel);
    emptyLayout->addWidget(noProjects);
    emptyLayout->addWidget(hint);
    emptyLayout->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_body->addWidget(m_empty);

    // The list.
    auto *list = new QWidget(m_body);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 14, 0, 0);
    listLayout->setSpacing(0);
    m_addButton = new QPushButton(list);
    m_addButton->setObjectName(QStringLiteral("addProjectButton"));
    m_addButton->setFlat(true);
    auto *addRow = new AddProjectRow(m_addButton);
    auto *addLayout = new QVBoxLayout(m_addButton);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addWidget(addRow);
    // A push button takes its size hint from its own text and icon, not from a layout inside it.
    // Without this minimum the row placed in it could be squeezed.
    m_addButton->setMinimumHeight(addRow->sizeHint().height());
    connect(m_addButton, &QPushButton::clicked, this, &ProfileProjectListPage::presentAddProjectPanel);
    auto *addBox = new QHBoxLayout;
    addBox->setContentsMargins(10, 0, 10, 0);
    addBox->addWidget(m_addButton);
    listLayout->addLayout(addBox);

    m_tree = new QTreeView(list);
    m_tree->setObjectName(QStringLiteral("projectTree"));
    m_tree->setHeaderHidden(true);
    // The tree's own indentation, expanding and selecting are switched off here and below:
    // toggleExpanded() opens and closes projects, and the selection is a role of the row.
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(0);
    m_tree->setItemsExpandable(false);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setFrameShape(QFrame::NoFrame);
    // Hovering needs mouse moves while no button is held; eventFilter() reads them from the
    // viewport.
    m_tree->setMouseTracking(true);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->setAcceptDrops(true);
    m_tree->viewport()->setAcceptDrops(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->viewport()->setAutoFillBackground(false);
    m_tree->setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
    listLayout->addWidget(m_tree, 1);
    m_body->addWidget(list);

    // Pages of other profiles build their rows when first shown.
    m_body->setCurrentIndex(1);
}

void ProfileProjectListPage::showEvent(QShowEvent *event)
{
    // Before the base class, so that the rows exist when the page appears.
    ensureModel();
    QWidget::showEvent(event);
}

// Builds the model when it is asked for before the page was first shown, so the result is not
// null.
ui::RecordTreeModel *ProfileProjectListPage::treeModel()
{
    ensureModel();
    return m_model.get();
}

// Builds the model and wires it to the tree, once; later calls return at the first test. The order
// below matters: the tree gets the model before this page connects to its signals, and rows that
// are already there are handled by hand at the end.
void ProfileProjectListPage::ensureModel()
{
    if (m_model)
        return;
    auto &context = m_state->model()->modelContext();
    // The top level: this profile's projects in their stored sort order, which is the value a drag
    // rewrites.
    store::Query<Project> projects(
        context, store::FetchDescriptor<Project>(Project::Keys::profile == m_profile,
                                                 { Project::Keys::sortOrder.ascending() }));
    QPointer<SidebarViewState> guard(m_state);
    m_model = std::make_unique<ui::RecordTreeModel>(
        projects.core(),
        ui::RecordTreeModel::ChildQueryFunction {}, // children come in groups, below
        [guard](const store::Ref<store::Record> &record, int level, int role) -> QVariant {
            // The model keeps this function, so it checks that the state still exists and gives an
            // empty value when it does not.
            if (!guard)
                return {};
            if (level == 0)
                return projectData(store::cast<Project>(record), role, guard);
            return workspaceData(store::cast<Workspace>(record), role, guard);
        },
        2);
    // The stored expanded projects open together: one fetch for the workspaces of all of them.
    m_model->setChildGroups(
        [&context](const std::vector<store::Ref<store::Record>> &projects, int) -> std::shared_ptr<store::QueryCore> {
            // Called with a set of projects and returns one query for the active workspaces of all
            // of them, in sort order.
            return store::Query<Workspace>(
                       context, store::FetchDescriptor<Workspace>(
                                    ui::linkedToAnyOf<Workspace>(Workspace::Keys::project, projects) && isActive(),
                                    { Workspace::Keys::sortOrder.ascending() }))
                .core();
        },
        [](const store::Ref<store::Record> &workspace) -> const store::Record * {
            // Names the project a fetched workspace belongs to, so that the rows of the shared
            // query can be dealt out to their parents.
            return store::cast<Workspace>(workspace)->project().get();
        });
    // The tree connects to the model's signals here, ahead of the connections below. Slots run in
    // the order they were connected, so the tree already knows a new row when
    // expandStoredProjects() asks it to expand that row.
    m_tree->setModel(m_model.get());
    m_delegate = new SidebarRowDelegate(m_tree, m_clock);
    m_tree->setItemDelegate(m_delegate);
    // Each tick repaints the visible rows, which lets the delegate move on whatever it draws from
    // the clock.
    connect(m_clock, &BusyClock::tick, m_tree->viewport(), qOverload<>(&QWidget::update));
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                expandStoredProjects(parent, first, last);
                syncEmptyState();
            });
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, [this] { syncEmptyState(); });
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] { syncEmptyState(); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Null over the empty area below the rows, where no menu opens. The menu is shown without
        // blocking and deletes itself when closed.
        if (QMenu *menu = menuAt(pos)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_tree->viewport()->mapToGlobal(pos));
        }
    });
    connect(m_state, &SidebarViewState::selectionChanged, this, [this] {
        // The id of the project whose overview is open, or an invalid QVariant, so that no row
        // keeps the mark when the overview is left.
        m_delegate->setOverviewProjectId(m_state->selectedOverviewProjectId()
                                             ? QVariant(*m_state->selectedOverviewProjectId())
                                             : QVariant());
        m_tree->viewport()->update();
    });
    m_tree->viewport()->installEventFilter(this);
    // These rows came before the connections above were made, so no rowsInserted reached this page
    // for them.
    if (m_model->rowCount() > 0)
        expandStoredProjects({}, 0, m_model->rowCount() - 1);
    syncEmptyState();
}

// The model is a member and is destroyed before the child widgets, which the QWidget destructor
// deletes. Detaching it first keeps the tree from holding a model that is gone.
ProfileProjectListPage::~ProfileProjectListPage()
{
    if (m_model)
        m_tree->setModel(nullptr);
}

void ProfileProjectListPage::setSignedOut(bool signedOut)
{
    m_banner->setVisible(signedOut);
}

// Without a model nothing is known about the projects, so the list page set in the constructor
// stays.
void ProfileProjectListPage::syncEmptyState()
{
    if (!m_model)
        return;
    m_body->setCurrentIndex(m_model->rowCount() == 0 ? 0 : 1);
}

// Opens new top-level rows whose project is stored as expanded. Workspace rows, which have a valid
// parent, have nothing to open. A project row inserted during a drag stays closed; startDrag()
// reopens the projects it collapsed itself.
void ProfileProjectListPage::expandStoredProjects(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        const auto project = store::cast<Project>(m_model->recordAt(index));
        if (project && project->isExpanded() && !m_draggedId)
            m_tree->expand(index);
    }
}

// Saves the context for callers that go on either way: a failure is logged and shown through the
// state but not thrown, so they cannot tell it from success.
void ProfileProjectListPage::saveQuietly()
{
    try {
        m_state->model()->modelContext().save();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[Sidebar] save failed: %1").arg(QString::fromUtf8(error.what()));
        m_state->showSaveFailure(SidebarViewModel::saveFailureText(error));
    }
}

// The record is changed and saved first and the tree follows it, so both agree. A project that has
// no row in the model still gets its stored value changed.
void ProfileProjectListPage::toggleExpanded(const store::Ref<Project> &project)
{
    project->setIsExpanded(!project->isExpanded());
    saveQuietly();
    const QModelIndex index = m_model ? m_model->indexOf(project.get()) : QModelIndex();
    if (index.isValid())
        m_tree->setExpanded(index, project->isExpanded());
}

// Asks for a folder, adds it as a project and opens a first workspace with its first chat
// selected. Each step needs the one before: a cancelled dialog, a refused project, a failed
// workspace or a workspace without chats ends it there, and what was made up to then stays.
void ProfileProjectListPage::presentAddProjectPanel()
{
    const QString message = tr("Select a folder for your project");
    std::optional<QString> folder;
    // A chooser that was set takes the place of the dialog; an empty answer from it counts as
    // cancelled.
    if (m_chooser) {
        folder = m_chooser(window(), message);
    } else {
        QFileDialog dialog(window(), message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            folder = dialog.selectedFiles().constFirst();
    }
    if (!folder || folder->isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(*folder);
    SidebarViewModel *model = m_state->model();
    // The project is named after the last part of its path: "/src/app" gives "app". The root "/"
    // has no last part, so the whole path is used.
    const store::Ref<Project> project
        = model->addProject(url.fileName().isEmpty() ? *folder : url.fileName(), url, m_profile);
    if (!project)
        return;
    // Expanded and saved before the workspace is made, so that the new workspace belongs to an
    // open project.
    project->setIsExpanded(true);
    saveQuietly();
    // The project's default for new branches goes first; without one the current branch is used.
    const auto workspace = model->createWorkspace(project, QStringLiteral("New Workspace"),
                                                  project->defaultNewBranch() ? project->defaultNewBranch()
                                                                              : project->currentBranch(),
                                                  WorkspacePlanStatus::backlog);
    if (!workspace)
        return;
    model->setSelectedWorkspaceId(workspace->id());
    const auto chats = workspace->activeChats();
    if (chats.empty())
        return;
    // The workspace is selected before its chat, and the signal goes out last, so a listener finds
    // both ids already set.
    model->setSelectedChatId(chats.front()->id());
    emit m_state->onSelectChat(chats.front());
}

// Makes a workspace at once, without a sheet, and selects it. A project that is already expanded
// is not saved again. If no workspace comes back, the selection stays as it was.
void ProfileProjectListPage::newWorkspaceInPlace(const store::Ref<Project> &project)
{
    if (!project->isExpanded()) {
        project->setIsExpanded(true);
        saveQuietly();
    }
    const auto workspace = m_state->model()->createWorkspace(
        project, QStringLiteral("New Workspace"),
        project->defaultNewBranch() ? project->defaultNewBranch() : project->currentBranch(),
        WorkspacePlanStatus::backlog);
    if (workspace)
        m_state->selectWorkspace(workspace);
}

// Asks for the new workspace sheet by storing a request in the state. A signed-out owner gets an
// alert instead and no request is stored; a project without a profile is let through. The mode
// must be a value of WorkspaceCreationMode, since it is cast without a check.
void ProfileProjectListPage::requestWorkspaceSheet(const store::Ref<Project> &project, int mode)
{
    const auto owner = project->profile();
    if (owner && !owner->isSignedIn()) {
        ProfileAuthMonitor::showSignInRequiredAlert(owner->name());
        return;
    }
    NewWorkspaceSheetRequest request;
    request.project = project;
    request.mode = WorkspaceCreationMode(mode);
    m_state->setNewChatRequest(request);
}

namespace {

// Takes its arguments by value because it goes on after the caller has returned: references would
// dangle once it is suspended in co_await.
QCoro::Task<> askArchive(QPointer<SidebarViewState> state, store::Ref<Workspace> workspace)
{
    SidebarViewModel *model = state->model();
    const auto status = co_await model->worktreeDirtyStatus(workspace);
    // The state may have been deleted while the status was worked out; then there is nobody left
    // to ask.
    if (state)
        state->requestArchiveConfirmation(std::move(workspace), status);
}

} // namespace

void ProfileProjectListPage::closeWorkspace(const store::Ref<Workspace> &workspace)
{
    SidebarViewModel *model = m_state->model();
    // A closed workspace is not left selected: its project is shown instead.
    if (model->selectedWorkspaceId() == workspace->id()) {
        if (const auto project = workspace->project()) {
            m_state->showOverview(project);
        } else {
            // Without a project there is no overview to go to, so workspace and chat are both
            // deselected; clearing only the first would leave a chat selected on its own.
            model->setSelectedWorkspaceId(std::nullopt);
            model->setSelectedChatId(std::nullopt);
        }
    }
    model->closeWorkspace(workspace);
}

// A workspace without its own worktree is archived at once. One with a worktree first has its
// uncommitted state looked up, and the user is asked to confirm. A workspace already being
// archived is left alone, so a second click does nothing.
void ProfileProjectListPage::archiveWorkspace(const store::Ref<Workspace> &workspace)
{
    SidebarViewModel *model = m_state->model();
    if (model->archivingWorkspaceIds().contains(workspace->id()))
        return;
    if (!workspace->usesWorktree()) {
        model->archiveWorkspace(workspace);
        return;
    }
    // Returns while the lookup may still be running; the question comes later through the state.
    askArchive(m_state, workspace);
}

// Builds a new menu on each call. The caller shows it and marks it to be deleted on close; until
// then this page is its parent. The actions hold the project by a counted reference and the page
// by a QPointer, so each one does nothing if the page is gone.
QMenu *ProfileProjectListPage::projectMenu(const store::Ref<Project> &project)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("projectMenu"));
    QPointer<ProfileProjectListPage> self(this);
    ProjectMenuActions actions;
    actions.showOverview = [self, project] {
        if (self)
            self->m_state->showOverview(project);
    };
    actions.showSettings = [self, project] {
        if (self)
            self->m_state->setProjectPendingSettings(project);
    };
    actions.newWorkspace = [self, project] {
        if (self)
            self->newWorkspaceInPlace(project);
    };
    actions.newWorktreeWorkspace = [self, project] {
        if (self)
            self->requestWorkspaceSheet(project, int(WorkspaceCreationMode::worktree));
    };
    actions.importSession = [self, project] {
        if (!self || !self->m_presenter)
            return;
        // The import may finish after this page is gone, so the callback holds on to the state and
        // the project's id, not to the page.
        QPointer<SidebarViewState> state(self->m_state);
        const QUuid projectId = project->id();
        self->m_presenter->showImport(project, self->m_state->model()->modelContainer(), self->window(),
                                      [state, projectId](const ImportedWorkspaces &imported) {
                                          if (state)
                                              state->showImported(projectId, imported);
                                      });
    };
    actions.moveToProfile = [self, project](const store::Ref<Profile> &target) {
        if (self)
            self->m_state->model()->moveProject(project, target);
    };
    actions.removeProject = [self, project] {
        if (self)
            self->m_state->setProjectPendingRemoval(project);
    };
    buildProjectMenu(*menu, project, m_state->model()->profiles(), actions);
    return menu;
}

// Works like projectMenu(): a new menu that the caller shows and has deleted on close, with
// actions that check the page first.
QMenu *ProfileProjectListPage::workspaceMenu(const store::Ref<Workspace> &workspace)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("workspaceMenu"));
    QPointer<ProfileProjectListPage> self(this);
    WorkspaceMenuActions actions;
    actions.closeSessions = [self, workspace] {
        if (self)
            self->closeWorkspace(workspace);
    };
    actions.connectPullRequest = [self, workspace] {
        if (self && self->m_presenter)
            self->m_presenter->showConnectPullRequest(workspace, self->window());
    };
    actions.rename = [self, workspace] {
        if (!self)
            return;
        WorkspaceRenameRequest request;
        request.workspace = workspace;
        self->m_state->setWorkspacePendingRename(request);
    };
    actions.archive = [self, workspace] {
        if (self)
            self->archiveWorkspace(workspace);
    };
    SidebarViewModel *model = m_state->model();
    // Session and archiving are read once, when the menu is built; an open menu does not follow
    // later changes.
    buildWorkspaceMenu(*menu, workspace, model->workspaceHasSession(*workspace),
                       model->archivingWorkspaceIds().contains(workspace->id()), actions);
    return menu;
}

// Chooses the menu by the depth of the row under the point, which also decides the type the record
// may be cast to.
QMenu *ProfileProjectListPage::menuAt(const QPoint &viewportPos)
{
    const QModelIndex index = m_tree->indexAt(viewportPos);
    if (!index.isValid())
        return nullptr;
    const auto record = m_model->recordAt(index);
    if (index.data(R::depth).toInt() == 0)
        return projectMenu(store::cast<Project>(record));
    return workspaceMenu(store::cast<Workspace>(record));
}

// Carries out a left click from its position alone, since the buttons in a row are painted and not
// widgets. On a project the icon toggles it, the menu button opens its menu, and the rest shows
// the overview. On a workspace the button closes or archives it, and the rest selects it.
void ProfileProjectListPage::clickAt(const QPoint &viewportPos)
{
    const QModelIndex index = m_tree->indexAt(viewportPos);
    if (!index.isValid())
        return;
    QRect row = m_tree->visualRect(index);
    // The row is stretched over the full viewport width, because the button rectangles are derived
    // from it.
    row.setLeft(0);
    row.setRight(m_tree->viewport()->width() - 1);
    const auto record = m_model->recordAt(index);
    if (index.data(R::depth).toInt() == 0) {
        const auto project = store::cast<Project>(record);
        if (ProjectRowView::iconRect(row).contains(viewportPos)) {
            // The menu button counts only on the row the delegate has as hovered; on another row
            // the same spot opens the overview.
            toggleExpanded(project);
        } else if (m_delegate->hoveredIndex() == index && ProjectRowView::menuButtonRect(row).contains(viewportPos)) {
            QMenu *menu = projectMenu(project);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_tree->viewport()->mapToGlobal(ProjectRowView::menuButtonRect(row).bottomLeft()));
        } else {
            m_state->showOverview(project);
        }
        return;
    }
    const auto workspace = store::cast<Workspace>(record);
    const bool archivingNow = index.data(R::archiving).toBool();
    // While the workspace is being archived its button does nothing of its own, and a click there
    // selects the row like any other spot.
    if (!archivingNow && m_delegate->hoveredIndex() == index
        && WorkspaceRowView::hoverButtonRect(row).contains(viewportPos)) {
        // One button with two meanings: with a session it closes the workspace, without one it
        // archives it.
        if (index.data(R::hasSession).toBool())
            closeWorkspace(workspace);
        else
            archiveWorkspace(workspace);
        return;
    }
    m_state->selectWorkspace(workspace);
}

// Moves the dragged id to the place the target had and tells whether the order changed. In A B C
// D, dragging A onto C gives B C A D, and dragging D onto B gives A D B C. An id that is not in
// the list, or a target equal to the dragged id, leaves the order alone.
bool ProfileProjectListPage::moveDraggedItem(std::vector<QUuid> &order, const QUuid &dragged, const QUuid &target)
{
    if (dragged == target)
        return false;
    const auto from = std::find(order.begin(), order.end(), dragged);
    const auto to = std::find(order.begin(), order.end(), target);
    if (from == order.end() || to == order.end())
        return false;
    // Both positions and the id are taken before erase(), which invalidates the iterators. The
    // target's old index is still valid afterwards: at most it equals the shortened size, which
    // inserts at the end.
    const auto fromIndex = std::distance(order.begin(), from);
    const auto toIndex = std::distance(order.begin(), to);
    const QUuid id = *from;
    order.erase(from);
    order.insert(order.begin() + toIndex, id);
    return fromIndex != toIndex;
}

// All rows under the same parent in the order shown, the given one included. For a top-level row
// the parent is invalid, which stands for the root, so the projects are returned.
std::vector<store::Ref<store::Record>> ProfileProjectListPage::siblingsOf(const QModelIndex &index) const
{
    std::vector<store::Ref<store::Record>> records;
    const QModelIndex parent = index.parent();
    for (int row = 0; row < m_model->rowCount(parent); ++row)
        records.push_back(m_model->recordAt(m_model->index(row, 0, parent)));
    return records;
}

void ProfileProjectListPage::showOrder(const QModelIndex &parent)
{
    // The working order is shown by the records' sort order in the context; it is saved only when
    // the drag ends with a changed order.
    const bool projects = !parent.isValid();
    // The position in the working order becomes the sort order: C A B gives C 0, A 1 and B 2. Rows
    // are looked up by id each time, because a changed sort order can move them.
    for (qint64 i = 0; i < qint64(m_workingOrder.size()); ++i) {
        const QUuid id = m_workingOrder[size_t(i)];
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const auto record = m_model->recordAt(m_model->index(row, 0, parent));
            if (projects) {
                auto project = store::cast<Project>(record);
                if (project->id() == id)
                    project->setSortOrder(i);
            } else {
                auto workspace = store::cast<Workspace>(record);
                if (workspace->id() == id)
                    workspace->setSortOrder(i);
            }
        }
    }
}

QVariant ProfileProjectListPage::dimmedId() const
{
    return m_delegate->dimmedId();
}

// Runs a whole drag, from pick-up to clean-up. The call returns only when the drag is over; in the
// meantime acceptDrag() changes m_workingOrder with each row passed. The members set before the
// drag starts are what acceptDrag() checks against.
void ProfileProjectListPage::startDrag(const QModelIndex &index)
{
    // A drag still running keeps its state in the members below, so a second one is refused.
    if (!index.isValid() || m_draggedId)
        return;
    const bool isProject = index.data(R::depth).toInt() == 0;
    const QUuid id = index.data(R::recordId).toUuid();
    m_dragParent = index.parent();
    m_startOrder.clear();
    // The stored numbers need not match the row numbers: they may be 10, 20, 30 where showOrder()
    // writes 0, 1, 2. They are kept so that an item dragged away and back leaves no trace.
    std::vector<qint64> originalSort;
    const auto siblings = siblingsOf(index);
    for (const auto &record : siblings) {
        if (isProject) {
            m_startOrder.push_back(store::cast<Project>(record)->id());
            originalSort.push_back(store::cast<Project>(record)->sortOrder());
        } else {
            m_startOrder.push_back(store::cast<Workspace>(record)->id());
            originalSort.push_back(store::cast<Workspace>(record)->sortOrder());
        }
    }
    // Start and working order begin equal; their difference at the end tells whether there is
    // anything to save.
    m_workingOrder = m_startOrder;
    m_draggedId = id;
    m_delegate->setDimmedId(id);
    m_collapsedForDrag.clear();
    if (isProject) {
        // Projects are closed for the drag so that only project rows lie under the pointer. Those
        // that were open are remembered as records, since their rows may move; their stored
        // expanded value is not touched.
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QModelIndex projectIndex = m_model->index(row, 0);
            if (m_tree->isExpanded(projectIndex)) {
                m_collapsedForDrag.push_back(store::cast<Project>(m_model->recordAt(projectIndex)));
                m_tree->collapse(projectIndex);
            }
        }
    }
    m_tree->viewport()->update();

    auto *drag = new QDrag(m_tree);
    auto *mime = new QMimeData;
    // The type tells a project from a workspace, and acceptDrag() looks only for the type of the
    // running drag.
    mime->setData(QLatin1String(isProject ? projectMimeType : workspaceMimeType), id.toString().toLatin1());
    // Other drop targets (the profile dots) read a project by its id as plain text.
    if (isProject)
        mime->setText(id.toString(QUuid::WithoutBraces).toUpper());
    drag->setMimeData(mime);
    // A runner that was set takes the place of exec(). It too must return only after the drag has
    // ended, because the clean-up follows directly.
    if (m_dragRunner)
        m_dragRunner(drag);
    else
        drag->exec(Qt::MoveAction);
    drag->deleteLater();

    // However the drag ended: store a changed order, undo an unchanged one, and restore the looks.
    if (m_workingOrder != m_startOrder) {
        showOrder(m_dragParent);
        saveQuietly();
    } else {
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (isProject)
                store::cast<Project>(siblings[i])->setSortOrder(originalSort[i]);
            else
                store::cast<Workspace>(siblings[i])->setSortOrder(originalSort[i]);
        }
    }
    // From here on expandStoredProjects() opens inserted projects again and another drag can
    // start.
    m_draggedId.reset();
    m_delegate->setDimmedId(QVariant());
    for (const auto &project : m_collapsedForDrag) {
        // Looked up by record because the rows may have changed places. A project that is no
        // longer listed has no valid index and is skipped, as is one no longer stored as expanded.
        const QModelIndex projectIndex = m_model->indexOf(project.get());
        if (projectIndex.isValid() && project->isExpanded())
            m_tree->expand(projectIndex);
    }
    m_collapsedForDrag.clear();
    m_tree->viewport()->update();
}

// Handles enter, move and drop alike: the order already changes while the pointer moves, so the
// drop has little left to do. It returns true even for a refused drag, which keeps the tree's own
// drop handling out.
bool ProfileProjectListPage::acceptDrag(QEvent *event, const QPoint &pos, bool drop)
{
    // Enter and move events derive from QDropEvent, so one cast serves all three.
    auto *dropEvent = static_cast<QDropEvent *>(event);
    // An invalid parent means that projects are being dragged, a valid one that it is the
    // workspaces of that project.
    const char *type = m_dragParent.isValid() ? workspaceMimeType : projectMimeType;
    const auto id = idFromMime(dropEvent->mimeData(), type);
    // Only our own drag of an item of this list is taken.
    if (!m_draggedId || !id || *id != *m_draggedId
        || std::find(m_workingOrder.begin(), m_workingOrder.end(), *id) == m_workingOrder.end()) {
        dropEvent->ignore();
        return true;
    }
    const QModelIndex target = m_tree->indexAt(pos);
    // Only a row with the same parent is a target, so a workspace cannot leave its project this
    // way. Elsewhere the drag is still accepted, but the order stays.
    if (target.isValid() && target.parent() == QModelIndex(m_dragParent)) {
        if (moveDraggedItem(m_workingOrder, *id, target.data(R::recordId).toUuid()))
            showOrder(m_dragParent);
    }
    dropEvent->setDropAction(Qt::MoveAction);
    dropEvent->accept();
    Q_UNUSED(drop);
    return true;
}

// Sees the viewport's events before the tree does. True means the tree does not get the event,
// false lets it act as well; left clicks are kept from it and right clicks are passed on.
bool ProfileProjectListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_tree->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_tree->indexAt(mouse->pos());
        QRect row = m_tree->visualRect(index);
        row.setLeft(0);
        // Over the empty area the index is invalid, so its validity is tested first and the row
        // rectangle is not relied on.
        const bool overIcon = index.isValid() && index.data(R::depth).toInt() == 0
                           && ProjectRowView::iconRect(row).contains(mouse->pos());
        m_delegate->setHoveredIndex(index, overIcon);
        // A drag starts once the pointer has moved far enough from the press, counted as across
        // plus down: with a start distance of 10, a move of 6 and 5 starts it and one of 6 and 3
        // does not.
        if ((mouse->buttons() & Qt::LeftButton) && m_pressIndex.isValid()
            && (mouse->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const QModelIndex pressed = m_pressIndex;
            // Cleared before the drag, which blocks here while events go on arriving: a further
            // move then starts no second drag, and the release is not taken for a click.
            m_pressIndex = QPersistentModelIndex();
            startDrag(pressed);
        }
        return true;
    }
    case QEvent::Leave:
        // No row is hovered once the pointer has left, so the hover button does not stay behind.
        m_delegate->setHoveredIndex(QPersistentModelIndex(), false);
        return false;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressPos = mouse->pos();
        // Remembered for both outcomes: a move turns it into a drag, a release into a click. A
        // press on the empty area stores an invalid index, and neither follows.
        m_pressIndex = m_tree->indexAt(mouse->pos());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Invalid after a drag or a press outside the rows. The click goes to the row under the
        // pointer now, which after a small move can differ from the one pressed.
        if (m_pressIndex.isValid())
            clickAt(mouse->pos());
        m_pressIndex = QPersistentModelIndex();
        return true;
    }
    // The second press of a double click arrives as this event and stores no index, so its release
    // does nothing and a double click acts only once.
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return acceptDrag(event, static_cast<QDropEvent *>(event)->pos(), false);
    case QEvent::Drop:
        return acceptDrag(event, static_cast<QDropEvent *>(event)->pos(), true);
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_tree->indexAt(help->pos());
        // Only workspace rows have tips here; over a project or the empty area an old tip is
        // hidden below.
        if (index.isValid() && index.data(R::depth).toInt() == 1) {
            QRect row = m_tree->visualRect(index);
            row.setLeft(0);
            row.setRight(m_tree->viewport()->width() - 1);
            QString tip;
            if (WorkspaceRowView::hoverButtonRect(row).contains(help->pos()))
                tip = index.data(R::archiving).toBool()
                        ? tr("Archiving workspace\u2026")
                        : WorkspaceRowView::hoverButtonToolTip(index.data(R::hasSession).toBool());
            else
                tip = index.data(R::prTooltip).toString();
            // The row's badge says the run stopped; its tip says why.
            if (const QString reason = index.data(R::automationReason).toString(); !reason.isEmpty()
                && !WorkspaceRowView::hoverButtonRect(row).contains(help->pos()))
                tip = tip.isEmpty() ? reason : tip + QLatin1Char('\n') + reason;
            // An empty tip falls through to hideText(), so the tip of the row visited before does
            // not linger.
            if (!tip.isEmpty()) {
                QToolTip::showText(help->globalPos(), tip, m_tree->viewport());
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    default:
        return false;
    }
}

} // namespace corvane
