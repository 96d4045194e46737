/*
 * Runs ClaudeAdapter against a scripted fake tool and checks both directions of the conversation:
 * the callbacks that reach the delegate and the JSON lines written to the tool's standard input. A
 * test typically builds a list of steps, hands it over with setScenario before launching, sends a
 * turn, and waits for recorded events before comparing them as a whole list. The tool is a real
 * process, so its output is awaited with waitUntil, while stall checks and the stop delay run on a
 * manual clock that moves when a test advances it. Steps that wait for text on standard input keep
 * script and test in lockstep. One test skips the process and feeds lines straight to the SDK
 * service.
 */
#include "AgentTestSupport.h"

#include "agent/ClaudeAdapter.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QFile>
#include <QJsonDocument>
#include <QUrl>

using namespace corvane;
using namespace corvane::test;

namespace {

// Matched against the raw line the adapter writes, so it depends on compact JSON with no space
// after the colon.
const char *kUserTurn = "\"type\":\"user\"";

// Holds the script until a user turn has arrived. Without it the output that follows could come
// before the send, and the recorded order of "thinking" and the scripted events would no longer be
// fixed.
QJsonObject waitUser()
{
    return step("waitStdin", QString::fromLatin1(kUserTurn));
}

} // namespace

class ClaudeStreamTest : public AgentTestBase
{
protected:
    // The base class goes first because the adapter is built with the locator it provides. The
    // delegate is set before any launch, so the first "ready" or error is recorded.
    void SetUp() override
    {
        AgentTestBase::SetUp();
        m_adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, locator() });
        m_adapter->setDelegate(&m_delegate);
    }
    // Takes things down in the reverse order of SetUp: the adapter lets go of its process and is
    // destroyed before the base class clears up what the process was using. The null check covers
    // a set-up that stopped before the adapter existed.
    void TearDown() override
    {
        if (m_adapter)
            m_adapter->detach();
        m_adapter.reset();
        AgentTestBase::TearDown();
    }

    // Launches in the test's workspace and returns once the adapter has reported either readiness
    // or an error. Counting an error as an answer means a failed launch shows up at once instead
    // of running into the timeout.
    void launch(const std::optional<QString> &sessionId = std::nullopt,
                const std::optional<AgentProfile> &profile = std::nullopt)
    {
        m_adapter->launch(workspace(), std::nullopt, sessionId, profile);
        // A fatal assertion in a helper leaves just the helper, not the test that called it. The
        // test body goes on after a failed launch, so its own waits have to fail by themselves.
        ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready") || !m_delegate.errors.isEmpty(); }));
    }

    // An event recorded earlier satisfies the wait immediately. To wait for a second "ready" or
    // "complete:success", clear the recorded events first or compare a count, as the relaunch and
    // interrupt tests do.
    bool waitFor(const QString &event, int timeoutMs = 5000)
    {
        return waitUntil([&] { return m_delegate.has(event); }, timeoutMs);
    }

    // Shared by the adapters built in these tests. Time stands still between calls to advance,
    // which is why the stall tests can expect exact durations.
    ManualClock m_clock;
    RecordingDelegate m_delegate;
    // Declared after the clock and the delegate because it keeps pointers to both: members are
    // destroyed in reverse order, so the adapter goes first.
    std::unique_ptr<ClaudeAdapter> m_adapter;
};

// Plays one turn containing each kind of line the test cares about and compares the complete event
// list, so an extra event fails it just as a missing one does.
TEST_F(ClaudeStreamTest, StreamEventsReachTheDelegateInOrderWithDeltasAndDeduplication)
{
    // The text snapshots "Hel", "Hello", "Hello" must give "Hel", then "lo", then nothing. Tool
    // use t1 appears three times, the last with another input, and is reported once. The delta
    // event without text, the keep-alive, the unknown type and the unusable lines add no event.
    QJsonArray steps {
        waitUser(),
        out(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"opus","tools":["Bash","Edit"],"claude_code_version":"2.0.1"})"),
        out(R"({"type":"system","subtype":"status","status":"compacting"})"),
        out(R"({"type":"stream_event","event":{"type":"content_block_delta"}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"hm"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"thinking"},{"type":"text","text":"Hel"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"thinking"},{"type":"text","text":"Hello"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"thinking"},{"type":"text","text":"Hello"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"),
        out(R"({"type":"keep_alive"})"),
        out(R"({"type":"tool_progress","tool_use_id":"t1","tool_name":"Bash","elapsed_seconds":4.5})"),
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"plain"}]}})"),
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}]}})"),
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","content":{"odd":true}}]}})"),
        out(R"({"type":"assistant","parent_tool_use_id":"task-1","message":{"content":[{"type":"text","text":"Hi"},{"type":"thinking"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{}}]}})"),
        out(R"({"type":"brand_new_event"})"),
        step("raw", "this is not json\n"),
        step("raw", "[1,2,3]\n"),
        step("raw", "{\"no_type\":1}\n\n"),
        out(R"({"type":"assistant"})"),
        out(R"({"type":"result","subtype":"success","result":"","total_cost_usd":0.123456,"is_error":false,"duration_ms":1200,"num_turns":3,"usage":{"input_tokens":5}})"),
    };
    setScenario(QJsonObject { { "steps", steps } });
    LogCapture logs;
    launch();
    m_adapter->send("hello", {});
    ASSERT_TRUE(waitFor("complete:success"));

    // The first "thinking" comes from the send and the second from the thinking block. Result t2
    // joins its two text parts with a newline and skips the image. A result with neither a tool id
    // nor readable content falls back to the name "Tool" and empty text.
    const QStringList expected {
        "ready",          "thinking",     "init:sess-1",  "status:compacting", "thinking",
        "text:Hel",       "text:lo",      "tool:Bash:t1", "progress:Bash:4.5", "result:t1:plain",
        "result:t2:a\nb", "result:Tool:", "text:Hi",      "thinking",          "complete:success"
    };
    EXPECT_EQ(m_delegate.events, expected);

    ASSERT_EQ(m_delegate.infos.size(), 1);
    EXPECT_EQ(m_delegate.infos[0].model, "opus");
    EXPECT_EQ(m_delegate.infos[0].tools, QStringList({ "Bash", "Edit" }));
    EXPECT_EQ(m_delegate.infos[0].version, "2.0.1");
    EXPECT_EQ(m_delegate.infos[0].agentType, AgentType::claudeCode);
    // Index 0 belongs to the first sighting of t1, which carried the command. The later copy with
    // an empty input must not take its place.
    EXPECT_EQ(m_delegate.toolInputs[0], line(R"({"command":"ls"})"));

    // The scripted result line has an empty "result", so the text is put together from the pieces
    // delivered during the turn: "Hel", "lo" and "Hi".
    const AgentResult &result = m_delegate.results.at(0);
    EXPECT_EQ(result.text, "HelloHi"); // the accumulated text of the turn
    EXPECT_DOUBLE_EQ(result.cost, 0.123456);
    EXPECT_EQ(result.numTurns, 3);
    EXPECT_EQ(result.usage, line(R"({"input_tokens":5})"));
    // The result line has none of these three keys, yet they are present in extra. Code that reads
    // them can rely on the key being there and has to check the value.
    EXPECT_TRUE(result.extra.contains("modelUsage"));
    EXPECT_TRUE(result.extra.contains("errors"));
    EXPECT_TRUE(result.extra.contains("permissionDenials"));

    // The log rounds 0.123456 to four decimals, while the result above keeps the full value.
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Complete. Cost: $0.1235"));
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Unknown message type: brand_new_event"));
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Session ID: sess-1"));
    // The script sends four odd lines and a blank one before the result, yet exactly three parse
    // failures are logged: not every line without a use counts as one.
    EXPECT_EQ(logs.lines().filter("Failed to parse JSON").size(), 3);
    // The prompt text never reaches the log.
    EXPECT_TRUE(logs.lines().filter("hello").isEmpty());

    // What the tool was given.
    const QJsonObject start = recordOf("start").at(0);
    // The whole list is compared, order included. Neither a model nor a session was given, so
    // there is no --model or --resume. The first eight entries are the fixed part that the
    // argument test skips with mid(8).
    EXPECT_EQ(start.value("argv").toArray(),
              toArray({ "--output-format", "stream-json", "--input-format", "stream-json", "--verbose",
                        "--include-partial-messages", "--permission-prompt-tool", "stdio",
                        "--permission-mode", "default" }));
    EXPECT_EQ(start.value("cwd").toString(), workspace());
    const QJsonObject env = start.value("env").toObject();
    EXPECT_EQ(env.value("TERM").toString(), "xterm-256color");
    EXPECT_EQ(env.value("NO_COLOR").toString(), "1");
    EXPECT_TRUE(env.value("PATH").toString().startsWith(fixturesDir() + "/bin:"));
    // The session id is empty because the turn was written before the tool had reported one. A
    // turn sent after a relaunch carries the id, which the exit matrix checks.
    const QJsonObject turn = QJsonDocument::fromJson(stdinLines().at(0).toUtf8()).object();
    EXPECT_EQ(turn, line(R"({"type":"user","session_id":"","parent_tool_use_id":null,
                             "message":{"role":"user","content":[{"type":"text","text":"hello"}]}})"));
}

