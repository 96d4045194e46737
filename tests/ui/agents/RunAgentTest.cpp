// The run-agent form and its start sequence: flows listed, names proposed, Start's guards, and a
// start against real git, a real store and the real orchestrator with a recording bridge.

#include "GitRepoFixture.h"

#include "automation/AutomatedAgentOrchestrator.h"
#include "model/AutomationFlow.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Issue.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "ui/agents/CoordinatorPrompt.h"
#include "ui/agents/RunAgentPanelController.h"
#include "ui/agents/RunAgentPanelModel.h"
#include "ui/agents/RunAgentPanelView.h"
#include "ui/sheets/SegmentedPicker.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Takes the coordinator bridge's place and keeps, in call order, each prompt with its chat id and
// the id of each registered run. An empty prompts list therefore tells a test that the
// orchestrator never got as far as sending anything. Releasing a chat is ignored, as these tests
// don't look at it.
class RecordingBridge : public AutomationCoordinatorBridge
{
public:
    void sendPrompt(const QString &prompt, const QUuid &chatId) override
    {
        prompts.append({ prompt, chatId });
    }
    void registerRun(const AutomationRun &run) override { registered.append(run.id()); }
    void releaseCoordinatorChat(const QUuid &) override { }

    QList<QPair<QString, QUuid>> prompts;
    QList<QUuid> registered;
};

// Builds a flow that the caller still has to insert into a context. The enum passed to create
// knows just project here, and every other text goes in as user, so the exact scope text is
// written afterwards.
store::Ref<AutomationFlow> makeFlow(const QString &name, const QString &scope,
                                    const store::Ref<Project> &project, bool openWorkspace = false)
{
    auto flow = AutomationFlow::create(
        name, QString(), QStringLiteral("bolt"), QStringLiteral("#FF9500"), QStringLiteral("coordinate"), {},
        std::nullopt, false, false, false, QStringLiteral("default"),
        scope == QLatin1String("project") ? DefinitionScope::project : DefinitionScope::user, project,
        QString(), openWorkspace, false);
    // Overwrites the scope that create derived from the enum. Without this, a text such as "team"
    // would be stored as user and the listing test could not show how an unknown scope is treated.
    flow->setScopeRaw(scope);
    return flow;
}

// Gives each test a git repository with one commit, a store holding one project, one issue and one
// flow that opens its workspace, and an orchestrator whose prompts end in m_bridge. Tests change
// these records freely, because SetUp builds them anew for each one.
class RunAgentTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        m_container = openModelContainer().container;
        m_orchestrator = std::make_unique<AutomatedAgentOrchestrator>();
        // The bridge is attached before the orchestrator becomes the shared one. The panel model
        // gets no orchestrator in its constructor, so a start reaches this instance through the
        // shared pointer.
        m_orchestrator->setCoordinatorBridge(&m_bridge);
        AutomatedAgentOrchestrator::setShared(m_orchestrator.get());
        repo = makeRepo(QStringLiteral("repo"));
        // A new worktree branch needs a commit to start from, and the worktree test looks for this
        // file in the new folder.
        commitFile(repo, QStringLiteral("README.md"), "hello\n");
        project
            = context().insert(store::make<Project>(QStringLiteral("Demo"), QUrl::fromLocalFile(repo), 0));
        issue = context().insert(store::make<Issue>(QStringLiteral("Fix: Login fails (500)!"), std::nullopt,
                                                    IssueStatus::backlog, IssueType::bug, IssuePriority::none,
                                                    0, std::nullopt));
        issue->setProject(project);
        flow = context().insert(
            makeFlow(QStringLiteral("Build and test"), QStringLiteral("user"), nullptr, true));
        context().save();
    }
    void TearDown() override
    {
        // The shared pointer is a plain one, so it is cleared before the orchestrator it points to
        // is destroyed. The record references go next, and the container that holds their store
        // goes last.
        AutomatedAgentOrchestrator::setShared(nullptr);
        m_orchestrator.reset();
        flow.reset();
        issue.reset();
        project.reset();
        m_container.reset();
        GitRepoTest::TearDown();
    }
    store::ModelContext &context() { return m_container->mainContext(); }

    // A model whose start has run to its end.
    std::unique_ptr<RunAgentPanelModel> startWith(WorkspaceCreationMode mode, const QString &branch = {})
    {
        auto model = std::make_unique<RunAgentPanelModel>(issue, project, context());
        // Loading selects the first flow and proposes both names, so it comes before the other
        // settings; a branch given by the caller then replaces the proposed one. With an empty
        // argument the proposal stays and is what the start uses.
        model->loadFlows();
        model->setCreationMode(mode);
        if (!branch.isEmpty())
            model->setBranchName(branch);
        model->start();
        // The start goes on in the event loop after start() returns. A timeout is recorded as a
        // failure without ending the helper, so the caller still gets its model.
        EXPECT_TRUE(waitUntil([&] { return !model->isStarting(); }, 30000));
        return model;
    }
    // Fetches again on each call, so a workspace that a failed start had left behind would show up
    // here.
    std::vector<store::Ref<Workspace>> workspaces() { return context().fetch<Workspace>(); }

    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<AutomatedAgentOrchestrator> m_orchestrator;
    // The orchestrator holds this object's address. Members are destroyed in reverse order, so
    // this one goes before m_orchestrator would, which is why TearDown resets the orchestrator
    // itself.
    RecordingBridge m_bridge;
    QString repo;
    store::Ref<Project> project;
    store::Ref<Issue> issue;
    store::Ref<AutomationFlow> flow;
};

