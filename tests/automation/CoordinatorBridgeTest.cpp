/*
 * Drives the bridge between coordinator chats and automation runs in both directions, with a
 * recording adapter in place of a real agent. Chat text goes through parseSignals, and a completed
 * turn adds usage to the bound run and applies its verdict in a signal task. Prompts go the other
 * way, through a queue per chat that empties when the session is ready, the adapter accepts a turn
 * and no turn is running. The fixture builds orchestrator, session manager and bridge in that
 * order, because the bridge is constructed from pointers to the other two.
 */
#include "AutomationTestSupport.h"

#include "automation/AutomatedAgentOrchestrator.h"
#include "automation/MainAutomationCoordinatorBridge.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using Signal = MainAutomationCoordinatorBridge::CoordinatorSignal;

// Keeps the table rows short. Leaving out the feedback means none was given, while passing
// QString("") means feedback that is present but empty.
Signal verdict(ReviewVerdict v, std::optional<QString> feedback = std::nullopt)
{
    return Signal::reviewVerdict(v, std::move(feedback));
}

// Runs a table of chat texts through parseSignals. A marker counts when only whitespace shares its
// line; its key is case-sensitive, while the verdict's value is not, so APPROVED and needschanges
// both parse.
TEST(CoordinatorMarkers, ParsesWholeLinesOnly)
{
    const Signal ready = Signal::readyForValidation();
    // The expected list is ordered, so a row also fixes the order in which signals come out of the
    // text.
    struct Case {
        const char *name;
        QString text;
        QList<Signal> expected;
    };
    // Single-line feedback is held until the next recognised verdict takes it: "fix" survives the
    // unknown "maybe" and lands on "rejected". A block instead serves the first verdict in the
    // text, even one that stands before it, unless that verdict already has a single line. Block
    // text is trimmed and single-line text is not, so " a]b" keeps its leading space. Both \r\n
    // and U+2028 end a line.
    const QList<Case> cases {
        { "no marker", QStringLiteral("READY_FOR_VALIDATION"), {} },
        { "indented with tabs and spaces",
          QStringLiteral("done\n \t[CORVANE:READY_FOR_VALIDATION]  \n"),
          { ready } },
        { "text before on the line", QStringLiteral("ok [CORVANE:READY_FOR_VALIDATION]"), {} },
        { "space inside", QStringLiteral("[CORVANE: READY_FOR_VALIDATION]"), {} },
        { "lower-case key", QStringLiteral("[CORVANE:ready_for_validation]"), {} },
        { "verdict in capitals",
          QStringLiteral("[CORVANE:REVIEW_VERDICT=APPROVED]"),
          { verdict(ReviewVerdict::approved) } },
        { "needschanges",
          QStringLiteral("[CORVANE:REVIEW_VERDICT=needschanges]"),
          { verdict(ReviewVerdict::needsChanges) } },
        { "unknown verdict keeps feedback pending",
          QStringLiteral("[CORVANE:REVIEW_FEEDBACK=fix]\n[CORVANE:REVIEW_VERDICT=maybe]\n[CORVANE:REVIEW_"
                         "VERDICT=rejected]"),
          { verdict(ReviewVerdict::rejected, QStringLiteral("fix")) } },
        { "feedback after verdict is lost",
          QStringLiteral("[CORVANE:REVIEW_VERDICT=needs_changes]\n[CORVANE:REVIEW_FEEDBACK= late]"),
          { verdict(ReviewVerdict::needsChanges) } },
        { "feedback taken as written",
          QStringLiteral("[CORVANE:REVIEW_FEEDBACK= a]b]\r\n[CORVANE:REVIEW_VERDICT=needs_changes]"),
          { verdict(ReviewVerdict::needsChanges, QStringLiteral(" a]b")) } },
        { "block after the verdict",
          QStringLiteral("[CORVANE:REVIEW_VERDICT=approved]\n[CORVANE:REVIEW_FEEDBACK_BEGIN]\n  Nice work. "
                         "\n[CORVANE:REVIEW_FEEDBACK_END]"),
          { verdict(ReviewVerdict::approved, QStringLiteral("Nice work.")) } },
        { "single line wins over the block",
          QStringLiteral(
              "[CORVANE:REVIEW_FEEDBACK_BEGIN]x[CORVANE:REVIEW_FEEDBACK_END]\n[CORVANE:REVIEW_FEEDBACK=y]\n"
              "[CORVANE:REVIEW_VERDICT=rejected]"),
          { verdict(ReviewVerdict::rejected, QStringLiteral("y")) } },
        { "block reaches the first verdict only",
          QStringLiteral("[CORVANE:REVIEW_FEEDBACK_BEGIN]x[CORVANE:REVIEW_FEEDBACK_END]\n[CORVANE:REVIEW_"
                         "VERDICT=approved]\n"
                         "[CORVANE:REVIEW_VERDICT=rejected]"),
          { verdict(ReviewVerdict::approved, QStringLiteral("x")), verdict(ReviewVerdict::rejected) } },
        { "empty block is present feedback",
          QStringLiteral("[CORVANE:REVIEW_FEEDBACK_BEGIN]\n[CORVANE:REVIEW_FEEDBACK_END]\n[CORVANE:REVIEW_"
                         "VERDICT=approved]"),
          { verdict(ReviewVerdict::approved, QString("")) } },
        { "unclosed block",
          QStringLiteral("[CORVANE:REVIEW_FEEDBACK_BEGIN]\nx\n[CORVANE:REVIEW_VERDICT=approved]"),
          { verdict(ReviewVerdict::approved) } },
        { "order of lines",
          QStringLiteral("[CORVANE:READY_FOR_VALIDATION]\u2028[CORVANE:REVIEW_VERDICT=approved]"),
          { ready, verdict(ReviewVerdict::approved) } },
    };
    // The expectation is non-fatal and prints the row's name, so one run reports every failing
    // row.
    for (const Case &c : cases)
        EXPECT_EQ(MainAutomationCoordinatorBridge::parseSignals(c.text), c.expected) << c.name;
}

