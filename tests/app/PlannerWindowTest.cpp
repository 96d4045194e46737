/*
 * Drives the planner through real main windows and then checks both what they show and what was
 * stored. The fixture puts a project and issues into the store and opens a window on it; the tests
 * then act on it with keys, clicks, menu actions and hand-made drag events. Views catch up through
 * the event loop, so most checks of the screen wait, while checks made without a wait demand an
 * immediate effect. To judge storage, a test destroys its windows, flushes deferred deletions,
 * reopens the store and fetches the issues anew, in that order, so that it reads saved data and
 * not live objects.
 */
#include "AppTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/SplitItem.h"
#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "platform/NotificationCenter.h"
#include "ui/agents/RunAgentPanelController.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoPicker.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/planner/ChecklistRowsView.h"
#include "ui/planner/EditableChecklistRow.h"
#include "ui/design/KestoPickerView.h"
#include "ui/planner/IssueCardView.h"
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/planner/PlannerColumnView.h"
#include "ui/planner/PlannerService.h"
#include "ui/tools/PlannerToolView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Owns one main window and the project its issues belong to. A test that opens a second window
// owns that one itself and has to destroy it before reopening the store.
class PlannerWindowTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        project = addProject("p");
        context().save();
    }
    void TearDown() override
    {
        // The window was built on the store's container, so it goes before the base class takes
        // the store down.
        window.reset();
        AppStoreTest::TearDown();
    }
    // The returned controller belongs to the window and is gone after window.reset(), so tests do
    // not use it past that point.
    MainSplitViewController *openWindow()
    {
        window = std::make_unique<MainWindowController>(m_container, 1);
        // Without animation a panel that opens or collapses does so in one step, and the waits
        // need not sit through it.
        window->splitViewController()->setAnimationDuration(0);
        window->showWindow();
        return window->splitViewController();
    }
    // Inserts without saving. Tests add what they need and then save once, so a window opens on a
    // store with no pending changes.
    store::Ref<Issue> addIssue(const QString &title, IssueStatus status, qint64 order)
    {
        auto issue = store::make<Issue>(title, std::nullopt, status, IssueType::task, IssuePriority::medium,
                                        order, std::nullopt);
        context().insert(issue);
        issue->setProject(project);
        return issue;
    }

    store::Ref<Project> project;
    std::unique_ptr<MainWindowController> window;
};

} // namespace

TEST_F(PlannerWindowTest, NewIssueCommandCreatesTheIssueAndTogglesThePanel)
{
    // The sort order 4 is chosen so that the new issue's 5 can only mean "one after the highest";
    // a count of the issues would give 1.
    addIssue("first", IssueStatus::backlog, 4);
    context().save();
    auto *split = openWindow();
    int posts = 0;
    auto token = NotificationCenter::shared().addObserver(
        PlannerService::issueDidChange(), qApp, [&](const QString &, const QVariantMap &) { ++posts; });
    split->perform(WindowCommand::newIssue);
    // A QPointer, because the panel may delete itself once closed. The waits below therefore
    // accept either a null pointer or a hidden panel.
    QPointer<NewIssueWindowController> panel = split->newIssueController();
    ASSERT_TRUE(panel);
    // The panel stands over the window it belongs to, which counts as active with it: wait for the
    // panel itself to have the keys.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panel; }));
    NewIssueSheetView *sheet = panel->sheetView();
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // The keys go to the title field, and the create button depends on its text: disabled while
    // the title is empty, enabled once something is typed.
    sheet->titleField()->setFocus();
    QTest::keyClicks(sheet->titleField(), "Fix the build");
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    // The shortcut has to work while the title has the focus and must not type a letter there; the
    // title read back at the end is still exactly "Fix the build".
    QTest::keyClick(sheet->titleField(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(sheet->form().type, IssueType::feature);
    EXPECT_EQ(sheet->flashing(), NewIssueForm::FlashField::type);
    QTest::keyClick(sheet->titleField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !panel || !panel->isVisible(); }))
        << "the panel closes after creating";
    // Creating an issue posts one change notification, not one for each field that was filled in.
    EXPECT_EQ(posts, 1);

    // The command again opens a fresh panel; once more while it shows closes it.
    split->perform(WindowCommand::newIssue);
    panel = split->newIssueController();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->sheetView()->form().title.isEmpty());
    EXPECT_TRUE(panel->isVisible());
    split->perform(WindowCommand::newIssue);
    // The command acts on the panel already showing: the same controller is still there right
    // after it, on its way to closing, and no second one has taken its place.
    EXPECT_EQ(split->newIssueController(), panel.data());
    ASSERT_TRUE(waitUntil([&] { return !panel || !panel->isVisible(); }));

    window.reset();
    // Objects given to deleteLater() normally wait for the event loop. They are deleted here by
    // hand, so that no leftover view still refers to the old store when it is reopened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    auto issues = context().fetch<Issue>();
    ASSERT_EQ(issues.size(), 2u);
    // The fetch asks for no order, so the new issue is found by its title among the two.
    auto created = issues[0]->title() == "Fix the build" ? issues[0] : issues[1];
    EXPECT_EQ(created->title(), QStringLiteral("Fix the build"));
    EXPECT_EQ(created->type(), IssueType::feature);
    EXPECT_EQ(created->sortOrder(), 5);
    EXPECT_EQ(created->status(), IssueStatus::backlog);
}