// Letters and digits of any script are kept in lower case, each run of other characters becomes
// one hyphen, and hyphens at both ends are dropped before the result is cut to 48 characters. For
// 47 b's followed by " cd" the slug is first 50 characters long, and the cut leaves the 47 b's and
// the hyphen.
TEST(RunAgentPure, BranchSlugs)
{
    const struct {
        QString title;
        QString slug;
    } cases[] = {
        { QStringLiteral("Fix: Login fails (500)!"), QStringLiteral("fix-login-fails-500") },
        { QStringLiteral("Ünïcode – Straße"), QStringLiteral("ünïcode-straße") },
        { QString(60, QLatin1Char('a')), QString(48, QLatin1Char('a')) },
        { QStringLiteral("--- !!! ---"), QString() },
        { QString(), QString() },
        { QStringLiteral("  Leading and trailing  "), QStringLiteral("leading-and-trailing") },
        // A cut that ends on a hyphen keeps it.
        { QString(47, QLatin1Char('b')) + QStringLiteral(" cd"),
          QString(47, QLatin1Char('b')) + QStringLiteral("-") },
        { QStringLiteral("日本語 テスト"), QStringLiteral("日本語-テスト") },
    };
    for (const auto &c : cases) {
        // Names the title in the failure text, since all cases share the one check below.
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(RunAgentPanelModel::branchSlug(c.title), c.slug);
    }
}

// Checks the prompt's fixed frame line by line for each creation mode. A null and an empty
// description both give 30 lines; a real one adds a blank line and its own text, which makes 32.
// The new-branch and current-branch modes share one environment line, because both work in the
// project's checkout.
TEST(RunAgentPure, CoordinatorPrompt)
{
    // Neither the issue nor the flow is put into a store: the prompt is built from their fields
    // alone.
    Issue issue(QStringLiteral("Fix login"), std::nullopt, IssueStatus::backlog, IssueType::bug,
                IssuePriority::none, 0, std::nullopt);
    AutomationFlow flow(QStringLiteral("Build and test"), QString(), QString(), QString(),
                        QStringLiteral("own body"), {}, std::nullopt, false, false, false, QString(),
                        DefinitionScope::user, QString(), false, false);
    const struct {
        std::optional<QString> description;
        WorkspaceCreationMode mode;
        int lines;
        QString environment;
    } cases[] = {
        { std::nullopt, WorkspaceCreationMode::worktree, 30,
          "- Running in an isolated git worktree for this run." },
        { QString(), WorkspaceCreationMode::simple, 30,
          "- Running in the project's current checkout (changes apply in place)." },
        { QStringLiteral("It fails."), WorkspaceCreationMode::newBranch, 32,
          "- Running in the project's current checkout (changes apply in place)." },
    };
    for (const auto &c : cases) {
        issue.setDescriptionText(c.description);
        const QString prompt = buildCoordinatorPrompt(issue, flow, c.mode);
        const QStringList lines = prompt.split(QLatin1Char('\n'));
        // Stops the test on a wrong count, since the checks below read lines by position.
        ASSERT_EQ(lines.size(), c.lines) << prompt.toStdString();
        EXPECT_EQ(lines.mid(0, 4),
                  (QStringList { "# Automation: Build and test", "", "## Issue", "**Fix login**" }));
        if (c.lines == 32) {
            EXPECT_EQ(lines.mid(4, 2), (QStringList { "", "It fails." }));
        }
        EXPECT_TRUE(lines.contains(c.environment));
        EXPECT_TRUE(lines.contains("    [CORVANE:READY_FOR_VALIDATION]"));
        EXPECT_TRUE(lines.contains("    [CORVANE:REVIEW_FEEDBACK=single-line feedback]"));
        // The prompt ends with a blank line and "Begin.", so the third line from the end is the
        // last one of the marker block.
        EXPECT_EQ(lines.at(lines.size() - 3), "    [CORVANE:REVIEW_FEEDBACK_END]");
        EXPECT_TRUE(prompt.endsWith("\n\nBegin."));
        // The flow's own body text must not leak into the coordinator's prompt, although the flow
        // carries one.
        EXPECT_FALSE(prompt.contains("own body"));
    }
}