// Puts the line reader under the awkward cases: an event cut into pieces, two events in one piece,
// a line that is not valid UTF-8, and one very long line. The events must come out as if each line
// had arrived alone.
TEST_F(ClaudeStreamTest, ChunkingNeverLosesOrDuplicatesAnEvent)
{
    // "é" is two bytes; the split at 52 falls between them in the first text event.
    const QByteArray textEvent = R"({"type":"assistant","message":{"content":[{"type":"text","text":"caf)"
                                 "\xc3\xa9"
                                 R"( ok"}]}})";
    const int inside = textEvent.indexOf('\xc3') + 1;
    // The long line goes out in pieces of 16384, so its 1,100,000 characters take about 68 writes
    // with a short pause after each. The status "after" behind it shows that the reader finds the
    // next line again.
    QJsonArray steps {
        waitUser(),
        QJsonObject { { "split", QJsonDocument::fromJson(textEvent).object() },
                      { "at", QJsonArray { 10, inside, inside + 3 } } },
        step(
            "raw",
            "{\"type\":\"system\",\"subtype\":\"status\",\"status\":\"a\"}\n{\"type\":\"system\",\"subtype\":"
            "\"status\",\"status\":\"b\"}\n"),
        step("hex",
             "7b2274797065223a2273797374656d222c2273756274797065223a22737461747573222c22737461747573223a22ff2"
             "27d0a"),
        QJsonObject { { "bigLine", 1100000 }, { "chunk", 16384 }, { "pauseMs", 2 } },
        out(R"({"type":"system","subtype":"status","status":"after"})"),
        out(R"({"type":"result","subtype":"success","result":"done"})"),
    };
    setScenario(QJsonObject { { "steps", steps } });
    LogCapture logs;
    launch();
    m_adapter->send("go", {});
    ASSERT_TRUE(waitFor("complete:success", 10000));
    // The two rejected lines lie between "status:b" and "status:after". They leave no event and do
    // not swallow the line that follows them.
    EXPECT_EQ(m_delegate.events,
              QStringList({ "ready", "thinking", QString::fromUtf8("text:caf\xc3\xa9 ok"), "status:a",
                            "status:b", "status:after", "complete:success" }));
    // A line of 1.1 MB in small chunks is read whole, however the reads fall: it fails to parse once,
    // as the invalid UTF-8 line does.
    EXPECT_TRUE(logs.lines().filter("jsonBuffer exceeded").isEmpty());
    EXPECT_EQ(logs.lines().filter("Failed to parse JSON").size(), 2);
}

