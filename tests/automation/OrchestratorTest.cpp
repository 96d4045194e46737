/*
 * Steers a real AutomatedAgentOrchestrator through automation runs and checks what it leaves in
 * the store, in the coordinator bridge and in its notifications. The fixture supplies the
 * workspace, chat, project and clock, while a recording bridge stands in for the chat side. A run
 * is started, then pushed on by a transition, a validation, a review verdict or user feedback, and
 * each path ends in a new iteration, a wait for the user or a stopped run. Store changes and
 * prompts can be checked right after a call, but notifications need the event loop to turn first.
 * Caps depend on the clock, which the tests advance by hand.
 */
#include "AutomationTestSupport.h"

#include "automation/AutomatedAgentOrchestrator.h"
#include "platform/Coro.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Records every call in order and sends nothing on, so a test can compare whole lists and notice a
// surplus call as well as a lacking one.
class FakeBridge : public AutomationCoordinatorBridge
{
public:
    // The chat id comes first and the text second, the reverse of the parameter order of
    // sendPrompt.
    QList<std::pair<QUuid, QString>> prompts;
    QList<QUuid> registered;
    QList<QUuid> released;
    void sendPrompt(const QString &prompt, const QUuid &chatId) override
    {
        prompts.append({ chatId, prompt });
    }
    // Keeps the coordinator chat id and not the run id, so registered and released can both be
    // compared with chat->id().
    void registerRun(const AutomationRun &run) override { registered.append(run.coordinatorChatId()); }
    void releaseCoordinatorChat(const QUuid &chatId) override { released.append(chatId); }
};

// Every run made through start() shares one workspace, chat and flow. The recorders therefore pile
// up across runs within a test, and tests clear them before the step they measure.
class OrchestratorTest : public AutomationStoreTest
{
protected:
    void SetUp() override
    {
        // The base must be set up first: the clock, project and store context used below come from
        // it.
        AutomationStoreTest::SetUp();
        orchestrator = std::make_unique<AutomatedAgentOrchestrator>(&m_clock, &center);
        orchestrator->setCoordinatorBridge(&bridge);
        // Shortens the grace period for killing gates, so the test that discards a run in
        // mid-validation does not wait long.
        orchestrator->setGateKillGraceMs(200);
        // The subscription lasts as long as the token. The callback writes to posts through this,
        // so the token has to go before the fixture does.
        token = center.addObserver(QString::fromLatin1(AutomatedAgentOrchestrator::runDidUpdateNotification),
                                   nullptr,
                                   [this](const QString &, const QVariantMap &info) { posts.append(info); });
        flow = addFlow(QStringLiteral("Flow"), project, QStringLiteral("acceptEdits"));
    }
    void TearDown() override
    {
        // Taken down in reverse order of use: first the observer, while posts still exists, then
        // the orchestrator, while the clock and the center it points to are alive, then the flow
        // reference, before the base clears up what it set up.
        token.reset();
        orchestrator.reset();
        flow.reset();
        AutomationStoreTest::TearDown();
    }

    // Inserts a flow without saving it. The owner decides the scope: with a project the flow
    // belongs to that project, with null it is a user flow. The file path is derived from the
    // name, so "Flow" gives /x/Flow.md.
    store::Ref<AutomationFlow> addFlow(const QString &name, const store::Ref<Project> &owner,
                                       const QString &mode)
    {
        auto made
            = AutomationFlow::create(name, QString(), QStringLiteral("bolt"), QStringLiteral("#123456"),
                                     QStringLiteral("coordinate"), {}, std::nullopt, false, false, false,
                                     mode, owner ? DefinitionScope::project : DefinitionScope::user, owner,
                                     QStringLiteral("/x/%1.md").arg(name), false, false);
        context().insert(made);
        return made;
    }