TEST_F(PlannerWindowTest, ALinkedWorkspaceShowsItsPlanEditedByKeys)
{
    auto workspace = addWorkspace("W", project);
    auto chat = addChat("Talk", project);
    chat->setWorkspace(workspace);
    auto issue = addIssue("Plan", IssueStatus::planned, 0);
    // The link between workspace and issue is what gives the workspace a plan to show. Both are
    // set up in the store before the window opens.
    PlannerService::linkWorkspace(workspace, issue);
    PlannerService::addChecklistItem(issue, QStringLiteral("one"), context());
    context().save();
    auto *split = openWindow();
    split->showWorkspace(workspace);
    split->inspectorModel()->setSelectedTab(InspectorTab::plan);
    split->inspectorModel()->setScrolledTab(InspectorTab::plan);
    IssuePlanInspectorView *page = nullptr;
    // The page is looked up again on each round, since it may be built only after the tab has been
    // chosen.
    ASSERT_TRUE(waitUntil([&] {
        page = split->inspectorView()->findChild<IssuePlanInspectorView *>();
        return page && page->isVisible();
    }));
    // Qt gives a widget the keyboard focus only in the active window, so without this the
    // hasFocus() waits below could not succeed.
    QApplication::setActiveWindow(page->window());
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 1; }));
    auto *field = page->checklist()->rowAt(0)->titleField();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // Return in a row adds an empty row below it and moves the focus there. Both happen through
    // the event loop, so the row and then its focus are waited for.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 2; }));
    auto *second = page->checklist()->rowAt(1)->titleField();
    ASSERT_TRUE(waitUntil([&] { return second->hasFocus(); }));
    QTest::keyClicks(second, "two");
    // No save is called for: moving up takes the focus off the second row, and that alone has to
    // store "two".
    QTest::keyClick(second, Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "leaving the row ends its edit, which saves";

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    auto stored = context().fetch<Issue>();
    ASSERT_EQ(stored.size(), 1u);
    QStringList titles;
    auto items = stored[0]->checklistItems().toVector();
    // The relation is not taken to be in order, so the items are sorted by their stored order
    // before the titles are compared.
    std::sort(items.begin(), items.end(),
              [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    for (const auto &item : items)
        titles << item->title();
    EXPECT_EQ(titles, (QStringList { "one", "two" }));
}

TEST_F(PlannerWindowTest, IssueModeEditsStoreOnAStatusChoiceAndOpensANewWorkspace)
{
    auto issue = addIssue("Plan", IssueStatus::backlog, 0);
    context().save();
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    split->selectPlannerIssue(issue);
    IssueDetailInspectorView *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = split->inspectorView()->findChild<IssueDetailInspectorView *>();
        return page != nullptr;
    }));
    // A type change waits for the next save; the status choice stores both.
    page->typePicker()->view()->menuItemSelected(1);
    // Edits the inspector's own copy of the title. Like the type chosen just before, it stays
    // there until something saves, which is why the issue still reads as a task on the next line.
    split->inspectorModel()->issueDetailVM().setTitle(QStringLiteral("Plan it"));
    EXPECT_EQ(issue->type(), IssueType::task);
    // The choice is a row number, counted from 0: backlog, planned, in progress, so row 2. In the
    // same way row 1 of the type menu gave the bug type.
    page->statusPicker()->view()->menuItemSelected(2);
    EXPECT_EQ(issue->status(), IssueStatus::inProgress);
    EXPECT_EQ(issue->type(), IssueType::bug);

    // "Workspace" makes one named after the edited title, linked, and the window shows it.
    auto *create = page->findChild<QAbstractButton *>(QStringLiteral("createWorkspace"));
    ASSERT_TRUE(create);
    create->click();
    ASSERT_TRUE(issue->workspace());
    // The issue was added as "Plan", so this name can only have come from the edit made in the
    // inspector.
    EXPECT_EQ(issue->workspace()->name(), QStringLiteral("Plan it"));
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::workspace);
    EXPECT_EQ(split->contentState().workspace, issue->workspace());

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    auto stored = context().fetch<Issue>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->status(), IssueStatus::inProgress);
    EXPECT_EQ(stored[0]->type(), IssueType::bug);
    EXPECT_EQ(stored[0]->title(), QStringLiteral("Plan it"));
    ASSERT_TRUE(stored[0]->workspace());
}

