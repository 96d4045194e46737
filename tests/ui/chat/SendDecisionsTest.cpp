// The send road's decisions: the "@task" block, the automation route and chat titles.

#include "SendExtrasSupport.h"

#include "automation/AutomatedAgentOrchestrator.h"
#include "model/AutomationRun.h"
#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "platform/Coro.h"
#include "ui/chat/AutomationRoute.h"
#include "ui/chat/ChatTitler.h"
#include "ui/chat/TaskMention.h"

#include <QFile>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::AutomationRoute;
using corvane::ui::ChatTitler;
using corvane::ui::TaskMention;

namespace {

// Adds builders to the stored project, workspace and chat of the base fixture, so each test sets
// up just the issue, plan file or automation run it needs and then calls the decision functions
// directly. Nothing here calls startAgent; the one test that opens a session needs it as the
// target of a hand-off.
class SendDecisionsTest : public SendExtrasTest
{
protected:
    // Puts the issue into the context before tying it to the project and workspace, then saves.
    // The backlog, task and medium values given here are what the shortest task block is checked
    // against.
    store::Ref<Issue> linkIssue(const QString &title)
    {
        auto issue = store::make<Issue>(title, std::nullopt, IssueStatus::backlog, IssueType::task,
                                        IssuePriority::medium, 0, std::nullopt);
        m_container->mainContext().insert(issue);
        issue->setProject(m_project);
        m_workspace->setIssue(issue);
        m_container->mainContext().save();
        return issue;
    }
    // Opening a file for writing does not create folders, so the parent must exist. The file is
    // closed when the function returns, which puts the bytes on disk before the test goes on. A
    // failed ASSERT leaves only this helper, not the calling test.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The start time is set after creation because the route picks runs by it. The run is inserted
    // but not saved; a test that needs it stored must save.
    store::Ref<AutomationRun> addRun(AutomationRunStatus status, const QDateTime &startedAt)
    {
        auto run = AutomationRun::create(m_workspace, std::nullopt, m_chatId, "Default", "go",
                                         WorkspaceCreationMode::simple, status, status);
        m_container->mainContext().insert(run);
        run->setStartedAt(startedAt);
        return run;
    }
};

// One issue is built up in stages, and each stage relies on the state left by the one before, so
// the blocks cannot be reordered freely.
TEST_F(SendDecisionsTest, TheTaskBlockListsWhatTheIssueHas)
{
    const store::Ref<Issue> issue = linkIssue("Fix login");
    store::ModelContext &context = m_container->mainContext();

    // The least an issue gives: four lines.
    EXPECT_EQ(TaskMention::expand("Do @task", m_workspace),
              "Do [Task Context]\nTitle: Fix login\nType: Task | Priority: Medium | Status: Backlog\n[/Task Context]");

    // Stray raw values read as the fallbacks.
    issue->setTypeRaw("epic");
    issue->setPriorityRaw("p0");
    issue->setStatusRaw("archived");
    EXPECT_TRUE(TaskMention::expand("@task", m_workspace).contains("Type: Task | Priority: Medium | Status: Backlog"));

    // The typed setters also replace the stray raw values from above, so the full block below
    // shows real choices and not fallbacks.
    issue->setType(IssueType::bug);
    issue->setPriority(IssuePriority::urgent);
    issue->setStatus(IssueStatus::inProgress);
    auto label = store::make<IssueLabel>(QUuid::createUuid(), "auth", "#ff0000");
    auto second = store::make<IssueLabel>(QUuid::createUuid(), "web", "#00ff00");
    context.insert(label);
    context.insert(second);
    issue->labels().append(label);
    issue->labels().append(second);
    auto milestone = store::make<Milestone>("Beta", std::nullopt, std::nullopt);
    context.insert(milestone);
    issue->setMilestone(milestone);
    // The items are appended in the order 2, 0, 1, while the expected text lists first, second,
    // third. This proves the block sorts by the order value and not by insertion. Only the item
    // marked done gets the [x] box.
    for (auto [title, order, done] : { std::tuple { "third", 2, false }, { "first", 0, true }, { "second", 1, false } }) {
        auto item = store::make<ChecklistItem>(title, order);
        item->setIsCompleted(done);
        context.insert(item);
        issue->checklistItems().append(item);
    }
    // The line break and the trailing space are deliberate: both must come through untouched, as
    // must the space that ends the plan text.
    issue->setDescriptionText(QStringLiteral("Line one\nline two "));
    // The plan path on the issue is relative, and is resolved against the project folder,
    // tempPath("project").
    QDir().mkpath(tempPath("project/plans"));
    writeFile(tempPath("project/plans/fix.md"), "# Plan\n- step ");
    issue->setPlanFilePath(QStringLiteral("plans/fix.md"));

    const QString block = "[Task Context]\nTitle: Fix login\nType: Bug | Priority: Urgent | Status: In Progress\n"
                          "Labels: auth, web\nMilestone: Beta\nChecklist:\n- [x] first\n- [ ] second\n- [ ] third\n"
                          "Description: Line one\nline two \nPlan:\n# Plan\n- step \n[/Task Context]";
    // Every mention is replaced by a whole block and the text between them is kept.
    EXPECT_EQ(TaskMention::expand("@task then @task", m_workspace), block + " then " + block);
    // The match is case sensitive, so this text comes back unchanged.
    EXPECT_EQ(TaskMention::expand("@Task", m_workspace), QString("@Task"));

    // A plan outside the project folder, or missing, adds no plan line; an empty description no line.
    writeFile(tempPath("outside.md"), "secret");
    // The first path leads to a file that does exist, one level above the project, so the missing
    // plan text is due to its location. The second stays inside the project but names no file.
    for (const QString &path : { QStringLiteral("../outside.md"), QStringLiteral("plans/missing.md") }) {
        SCOPED_TRACE(path.toStdString());
        issue->setPlanFilePath(path);
        issue->setDescriptionText(QString());
        const QString expanded = TaskMention::expand("@task", m_workspace);
        EXPECT_FALSE(expanded.contains("Plan:"));
        EXPECT_FALSE(expanded.contains("secret"));
        EXPECT_FALSE(expanded.contains("Description:"));
    }

    // The reference carries display names, such as Bug and Urgent, from the values set earlier.
    // The ASSERT guards the dereferences that follow.
    const std::optional<TaskContextReference> reference = TaskMention::reference("see @task", m_workspace);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->issueTitle, QString("Fix login"));
    EXPECT_EQ(reference->issueType, QString("Bug"));
    EXPECT_EQ(reference->issuePriority, QString("Urgent"));
    EXPECT_FALSE(TaskMention::reference("see @Task", m_workspace));
}