TEST_F(RunAgentTest, FlowsListedProjectFirstThenPlainOrderAndFirstPreselected)
{
    // Takes the fixture's flow away so that the expected list holds just the flows made below.
    context().remove(flow);
    auto other = context().insert(
        store::make<Project>(QStringLiteral("Other"), QUrl::fromLocalFile(tempPath("o")), 1));
    context().insert(makeFlow(QStringLiteral("Zeta"), QStringLiteral("user"), nullptr));
    context().insert(makeFlow(QStringLiteral("alpha"), QStringLiteral("user"), nullptr));
    context().insert(makeFlow(QStringLiteral("Beta"), QStringLiteral("project"), project, true));
    // Foreign belongs to another project and Orphan claims project scope without having a project,
    // so both are left out. Gamma's unknown scope is no reason to hide it: it is listed among the
    // general flows.
    context().insert(makeFlow(QStringLiteral("Foreign"), QStringLiteral("project"), other));
    context().insert(makeFlow(QStringLiteral("Orphan"), QStringLiteral("project"), nullptr));
    context().insert(makeFlow(QStringLiteral("Gamma"), QStringLiteral("team"), nullptr));
    context().save();

    RunAgentPanelModel model(issue, project, context());
    model.loadFlows();
    QStringList names;
    for (const auto &f : model.flows())
        names << f->name();
    // The project's own flow leads. The others follow in plain character order, where capitals
    // come before small letters, so Zeta stands ahead of alpha.
    EXPECT_EQ(names, (QStringList { "Beta", "Gamma", "Zeta", "alpha" }));
    ASSERT_TRUE(model.selectedFlow());
    EXPECT_EQ(model.selectedFlow()->name(), "Beta");
    EXPECT_TRUE(model.openWorkspace());
    // Names come from the title, once; typed names stay on the next load.
    EXPECT_EQ(model.workspaceName(), issue->title());
    EXPECT_EQ(model.branchName(), "fix-login-fails-500");
    model.setWorkspaceName(QStringLiteral("mine"));
    // Index 2 is Zeta, which was made without the open-workspace default. Selecting it replaces
    // the value that Beta had set.
    model.selectFlow(model.flows()[2]);
    EXPECT_FALSE(model.openWorkspace());
    // A second load selects the first flow again, so Zeta's selection is lost, but it leaves the
    // typed workspace name alone.
    model.loadFlows();
    EXPECT_EQ(model.workspaceName(), "mine");
    EXPECT_EQ(model.selectedFlow()->name(), "Beta");
}

TEST_F(RunAgentTest, CanStartNeedsAFlowAndNames)
{
    // No flows are loaded here, so nothing is selected and no names are proposed.
    RunAgentPanelModel empty(issue, project, context());
    EXPECT_FALSE(empty.canStart()) << "no flow selected";
    // The branch counts just where the mode creates one, so the current-branch cases start with an
    // empty branch. Spaces and tabs are trimmed before the check, which makes " \t " an empty
    // name, while "\n" passes as a name.
    const struct {
        WorkspaceCreationMode mode;
        QString workspace;
        QString branch;
        bool canStart;
    } cases[] = {
        { WorkspaceCreationMode::worktree, "ws", "b", true },
        { WorkspaceCreationMode::worktree, " \t ", "b", false },
        { WorkspaceCreationMode::worktree, "ws", "  ", false },
        { WorkspaceCreationMode::simple, "ws", "", true },
        { WorkspaceCreationMode::simple, "\n", "", true }, // line breaks are not trimmed
        { WorkspaceCreationMode::simple, "   ", "", false },
    };
    for (const auto &c : cases) {
        // Each case gets its own model, so no name or mode carries over. The names are set after
        // loading, because loading fills them from the issue's title.
        RunAgentPanelModel model(issue, project, context());
        model.loadFlows();
        model.setCreationMode(c.mode);
        model.setWorkspaceName(c.workspace);
        model.setBranchName(c.branch);
        EXPECT_EQ(model.canStart(), c.canStart) << c.workspace.toStdString() << "/" << c.branch.toStdString();
    }
}