TEST_F(PlannerWindowTest, RunAgentOpensTheRunAgentPanelForTheIssue)
{
    auto issue = addIssue("Automate", IssueStatus::backlog, 0);
    context().save();
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    split->selectPlannerIssue(issue);
    IssueDetailInspectorView *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = split->inspectorView()->findChild<IssueDetailInspectorView *>();
        return page != nullptr;
    }));
    auto *run = page->findChild<QAbstractButton *>(QStringLiteral("runAgent"));
    ASSERT_TRUE(run);
    run->click();
    QPointer<RunAgentPanelController> panel;
    // The panel is a window of its own that the split view does not hand out, so it is searched
    // for among the application's top-level widgets. Hidden ones are passed over, as they could be
    // left from elsewhere.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<RunAgentPanelController *>(top); found && found->isVisible())
                panel = found;
        return panel != nullptr;
    }));
    EXPECT_EQ(panel->windowTitle(), RunAgentPanelController::windowTitleFor(*issue));
    // The fixture does not own this panel, so the test closes it itself.
    panel->close();
}

TEST_F(PlannerWindowTest, TheBoardOpensIssuesMovesThemAndStartsNewOnes)
{
    auto first = addIssue("first", IssueStatus::backlog, 0);
    auto second = addIssue("second", IssueStatus::backlog, 1);
    auto shipped = addIssue("shipped", IssueStatus::done, 0);
    context().save();
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    auto *board = qobject_cast<PlannerToolView *>(split->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board);
    PlannerColumnView *backlog = board->column(IssueStatus::backlog);
    PlannerColumnView *done = board->column(IssueStatus::done);
    ASSERT_EQ(backlog->issues().size(), 2u);

    // A card's click opens the issue in the inspector.
    ASSERT_TRUE(waitUntil([&] { return backlog->cardRectOf(backlog->issues()[1]).isValid(); }));
    // The mouse event goes to the list's viewport, as the card's rectangle is given in the
    // viewport's coordinates. Row 1 holds the issue with sort order 1, "second".
    QTest::mouseClick(backlog->listView()->viewport(), Qt::LeftButton, {},
                      backlog->cardRectOf(backlog->issues()[1]).center());
    EXPECT_EQ(split->inspectorModel()->selectedPlannerIssue(), second);
    EXPECT_FALSE(split->inspectorItem()->isCollapsed());

    // A card dragged onto the other column: status changed, that column renumbered and stored.
    std::unique_ptr<QMimeData> payload(PlannerDragState::mimeData(*first));
    // A real drag would run its own event loop until the mouse button is released, so its stages
    // are played by hand: begin, enter, drop, end. The events only point at the payload, which
    // therefore has to live until the drop has been handled.
    backlog->beginDrag(first);
    QDragEnterEvent enter(done->cardRectOf(done->issues()[0]).center(), Qt::MoveAction, payload.get(),
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(done->listView()->viewport(), &enter);
    // Dropped on the middle of the card of "shipped", the dragged issue goes in before it: "first"
    // takes place 0 and "shipped" moves from 0 to 1.
    QDropEvent drop(done->cardRectOf(done->issues()[0]).center(), Qt::MoveAction, payload.get(),
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(done->listView()->viewport(), &drop);
    backlog->endDrag();
    EXPECT_EQ(first->status(), IssueStatus::done);
    ASSERT_EQ(done->issues().size(), 2u);
    EXPECT_EQ(done->issues()[0], first);

    // A column's plus opens the new-issue panel for its status; the new issue shows as a card.
    board->column(IssueStatus::planned)->addButton()->click();
    QPointer<NewIssueWindowController> panel = split->newIssueController();
    ASSERT_TRUE(panel);
    // The status comes from the column whose plus was clicked. No project is preselected, because
    // this board is not filtered to one.
    EXPECT_EQ(panel->sheetView()->form().defaultStatus(), IssueStatus::planned);
    EXPECT_FALSE(panel->sheetView()->form().selectedProjectId);
    // Fills in the form and creates the issue directly, bypassing the keyboard.
    panel->sheetView()->form().title = QStringLiteral("planned one");
    panel->sheetView()->createIssue();
    ASSERT_TRUE(waitUntil([&] { return board->column(IssueStatus::planned)->issues().size() == 1; }));

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    // Keyed by title, so the order of the fetch does not matter and each issue's status and place
    // can be checked together.
    std::map<QString, std::pair<IssueStatus, qint64>> stored;
    for (const auto &issue : context().fetch<Issue>())
        stored[issue->title()] = { issue->status(), issue->sortOrder() };
    EXPECT_EQ(stored["first"], std::make_pair(IssueStatus::done, qint64(0)));
    EXPECT_EQ(stored["shipped"], std::make_pair(IssueStatus::done, qint64(1)));
    // The planned column was empty, so its first issue gets place 0.
    EXPECT_EQ(stored["planned one"], std::make_pair(IssueStatus::planned, qint64(0)));
    (void)shipped;
}

// The board filtered to one project: a column's plus opens the new-issue panel on that project.
TEST_F(PlannerWindowTest, TheNewIssuePanelStartsOnTheProjectTheBoardShows)
{
    // A second project beside the fixture's "p", so that the filter has a real choice to make.
    auto other = addProject("q");
    context().save();
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    auto *board = qobject_cast<PlannerToolView *>(split->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board);
    auto *filter = board->findChild<design::KestoPicker *>(QStringLiteral("plannerProjectFilter"));
    ASSERT_TRUE(filter);
    // The menu is built but not shown, as a shown popup would wait for the user; triggering its
    // action works all the same. The test owns the menu, which has to outlive the action used from
    // it.
    std::unique_ptr<QMenu> menu(filter->view()->buildMenu());
    QAction *only = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("q"))
            only = action;
    ASSERT_TRUE(only);
    only->trigger();
    // Confirms that the filter took hold first, so a wrong project in the panel below can be
    // blamed on the panel.
    ASSERT_EQ(board->filters().projectId, std::optional(other->id()));

    board->column(IssueStatus::planned)->addButton()->click();
    QPointer<NewIssueWindowController> panel = split->newIssueController();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->sheetView()->form().selectedProjectId, std::optional(other->id()));
    EXPECT_EQ(panel->sheetView()->form().defaultStatus(), IssueStatus::planned);
}

