// The sidebar's root state, its texts, and its widgets over a real store.

#include "InkPixels.h"
#include "SidebarPresenterDouble.h"
#include "SidebarTestSupport.h"

#include "model/AutomationRun.h"
#include "services/ProfileAuthMonitor.h"
#include "services/ProfileService.h"
#include "ui/design/Appearance.h"
#include "ui/foundation/RecordTreeModel.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/RenameWorkspaceSheetView.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewState.h"
#include "ui/sidebar/WorkspaceBadges.h"

#include <QFontInfo>
#include <QHelpEvent>
#include <QToolTip>
#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace corvane;
using namespace corvane::test;
using store::Ref;
namespace texts = corvane::sidebar_texts;

namespace {

// What the window heard from the sidebar.
struct Heard {
    // One entry for each signal, in the order of arrival, such as "workspace:W0" or "clear". Tests
    // compare the whole list or its last entry, so an unexpected extra signal shows up too.
    QStringList calls;
    // The root state and the view report through signals of the same names.
    template<class Source> void listen(Source *source)
    {
        // These connections have no receiver object that would end them, and the lambdas capture
        // this. The Heard object must therefore outlive the source, which the fixture ensures by
        // destroying its state and view in TearDown.
        QObject::connect(source, &Source::onSelectChat, [this](const Ref<Chat> &chat) { calls << "chat:" + chat->name(); });
        QObject::connect(source, &Source::onSelectWorkspace,
                         [this](const Ref<Workspace> &w) { calls << "workspace:" + w->name(); });
        QObject::connect(source, &Source::onSelectProject,
                         [this](const Ref<Project> &p) { calls << "project:" + p->name(); });
        QObject::connect(source, &Source::onSelectTool, [this](const QString &tool) { calls << "tool:" + tool; });
        QObject::connect(source, &Source::onClearSelection, [this] { calls << "clear"; });
    }
};

// Flattens a menu into its item texts with "-" for a separator, so that one comparison covers the
// wording, the order and the grouping.
QStringList titles(const QMenu &menu)
{
    QStringList out;
    for (QAction *action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Gives the menu behind the first item with this title. The result is null when no item matches
// and also when the item has no submenu, and the callers dereference it directly.
QMenu *submenu(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

} // namespace

// ---- texts ----

TEST(SidebarTexts, ProfileDeletionAndProjectRemoval)
{
    // This ending is the same for every count, so the cases below differ only in their first
    // sentence.
    const QString tail = " Choose \"Delete Profile and Files\" to also remove the on-disk Claude Code config directory "
                         "at /p/conf.";
    // Zero has a sentence of its own, one takes the singular and larger counts the plural: 0 gives
    // "No projects are linked", 1 gives "1 project" and 3 gives "3 projects".
    EXPECT_EQ(texts::deleteProfileMessage(0, "/p/conf"), "No projects are linked to this profile." + tail);
    EXPECT_EQ(texts::deleteProfileMessage(1, "/p/conf"), "1 project will be moved to the default profile." + tail);
    EXPECT_EQ(texts::deleteProfileMessage(3, "/p/conf"), "3 projects will be moved to the default profile." + tail);
    // Without a record the titles fall back to general wording instead of an empty pair of quotes.
    EXPECT_EQ(texts::deleteProfileTitle(nullptr), "Delete Profile?");
    EXPECT_EQ(texts::removeProjectTitle(nullptr), "Remove \"Project\"?");
    // A record on the stack that is in no store is enough here, because the title needs just its
    // name.
    Project project("Site", QUrl::fromLocalFile("/tmp/site"), 0);
    EXPECT_EQ(texts::removeProjectTitle(&project), "Remove \"Site\"?");
    EXPECT_EQ(
        texts::removeProjectMessage(),
        "This will remove the project and all its chats from Corvane, and delete the worktree folders of its "
        "workspaces. Worktrees with uncommitted changes or commits on no branch, and worktrees git cannot "
        "remove, are kept. The project folder and its branches will not be deleted.");
}

TEST(SidebarTexts, ArchiveMessages)
{
    using Status = SidebarViewModel::WorktreeDirtyStatus;
    // Used both when the state of the worktree is unknown and when it is known to have nothing to
    // lose.
    const QString plain = "This will archive the workspace and all its chats, and remove its worktree. Any uncommitted "
                          "changes will be lost.";
    // The warning texts are put together as lead, reason and end, so the table below spells out
    // only the reason.
    const QString lead = "This will archive the workspace and all its chats, and remove the worktree.\n\n\u26A0\uFE0F ";
    const QString end = ". The worktree removal is permanent and cannot be undone.";
    // The status holds whether there are uncommitted changes and then the number of unpushed
    // commits. An absent status means that the worktree was not or could not be examined.
    struct Case {
        std::optional<Status> status;
        QString message;
        bool discards;
    };
    // The last column follows the uncommitted changes alone. { true, 0 } expects true, while {
    // false, 2 } expects false although its message does warn, because that warning is about
    // commits. The plain text also mentions uncommitted changes but does not count as a warning of
    // them.
    const std::vector<Case> cases {
        { std::nullopt, plain, false },
        { Status { false, 0 }, plain, false },
        { Status { true, 0 }, lead + "This worktree has uncommitted changes" + end, true },
        { Status { true, 3 }, lead + "This worktree has uncommitted changes and 3 unpushed commits" + end, true },
        { Status { false, 1 }, lead + "This worktree has 1 unpushed commit" + end, false },
        { Status { false, 2 }, lead + "This worktree has 2 unpushed commits" + end, false },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(texts::archiveWorkspaceMessage(c.status), c.message);
        EXPECT_EQ(texts::archiveMessageWarnsOfUncommittedWork(c.status), c.discards);
    }
    EXPECT_EQ(texts::archiveWorkspaceTitle(nullptr), "Archive \"Workspace\"?");
}

TEST(SidebarTexts, WorkspaceRowTexts)
{
    // A fixed moment passed in as now keeps the ages exact: 300 seconds earlier reads as "5 min.
    // ago" and 7200 seconds earlier as "2 hr. ago". With no branch the subtitle starts at the chat
    // count, without a leading bullet.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000);
    EXPECT_EQ(texts::workspaceSubtitle(QString("feature/x"), 1, now.addSecs(-300), now),
              "feature/x \u2022 1 chat \u2022 5 min. ago");
    EXPECT_EQ(texts::workspaceSubtitle(std::nullopt, 0, now.addSecs(-7200), now), "0 chats \u2022 2 hr. ago");
    EXPECT_EQ(texts::chatCountText(3), "3 chats");

    // Number and state may be missing independently of each other, and the tooltip has a
    // substitute for each: "PR" for the number and "Linked" for the state.
    struct Pr {
        std::optional<qint64> number;
        std::optional<QString> state;
        QString tooltip;
        QColor dot;
    };
    // Grey serves three cases: a draft, a missing state and a state that is not recognised.
    const QColor grey(0x8e, 0x8e, 0x93);
    // The row with "bogus" keeps its number and loses only its state, giving "#7 · Linked" and the
    // grey dot. An unknown value from the store thus degrades to the neutral look.
    for (const Pr &pr : std::vector<Pr> {
             { 42, QString("merged"), "#42 \u00B7 Merged", QColor(0xaf, 0x52, 0xde) },
             { std::nullopt, std::nullopt, "PR \u00B7 Linked", grey },
             { 7, QString("draft"), "#7 \u00B7 Draft", grey },
             { 7, QString("open"), "#7 \u00B7 Open", QColor(0x34, 0xc7, 0x59) },
             { 7, QString("closed"), "#7 \u00B7 Closed", QColor(0xff, 0x3b, 0x30) },
             { 7, QString("bogus"), "#7 \u00B7 Linked", grey },
         }) {
        EXPECT_EQ(texts::pullRequestTooltip(pr.number, pr.state), pr.tooltip);
        EXPECT_EQ(texts::pullRequestDotColor(pr.state), pr.dot);
    }

    // Unlike any of the fixed tints in the table, so a row that wrongly takes or ignores the
    // project's colour fails the comparison.
    const QColor project(0x12, 0x34, 0x56);
    const QColor blue(0x00, 0x7a, 0xff);
    // The activity decides first. The worktree flag matters for the symbol, and the project's
    // colour for the tint, only while the activity has no look of its own.
    struct Icon {
        ChatActivityState state;
        bool worktree;
        std::optional<QColor> projectColor;
        QString symbol;
        QColor tint;
    };
    // Idle and completed rows keep the project's colour and show a branch or a stack depending on
    // the worktree. Processing and waiting replace both: the third row is a worktree with a
    // project colour and still gets "rays" in green. Without a project colour the idle tint is
    // blue.
    for (const Icon &icon : std::vector<Icon> {
             { ChatActivityState::idle, false, project, "square.stack", project },
             { ChatActivityState::completed, true, project, "arrow.triangle.branch", project },
             { ChatActivityState::processing, true, project, "rays", QColor(0x34, 0xc7, 0x59) },
             { ChatActivityState::waitingForPermission, false, project, "rays", QColor(0xff, 0x95, 0x00) },
             { ChatActivityState::idle, false, std::nullopt, "square.stack", blue },
         }) {
        EXPECT_EQ(texts::workspaceSymbol(icon.state, icon.worktree), icon.symbol);
        EXPECT_EQ(texts::workspaceTint(icon.state, icon.projectColor), icon.tint);
    }
    // The argument tells whether the workspace has a live session. One button serves two actions,
    // so its symbol and its tip have to change together.
    EXPECT_EQ(WorkspaceRowView::hoverButtonSymbol(true), "xmark");
    EXPECT_EQ(WorkspaceRowView::hoverButtonToolTip(true), "Close all sessions");
    EXPECT_EQ(WorkspaceRowView::hoverButtonSymbol(false), "archivebox");
    EXPECT_EQ(WorkspaceRowView::hoverButtonToolTip(false), "Archive workspace");
}

TEST(SidebarTexts, MovingADraggedItemLandsAtTheTargetsIndex)
{
    // The ids are random and carry no order of their own, so the result can come only from the
    // positions in the vector.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    struct Case {
        QUuid dragged, target;
        std::vector<QUuid> after;
        bool changed;
    };
    // The target's index is taken before the dragged item leaves the list. Moving a onto c, at
    // index 2, leaves b, c and puts a at index 2, behind c. Moving c onto a, at index 0, puts c in
    // front. An item dropped on itself, or on an id that is not in the list, changes nothing and
    // reports false.
    for (const Case &m : std::vector<Case> {
             { a, c, { b, c, a }, true },
             { c, a, { c, a, b }, true },
             { b, b, { a, b, c }, false },
             { a, QUuid::createUuid(), { a, b, c }, false },
         }) {
        // Built anew in every round because moveDraggedItem edits the vector in place.
        std::vector<QUuid> order { a, b, c };
        EXPECT_EQ(ProfileProjectListPage::moveDraggedItem(order, m.dragged, m.target), m.changed);
        EXPECT_EQ(order, m.after);
    }
}

TEST(SidebarTexts, AutomationBadgesByStatus)
{
    // The raw string is what the record stores. An absent badge means that the row shows none at
    // all, which differs from a badge with an empty label.
    struct Case {
        std::optional<QString> raw;
        std::optional<AutomationStatusBadgeData> badge;
    };
    const QColor blue(0x00, 0x7a, 0xff), yellow(0xff, 0xcc, 0x00), purple(0xaf, 0x52, 0xde), orange(0xff, 0x95, 0x00),
        green(0x34, 0xc7, 0x59), red(0xff, 0x3b, 0x30);
    // The third field of a badge says whether its dot pulses. The four stages in which a run is
    // working pulse, while waiting, blocked and finished ones stay calm. A missing status, an
    // unknown word and "idle" give no badge.
    const std::vector<Case> cases {
        { std::nullopt, std::nullopt },
        { QString("nonsense"), std::nullopt },
        { QString("idle"), std::nullopt },
        { QString("planning"), AutomationStatusBadgeData { "Planning", blue, true } },
        { QString("implementing"), AutomationStatusBadgeData { "Building", blue, true } },
        { QString("validating"), AutomationStatusBadgeData { "Gates", yellow, true } },
        { QString("reviewing"), AutomationStatusBadgeData { "Reviewing", purple, true } },
        { QString("awaitingUserReview"), AutomationStatusBadgeData { "Review", orange, false } },
        { QString("blocked"), AutomationStatusBadgeData { "Blocked", orange, false } },
        { QString("done"), AutomationStatusBadgeData { "Done", green, false } },
        { QString("failed"), AutomationStatusBadgeData { "Failed", red, false } },
    };
    for (const auto &c : cases) {
        Workspace workspace(QUuid::createUuid(), "W", QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                            0, WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt, std::nullopt);
        // Set as raw text and read back below through automationStatus(), so the case covers the
        // parsing of the word as well as the choice of the badge.
        workspace.setAutomationStatusRaw(c.raw);
        EXPECT_EQ(AutomationStatusBadge::data(workspace.automationStatus()), c.badge) << c.raw.value_or("nil").toStdString();
    }
    // A pulsing dot fades to 40 % and back in 0.9 s each way; a calm one stays full.
    const AutomationStatusBadgeData gates { "Gates", yellow, true };
    EXPECT_DOUBLE_EQ(AutomationStatusBadge::dotOpacity(gates, 0), 1.0);
    EXPECT_NEAR(AutomationStatusBadge::dotOpacity(gates, 0.9), 0.4, 1e-9);
    EXPECT_NEAR(AutomationStatusBadge::dotOpacity(gates, 1.8), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(AutomationStatusBadge::dotOpacity({ "Done", green, false }, 0.9), 1.0);
    // The label grows with the text scale; the dot does not. It is the row's kind of text, smaller
    // than the workspace's name and its subtitle at every text size.
    EXPECT_EQ(AutomationStatusBadge::labelFont(1.5).pixelSize(), 15);
    // Only the width is compared, because the label grows with the scale while the dot keeps its
    // size.
    EXPECT_GT(AutomationStatusBadge::size(gates, 1.5).width(), AutomationStatusBadge::size(gates, 1.0).width());
    for (const qreal scale : { 1.0, 1.2, 1.4, 1.5 }) {
        // QFontInfo reports the size of the font really used. QFont::pixelSize() would answer -1
        // for a font that was set in points, and the comparison would then mean nothing.
        const int badge = QFontInfo(AutomationStatusBadge::labelFont(scale)).pixelSize();
        EXPECT_LT(badge, QFontInfo(WorkspaceRowView::subtitleFont(scale)).pixelSize()) << scale;
        EXPECT_LT(badge, QFontInfo(WorkspaceRowView::titleFont(scale)).pixelSize()) << scale;
    }
}

// ---- root state ----

class SidebarViewTest : public SidebarTest
{
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        // Work is the default profile and comes first, Home is an ordinary one. Many tests depend
        // on this: an unknown active id falls back to Work, and deleting Home moves its projects
        // there.
        work = addProfile("Work", 0, true);
        home = addProfile("Home", 1);
        work->setLastLoginAt(clock.now());
        context().save();
        windowState = std::make_unique<WindowStateModel>();
        // Set before a state or view is built, so both start on Work without going through a
        // profile switch.
        windowState->setActiveProfileId(work->id());
    }
    void TearDown() override
    {
        // The view and the state were given plain pointers to the model and the window state, so
        // they go first. The base TearDown then destroys the model.
        view.reset();
        state.reset();
        windowState.reset();
        SidebarTest::TearDown();
    }
    void makeState()
    {
        state = std::make_unique<SidebarViewState>(model.get(), windowState.get());
        // Connected before start(), so a signal sent while starting is recorded too.
        heard.listen(state.get());
        state->start();
    }
    void makeView()
    {
        // The view has a root state of its own, reached through view->state(). A test therefore
        // calls either makeState or makeView, and after makeView the fixture's own state pointer
        // remains null.
        view = std::make_unique<SidebarView>(model.get(), windowState.get(), presenterDouble);
        heard.listen(view.get());
        // This signal belongs to the view alone, so it is connected here and not in listen(),
        // which has to compile for the root state as well.
        QObject::connect(view.get(), &SidebarView::onToggleSidebar, [this] { heard.calls << "toggle"; });
        // Row rectangles and click points come from the layout, so the view gets a fixed size, is
        // shown and has its events handled before a test measures anything.
        view->resize(300, 600);
        view->show();
        processEvents();
    }

    Ref<Profile> work, home;
    std::unique_ptr<WindowStateModel> windowState;
    Heard heard;
    std::unique_ptr<SidebarViewState> state;
    std::shared_ptr<SidebarPresenterDouble> presenterDouble = std::make_shared<SidebarPresenterDouble>();
    std::unique_ptr<SidebarView> view;
};

TEST_F(SidebarViewTest, AToolExcludesWorkspaceAndChatAndTheOverviewClearsAll)
{
    auto project = addProject("P", work);
    auto workspace = addWorkspace(project);
    auto chat = addChat(workspace, "first");
    context().save();
    makeState();

    // Picking a workspace also picks its active chat, as the second check shows. This gives the
    // tool below two selections to clear.
    state->selectWorkspace(workspace);
    EXPECT_EQ(model->selectedWorkspaceId(), workspace->id());
    EXPECT_EQ(model->selectedChatId(), chat->id());

    state->setSelectedToolId(QString("ports"));
    EXPECT_EQ(model->selectedWorkspaceId(), std::nullopt);
    EXPECT_EQ(model->selectedChatId(), std::nullopt);
    EXPECT_EQ(state->selectedToolId(), QString("ports"));

    state->selectWorkspace(workspace);
    EXPECT_EQ(state->selectedToolId(), std::nullopt);

    state->showOverview(project);
    EXPECT_EQ(model->selectedWorkspaceId(), std::nullopt);
    EXPECT_EQ(model->selectedChatId(), std::nullopt);
    EXPECT_EQ(state->selectedOverviewProjectId(), project->id());
    // One entry for each of the four steps. The chat that came along with the workspace is not
    // reported as "chat:first", and the selections cleared on the way send no "clear".
    EXPECT_EQ(heard.calls, QStringList({ "workspace:W0", "tool:ports", "workspace:W0", "project:P" }));
}

TEST_F(SidebarViewTest, AWorkspaceWithoutActiveChatsClearsTheChat)
{
    auto project = addProject("P", work);
    auto withChat = addWorkspace(project, 0);
    auto chat = addChat(withChat);
    auto empty = addWorkspace(project, 1);
    // An archived chat does not count as active, so this workspace has a chat in the store and
    // still none to select.
    addChat(empty, "gone", 0, QString("archived"));
    context().save();
    makeState();
    // Selected first so that there is a chat selection which the second call has to clear.
    // Starting with the empty workspace would pass even if nothing were cleared.
    state->selectWorkspace(withChat);
    state->selectWorkspace(empty);
    EXPECT_EQ(model->selectedWorkspaceId(), empty->id());
    EXPECT_EQ(model->selectedChatId(), std::nullopt);
    Q_UNUSED(chat);
}

TEST_F(SidebarViewTest, ProfileSwitchRecordsAndRestoresEachProfilesWorkspace)
{
    auto workProject = addProject("WP", work);
    auto workWorkspace = addWorkspace(workProject);
    auto workChat = addChat(workWorkspace);
    auto homeProject = addProject("HP", home);
    // Order 4 names it "W4", so a restored "workspace:W0" further down can only mean Work's
    // workspace.
    auto homeWorkspace = addWorkspace(homeProject, 4);
    context().save();
    makeState();

    state->selectWorkspace(workWorkspace);
    // Home has no remembered workspace: the selection is cleared.
    windowState->setActiveProfileId(home->id());
    EXPECT_EQ(work->lastActiveWorkspaceId(), workWorkspace->id());
    EXPECT_EQ(model->selectedWorkspaceId(), std::nullopt);
    EXPECT_EQ(heard.calls.last(), "clear");

    state->selectWorkspace(homeWorkspace);
    // Home is still active here: the choice is remembered on selecting, not only on leaving the
    // profile.
    EXPECT_EQ(home->lastActiveWorkspaceId(), homeWorkspace->id());
    windowState->setActiveProfileId(work->id());
    EXPECT_EQ(model->selectedWorkspaceId(), workWorkspace->id());
    EXPECT_EQ(model->selectedChatId(), workChat->id());
    EXPECT_EQ(heard.calls.last(), "workspace:W0");
    // Read through another context, which proves that the remembered id was saved and does not
    // just sit in the main context.
    EXPECT_EQ(stored<Profile>(home->id())->lastActiveWorkspaceId(), homeWorkspace->id());

    // With a tool picked the old profile's workspace is recorded and nothing is restored.
    state->setSelectedToolId(QString("ports"));
    // The number of signals is compared because a switch with a tool picked has to be silent. The
    // last entry alone would not show a repeated signal.
    const int before = heard.calls.size();
    windowState->setActiveProfileId(home->id());
    EXPECT_EQ(heard.calls.size(), before);
    EXPECT_EQ(model->selectedWorkspaceId(), std::nullopt);

    // A remembered workspace that is gone clears the selection.
    state->setSelectedToolId(std::nullopt);
    // A random id matches no workspace. Home is already active and restoring happens on a switch,
    // so the window goes to Work and back before the result is checked.
    home->setLastActiveWorkspaceId(QUuid::createUuid());
    windowState->setActiveProfileId(work->id());
    work->setLastActiveWorkspaceId(QUuid::createUuid());
    windowState->setActiveProfileId(home->id());
    EXPECT_EQ(heard.calls.last(), "clear");
}

TEST_F(SidebarViewTest, TheSheetsChatBecomesASelectedWorkspaceInAnExpandedProject)
{
    auto project = addProject("P", work);
    // Collapsed beforehand, since otherwise the check for an expanded project would pass without
    // anything having been done.
    project->setIsExpanded(false);
    context().save();
    makeState();
    NewWorkspaceSheetRequest request;
    request.project = project;
    state->setNewChatRequest(request);
    // Made but not inserted and not linked to a workspace, as the sheet would hand it over.
    // "fix-login" is its branch, which the new workspace is expected to take over along with the
    // chat's name.
    auto chat = store::make<Chat>(QUuid::createUuid(), "Fix login", clock.now(), 0, QString("fix-login"),
                                  std::nullopt, false, std::nullopt, std::nullopt);
    // One call has to do several things: end the request, expand the project, create the
    // workspace, attach the chat to it and select both.
    state->createWorkspaceFromChat(chat, project);
    EXPECT_FALSE(state->newChatRequest());
    EXPECT_TRUE(project->isExpanded());
    auto workspace = chat->workspace();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->name(), "Fix login");
    EXPECT_EQ(workspace->gitBranch(), QString("fix-login"));
    EXPECT_EQ(model->selectedWorkspaceId(), workspace->id());
    EXPECT_EQ(model->selectedChatId(), chat->id());
    EXPECT_EQ(heard.calls.last(), "workspace:Fix login");
}

// ---- widgets ----

TEST_F(SidebarViewTest, IconClickTogglesOnlyAndRowClickOpensTheOverviewOnly)
{
    auto project = addProject("Alpha", work);
    addWorkspace(project);
    context().save();
    makeView();
    ProfileProjectListPage *page = view->currentPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->profile(), work);
    QTreeView *tree = page->tree();
    const QModelIndex index = page->treeModel()->index(0, 0);
    EXPECT_TRUE(tree->isExpanded(index));
    // visualRect() starts after the tree's indentation, but the row helpers measure from the full
    // width of the row. The rectangle is widened to both edges of the viewport so that iconRect()
    // lands where the icon is drawn.
    QRect row = tree->visualRect(index);
    row.setLeft(0);
    row.setRight(tree->viewport()->width() - 1);