// Covers the requests the tool makes in the middle of a turn. After each of r1 to r4 the script
// waits for that id on standard input, so the next request is not sent until the test has answered
// the one before.
TEST_F(ClaudeStreamTest, PermissionRequestsAndQuestionsRoundTripThroughStandardInput)
{
    QJsonArray steps {
        waitUser(),
        out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash",
               "input":{"command":"rm -rf build"},"tool_use_id":"tu1","decision_reason":"outside allow list",
               "permission_suggestions":[{"type":"addRules"}]}})"),
        step("waitStdin", "\"r1\""),
        out(R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion",
               "input":{"questions":[{"question":"Which?","header":"Pick","options":[{"label":"A","description":"first"},{"label":"B"}]},
                                     {"question":"No options?"}]}}})"),
        step("waitStdin", "\"r2\""),
        out(R"({"type":"control_request","request_id":"r3","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":"nope"}}})"),
        step("waitStdin", "\"r3\""),
        out(R"({"type":"control_request","request_id":"r4","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":{"plan":"x"}}})"),
        step("waitStdin", "\"r4\""),
        out(R"({"type":"control_request","request_id":"r5","request":{"subtype":"interrupt"}})"),
        out(R"({"type":"control_request","request":{"subtype":"can_use_tool"}})"),
        out(R"({"type":"control_request","request_id":"r6","request":{"subtype":"can_use_tool","tool_name":"Edit","input":{}}})"),
        out(R"({"type":"control_cancel_request","request_id":"r6"})"),
        out(R"({"type":"control_cancel_request"})"),
        out(R"({"type":"result","subtype":"success","result":"ok"})"),
    };
    setScenario(QJsonObject { { "steps", steps } });
    LogCapture logs;
    launch();
    m_adapter->send("work", {});

    ASSERT_TRUE(waitFor("permission:r1:Bash"));
    // The request offers a reason and suggestions but no description. An absent field has to stay
    // an empty optional, not become an empty string, so that a caller can tell the two apart.
    const AgentPermissionRequest request = m_delegate.permissions.at(0);
    EXPECT_EQ(request.toolUseId, "tu1");
    EXPECT_EQ(request.reason, QString("outside allow list"));
    ASSERT_TRUE(request.suggestions.has_value());
    EXPECT_EQ(request.suggestions->size(), 1);
    EXPECT_FALSE(request.description.has_value());
    // The answer carries a changed command, and that one must go back to the tool instead of the
    // command it proposed. Writing "r1" also releases the script's next step.
    m_adapter->respondToPermission("r1", PermissionDecision::allow(),
                                   line(R"({"command":"rm -rf build/tmp"})"));

    ASSERT_TRUE(waitFor("question:r2"));
    const QList<AgentQuestion> questions = m_delegate.questions.at(0);
    // A question without options is kept, with an empty list. An option without a description
    // keeps that field unset, as "B" does here.
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0].header, QString("Pick"));
    ASSERT_EQ(questions[0].options.size(), 2);
    EXPECT_EQ(questions[0].options[0].description, QString("first"));
    EXPECT_FALSE(questions[0].options[1].description.has_value());
    EXPECT_TRUE(questions[1].options.isEmpty());
    // The answer to a question travels as a denial whose message holds what the user chose.
    // Allowing the request would not carry the choice back.
    m_adapter->respondToPermission("r2", PermissionDecision::deny(QString("User answered: A")), std::nullopt);

    ASSERT_TRUE(waitFor("permission:r3:AskUserQuestion")); // no usable questions: an ordinary request
    // No message is given here, so the line written to the tool has to contain the default text
    // "User denied", which is checked below.
    m_adapter->respondToPermission("r3", PermissionDecision::deny(), std::nullopt);
    ASSERT_TRUE(waitFor("permission:r4:ExitPlanMode"));
    m_adapter->respondToPermission("r4", PermissionDecision::deny(QString("Keep planning")), std::nullopt);

    ASSERT_TRUE(waitFor("complete:success"));
    EXPECT_TRUE(m_delegate.has("permission:r6:Edit"));
    EXPECT_TRUE(m_delegate.has("cancel:r6"));
    // The script sends two cancellations, but the one without a request id names nothing to
    // withdraw and is dropped.
    EXPECT_EQ(m_delegate.count("cancel:"), 1);
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Unknown control_request subtype: interrupt"));
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Malformed control_request"));
    EXPECT_TRUE(logs.contains("[ClaudeSDK] AskUserQuestion via control_request (requestId=r2)"));

    const QStringList lines = stdinLines();
    // The r6 request was withdrawn by the tool before the test answered it, so it has no line here
    // either.
    ASSERT_EQ(lines.size(), 5); // the turn and four answers; nothing for r5
    auto answer = [&](int i) { return QJsonDocument::fromJson(lines.at(i).toUtf8()).object(); };
    EXPECT_EQ(answer(1), line(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                                  "response":{"behavior":"allow","updatedInput":{"command":"rm -rf build/tmp"}}}})"));
    EXPECT_EQ(answer(2), line(R"({"type":"control_response","response":{"subtype":"success","request_id":"r2",
                                  "response":{"behavior":"deny","message":"User answered: A"}}})"));
    EXPECT_EQ(answer(3), line(R"({"type":"control_response","response":{"subtype":"success","request_id":"r3",
                                  "response":{"behavior":"deny","message":"User denied"}}})"));
    EXPECT_EQ(answer(4).value("response").toObject().value("response").toObject(),
              line(R"({"behavior":"deny","message":"Keep planning"})"));
    // Allow without updated input carries only the behaviour.
    m_adapter->respondToPermission("r7", PermissionDecision::allow(), std::nullopt);
    // No request called r7 was ever made. The adapter writes the answer all the same, without
    // checking the id against open requests; the stall tests use this to put a chosen word on the
    // tool's input.
    ASSERT_TRUE(waitUntil([&] { return stdinLines().size() == 6; }));
    EXPECT_EQ(QJsonDocument::fromJson(stdinLines().at(5).toUtf8())
                  .object()
                  .value("response")
                  .toObject()
                  .value("response")
                  .toObject(),
              line(R"({"behavior":"allow"})"));
}

// One way for a turn to end badly, with the events that have to follow it.
struct ExitCase {
    const char *name;
    QJsonArray tail; // what the tool does after the turn's first text
    // Begins after the last scripted event of the turn. A final "ready" means the process has
    // ended; the error result has none because the tool lives on. The last entry is also what the
    // test waits for, so the list must not be empty.
    QStringList expected;
    // Decides the wording of the failure after exit 0, "without completing the response" or
    // "before answering", and which event marks the start of the expected tail.
    bool text = true; // whether the turn has a first text at all
};

// Runs each case with a new adapter. Where the process ended, the test goes on to check that
// another send starts the tool again in the same session.
TEST_F(ClaudeStreamTest, ExitMatrixReportsFailuresAndTheNextSendRelaunchesWithResume)
{
    const QJsonObject init = out(R"({"type":"system","subtype":"init","session_id":"sess-9","model":"m"})");
    const QJsonObject text
        = out(R"({"type":"assistant","message":{"content":[{"type":"text","text":"partial"}]}})");
    // The failure code is the exit status when it is not zero, -1 for a clean exit or a signal
    // without a result, and 2 for an error result. Standard error is trimmed and becomes the
    // message. Of 9996 letters plus "TAIL", the last 4096 characters are 4092 letters plus "TAIL".
    // An error result with empty text reports the text streamed so far.
    const QList<ExitCase> cases {
        { "exit 0 after text, no result",
          { step("exit", 0) },
          { "fail:-1:Claude process exited unexpectedly without completing the response.", "ready" } },
        { "exit 3 with standard error",
          { step("err", "  boom: quota exceeded \n"), step("exit", 3) },
          { "fail:3:boom: quota exceeded", "ready" } },
        { "exit 1 without standard error",
          { step("exit", 1) },
          { "fail:1:Claude exited with status 1.", "ready" } },
        { "killed by a signal mid-turn",
          { step("signal", 9) },
          { "fail:-1:Claude process was terminated (signal 9) before completing the response.", "ready" } },
        { "exit 5 with 10,000 characters of standard error: the last 4096",
          { step("err", QString(9996, QLatin1Char('e')) + "TAIL"), step("exit", 5) },
          { "fail:5:" + QString(4092, QLatin1Char('e')) + "TAIL", "ready" } },
        { "error result", { out(R"({"type":"result","is_error":true,"result":""})") }, { "fail:2:partial" } },
        { "exit 0 before any text, no result",
          { step("exit", 0) },
          { "fail:-1:Claude process exited before answering.", "ready" },
          false },
    };
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The record of what the tool did is read back below. Left in place, starts from earlier
        // cases would be counted too and the expected number, 2, would be wrong.
        QFile::remove(tempPath("record.jsonl"));
        // Assigning a new value keeps the delegate at the same address. That matters because the
        // previous adapter still points to it until the next line replaces that adapter, possibly
        // with its process still running after the error result.
        m_delegate = RecordingDelegate();
        m_adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, locator() });
        m_adapter->setDelegate(&m_delegate);

        // The init line comes first in each case, so the session id is known before the process
        // ends. The relaunch further down needs it.
        QJsonArray first { waitUser(), init };
        if (c.text)
            first.append(text);
        for (const QJsonValue &s : c.tail)
            first.append(s);
        const QJsonArray second { waitUser(),
                                  out(R"({"type":"result","subtype":"success","result":"again"})") };
        // Each entry under "runs" is the script for one start of the tool: the first start fails
        // as the case says, the second answers normally.
        setScenario(QJsonObject {
            { "runs",
              QJsonArray { QJsonObject { { "steps", first } }, QJsonObject { { "steps", second } } } } });
        launch();
        // Removes the "ready" of the launch. It would otherwise stand in the list next to the
        // "ready" that reports the end of the process.
        m_delegate.events.clear();
        m_adapter->send("one", {});
        const QString last = c.expected.last();
        // The events "thinking" and "init:sess-9" come before any failure, so a list of two or
        // fewer cannot be finished yet.
        ASSERT_TRUE(
            waitUntil([&] { return m_delegate.events.size() > 2 && m_delegate.events.endsWith(last); }));
        // Cuts the list just behind the last event the script produced on purpose. With a first
        // text that is "text:partial", without one it is the init event; what remains is the
        // adapter's reaction to the ending.
        QStringList tail = m_delegate.events.mid(m_delegate.events.indexOf(c.text ? "text:partial" : "init:sess-9") + 1);
        EXPECT_EQ(tail, c.expected);
        // After an error result the process is still running, so there is nothing to relaunch and
        // the rest of the round does not apply.
        if (last != "ready") {
            EXPECT_TRUE(m_adapter->isLaunched());
            continue;
        }
        EXPECT_FALSE(m_adapter->isLaunched());

        // The next send starts the tool again, resuming the session it reported.
        m_delegate.events.clear();
        m_adapter->send("two", {});
        ASSERT_TRUE(waitFor("complete:success"));
        // One start is from launch and one from the second send. The first had no session to
        // resume, so the arguments are taken from the second.
        const QList<QJsonObject> starts = recordOf("start");
        ASSERT_EQ(starts.size(), 2);
        const QJsonArray argv = starts[1].value("argv").toArray();
        EXPECT_EQ(argv.at(argv.size() - 2).toString(), "--resume");
        EXPECT_EQ(argv.last().toString(), "sess-9");
        // The session is named twice on a relaunch: as --resume for the tool and inside the user
        // turn itself.
        EXPECT_EQ(
            QJsonDocument::fromJson(stdinLines().last().toUtf8()).object().value("session_id").toString(),
            "sess-9");
        m_adapter->detach();
    }
}