TEST_F(RunAgentTest, TheLatestUnfinishedRunIsSuperseded)
{
    auto ws = context().insert(
        store::make<Workspace>(QUuid::createUuid(), QStringLiteral("old"), QDateTime::currentDateTimeUtc(),
                               QDateTime::currentDateTimeUtc(), 0, WorkspacePlanStatus::inProgress,
                               std::nullopt, false, std::nullopt, std::nullopt));
    ws->setProject(project);
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    // Adds a run to the workspace with a chosen start time, so the order of the dates doesn't
    // depend on how fast the test runs. A raw text, when given, replaces the stored status and can
    // be one that the enum doesn't know.
    auto addRun = [&](AutomationRunStatus status, const QDateTime &startedAt, const QString &raw = {}) {
        auto run = AutomationRun::create(ws, std::nullopt, QUuid::createUuid(), QStringLiteral("f"),
                                         QString(), WorkspaceCreationMode::simple, status, status);
        context().insert(run);
        run->setStartedAt(startedAt);
        if (!raw.isEmpty())
            run->setStatusRaw(raw);
        return run;
    };
    auto review = addRun(AutomationRunStatus::awaitingUserReview, t0.addSecs(50));
    auto done = addRun(AutomationRunStatus::done, t0.addSecs(40));
    // A run that awaits the user's review counts as finished here, just as a done one does,
    // although both have the latest dates of all the runs.
    EXPECT_FALSE(RunAgentPanelModel::activeRun(*ws)) << "only finished runs";
    auto first = addRun(AutomationRunStatus::reviewing, t0.addSecs(10));
    auto second = addRun(AutomationRunStatus::implementing, t0.addSecs(10));
    // Both runs start at t0 + 10 s. A later run has to be strictly newer to win, so the first one
    // stays.
    EXPECT_EQ(RunAgentPanelModel::activeRun(*ws), first) << "equal dates: the first in the list";
    // At t0 + 20 s this run is newer than the two at t0 + 10 s. Its unknown status reads as idle,
    // which is unfinished, so it becomes the active one.
    auto unknown = addRun(AutomationRunStatus::idle, t0.addSecs(20), QStringLiteral("mystery"));
    EXPECT_EQ(RunAgentPanelModel::activeRun(*ws), unknown) << "unknown text reads as idle";
    context().save();

    // Blocks the one run that activeRun names. The older unfinished run keeps its status, so a
    // single call does not clear every unfinished run of a workspace.
    RunAgentPanelModel::supersedeActiveRun(*ws, context(), *m_orchestrator);
    EXPECT_EQ(unknown->status(), AutomationRunStatus::blocked);
    EXPECT_EQ(unknown->failureReason(), "Superseded by new automation run");
    EXPECT_EQ(first->status(), AutomationRunStatus::reviewing);
    EXPECT_EQ(done->status(), AutomationRunStatus::done);
    EXPECT_EQ(review->status(), AutomationRunStatus::awaitingUserReview);
}

TEST_F(RunAgentTest, StartOnTheCurrentBranchRunsNoGit)
{
    auto model = startWith(WorkspaceCreationMode::simple);
    ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    const auto all = workspaces();
    ASSERT_EQ(all.size(), 1u);
    const auto ws = all.front();
    EXPECT_EQ(ws->name(), issue->title());
    // The workspace records no branch in this mode, although the form had proposed one from the
    // title.
    EXPECT_FALSE(ws->gitBranch());
    EXPECT_FALSE(ws->usesWorktree());
    // The project had no workspace before, so numbering begins at 0.
    EXPECT_EQ(ws->sortOrder(), 0);
    // The link is checked from both ends, as the issue and the workspace each hold a reference to
    // the other.
    EXPECT_EQ(issue->workspace(), ws);
    EXPECT_EQ(ws->issue(), issue);
    ASSERT_EQ(ws->chats().size(), 1u);
    const auto chat = *ws->chats().begin();
    EXPECT_EQ(chat->name(), "Coordinator");
    EXPECT_EQ(chat->agentRoleRaw(), "coordinator");
    EXPECT_EQ(chat->activityDays().size(), 1u);
    EXPECT_EQ(ws->automationRuns().size(), 1u);
    // Git prints one line per worktree and counts the main checkout as one, so a single line means
    // that none was added.
    EXPECT_EQ(git(repo, { "worktree", "list" }).split('\n', Qt::SkipEmptyParts).size(), 1);
    ASSERT_EQ(m_bridge.prompts.size(), 1);
    EXPECT_TRUE(m_bridge.prompts[0].first.contains("- Running in the project's current checkout"));
}