namespace {

// A card's context-menu action by its text ("Open", "Delete", or a status under "Move to").
QAction *cardAction(PlannerColumnView *column, const store::Ref<Issue> &issue, const QString &text,
                    std::unique_ptr<QMenu> &menu)
{
    // The menu is handed back through the parameter because it owns the action: the caller has to
    // keep it until the action has been triggered. A menu already held there is destroyed here.
    menu.reset(column->cards()->buildMenu(issue, column->listView()));
    QList<QMenu *> menus { menu.get() };
    // The actions of "Move to" sit in a menu of their own, so it is searched as well, after the
    // card's own entries. A text found in both would give the card's entry.
    if (auto *moveTo = menu->findChild<QMenu *>(QStringLiteral("moveTo")))
        menus << moveTo;
    for (QMenu *each : menus)
        for (QAction *action : each->actions())
            if (action->text() == text)
                return action;
    // Null means that no action has this text; callers check for it before triggering.
    return nullptr;
}

// Clicks an issue's card on a board, in whichever column it shows once laid out.
bool clickCard(PlannerToolView *board, const store::Ref<Issue> &issue)
{
    PlannerColumnView *column = nullptr;
    QRect rect;
    // Looks through the four columns until one has a valid rectangle for the issue. The lambda
    // leaves the column and rectangle of the hit in the outer variables, which the click then
    // uses.
    const bool found = waitUntil([&] {
        for (IssueStatus status : { IssueStatus::backlog, IssueStatus::planned, IssueStatus::inProgress,
                                    IssueStatus::done }) {
            column = board->column(status);
            rect = column->cardRectOf(issue);
            if (rect.isValid())
                return true;
        }
        return false;
    });
    // Reports failure by its result, since an ASSERT can only be used in a function that returns
    // nothing. The callers assert on it and so stop at their own line.
    if (!found)
        return false;
    QTest::mouseClick(column->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

// Asks the column for its list of issues, not for painted cards, and does not wait. Callers that
// expect a change still to arrive wrap it in waitUntil().
bool showsIn(PlannerToolView *board, const store::Ref<Issue> &issue, IssueStatus status)
{
    const auto &issues = board->column(status)->issues();
    return std::find(issues.begin(), issues.end(), issue) != issues.end();
}

} // namespace

// Guards against an editor that writes its old status back. Each of five issues gets an unsaved
// title edit, is moved by a different gesture, and is then left for another issue, which saves the
// edit. The save has to bring the new title and leave the move alone.
TEST_F(PlannerWindowTest, AMoveOfTheOpenIssueIsNeverUndoneAndTheBoardFollowsEverySave)
{
    auto workspace = addWorkspace("W", project);
    addChat("Talk", project)->setWorkspace(workspace);
    std::vector<store::Ref<Issue>> issues;
    // One issue for each gesture below, paired by index, so the two counts have to stay in step.
    // The last one is linked to the workspace because the last gesture goes through the
    // workspace's Plan page.
    for (int i = 0; i < 5; ++i)
        issues.push_back(addIssue(QStringLiteral("issue %1").arg(i), IssueStatus::backlog, i));
    // The issue that is opened at the end of each round, only to make the editor let go of the one
    // under test.
    auto other = addIssue("other", IssueStatus::planned, 0);
    PlannerService::linkWorkspace(workspace, issues[4]);
    context().save();

    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    auto *board = qobject_cast<PlannerToolView *>(split->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board);
    // A second window on the same store: its board, and then the linked workspace's Plan page.
    auto second = std::make_unique<MainWindowController>(m_container, 2);
    second->splitViewController()->setAnimationDuration(0);
    second->showWindow();
    MainSplitViewController *split2 = second->splitViewController();
    split2->showTool(QStringLiteral("planner"));
    auto *board2 = qobject_cast<PlannerToolView *>(split2->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board2);

    // Makes a gesture for a given board and menu entry. The inner lambda copies both, as it runs
    // long after this call has returned, and it reads the issue's status only then, to find the
    // column the card is in.
    auto moveTo = [](PlannerToolView *on, const QString &target) {
        return [on, target](const store::Ref<Issue> &issue) {
            std::unique_ptr<QMenu> menu;
            QAction *action = cardAction(on->column(issue->status()), issue, target, menu);
            ASSERT_TRUE(action) << target.toStdString();
            action->trigger();
        };
    };
    auto drag = [&](const store::Ref<Issue> &issue) {
        PlannerColumnView *from = board->column(issue->status());
        PlannerColumnView *to = board->column(IssueStatus::inProgress);
        std::unique_ptr<QMimeData> payload(PlannerDragState::mimeData(*issue));
        from->beginDrag(issue);
        // A point near the top of the column, with no card to aim at: when the drag runs, the only
        // earlier gesture has moved its issue to "Done", so the column in progress is still empty.
        const QPoint free(to->listView()->viewport()->width() / 2, 10);
        QDragEnterEvent enter(free, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->listView()->viewport(), &enter);
        QDropEvent drop(free, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->listView()->viewport(), &drop);
        from->endDrag();
    };
    auto toggle = [&](const store::Ref<Issue> &issue) {
        PlannerColumnView *column = board->column(issue->status());
        QWidget *viewport = column->listView()->viewport();
        ASSERT_TRUE(waitUntil([&] { return column->cardRectOf(issue).isValid(); }));
        // The toggle exists only on a hovered card, so a plain mouse move comes first, and the
        // column has to report the card as hovered before the click can be aimed.
        QMouseEvent hover(QEvent::MouseMove, column->cardRectOf(issue).center(), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &hover);
        const auto &shown = column->issues();
        const auto at = std::find(shown.begin(), shown.end(), issue);
        ASSERT_NE(at, shown.end());
        // The card's position in the column's list is also its row in the view. For the third
        // issue this is row 0, as the two before it have left the backlog by then.
        const int row = int(at - shown.begin());
        const QModelIndex index = column->listView()->model()->index(row, 0);
        // The toggle shows while the card is hovered.
        ASSERT_TRUE(waitUntil([&] { return column->cards()->hoveredIssue() == issue; }));
        QApplication::processEvents();
        // Works out where the toggle is with the same functions that lay out a card, passing true
        // for the hovered state. The first row is told apart, so the row has to be the real one.
        const QRectF card
            = IssueCardView::cardRect(column->listView()->visualRect(index), *issue, row == 0, true);
        const auto geometry = IssueCardView::layout(*issue, card.width(), true);
        // The toggle's place is relative to the card, so it is shifted by the card's corner to get
        // a point in the viewport.
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          geometry.toggle.translated(card.topLeft()).center().toPoint());
    };
    // Takes the issue only to fit the other gestures; it acts on the workspace's linked issue,
    // which is the one in the last round. It also leaves the second window on the workspace, with
    // its board off screen.
    auto planPage = [&](const store::Ref<Issue> &) {
        split2->showWorkspace(workspace);
        split2->inspectorModel()->setSelectedTab(InspectorTab::plan);
        split2->inspectorModel()->setScrolledTab(InspectorTab::plan);
        IssuePlanInspectorView *page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = split2->inspectorView()->findChild<IssuePlanInspectorView *>();
            return page && page->isVisible();
        }));
        // The status value doubles as the row in the menu, which holds as long as the menu lists
        // the statuses in the order of the enumeration.
        page->statusPicker()->view()->menuItemSelected(int(IssueStatus::planned));
    };
    // The status is the one expected after the move; the rest of the round is checked against it.
    struct Gesture {
        const char *name;
        std::function<void(const store::Ref<Issue> &)> move;
        IssueStatus status;
    };
    const std::vector<Gesture> gestures {
        { "Move to Done", moveTo(board, QStringLiteral("Done")), IssueStatus::done },
        { "a drag", drag, IssueStatus::inProgress },
        { "the card's toggle", toggle, IssueStatus::done },
        { "Move to in a second window", moveTo(board2, QStringLiteral("Planned")), IssueStatus::planned },
        { "the Plan page", planPage, IssueStatus::planned },
    };
    for (size_t i = 0; i < gestures.size(); ++i) {
        const Gesture &gesture = gestures[i];
        const store::Ref<Issue> issue = issues[i];
        SCOPED_TRACE(gesture.name);
        ASSERT_TRUE(clickCard(board, issue));
        IssueDetailInspectorView *page = nullptr;
        // A page from the round before may still be there, so its title has to match this issue
        // before anything is typed into it.
        ASSERT_TRUE(waitUntil([&] {
            page = split->inspectorView()->findChild<IssueDetailInspectorView *>();
            return page && page->isVisible() && page->titleField()->text() == issue->title();
        }));
        QApplication::setActiveWindow(page->window());
        page->titleField()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return page->titleField()->hasFocus(); }));
        // Puts the cursor behind the existing text and drops a selection, so that " edited" is
        // added to the title and does not replace it.
        QTest::keyClick(page->titleField(), Qt::Key_End);
        QTest::keyClicks(page->titleField(), " edited");

        // Opening the open issue again, by its card or its "Open", keeps the edit.
        ASSERT_TRUE(clickCard(board, issue));
        std::unique_ptr<QMenu> menu;
        QAction *open = cardAction(board->column(issue->status()), issue, QStringLiteral("Open"), menu);
        ASSERT_TRUE(open);
        open->trigger();
        QApplication::processEvents();
        // The issue itself still has its old title at this point, so the expected text is put
        // together from it. Reloading the editor from the issue would lose the edit and fail here.
        EXPECT_EQ(split->inspectorModel()->issueDetailVM().title(), issue->title() + " edited");
        // Opening again may build the page anew: find the one shown now.
        EXPECT_TRUE(waitUntil([&] {
            page = split->inspectorView()->findChild<IssueDetailInspectorView *>();
            return page && page->isVisible() && page->titleField()->text() == issue->title() + " edited";
        }));
        ASSERT_TRUE(page);

        gesture.move(issue);
        // Checked without a wait: the gesture has to change the issue itself at once, while the
        // editor and the boards may follow later.
        ASSERT_EQ(issue->status(), gesture.status);
        // The editor shows the move; both boards show the card where it went.
        EXPECT_TRUE(waitUntil([&] { return page->statusPicker()->selection() == rawValue(gesture.status); }));
        EXPECT_TRUE(waitUntil([&] { return showsIn(board, issue, gesture.status); }));
        // (The second window's board is off screen while it shows the Plan page.)
        if (board2->isVisible()) {
            EXPECT_TRUE(waitUntil([&] { return showsIn(board2, issue, gesture.status); }));
        }

        // Opening another issue saves the edit, and only the edit.
        ASSERT_TRUE(clickCard(board, other));
        // This is where an editor still holding the earlier status would put it back. The card is
        // looked for once more afterwards, as the save could also have moved it on the board.
        EXPECT_EQ(issue->status(), gesture.status);
        EXPECT_EQ(issue->title(), QStringLiteral("issue %1 edited").arg(i));
        EXPECT_TRUE(waitUntil([&] { return showsIn(board, issue, gesture.status); }));
    }

    // A status chosen in the inspector moves the card on both boards at once.
    split2->showTool(QStringLiteral("planner"));
    // Fetched again, because showing the workspace in between may have replaced the page the
    // earlier pointer referred to.
    board2 = qobject_cast<PlannerToolView *>(split2->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board2);
    // The last issue was moved while this board was off screen. No wait is allowed here: the board
    // has to be up to date as soon as it is shown.
    EXPECT_TRUE(showsIn(board2, issues[4], IssueStatus::planned));
    ASSERT_TRUE(clickCard(board, issues[0]));
    IssueDetailInspectorView *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = split->inspectorView()->findChild<IssueDetailInspectorView *>();
        return page && page->titleField()->text() == issues[0]->title();
    }));
    // The first issue stands in "Done" from its own round. Choosing another status moves its card
    // without opening a different issue first.
    page->statusPicker()->view()->menuItemSelected(int(IssueStatus::inProgress));
    EXPECT_TRUE(waitUntil([&] { return showsIn(board, issues[0], IssueStatus::inProgress); }));
    EXPECT_TRUE(waitUntil([&] { return showsIn(board2, issues[0], IssueStatus::inProgress); }));
    // Being in the new column is not enough; the card must also have left the old one.
    EXPECT_FALSE(showsIn(board, issues[0], IssueStatus::done));

    // Both windows use the store that is about to be reopened, and resetting the fixture's window
    // does not touch this local one.
    second.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    std::map<QString, IssueStatus> stored;
    for (const auto &issue : context().fetch<Issue>())
        stored[issue->title()] = issue->status();
    // The first issue ends in progress because of the choice in the inspector after the loop; the
    // other four keep the status of their gesture, and all five have the edited title.
    const std::map<QString, IssueStatus> expected {
        { "issue 0 edited", IssueStatus::inProgress }, { "issue 1 edited", IssueStatus::inProgress },
        { "issue 2 edited", IssueStatus::done },       { "issue 3 edited", IssueStatus::planned },
        { "issue 4 edited", IssueStatus::planned },    { "other", IssueStatus::planned },
    };
    EXPECT_EQ(stored, expected);
}