class CoordinatorBridgeTest : public AutomationStoreTest
{
protected:
    // Stands in for the agent at the far end of the bridge. It always reports itself launched, so
    // what holds a prompt back is the session's readiness, a running turn or the accepts flag.
    class FakeAdapter : public AgentAdapter
    {
    public:
        QStringList sent;
        bool accepts = true; // takes a turn now
        AgentType agentType() const override { return AgentType::claudeCode; }
        bool isLaunched() const override { return true; }
        bool acceptsTurn() const override { return accepts; }
        PermissionMode permissionMode() const override { return PermissionMode::ask; }
        void setPermissionMode(PermissionMode) override { }
        void launch(const QString &, const std::optional<QString> &, const std::optional<QString> &,
                    const std::optional<AgentProfile> &) override
        {
        }
        // Records the text even while accepts is false, so a prompt sent too early shows up in the
        // list and fails the test.
        void send(const QString &text, const QList<Attachment> &) override { sent << text; }
        void respondToPermission(const QString &, const PermissionDecision &,
                                 const std::optional<QJsonObject> &) override
        {
        }
        void interrupt() override { }
        void stop() override { }
        void detach() override { }
    };

    void SetUp() override
    {
        AutomationStoreTest::SetUp();
        orchestrator = std::make_unique<AutomatedAgentOrchestrator>(&m_clock, &center);
        // No coordinator is set in this environment, so the tests call the bridge's turn and
        // readiness hooks themselves.
        SessionEnvironment environment;
        environment.clock = &m_clock;
        environment.notificationCenter = &center;
        manager = std::make_unique<SessionManager>(environment);
        manager->setModelContainer(m_container);
        bridge = std::make_unique<MainAutomationCoordinatorBridge>(manager.get(), orchestrator.get());
        // Closes the circle: the bridge got the orchestrator's pointer at construction, and the
        // orchestrator gets the bridge's only now that it exists.
        orchestrator->setCoordinatorBridge(bridge.get());
    }
    void TearDown() override
    {
        manager->closeAll();
        manager->setModelContainer(nullptr);
        // The bridge goes first because it was built on raw pointers to the manager and the
        // orchestrator.
        bridge.reset();
        manager.reset();
        orchestrator.reset();
        AutomationStoreTest::TearDown();
    }
    // Gives the fixture's chat a session with a fake agent, ready or still starting. The session
    // takes ownership of the adapter, so the returned pointer is valid only while the session
    // keeps it.
    FakeAdapter *attachSession(bool ready)
    {
        ChatSession &session = *manager->session(chat->id(), chat->name(), projectPath());
        auto adapter = std::make_unique<FakeAdapter>();
        FakeAdapter *raw = adapter.get();
        session.setAdapter(std::move(adapter));
        session.setClaudeReady(ready);
        return raw;
    }

