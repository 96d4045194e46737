// A run driven through a real chat session with the fake claude, real gates in a git repository
// and a real store, checked again after reopening the store.

#include "AutomationTestSupport.h"
#include "CapturedMessages.h"

#include "agent/ClaudeAdapter.h"
#include "agent/ToolLocator.h"
#include "automation/AutomatedAgentOrchestrator.h"
#include "automation/MainAutomationCoordinatorBridge.h"
#include "platform/NotificationCenter.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using namespace corvane;
using namespace corvane::test;

namespace {

// A scenario step that makes the fake agent print one JSON line, as the real tool's stream would.
QJsonObject out(const QJsonObject &line)
{
    return QJsonObject { { "out", line } };
}

// A scenario step that holds the script until the needle arrives on the agent's input. It ties
// each scripted answer to the prompt that should cause it.
QJsonObject waitStdin(const QString &needle)
{
    return QJsonObject { { "waitStdin", needle } };
}

// Ends a turn successfully with fixed usage, 100 + 20 tokens and 0.01 dollars. The totals checked
// after a run are multiples of these, so changing them here breaks those checks.
QJsonObject result(const QString &text)
{
    return out(QJsonObject { { "type", "result" },
                             { "subtype", "success" },
                             { "result", text },
                             { "total_cost_usd", 0.01 },
                             { "usage", QJsonObject { { "input_tokens", 100 }, { "output_tokens", 20 } } } });
}

// Forwards to the real bridge; a prompt that carries a gate's feedback first creates the flag,
// standing in for the edit the coordinator makes in that turn.
class EditingBridge : public AutomationCoordinatorBridge
{
public:
    // Keeps only a reference to the inner bridge, so that bridge has to outlive this one.
    EditingBridge(MainAutomationCoordinatorBridge &inner, QString flagPath)
        : m_inner(inner)
        , m_flag(std::move(flagPath))
    {
    }
    bool createFlagOnFeedback = true;
    void sendPrompt(const QString &prompt, const QUuid &chatId) override
    {
        // The prefix is the start of the fixture gate's feedback template with the name "flag"
        // filled in; a change to either must be matched here.
        if (createFlagOnFeedback && prompt.startsWith(QStringLiteral("Gate flag failed"))) {
            // An empty file is enough for the gate's "test -f". It is closed at the end of this
            // block, so it exists before the prompt that leads to the next validation is passed
            // on.
            QFile flag(m_flag);
            flag.open(QIODevice::WriteOnly);
        }
        m_inner.sendPrompt(prompt, chatId);
    }
    void registerRun(const AutomationRun &run) override { m_inner.registerRun(run); }
    void releaseCoordinatorChat(const QUuid &chatId) override { m_inner.releaseCoordinatorChat(chatId); }

private:
    MainAutomationCoordinatorBridge &m_inner;
    QString m_flag;
};

// Wires orchestrator, session manager and bridge as a whole, with a ClaudeAdapter that starts the
// fake tool as a process. The orchestrator sends its prompts through EditingBridge, while the
// sessions report completed turns straight to the inner bridge.
class AutomationEndToEndTest : public AutomationStoreTest
{
protected:
    void SetUp() override
    {
        AutomationStoreTest::SetUp();
        QProcess git;
        git.setWorkingDirectory(projectPath());
        git.start(QStringLiteral("git"), { QStringLiteral("init"), QStringLiteral("-q") });
        ASSERT_TRUE(git.waitForFinished(10000));
        // Points the search for tools at the fixtures' bin directory. The login shell contributes
        // no paths, so the user's own shell setup cannot bring in another claude.
        ToolLocator::Configuration configuration;
        configuration.home = homePath();
        configuration.appPath = QStringList { fixturesDir() + QStringLiteral("/bin") };
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        locator = std::make_unique<ToolLocator>(configuration);
        // The fake runs as a child process and learns its file paths from the inherited
        // environment, so both must be set before launch.
        qputenv("FAKE_AGENT_RECORD", tempPath("record.jsonl").toLocal8Bit());
        qputenv("FAKE_AGENT_SCENARIO", tempPath("scenario.json").toLocal8Bit());

        orchestrator = std::make_unique<AutomatedAgentOrchestrator>(&m_clock, &center);
        SessionEnvironment environment;
        environment.clock = &m_clock;
        environment.notificationCenter = &center;
        manager = std::make_unique<SessionManager>(environment);
        manager->setModelContainer(m_container);
        bridge = std::make_unique<MainAutomationCoordinatorBridge>(manager.get(), orchestrator.get());
        // The manager and the bridge need each other. The manager is therefore built without a
        // coordinator, the bridge is built on the manager, and the completed environment is handed
        // over afterwards.
        environment.coordinator = bridge.get();
        manager->setEnvironment(environment);
        // This is the same file that the gate below looks for in the project directory.
        editing = std::make_unique<EditingBridge>(*bridge, projectPath() + QStringLiteral("/done.flag"));
        orchestrator->setCoordinatorBridge(editing.get());
        // Collects each run update in order. The subscription lasts as long as the token, which is
        // why the token is kept in the fixture.
        token = center.addObserver(QString::fromLatin1(AutomatedAgentOrchestrator::runDidUpdateNotification),
                                   nullptr,
                                   [this](const QString &, const QVariantMap &info) { posts.append(info); });

        // The nullopt after the empty list leaves the gates unlimited, so gates that a test adds
        // later also apply to this flow.
        flow = AutomationFlow::create(
            QStringLiteral("Build"), QString(), QStringLiteral("bolt"), QStringLiteral("#123456"),
            QStringLiteral("coordinate"), {}, std::nullopt, false, false, false,
            QStringLiteral("acceptEdits"), DefinitionScope::project, project,
            projectPath() + QStringLiteral("/.corvane/flows/build.md"), false, false);
        context().insert(flow);
        // Without the file, "test" exits with 1 and prints nothing, so {output} becomes empty and
        // the feedback reads "Gate flag failed with exit code 1."
        addGate(QStringLiteral("flag"), QStringLiteral("test -f done.flag"), 0, true, 30,
                QStringLiteral("Gate {name} failed with exit code {exitCode}.{output}"));
        context().save();
    }
    void TearDown() override
    {
        // Unsubscribing first keeps updates posted during the shutdown out of the list.
        token.reset();
        if (manager)
            manager->closeAll();
        // The orchestrator holds a raw pointer to the wrapper, so it is cleared before the wrapper
        // is destroyed.
        orchestrator->setCoordinatorBridge(nullptr);
        // The wrapper refers to the bridge, and the bridge points to the manager and the
        // orchestrator, so each goes before what it depends on.
        editing.reset();
        bridge.reset();
        manager.reset();
        orchestrator.reset();
        flow.reset();
        // The adapters hold a pointer to the locator, so it outlives the manager and its sessions.
        locator.reset();
        // The environment belongs to the whole test process; values left set would leak into later
        // tests.
        qunsetenv("FAKE_AGENT_RECORD");
        qunsetenv("FAKE_AGENT_SCENARIO");
        AutomationStoreTest::TearDown();
    }