// Both issues are opened in the first window. One is then deleted from that window's board and the
// other from the second window's, so the editor has to close for a deletion made elsewhere too.
TEST_F(PlannerWindowTest, DeletingTheOpenIssueClosesItsEditorInEveryWindow)
{
    auto doomed = addIssue("doomed", IssueStatus::backlog, 0);
    auto gone = addIssue("gone elsewhere", IssueStatus::backlog, 1);
    context().save();
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    auto *board = qobject_cast<PlannerToolView *>(split->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board);
    auto second = std::make_unique<MainWindowController>(m_container, 2);
    second->splitViewController()->setAnimationDuration(0);
    second->showWindow();
    second->splitViewController()->showTool(QStringLiteral("planner"));
    auto *board2 = qobject_cast<PlannerToolView *>(second->splitViewController()->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board2);

    // Triggering "Delete" only puts up a question, which is found by name below the board. It does
    // not block, so the test can answer it.
    auto deleteFrom = [](PlannerToolView *on, const store::Ref<Issue> &issue) {
        std::unique_ptr<QMenu> menu;
        QAction *remove = cardAction(on->column(issue->status()), issue, QStringLiteral("Delete"), menu);
        ASSERT_TRUE(remove);
        remove->trigger();
        auto *box = on->findChild<QMessageBox *>(QStringLiteral("plannerDeleteConfirmation"));
        ASSERT_TRUE(box);
        // The confirming button is picked by its role, so the test does not depend on the wording.
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::DestructiveRole)
                button->click();
    };
    // Deleted from its own board, then from another window's.
    for (const auto &[issue, from] : { std::pair { doomed, board }, std::pair { gone, board2 } }) {
        ASSERT_TRUE(clickCard(board, issue));
        ASSERT_EQ(split->inspectorModel()->selectedPlannerIssue(), issue);
        ASSERT_TRUE(waitUntil([&] { return !split->inspectorItem()->isCollapsed(); }));
        // Leaves an unsaved edit behind on purpose: closing the editor must not write it and bring
        // the deleted issue back. The empty store at the end checks this.
        split->inspectorModel()->issueDetailVM().setTitle(QStringLiteral("edited"));
        deleteFrom(from, issue);
        EXPECT_TRUE(waitUntil([&] { return !split->inspectorModel()->selectedPlannerIssue(); }))
            << issue->title().toStdString();
        EXPECT_TRUE(waitUntil([&] { return split->inspectorItem()->isCollapsed(); }));
        // The column has no rectangle for an issue it no longer shows. The test still holds its
        // own reference, so asking about the deleted issue is possible.
        EXPECT_TRUE(waitUntil([&] { return board->column(IssueStatus::backlog)->cardRectOf(issue).isNull(); }));
    }
    second.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    EXPECT_TRUE(context().fetch<Issue>().empty());
}