    // Declared first so that it is destroyed last; the orchestrator and the session environment
    // both hold its address.
    NotificationCenter center;
    std::unique_ptr<AutomatedAgentOrchestrator> orchestrator;
    std::unique_ptr<SessionManager> manager;
    std::unique_ptr<MainAutomationCoordinatorBridge> bridge;
};

TEST_F(CoordinatorBridgeTest, PromptsQueueUntilReadyAndNothingOvertakesTheQueue)
{
    const QUuid id = chat->id();
    bridge->sendPrompt(QStringLiteral("one"), id); // no session yet
    FakeAdapter *adapter = attachSession(false);
    bridge->sendPrompt(QStringLiteral("two"), id); // session still starting
    // Both reasons for waiting, no session and a session that is not ready, feed the same queue in
    // call order.
    EXPECT_EQ(bridge->pendingOutbound().value(id), (QStringList { "one", "two" }));
    EXPECT_TRUE(adapter->sent.isEmpty());
    manager->existingSession(id)->setClaudeReady(true);
    bridge->sendPrompt(QStringLiteral("three"), id); // ready, but behind the queue
    // Sending "three" first drains "one" and "two". All three leave in one call because this
    // adapter goes on accepting turns.
    EXPECT_EQ(adapter->sent, (QStringList { "one", "two", "three" }));
    // An emptied queue is removed from the map, not left behind as an empty list.
    EXPECT_FALSE(bridge->pendingOutbound().contains(id));
    bridge->sendPrompt(QStringLiteral("four"), id);
    EXPECT_EQ(adapter->sent.last(), QStringLiteral("four"));

    // Released chats lose their queue.
    manager->existingSession(id)->setClaudeReady(false);
    bridge->sendPrompt(QStringLiteral("five"), id);
    bridge->releaseCoordinatorChat(id);
    manager->existingSession(id)->setClaudeReady(true);
    // The session is ready again, so a surviving "five" would go out here. The count stays at the
    // four prompts sent before.
    bridge->flushPendingOutbound(id);
    EXPECT_EQ(adapter->sent.size(), 4);
}

TEST_F(CoordinatorBridgeTest, PromptsWaitWhileTheAgentIsBusyAndGoOneAtATimeToAToolThatTakesOne)
{
    // Like the codex tool: busy from a send until its turn's process has exited.
    class OneTurnAdapter : public FakeAdapter
    {
    public:
        // Closing the gate inside send means a flush has to ask acceptsTurn again before each
        // prompt, not just once at its start.
        void send(const QString &text, const QList<Attachment> &attachments) override
        {
            FakeAdapter::send(text, attachments);
            accepts = false;
        }
    };
    const QUuid id = chat->id();
    ChatSession &session = *manager->session(chat->id(), chat->name(), projectPath());
    auto owned = std::make_unique<OneTurnAdapter>();
    OneTurnAdapter *adapter = owned.get();
    session.setAdapter(std::move(owned));
    session.setClaudeReady(true);

    adapter->accepts = false; // the last turn's process has not exited yet
    bridge->sendPrompt(QStringLiteral("one"), id);
    bridge->sendPrompt(QStringLiteral("two"), id);
    EXPECT_TRUE(adapter->sent.isEmpty());

    adapter->accepts = true;
    // The adapter would take a prompt now, so this isolates the other condition: a turn running in
    // the chat also holds the queue.
    session.handleThinkingStarted(); // but a turn runs in the chat
    bridge->flushPendingOutbound(id);
    EXPECT_TRUE(adapter->sent.isEmpty());

    // The session leaves its turn before the bridge hears of it; a turn still running would keep
    // the queue closed, as just shown.
    session.handleComplete(AgentResult {});
    bridge->coordinatorTurnDidComplete(id, AgentResult {});
    EXPECT_EQ(adapter->sent, QStringList { "one" }); // the tool is busy again after one
    EXPECT_EQ(bridge->pendingOutbound().value(id), QStringList { "two" });

    adapter->accepts = true;
    // The readiness hook flushes too, so "two" goes out without another turn completing.
    bridge->coordinatorSessionDidBecomeReady(id);
    EXPECT_EQ(adapter->sent, (QStringList { "one", "two" }));
    EXPECT_FALSE(bridge->pendingOutbound().contains(id));
}