TEST_F(RunAgentTest, StartInAWorktreeNamesItsFolderAfterTheWorkspace)
{
    auto model = std::make_unique<RunAgentPanelModel>(issue, project, context());
    QList<std::tuple<store::Ref<Workspace>, store::Ref<AutomationRun>, bool>> calls;
    // Connected before the start so that the signal can't be missed. The list keeps each emission,
    // which lets the test count them.
    QObject::connect(model.get(), &RunAgentPanelModel::started, [&](auto ws, auto run, bool open) {
        calls.append({ ws, run, open });
    });
    model->loadFlows();
    // The spaces around the name are trimmed before git sees it: the workspace and the checked-out
    // branch below are both plain "fix-login".
    model->setBranchName(QStringLiteral("  fix-login "));
    model->start();
    // The model is still starting, so this call has to be ignored. One signal, one workspace and
    // one run at the end prove it.
    model->start(); // a second press while starting
    ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }, 30000));
    ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    ASSERT_EQ(calls.size(), 1);
    const auto &[ws, run, open] = calls.front();
    EXPECT_TRUE(open) << "the flow's default";
    EXPECT_EQ(workspaces().size(), 1u);
    EXPECT_EQ(context().fetch<AutomationRun>().size(), 1u);
    EXPECT_EQ(ws->gitBranch(), "fix-login");
    EXPECT_TRUE(ws->usesWorktree());
    // The folder is named after the workspace's id, in capitals and without braces, and not after
    // its title. Two workspaces with the same title thus never share a folder.
    const QString folder
        = AppPaths::applicationSupport() + "/worktrees/" + ws->id().toString(QUuid::WithoutBraces).toUpper();
    // Both paths are normalised first, so a doubled or trailing slash makes no difference.
    EXPECT_EQ(QDir::cleanPath(ws->worktreePath().value_or(QString())), QDir::cleanPath(folder));
    EXPECT_TRUE(QFileInfo::exists(folder + "/README.md"));
    EXPECT_EQ(git(folder, { "rev-parse", "--abbrev-ref", "HEAD" }).trimmed(), "fix-login");
    const auto chat = *ws->chats().begin();
    // The chat carries the branch name but not the worktree flag; that flag is set on the
    // workspace alone.
    EXPECT_EQ(chat->gitBranch(), "fix-login");
    EXPECT_FALSE(chat->usesWorktree());
    EXPECT_EQ(run->workspace(), ws);
    ASSERT_EQ(m_bridge.prompts.size(), 1);
    EXPECT_TRUE(m_bridge.prompts[0].first.startsWith(
        "# Automation: Build and test\n\n## Issue\n**Fix: Login fails (500)!**"));
    EXPECT_EQ(m_bridge.prompts[0].second, chat->id());
    // The run is still in the orchestrator's table of active runs after the start, along with the
    // limits it was given.
    EXPECT_EQ(m_orchestrator->activeRuns().value(run->id()).caps,
              (AutomationRunCaps { 8, 2000000, 25.0, 3600.0 }));
}

TEST_F(RunAgentTest, AnExistingBranchFailsTheStartAndChangesNothing)
{
    // The branch exists but is not checked out, so creating a new branch with this name is what
    // git refuses.
    git(repo, { "branch", "taken" });
    // A previous workspace with a running run stays as it was.
    auto old = context().insert(
        store::make<Workspace>(QUuid::createUuid(), QStringLiteral("old"), QDateTime::currentDateTimeUtc(),
                               QDateTime::currentDateTimeUtc(), 0, WorkspacePlanStatus::inProgress,
                               std::nullopt, false, std::nullopt, std::nullopt));
    old->setProject(project);
    // The link is set from both sides, as a finished start would have left it.
    old->setIssue(issue);
    issue->setWorkspace(old);
    auto running = AutomationRun::create(
        old, issue->id(), QUuid::createUuid(), QStringLiteral("f"), QString(), WorkspaceCreationMode::simple,
        AutomationRunStatus::implementing, AutomationRunStatus::implementing);
    context().insert(running);
    context().save();

    auto model = startWith(WorkspaceCreationMode::worktree, QStringLiteral("taken"));
    // The message joins the form's own prefix to git's text, so the user can read the cause.
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->startsWith("Failed to start run: "));
    EXPECT_TRUE(model->errorMessage()->contains("already exists")) << model->errorMessage()->toStdString();
    EXPECT_EQ(workspaces().size(), 1u);
    EXPECT_FALSE(old->isArchived());
    EXPECT_EQ(issue->workspace(), old);
    // The old run may be superseded and the old workspace archived only by a start that succeeds.
    // Giving them up before git has answered would cost the user a running agent for nothing.
    EXPECT_EQ(running->status(), AutomationRunStatus::implementing);
    EXPECT_TRUE(m_bridge.prompts.isEmpty());
    EXPECT_FALSE(model->isStarting());
    EXPECT_TRUE(model->canStart()) << "the form is editable again";
}