    // The icon changes the expansion in the record and in the tree, and it sends no selection
    // signal.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ProjectRowView::iconRect(row).center());
    EXPECT_FALSE(project->isExpanded());
    EXPECT_FALSE(tree->isExpanded(index));
    EXPECT_TRUE(heard.calls.isEmpty());

    // The middle of the row lies outside the icon. The project was collapsed by the first click
    // and has to stay so, which shows that opening the overview does not touch the expansion.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.center().x(), row.center().y()));
    EXPECT_FALSE(project->isExpanded());
    EXPECT_EQ(heard.calls, QStringList({ "project:Alpha" }));
    EXPECT_EQ(view->state()->selectedOverviewProjectId(), project->id());
}

TEST_F(SidebarViewTest, HoverButtonClosesSessionsOrArchives)
{
    auto project = addProject("Alpha", work);
    auto live = addWorkspace(project, 0);
    auto chat = addChat(live);
    auto plain = addWorkspace(project, 1);
    context().save();
    // Opened before the view is built, so the row already has its session when the test first
    // looks at it.
    openSession(chat);
    makeView();
    QTreeView *tree = view->currentPage()->tree();
    auto *treeModel = view->currentPage()->treeModel();
    // The inner index is the project's row and serves as the parent of its workspaces. Rows follow
    // the sort order, so live with order 0 is row 0 and plain is row 1.
    const QModelIndex liveIndex = treeModel->index(0, 0, treeModel->index(0, 0));
    const QModelIndex plainIndex = treeModel->index(1, 0, treeModel->index(0, 0));
    EXPECT_TRUE(liveIndex.data(sidebar_roles::hasSession).toBool());
    EXPECT_FALSE(plainIndex.data(sidebar_roles::hasSession).toBool());

    // Finds the button through the same hoverButtonRect() that belongs to the row view, after
    // widening the row to the full viewport, so the test holds no pixel positions of its own.
    const auto clickButton = [&](const QModelIndex &index) {
        QRect row = tree->visualRect(index);
        row.setLeft(0);
        row.setRight(tree->viewport()->width() - 1);
        const QPoint at = WorkspaceRowView::hoverButtonRect(row).center();
        // The button appears on the hovered row, so a mouse move with no button pressed comes
        // before the click.
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    };
    clickButton(liveIndex);
    processEvents();
    // With a session the button closes it and leaves the workspace unarchived. The empty selection
    // shows that the click was not also taken as a click on the row.
    EXPECT_FALSE(model->workspaceHasSession(*live));
    EXPECT_FALSE(live->isArchived());
    EXPECT_FALSE(model->selectedWorkspaceId());

    clickButton(plainIndex);
    // Archiving is not finished when the click returns, so the test waits for it where the closing
    // above needed just one round of events.
    EXPECT_TRUE(waitUntil([&] { return plain->isArchived(); }));
}