TEST_F(PlannerWindowTest, TheEmptyStateSavesTheOpenIssueAndLetsItGo)
{
    auto issue = addIssue("Plan", IssueStatus::backlog, 0);
    context().save();
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    split->selectPlannerIssue(issue);
    // An edit that is only in the inspector so far. No other issue is opened afterwards, so
    // showing the empty state is the only thing that can save it.
    split->inspectorModel()->issueDetailVM().setTitle(QStringLiteral("Plan it"));
    split->showEmptyState();
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::empty);
    EXPECT_FALSE(split->inspectorModel()->selectedPlannerIssue());
    EXPECT_EQ(issue->title(), QStringLiteral("Plan it"));
    // The title above could have been written to the issue without being stored; no pending
    // changes means it was saved as well.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(PlannerWindowTest, TheNewIssuePanelOpensWithTheKeyboardInItsTitle)
{
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    auto *board = qobject_cast<PlannerToolView *>(split->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board);
    // A shortcut reaches only the active window, so the first opening has to wait until this one
    // is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    // A way of opening the panel, with a name for the failure message. The keyboard and the mouse
    // are both tried, since a click could leave the focus on the button.
    struct Opening {
        const char *name;
        std::function<void()> open;
    };
    const std::vector<Opening> openings {
        { "Ctrl+I", [&] { QTest::keyClick(window->window(), Qt::Key_I, Qt::ControlModifier); } },
        { "a column's plus", [&] { QTest::mouseClick(board->column(IssueStatus::planned)->addButton(), Qt::LeftButton); } },
    };
    for (const Opening &opening : openings) {
        SCOPED_TRACE(opening.name);
        opening.open();
        QPointer<NewIssueWindowController> panel = split->newIssueController();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        QLineEdit *title = panel->sheetView()->titleField();
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == title; }));
        // The keys go to whatever widget has the focus and not straight to the title. If the focus
        // were elsewhere, the text would land there and the two comparisons below would fail.
        QWidget *typed = QApplication::focusWidget();
        ASSERT_TRUE(typed);
        QTest::keyClicks(typed, "Typed");
        EXPECT_EQ(title->text(), QStringLiteral("Typed"));
        EXPECT_EQ(panel->sheetView()->form().title, QStringLiteral("Typed"));
        panel->close();
        ASSERT_TRUE(waitUntil([&] { return !panel || !panel->isVisible(); }));
        // Clears the closed panel away and makes the main window active again, so that the second
        // opening starts from the same state as the first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    }
}