TEST_F(RunAgentTest, AFolderThatIsNotARepositoryFailsTheWorktreeStart)
{
    project->setPath(QUrl::fromLocalFile(tempPath("plain")));
    // The folder is made, so the start fails because it is no repository and not because the path
    // is missing.
    QDir().mkpath(tempPath("plain"));
    auto model = startWith(WorkspaceCreationMode::worktree);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->startsWith("Failed to start run: "));
    // A workspace record without a checkout must not stay behind.
    EXPECT_TRUE(workspaces().empty());
}

TEST_F(RunAgentTest, APreviousWorkspaceIsRetiredKeepingItsUncommittedWork)
{
    // The previous start made a worktree workspace, and its agent left work behind.
    auto first = startWith(WorkspaceCreationMode::worktree, QStringLiteral("first"));
    ASSERT_FALSE(first->errorMessage());
    const auto old = issue->workspace();
    ASSERT_TRUE(old);
    // Adds a finished run next to the one the start made, so the retirement has one run to block
    // and one to leave as it is.
    auto done = AutomationRun::create(old, issue->id(), QUuid::createUuid(), QStringLiteral("f"), QString(),
                                      WorkspaceCreationMode::worktree, AutomationRunStatus::done,
                                      AutomationRunStatus::done);
    context().insert(done);
    // The run that the first start made comes first in the list; the finished one was added after
    // it.
    const auto implementing = *old->automationRuns().begin();
    m_orchestrator->transition(implementing, AutomationRunStatus::implementing, context());
    const QString oldFolder = *old->worktreePath();
    // The file is untracked, and git refuses to remove a worktree with such a file unless it is
    // forced to. The folder must therefore outlive the archiving.
    writeFile(oldFolder, QStringLiteral("work.txt"), "unsaved work\n");
    // Other workspaces of the project: sort orders 0, 3 and 7.
    old->setSortOrder(3);
    for (qint64 order : { 0, 7 }) {
        auto ws = context().insert(
            store::make<Workspace>(QUuid::createUuid(), QStringLiteral("w"), QDateTime::currentDateTimeUtc(),
                                   QDateTime::currentDateTimeUtc(), order, WorkspacePlanStatus::inProgress,
                                   std::nullopt, false, std::nullopt, std::nullopt));
        ws->setProject(project);
    }
    context().save();

    // Retires the old workspace as part of the new start: its unfinished run is blocked with a
    // reason, the workspace is archived, and the issue moves to the new one.
    auto second = startWith(WorkspaceCreationMode::worktree, QStringLiteral("second"));
    ASSERT_FALSE(second->errorMessage()) << second->errorMessage()->toStdString();
    EXPECT_EQ(implementing->status(), AutomationRunStatus::blocked);
    EXPECT_EQ(implementing->failureReason(), "Superseded by new automation run");
    EXPECT_EQ(done->status(), AutomationRunStatus::done);
    EXPECT_FALSE(done->failureReason());
    EXPECT_TRUE(old->isArchived());
    EXPECT_TRUE(QFileInfo::exists(oldFolder + "/work.txt")) << "uncommitted work is never discarded";
    const auto fresh = issue->workspace();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old);
    // One more than the highest order in use, 7 + 1 = 8. Counting the three workspaces would give
    // 3, which is already taken.
    EXPECT_EQ(fresh->sortOrder(), 8);
    EXPECT_EQ(fresh->gitBranch(), "second");
}

// Archiving keeps a run's branch, so a re-run of the issue is offered the next free name and
// starts with it, twice over.
TEST_F(RunAgentTest, ARerunIsOfferedABranchNameNoEarlierRunTook)
{
    const QString slug = RunAgentPanelModel::branchSlug(issue->title());
    // Each pass leaves its branch in the repository, so the model of the next pass finds one more
    // name taken: first the plain slug, then the one ending in -2.
    for (const QString &expected : { slug, slug + "-2", slug + "-3" }) {
        // No branch is passed, so the name the form proposed is the one that git is given.
        auto model = startWith(WorkspaceCreationMode::worktree);
        ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
        EXPECT_EQ(model->branchName(), expected);
        ASSERT_TRUE(issue->workspace());
        EXPECT_EQ(issue->workspace()->gitBranch(), expected);
    }
}