// Three turns in one process, each with a different pattern of output. The watch looks every 30 s
// of clock time, so a stall is reported at the first check past its limit and not at the exact
// moment.
TEST_F(ClaudeStreamTest, StallWatchUsesTheClockAndReportsOncePerTurn)
{
    // The words ping1 to ping3 are not real request ids. Answering a permission with such an id is
    // a way to write the word to the tool's input and so release its next line of output at a
    // chosen clock time.
    QJsonArray steps { waitUser(),
                       step("waitStdin", "ping1"),
                       out(R"({"type":"keep_alive"})"),
                       step("waitStdin", "ping2"),
                       out(R"({"type":"keep_alive"})"),
                       step("waitStdin", "ping3"),
                       out(R"({"type":"system","subtype":"status","status":"x"})") };
    setScenario(QJsonObject { { "steps", steps } });
    LogCapture logs;
    launch();
    ClaudeSDKService &sdk = m_adapter->sdk();

    // Silence: reported at the fourth firing, 120 s after the send, once.
    m_adapter->send("one", {});
    m_clock.advance(90000);
    EXPECT_EQ(m_delegate.count("stall"), 0);
    m_clock.advance(30000);
    ASSERT_EQ(m_delegate.stalls.size(), 1);
    EXPECT_DOUBLE_EQ(m_delegate.stalls[0], 120);
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Stall detected: no data for 120s"));
    // Ten more checks pass in these 300 s without a second report. A new send makes the watch
    // ready to report again.
    m_clock.advance(300000);
    EXPECT_EQ(m_delegate.stalls.size(), 1);

    // Keep-alives only: reported after 180 s without content.
    m_delegate.stalls.clear();
    const qint64 sent = m_clock.monotonicMs();
    m_adapter->send("two", {});
    m_clock.advance(60000);
    m_adapter->respondToPermission("ping1", PermissionDecision::allow(), std::nullopt);
    // The clock must not move until the keep-alive has really arrived, because arrival is stamped
    // with the current clock time. Advancing too early would stamp it later than the 60 s assumed
    // here.
    ASSERT_TRUE(waitUntil([&] { return sdk.lastActivityMs() == sent + 60000; }));
    m_clock.advance(59000);
    m_adapter->respondToPermission("ping2", PermissionDecision::allow(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return sdk.lastActivityMs() == sent + 119000; }));
    // A keep-alive renews the activity time but not the content time, which still stands at the
    // send. The two limits are measured from these two values.
    EXPECT_EQ(sdk.lastContentMs(), sent);
    // Now 179 s after the send. The last keep-alive is just 60 s old, so the limit for silence is
    // not reached, and the check at 180 s is still one second away.
    m_clock.advance(60000);
    EXPECT_TRUE(m_delegate.stalls.isEmpty());
    m_clock.advance(1000);
    ASSERT_EQ(m_delegate.stalls.size(), 1);
    EXPECT_DOUBLE_EQ(m_delegate.stalls[0], 180);
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Stall detected: only keep-alives for 180s"));

    // Output 10 s after the send: nothing at 120 s (110 s quiet), about 140 s at the 150 s check.
    m_delegate.stalls.clear();
    const qint64 third = m_clock.monotonicMs();
    m_adapter->send("three", {});
    m_clock.advance(10000);
    m_adapter->respondToPermission("ping3", PermissionDecision::allow(), std::nullopt);
    // A status line counts as content, unlike a keep-alive, so it moves the point from which the
    // quiet time is measured to 10 s after the send.
    ASSERT_TRUE(waitUntil([&] { return sdk.lastContentMs() == third + 10000; }));
    m_clock.advance(110000);
    EXPECT_TRUE(m_delegate.stalls.isEmpty());
    m_clock.advance(30000);
    ASSERT_EQ(m_delegate.stalls.size(), 1);
    EXPECT_DOUBLE_EQ(m_delegate.stalls[0], 140);
}

// The tool is scripted to stay alive after its input is closed, which forces the stop through both
// stages: closing the input first, then ending the process when the clock has moved on by 3 s.
TEST_F(ClaudeStreamTest, StopClosesInputThenTerminatesAfterThreeSeconds)
{
    setScenario(QJsonObject { { "steps", QJsonArray {} }, { "atEnd", "hang" } });
    LogCapture logs;
    launch();
    m_adapter->stop();
    ASSERT_TRUE(waitUntil([&] { return !recordOf("eof").isEmpty(); })); // the tool read end of input
    // Gives an exit the chance to be noticed. Without this pause the check below could pass simply
    // because the news had not been handled yet.
    processEvents(50);
    EXPECT_TRUE(m_adapter->isLaunched()); // it ignores that
    m_clock.advance(3000);
    // Both conditions are needed: the delegate must hear that the adapter is ready again, and the
    // process must be gone.
    ASSERT_TRUE(waitFor("ready") && waitUntil([&] { return !m_adapter->isLaunched(); }));
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Force terminating process"));
    EXPECT_TRUE(m_delegate.errors.isEmpty()); // the user's stop is no failure
}