    // Call it before startRun, so that the script is in place when the agent launches. The
    // assertion leaves only this helper, not the calling test.
    void setScenario(const QJsonArray &steps)
    {
        QFile file(tempPath("scenario.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject { { "steps", steps } }).toJson());
    }

    // The user turns the fake received, in order.
    QStringList promptsReceived() const
    {
        QStringList prompts;
        QFile file(tempPath("record.jsonl"));
        // Before the fake has written anything there may be no record, and an empty list lets
        // callers poll from the start.
        if (!file.open(QIODevice::ReadOnly))
            return prompts;
        // The piece after the final newline is empty and parses to an empty object, so the event
        // check below skips it.
        for (const QByteArray &bytes : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(bytes).object();
            if (entry.value("event").toString() != "stdin")
                continue;
            // The recorded input line is itself JSON stored as a string, hence the second parse.
            const QJsonObject line
                = QJsonDocument::fromJson(entry.value("line").toString().toUtf8()).object();
            // Input lines that carry no message yield neither a string nor array elements and so
            // add nothing.
            const QJsonValue content = line.value("message").toObject().value("content");
            // A user message may hold its content as a plain string or as a list of parts, of
            // which only the text parts count as prompts.
            if (content.isString())
                prompts << content.toString();
            else
                for (const QJsonValue &part : content.toArray())
                    if (part.toObject().value("type") == "text")
                        prompts << part.toObject().value("text").toString();
        }
        return prompts;
    }

    // Launches the coordinator chat's agent the way the chat view does; the run's first prompt
    // is sent before the agent is ready, so it waits in the queue.
    store::Ref<AutomationRun> startRun(const AutomationRunCaps &caps = {})
    {
        session = manager->session(chat->id(), chat->name(), projectPath());
        session->setClaudeStarted(true);
        auto adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, locator.get() });
        adapter->setDelegate(session);
        // Taken before the adapter moves into the session, because launching has to wait until the
        // run exists.
        AgentAdapter *raw = adapter.get();
        session->setAdapter(std::move(adapter));
        auto run = orchestrator->startRun(workspace, chat, nullptr, flow, WorkspaceCreationMode::simple, caps,
                                          QStringLiteral("Implement the flag"), context());
        // Proves that the first prompt was queued. Launching earlier could let it go straight out
        // and leave the queue untested.
        EXPECT_EQ(bridge->pendingOutbound().value(chat->id()),
                  QStringList { QStringLiteral("Implement the flag") });
        raw->launch(projectPath(), std::nullopt, std::nullopt, std::nullopt);
        return run;
    }