TEST_F(SendDecisionsTest, AMentionWithoutAnIssueIsNoticedAndNotExpanded)
{
    // The check needs both a mention and the lack of an issue. A null workspace counts as having
    // no issue, while "@Task" is no mention and so gives false.
    EXPECT_TRUE(TaskMention::lacksIssue("do @task", m_workspace));
    EXPECT_TRUE(TaskMention::lacksIssue("do @task", nullptr));
    EXPECT_FALSE(TaskMention::lacksIssue("do @Task", m_workspace));
    EXPECT_EQ(TaskMention::expand("do @task", m_workspace), QString("do @task"));
    const store::Ref<Message> notice = TaskMention::notice();
    EXPECT_EQ(notice->role(), MessageRole::system);
    EXPECT_EQ(notice->content(), QString("No task is linked to this workspace. Link an issue from the Planner to use @task."));
    EXPECT_TRUE(notice->isComplete());
    linkIssue("Fix login");
    EXPECT_FALSE(TaskMention::lacksIssue("do @task", m_workspace));
}

// The candidate is the unfinished run with the latest start, whatever the chat's role. The turn is
// routed only if that candidate awaits review and the chat is a coordinator; a coordinator chat
// may not start its own agent, even with no candidate.
TEST_F(SendDecisionsTest, TheRouteTakesTheLatestOpenRunOfACoordinatorChat)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct PastRun {
        AutomationRunStatus status;
        int minutes;
    };
    struct Case {
        const char *name;
        bool coordinator;
        std::vector<PastRun> runs;
        int candidate; // index, -1 for none
        bool routes;
    };
    using S = AutomationRunStatus;
    const std::vector<Case> cases = {
        { "awaiting review", true, { { S::awaitingUserReview, 0 } }, 0, true },
        { "manual chat", false, { { S::awaitingUserReview, 0 } }, 0, false },
        { "finished runs skipped", true, { { S::done, 9 }, { S::failed, 8 }, { S::blocked, 7 } }, -1, false },
        { "latest start wins", true, { { S::awaitingUserReview, 1 }, { S::implementing, 5 } }, 1, false },
        { "tie keeps the earlier", true, { { S::awaitingUserReview, 3 }, { S::planning, 3 } }, 0, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs left from the previous case would compete with the new ones. For example, the
        // implementing run at minute 5 would beat both runs at minute 3 in the tie case.
        for (const store::Ref<AutomationRun> &run : m_workspace->automationRuns().toVector())
            m_container->mainContext().remove(run);
        // Kept in table order, so the candidate index of a case points at the matching run. In
        // "latest start wins" index 1 started 300 seconds after t0 and index 0 only 60, so the
        // implementing run is chosen and nothing is routed.
        std::vector<store::Ref<AutomationRun>> runs;
        for (const PastRun &past : c.runs)
            runs.push_back(addRun(past.status, t0.addSecs(60 * past.minutes)));
        m_chat->setAgentRoleRaw(rawValue(c.coordinator ? ChatAgentRole::coordinator : ChatAgentRole::manual));
        const AutomationRoute::Decision decision = AutomationRoute::decide(m_chat, m_workspace);
        EXPECT_EQ(decision.candidateRun, c.candidate < 0 ? nullptr : runs[size_t(c.candidate)]);
        EXPECT_EQ(decision.routes, c.routes);
        EXPECT_EQ(decision.mayStartAgent, !c.coordinator);
    }
}

