// The Agents and Flows tools and the run-agent panel through the real window: the pages shown as
// the sidebar's tool grid shows them, an agent and a flow created and edited on disk; a run
// started for an issue in a new worktree, whose first prompt reaches the coordinator's `claude`
// with the workspace left closed, and from the issue inspector with the workspace opened.

#include "AppTestSupport.h"

#include "FakeAgentTool.h"
#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "automation/AutomatedAgentOrchestrator.h"
#include "automation/MainAutomationCoordinatorBridge.h"
#include "model/AutomationFlow.h"
#include "model/AutomationRun.h"
#include "model/Issue.h"
#include "session/SessionManager.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/CreateAgentSheet.h"
#include "ui/agents/CreateFlowSheet.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/agents/RunAgentPanelController.h"
#include "ui/agents/RunAgentPanelModel.h"
#include "ui/agents/RunAgentPanelView.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/KestoButton.h"
#include "ui/inspector/InspectorView.h"
#include "ui/planner/IssueDetailInspectorView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

// Gives each test a real git repository, a fake agent tool, the services a run needs and a main
// window on top of them. The shared instances of the session manager and the orchestrator are
// plain pointers to objects owned here, so they must be cleared before those objects go.
class AgentsRoadTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        repo = tempPath("repo");
        QDir().mkpath(repo);
        // A new worktree needs a commit to start from, so the repository gets an empty one. Name
        // and mail are passed on the command line and the branch is named, so git's settings on
        // the machine do not matter.
        for (const QStringList &arguments :
             { QStringList { "init", "-q", "-b", "main" },
               QStringList { "-c", "user.name=T", "-c", "user.email=t@t", "commit", "-q", "--allow-empty",
                             "-m", "first" } }) {
            QProcess git;
            git.setWorkingDirectory(repo);
            git.start(QStringLiteral("git"), arguments);
            ASSERT_TRUE(git.waitForFinished());
            ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
        }
        fakeTool = std::make_unique<FakeAgentTool>(homePath(), tempPath());
        // Put in place before the sessions and the window are made, so that a lookup through the
        // shared locator meets the fake tool and not an installed one.
        ToolLocator::setShared(fakeTool->locator());
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());
        orchestrator = std::make_unique<AutomatedAgentOrchestrator>();
        // The three objects know each other: the bridge gets the sessions and the orchestrator,
        // the orchestrator gets the bridge, and the sessions reach it through their environment
        // below.
        bridge = std::make_unique<MainAutomationCoordinatorBridge>(sessions.get(), orchestrator.get());
        orchestrator->setCoordinatorBridge(bridge.get());
        // The environment is a copy. One field is changed and the whole is set back, which keeps
        // its other values.
        SessionEnvironment environment = sessions->environment();
        environment.coordinator = bridge.get();
        sessions->setEnvironment(environment);
        AutomatedAgentOrchestrator::setShared(orchestrator.get());

        project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        project->setCreatedAt(QDateTime::currentDateTimeUtc());
        context().insert(project);
        // The project is saved before the window is built, so it is already stored when the
        // sidebar and the tool pages first load.
        context().save();
        window = std::make_unique<MainWindowController>(m_container, 1);
        // With no animation running, a page is in its final place when a test clicks on it.
        window->splitViewController()->setAnimationDuration(0);
        window->showWindow();
    }

    // Takes the objects down from the outside in: first the window that shows them, then the
    // sessions, which are closed while the bridge named in their environment still exists. Each
    // shared pointer is cleared before the object behind it is destroyed.
    void TearDown() override
    {
        window.reset();
        sessions->closeAll();
        AutomatedAgentOrchestrator::setShared(nullptr);
        bridge.reset();
        orchestrator.reset();
        SessionManager::setShared(nullptr);
        sessions.reset();
        // The fake tool itself lives on until the fixture is destroyed; here only the shared way
        // to its locator is withdrawn.
        ToolLocator::setShared(nullptr);
        AppStoreTest::TearDown();
    }

    QString repo;
    std::unique_ptr<FakeAgentTool> fakeTool;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<AutomatedAgentOrchestrator> orchestrator;
    // Made from plain pointers to the sessions and the orchestrator, so TearDown destroys it
    // before either of them.
    std::unique_ptr<MainAutomationCoordinatorBridge> bridge;
    std::unique_ptr<MainWindowController> window;
    store::Ref<Project> project;
};

