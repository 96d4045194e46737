/*
 * Runs the Claude and Codex adapters against a scripted tool in real processes and checks how
 * those processes, and the commands they start, come to an end. A test sets a scenario, launches
 * an adapter with a recording delegate, then waits on the events the delegate hears and on the
 * pids the tool records. Grace periods run on a manual clock, so a step that depends on one comes
 * when the test advances it, while signals and exits take real time. The process reaper is shared
 * between tests, so each has to leave it empty.
 */
#include "AgentTestSupport.h"
#include "BusyMainThread.h"
#include "ProcessTable.h"

#include "agent/ClaudeAdapter.h"
#include "agent/CodexAdapter.h"
#include "agent/CodexOutputParser.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/ProcessReaper.h"

#include <QFile>

#include <csignal>

using namespace corvane;
using namespace corvane::test;

namespace {

// An entry without a pid gives 0, because an undefined JSON value turns into an invalid QVariant.
// Callers therefore wait for the record entry before they read it.
qint64 pidOf(const QJsonObject &entry)
{
    return entry.value(QLatin1String("pid")).toVariant().toLongLong();
}

} // namespace

class ProcessLifecycleTest : public AgentTestBase
{
protected:
    void TearDown() override
    {
        // Nothing a test started may be left running for the next one.
        m_clock.advance(10000);
        // The 10000 here is a limit in real time, unlike the step of the manual clock above, which
        // lets pending grace periods run out first.
        EXPECT_TRUE(waitUntil([] { return ProcessReaper::shared().count() == 0; }, 10000));
        AgentTestBase::TearDown();
    }

    // The adapter gets plain pointers to the delegate and to m_clock and owns neither. Declare the
    // delegate before the adapter in a test, so that it is destroyed after it.
    template<typename Adapter> std::unique_ptr<Adapter> makeAdapter(RecordingDelegate &delegate)
    {
        auto adapter = std::make_unique<Adapter>(AgentRuntimeOptions { &m_clock, locator() });
        adapter->setDelegate(&delegate);
        return adapter;
    }

    // For tests that run several cases in one folder. Call it before launch: an entry left by the
    // previous case would end the wait for "child" at once and hand the test the pids of processes
    // already gone.
    void clearRecord() { QFile::remove(tempPath(QStringLiteral("record.jsonl"))); }

    ManualClock m_clock;
};

// Both tools exit right after their only output while the main thread is kept busy, so output and
// exit can be waiting together when it gets to them. Twenty rounds for each adapter must give
// twenty failures.
TEST_F(ProcessLifecycleTest, ToolsThatExitAtOnceWhileTheMainThreadIsBusyAreHandledOnce)
{
    RecordingDelegate codexDelegate;
    auto codex = makeAdapter<CodexAdapter>(codexDelegate);
    RecordingDelegate claudeDelegate;
    auto claude = makeAdapter<ClaudeAdapter>(claudeDelegate);
    BusyMainThread busy;
    constexpr int rounds = 20;

    // A codex turn that fails at once: the failure event, then exit status 1.
    setScenario(QJsonObject { { "steps", QJsonArray { out(R"({"type":"turn.failed","error":{"message":"quota"}})") } },
                              { "exitCode", 1 },
                              { "atEnd", "exit" } });
    codex->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return codexDelegate.has("ready"); }));
    for (int round = 0; round < rounds; ++round) {
        // Launching has already produced a "ready", so has("ready") would be true before the turn
        // ran. Comparing with the count taken before send() waits for this turn's own event.
        const int before = codexDelegate.count("ready");
        codex->send("go", {});
        ASSERT_TRUE(waitUntil([&] { return codexDelegate.count("ready") > before; }, 10000)) << round;
    }
    // The failure carries -1 and the message of the turn.failed event, not the exit status 1. A
    // total other than 20 means that one was lost or told twice.
    EXPECT_EQ(codexDelegate.count("fail:-1:quota"), rounds);

    // A claude that cannot start its session: a message on standard error, then status 1.
    setScenario(QJsonObject { { "steps", QJsonArray { step("err", "not signed in\n") } },
                              { "exitCode", 1 },
                              { "atEnd", "exit" } });
    for (int round = 0; round < rounds; ++round) {
        const int before = claudeDelegate.count("ready");
        claude->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
        // Here launch() itself starts the process, so the next round must also wait until the
        // adapter no longer counts as launched.
        ASSERT_TRUE(waitUntil([&] { return claudeDelegate.count("ready") > before && !claude->isLaunched(); },
                              10000))
            << round;
    }
    // With no failure event in the output, the report is built from the exit status, 1, and the
    // standard error text without its newline.
    EXPECT_EQ(claudeDelegate.count("fail:1:not signed in"), rounds);
}