// The tool leaves with status 130 on the signal. In the exit matrix a status other than zero
// becomes a failure; after an interrupt it must not.
TEST_F(ClaudeStreamTest, InterruptSendsSigintAndIsNoFailure)
{
    setScenario(QJsonObject {
        { "steps", QJsonArray { waitUser() } }, { "onSigint", "exit130" }, { "atEnd", "hang" } });
    LogCapture logs;
    m_adapter->interrupt(); // no process: nothing, no log
    EXPECT_FALSE(logs.contains("SIGINT"));
    launch();
    m_adapter->send("long job", {});
    // The signal has to reach a tool that is already working on the turn, so the test waits until
    // the tool has recorded the line.
    ASSERT_TRUE(waitUntil([&] { return stdinLines().size() == 1; }));
    m_delegate.events.clear();
    m_adapter->interrupt();
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Sent SIGINT (interrupt)"));
    ASSERT_TRUE(waitFor("ready"));
    EXPECT_EQ(m_delegate.events, QStringList { "ready" });
}

// Covers launches that cannot succeed, from a send without any launch to a tool that is not
// installed and a missing folder. Where a launch is refused or the tool is not found, the record
// must show that no process was started.
TEST_F(ClaudeStreamTest, LaunchFailuresAreClearAndLeaveNoHalfOpenInput)
{
    // Never launched.
    m_adapter->send("x", {});
    // The later relaunch on send works because an earlier launch supplied the folder. Without one
    // there is nothing to start from, so the send fails.
    EXPECT_EQ(m_delegate.events, QStringList { "fail:1:Process not launched" });

    // A session id that could become an option is refused before anything starts.
    m_delegate.events.clear();
    // The id would follow --resume on the command line, where a value with leading dashes can be
    // read as an option of its own.
    m_adapter->launch(workspace(), std::nullopt, QString("--dangerous"), std::nullopt);
    EXPECT_EQ(m_delegate.errors.last().code, 3);
    EXPECT_TRUE(recordOf("start").isEmpty());

    // Not installed: a clear error, and no bare name resolved against the working folder.
    const std::unique_ptr<ToolLocator> nowhere = locatorFindingNothing();
    // Puts a runnable file named "claude" into the workspace. If the adapter fell back to the bare
    // name, this file would run and leave a start in the record, which is checked to be empty.
    QFile::link(fixturesDir() + "/fake_agent", workspace() + "/claude");
    ClaudeAdapter lost(AgentRuntimeOptions { &m_clock, nowhere.get() });
    RecordingDelegate delegate;
    lost.setDelegate(&delegate);
    lost.launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !delegate.errors.isEmpty(); }));
    EXPECT_TRUE(delegate.errors[0].description.contains("not installed"));
    EXPECT_TRUE(delegate.errors[0].description.contains("~/.claude/local")); // where it looked
    // No input may stay open after a failed launch; a later send would otherwise write its turn to
    // a process that does not exist.
    EXPECT_FALSE(lost.sdk().hasInput());
    EXPECT_TRUE(recordOf("start").isEmpty());

    // A working folder that does not exist: the platform's launch error; the next send tries again.
    setScenario(QJsonObject {
        { "steps",
          QJsonArray { waitUser(), out(R"({"type":"result","result":"ok","subtype":"success"})") } } });
    m_delegate = RecordingDelegate();
    m_adapter->launch(tempPath("missing"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate.errors.isEmpty(); }));
    // The domain tells a failure of the process itself from the adapter's own refusals above. The
    // folder is missing, so the tool was found but could not be started in it.
    EXPECT_EQ(m_delegate.errors[0].domain, "Process");
    EXPECT_FALSE(m_adapter->sdk().hasInput());
}

// Checks how a profile changes the environment in both representations, QProcessEnvironment and a
// list of "NAME=value" entries, and then what a real process receives.
TEST_F(ClaudeStreamTest, ProfileEnvironmentInBothForms)
{
    // Set for the whole test process, because the systemEnvironment calls below and the launched
    // tool take their variables from it. Both are removed at the end so that later tests do not
    // inherit them.
    qputenv("ANTHROPIC_API_KEY", "secret-key");
    qputenv("CLAUDE_CONFIG_DIR", "/inherited");
    AgentProfile profile;
    profile.name = "Work";
    profile.configDirPath = tempPath("profiles/work/claude");
    profile.accountEmail = QString("me@example.com");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a profile nothing changes: the inherited folder and key both stay. The same object
    // can therefore be used again for the next check.
    ClaudeSDKService::applyProfileEnvironment(env, std::nullopt);
    EXPECT_EQ(env.value("CLAUDE_CONFIG_DIR"), "/inherited");
    EXPECT_EQ(env.value("ANTHROPIC_API_KEY"), "secret-key");
    // The folder decides, not the default mark: a profile on the inherited folder keeps the
    // inherited environment, a default profile on a folder of its own gets that folder.
    AgentProfile inheritedProfile = profile;
    inheritedProfile.configDirPath = "/inherited";
    ClaudeSDKService::applyProfileEnvironment(env, inheritedProfile);
    EXPECT_EQ(env.value("CLAUDE_CONFIG_DIR"), "/inherited");
    EXPECT_EQ(env.value("ANTHROPIC_API_KEY"), "secret-key");
    AgentProfile defaultProfile = profile;
    defaultProfile.isDefault = true;
    QProcessEnvironment defaultEnv = QProcessEnvironment::systemEnvironment();
    // A profile with its own folder also loses the inherited API key, so the tool does not use a
    // key that belongs to another set-up.
    ClaudeSDKService::applyProfileEnvironment(defaultEnv, defaultProfile);
    EXPECT_EQ(defaultEnv.value("CLAUDE_CONFIG_DIR"), profile.configDirPath);
    EXPECT_FALSE(defaultEnv.contains("ANTHROPIC_API_KEY"));

    // The key appears twice on purpose, since a list can hold duplicates. Both entries go, the old
    // folder entry is dropped, the new one is added at the end, and the others keep their order.
    QStringList entries { "ANTHROPIC_API_KEY=a", "HOME=/h", "CLAUDE_CONFIG_DIR=/old", "ANTHROPIC_API_KEY=b",
                          "X=1" };
    ClaudeSDKService::applyProfileEnvironment(entries, profile);
    EXPECT_EQ(entries, QStringList({ "HOME=/h", "X=1", "CLAUDE_CONFIG_DIR=" + profile.configDirPath }));

    // Through the real process, with no e-mail address or key in the log.
    setScenario(QJsonObject { { "steps", QJsonArray {} } });
    LogCapture logs;
    launch(std::nullopt, profile);
    ASSERT_TRUE(waitUntil([&] { return !recordOf("start").isEmpty(); }));
    const QJsonObject recorded = recordOf("start")[0].value("env").toObject();
    EXPECT_EQ(recorded.value("CLAUDE_CONFIG_DIR").toString(), profile.configDirPath);
    // In Qt a missing key gives an undefined value, for which isNull is false. The check therefore
    // passes when the record names the variable with an explicit null.
    EXPECT_TRUE(recorded.value("ANTHROPIC_API_KEY").isNull());
    // The log states just that a profile folder is used and that an account is known. The path and
    // the address themselves are left out.
    EXPECT_TRUE(logs.contains("[ClaudeSDK] Profile: Work | configDir: profile folder | account: known"));
    EXPECT_TRUE(logs.lines().filter("example.com").isEmpty());
    EXPECT_TRUE(logs.lines().filter("secret-key").isEmpty());
    qunsetenv("ANTHROPIC_API_KEY");
    qunsetenv("CLAUDE_CONFIG_DIR");
}