// A row whose run stopped tells why when hovered; a row whose run goes on tells nothing of it.
TEST_F(SidebarViewTest, ARowWhoseRunFailedTellsTheReasonInItsTip)
{
    auto project = addProject("Alpha", work);
    auto failed = addWorkspace(project, 0);
    auto running = addWorkspace(project, 1);
    const QString reason = "Error: --dangerously-skip-permissions cannot be used with root/sudo privileges";
    // Both workspaces get a run built in the same way. They differ in the status, and only the
    // failed one has a reason.
    for (const auto &[workspace, status] : { std::pair { failed, AutomationRunStatus::failed },
                                             std::pair { running, AutomationRunStatus::planning } }) {
        auto run = AutomationRun::create(workspace, std::nullopt, QUuid::createUuid(), "Flow", "prompt",
                                         WorkspaceCreationMode::simple, status, status);
        context().insert(run);
        run->setStartedAt(QDateTime::currentDateTimeUtc());
        if (status == AutomationRunStatus::failed)
            run->setFailureReason(reason);
        // The status is stored on the workspace as well as on the run, so both are set to the same
        // value here.
        workspace->setAutomationStatus(status);
    }
    context().save();
    makeView();
    QTreeView *tree = view->currentPage()->tree();
    auto *treeModel = view->currentPage()->treeModel();
    const QModelIndex failedRow = treeModel->index(0, 0, treeModel->index(0, 0));
    const QPoint at = tree->visualRect(failedRow).center();
    // The help event is sent directly instead of waiting for the hover delay. It carries the
    // position twice, once in the viewport to find the row and once on the screen to place the
    // tip.
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "Run failed: " + reason);
    // QToolTip is shared by the whole process, so the text is taken away before it can reach
    // another check.
    QToolTip::hideText();
    // The role has no value at all for a running run, rather than an empty string, so nothing
    // about it can end up in the tip.
    EXPECT_FALSE(treeModel->index(1, 0, treeModel->index(0, 0)).data(sidebar_roles::automationReason).isValid());
}

