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
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/planner/PlannerColumnView.h"
#include "ui/planner/PlannerService.h"
#include "ui/tools/PlannerToolView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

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
        window.reset();
        AppStoreTest::TearDown();
    }
    MainSplitViewController *openWindow()
    {
        window = std::make_unique<MainWindowController>(m_container, 1);
        window->splitViewController()->setAnimationDuration(0);
        window->showWindow();
        return window->splitViewController();
    }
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
    addIssue("first", IssueStatus::backlog, 4);
    context().save();
    auto *split = openWindow();
    int posts = 0;
    auto token = NotificationCenter::shared().addObserver(
        PlannerService::issueDidChange(), qApp, [&](const QString &, const QVariantMap &) { ++posts; });
    split->perform(WindowCommand::newIssue);
    QPointer<NewIssueWindowController> panel = split->newIssueController();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    NewIssueSheetView *sheet = panel->sheetView();
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    sheet->titleField()->setFocus();
    QTest::keyClicks(sheet->titleField(), "Fix the build");
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    QTest::keyClick(sheet->titleField(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(sheet->form().type, IssueType::feature);
    EXPECT_EQ(sheet->flashing(), NewIssueForm::FlashField::type);
    QTest::keyClick(sheet->titleField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !panel || !panel->isVisible(); }))
        << "the panel closes after creating";
    EXPECT_EQ(posts, 1);

    // The command again opens a fresh panel; once more while it shows closes it.
    split->perform(WindowCommand::newIssue);
    panel = split->newIssueController();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->sheetView()->form().title.isEmpty());
    EXPECT_TRUE(panel->isVisible());
    split->perform(WindowCommand::newIssue);
    EXPECT_EQ(split->newIssueController(), panel.data());
    ASSERT_TRUE(waitUntil([&] { return !panel || !panel->isVisible(); }));

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    auto issues = context().fetch<Issue>();
    ASSERT_EQ(issues.size(), 2u);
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
    PlannerService::linkWorkspace(workspace, issue);
    PlannerService::addChecklistItem(issue, QStringLiteral("one"), context());
    context().save();
    auto *split = openWindow();
    split->showWorkspace(workspace);
    split->inspectorModel()->setSelectedTab(InspectorTab::plan);
    split->inspectorModel()->setScrolledTab(InspectorTab::plan);
    IssuePlanInspectorView *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = split->inspectorView()->findChild<IssuePlanInspectorView *>();
        return page && page->isVisible();
    }));
    QApplication::setActiveWindow(page->window());
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 1; }));
    auto *field = page->checklist()->rowAt(0)->titleField();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 2; }));
    auto *second = page->checklist()->rowAt(1)->titleField();
    ASSERT_TRUE(waitUntil([&] { return second->hasFocus(); }));
    QTest::keyClicks(second, "two");
    QTest::keyClick(second, Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "leaving the row ends its edit, which saves";

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    auto stored = context().fetch<Issue>();
    ASSERT_EQ(stored.size(), 1u);
    QStringList titles;
    auto items = stored[0]->checklistItems().toVector();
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
    split->inspectorModel()->issueDetailVM().setTitle(QStringLiteral("Plan it"));
    EXPECT_EQ(issue->type(), IssueType::task);
    page->statusPicker()->view()->menuItemSelected(2);
    EXPECT_EQ(issue->status(), IssueStatus::inProgress);
    EXPECT_EQ(issue->type(), IssueType::bug);

    // "Workspace" makes one named after the edited title, linked, and the window shows it.
    auto *create = page->findChild<QAbstractButton *>(QStringLiteral("createWorkspace"));
    ASSERT_TRUE(create);
    create->click();
    ASSERT_TRUE(issue->workspace());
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
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<RunAgentPanelController *>(top); found && found->isVisible())
                panel = found;
        return panel != nullptr;
    }));
    EXPECT_EQ(panel->windowTitle(), RunAgentPanelController::windowTitleFor(*issue));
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
    QTest::mouseClick(backlog->listView()->viewport(), Qt::LeftButton, {},
                      backlog->cardRectOf(backlog->issues()[1]).center());
    EXPECT_EQ(split->inspectorModel()->selectedPlannerIssue(), second);
    EXPECT_FALSE(split->inspectorItem()->isCollapsed());

    // A card dragged onto the other column: status changed, that column renumbered and stored.
    std::unique_ptr<QMimeData> payload(PlannerDragState::mimeData(*first));
    backlog->beginDrag(first);
    QDragEnterEvent enter(done->cardRectOf(done->issues()[0]).center(), Qt::MoveAction, payload.get(),
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(done->listView()->viewport(), &enter);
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
    EXPECT_EQ(panel->sheetView()->form().defaultStatus(), IssueStatus::planned);
    EXPECT_FALSE(panel->sheetView()->form().selectedProjectId);
    panel->sheetView()->form().title = QStringLiteral("planned one");
    panel->sheetView()->createIssue();
    ASSERT_TRUE(waitUntil([&] { return board->column(IssueStatus::planned)->issues().size() == 1; }));

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reopen();
    std::map<QString, std::pair<IssueStatus, qint64>> stored;
    for (const auto &issue : context().fetch<Issue>())
        stored[issue->title()] = { issue->status(), issue->sortOrder() };
    EXPECT_EQ(stored["first"], std::make_pair(IssueStatus::done, qint64(0)));
    EXPECT_EQ(stored["shipped"], std::make_pair(IssueStatus::done, qint64(1)));
    EXPECT_EQ(stored["planned one"], std::make_pair(IssueStatus::planned, qint64(0)));
    (void)shipped;
}