// Calls the builders directly, without a process, to pin down the order of arguments and the
// content blocks of a user turn.
TEST_F(ClaudeStreamTest, ArgumentsAndUserTurnLayout)
{
    // The first eight arguments are the fixed stream options, so mid(8) leaves the variable part.
    // An empty session id adds no --resume, whereas an empty model is still passed on as an empty
    // argument.
    EXPECT_EQ(ClaudeSDKService::launchArguments(PermissionMode::acceptAll, QString(""), QString("")).mid(8),
              QStringList({ "--permission-mode", "bypassPermissions", "--model", "" }));
    EXPECT_EQ(
        ClaudeSDKService::launchArguments(PermissionMode::acceptEdits, std::nullopt, QString("abc")).mid(8),
        QStringList({ "--permission-mode", "acceptEdits", "--resume", "abc" }));

    Attachment image { QUuid::createUuid(), AttachmentType::image, "a.png", std::nullopt, "PNG",
                       "image/png",         std::nullopt,          3 };
    // The stored type is deliberately a general one. The block sent for a PDF has to say
    // application/pdf regardless, as checked below.
    Attachment pdf { QUuid::createUuid(),        AttachmentType::pdf, "b.pdf", std::nullopt, "%PDF",
                     "application/octet-stream", std::nullopt,        4 };
    // Pasted text arrives read back from its file; bytes that are not UTF-8 add no block.
    Attachment missing { QUuid::createUuid(),
                         AttachmentType::tempFile,
                         "gone.txt",
                         QUrl::fromLocalFile(tempPath("gone.txt")),
                         QByteArray("\xff\xfe"),
                         "text/plain",
                         std::nullopt,
                         2 };
    // The mark at the end takes three bytes in UTF-8, so the data is 10 bytes long, the number
    // given as the last value, although it has just eight characters.
    Attachment pasted { QUuid::createUuid(),
                        AttachmentType::tempFile,
                        "paste.txt",
                        QUrl::fromLocalFile(tempPath("paste.txt")),
                        QByteArray("pasted \xe2\x9c\x93"),
                        "text/plain",
                        std::nullopt,
                        10 };

    ClaudeSDKService service(AgentRuntimeOptions { &m_clock, locator() });
    const QJsonArray content = service.userTurnMessage("look", { image, pdf, missing, pasted })
                                   .value("message")
                                   .toObject()
                                   .value("content")
                                   .toArray();
    // One text and four attachments give four blocks, because the attachment with bytes that are
    // not UTF-8 is left out. The others keep the order in which they were passed.
    ASSERT_EQ(content.size(), 4);
    EXPECT_EQ(content[0].toObject(), line(R"({"type":"text","text":"look"})"));
    // The image data is sent as base64: the three bytes "PNG" become "UE5H".
    EXPECT_EQ(content[1].toObject(),
              line(R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"UE5H"}})"));
    EXPECT_EQ(content[2].toObject().value("source").toObject().value("media_type").toString(),
              "application/pdf");
    EXPECT_EQ(content[3].toObject().value("text").toString(),
              QString::fromUtf8("Content from file paste.txt:\npasted \xe2\x9c\x93"));

    // With no text and no usable attachment the content would be empty. One block with empty text
    // is sent instead, so the array always has an entry here.
    const QJsonArray empty
        = service.userTurnMessage("", { missing }).value("message").toObject().value("content").toArray();
    EXPECT_EQ(empty, QJsonArray { line(R"({"type":"text","text":""})") });
}

// Checks two ties between the adapter and its surroundings: the delegate may disappear while a
// launch is under way, and the permission mode is one value whether it is set on the adapter or on
// the service below it.
TEST_F(ClaudeStreamTest, AdapterDropsCallbacksForAGoneDelegateAndSharesThePermissionMode)
{
    setScenario(QJsonObject { { "steps", QJsonArray {} } });
    auto delegate = std::make_unique<RecordingDelegate>();
    ClaudeAdapter adapter(AgentRuntimeOptions { &m_clock, locator() });
    adapter.setDelegate(delegate.get());
    adapter.setPermissionMode(PermissionMode::acceptAll);
    EXPECT_EQ(adapter.sdk().permissionMode(), PermissionMode::acceptAll);
    adapter.sdk().setPermissionMode(PermissionMode::acceptEdits);
    EXPECT_EQ(adapter.permissionMode(), PermissionMode::acceptEdits);
    adapter.launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    // Destroyed straight after the launch, before the event loop has had a turn, so that callbacks
    // still to come find no delegate. They must be dropped, and the launch itself must still
    // complete.
    delegate.reset(); // the session is gone
    EXPECT_FALSE(adapter.delegate());
    ASSERT_TRUE(waitUntil([&] { return adapter.isLaunched(); }));
    // Lets callbacks that are still waiting run now, while a wrong access to the destroyed
    // delegate would show up in this test.
    processEvents(50);
    adapter.detach();
    EXPECT_FALSE(adapter.isLaunched());

    SDKResult sdk;
    sdk.text = "t";
    const AgentResult converted = ClaudeAdapter::convert(sdk);
    // Even a result that holds nothing but text has all three keys after conversion, with null
    // standing for a value the tool did not report.
    EXPECT_EQ(converted.extra.keys(), QStringList({ "errors", "modelUsage", "permissionDenials" }));
    EXPECT_TRUE(converted.extra.value("modelUsage").isNull());
}