TEST_F(SidebarViewTest, MenusComeFromOneBuilder)
{
    auto project = addProject("Alpha", work);
    auto workspace = addWorkspace(project);
    context().save();
    makeView();
    ProfileProjectListPage *page = view->currentPage();

    // The builder hands the menu to its caller, so the test owns it and can trigger items without
    // popping it up.
    std::unique_ptr<QMenu> projectMenu(page->projectMenu(project));
    EXPECT_EQ(titles(*projectMenu), QStringList({ "Project Overview", "Project Settings", "-", "New Workspace",
                                                  "New Worktree Workspace", "Import Chat...", "-", "Move to Profile",
                                                  "-", "Open With", "-", "Remove Project" }));
    // The project's own profile is left out, so with two profiles one entry remains.
    EXPECT_EQ(titles(*submenu(*projectMenu, "Move to Profile")), QStringList({ "Home" }));
    // Just the first two entries are compared, and what follows them in the submenu is left open.
    EXPECT_EQ(titles(*submenu(*projectMenu, "Open With")).mid(0, 2),
              QStringList({ "Show in File Manager", "Open in Terminal" }));

    // A project of Home lists Work as the default one.
    auto other = addProject("Beta", home);
    // Beta belongs to Home while the page on show is Work's. The menu follows the project it is
    // given, not the page's profile.
    std::unique_ptr<QMenu> otherMenu(page->projectMenu(other));
    EXPECT_EQ(titles(*submenu(*otherMenu, "Move to Profile")), QStringList({ "Work (Default)" }));

    std::unique_ptr<QMenu> plain(page->workspaceMenu(workspace));
    EXPECT_EQ(titles(*plain), QStringList({ "Connect Pull Request\u2026", "-", "Rename Workspace\u2026",
                                            "Archive Workspace" }));
    // A link adds three items in place of "Connect Pull Request", and the number 42 appears in the
    // first of them.
    workspace->setPrURL(QString("https://example.invalid/o/r/pull/42"));
    workspace->setPrNumber(42);
    std::unique_ptr<QMenu> linked(page->workspaceMenu(workspace));
    EXPECT_EQ(titles(*linked), QStringList({ "Open PR #42", "Change Pull Request\u2026", "Disconnect Pull Request", "-",
                                             "Rename Workspace\u2026", "Archive Workspace" }));
    // The number is still 42, but an address that cannot be opened removes the "Open PR" item.
    // Changing and disconnecting stay available, so the user can get out of that state.
    workspace->setPrURL(QString("not a url"));
    std::unique_ptr<QMenu> broken(page->workspaceMenu(workspace));
    EXPECT_EQ(titles(*broken).mid(0, 2), QStringList({ "Change Pull Request\u2026", "Disconnect Pull Request" }));
    // Disconnecting takes every pull-request field away.
    for (QAction *action : broken->actions())
        if (action->text() == "Disconnect Pull Request")
            action->trigger();
    EXPECT_FALSE(workspace->prURL());
    EXPECT_FALSE(workspace->prNumber());

    // The remove item asks through the root's confirmation.
    for (QAction *action : projectMenu->actions())
        if (action->text() == "Remove Project")
            action->trigger();
    // Triggering the item returned at once with the dialog on show. It does not block, so the test
    // can read it and answer it.
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->confirmation()->text(), "Remove \"Alpha\"?");
    view->confirmation()->reject();
    processEvents();
    // Rejecting has to clear the request in the state as well as the dialog. A request left behind
    // would still name Alpha as waiting for removal.
    EXPECT_FALSE(view->state()->projectPendingRemoval());
    EXPECT_FALSE(view->confirmation());
}

TEST_F(SidebarViewTest, EscapeOnTheArchiveConfirmationClearsBothFields)
{
    auto project = addProject("Alpha", work);
    // Only the path is recorded, the folder itself is not created. That is the condition for the
    // plain text below.
    auto workspace = addWorkspace(project, 0, false, tempPath("gone-tree"));
    workspace->setName("Feature X");
    context().save();
    makeView();
    // The status passed in says dirty with two commits, yet the missing folder wins and the
    // message is the one for an unknown status.
    view->state()->requestArchiveConfirmation(workspace, SidebarViewModel::WorktreeDirtyStatus { true, 2 });
    QMessageBox *box = view->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Archive \"Feature X\"?");
    // The worktree folder does not exist: nothing to lose, the plain text.
    EXPECT_EQ(box->informativeText(), texts::archiveWorkspaceMessage(std::nullopt));
    QTest::keyClick(box, Qt::Key_Escape);
    processEvents();
    // The workspace and the status belong to one request, so Escape has to clear them together.
    // The workspace itself stays unarchived.
    EXPECT_FALSE(view->state()->workspacePendingArchive());
    EXPECT_FALSE(view->state()->worktreeDirtyStatus());
    EXPECT_FALSE(workspace->isArchived());
}

TEST_F(SidebarViewTest, ARelativeWorktreePathIsFoundInsideTheProjectForTheArchiveWarning)
{
    const QString repo = makeRepo("alpha repo");
    commitFile(repo, "README", "hello\n");
    // A folder name with a leading dash, a letter outside ASCII, a space and quotes. The path has
    // to survive being handed to git and being joined to the project's folder.
    const QString relative = QStringLiteral("trees/-w\u00fcrk \"1\"");
    git(repo, { "worktree", "add", "-q", "-b", "work", relative });
    // Overwrites a file that is already committed, so the worktree has a changed tracked file.
    writeFile(repo + "/" + relative, "README", "unsaved\n");
    auto project = addProject("Alpha", work, 0, repo);
    // The workspace stores the path as it stands, relative. It has a meaning only inside the
    // project's folder, not in the directory the test runs in.
    auto workspace = addWorkspace(project, 0, false, relative);
    workspace->setName("Feature X");
    context().save();
    makeView();

    // Asked first by itself, so that a failure to find the worktree is told apart from a failure
    // to show its status.
    const auto status = await(model->worktreeDirtyStatus(workspace));
    ASSERT_TRUE(status.hasUncommittedChanges);
    view->state()->requestArchiveConfirmation(workspace, status);
    QMessageBox *box = view->confirmation();
    ASSERT_TRUE(box);
    // If the relative path were looked up in the wrong place, the folder would count as missing
    // and the plain text would appear, as in the test with the missing worktree.
    EXPECT_EQ(box->informativeText(), texts::archiveWorkspaceMessage(status));
    EXPECT_TRUE(box->informativeText().contains("This worktree has uncommitted changes"));
    EXPECT_EQ(view->state()->worktreeDirtyStatus(), status);
    box->reject();
    processEvents();
}