TEST_F(RunAgentTest, AFailedSaveStopsTheStartAndTakesItsRecordsBack)
{
    // The two triggers fail the start at different depths. The first refuses the workspace's own
    // row; the second lets the new records be saved and refuses the later update of the issue, so
    // saved rows have to be deleted again.
    const struct {
        const char *trigger;
        QString table;
    } cases[] = {
        { "BEFORE INSERT", Workspace::schemaEntity().table }, // the first save
        { "BEFORE UPDATE", Issue::schemaEntity().table }, // the save that links the issue
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trigger);
        const QString trigger = QStringLiteral("refuse%1").arg(n);
        {
            // Uses a second connection to the store's file. The inner block closes it before the
            // start, so it holds no lock that could fail the save for another reason.
            SQLite::Database db(m_container->storePath().toStdString(), SQLite::OPEN_READWRITE);
            // ABORT undoes the refused statement and passes on the text 'refused', which the error
            // message is searched for below.
            db.exec(QStringLiteral("CREATE TRIGGER %1 %2 ON \"%3\" BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(trigger, c.trigger, c.table)
                        .toStdString());
        }
        // The number goes up after the trigger has been named, so each case has its own trigger
        // and its own branch.
        const QString branch = QStringLiteral("attempt-%1").arg(n++);
        auto model = startWith(WorkspaceCreationMode::worktree, branch);
        ASSERT_TRUE(model->errorMessage());
        EXPECT_TRUE(model->errorMessage()->startsWith("Failed to start run: "));
        EXPECT_TRUE(model->errorMessage()->contains("refused")) << model->errorMessage()->toStdString();
        EXPECT_TRUE(workspaces().empty());
        EXPECT_TRUE(context().fetch<Chat>().empty());
        EXPECT_FALSE(issue->workspace());
        EXPECT_TRUE(context().fetch<AutomationRun>().empty());
        EXPECT_TRUE(m_bridge.prompts.isEmpty()) << "the orchestrator is never called";
        // The new worktree and its branch go again, so the same start can be tried once more.
        EXPECT_EQ(git(repo, { "worktree", "list" }).split('\n', Qt::SkipEmptyParts).size(), 1);
        // With --verify, rev-parse exits with zero just when the reference exists, so any other
        // code means that the branch was deleted.
        EXPECT_NE(gitStatus(repo, { "rev-parse", "--verify", "--quiet", "refs/heads/" + branch }), 0);
        {
            // Without this, the first trigger would also refuse the second case, which would then
            // never reach the save it is meant to test.
            SQLite::Database db(m_container->storePath().toStdString(), SQLite::OPEN_READWRITE);
            db.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger).toStdString());
        }
    }
}

TEST_F(RunAgentTest, ThePanelWindowOpensFloatingAndCentredAndClosesQuietly)
{
    // An empty title leaves both proposed names empty, which the title bar and the Start button
    // show below.
    issue->setTitle(QString());
    int calls = 0;
    // A QPointer turns null when its object is deleted, which is how the test sees that a closed
    // panel is really gone.
    QPointer<RunAgentPanelController> first
        = RunAgentPanelController::open(issue, project, context(), [&](auto, auto, bool) { ++calls; });
    QPointer<RunAgentPanelController> second
        = RunAgentPanelController::open(issue, project, context(), [&](auto, auto, bool) { ++calls; });
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data()) << "every request makes a new panel";
    EXPECT_EQ(first->windowTitle(), QString::fromUtf8("Run Agent \u2014 "));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(460, 520));
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "not resizable";
    EXPECT_TRUE(first->windowFlags() & Qt::Tool);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    // Both panels are centred by the same rule, so a second one lies exactly over the first and is
    // not shifted.
    EXPECT_EQ(first->pos(), second->pos());
    // Shown: the form has loaded its flows and names.
    EXPECT_EQ(first->model()->flows().size(), 1u);
    EXPECT_TRUE(first->model()->branchName().isEmpty()) << "an empty title gives no branch";
    // With no workspace name and no branch the model can't start, and the button follows the
    // model.
    EXPECT_FALSE(first->view()->startButton()->isEnabled());

    // The close button and Cancel call nothing and the panels go.
    first->close();
    QTest::keyClick(second->view(), Qt::Key_Escape);
    // Closing may delete the panel in a later pass of the event loop, so the test waits for both
    // pointers to turn null.
    EXPECT_TRUE(waitUntil([&] { return first.isNull() && second.isNull(); }));
    EXPECT_EQ(calls, 0);
}