    // Starts a run on the shared workspace and chat. Passing QString() gives a present but empty
    // prompt, which starts the run silently and leaves bridge.prompts free for what later steps
    // send. Default caps allow 8 iterations and 3600 seconds, as the cap tests below show.
    store::Ref<AutomationRun> start(const std::optional<QString> &prompt = QStringLiteral("go"),
                                    AutomationRunCaps caps = {})
    {
        return orchestrator->startRun(workspace, chat, nullptr, flow, WorkspaceCreationMode::worktree, caps,
                                      prompt, context());
    }

    // Blocks until the validation has finished, so the run can be inspected directly afterwards.
    // The result is nullopt when the orchestrator refuses to start, which is different from a
    // summary with passed set to false.
    std::optional<GateRunSummary> validate(const store::Ref<AutomationRun> &run,
                                           const std::vector<store::Ref<QualityGate>> &gates)
    {
        auto task = orchestrator->runValidation(run, projectPath(), gates, context());
        return runBlocking(std::move(task), 20000);
    }

    // Declared before the orchestrator and the token, as is the bridge, so that both outlive them
    // on destruction too.
    NotificationCenter center;
    FakeBridge bridge;
    std::unique_ptr<AutomatedAgentOrchestrator> orchestrator;
    ObserverToken token;
    // The info map of each update, in order of arrival.
    QList<QVariantMap> posts;
    store::Ref<AutomationFlow> flow;
};

TEST_F(OrchestratorTest, StartRunCreatesTheRunAndItsFirstIteration)
{
    for (const bool skip : { false, true }) {
        // Skipping implementation makes the run begin with its gates: status, phase and the
        // workspace's status all start at validating instead of planning.
        flow->setSkipImplementationPhase(skip);
        posts.clear();
        bridge.prompts.clear();
        const auto run = start();
        const QString expected = skip ? QStringLiteral("validating") : QStringLiteral("planning");
        EXPECT_EQ(run->statusRaw(), expected);
        EXPECT_EQ(run->currentPhaseRaw(), expected);
        EXPECT_EQ(run->iterationCount(), 1);
        ASSERT_EQ(run->iterations().size(), 1);
        EXPECT_EQ(run->iterations().at(0)->number(), 1);
        EXPECT_EQ(run->iterations().at(0)->triggerReasonRaw(), QStringLiteral("initial"));
        // 2 is the raw value stored for the worktree mode that start() passes.
        EXPECT_EQ(run->creationModeRaw(), 2);
        EXPECT_EQ(run->coordinatorPromptSnapshot(), QStringLiteral("coordinate"));
        EXPECT_EQ(run->startedAt(), m_clock.now());
        EXPECT_EQ(chat->agentRoleRaw(), QStringLiteral("coordinator"));
        EXPECT_EQ(workspace->automationStatusRaw(), expected);
        // startRun has saved its work itself, so a caller need not save for the new run to
        // persist.
        EXPECT_FALSE(context().hasChanges());
        EXPECT_TRUE(orchestrator->activeRuns().contains(run->id()));
        EXPECT_EQ(bridge.prompts,
                  (QList<std::pair<QUuid, QString>> { { chat->id(), QStringLiteral("go") } }));
        // Announced on a later turn of the event loop, with both ids.
        EXPECT_TRUE(posts.isEmpty());
        // Waiting here also keeps the rounds apart: without it the first round's post could arrive
        // after the clear of the second one and be counted there.
        ASSERT_TRUE(waitUntil([&] { return posts.size() == 1; }));
        EXPECT_EQ(posts[0].value(QStringLiteral("runId")).toUuid(), run->id());
        EXPECT_EQ(posts[0].value(QStringLiteral("workspaceId")).toUuid(), workspace->id());
    }
    // An empty prompt sends nothing but the run is still registered.
    bridge.prompts.clear();
    // Both rounds of the loop have registered the same chat, so the list is emptied to show that
    // this start adds exactly one entry.
    bridge.registered.clear();
    start(QString());
    EXPECT_TRUE(bridge.prompts.isEmpty());
    EXPECT_EQ(bridge.registered, QList<QUuid> { chat->id() });
}