namespace {

// The text of every user turn the fake tools read from their stdin, in order.
QStringList userTurns(const QList<QJsonObject> &entries)
{
    QStringList turns;
    for (const QJsonObject &entry : entries) {
        // The record also holds other events, such as the start of a tool, which carry no input
        // line.
        if (entry.value("event") != "stdin")
            continue;
        // The recorded line is JSON kept as text inside the entry, so it is parsed a second time.
        // A line that is not JSON gives an empty object, which the type check then skips.
        const QJsonObject line = QJsonDocument::fromJson(entry.value("line").toString().toUtf8()).object();
        if (line.value("type") != "user")
            continue;
        // A message's content is a list of parts, joined here with newlines. A part without text
        // adds an empty string, so its line break remains.
        QStringList parts;
        for (const QJsonValue &part : line.value("message").toObject().value("content").toArray())
            parts << part.toObject().value("text").toString();
        turns << parts.join(QLatin1Char('\n'));
    }
    return turns;
}

// Clicks the check box of a checkable row where the style draws it.
void clickCheckIndicator(QListWidget *list, QListWidgetItem *item)
{
    // The row has to be in view first, or the rectangle taken from it would lie outside the area
    // that can be clicked.
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(item);
    // Tells the style that the row has a check box and a text, as the place of the box is worked
    // out from what the row shows.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // Mouse events of an item view go to its viewport, and the rectangle above is in the
    // viewport's coordinates. A click on the text would select the row without changing its tick.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace

// Creates an agent through the sheet, opens it from the grid, renames it and saves. The file is
// named after the agent, so the rename must leave checker.md and no tester.md.
TEST_F(AgentsRoadTest, AnAgentIsCreatedAndEditedOnTheToolPage)
{
    MainSplitViewController *split = window->splitViewController();
    split->showTool(QStringLiteral("agents"));
    auto *page = qobject_cast<AgentsOverviewToolView *>(split->toolPage(QStringLiteral("agents")));
    ASSERT_TRUE(page);
    EXPECT_EQ(split->contentController(), page);
    // Both conditions are needed: before the first reload has begun the model is not loading
    // either, and the test would go on with an empty list.
    ASSERT_TRUE(waitUntil([&] { return page->model()->hasReloaded() && !page->model()->isLoading(); }));
    EXPECT_EQ(page->model()->projectPaths(), QList<QUrl> { QUrl::fromLocalFile(repo) })
        << "the sidebar's projects";

    page->header()->findChild<design::KestoButton *>("newAgent")->click();
    CreateAgentSheet *sheet = page->createSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->nameField(), "tester");
    sheet->createButton()->click();
    const QString file = homePath() + "/.claude/agents/tester.md";
    // The file is expected right after the click, without a wait. The model's list may follow
    // later, which is why the agent is then waited for.
    EXPECT_TRUE(QFileInfo::exists(file));
    store::Ref<AgentDefinition> tester;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &agent : page->model()->agents())
            if (agent->name() == "tester")
                tester = agent;
        return tester != nullptr;
    }));
    QListView *grid = page->grid();
    const auto &agents = page->model()->agents();
    // The grid shows the agents in the model's order, so the position in the list serves as the
    // row.
    const int row = int(std::find(agents.begin(), agents.end(), tester) - agents.begin());
    grid->scrollTo(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, 0)).center());
    ASSERT_EQ(page->model()->detail(), tester);
    // Selecting the old name first makes the typed text replace it; otherwise the name would
    // become a mix of the two.
    page->nameField()->selectAll();
    QTest::keyClicks(page->nameField(), "checker");
    page->header()->findChild<design::KestoButton *>("save")->click();
    EXPECT_FALSE(page->model()->saveError());
    // The save is done within the click, so the old file must be gone at once.
    EXPECT_FALSE(QFileInfo::exists(file));
    QFile renamed(homePath() + "/.claude/agents/checker.md");
    ASSERT_TRUE(renamed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(renamed.readAll().contains("name: checker"));
}