// One way a tool's run is ended by its owner.
struct Ending {
    const char *name;
    AgentType tool;
    // Takes the owning pointer by reference, so that an ending can destroy the adapter itself and
    // choose when that happens relative to the clock.
    std::function<void(std::unique_ptr<AgentAdapter> &, RecordingDelegate &)> end;
};

TEST_F(ProcessLifecycleTest, EndedToolsRunTheirSigtermHandlerAndTakeTheirCommandsWithThem)
{
    const QList<Ending> endings {
        { "claude detached, then destroyed", AgentType::claudeCode,
          [](std::unique_ptr<AgentAdapter> &adapter, RecordingDelegate &) {
              // The clock is not advanced in this case: the SIGTERM after detach() must not depend
              // on a grace period.
              adapter->detach();
              adapter.reset();
          } },
        { "claude stopped, then destroyed at once", AgentType::claudeCode,
          [this](std::unique_ptr<AgentAdapter> &adapter, RecordingDelegate &) {
              // The adapter is gone before the wait that stop() began is over, so the SIGTERM has
              // to come without it once the clock moves 3 seconds.
              adapter->stop();
              adapter.reset();
              m_clock.advance(3000); // the tool ignores the end of its input
          } },
        { "claude stopped and kept", AgentType::claudeCode,
          [this](std::unique_ptr<AgentAdapter> &adapter, RecordingDelegate &) {
              adapter->stop();
              processEvents(20);
              m_clock.advance(3000);
              EXPECT_TRUE(waitUntil([&] { return !adapter->isLaunched(); }));
              adapter.reset();
          } },
        { "claude destroyed while running", AgentType::claudeCode,
          [this](std::unique_ptr<AgentAdapter> &adapter, RecordingDelegate &) {
              adapter.reset();
              m_clock.advance(3000);
          } },
        { "codex stopped", AgentType::codex,
          [](std::unique_ptr<AgentAdapter> &adapter, RecordingDelegate &delegate) {
              adapter->stop();
              // The loop clears the events before calling the ending, so this "ready" can only
              // have come after that, not from the launch.
              EXPECT_TRUE(waitUntil([&] { return delegate.has("ready"); }));
              EXPECT_TRUE(delegate.errors.isEmpty()); // the user's stop is no failure
              adapter.reset();
          } },
        { "codex detached, then destroyed", AgentType::codex,
          [](std::unique_ptr<AgentAdapter> &adapter, RecordingDelegate &) {
              adapter->detach();
              adapter.reset();
          } },
        { "codex destroyed while running", AgentType::codex,
          [](std::unique_ptr<AgentAdapter> &adapter, RecordingDelegate &) { adapter.reset(); } },
    };
    // The tool hangs after starting its child, so neither run finishes unless the ending brings it
    // about. Recording the SIGTERM shows that the handler ran, which a straight SIGKILL would not
    // allow.
    setScenario(QJsonObject { { "steps", QJsonArray { step("spawnChild", true) } },
                              { "onSigterm", "record" },
                              { "atEnd", "hang" } });
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.name);
        clearRecord();
        // Declared before the adapter, so it is still capturing when the adapter is destroyed.
        LogCapture logs;
        RecordingDelegate delegate;
        std::unique_ptr<AgentAdapter> adapter;
        if (ending.tool == AgentType::codex)
            adapter = makeAdapter<CodexAdapter>(delegate);
        else
            adapter = makeAdapter<ClaudeAdapter>(delegate);
        adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
        // Codex starts a process for a turn, so it needs a message; Claude's process is already
        // started by launch().
        if (ending.tool == AgentType::codex)
            adapter->send("work", {});
        ASSERT_TRUE(waitUntil([&] { return !recordOf("child").isEmpty(); }));
        // The tool's own entry is there by now, since it starts before its child. Both pids are
        // taken before the ending, to be checked afterwards.
        const qint64 tool = pidOf(recordOf("start").value(0));
        const qint64 child = pidOf(recordOf("child").value(0));
        processEvents(20);
        delegate.events.clear();

        ending.end(adapter, delegate);

        EXPECT_TRUE(waitUntil([&] { return !recordOf("sigterm").isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return processEnded(tool) && processEnded(child); }));
        EXPECT_TRUE(waitUntil([] { return ProcessReaper::shared().count() == 0; }));
        processEvents(20);
        // QProcess logs this warning when it is destroyed with its process still running, so the
        // process object must outlive the adapter until the exit.
        EXPECT_FALSE(logs.contains("Destroyed while process"));
    }
}