TEST_F(OrchestratorTest, TransitionsSetPhasesAndFinishingReleasesTheChat)
{
    const auto run = start();
    orchestrator->transition(run, AutomationRunStatus::reviewing, context());
    EXPECT_EQ(run->currentPhaseRaw(), QStringLiteral("reviewing"));
    orchestrator->transition(run, AutomationRunStatus::awaitingUserReview, context());
    EXPECT_EQ(run->currentPhaseRaw(), QStringLiteral("awaitingReview"));
    EXPECT_EQ(workspace->automationStatus(), AutomationRunStatus::awaitingUserReview);
    // Blocked and failed have no phase of their own. Both map to awaitingReview, since a stopped
    // run is waiting for the user.
    for (const auto stop : { AutomationRunStatus::blocked, AutomationRunStatus::failed }) {
        orchestrator->transition(run, stop, context());
        EXPECT_EQ(run->currentPhaseRaw(), QStringLiteral("awaitingReview"));
    }
    // Moves the clock away from the start time, so that finishedAt can be told from startedAt.
    m_clock.advance(5000);
    orchestrator->finishRun(run, AutomationRunStatus::done, context());
    EXPECT_EQ(run->currentPhaseRaw(), QStringLiteral("done"));
    EXPECT_EQ(run->finishedAt(), m_clock.now());
    EXPECT_FALSE(orchestrator->activeRuns().contains(run->id()));
    // One entry only: passing through blocked and failed by transition() released nothing. Giving
    // up the chat and leaving activeRuns is the work of finishRun.
    EXPECT_EQ(bridge.released, QList<QUuid> { chat->id() });
    ASSERT_TRUE(waitUntil([&] { return posts.size() == 6; })); // start + 5 transitions
    // A run without a workspace is announced with its id only.
    auto loose = makeRun();
    loose->setWorkspace(nullptr);
    orchestrator->finishRun(loose, AutomationRunStatus::blocked, context());
    ASSERT_TRUE(waitUntil([&] { return posts.size() == 7; }));
    // The workspaceId key is left out altogether, not sent as a null id, so observers have to
    // check for it.
    EXPECT_EQ(posts.last().keys(), QStringList { QStringLiteral("runId") });
}

TEST_F(OrchestratorTest, ValidationOutcomes)
{
    // All pass: reviewing, or awaiting the user when the flow skips review; nothing sent.
    for (const bool skipReview : { false, true }) {
        flow->setSkipReviewPhase(skipReview);
        const auto run = start(QString());
        const auto summary = validate(run, { addGate(QStringLiteral("ok"), QStringLiteral("true"), 0) });
        // Checks the optional before its content, because validate() can also return nullopt.
        ASSERT_TRUE(summary && summary->passed);
        EXPECT_EQ(run->status(),
                  skipReview ? AutomationRunStatus::awaitingUserReview : AutomationRunStatus::reviewing);
        EXPECT_TRUE(bridge.prompts.isEmpty());
    }
    flow->setSkipReviewPhase(false);
    // A failing gate starts the next iteration with the rendered feedback.
    const auto run = start(QString());
    // Time must pass here so that the end of the first iteration differs from its start.
    m_clock.advance(1000);
    // The template is filled from the result: {name} becomes "Unit Tests", {exitCode} becomes 1
    // and {output} becomes "broken" with its newline. That text is then the prompt sent to the
    // coordinator.
    auto gate = addGate(QStringLiteral("Unit Tests"), QStringLiteral("echo broken; exit 1"), 0, true, 0,
                        QStringLiteral("{name} failed ({exitCode}): {output}"));
    validate(run, { gate });
    EXPECT_EQ(run->status(), AutomationRunStatus::implementing);
    EXPECT_EQ(run->iterationCount(), 2);
    const auto second = AutomatedAgentOrchestrator::currentIteration(*run);
    EXPECT_EQ(second->number(), 2);
    EXPECT_EQ(second->triggerReasonRaw(), QStringLiteral("testsFailed"));
    EXPECT_EQ(second->triggerNote(), std::optional(QStringLiteral("Unit Tests")));
    EXPECT_FALSE(second->finishedAt());
    // The old iteration is closed at the moment the new one opens, leaving one open iteration.
    EXPECT_EQ(run->iterations().at(0)->finishedAt(), m_clock.now());
    EXPECT_EQ(bridge.prompts.last().second, QStringLiteral("Unit Tests failed (1): broken\n"));
    // The result stays with the iteration that was validated, although the run has moved on to 2.
    EXPECT_EQ(run->gateResults().at(0)->iterationNumber(), 1);
    // At the iteration cap the next failure blocks the run instead.
    run->setIterationCount(8);
    const int sent = bridge.prompts.size();
    validate(run, { gate });
    EXPECT_EQ(run->status(), AutomationRunStatus::blocked);
    EXPECT_EQ(run->failureReason(),
              std::optional(
                  QStringLiteral("Gate 'Unit Tests' failed and the run hit its iteration/token/cost cap.")));
    // A blocked run gets no feedback prompt, as no further iteration will act on it.
    EXPECT_EQ(bridge.prompts.size(), sent);
    EXPECT_FALSE(orchestrator->activeRuns().contains(run->id()));
}