// Follows one decision through the hand-off and checks its traces: the log lines, the run's state
// and the usage signal.
TEST_F(SendDecisionsTest, ARoutedTurnBecomesTheRunsNextIteration)
{
    AutomatedAgentOrchestrator orchestrator(&m_clock, &m_center);
    m_chat->setAgentRoleRaw(rawValue(ChatAgentRole::coordinator));
    const store::Ref<AutomationRun> run = addRun(AutomationRunStatus::awaitingUserReview, m_clock.now());
    m_container->mainContext().save();
    QPointer<ChatSession> session = openSession();

    // Capturing starts before the decision is made, so lines logged by either call are seen.
    LogCapture logs;
    const AutomationRoute::Decision decision = AutomationRoute::decide(m_chat, m_workspace);
    EXPECT_TRUE(AutomationRoute::handOff(decision, *session, "Rename the button", m_container->mainContext(),
                                         orchestrator));
    // QUuid prints lower case letters, while the log lines carry the id in upper case.
    const QString id = run->id().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(logs.contains("[ChatVC] Automation route check: coordRole=true, activeRun=" + id
                              + ", runStatus=awaitingUserReview, wsStatus="));
    EXPECT_TRUE(logs.contains("[ChatVC] Routing chat input as automation feedback (run=" + id + ")"));
    // The accepted feedback counts as one iteration and moves the run out of the review state, the
    // state that made it routable.
    EXPECT_EQ(run->iterationCount(), 1);
    EXPECT_NE(run->status(), AutomationRunStatus::awaitingUserReview);
    ASSERT_EQ(m_usage.signals_.size(), 1);
    EXPECT_EQ(m_usage.signals_[0].parameters, UsageReporter::Parameters({ { "agentType", "claude_code" } }));

    // Without a workspace the line says so.
    const AutomationRoute::Decision none = AutomationRoute::decide(m_chat, nullptr);
    // The chat is still a coordinator here, so only the run and workspace parts turn to nil.
    EXPECT_EQ(none.logLine, QString("Automation route check: coordRole=true, activeRun=nil, runStatus=nil, wsStatus=nil"));
}