TEST_F(SidebarViewTest, ClosingTheSelectedWorkspaceSelectsItsProjectInstead)
{
    auto project = addProject("Alpha", work);
    auto workspace = addWorkspace(project);
    workspace->setName("Feature X");
    auto chat = addChat(workspace, "Fix login");
    auto other = addWorkspace(project, 1);
    other->setName("Other");
    auto otherChat = addChat(other, "Other chat");
    context().save();
    makeView();
    ProfileProjectListPage *page = view->currentPage();
    // Marks both chats as having a session directly in the model, without opening one in the
    // registry. This is what the menus below rely on to offer "Close Sessions".
    model->setSessionStates({ { chat->id(), true }, { otherChat->id(), true } });

    // Closing a workspace that is not selected leaves the selection alone.
    view->state()->selectWorkspace(workspace);
    ASSERT_EQ(model->selectedWorkspaceId(), workspace->id());
    // The menu is built after the session states are set, because its items are chosen when it is
    // made.
    std::unique_ptr<QMenu> otherMenu(page->workspaceMenu(other));
    for (QAction *action : otherMenu->actions())
        if (action->text() == "Close Sessions")
            action->trigger();
    EXPECT_EQ(model->selectedWorkspaceId(), workspace->id());

    std::unique_ptr<QMenu> menu(page->workspaceMenu(workspace));
    // Without this flag a menu that lacks the item would skip the loop's body, and the failure
    // would show up only as a confusing selection below.
    bool closed = false;
    for (QAction *action : menu->actions())
        if (action->text() == "Close Sessions") {
            action->trigger();
            closed = true;
        }
    ASSERT_TRUE(closed);
    // Both selections are cleared and the project is reported instead, so the window is not left
    // showing a workspace whose sessions are closed.
    EXPECT_FALSE(model->selectedWorkspaceId());
    EXPECT_FALSE(model->selectedChatId());
    EXPECT_EQ(heard.calls.last(), "project:Alpha");
}

TEST_F(SidebarViewTest, RenameSheetTrimsAndClosesEitherWay)
{
    auto project = addProject("Alpha", work);
    auto workspace = addWorkspace(project);
    context().save();
    makeView();
    WorkspaceRenameRequest request;
    request.workspace = workspace;
    // Setting the request on the state is enough to open the sheet, which is then found through
    // the view.
    view->state()->setWorkspacePendingRename(request);
    auto *sheet = qobject_cast<RenameWorkspaceSheetView *>(view->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nameField()->text(), "W0");
    // Blanks alone count as no name, so the button is disabled before anything can be stored.
    sheet->nameField()->setText("   ");
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    // The outer blanks are trimmed and the inner one is kept, so "  New name " becomes "New name".
    sheet->nameField()->setText("  New name ");
    sheet->renameButton()->click();
    processEvents();
    EXPECT_EQ(workspace->name(), "New name");
    // The request and the sheet have to end together, otherwise a later rename would meet a
    // request that is still set.
    EXPECT_FALSE(view->state()->workspacePendingRename());
    EXPECT_FALSE(view->sheet());
}

TEST_F(SidebarViewTest, ForeignDropsAreRefused)
{
    auto project = addProject("Alpha", work);
    addProject("Beta", work, 1);
    context().save();
    makeView();
    QTreeView *tree = view->currentPage()->tree();
    QMimeData foreign;
    // The data has the page's own format and the id of a real project. What makes it foreign is
    // that no drag of this page is going on.
    foreign.setData(ProfileProjectListPage::projectMimeType, project->id().toString().toLatin1());
    foreign.setText("hello");
    // The middle of Beta's row, a place where a drag of Alpha from this page would have a meaning.
    const QPoint at = tree->visualRect(view->currentPage()->treeModel()->index(1, 0)).center();
    QDragMoveEvent move(at, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    // Alpha keeps order 0, so the attempt left nothing behind in the record.
    EXPECT_EQ(project->sortOrder(), 0);
}

TEST_F(SidebarViewTest, PagesFollowTheActiveProfileAndTheBannerOnlyWhenSignedOut)
{
    // The only project belongs to Work, which leaves Home's page empty and its empty state on
    // show.
    addProject("Alpha", work);
    context().save();
    makeView();
    EXPECT_EQ(view->currentPage()->profile(), work);
    windowState->setActiveProfileId(home->id());
    EXPECT_EQ(view->currentPage()->profile(), home);
    EXPECT_TRUE(view->currentPage()->emptyState()->isVisible());
    // An unknown id shows the default profile's page.
    windowState->setActiveProfileId(QUuid::createUuid());
    EXPECT_EQ(view->currentPage()->profile(), work);
    EXPECT_FALSE(view->currentPage()->banner()->isVisible());
    // Home's page is marked while Work's page is on show. The mark belongs to the page and becomes
    // visible once the window switches to it.
    view->page(home->id())->setSignedOut(true);
    windowState->setActiveProfileId(home->id());
    EXPECT_TRUE(view->currentPage()->banner()->isVisible());
    EXPECT_FALSE(view->settingsButton()->isEnabled());
}

// Edits made in the Profiles pane reach the page on show without a restart.
TEST_F(SidebarViewTest, TheBannerAndTheAddProjectButtonFollowProfileEdits)
{
    makeView();
    // Home has no projects, so its page shows the empty state with the button for adding one,
    // which is needed further down.
    windowState->setActiveProfileId(home->id());
    ProfileProjectListPage *page = view->currentPage();
    ASSERT_EQ(page->profile(), home);
    page->setSignedOut(true);
    processEvents();
    // Direct children only, so that labels nested in other widgets of the banner are not mixed in.
    // The first one is the title.
    const auto labels = page->banner()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(labels.isEmpty());
    QLabel *title = labels.first();
    auto *add = page->findChild<QPushButton *>("emptyAddProject");
    ASSERT_TRUE(add);
    ASSERT_TRUE(add->isVisible());
    EXPECT_EQ(title->text(), "Signed out of Home");

    // The edit goes through the service and not through the view, so the page has to notice the
    // change by itself. That may take some rounds of events, hence the wait.
    ProfileService(context()).renameProfile(home, "Personal");
    EXPECT_TRUE(waitUntil([&] { return title->text() == "Signed out of Personal"; })) << title->text().toStdString();

    // The button's face, beside its label.
    const auto face = [&] { return add->grab().toImage().pixelColor(4, add->height() / 2); };
    const QColor green(profile_color::hex(ProfileColor::green));
    // The colour must differ beforehand, otherwise the wait below would succeed at once without
    // any change.
    ASSERT_NE(face(), green);
    ProfileService(context()).updateProfileAppearance(home, ProfileColor::green, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return face() == green; })) << face().name().toStdString();

    // A name wider than the sidebar is cut with an ellipsis, inside the banner.
    const QString longName = "A profile with a name far too long for the sidebar to show in full";
    ProfileService(context()).renameProfile(home, longName);
    EXPECT_TRUE(waitUntil([&] { return title->text().endsWith(QChar(0x2026)); })) << title->text().toStdString();
    EXPECT_TRUE(title->text().startsWith("Signed out of A profile"));
    // Measured with the label's own font: the shortened text has to fit the label, and the label
    // has to end inside the banner. The full name stays available in the tooltip.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    EXPECT_LE(title->geometry().right(), page->banner()->contentsRect().right());
    EXPECT_EQ(title->toolTip(), "Signed out of " + longName);
}

TEST_F(SidebarViewTest, AddingAProjectExpandsItAndSelectsItsFirstWorkspace)
{
    makeView();
    ProfileProjectListPage *page = view->currentPage();
    QString asked;
    const QString folder = tempPath("newproj");
    QDir().mkpath(folder);
    // Takes the place of the folder dialog, which a test could not answer. It keeps the message
    // for checking and returns the prepared folder.
    page->setFolderChooser([&](QWidget *, const QString &message) -> std::optional<QString> {
        asked = message;
        return folder;
    });
    page->presentAddProjectPanel();
    EXPECT_EQ(asked, "Select a folder for your project");
    ASSERT_EQ(model->projects().size(), 1u);
    auto project = model->projects().front();
    // The name is the last part of the chosen path.
    EXPECT_EQ(project->name(), "newproj");
    EXPECT_TRUE(project->isExpanded());
    // The identifier is optional and is dereferenced in the next line, so the test stops here if
    // nothing was selected.
    ASSERT_TRUE(model->selectedWorkspaceId());
    EXPECT_EQ(model->workspace(*model->selectedWorkspaceId())->name(), "New Workspace");
}