namespace {
class CollectingParserDelegate : public CodexOutputParserDelegate
{
public:
    QStringList kinds;
    void parserDidEmit(CodexOutputParser &, const CodexEvent &event) override
    {
        kinds << (event.kind == CodexEvent::Kind::turnStarted ? QStringLiteral("turn.started")
                                                             : QStringLiteral("other:") + event.id);
    }
};
} // namespace

// Checks the limit first on a bare parser with 64 bytes, then on the default limit with a running
// tool. In both, the events on either side of the long line must still arrive.
TEST_F(ProcessLifecycleTest, AnOverlongCodexLineIsDroppedWhole)
{
    CodexOutputParser parser(64);
    CollectingParserDelegate delegate;
    parser.setDelegate(&delegate);
    EXPECT_TRUE(parser.feed(R"({"type":"thread.started","thread_id":"t1"})"
                            "\n"));
    // feed() returns false in the call where the limit is passed. The next call returns true
    // although its bytes belong to the same dropped line.
    EXPECT_FALSE(parser.feed(QByteArray(70, 'x'))); // past the limit: the line is being dropped
    // The rest of that line, however it looks, is not an event.
    EXPECT_TRUE(parser.feed(R"({"type":"turn.started"})"));
    EXPECT_TRUE(parser.feed("\n{\"type\":\"turn.started\"}\n"));
    // A line whose end arrives only after the limit has been passed goes too.
    EXPECT_TRUE(parser.feed(QByteArray(40, 'y')));
    // 40 bytes are held from the call before, and 40 more make 80, over 64. The result is false,
    // yet the event after the newline in this same chunk is still delivered.
    EXPECT_FALSE(parser.feed(QByteArray(40, 'y') + "\n{\"type\":\"turn.started\"}\n"));
    EXPECT_EQ(delegate.kinds, QStringList({ "other:t1", "turn.started", "turn.started" }));

    // The tool's real output: a line larger than the limit between two events.
    LogCapture logs;
    RecordingDelegate events;
    auto codex = makeAdapter<CodexAdapter>(events);
    setScenario(QJsonObject {
        { "steps",
          QJsonArray { out(R"({"type":"thread.started","thread_id":"t1"})"),
                       QJsonObject { { "bigLine", int(CodexOutputParser::defaultMaxLineBytes + 1000) },
                                     { "chunk", 1 << 20 } },
                       out(R"({"type":"item.completed","item":{"id":"i1","type":"agent_message","text":"done"}})"),
                       out(R"({"type":"turn.completed","usage":{}})") } },
        { "atEnd", "exit" } });
    codex->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    codex->send("go", {});
    // One "ready" comes from the launch and the second from the end of the turn, hence at least 2.
    ASSERT_TRUE(waitUntil([&] { return events.has("complete:success") && events.count("ready") >= 2; }, 30000));
    EXPECT_TRUE(events.has("text:done"));
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[CodexSDK] Output line exceeded %1 bytes without newline, discarding the line")
                                  .arg(CodexOutputParser::defaultMaxLineBytes)));
}