    // Waits for the signal tasks as well as the status, since a task may set the status and still
    // have work left. Returns false if both do not hold within 15 seconds.
    bool waitForStatus(const store::Ref<AutomationRun> &run, AutomationRunStatus status)
    {
        return waitUntil([&] { return run->status() == status && bridge->runningSignalTasks() == 0; }, 15000);
    }

    NotificationCenter center;
    std::unique_ptr<ToolLocator> locator;
    std::unique_ptr<AutomatedAgentOrchestrator> orchestrator;
    std::unique_ptr<SessionManager> manager;
    std::unique_ptr<MainAutomationCoordinatorBridge> bridge;
    std::unique_ptr<EditingBridge> editing;
    // Owned by the manager, so tests that close all sessions early clear it first.
    ChatSession *session = nullptr;
    ObserverToken token;
    QList<QVariantMap> posts;
    store::Ref<AutomationFlow> flow;
};

// Follows one run through a failed gate, a second iteration that passes, an approving review and
// the user's finish, then reads it back from a reopened store.
TEST_F(AutomationEndToEndTest, GateFailureFeedbackReviewApprovalAndFinish)
{
    // The first ready marker meets a missing flag and brings the gate's feedback back as a prompt.
    // The second, indented this time, finds the flag and passes. The last step waits for text that
    // is not sent, which keeps the agent alive so that its exit cannot disturb the run.
    setScenario({
        waitStdin("Implement the flag"),
        out(QJsonObject { { "type", "system" }, { "subtype", "init" }, { "session_id", "s1" } }),
        result(QStringLiteral("Started.\n[CORVANE:READY_FOR_VALIDATION]")),
        waitStdin("Gate flag failed with exit code 1."),
        result(QStringLiteral("Created done.flag.\n  [CORVANE:READY_FOR_VALIDATION]  ")),
        waitStdin("Review now"),
        result(QStringLiteral("Reviewer says:\n[CORVANE:REVIEW_FEEDBACK_BEGIN]\nLooks good.\n"
                              "[CORVANE:REVIEW_FEEDBACK_END]\n[CORVANE:REVIEW_VERDICT=approved]")),
        waitStdin("never"),
    });
    const auto run = startRun();
    const QUuid runId = run->id();

    ASSERT_TRUE(waitForStatus(run, AutomationRunStatus::reviewing)) << run->statusRaw().toStdString();
    EXPECT_TRUE(bridge->pendingOutbound().isEmpty());
    EXPECT_EQ(run->iterationCount(), 2);
    EXPECT_EQ(promptsReceived(),
              (QStringList { "Implement the flag", "Gate flag failed with exit code 1." }));

    // Goes straight to the adapter, as neither the orchestrator nor the queue produces this
    // prompt.
    session->adapter()->send(QStringLiteral("Review now"), {});
    ASSERT_TRUE(waitForStatus(run, AutomationRunStatus::awaitingUserReview));
    EXPECT_EQ(run->reviewVerdictRaw(), std::optional(QStringLiteral("approved")));
    // The phase has its own vocabulary: the status awaitingUserReview is stored as the phase
    // "awaitingReview".
    EXPECT_EQ(run->currentPhaseRaw(), QStringLiteral("awaitingReview"));
    EXPECT_FALSE(bridge->runByCoordinator().contains(chat->id()));

    orchestrator->finishRun(run, AutomationRunStatus::done, context());
    ASSERT_TRUE(waitUntil([&] {
        return !posts.isEmpty() && posts.last().value("runId").toUuid() == runId
            && run->status() == AutomationRunStatus::done;
    }));
    // Leaves time for a surplus update to arrive, so that the exact count below also catches
    // duplicates.
    processEvents(100);
    // start, validating, implementing, validating, reviewing, awaitingUserReview, done
    EXPECT_EQ(posts.size(), 7);
    for (const QVariantMap &info : posts)
        EXPECT_EQ(info.value("workspaceId").toUuid(), workspace->id());

    // Everything is on disk.
    const QUuid workspaceId = workspace->id();
    // Cleared because the sessions are closed next and the pointer would dangle.
    session = nullptr;
    manager->closeAll();
    manager->setModelContainer(nullptr);
    processEvents(100);
    // The fixture's model refs belong to the old container, so they are released before it is
    // dropped and the store is opened again.
    chat.reset();
    workspace.reset();
    project.reset();
    flow.reset();
    m_container.reset();
    open();
    const auto stored = context().fetchFirst(AutomationRun::Keys::id == runId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->statusRaw(), QStringLiteral("done"));
    EXPECT_EQ(stored->currentPhaseRaw(), QStringLiteral("done"));
    EXPECT_TRUE(stored->finishedAt());
    // Each of the three coordinator turns reported 120 tokens and one cent.
    EXPECT_EQ(stored->cumulativeTokens(), 360);
    // A cent has no exact binary form, so three of them added up are compared with a tolerance.
    EXPECT_NEAR(stored->cumulativeCostUSD(), 0.03, 1e-9);
    EXPECT_EQ(stored->workspace()->id(), workspaceId);
    EXPECT_EQ(stored->workspace()->automationStatusRaw(), std::optional(QStringLiteral("done")));
    // The relation is sorted by number before indexing, so the checks do not depend on the order
    // in which the store returns it.
    auto iterations = stored->iterations().toVector();
    std::sort(iterations.begin(), iterations.end(),
              [](auto &a, auto &b) { return a->number() < b->number(); });
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(iterations.size(), 2u);
    EXPECT_EQ(iterations[0]->triggerReasonRaw(), QStringLiteral("initial"));
    EXPECT_TRUE(iterations[0]->finishedAt());
    EXPECT_EQ(iterations[1]->triggerReasonRaw(), QStringLiteral("gateFailed"));
    // The note names the gate that caused the new iteration.
    EXPECT_EQ(iterations[1]->triggerNote(), std::optional(QStringLiteral("flag")));
    auto gates = stored->gateResults().toVector();
    std::sort(gates.begin(), gates.end(),
              [](auto &a, auto &b) { return a->iterationNumber() < b->iterationNumber(); });
    // One gate run in each of two iterations gives two results.
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gates[0]->iterationNumber(), 1);
    EXPECT_FALSE(gates[0]->passed());
    EXPECT_EQ(gates[0]->exitCode(), 1);
    EXPECT_EQ(gates[1]->iterationNumber(), 2);
    EXPECT_TRUE(gates[1]->passed());
}