TEST_F(SidebarViewTest, AFolderThatIsAlreadyAProjectOfAnotherProfileGetsItsOwnProjectHere)
{
    // Quotes, a space, a dash and a letter outside ASCII, so that comparing the folder with the
    // stored project cannot rest on a simple name.
    const QString folder = tempPath("shared \"proj\" -\u00e9");
    QDir().mkpath(folder);
    // The same folder as a project of Home, saved before the view is built, so the add below meets
    // an existing project.
    auto older = addProject("older", home, 0, folder);
    context().save();
    makeView();
    ProfileProjectListPage *page = view->currentPage();
    ASSERT_EQ(page->profile(), work);
    page->setFolderChooser([&](QWidget *, const QString &) -> std::optional<QString> { return folder; });
    page->presentAddProjectPanel();

    // Two projects may share a folder as long as their profiles differ.
    ASSERT_EQ(model->projects().size(), 2u);
    // The order of the model's list is not relied on: the new project is the one that is not
    // older.
    Ref<Project> added;
    for (const auto &project : model->projects())
        if (project != older)
            added = project;
    ASSERT_TRUE(added);
    EXPECT_EQ(added->profile(), work);
    // The new workspace must go to the added project. If the folder were matched across profiles
    // it would turn up here in Home's project instead.
    EXPECT_TRUE(older->workspaces().isEmpty());
    ASSERT_TRUE(model->selectedWorkspaceId());
    EXPECT_EQ(model->workspace(*model->selectedWorkspaceId())->project(), added);
}

TEST_F(SidebarViewTest, DeletingAProfileAsksWithBothStrengthsAndMovesTheWindowOffIt)
{
    auto side = addProfile("Side", 2);
    // Only a folder the program made for the profile is ever removed.
    side->setConfigDirPath(ProfileService::profileDirectory(side->id()));
    addProject("A", home);
    addProject("B", home, 1);
    addProject("C", home, 2);
    // Both folders have to exist first, since otherwise a folder that was kept and one that was
    // removed would look alike.
    QDir().mkpath(home->configDirPath());
    QDir().mkpath(side->configDirPath());
    context().save();
    windowState->setActiveProfileId(home->id());
    makeView();
    EXPECT_EQ(view->currentPage()->profile(), home);

    // One round of asking. The flags tell what must hold afterwards for the record and for its
    // folder, which are decided separately.
    struct Case {
        Ref<Profile> profile;
        QString button; // empty: Escape
        bool gone;
        bool folderKept;
    };
    // Home is asked twice. Escape keeps everything, then Side goes together with its folder, and
    // at last Home goes but its folder stays, because that path is not one the program made. Home
    // comes last since it is the active profile, so its deletion is also what moves the window.
    const std::vector<Case> cases { { home, {}, false, true },
                                    { side, "Delete Profile and Files", true, false },
                                    { home, "Delete Profile and Files", true, true } };
    for (const auto &c : cases) {
        // Name and path are read before the dialog is answered, because the profile may be gone
        // when they are compared.
        const QString name = c.profile->name();
        const QString folder = c.profile->configDirPath();
        // Sends the signal of the profile dots directly, which starts the same path as choosing
        // the deletion there.
        emit view->profileDots()->onDeleteProfile(c.profile->id());
        QMessageBox *box = view->confirmation();
        ASSERT_TRUE(box) << name.toStdString();
        EXPECT_EQ(box->text(), "Delete \"" + name + "\"?");
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        EXPECT_TRUE(buttons.contains("Delete Profile") && buttons.contains("Delete Profile and Files"));
        // Home's three projects are still linked in both of its rounds: Escape moved none of them.
        if (c.profile == home) {
            EXPECT_TRUE(box->informativeText().startsWith("3 projects will be moved to the default profile."));
        }
        if (c.button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == c.button)
                    button->click();
        }
        // The dialog and the request are cleared through events, so these have to run before the
        // state is checked.
        processEvents();
        EXPECT_FALSE(view->state()->profilePendingDeletion());
        EXPECT_FALSE(view->confirmation());
        EXPECT_EQ(!view->state()->profile(c.profile->id()), c.gone) << name.toStdString();
        EXPECT_EQ(QFileInfo::exists(folder), c.folderKept) << name.toStdString();
    }
    // The active profile went: the window shows the default one, which got its projects.
    EXPECT_EQ(windowState->activeProfileId(), work->id());
    EXPECT_EQ(view->currentPage()->profile(), work);
    // A, B and C were not deleted along with Home but belong to Work now.
    EXPECT_EQ(model->projects(*work).size(), 3u);
    // The chosen folder of Home was not the program's to remove: said in a line that needs no answer.
    EXPECT_TRUE(view->noticeLabel()->isVisibleTo(view.get()));
}

TEST_F(SidebarViewTest, ClosingTheSignInSheetLooksAtTheProfileAgain)
{
    addProject("Alpha", home);
    context().save();
    windowState->setActiveProfileId(home->id());
    makeView();
    ProfileAuthMonitor *monitor = view->authMonitor();
    // The first look (no claude here answers) ends on its own.
    ASSERT_TRUE(waitUntil([&] { return monitor->inFlight().isEmpty(); }, 30000));
    view->currentPage()->setSignedOut(true);
    QTest::mouseClick(view->currentPage()->findChild<QPushButton *>("signInButton"), Qt::LeftButton);
    EXPECT_EQ(view->state()->profilePendingLogin(), home);
    auto *sheet = qobject_cast<QDialog *>(view->sheet());
    ASSERT_TRUE(sheet);
    // Created after the first look has ended, so it counts nothing but looks started from here on.
    QSignalSpy looks(monitor, &ProfileAuthMonitor::inFlightChanged);
    processEvents();
    // Opening the sheet does not start a look. Without this check, the count after closing could
    // come from the opening.
    EXPECT_EQ(looks.count(), 0);
    sheet->reject();
    processEvents();
    EXPECT_FALSE(view->state()->profilePendingLogin());
    EXPECT_FALSE(view->sheet());
    // A look started (and, with no claude here, ended).
    EXPECT_GE(looks.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return monitor->inFlight().isEmpty(); }, 30000));
    // A look that has ended leaves a definite answer, even if no program replied.
    EXPECT_NE(monitor->state(*home).kind, ProfileAuthMonitor::AuthState::Kind::unknown);
}

TEST_F(SidebarViewTest, HelpMenuListsTheFeedbackItemsAndOnlyPagesWithAnAddress)
{
    makeView();
    QStringList items;
    for (QAction *action : view->helpMenu()->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // The plain presenter double gives no page addresses, so the list has neither pages nor the
    // separator that would follow them.
    EXPECT_EQ(items, QStringList({ "Feature Request", "Issue Ticket", "Send Us A Message" }));

    // An empty address means that the page is not offered. Two pages get one, so the menu should
    // gain exactly those two and a separator.
    struct Addresses : SidebarPresenterDouble {
        QStringList feedback;
        QUrl helpAddress(const QString &item) const override
        {
            return item == "Website" || item == "Blog" ? QUrl("https://example.invalid/" + item) : QUrl();
        }
        void showFeedback(const QString &ticketType, QWidget *) override { feedback << ticketType; }
    };
    auto presenter = std::make_shared<Addresses>();
    // The presenter is handed over on construction, so this test builds its own sidebars instead
    // of changing the fixture's.
    SidebarView other(model.get(), windowState.get(), presenter);
    items.clear();
    for (QAction *action : other.helpMenu()->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, QStringList({ "Website", "Blog", "-", "Feature Request", "Issue Ticket", "Send Us A Message" }));
    // The item's text and the ticket type are different strings: "Send Us A Message" is passed on
    // as "Message".
    other.helpMenu()->actions().last()->trigger();
    EXPECT_EQ(presenter->feedback, QStringList({ "Message" }));

    // Without a feedback form and without addresses there is nothing to offer: no help button.
    struct NoForm : SidebarPresenterDouble {
        bool hasFeedbackForm() const override { return false; }
    };
    SidebarView bare(model.get(), windowState.get(), std::make_shared<NoForm>());
    EXPECT_TRUE(bare.helpMenu()->actions().isEmpty());
    // isHidden() tells that the button itself was hidden. This sidebar is not shown at all, so
    // isVisible() would be false for the button in any case.
    EXPECT_TRUE(bare.findChild<QToolButton *>(QStringLiteral("helpButton"))->isHidden());
}

// ---- drags ----

namespace {

// The middle of `index`'s row in the viewport.
QPoint rowPoint(QTreeView *tree, const QModelIndex &index)
{
    // The horizontal middle is taken from the viewport because the row's rectangle starts after
    // the indentation. Projects and their workspaces thus share one column of points.
    return QPoint(tree->viewport()->width() / 2, tree->visualRect(index).center().y());
}

// Sends one drag event of `type` with `mime` at `at`; returns whether the page took it. Qt hands
// moves and drops to the widget that accepted the last enter, as a real drag does.
bool sendDragEvent(QTreeView *tree, QEvent::Type type, const QMimeData *mime, const QPoint &at)
{
    // Each kind of drag event has its own class, and a page's answer is read from the event after
    // it was delivered. Any type other than an enter or a move is sent as a drop.
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &event);
        return event.isAccepted();
    }
    if (type == QEvent::DragMove) {
        QDragMoveEvent event(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &event);
        return event.isAccepted();
    }
    QDropEvent event(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &event);
    return event.isAccepted();
}