// A placeholder is exactly "New Chat", or "Chat " followed by a number. A missing number, a
// trailing space or a lower case first letter makes it a name to be kept.
TEST_F(SendDecisionsTest, OnlyPlaceholderNamesAreTitled)
{
    const std::vector<std::pair<QString, bool>> cases = {
        { "New Chat", true }, { "Chat 3", true }, { "Chat 12", true }, { "Chat about X", false },
        { "Chat ", false },   { "new chat", false }, { "Chat 3 ", false }, { "Fix login", false },
    };
    for (const auto &[name, placeholder] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ChatTitler::isPlaceholderName(name), placeholder);
    }
    // The file count matters only when the text is empty.
    EXPECT_EQ(ChatTitler::titleSource("", 2), QString("Attached 2 file(s)"));
    EXPECT_EQ(ChatTitler::titleSource("Fix it", 2), QString("Fix it"));
}

TEST_F(SendDecisionsTest, ATitleIsAppliedOnlyWhileThePlaceholderStays)
{
    QList<QUuid> renamed;
    // The observer has to be in place before the first title is applied, since the list is filled
    // only from notifications.
    ObserverToken token = m_center.addObserver(QString::fromLatin1(SessionManager::chatDidRename), &m_center,
                                               [&](const QString &, const QVariantMap &info) { renamed << info.value("chatId").toUuid(); });
    LogCapture logs;
    const TitleGeneratorService noModel;
    // The fallback checks below hold only on a machine without a system model, so the test stops
    // here if there is one.
    ASSERT_FALSE(TitleGeneratorService::isSystemModelAvailable());
    EXPECT_TRUE(runBlocking(ChatTitler::titleChat("Fix the login form on mobile", m_chat, m_container->mainContext(),
                                                  m_center, noModel)));
    // Gives queued notifications a chance to arrive before the list is compared.
    processEvents();
    EXPECT_NE(m_chat->name(), QString("New Chat"));
    // No pending changes means the new name was saved and not just set.
    EXPECT_FALSE(m_chat->hasChanges());
    EXPECT_EQ(renamed, QList<QUuid>({ m_chatId }));
    EXPECT_TRUE(logs.contains("[ChatVC] No on-device language model, using fallback"));
    EXPECT_FALSE(logs.contains("Foundation"));
    // The words of the user's message must not reach the log.
    EXPECT_FALSE(logs.contains("login form"));

    // A rename while the model works wins.
    m_chat->setName("Chat 3");
    const store::Ref<Chat> chat = m_chat;
    // The name changes between the request and the answer, so the title arrives to find no
    // placeholder and is dropped. The captured chat lives in the lambda object, not in the
    // coroutine's frame, so the service must outlive the call.
    const TitleGeneratorService renamedMeanwhile([chat](QString) -> QCoro::Task<QString> {
        chat->setName(QStringLiteral("My own name"));
        co_return QStringLiteral("Model Title");
    });
    EXPECT_FALSE(runBlocking(ChatTitler::titleChat("anything", m_chat, m_container->mainContext(), m_center,
                                                   renamedMeanwhile)));
    EXPECT_EQ(m_chat->name(), QString("My own name"));
    const TitleGeneratorService model([](QString) -> QCoro::Task<QString> { co_return QStringLiteral("Model Title"); });
    // Back to a placeholder, because "My own name" would not be replaced. The same model title is
    // now applied.
    m_chat->setName("Chat 3");
    EXPECT_TRUE(runBlocking(ChatTitler::titleChat("anything", m_chat, m_container->mainContext(), m_center, model)));
    EXPECT_EQ(m_chat->name(), QString("Model Title"));

    // A failing model falls back and still renames.
    m_chat->setName("New Chat");
    // The co_return is never reached but makes the lambda a coroutine, so the exception is held in
    // the task and surfaces when it is awaited.
    const TitleGeneratorService failing([](QString) -> QCoro::Task<QString> {
        throw LanguageModelError(QStringLiteral("no model"));
        co_return QString();
    });
    EXPECT_TRUE(runBlocking(ChatTitler::titleChat("Fix the login form", m_chat, m_container->mainContext(), m_center,
                                                  failing)));
    EXPECT_TRUE(logs.contains("[ChatVC] Language model failed: no model, using fallback"));
    EXPECT_NE(m_chat->name(), QString("New Chat"));
}

} // namespace