// Two reviews ask for changes under a cap of two iterations: the first opens iteration 2, and the
// second would need a third, so the run is blocked.
TEST_F(AutomationEndToEndTest, NeedsChangesAtTheIterationCapBlocksTheRun)
{
    // With the flag present from the start the gate passes each time, so only the review can cause
    // another iteration.
    QFile(projectPath() + QStringLiteral("/done.flag")).open(QIODevice::WriteOnly);
    setScenario({
        waitStdin("Implement the flag"),
        result(QStringLiteral("[CORVANE:READY_FOR_VALIDATION]")),
        waitStdin("Review now"),
        result(QStringLiteral(
            "[CORVANE:REVIEW_FEEDBACK=Rename the flag]\n[CORVANE:REVIEW_VERDICT=NEEDS_CHANGES]")),
        waitStdin("Rename the flag"),
        result(QStringLiteral("[CORVANE:READY_FOR_VALIDATION]")),
        waitStdin("Review again"),
        result(QStringLiteral("[CORVANE:REVIEW_VERDICT=needs_changes]")),
        waitStdin("never"),
    });
    AutomationRunCaps caps;
    caps.maxIterations = 2;
    const auto run = startRun(caps);
    ASSERT_TRUE(waitForStatus(run, AutomationRunStatus::reviewing));
    session->adapter()->send(QStringLiteral("Review now"), {});
    // Right after the send the run is still reviewing, so waiting for that status alone could
    // succeed at once. The iteration count shows that the first verdict was taken.
    ASSERT_TRUE(waitUntil([&] { return run->iterationCount() == 2; }, 15000));
    ASSERT_TRUE(waitForStatus(run, AutomationRunStatus::reviewing));
    EXPECT_EQ(AutomatedAgentOrchestrator::currentIteration(*run)->triggerReasonRaw(),
              QStringLiteral("reviewNeedsChanges"));
    session->adapter()->send(QStringLiteral("Review again"), {});
    ASSERT_TRUE(waitForStatus(run, AutomationRunStatus::blocked));
    EXPECT_EQ(run->failureReason(),
              std::optional(QStringLiteral("Review requested changes but the run hit its iteration cap.")));
    EXPECT_EQ(run->iterationCount(), 2);
    EXPECT_TRUE(run->finishedAt());
    EXPECT_FALSE(bridge->runByCoordinator().contains(chat->id()));
    // The list ends with the second review request: the blocking verdict sends no further prompt
    // to the agent.
    EXPECT_EQ(promptsReceived(),
              (QStringList { "Implement the flag", "Review now", "Rename the flag", "Review again" }));
}