TEST_F(AgentsRoadTest, ARunStartedInAWorktreeHandsTheFirstPromptToTheCoordinator)
{
    // The scenario's single step waits on stdin for the text that opens a run's prompt, the same
    // opening that is checked at the end.
    fakeTool->writeScenario(
        QJsonObject { { "steps", QJsonArray { QJsonObject { { "waitStdin", "# Automation: " } } } } });
    // The flow belongs to the project that the issue is given below, and its name appears in the
    // first line of the prompt.
    auto flow = AutomationFlow::create(QStringLiteral("Build and test"), QString(), QStringLiteral("bolt"),
                                       QStringLiteral("#FF9500"), QString(), {}, std::nullopt, false, false,
                                       false, QStringLiteral("default"), DefinitionScope::project, project,
                                       QString(), true, false);
    context().insert(flow);
    auto issue
        = context().insert(store::make<Issue>(QStringLiteral("Fix login"), std::nullopt, IssueStatus::backlog,
                                              IssueType::bug, IssuePriority::none, 0, std::nullopt));
    issue->setProject(project);
    context().save();

    // What the issue inspector's "Run Agent" does: the panel over the window's context, and the
    // started workspace opened in the window when asked.
    MainSplitViewController *split = window->splitViewController();
    store::Ref<Workspace> started;
    // A QPointer becomes null when the panel is deleted, which lets the test see that the panel
    // goes away by itself after the start.
    QPointer<RunAgentPanelController> panel = RunAgentPanelController::open(
        issue, project, context(),
        [&](store::Ref<Workspace> workspace, store::Ref<AutomationRun>, bool open) {
            // Kept for the checks below. It is also the sign that the run has started, since it
            // stays null until this callback is called.
            started = workspace;
            if (open)
                split->showWorkspace(workspace);
        });
    ASSERT_TRUE(panel);
    RunAgentPanelView *view = panel->view();
    // The branch name is proposed from the issue's title: "Fix login" becomes "fix-login".
    EXPECT_EQ(view->branchField()->text(), "fix-login");
    // Left closed: the coordinator starts all the same.
    ASSERT_TRUE(view->openWorkspaceBox()->isChecked());
    // The box starts out ticked, so one click clears it. The model is checked next because the
    // tick has to reach it, not just the widget.
    view->openWorkspaceBox()->click();
    ASSERT_FALSE(view->model()->openWorkspace());
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    // A long limit, because git has to make the new worktree before the run is reported.
    ASSERT_TRUE(waitUntil([&] { return started != nullptr; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
    ASSERT_TRUE(started->worktreePath());
    // In a linked worktree .git is a file and not a folder, so the test only asks whether it
    // exists.
    EXPECT_TRUE(QFileInfo::exists(*started->worktreePath() + "/.git"));
    EXPECT_EQ(started->gitBranch(), "fix-login");
    EXPECT_EQ(issue->workspace(), started);
    // Takes the first chat of the workspace; the role checked next confirms that it is the
    // coordinator.
    store::Ref<Chat> coordinator = *started->chats().begin();
    EXPECT_EQ(coordinator->agentRoleRaw(), "coordinator");
    EXPECT_EQ(started->automationRuns().size(), 1u);
    // The bridge finds a run by its coordinator's chat, so the entry under this chat must hold the
    // id of the run just made.
    EXPECT_EQ(bridge->runByCoordinator().value(coordinator->id()),
              (*started->automationRuns().begin())->id());
    // The workspace was not opened, yet the coordinator's claude starts in the worktree and gets
    // the first prompt.
    EXPECT_NE(split->chatViewController() ? split->chatViewController()->currentChat() : nullptr,
              coordinator);
    // The tool's own record of its input is the proof that the prompt arrived, so it is read anew
    // on each round until a user turn appears.
    ASSERT_TRUE(waitUntil([&] { return !userTurns(fakeTool->recorded()).isEmpty(); }, 30000));
    const QStringList turns = userTurns(fakeTool->recorded());
    // Exactly one turn: the prompt must not be sent twice.
    ASSERT_EQ(turns.size(), 1);
    EXPECT_TRUE(turns.front().startsWith("# Automation: Build and test\n\n## Issue\n**Fix login**"));
    // value gives an empty default for a missing key, so this holds whether the chat has an empty
    // queue or no entry at all.
    EXPECT_TRUE(bridge->pendingOutbound().value(coordinator->id()).isEmpty());
    for (const QJsonObject &entry : fakeTool->recorded()) {
        if (entry.value("event") == "start") {
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link, in which case the tool could report another spelling of the same
            // folder.
            EXPECT_EQ(QDir(entry.value("cwd").toString()).canonicalPath(),
                      QDir(*started->worktreePath()).canonicalPath());
        }
    }
}

// Creates a flow, ticks an agent in its editor and saves, then checks the same choice in the file,
// in the stored flow and in the ticks on screen.
TEST_F(AgentsRoadTest, AFlowIsCreatedAndGivenAnAgentOnTheToolPage)
{
    // The agent is written before the page is first shown, so the load that is waited for below
    // finds it.
    const QString agentsFolder = homePath() + "/.claude/agents";
    QDir().mkpath(agentsFolder);
    QFile agentFile(agentsFolder + "/reviewer.md");
    ASSERT_TRUE(agentFile.open(QIODevice::WriteOnly));
    agentFile.write("---\nname: reviewer\ndescription: Reviews the change\n---\nReview it.\n");
    // Closing writes out the buffered bytes; until then the page could read an empty file.
    agentFile.close();

    MainSplitViewController *split = window->splitViewController();
    split->showTool(QStringLiteral("flows"));
    auto *page = qobject_cast<FlowsOverviewToolView *>(split->toolPage(QStringLiteral("flows")));
    ASSERT_TRUE(page);
    EXPECT_EQ(split->contentController(), page);
    // The page has two sources, the flows and the agents for its check list, so both loads must be
    // over.
    ASSERT_TRUE(waitUntil([&] {
        return page->model()->hasReloaded() && !page->model()->isLoading()
            && !page->model()->agentsService().isLoading();
    }));
    EXPECT_EQ(page->model()->projectPaths(), QList<QUrl> { QUrl::fromLocalFile(repo) })
        << "the sidebar's projects";

    page->header()->findChild<design::KestoButton *>("newFlow")->click();
    CreateFlowSheet *sheet = page->createSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->nameField(), "Ship it");
    sheet->createButton()->click();
    // The file takes the flow's name as typed, capital letter and space included.
    const QString file = homePath() + "/.claude/flows/Ship it.md";
    EXPECT_TRUE(QFileInfo::exists(file));
    store::Ref<AutomationFlow> shipIt;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &flow : page->model()->flows())
            if (flow->name() == "Ship it")
                shipIt = flow;
        return shipIt != nullptr;
    }));
    QListView *grid = page->grid();
    const auto &flows = page->model()->flows();
    // As with the agents, the flow's position in the model's list is its row in the grid.
    const int row = int(std::find(flows.begin(), flows.end(), shipIt) - flows.begin());
    grid->scrollTo(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, 0)).center());
    ASSERT_EQ(page->model()->detail(), shipIt);

    // The editor lists the agent as a checkable row; its tick makes the flow dirty.
    QListWidget *agents = page->agentList();
    QListWidgetItem *reviewer = nullptr;
    // The row is found by the agent name stored with it, not by the text it shows.
    for (int i = 0; i < agents->count(); ++i)
        if (agents->item(i)->data(FlowsOverviewToolView::agentNameRole).toString() == "reviewer")
            reviewer = agents->item(i);
    ASSERT_TRUE(reviewer) << "agents listed: " << agents->count();
    EXPECT_EQ(reviewer->checkState(), Qt::Unchecked);
    // A real click on the box instead of setCheckState, so the path from the mouse to the model is
    // tested as well.
    clickCheckIndicator(agents, reviewer);
    EXPECT_EQ(reviewer->checkState(), Qt::Checked);
    // The tick goes into the model's edit, which makes the flow dirty and brings up the Save
    // button.
    EXPECT_EQ(page->model()->edit().availableAgentNames, QStringList { "reviewer" });
    EXPECT_TRUE(page->model()->isDirty());

    auto *save = page->header()->findChild<design::KestoButton *>("save");
    ASSERT_TRUE(save->isVisible()) << "Save shows while the flow is dirty";
    save->click();
    EXPECT_FALSE(page->model()->saveError());
    EXPECT_FALSE(page->model()->isDirty());
    EXPECT_FALSE(save->isVisible());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    // The newlines on both sides make this match a whole line, so a longer list of agents would
    // not pass.
    EXPECT_TRUE(text.contains("\nagents: [reviewer]\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("name: Ship it")) << qPrintable(text);
    EXPECT_EQ(shipIt->availableAgentNames(), QStringList { "reviewer" });
    // The rows are fetched again instead of using the reviewer pointer, which would be left
    // hanging if the save had filled the list anew. The agent must be ticked and the other rows
    // not.
    for (int i = 0; i < agents->count(); ++i)
        EXPECT_EQ(agents->item(i)->checkState(),
                  agents->item(i)->data(FlowsOverviewToolView::agentNameRole) == "reviewer" ? Qt::Checked
                                                                                            : Qt::Unchecked)
            << "the ticks stay after the save";
}

// Starts the same kind of run from the inspector's own button and lets the window open the
// workspace. The panel is made by the application here, so the test has to find it and follow the
// run through the issue.
TEST_F(AgentsRoadTest, RunAgentFromTheIssueInspectorStartsTheCoordinatorInANewWorktree)
{
    fakeTool->writeScenario(
        QJsonObject { { "steps", QJsonArray { QJsonObject { { "waitStdin", "# Automation: " } } } } });
    auto flow = AutomationFlow::create(QStringLiteral("Build and test"), QString(), QStringLiteral("bolt"),
                                       QStringLiteral("#FF9500"), QString(), {}, std::nullopt, false, false,
                                       false, QStringLiteral("default"), DefinitionScope::project, project,
                                       QString(), true, false);
    context().insert(flow);
    auto issue
        = context().insert(store::make<Issue>(QStringLiteral("Fix login"), std::nullopt, IssueStatus::backlog,
                                              IssueType::bug, IssuePriority::none, 0, std::nullopt));
    issue->setProject(project);
    context().save();

    MainSplitViewController *split = window->splitViewController();
    split->showTool(QStringLiteral("planner"));
    split->selectPlannerIssue(issue);
    IssueDetailInspectorView *inspector = nullptr;
    // The inspector may appear some time after the issue is selected, so it is looked up again on
    // each round.
    ASSERT_TRUE(waitUntil([&] {
        inspector = split->inspectorView()->findChild<IssueDetailInspectorView *>();
        return inspector != nullptr;
    }));
    auto *runAgent = inspector->findChild<QAbstractButton *>(QStringLiteral("runAgent"));
    ASSERT_TRUE(runAgent);
    runAgent->click();
    QPointer<RunAgentPanelController> panel;
    ASSERT_TRUE(waitUntil([&] {
        // The panel is a window of its own and not a child of the inspector, so it is searched
        // among the application's top-level widgets. A hidden one does not count.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<RunAgentPanelController *>(top); found && found->isVisible())
                panel = found;
        return panel != nullptr;
    }));
    RunAgentPanelView *view = panel->view();
    EXPECT_EQ(view->branchField()->text(), "fix-login");
    // Sets the state outright, since a click would clear a box that is already ticked.
    view->openWorkspaceBox()->setChecked(true);
    QTest::mouseClick(view->startButton(), Qt::LeftButton);

    // The test has no callback of its own here; the workspace set on the issue is the sign that
    // the run has started.
    ASSERT_TRUE(waitUntil([&] { return issue->workspace() != nullptr; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
    const store::Ref<Workspace> started = issue->workspace();
    ASSERT_TRUE(started->worktreePath());
    EXPECT_TRUE(QFileInfo::exists(*started->worktreePath() + "/.git"));
    EXPECT_EQ(started->gitBranch(), "fix-login");
    // One chat and one run, so taking the first of each below leaves no doubt which is meant.
    ASSERT_EQ(started->chats().size(), 1u);
    store::Ref<Chat> coordinator = *started->chats().begin();
    EXPECT_EQ(coordinator->agentRoleRaw(), "coordinator");
    ASSERT_EQ(started->automationRuns().size(), 1u);

    // The window opens the workspace; its coordinator chat launches `claude` in the worktree,
    // which reads the run's first prompt as its first turn.
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::workspace);
    EXPECT_EQ(split->contentState().workspace, started);
    ASSERT_TRUE(waitUntil([&] { return !userTurns(fakeTool->recorded()).isEmpty(); }, 30000))
        << "the coordinator's tool was never started";
    const QString first = userTurns(fakeTool->recorded()).front();
    EXPECT_TRUE(first.startsWith("# Automation: Build and test\n\n## Issue\n**Fix login**"))
        << qPrintable(first);
    // Stricter than an empty queue: once the prompt is sent, the chat must have no entry left at
    // all.
    EXPECT_FALSE(bridge->pendingOutbound().contains(coordinator->id()));
    // Counts the launches, because both the run and the opened chat could start the coordinator's
    // tool. One start shows that they share a single process.
    int starts = 0;
    for (const QJsonObject &entry : fakeTool->recorded()) {
        if (entry.value("event") != "start")
            continue;
        ++starts;
        EXPECT_EQ(QFileInfo(entry.value("cwd").toString()).canonicalFilePath(),
                  QFileInfo(*started->worktreePath()).canonicalFilePath());
    }
    EXPECT_EQ(starts, 1);
}