TEST_F(CoordinatorBridgeTest, BindingsFromTheStoreAndIgnoredTurns)
{
    auto reviewing = makeRun(AutomationRunStatus::reviewing);
    // A chat of its own keeps the second run's binding apart from that of the fixture's chat.
    auto waitingChat = QUuid::createUuid();
    auto waiting = makeRun(AutomationRunStatus::awaitingUserReview);
    waiting->setCoordinatorChatId(waitingChat);
    context().save();
    // Rebuilds the bindings from the store. The reviewing run is bound to its chat, while the one
    // awaiting the user is not.
    bridge->configure(context());
    EXPECT_EQ(bridge->runByCoordinator().value(chat->id()), reviewing->id());
    EXPECT_FALSE(bridge->runByCoordinator().contains(waitingChat));

    LogCapture log;
    // Unbound chat: nothing happens, the dropped marker is logged.
    bridge->coordinatorTurnDidComplete(waitingChat, QStringLiteral("[CORVANE:REVIEW_VERDICT=approved]"), 5,
                                       0.5);
    EXPECT_FALSE(waiting->reviewVerdictRaw());
    EXPECT_TRUE(log.contains(QStringLiteral("[Orchestrator] markers of chat")));
    // A stopped run ignores its markers and its usage.
    bridge->registerRun(*waiting);
    // The chat is bound this time, so it is the run's status that makes the bridge drop both the
    // verdict and the 5 tokens.
    bridge->coordinatorTurnDidComplete(waitingChat, QStringLiteral("[CORVANE:REVIEW_VERDICT=rejected]"), 5,
                                       0.5);
    EXPECT_EQ(waiting->status(), AutomationRunStatus::awaitingUserReview);
    EXPECT_EQ(waiting->cumulativeTokens(), 0);
    // An active run counts the turn's usage and takes its verdict.
    bridge->coordinatorTurnDidComplete(
        chat->id(), QStringLiteral("Looks fine.\n[CORVANE:REVIEW_VERDICT=approved]"), 120, 0.25);
    EXPECT_EQ(reviewing->cumulativeTokens(), 120);
    EXPECT_DOUBLE_EQ(reviewing->cumulativeCostUSD(), 0.25);
    // Usage is counted before the call returns, but the verdict is applied by a signal task, so
    // the status may be read only once none is running.
    ASSERT_TRUE(waitUntil([&] { return bridge->runningSignalTasks() == 0; }));
    EXPECT_EQ(reviewing->status(), AutomationRunStatus::awaitingUserReview);
    EXPECT_FALSE(bridge->runByCoordinator().contains(chat->id()));
    // Input, output and cache creation add up to 10 + 5 + 2 = 17; the 1000 tokens read from the
    // cache are left out.
    EXPECT_EQ(
        MainAutomationCoordinatorBridge::usageTokens(QJsonObject { { "input_tokens", 10 },
                                                                   { "output_tokens", 5 },
                                                                   { "cache_creation_input_tokens", 2 },
                                                                   { "cache_read_input_tokens", 1000 } }),
        17);
}

TEST_F(CoordinatorBridgeTest, GatesOfTheProjectLimitedByTheFlow)
{
    auto run = makeRun();
    // Added before "a" but with the higher order number, so the sorted result cannot come from
    // insertion order.
    auto b = addGate(QStringLiteral("b"), QStringLiteral("true"), 2);
    auto a = addGate(QStringLiteral("a"), QStringLiteral("true"), 1);
    auto disabled = addGate(QStringLiteral("c"), QStringLiteral("true"), 3);
    disabled->setIsEnabled(false);
    // Queries afresh on each call, so later changes to the flow are seen.
    auto names = [&] {
        QStringList out;
        for (const auto &gate : MainAutomationCoordinatorBridge::qualityGates(project, *run, context()))
            out << gate->name();
        return out;
    };
    // No flow: every gate in order (the enabled flag is the runner's business).
    EXPECT_EQ(names(), (QStringList { "a", "b", "c" }));
    auto flow
        = AutomationFlow::create(QStringLiteral("Flow"), QString(), QString(), QString(), QString(), {},
                                 QStringList { "b", "C" }, false, false, false, QStringLiteral("ask"),
                                 DefinitionScope::project, project, QStringLiteral("/f.md"), false, false);
    context().insert(flow);
    // Gate names are compared with case, so "C" does not select the gate "c".
    EXPECT_EQ(names(), QStringList { "b" });
    // An empty list allows no gate at all, whereas nullopt below lifts the limit and brings back
    // all three.
    flow->setEnabledGateNames(QStringList {});
    EXPECT_TRUE(names().isEmpty());
    flow->setEnabledGateNames(std::nullopt);
    EXPECT_EQ(names().size(), 3);
}

} // namespace