// Aims at the place the row has at the moment of the call. Once a move has reordered the rows, the
// same index may stand for another record, so tests that follow up with a drop keep a point
// instead.
bool sendDragEvent(QTreeView *tree, QEvent::Type type, const QMimeData *mime, const QModelIndex &index)
{
    return sendDragEvent(tree, type, mime, rowPoint(tree, index));
}

// Presses on a row and moves the mouse far enough to start its drag.
void pressAndPull(QTreeView *tree, const QModelIndex &index)
{
    QPoint at = tree->visualRect(index).center();
    at.setX(tree->viewport()->width() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &press);
    // Goes past the distance at which Qt takes a press for a drag. With the usual distance of 10
    // this is 14 pixels, the 4 being a margin.
    const QPoint pulled = at + QPoint(0, QApplication::startDragDistance() + 4);
    // In a move no button is the cause of the event, but the left one is still held. The two
    // arguments differ for that reason, and a move without a held button would count as hovering.
    QMouseEvent move(QEvent::MouseMove, pulled, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    // Ends the press, so the next gesture does not start with a button still held.
    QMouseEvent release(QEvent::MouseButtonRelease, pulled, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &release);
}

} // namespace

TEST_F(SidebarViewTest, DraggingProjectsShowsTheWorkingOrderAndStoresItOnlyWhenChanged)
{
    // The orders have gaps on purpose of comparison: 5, 7, 9 left as they are mean that nothing
    // was stored, while a stored order is numbered anew as 0, 1, 2.
    auto alpha = addProject("Alpha", work, 5);
    auto beta = addProject("Beta", work, 7);
    auto gamma = addProject("Gamma", work, 9);
    // Every project gets a workspace, so that being expanded or collapsed makes a difference for
    // its row.
    for (const auto &project : { alpha, beta, gamma })
        addWorkspace(project);
    context().save();
    makeView();
    ProfileProjectListPage *page = view->currentPage();
    QTreeView *tree = page->tree();
    auto *treeModel = page->treeModel();
    const auto names = [&] {
        QStringList out;
        for (int row = 0; row < treeModel->rowCount(); ++row)
            out << treeModel->index(row, 0).data(sidebar_roles::name).toString();
        return out;
    };
    // Read through new contexts and listed by project, not by row. { 2, 0, 1 } therefore means
    // Beta first, Gamma second and Alpha last.
    const auto storedOrders = [&] {
        return QList<qint64> { stored<Project>(alpha->id())->sortOrder(), stored<Project>(beta->id())->sortOrder(),
                               stored<Project>(gamma->id())->sortOrder() };
    };
    // Looked up by name each time because rows move during a drag. An unknown name gives an
    // invalid index.
    const auto rowOf = [&](const QString &name) {
        for (int row = 0; row < treeModel->rowCount(); ++row)
            if (treeModel->index(row, 0).data(sidebar_roles::name) == name)
                return treeModel->index(row, 0);
        return QModelIndex();
    };

    // In every case Alpha is dragged. The rows seen during the drag and the numbers stored
    // afterwards are given separately, since the first change without the second until the drag
    // ends.
    struct Case {
        const char *what;
        QString over;       // the row the drag moves over
        bool foreignFirst;  // a foreign drag's move arrives first
        bool drop;          // dropped on the list, else released outside
        QStringList during; // the rows while the drag is over `over`
        QList<qint64> after;
    };
    // Over Beta, Alpha takes index 1, which shows Beta, Alpha, Gamma and stores Alpha 1, Beta 0,
    // Gamma 2. Over Gamma it takes index 2 and is stored as 2, with the others moving up. Over its
    // own row the order is unchanged, so the old numbers 5, 7, 9 remain.
    const std::vector<Case> cases {
        { "own place", "Alpha", false, true, { "Alpha", "Beta", "Gamma" }, { 5, 7, 9 } },
        { "a foreign drag changes nothing", "Alpha", true, true, { "Alpha", "Beta", "Gamma" }, { 5, 7, 9 } },
        { "released outside after a move", "Beta", false, false, { "Beta", "Alpha", "Gamma" }, { 1, 0, 2 } },
        { "onto the last row", "Gamma", false, true, { "Beta", "Gamma", "Alpha" }, { 2, 0, 1 } },
    };
    for (const auto &c : cases) {
        // Every case starts from Alpha, Beta, Gamma.
        alpha->setSortOrder(5);
        beta->setSortOrder(7);
        gamma->setSortOrder(9);
        context().save();
        processEvents();
        ASSERT_EQ(names(), QStringList({ "Alpha", "Beta", "Gamma" })) << c.what;
        for (int row = 0; row < treeModel->rowCount(); ++row)
            ASSERT_TRUE(tree->isExpanded(treeModel->index(row, 0))) << c.what;

        // The runner holds most of the checks, so a drag that did not start would skip them all.
        // This flag turns that into a failure.
        bool ran = false;
        // Stands in for running the drag, which would otherwise wait for a real pointer. Its
        // return value plays the part of the action that the drag ended with.
        page->setDragRunner([&](QDrag *drag) {
            ran = true;
            const QMimeData *mime = drag->mimeData();
            EXPECT_EQ(page->dimmedId(), QVariant(alpha->id())) << c.what;
            // Projects are collapsed while one of them is dragged, so the rows are next to each
            // other and the targets are projects only.
            for (int row = 0; row < treeModel->rowCount(); ++row)
                EXPECT_FALSE(tree->isExpanded(treeModel->index(row, 0))) << c.what;
            EXPECT_TRUE(sendDragEvent(tree, QEvent::DragEnter, mime, rowOf("Alpha"))) << c.what;
            if (c.foreignFirst) {
                QMimeData foreign;
                // The right format with an id that is not the dragged one.
                foreign.setData(ProfileProjectListPage::projectMimeType, QUuid::createUuid().toString().toLatin1());
                EXPECT_FALSE(sendDragEvent(tree, QEvent::DragMove, &foreign, rowOf("Gamma"))) << c.what;
                // The reverse: the right id, but as plain text and without the page's format.
                QMimeData text;
                text.setText(alpha->id().toString());
                EXPECT_FALSE(sendDragEvent(tree, QEvent::DragMove, &text, rowOf("Gamma"))) << c.what;
                // The dragged project's id under the format for workspaces, sent as a drop. The
                // two kinds must not be mixed even when the id fits.
                QMimeData workspaceType;
                workspaceType.setData(ProfileProjectListPage::workspaceMimeType, alpha->id().toString().toLatin1());
                EXPECT_FALSE(sendDragEvent(tree, QEvent::Drop, &workspaceType, rowOf("Gamma"))) << c.what;
                EXPECT_EQ(names(), QStringList({ "Alpha", "Beta", "Gamma" })) << c.what;
                // A drop ends Qt's delivery to the list; the own drag comes back in.
                EXPECT_TRUE(sendDragEvent(tree, QEvent::DragEnter, mime, rowOf("Alpha"))) << c.what;
            }
            // The pointer stays where the move left it; the row under it is then the dragged one.
            const QPoint at = rowPoint(tree, rowOf(c.over));
            // The point was taken before this move. Asking for the row again afterwards would
            // follow it to its new place, away from the pointer.
            EXPECT_TRUE(sendDragEvent(tree, QEvent::DragMove, mime, at)) << c.what;
            processEvents();
            EXPECT_EQ(names(), c.during) << c.what;
            // Ends the drag without a drop. The expected { 1, 0, 2 } shows that the order last
            // seen is stored even when the release happens outside the list.
            if (!c.drop)
                return Qt::IgnoreAction;
            EXPECT_TRUE(sendDragEvent(tree, QEvent::Drop, mime, at)) << c.what;
            return Qt::MoveAction;
        });
        pressAndPull(tree, rowOf("Alpha"));
        processEvents();
        EXPECT_TRUE(ran) << c.what;
        EXPECT_EQ(storedOrders(), c.after) << c.what;
        // The end of the drag undoes what its start did: nothing is dimmed any more and the
        // projects are open again.
        EXPECT_FALSE(page->dimmedId().isValid()) << c.what;
        for (int row = 0; row < treeModel->rowCount(); ++row)
            EXPECT_TRUE(tree->isExpanded(treeModel->index(row, 0))) << c.what;
    }
    // A click is no drag: it opens the overview.
    page->setDragRunner([](QDrag *) -> Qt::DropAction {
        // The runner is called for a drag only, so reaching this line means that a plain click was
        // taken for one.
        ADD_FAILURE() << "no drag expected";
        return Qt::IgnoreAction;
    });
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->viewport()->width() / 2,
                                                                    tree->visualRect(rowOf("Beta")).center().y()));
    EXPECT_EQ(heard.calls.last(), "project:Beta");
}