// The child keeps its default handling of SIGINT and the clock stands still, so both processes
// must end from the interrupt alone, with no help from a grace period. The tool's exit status 130
// must not be reported as an error.
TEST_F(ProcessLifecycleTest, InterruptReachesTheCommandTheToolRuns)
{
    setScenario(QJsonObject { { "steps", QJsonArray { step("spawnChild", true) } },
                              { "onSigint", "exit130" },
                              { "atEnd", "hang" } });
    for (const AgentType tool : { AgentType::claudeCode, AgentType::codex }) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        clearRecord();
        RecordingDelegate delegate;
        std::unique_ptr<AgentAdapter> adapter;
        if (tool == AgentType::codex)
            adapter = makeAdapter<CodexAdapter>(delegate);
        else
            adapter = makeAdapter<ClaudeAdapter>(delegate);
        adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
        if (tool == AgentType::codex)
            adapter->send("work", {});
        ASSERT_TRUE(waitUntil([&] { return !recordOf("child").isEmpty(); }));
        processEvents(20);
        const qint64 child = pidOf(recordOf("child").value(0));
        const qint64 toolPid = pidOf(recordOf("start").value(0));

        adapter->interrupt();
        EXPECT_TRUE(waitUntil([&] { return processEnded(child) && processEnded(toolPid); }));
        EXPECT_TRUE(delegate.errors.isEmpty());
    }
}

// The child ignores SIGINT, so it outlives the tool that the interrupt ends. The adapter then has
// to end it with SIGTERM or, where that is ignored too, with SIGKILL once the grace has passed.
TEST_F(ProcessLifecycleTest, ABackgroundCommandThatIgnoresTheInterruptEndsWithItsTool)
{
    struct Case {
        AgentType tool;
        bool ignoresSigterm; // then only the SIGKILL after the grace ends it
    };
    for (const Case &c : { Case { AgentType::claudeCode, false }, Case { AgentType::claudeCode, true },
                           Case { AgentType::codex, false }, Case { AgentType::codex, true } }) {
        SCOPED_TRACE(rawValue(c.tool).toStdString() + (c.ignoresSigterm ? " ignoring SIGTERM" : ""));
        QJsonArray ignored { "INT" };
        if (c.ignoresSigterm)
            ignored.append("TERM");
        setScenario(QJsonObject {
            { "steps", QJsonArray { QJsonObject { { "spawnChild", true }, { "ignore", ignored } } } },
            { "onSigint", "exit130" },
            { "atEnd", "hang" } });
        clearRecord();
        RecordingDelegate delegate;
        std::unique_ptr<AgentAdapter> adapter;
        if (c.tool == AgentType::codex)
            adapter = makeAdapter<CodexAdapter>(delegate);
        else
            adapter = makeAdapter<ClaudeAdapter>(delegate);
        adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
        if (c.tool == AgentType::codex)
            adapter->send("work", {});
        ASSERT_TRUE(waitUntil([&] { return !recordOf("child").isEmpty(); }));
        const qint64 toolPid = pidOf(recordOf("start").value(0));
        const qint64 child = pidOf(recordOf("child").value(0));
        // The earlier "ready" must have arrived before the events are cleared. If it came later,
        // it would pass for the one that follows the interrupt.
        ASSERT_TRUE(waitUntil([&] { return delegate.has("ready"); }));
        delegate.events.clear();

        adapter->interrupt();
        // The tool has exited (status 130) and its exit has been handled.
        ASSERT_TRUE(waitUntil([&] { return processEnded(toolPid) && delegate.has("ready"); }));
        if (c.ignoresSigterm) {
            // The tool's exit is already handled, but the grace period runs on the manual clock,
            // so the child stays alive until the clock is advanced.
            EXPECT_FALSE(processEnded(child));
            m_clock.advance(3000);
        }
        EXPECT_TRUE(waitUntil([&] { return processEnded(child); }));

        adapter->detach();
        adapter.reset();
        // The tool's pid also serves as the id of its process group, so this covers members beyond
        // the two recorded pids.
        EXPECT_TRUE(waitUntil([&] { return processGroupEnded(toolPid); }));
    }
}