// Eight flows: every row keeps its height and the list scrolls to the last one.
TEST_F(RunAgentTest, ManyFlowsScrollAndKeepTheirRowsReadable)
{
    // These seven and the fixture's own flow make the eight rows expected below.
    for (int i = 0; i < 7; ++i)
        context().insert(makeFlow(QStringLiteral("Flow %1").arg(i), QStringLiteral("user"), nullptr, false));
    context().save();
    QPointer<RunAgentPanelController> panel
        = RunAgentPanelController::open(issue, project, context(), [](auto, auto, bool) {});
    ASSERT_TRUE(panel);
    RunAgentPanelView *view = panel->view();
    const QList<QWidget *> rows = view->flowRows();
    ASSERT_EQ(rows.size(), 8);
    // The rows have no height until the layout has run, so the measurements wait for it.
    EXPECT_TRUE(waitUntil([&] { return rows.last()->height() > 0; }));
    // A layout short of space could squeeze the rows; at their size hint or above, the names stay
    // readable.
    for (QWidget *row : rows)
        EXPECT_GE(row->height(), row->sizeHint().height());
    QScrollBar *bar = view->flowScroll()->verticalScrollBar();
    // A maximum above zero means that the rows together are taller than the visible area.
    EXPECT_GT(bar->maximum(), 0);
    view->flowScroll()->ensureWidgetVisible(rows.last());
    EXPECT_EQ(bar->value(), bar->maximum());
    panel->close();
}

TEST_F(RunAgentTest, TheFormFollowsItsModelAndReturnStarts)
{
    // The fixture's "Build and test" sorts ahead of "Other", so row 0 is the selected flow and row
    // 1 is this one, without the open-workspace default.
    context().insert(makeFlow(QStringLiteral("Other"), QStringLiteral("user"), nullptr, false));
    context().save();
    QList<QString> order;
    QPointer<RunAgentPanelController> panel
        = RunAgentPanelController::open(issue, project, context(), [&](auto workspace, auto run, bool open) {
              order << QStringLiteral("callback");
              EXPECT_TRUE(workspace);
              EXPECT_TRUE(run);
              EXPECT_FALSE(open);
              // The lambda captures panel by reference and runs after open has returned, so the
              // pointer is set by then. If the panel closed first, the opener would lose its
              // parent window before it could act.
              EXPECT_TRUE(panel && panel->isVisible())
                  << "the opener hears of the run before the panel closes";
          });
    RunAgentPanelView *view = panel->view();
    const QList<QWidget *> rows = view->flowRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(view->model()->selectedFlow(), flow);
    EXPECT_TRUE(view->openWorkspaceBox()->isChecked());
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(view->model()->selectedFlow()->name(), "Other");
    EXPECT_FALSE(view->openWorkspaceBox()->isChecked()) << "the flow's own default";

    // Current branch: no Branch row, other explanation, only a workspace name needed.
    EXPECT_TRUE(view->branchField()->isVisibleTo(view));
    // Leaves a single space in the field. It is trimmed away, so the branch counts as missing and
    // Start is disabled.
    view->branchField()->clear();
    QTest::keyClicks(view->branchField(), " ");
    EXPECT_FALSE(view->startButton()->isEnabled());
    // Index 1 is the current-branch mode. The branch is still blank, but it no longer counts, so
    // Start is enabled again.
    view->modePicker()->activated(1);
    EXPECT_FALSE(view->branchField()->isVisibleTo(view));
    EXPECT_TRUE(view->startButton()->isEnabled());

    QTest::keyClick(view->workspaceField(), Qt::Key_Return);
    // Read straight after the key press, before the event loop runs on: the form has to show the
    // starting state at once.
    EXPECT_TRUE(view->model()->isStarting());
    EXPECT_EQ(view->startButton()->text(), QString::fromUtf8("Starting\u2026"));
    EXPECT_FALSE(view->startButton()->isEnabled());
    // The panel closes and deletes itself after a successful start, so from here on view and rows
    // must not be touched.
    ASSERT_TRUE(waitUntil([&] { return panel.isNull(); }, 30000));
    EXPECT_EQ(order, QList<QString> { "callback" });
    EXPECT_EQ(workspaces().size(), 1u);
}

TEST_F(RunAgentTest, AFailedStartStaysOpenWithTheMessage)
{
    git(repo, { "branch", "taken" });
    // The opener must hear nothing of a start that failed, so any call fails the test.
    QPointer<RunAgentPanelController> panel
        = RunAgentPanelController::open(issue, project, context(), [](auto, auto, bool) { FAIL(); });
    RunAgentPanelView *view = panel->view();
    // Selects the proposed name so that the typed one replaces it and is not added to it.
    view->branchField()->selectAll();
    QTest::keyClicks(view->branchField(), "taken");
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->model()->isStarting(); }, 30000));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(view->errorLabel()->isHidden());
    EXPECT_TRUE(view->errorLabel()->text().startsWith("Failed to start run: "));
    EXPECT_EQ(view->startButton()->text(), "Start");
    // A failed start leaves the panel open, and it still refers to the test's records and context.
    // It is deleted here, before TearDown releases them.
    delete panel.data();
}

} // namespace