// A coordinator whose tool refuses to start (as `claude` does under root with
// --dangerously-skip-permissions): the run ends failed with the tool's words, the log says so, and
// the store says so after a restart, when nothing brings it back as active.
TEST_F(AutomationEndToEndTest, ACoordinatorThatFailsAtOnceEndsTheRunFailedWithItsReason)
{
    const QString refusal
        = QStringLiteral("Error: --dangerously-skip-permissions cannot be used with root/sudo privileges");
    // The refusal follows the first prompt, so that the tool's exit tells it: a prompt written to
    // a tool already gone is told as a lost connection.
    setScenario({
        waitStdin("Implement the flag"),
        QJsonObject { { "err", refusal + QStringLiteral("\n") } },
        QJsonObject { { "exit", 1 } },
    });
    // Optional so that the capture can be ended by hand, before the restart below adds log lines
    // of its own.
    std::optional<CapturedMessages> log;
    log.emplace();
    const auto run = startRun();
    const QUuid runId = run->id();
    ASSERT_TRUE(waitForStatus(run, AutomationRunStatus::failed)) << run->statusRaw().toStdString();
    // The tool's message ends in a newline, which the stored reason no longer has.
    EXPECT_EQ(run->failureReason(), std::optional(refusal));
    EXPECT_TRUE(run->finishedAt());
    EXPECT_EQ(workspace->automationStatus(), AutomationRunStatus::failed);
    EXPECT_FALSE(orchestrator->activeRuns().contains(runId));
    EXPECT_FALSE(bridge->runByCoordinator().contains(chat->id()));
    // Nothing stays queued for the chat of a run that has ended.
    EXPECT_TRUE(bridge->pendingOutbound().isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return !posts.isEmpty() && posts.last().value("runId").toUuid() == runId;
    }));
    const QStringList lines = log->messages();
    log.reset();
    // Exactly one orchestrator line carries the reason, so a missing line and a repeated one both
    // fail.
    EXPECT_EQ(lines.filter("[Orchestrator]").filter(refusal).size(), 1) << lines.join('\n').toStdString();

    session = nullptr;
    manager->closeAll();
    manager->setModelContainer(nullptr);
    processEvents(100);
    chat.reset();
    workspace.reset();
    project.reset();
    flow.reset();
    m_container.reset();
    open();
    // A fresh orchestrator and bridge play the restarted application: they know nothing but what
    // the reopened store tells them.
    AutomatedAgentOrchestrator relaunched(&m_clock, &center);
    MainAutomationCoordinatorBridge relaunchedBridge(manager.get(), &relaunched);
    relaunched.setCoordinatorBridge(&relaunchedBridge);
    relaunchedBridge.configure(context());
    relaunched.restoreRuns(context());
    const auto stored = context().fetchFirst(AutomationRun::Keys::id == runId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->statusRaw(), QStringLiteral("failed"));
    EXPECT_EQ(stored->failureReason(), std::optional(refusal));
    EXPECT_EQ(stored->workspace()->automationStatusRaw(), std::optional(QStringLiteral("failed")));
    // The failed run stays in the store but is neither made active nor bound to its chat again.
    EXPECT_TRUE(relaunched.activeRuns().isEmpty());
    EXPECT_TRUE(relaunchedBridge.runByCoordinator().isEmpty());
}

} // namespace