// Feeds complete lines to the service without starting a process. There is no launch and no send,
// so the lists contain no "ready" and no "thinking" from those.
TEST_F(ClaudeStreamTest, TextBlocksAreDeliveredWholeInEitherShapeTheToolSendsThem)
{
    struct Case {
        const char *name;
        QStringList lines;
        QStringList expected;
    };
    // Both values are filled in with a single call to arg, which replaces them in one pass, so a
    // percent sign in the text could not be taken for another placeholder.
    auto text = [](const char *id, const char *value) {
        return QStringLiteral(
                   R"({"type":"assistant","message":{"id":"%1","content":[{"type":"text","text":"%2"}]}})")
            .arg(QString::fromLatin1(id), QString::fromLatin1(value));
    };
    const QString tool
        = R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{}}]}})";
    // New text that begins with the text already known is a longer snapshot, and just the rest is
    // delivered. Otherwise it is a new block and comes whole. Comparing lengths alone would break
    // the first case: "Short first. " has 13 characters, so the second block would lose its first
    // 13.
    const QList<Case> cases {
        { "each block in its own event at position 0",
          { text("m1", "Short first. "), text("m1", "A second block that is longer than the first. "),
            text("m1", "Third. ") },
          { "text:Short first. ", "text:A second block that is longer than the first. ", "text:Third. " } },
        { "growing snapshots of one block",
          { text("m1", "Hel"), text("m1", "Hello"), text("m1", "Hello") },
          { "text:Hel", "text:lo" } },
        { "tool uses between text blocks",
          { text("m1", "Let me look."), tool, text("m1", "Let me look again."), text("m2", "Done.") },
          { "text:Let me look.", "tool:Bash:t1", "text:Let me look again.", "text:Done." } },
        { "snapshots holding several blocks",
          { R"({"type":"assistant","message":{"content":[{"type":"text","text":"One"}]}})",
            R"({"type":"assistant","message":{"content":[{"type":"text","text":"One."},{"type":"tool_use","id":"t1","name":"Bash","input":{}}]}})",
            R"({"type":"assistant","message":{"content":[{"type":"text","text":"One."},{"type":"tool_use","id":"t1","name":"Bash","input":{}},{"type":"text","text":"Two"}]}})" },
          { "text:One", "text:.", "tool:Bash:t1", "text:Two" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        // Each case gets its own adapter, because what has been delivered so far is remembered
        // there and the cases reuse the ids m1 and t1. The delegate is declared first so that it
        // outlives the adapter.
        ClaudeAdapter adapter(AgentRuntimeOptions { &m_clock, locator() });
        adapter.setDelegate(&delegate);
        for (const QString &event : c.lines)
            adapter.sdk().processOutput(event.toUtf8() + '\n');
        adapter.sdk().processOutput(R"({"type":"result","subtype":"success","result":""})"
                                    "\n");
        // Callbacks may still be queued after the lines were processed. Nothing here runs the
        // event loop, so they are delivered by hand before the events are compared.
        adapter.sdk().deliverPendingCallbacks();
        QStringList expected = c.expected;
        expected << "complete:success";
        EXPECT_EQ(delegate.events, expected);
        // Nothing is lost from the turn's text either.
        QString all;
        // Joins the expected pieces without their five-character prefix "text:". The result line
        // has empty text, so the adapter's accumulated text must equal this sum, with nothing lost
        // or repeated.
        for (const QString &event : c.expected)
            if (event.startsWith("text:"))
                all += event.mid(5);
        ASSERT_EQ(delegate.results.size(), 1);
        EXPECT_EQ(delegate.results[0].text, all);
    }
}

TEST_F(ClaudeStreamTest, RelaunchOnSendReportsReadinessBeforeTheTurnStarts)
{
    // The process ends with status 0 after its result. That is a normal end, unlike the same exit
    // without a result, so it gives "ready" and no failure.
    const QJsonArray first { waitUser(), out(R"({"type":"result","subtype":"success","result":"one"})"),
                             step("exit", 0) };
    const QJsonArray second { waitUser(), out(R"({"type":"result","subtype":"success","result":"two"})") };
    setScenario(QJsonObject {
        { "runs", QJsonArray { QJsonObject { { "steps", first } }, QJsonObject { { "steps", second } } } } });
    launch();
    m_adapter->send("one", {});
    // The first "ready" is from the launch and the second from the exit. Waiting for the count
    // makes sure that the process is gone before the next send.
    ASSERT_TRUE(waitUntil([&] { return m_delegate.count("ready") == 2; }));
    ASSERT_FALSE(m_adapter->isLaunched());

    m_delegate.events.clear();
    m_adapter->send("two", {}); // the tool is started again for it
    ASSERT_TRUE(waitFor("complete:success"));
    // The relaunch reports "ready" before "thinking". In the other order a listener would take the
    // new turn for finished as soon as it had begun.
    EXPECT_EQ(m_delegate.events, QStringList({ "ready", "thinking", "complete:success" }));
}

// Leaves two requests open at once, one permission and one question, to show that the stall watch
// stays quiet until both are answered.
TEST_F(ClaudeStreamTest, StallWatchWaitsWhileTheUserDecides)
{
    QJsonArray steps {
        waitUser(),
        out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"make"}}})"),
        out(R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[{"question":"Which?","options":[{"label":"A"}]}]}}})"),
        step("waitStdin", "\"r1\""),
        step("waitStdin", "\"q1\""),
        step("hang", true),
    };
    setScenario(QJsonObject { { "steps", steps } });
    launch();
    m_adapter->send("build it", {});
    ASSERT_TRUE(
        waitUntil([&] { return m_delegate.has("permission:r1:Bash") && m_delegate.has("question:q1"); }));

    // Ten minutes of waiting for the user is no stall.
    m_clock.advance(600000);
    EXPECT_TRUE(m_delegate.stalls.isEmpty());
    m_adapter->respondToPermission("r1", PermissionDecision::allow(), std::nullopt);
    // The permission is answered but the question is not. One open request is enough to hold the
    // watch.
    m_clock.advance(300000);
    EXPECT_TRUE(m_delegate.stalls.isEmpty()); // the question still waits

    // The watch measures from the last answer.
    m_adapter->respondToPermission("q1", PermissionDecision::deny(QString("A")), std::nullopt);
    m_clock.advance(90000);
    EXPECT_TRUE(m_delegate.stalls.isEmpty());
    m_clock.advance(30000);
    // The clock has moved 600 + 300 + 120 = 1020 s since the send, but the report says 120, the
    // time since the question was answered.
    ASSERT_EQ(m_delegate.stalls.size(), 1);
    EXPECT_DOUBLE_EQ(m_delegate.stalls[0], 120);
}

// Here the tool answers the signal with a result line of its own before it ends, whereas the
// earlier interrupt test has it exit without one.
TEST_F(ClaudeStreamTest, AnInterruptedTurnCompletesWithoutReportingThePartialAnswerAsAnError)
{
    setScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitUser(),
              out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"Partial answer"}]}})"),
              step("hang", true) } },
        { "onSigint", "result" } });
    launch();
    m_adapter->send("long job", {});
    ASSERT_TRUE(waitFor("text:Partial answer"));
    // Drops the "ready" of the launch, so the wait below is satisfied by the one that follows the
    // end of the process.
    m_delegate.events.clear();
    m_adapter->interrupt();
    ASSERT_TRUE(waitFor("ready"));
    EXPECT_EQ(m_delegate.events, QStringList({ "complete:error_during_execution", "ready" }));
    ASSERT_EQ(m_delegate.results.size(), 1);
    EXPECT_TRUE(m_delegate.results[0].interrupted);
    // Differs from a normal turn, where an empty result is filled with the accumulated text. A
    // caller that adds the result to what was streamed would show the answer twice.
    EXPECT_TRUE(m_delegate.results[0].text.isEmpty()); // the answer was streamed already
    // The tool supplied these values, so they keep their own JSON types instead of the null used
    // for missing ones.
    EXPECT_TRUE(m_delegate.results[0].extra.value("permissionDenials").isArray());
    EXPECT_TRUE(m_delegate.results[0].extra.value("modelUsage").isObject());
}