TEST_F(PlannerWindowTest, AChecklistItemLeftEmptyIsNeitherStoredNorCounted)
{
    auto issue = addIssue("Plan", IssueStatus::backlog, 0);
    PlannerService::addChecklistItem(issue, QStringLiteral("one"), context());
    context().save();
    auto *split = openWindow();
    split->showTool(QStringLiteral("planner"));
    split->selectPlannerIssue(issue);
    IssueDetailInspectorView *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = split->inspectorView()->findChild<IssueDetailInspectorView *>();
        return page && page->isVisible() && page->checklist()->rowCount() == 1;
    }));
    QApplication::setActiveWindow(page->window());
    // The label that counts the items is found by its text: none done out of one. It has to be
    // picked before a row is added, while the text is known.
    QLabel *count = nullptr;
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("0/1"))
            count = label;
    ASSERT_TRUE(count);
    auto *field = page->checklist()->rowAt(0)->titleField();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 2; }));
    auto *empty = page->checklist()->rowAt(1)->titleField();
    ASSERT_TRUE(waitUntil([&] { return empty->hasFocus(); }));
    QApplication::processEvents();
    // Two rows are on screen now, but the second has no title yet, so the count still speaks of
    // one item.
    EXPECT_EQ(count->text(), QStringLiteral("0/1")) << "the empty row is no item";
    // Leaving the empty row ends it.
    QTest::keyClick(empty, Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // The empty row goes away by itself when it loses the focus. The count is compared again,
    // because removing the row must not take off an item that was never counted.
    EXPECT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 1; }));
    EXPECT_EQ(count->text(), QStringLiteral("0/1"));

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    auto stored = context().fetch<Issue>();
    ASSERT_EQ(stored.size(), 1u);
    // Read from the reopened store, this shows that the empty row was not saved in passing while
    // it was on screen.
    EXPECT_EQ(stored[0]->checklistItems().size(), 1);
}