namespace {

// Reads the process state from the proc file system. A process without an entry is gone, and so is
// one in state Z or X, because a killed child keeps its entry until it is reaped.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may itself contain one, so the last is searched
    // for. In "42 (sleep) S 1" it is at index 9 and the state is at 11.
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// Lets a gate time out while a background child of its shell is still running, then checks that
// the child is gone too.
TEST_F(AutomationEndToEndTest, AGateThatOutlivesItsTimeoutLeavesNoProcessBehind)
{
    QFile(projectPath() + QStringLiteral("/done.flag")).open(QIODevice::WriteOnly);
    // The shell puts sleep in the background, writes that child's id to a file and waits. Killing
    // only the shell would leave sleep running for its full minute. Order 1 places this gate after
    // the flag gate, and its timeout is 5 seconds.
    addGate(QStringLiteral("slow"), QStringLiteral("sleep 60 & echo $! > child.pid; wait"), 1, true, 5,
            QStringLiteral("{name}: {output}"));
    context().save();
    // The grace period is shortened so that the test does not wait long for the kill.
    orchestrator->setGateKillGraceMs(500);
    setScenario({
        waitStdin("Implement the flag"),
        result(QStringLiteral("[CORVANE:READY_FOR_VALIDATION]")),
        waitStdin("timed out"),
        waitStdin("never"),
    });
    const auto run = startRun();
    const QString pidFile = projectPath() + QStringLiteral("/child.pid");
    // The redirection creates the file before echo has filled it, so the size is polled, not mere
    // existence.
    ASSERT_TRUE(waitUntil([&] { return QFile(pidFile).size() > 0; }, 15000));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    // Without this check, a child that never ran would also satisfy the one after the timeout.
    EXPECT_TRUE(isRunning(child));
    EXPECT_EQ(run->status(), AutomationRunStatus::validating);
    // Moves the test clock by exactly the gate's 5 seconds, so the timeout is reached without
    // waiting for it.
    m_clock.advance(5000);
    ASSERT_TRUE(waitForStatus(run, AutomationRunStatus::implementing));
    EXPECT_FALSE(isRunning(child));
    EXPECT_EQ(AutomatedAgentOrchestrator::currentIteration(*run)->triggerNote(),
              std::optional(QStringLiteral("slow")));
    // The prompt has to travel through the agent's input into its record file, which may lag
    // behind the status change.
    ASSERT_TRUE(waitUntil([&] { return promptsReceived().size() == 2; }));
    // This gate's own template, "{name}: {output}", gives the prefix, and the timeout message
    // arrives as part of the output.
    EXPECT_TRUE(promptsReceived().at(1).startsWith(QStringLiteral("slow: ")));
    EXPECT_TRUE(promptsReceived().at(1).contains(QStringLiteral("timed out")));
}

} // namespace