// The tool's real sequence with partial messages: the reply is there while it streams, each
// finished block adds nothing already shown, and a stopped reply keeps what had come.
TEST_F(ClaudeStreamTest, ARealStreamShowsTheReplyAsItComesAndNeverTwice)
{
    // Describes a whole message by its blocks. The tool plays it as a stream of partial pieces,
    // and a block that is not cut is then sent once more in finished form.
    auto message = [](const char *id, const QJsonArray &blocks) {
        return QJsonObject { { "claudeMessage", QJsonObject { { "id", id }, { "blocks", blocks } } } };
    };
    const QJsonObject thinking { { "thinking", QJsonArray { "Let me", " think." } } };
    // The gate stops the tool between the two pieces of the block until the test opens it. That
    // makes it certain, not a matter of timing, that "Let me " is seen before "look." exists.
    const QJsonObject firstText { { "text", QJsonArray { "Let me ", m_tool->gate("firstDelta"), "look." } } };
    const QJsonObject toolUse { { "toolUse",
                                  QJsonObject { { "id", "toolu_1" },
                                                { "name", "Bash" },
                                                { "input", QJsonObject { { "command", "ls" } } } } } };
    const QJsonObject lastText { { "text", QJsonArray { "Found ", "it." } } };
    // A block marked as cut ends after its pieces without the finished form, like a reply that is
    // stopped while it is being written.
    const QJsonObject cutText { { "text", QJsonArray { "Partial ", "ans" } }, { "cut", true } };
    // Two turns for the same process. The second wait holds msg_3 back until the follow-up
    // question arrives, and the final step keeps the tool running so that the interrupt is what
    // ends it.
    const QJsonArray firstRun {
        waitUser(),
        out(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"sonnet","tools":["Bash"]})"),
        message("msg_1", QJsonArray { thinking, firstText, toolUse }),
        out(R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"a.txt"}]}})"),
        message("msg_2", QJsonArray { lastText }),
        out(R"({"type":"result","subtype":"success","result":"Found it.","is_error":false,"total_cost_usd":0.01})"),
        waitUser(),
        message("msg_3", QJsonArray { cutText }),
        step("hang", true),
    };
    setScenario(QJsonObject { { "steps", firstRun }, { "onSigint", "result" } });
    launch();
    m_adapter->send("what is here?", {});

    // The first words are shown while the tool is still writing the block.
    ASSERT_TRUE(waitFor("text:Let me "));
    EXPECT_FALSE(m_delegate.has("text:look."));
    m_tool->openGate("firstDelta");
    ASSERT_TRUE(waitFor("complete:success"));
    // The thinking block comes in two pieces but gives one event. The finished copies of the text
    // blocks and the result "Found it." add no text, since all of it had been streamed.
    EXPECT_EQ(m_delegate.events,
              QStringList({ "ready", "thinking", "init:sess-1", "thinking", "text:Let me ", "text:look.",
                            "tool:Bash:toolu_1", "result:toolu_1:a.txt", "text:Found ", "text:it.",
                            "complete:success" }));
    EXPECT_EQ(m_delegate.toolInputs.value(0), line(R"({"command":"ls"})"));

    // A reply stopped halfway: what streamed stays, the end is no failure.
    m_delegate.events.clear();
    m_adapter->send("and then?", {});
    // Waits for the second piece, so both parts of the cut reply have arrived when the interrupt
    // is sent and the expected list is fixed.
    ASSERT_TRUE(waitFor("text:ans"));
    m_adapter->interrupt();
    ASSERT_TRUE(waitFor("ready"));
    EXPECT_EQ(
        m_delegate.events,
        QStringList({ "thinking", "text:Partial ", "text:ans", "complete:error_during_execution", "ready" }));
    ASSERT_EQ(m_delegate.results.size(), 2);
    EXPECT_TRUE(m_delegate.results[1].interrupted);
}

// The real tool ends a long reply with two lines each as long as the reply: the finished block
// and the result. Neither they nor the stream before them are read on the main thread, whether
// they are kept (read whole) or past the bound (dropped where they are read); the turn ends as
// before and the tool takes the next one.
TEST_F(ClaudeStreamTest, ALongReplyAndItsClosingLinesAreReadOffTheMainThread)
{
    constexpr int kPieceChars = 65536;
    struct Case {
        const char *name;
        int pieces;
    };
    // At 65,536 characters a piece, 320 pieces make 20,971,520 characters and 1100 make
    // 72,089,600. The two cases lie on either side of the size up to which a line is kept.
    const QList<Case> cases { { "20 MB, kept", 320 }, { "70 MB, past the bound", 1100 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 reply = qint64(kPieceChars) * c.pieces;
        const QJsonObject longMessage { { "claudeMessage",
                                          QJsonObject { { "id", "msg_long" },
                                                        { "blocks",
                                                          QJsonArray { QJsonObject {
                                                              { "text", QJsonArray { QJsonObject {
                                                                            { "repeat", QString(kPieceChars, 'x') },
                                                                            { "times", c.pieces } } } } } } } } } };
        // The result text is made as long as the reply, and "type" is written last. A reader
        // therefore meets the kind of line after millions of characters and cannot rely on finding
        // it at the start.
        const QJsonObject longResult {
            { "out",
              QJsonObject { { "subtype", "success" },
                            { "is_error", false },
                            { "result", "" },
                            { "session_id", "sess-long" },
                            { "total_cost_usd", 0.75 },
                            { "type", "result" } } },
            { "keyOrder", QJsonArray { "subtype", "is_error", "result", "session_id", "total_cost_usd", "type" } },
            { "bigText", QJsonObject { { "key", "result" }, { "bytes", double(reply) } } }
        };
        // A second, short turn follows in the same process. It shows that the reader is still in
        // step with the lines after the very long ones.
        setScenario(QJsonObject {
            { "steps",
              QJsonArray { waitUser(),
                           out(R"({"type":"system","subtype":"init","session_id":"sess-long","model":"opus","tools":[]})"),
                           longMessage, longResult, waitUser(),
                           QJsonObject { { "claudeMessage",
                                           QJsonObject { { "id", "msg_next" },
                                                         { "blocks", QJsonArray { QJsonObject {
                                                                         { "text", QJsonArray { "Next." } } } } } } } },
                           out(R"({"type":"result","subtype":"success","result":"Next.","is_error":false,"total_cost_usd":0.01})"),
                           step("waitEof", true) } } });
        m_delegate = RecordingDelegate();
        m_adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, locator() });
        m_adapter->setDelegate(&m_delegate);
        launch();
        // Taken after the launch, so that whatever was read on this thread while starting up is
        // not counted against the turn.
        const qint64 readBefore = threadBytesRead();
        m_adapter->send("Write at length", {});
        ASSERT_TRUE(waitFor("complete:success", 120000));
        const qint64 readOnMain = threadBytesRead() - readBefore;

        // Adds up the text pieces without their prefix of five characters. The reply consists of
        // the letter x, one byte each in UTF-8, so the count of characters can be compared with
        // the byte count.
        qint64 delivered = 0;
        for (const QString &event : m_delegate.events)
            if (event.startsWith("text:"))
                delivered += event.size() - 5;
        EXPECT_EQ(delivered, reply);
        EXPECT_TRUE(m_delegate.errors.isEmpty()) << m_delegate.errors.value(0).description.toStdString();
        // Three times the reply went through the pipe; the main thread read none of it.
        EXPECT_LT(readOnMain, 1024 * 1024) << "of " << 3 * reply;

        m_adapter->send("And then?", {});
        // The first turn has already recorded "complete:success", so waiting for that event would
        // return at once. The count reaches 2 when the second turn is done.
        ASSERT_TRUE(waitUntil([&] { return m_delegate.count("complete:") == 2; }, 20000));
        EXPECT_TRUE(m_delegate.has("text:Next."));
        EXPECT_EQ(m_delegate.events.last(), "complete:success");
        m_adapter->detach();
    }
}