// At 1,200 px every column can be scrolled to, and the issue opened from the last column stays
// in view while its editor narrows the board.
TEST_F(PlannerWindowTest, AtTwelveHundredPixelsEveryColumnAndTheOpenIssueStayInView)
{
    addIssue("first", IssueStatus::backlog, 0);
    auto shipped = addIssue("shipped", IssueStatus::done, 0);
    context().save();
    auto *split = openWindow();
    // Sized before the planner is shown, so the board is laid out at this width from the start.
    window->window()->resize(1200, 800);
    split->showTool(QStringLiteral("planner"));
    auto *board = qobject_cast<PlannerToolView *>(split->toolPage(QStringLiteral("planner")));
    ASSERT_TRUE(board);
    auto *scroll = board->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    PlannerColumnView *done = board->column(IssueStatus::done);
    // Translates the widget's area into the coordinates of the visible part of the board. The
    // whole area has to lie inside it, so a column cut off at the edge does not count as in view.
    const auto inView = [&](QWidget *widget) {
        const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(shown);
    };
    // The card has no valid rectangle before the board is laid out, and the scroll bar's range
    // would not be settled either.
    ASSERT_TRUE(waitUntil([&] { return board->isVisible() && done->cardRectOf(shipped).isValid(); }));

    // The last column is reached by scrolling the board.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    // Lets the scrolling take effect before positions are measured.
    QCoreApplication::processEvents();
    ASSERT_TRUE(inView(done)) << "\"Done\" can be scrolled to";

    // Its card opens the issue; the editor takes room, and the column stays in view.
    QTest::mouseClick(done->listView()->viewport(), Qt::LeftButton, {}, done->cardRectOf(shipped).center());
    EXPECT_EQ(split->inspectorModel()->selectedPlannerIssue(), shipped);
    // The editor takes its width from the board. The column that was just in view could be pushed
    // out by that, so the last check has to come after the inspector has opened.
    ASSERT_TRUE(waitUntil([&] { return !split->inspectorItem()->isCollapsed(); }));
    // The board narrows and scrolls back to the column once the editor's room is laid out.
    EXPECT_TRUE(waitUntil([&] { return inView(done); })) << "the open issue's column is in view beside its editor";
}