// Reaching a cap counts as exceeding it, for each of the three measures on its own. Every start()
// gives a fresh run whose usage begins at zero.
TEST_F(OrchestratorTest, CapsByTokensCostAndWallClock)
{
    AutomationRunCaps caps;
    caps.maxCumulativeTokens = 1000;
    caps.maxCumulativeCostUSD = 1.0;
    auto run = start(QString(), caps);
    EXPECT_FALSE(orchestrator->capsExceeded(*run));
    orchestrator->recordCoordinatorUsage(run, 999, 0.5);
    EXPECT_FALSE(orchestrator->capsExceeded(*run));
    // Usage adds up over calls: 999 + 1 = 1000 tokens meets the cap, while the cost stays at 0.5
    // of 1.0.
    orchestrator->recordCoordinatorUsage(run, 1, 0);
    EXPECT_TRUE(orchestrator->capsExceeded(*run));
    run = start(QString(), caps);
    orchestrator->recordCoordinatorUsage(run, 0, 1.0);
    EXPECT_TRUE(orchestrator->capsExceeded(*run));
    run = start(QString(), caps);
    // Wall-clock time counts from this run's start. After 3599 seconds it is within the default
    // limit, and one second later, at 3600, it is over.
    m_clock.advance(3599'000);
    EXPECT_FALSE(orchestrator->capsExceeded(*run));
    m_clock.advance(1000);
    EXPECT_TRUE(orchestrator->capsExceeded(*run));
    // A run this process does not steer is never over its caps.
    EXPECT_FALSE(orchestrator->capsExceeded(*makeRun()));
}

TEST_F(OrchestratorTest, ReviewVerdicts)
{
    // One verdict applied to a fresh run. An absent prompt means nothing may be sent, and an
    // absent reason means failureReason must stay unset. An empty string is a real value in either
    // field.
    struct Case {
        ReviewVerdict verdict;
        std::optional<QString> feedback;
        qint64 iterations;
        AutomationRunStatus status;
        std::optional<QString> prompt;
        std::optional<QString> reason;
    };
    const QString capReason = QStringLiteral("Review requested changes but the run hit its iteration cap.");
    // Missing feedback is replaced by a standard sentence, but an empty string is passed on as it
    // is. The pair with 7 and 8 iterations marks the cap: from 7 an eighth iteration may still
    // start, from 8 the run is blocked. Feedback on an approval is neither sent nor kept as a
    // failure reason.
    const std::vector<Case> cases {
        { ReviewVerdict::approved,
          QStringLiteral("nice"),
          1,
          AutomationRunStatus::awaitingUserReview,
          {},
          {} },
        { ReviewVerdict::needsChanges,
          std::nullopt,
          1,
          AutomationRunStatus::implementing,
          QStringLiteral("Reviewer requested changes."),
          {} },
        { ReviewVerdict::needsChanges, QString(""), 1, AutomationRunStatus::implementing, QString(""), {} },
        { ReviewVerdict::needsChanges,
          QStringLiteral("fix x"),
          7,
          AutomationRunStatus::implementing,
          QStringLiteral("fix x"),
          {} },
        { ReviewVerdict::needsChanges,
          QStringLiteral("fix x"),
          8,
          AutomationRunStatus::blocked,
          {},
          capReason },
        { ReviewVerdict::rejected,
          std::nullopt,
          1,
          AutomationRunStatus::failed,
          {},
          QStringLiteral("Reviewer rejected the change.") },
        { ReviewVerdict::rejected,
          QStringLiteral("no"),
          1,
          AutomationRunStatus::failed,
          {},
          QStringLiteral("no") },
    };
    for (const Case &c : cases) {
        const auto run = start(QString());
        // Forces the counter before the verdict, so the cap can be tested without running earlier
        // iterations.
        run->setIterationCount(c.iterations);
        bridge.prompts.clear();
        orchestrator->applyReviewVerdict(c.verdict, c.feedback, run, context());
        EXPECT_EQ(run->status(), c.status) << rawValue(c.verdict).toStdString();
        EXPECT_EQ(run->reviewVerdict(), c.verdict);
        EXPECT_EQ(run->failureReason(), c.reason);
        // Tests for presence, not content, so the case with the empty prompt still requires one
        // message.
        if (c.prompt) {
            ASSERT_EQ(bridge.prompts.size(), 1);
            EXPECT_EQ(bridge.prompts[0].second, *c.prompt);
            EXPECT_EQ(AutomatedAgentOrchestrator::currentIteration(*run)->triggerReasonRaw(),
                      QStringLiteral("reviewNeedsChanges"));
            EXPECT_EQ(AutomatedAgentOrchestrator::currentIteration(*run)->triggerNote(),
                      std::optional(QStringLiteral("review")));
        } else {
            EXPECT_TRUE(bridge.prompts.isEmpty());
        }
    }
}

TEST_F(OrchestratorTest, UserFeedbackPromptAndResumingAStoppedRun)
{
    // Feedback is trimmed at its ends while the line break inside it is kept.
    EXPECT_EQ(AutomatedAgentOrchestrator::userFeedbackPrompt(4, QStringLiteral("  line one\nline two \n")),
              QStringLiteral("# Automation: user feedback (iteration 4)\n\n"
                             "The user reviewed the last pass and requested changes. Address the\n"
                             "feedback below, apply the necessary edits, and continue iterating.\n\n"
                             "## Feedback\nline one\nline two\n\n## Protocol reminder\n"
                             "When you are done with this iteration and want quality gates to run,\n"
                             "emit on its own line:\n\n    [CORVANE:READY_FOR_VALIDATION]"));
    // Feedback of white space alone is treated like none at all, so the section never ends up
    // blank. This differs from review feedback, where an empty string is kept.
    for (const auto &blank : { std::optional<QString>(), std::optional(QStringLiteral(" \n\t")) })
        EXPECT_TRUE(AutomatedAgentOrchestrator::userFeedbackPrompt(2, blank).contains(
            QStringLiteral("## Feedback\nUser requested changes.\n")));

    AutomationRunCaps caps;
    caps.maxIterations = 5;
    const auto run = start(QString(), caps);
    // The counter stands at 3 when the run stops, so the feedback opens iteration 4 and the prompt
    // carries that number.
    run->setIterationCount(3);
    orchestrator->finishRun(run, AutomationRunStatus::blocked, context());
    bridge.registered.clear();
    m_clock.advance(7200'000); // long past the wall-clock cap of the first stretch
    // Feedback revives a finished run: it is registered with the bridge again, is active again and
    // has its time limit counted afresh. If the old start time still applied, two hours would
    // exceed the limit of 3600 seconds.
    orchestrator->submitUserFeedback(run, QStringLiteral("more"), context());
    EXPECT_EQ(run->status(), AutomationRunStatus::implementing);
    EXPECT_EQ(run->iterationCount(), 4);
    const auto iteration = AutomatedAgentOrchestrator::currentIteration(*run);
    EXPECT_EQ(iteration->triggerReasonRaw(), QStringLiteral("userFeedback"));
    EXPECT_EQ(iteration->triggerNote(), std::optional(QStringLiteral("user")));
    EXPECT_TRUE(
        bridge.prompts.last().second.startsWith(QStringLiteral("# Automation: user feedback (iteration 4)")));
    EXPECT_EQ(bridge.registered, QList<QUuid> { chat->id() });
    ASSERT_TRUE(orchestrator->activeRuns().contains(run->id()));
    // The caps given at the start outlast finishRun, which had taken the run out of activeRuns.
    EXPECT_EQ(orchestrator->activeRuns().value(run->id()).caps, caps);
    // With its own caps: iteration 5 is the last.
    orchestrator->submitUserFeedback(run, std::nullopt, context());
    EXPECT_EQ(run->iterationCount(), 5);
    // The counter has gone from 4 to 5 and now equals maxIterations, so this call opens no
    // iteration and blocks the run.
    orchestrator->submitUserFeedback(run, std::nullopt, context());
    EXPECT_EQ(run->status(), AutomationRunStatus::blocked);
    EXPECT_EQ(run->failureReason(),
              std::optional(QStringLiteral("User requested changes but the run hit its iteration cap.")));
}

TEST_F(OrchestratorTest, RestoreRunsAtLaunch)
{
    auto reviewing = makeRun(AutomationRunStatus::reviewing);
    // 4000 seconds back is more than the default limit of 3600, so the restored run is over its
    // cap from the first moment.
    reviewing->setStartedAt(m_clock.now().addSecs(-4000));
    auto waiting = makeRun(AutomationRunStatus::awaitingUserReview);
    auto odd = makeRun();
    // An unknown status does not count as stopped, so this run is picked up again, even without a
    // workspace.
    odd->setStatusRaw(QStringLiteral("mystery"));
    odd->setWorkspace(nullptr);
    // A stale value, there to show that restoring writes the run's status back to its workspace.
    workspace->setAutomationStatus(AutomationRunStatus::done);
    // Saved beforehand, so that the later hasChanges check speaks of restoreRuns alone.
    context().save();

    // A second orchestrator on the same clock and center acts as the next launch. It knows nothing
    // of the first one's runs, and the fixture's observer would still hear its posts.
    AutomatedAgentOrchestrator fresh(&m_clock, &center);
    fresh.restoreRuns(context());
    EXPECT_TRUE(fresh.activeRuns().contains(reviewing->id()));
    EXPECT_TRUE(fresh.activeRuns().contains(odd->id()));
    EXPECT_FALSE(fresh.activeRuns().contains(waiting->id()));
    EXPECT_EQ(fresh.activeRuns().value(reviewing->id()).caps, AutomationRunCaps {});
    EXPECT_EQ(fresh.activeRuns().value(reviewing->id()).startedAt, reviewing->startedAt());
    EXPECT_TRUE(fresh.capsExceeded(*reviewing)); // over the wall clock already
    EXPECT_FALSE(fresh.capsExceeded(*waiting));
    EXPECT_EQ(workspace->automationStatus(), AutomationRunStatus::reviewing);
    EXPECT_FALSE(context().hasChanges());
    // Gives a delayed post its chance to arrive; without this turn of the loop the empty list
    // would prove nothing.
    processEvents();
    EXPECT_TRUE(posts.isEmpty());
}

TEST_F(OrchestratorTest, FlowsAreTakenFromTheRunsProjectThenTheUser)
{
    auto otherProject
        = context().insert(store::make<Project>(QStringLiteral("Other"), QUrl::fromLocalFile("/other"), 1));
    // The same name now exists in two projects with different modes, so the mode returned tells
    // which flow was found: ask from the run's own project, acceptAll from the other.
    flow->setName(QStringLiteral("Shared"));
    flow->setPermissionModeRaw(QStringLiteral("ask"));
    addFlow(QStringLiteral("Shared"), otherProject, QStringLiteral("acceptAll"));
    auto userOnly = addFlow(QStringLiteral("Mine"), nullptr, QStringLiteral("acceptEdits"));
    addFlow(QStringLiteral("Foreign"), otherProject, QStringLiteral("acceptAll"));

    const auto run = start(QString());
    EXPECT_EQ(orchestrator->permissionMode(*workspace, context()), PermissionMode::ask);
    // The run refers to its flow by name, and the lookup is made at each call. No project flow is
    // called Mine here, so the user flow answers, including its skip flag set after the start.
    run->setFlowName(QStringLiteral("Mine"));
    userOnly->setSkipReviewPhase(true);
    EXPECT_EQ(orchestrator->permissionMode(*workspace, context()), PermissionMode::acceptEdits);
    EXPECT_TRUE(orchestrator->shouldSkipReview(*run));
    // This name exists only in another project, so the lookup yields nothing and does not borrow
    // that project's mode.
    run->setFlowName(QStringLiteral("Foreign"));
    EXPECT_EQ(orchestrator->permissionMode(*workspace, context()), std::nullopt);
    orchestrator->finishRun(run, AutomationRunStatus::done, context());
    EXPECT_EQ(orchestrator->permissionMode(*workspace, context()), std::nullopt);
}

TEST_F(OrchestratorTest, DiscardingARunWhileItsGatesRunKillsThemAndNothingFollows)
{
    const auto run = start(QString());
    // A time limit of 0 means none, so the sleeping gate can end early only by being killed.
    auto slow = addGate(QStringLiteral("slow"), QStringLiteral("sleep 60 & wait"), 0, true, 0);
    // The outer optional tells whether the coroutine has finished, the inner one is what
    // runValidation returned.
    std::optional<std::optional<GateRunSummary>> first;
    // Captures nothing and takes the run, folder and gates by value, so they live in the coroutine
    // frame while it is suspended. The context and the result are borrowed and must outlive it.
    auto drive = [](AutomatedAgentOrchestrator *o, store::Ref<AutomationRun> run, QString dir,
                    std::vector<store::Ref<QualityGate>> gates, store::ModelContext &ctx,
                    std::optional<std::optional<GateRunSummary>> *out) -> QCoro::Task<> {
        auto task = o->runValidation(run, dir, gates, ctx);
        *out = co_await std::move(task);
    };
    auto running = drive(orchestrator.get(), run, projectPath(), { slow }, context(), &first);
    ASSERT_TRUE(orchestrator->isValidating(run->id()));
    // One validation at a time.
    LogCapture log;
    EXPECT_EQ(validate(run, { slow }), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[Orchestrator] validation already running")));
    processEvents(100);
    run->setFailureReason(QStringLiteral("Discarded"));
    // Finishing the run also cancels its validation. The wait below is far shorter than the sleep
    // of 60 seconds, so it can succeed only if the gate was killed.
    orchestrator->finishRun(run, AutomationRunStatus::blocked, context());
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }, 10000));
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE((*first)->cancelled);
    // The late result of the cancelled gates must not touch the run: no status change, no new
    // iteration, no stored result and no feedback prompt.
    EXPECT_EQ(run->status(), AutomationRunStatus::blocked);
    EXPECT_EQ(run->iterationCount(), 1);
    EXPECT_EQ(run->gateResults().size(), 0);
    EXPECT_TRUE(bridge.prompts.isEmpty());
}

} // namespace