TEST_F(SidebarViewTest, DraggingAWorkspaceReordersOnlyItsProjectsList)
{
    auto project = addProject("Alpha", work);
    // The three workspaces start as 0, 1, 2. Those of Beta have a numbering of their own, which
    // begins at 0 again.
    auto first = addWorkspace(project, 0);
    auto second = addWorkspace(project, 1);
    auto third = addWorkspace(project, 2);
    auto other = addProject("Beta", work, 1);
    auto elsewhere = addWorkspace(other, 0);
    context().save();
    makeView();
    ProfileProjectListPage *page = view->currentPage();
    QTreeView *tree = page->tree();
    auto *treeModel = page->treeModel();
    // Plain indexes, not persistent ones. They serve here because the dragging moves workspaces
    // and leaves the project rows in place.
    const QModelIndex alphaIndex = treeModel->index(0, 0);
    const QModelIndex betaIndex = treeModel->index(1, 0);
    page->setDragRunner([&](QDrag *drag) {
        const QMimeData *mime = drag->mimeData();
        EXPECT_TRUE(mime->hasFormat(ProfileProjectListPage::workspaceMimeType));
        // Projects stay open while a workspace is dragged.
        EXPECT_TRUE(tree->isExpanded(alphaIndex));
        EXPECT_TRUE(sendDragEvent(tree, QEvent::DragEnter, mime, treeModel->index(0, 0, alphaIndex)));
        // Another project's row is no target.
        sendDragEvent(tree, QEvent::DragMove, mime, treeModel->index(0, 0, betaIndex));
        // Taken before the move: afterwards the dragged workspace itself is in this place, and the
        // drop goes to the same point.
        const QPoint at = rowPoint(tree, treeModel->index(2, 0, alphaIndex));
        EXPECT_TRUE(sendDragEvent(tree, QEvent::DragMove, mime, at));
        processEvents();
        EXPECT_TRUE(sendDragEvent(tree, QEvent::Drop, mime, at));
        return Qt::MoveAction;
    });
    pressAndPull(tree, treeModel->index(0, 0, alphaIndex));
    processEvents();
    // Moving the first onto the third gives second 0, third 1 and first 2, read back from the
    // store.
    EXPECT_EQ(stored<Workspace>(second->id())->sortOrder(), 0);
    EXPECT_EQ(stored<Workspace>(third->id())->sortOrder(), 1);
    EXPECT_EQ(stored<Workspace>(first->id())->sortOrder(), 2);
    // The move over Beta's row must leave no trace, so its workspace still has order 0.
    EXPECT_EQ(stored<Workspace>(elsewhere->id())->sortOrder(), 0);
    EXPECT_EQ(treeModel->index(2, 0, alphaIndex).data(sidebar_roles::recordId), QVariant(first->id()));
}

namespace {

// Profile sheets as a presenter builds them; the test reports their results itself.
class StubProfileSheet : public ProfileSheetWidget
{
public:
    using ProfileSheetWidget::ProfileSheetWidget;

protected:
    // Closing the sheet is reported as a cancel, which leaves it to the listener to take the sheet
    // away.
    void closeRequested() override { Q_EMIT onCancelProfileSheet(); }
};

struct ProfileSheets : SidebarPresenterDouble {
    // Becomes null by itself when the sidebar deletes the sheet, so a test can ask whether it is
    // gone without touching a dead object.
    QPointer<StubProfileSheet> last;
    QDialog *showAddProfile(QWidget *parent) override { return open(parent); }
    QDialog *showRenameProfile(const store::Ref<Profile> &, QWidget *parent) override { return open(parent); }
    // Adding and renaming give the same kind of sheet. The parent owns it, and open() returns at
    // once, so the test can send the results itself.
    QDialog *open(QWidget *parent)
    {
        last = new StubProfileSheet(parent);
        last->open();
        return last;
    }
};

} // namespace

TEST_F(SidebarViewTest, TheProfileSheetsResultsCreateAndRenameProfilesAndCloseTheSheet)
{
    auto presenter = std::make_shared<ProfileSheets>();
    // Built here because the presenter has to be the one above. The fixture's view is not used in
    // this test.
    SidebarView sidebar(model.get(), windowState.get(), presenter);
    sidebar.show();
    sidebar.state()->setShowAddProfileSheet(true);
    // The flag leads to the sheet through events, and last is null until the presenter has been
    // asked, so both parts are checked.
    ASSERT_TRUE(waitUntil([&] { return presenter->last && presenter->last->isVisible(); }));
    Q_EMIT presenter->last->onCreateProfile(QStringLiteral("Client"), ProfileColor::green,
                                            QStringLiteral("bolt.fill"), std::nullopt);
    // Cleared as soon as the signal returns, while the sheet itself may take some events longer to
    // disappear.
    EXPECT_FALSE(sidebar.state()->showAddProfileSheet());
    EXPECT_TRUE(waitUntil([&] { return !presenter->last || presenter->last->isHidden(); }));
    const auto created = context().fetchFirst(Profile::Keys::name == QStringLiteral("Client"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->iconName(), QStringLiteral("bolt.fill"));
    // A new profile becomes the active one right away.
    EXPECT_EQ(windowState->activeProfileId(), created->id());

    sidebar.state()->setProfilePendingRename(created);
    ASSERT_TRUE(waitUntil([&] { return presenter->last && presenter->last->isVisible(); }));
    Q_EMIT presenter->last->onRenameProfile(QStringLiteral("Client B"));
    EXPECT_EQ(created->name(), QStringLiteral("Client B"));
    EXPECT_FALSE(sidebar.state()->profilePendingRename());
    EXPECT_TRUE(waitUntil([&] { return !presenter->last || presenter->last->isHidden(); }));

    // A folder that cannot be made: the notice says why, no profile appears.
    const QString profilesFolder = QFileInfo(created->configDirPath()).absolutePath();
    ASSERT_TRUE(QDir(profilesFolder).removeRecursively());
    // A file in the place of the folder makes creating anything below it fail. Removing
    // permissions would not do, since they do not stop a privileged user.
    QFile blocker(profilesFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const size_t before = context().fetch<Profile>().size();
    // The request is set anew because the earlier result ended the first one, and a new sheet is
    // awaited.
    sidebar.state()->setShowAddProfileSheet(true);
    ASSERT_TRUE(waitUntil([&] { return presenter->last && presenter->last->isVisible(); }));
    Q_EMIT presenter->last->onCreateProfile(QStringLiteral("Broken"), ProfileColor::red, std::nullopt,
                                            std::nullopt);
    EXPECT_EQ(context().fetch<Profile>().size(), before);
    EXPECT_FALSE(sidebar.noticeLabel()->isHidden());
    // The notice has to name the profile that could not be made, so the user knows which attempt
    // it is about.
    EXPECT_TRUE(sidebar.noticeLabel()->text().contains(QStringLiteral("Broken")))
        << sidebar.noticeLabel()->text().toStdString();
}

// The sidebar open, with a project and the sign-in banner, while the appearance flips one way and
// back: its buttons' symbols, the banner's texts and every other label keep their ink.
TEST_F(SidebarViewTest, TextsAndSymbolsStayReadableWhileTheAppearanceFlips)
{
    using Mode = AppSettings::AppearanceMode;
    auto project = addProject("Project", work);
    addChat(addWorkspace(project), "first");
    context().save();
    // The sidebar is built once in each mode, because a colour fixed while building would go
    // unnoticed as long as the mode stayed the same.
    for (const Mode opened : { Mode::light, Mode::dark }) {
        design::applyAppearance(opened);
        makeView();
        // The first look (no claude here answers) ends on its own; then the banner is shown.
        ASSERT_TRUE(waitUntil([&] { return view->authMonitor()->inFlight().isEmpty(); }, 30000));
        ProfileProjectListPage *page = view->currentPage();
        ASSERT_TRUE(page);
        page->setSignedOut(true);
        // First the opposite mode, then back to the one it was opened in. For a sidebar opened in
        // light these are dark and light, so both rounds together make four combinations.
        for (const Mode shown : { opened == Mode::light ? Mode::dark : Mode::light, opened }) {
            // Adds the combination to each failure inside the loop, since the check itself does
            // not tell which round it was in.
            SCOPED_TRACE(QString("opened %1, shown %2")
                             .arg(opened == Mode::light ? "light" : "dark", shown == Mode::light ? "light" : "dark")
                             .toStdString());
            design::applyAppearance(shown);
            processEvents();
            ASSERT_TRUE(page->findChild<QWidget *>("signInBanner")->isVisible());
            // Compared with an empty list and not just tested for emptiness, so a failure prints
            // the parts that lost their ink.
            EXPECT_EQ(inklessParts(view.get()), QStringList());
        }
        // Destroyed before the next mode is applied, so that the second sidebar is built in that
        // mode and not carried over.
        view.reset();
    }
    // The appearance belongs to the application and not to the view, so it is set to light again
    // for the tests that follow.
    design::applyAppearance(Mode::light);
}
