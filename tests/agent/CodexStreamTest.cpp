/*
 * Drives CodexAdapter against a scripted fake tool and compares what the delegate is told, in
 * order, with what each script should produce. A typical test sets a scenario, launches the
 * adapter, waits for "ready" and sends a turn; the fake tool then plays the steps and records its
 * own starts, which recordOf() reads back. Launching starts no process: a process runs for one
 * turn, and the next "ready" follows its exit. The delegate's event list keeps growing, so tests
 * clear it, replace it or count entries to tell a turn's "ready" from the launch's. Argument
 * building, prompt building, profile environment and configured model are also checked by calling
 * CodexSDKService directly.
 */
#include "AgentTestSupport.h"

#include "agent/CodexAdapter.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QUrl>

using namespace corvane;
using namespace corvane::test;

namespace {

// "thinking" is told when the launch is seen before anything the tool said; a tool that answers
// or exits at once gets none. It is never told after the tool's own events.
QStringList withoutOpeningThinking(QStringList events, int at = 0)
{
    // Removes at most one entry, and only at the given index, so a "thinking" told later in the
    // turn still fails the comparison. The size check covers a list that is empty or too short.
    // Callers pass 1 when the launch's "ready" is still at index 0.
    if (events.size() > at && events.at(at) == QLatin1String("thinking"))
        events.removeAt(at);
    return events;
}

} // namespace

// Gives each test an adapter that is wired to a recording delegate but not yet launched. Tests
// that need a clean adapter for every table row replace m_adapter themselves and must set the
// delegate again.
class CodexStreamTest : public AgentTestBase
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the adapter is built with its locator().
        AgentTestBase::SetUp();
        m_adapter = std::make_unique<CodexAdapter>(AgentRuntimeOptions { &m_clock, locator() });
        m_adapter->setDelegate(&m_delegate);
    }
    void TearDown() override
    {
        // Detaching before destruction lets go of a tool that may still be running, as in the
        // scenarios that hang.
        if (m_adapter)
            m_adapter->detach();
        m_adapter.reset();
        AgentTestBase::TearDown();
    }

    // Sends one turn and waits for the readiness that follows its process's exit.
    void turn(const QString &text, const QList<Attachment> &attachments = {})
    {
        // Counting beforehand matters because the launch's "ready" is usually still in the list;
        // merely asking whether one exists would succeed before the turn had run.
        const int before = m_delegate.count("ready");
        m_adapter->send(text, attachments);
        // A failed ASSERT here returns from turn() only, so the calling test goes on to its own
        // checks after a timeout.
        ASSERT_TRUE(waitUntil([&] { return m_delegate.count("ready") > before; }, 10000));
    }

    // The adapter holds the addresses of the clock and the delegate. Members are destroyed in
    // reverse order, so m_adapter must stay declared last to be gone before either of them.
    ManualClock m_clock;
    RecordingDelegate m_delegate;
    std::unique_ptr<CodexAdapter> m_adapter;
};

TEST_F(CodexStreamTest, ArgumentTable)
{
    // One row is the input of turnArguments() and the exact argument list it must return, order
    // included.
    struct Case {
        PermissionMode mode;
        std::optional<QString> session;
        std::optional<QString> model;
        QStringList images;
        QString prompt;
        QStringList expected;
    };
    // The rows pin these rules: ask and acceptEdits give the same sandbox, while acceptAll swaps
    // it for the bypass flag. An empty model counts as no model. A resumed session puts "resume"
    // and the id right after "exec", sets the sandbox through "-c" and leaves out "-C". Each image
    // gets its own "-i", so "/a" and "/b" become four arguments. A prompt that begins with a dash
    // is preceded by "--", otherwise "--version please" would be read as an option.
    const QList<Case> cases {
        { PermissionMode::ask,
          std::nullopt,
          std::nullopt,
          {},
          "hi",
          { "exec", "--json", "--skip-git-repo-check", "-s", "workspace-write", "-C", "/w", "hi" } },
        { PermissionMode::acceptEdits,
          std::nullopt,
          QString("gpt-5"),
          { "/i/a.png" },
          "hi",
          { "exec", "--json", "--skip-git-repo-check", "-m", "gpt-5", "-s", "workspace-write", "-C", "/w",
            "-i", "/i/a.png", "hi" } },
        { PermissionMode::acceptAll,
          std::nullopt,
          QString(""),
          {},
          "hi",
          { "exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox", "-C",
            "/w", "hi" } },
        { PermissionMode::ask,
          QString("th-1"),
          std::nullopt,
          {},
          "hi",
          { "exec", "resume", "th-1", "--json", "--skip-git-repo-check", "-c",
            "sandbox_mode=\"workspace-write\"", "hi" } },
        { PermissionMode::acceptEdits,
          QString("th-1"),
          QString("o3"),
          { "/a", "/b" },
          "hi",
          { "exec", "resume", "th-1", "--json", "--skip-git-repo-check", "-m", "o3", "-c",
            "sandbox_mode=\"workspace-write\"", "-i", "/a", "-i", "/b", "hi" } },
        { PermissionMode::acceptAll,
          QString("th-1"),
          std::nullopt,
          {},
          "hi",
          { "exec", "resume", "th-1", "--json", "--skip-git-repo-check",
            "--dangerously-bypass-approvals-and-sandbox", "hi" } },
        { PermissionMode::ask,
          std::nullopt,
          std::nullopt,
          {},
          "--version please",
          { "exec", "--json", "--skip-git-repo-check", "-s", "workspace-write", "-C", "/w", "--",
            "--version please" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexSDKService::turnArguments(c.mode, c.session, c.model, "/w", c.images, c.prompt),
                  c.expected);

    // Pasted text arrives read back from its file; bytes that are not UTF-8 add no part.
    Attachment notes { QUuid::createUuid(), AttachmentType::tempFile,
                       "notes.txt",         QUrl::fromLocalFile(tempPath("notes.txt")),
                       QByteArray("line"),  "text/plain",
                       std::nullopt,        4 };
    // The byte 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the content cannot
    // be decoded as text.
    Attachment gone { QUuid::createUuid(), AttachmentType::tempFile,
                      "gone.txt",          QUrl::fromLocalFile(tempPath("gone")),
                      QByteArray("\xc3"),  "text/plain",
                      std::nullopt,        1 };
    // A PDF is not pasted text, so it too must leave the prompt unchanged.
    Attachment pdf { QUuid::createUuid(), AttachmentType::pdf, "a.pdf", std::nullopt, "%PDF",
                     "application/pdf",   std::nullopt,        4 };
    // With nothing to say the prompt becomes one space, so the tool still receives a prompt
    // argument that is not empty.
    EXPECT_EQ(CodexSDKService::buildPrompt("", {}), " ");
    EXPECT_EQ(CodexSDKService::buildPrompt("", { pdf, gone }), " ");
    // The text and the attachment header are separated by a blank line; the undecodable file
    // leaves neither a header nor a gap.
    EXPECT_EQ(CodexSDKService::buildPrompt("do it", { notes, gone }),
              "do it\n\n--- attachment: notes.txt ---\nline");
    // Without text only one newline precedes the header, not the two seen after "do it".
    EXPECT_EQ(CodexSDKService::buildPrompt("", { notes }), "\n--- attachment: notes.txt ---\nline");
}

TEST_F(CodexStreamTest, EventsMapToCallbacksAndLaterTurnsResumeTheThread)
{
    const QJsonArray first {
        out(R"({"type":"thread.started","thread_id":"th-42"})"),
        out(R"({"type":"turn.started"})"),
        out(R"({"type":"item.started","item":{"id":"m0","type":"agent_message","text":"early"}})"),
        out(R"({"type":"item.completed","item":{"id":"r1","type":"reasoning","text":"hmm"}})"),
        out(R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"ls"}})"),
        out(R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","aggregated_output":"ok","status":"completed"}})"),
        out(R"({"type":"item.completed","item":{"id":"c2","type":"command_execution","aggregated_output":"ok","exit_code":2,"status":"completed"}})"),
        out(R"({"type":"item.completed","item":{"id":"c3","type":"command_execution","status":"failed"}})"),
        out(R"({"type":"item.started","item":{"id":"f1","type":"file_change"}})"),
        out(R"({"type":"item.completed","item":{"id":"f1","type":"file_change"}})"),
        out(R"({"type":"item.completed","item":{"id":"f2","type":"file_change","path":"a.txt","status":"failed"}})"),
        out(R"({"type":"item.started","item":{"id":"p1","type":"mcp_tool_call","arguments":{"q":1}}})"),
        out(R"({"type":"item.completed","item":{"id":"p1","type":"mcp_tool_call","output":"mcp out"}})"),
        out(R"({"type":"item.started","item":{"id":"w1","type":"web_search","query":"qt"}})"),
        out(R"({"type":"item.completed","item":{"id":"w1","type":"web_search","aggregated_output":"found"}})"),
        out(R"({"type":"item.started","item":{"id":"x1","type":"todo_list"}})"),
        out(R"({"type":"item.completed","item":{"type":"agent_message","text":"no id"}})"),
        out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":""}})"),
        step("raw", "garbage\n[1]\n  \r\n"),
        QJsonObject {
            { "split",
              line(
                  R"({"type":"item.completed","item":{"id":"m2","type":"agent_message","text":"Done ✓"}})") },
            { "at", QJsonArray { 5, 70, 71 } } },
        step("raw",
             R"({"type":"turn.completed","usage":{"output_tokens":7}})"), // no newline: flushed at exit
    };
    // The second run names the same thread again, which must not lead to a second announcement.
    const QJsonArray second { out(R"({"type":"thread.started","thread_id":"th-42"})"),
                              out(R"({"type":"turn.completed"})") };
    // Each process start takes the next entry of "runs", so the first turn plays `first` and the
    // second plays `second`.
    setScenario(QJsonObject {
        { "runs", QJsonArray { QJsonObject { { "steps", first } }, QJsonObject { { "steps", second } } } } });

    // The session is an empty string rather than nullopt; it must count as no session, which the
    // first argument list below confirms by having no "resume".
    m_adapter->launch(workspace(), QString("gpt-5"), QString(""), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
    turn("first");
    // How results are worded: c1 has no exit code but is completed, so its output stands alone. c2
    // exits with 2, so "[exit 2]" is added although its status says completed. c3 failed without a
    // code and shows "[exit ?]" after empty output. A file change reads as path and status, with
    // "completed" assumed when the status is absent, hence the empty path before " (completed)"
    // for f1.
    const QStringList expected { "ready",
                                 "init:th-42",
                                 "status:Thinking",
                                 "tool:Shell:c1",
                                 "result:c1:ok",
                                 "result:c2:ok\n[exit 2]",
                                 "result:c3:\n[exit ?]",
                                 "tool:Edit:f1",
                                 "result:f1: (completed)",
                                 "result:f2:a.txt (failed)",
                                 "tool:mcp:p1",
                                 "result:p1:mcp out",
                                 "tool:WebSearch:w1",
                                 "result:w1:found",
                                 QString::fromUtf8("text:Done ✓"),
                                 "complete:success",
                                 "ready" };
    // Index 1 is passed because the launch's "ready" has not been cleared from the list.
    EXPECT_EQ(withoutOpeningThinking(m_delegate.events, 1), expected);
    EXPECT_EQ(m_delegate.infos.at(0).model, "gpt-5");
    EXPECT_EQ(m_delegate.infos.at(0).agentType, AgentType::codex);
    EXPECT_EQ(m_delegate.toolInputs.at(0), line(R"({"command":"ls"})"));
    // The file_change item carried no path, so the input holds an empty file_path instead of
    // lacking the key.
    EXPECT_EQ(m_delegate.toolInputs.at(1), line(R"({"file_path":""})"));
    EXPECT_EQ(m_delegate.toolInputs.at(2), line(R"({"q":1})"));
    // This usage came from the last line, the one without a newline, so it also proves that the
    // remainder is parsed at exit.
    EXPECT_EQ(m_delegate.results.at(0).usage, line(R"({"output_tokens":7})"));
    EXPECT_EQ(m_delegate.results.at(0).numTurns, 1);
    EXPECT_TRUE(m_adapter->isLaunched());

    // Cleared so that the next comparison holds the second turn's events alone.
    m_delegate.events.clear();
    turn("second");
    EXPECT_EQ(withoutOpeningThinking(m_delegate.events),
              QStringList({ "complete:success", "ready" })); // announced once

    const QList<QJsonObject> starts = recordOf("start");
    ASSERT_EQ(starts.size(), 2);
    // The model given at launch and the workspace both reach the command line, and the workspace
    // is also the process's working folder.
    EXPECT_EQ(starts[0].value("argv").toArray(),
              toArray({ "exec", "--json", "--skip-git-repo-check", "-m", "gpt-5", "-s", "workspace-write",
                        "-C", workspace(), "first" }));
    EXPECT_EQ(starts[0].value("cwd").toString(), workspace());
    // The id "th-42" was never given to launch(); the adapter took it from the first turn's
    // thread.started event. The model is passed again on resume.
    EXPECT_EQ(starts[1].value("argv").toArray(),
              toArray({ "exec", "resume", "th-42", "--json", "--skip-git-repo-check", "-m", "gpt-5", "-c",
                        "sandbox_mode=\"workspace-write\"", "second" }));
    EXPECT_TRUE(recordOf("stdin").isEmpty()); // the tool gets no input
}

TEST_F(CodexStreamTest, ExitTable)
{
    // A row is one fake run, whether the test interrupts it, and the events expected from the send
    // to the next "ready".
    struct Case {
        const char *name;
        QJsonObject run;
        bool interrupt;
        QStringList expected;
    };
    // 5004 characters, more than the 4096 that are kept, with a marker at the end that shows which
    // side is cut.
    const QString longError = QString(5000, QLatin1Char('e')) + "TAIL";
    // The rows fix where a failure's code and words come from. Trimmed standard error is used if
    // there is any, otherwise a fixed sentence with the status or signal. A turn.failed event wins
    // over the exit status, so exit 1 after it still gives -1. A death by signal 9 gives code 9.
    // An interrupted turn counts as completed whether the tool exits with 130 or dies of the
    // signal. Whatever the outcome, "ready" comes last.
    const QList<Case> cases {
        { "exit 0 without completion; a resumed session is not announced again",
          QJsonObject { { "steps", QJsonArray { out(R"({"type":"thread.started","thread_id":"th-1"})") } } },
          false,
          { "ready" } },
        { "exit 1, empty stderr",
          QJsonObject { { "steps", QJsonArray { step("exit", 1) } } },
          false,
          { "fail:1:Codex exited with status 1 before completing the turn.", "ready" } },
        { "exit 2 with stderr",
          QJsonObject { { "steps", QJsonArray { step("err", " bad flag \n"), step("exit", 2) } } },
          false,
          { "fail:2:bad flag", "ready" } },
        { "turn failed, then exit 1",
          QJsonObject {
              { "steps",
                QJsonArray { out(R"({"type":"turn.failed","message":"top level"})"), step("exit", 1) } } },
          false,
          { "fail:-1:top level", "ready" } },
        { "turn failed without message",
          QJsonObject { { "steps", QJsonArray { out(R"({"type":"turn.failed","error":{}})") } } },
          false,
          { "fail:-1:Codex turn failed", "ready" } },
        { "killed by a signal nobody sent",
          QJsonObject { { "steps", QJsonArray { step("signal", 9) } } },
          false,
          { "fail:9:Codex was terminated (signal 9) before completing the turn.", "ready" } },
        { "interrupted: exit 130",
          QJsonObject { { "steps", QJsonArray {} }, { "onSigint", "exit130" }, { "atEnd", "hang" } },
          true,
          { "complete:success", "ready" } },
        { "interrupted: dies of SIGINT",
          QJsonObject { { "steps", QJsonArray {} }, { "atEnd", "hang" } },
          true,
          { "complete:success", "ready" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setScenario(c.run);
        // A new adapter for each row keeps the session and turn state of one row out of the next.
        m_adapter = std::make_unique<CodexAdapter>(AgentRuntimeOptions { &m_clock, locator() });
        m_delegate = RecordingDelegate();
        m_adapter->setDelegate(&m_delegate);
        // Launching with "th-1" makes every row a resumed session, which is why the first row
        // expects no "init" for that same id.
        m_adapter->launch(workspace(), std::nullopt, QString("th-1"), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
        m_delegate.events.clear();
        // An interrupted run hangs at its end, so turn() would wait for an exit that does not come
        // by itself. The branch waits for "thinking" first, so that interrupt() meets a running
        // process.
        if (c.interrupt) {
            m_adapter->send("x", {});
            ASSERT_TRUE(waitUntil([&] { return m_delegate.has("thinking"); }));
            m_adapter->interrupt();
            ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }, 10000));
        } else {
            turn("x");
        }
        EXPECT_EQ(withoutOpeningThinking(m_delegate.events), c.expected);
        // A failed or interrupted turn ends only that turn; the adapter stays launched and can be
        // sent another.
        EXPECT_TRUE(m_adapter->isLaunched());
    }

    // Standard error keeps its last 4096 characters for the message.
    setScenario(QJsonObject { { "steps", QJsonArray { step("err", longError), step("exit", 4) } } });
    m_delegate = RecordingDelegate();
    m_adapter = std::make_unique<CodexAdapter>(AgentRuntimeOptions { &m_clock, locator() });
    m_adapter->setDelegate(&m_delegate);
    m_adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
    turn("x");
    // Stops the test before errors[0] is read from an empty list, and prints the events that did
    // arrive.
    ASSERT_EQ(m_delegate.errors.size(), 1) << m_delegate.events.join("|").toStdString();
    // Of the 5004 characters, the last 4096 remain: 4092 times "e" and then "TAIL". Keeping the
    // start instead would lose the marker.
    EXPECT_EQ(m_delegate.errors[0].description, longError.right(4096));
}

TEST_F(CodexStreamTest, RefusalsAreReportedAndStopTerminates)
{
    LogCapture logs;
    // The refusals in this test are checked without waiting, so the delegate must be told before
    // send() returns.
    m_adapter->send("x", {});
    EXPECT_EQ(m_delegate.events, QStringList { "fail:1:Process not launched" });
    // Before a launch these three calls have nothing to act on, so they must add no adapter line
    // to the log.
    m_adapter->interrupt();
    m_adapter->stop();
    m_adapter->respondToPermission("r", PermissionDecision::allow(), std::nullopt);
    EXPECT_TRUE(logs.lines().filter("[CodexSDK]").isEmpty());

    // A damaged thread id never reaches the command line.
    m_adapter->launch(workspace(), std::nullopt, QString("-x; rm"), std::nullopt);
    // The id begins with a dash and holds a space and a semicolon, so the turn is refused with
    // code 3 instead of being resumed.
    m_adapter->send("x", {});
    EXPECT_EQ(m_delegate.errors.last().code, 3);

    // A prompt larger than one argument may be.
    m_adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    // 200000 characters exceed the 131072 bytes that Linux usually allows for one argument, so the
    // adapter refuses with code 5 before it tries to start the tool.
    m_adapter->send(QString(200000, QLatin1Char('a')), {});
    EXPECT_EQ(m_delegate.errors.last().code, 5);
    EXPECT_TRUE(m_delegate.errors.last().description.contains("too long"));
    // Holds for every refusal so far: neither the damaged id nor the long prompt started a
    // process.
    EXPECT_TRUE(recordOf("start").isEmpty());

    // A send while a turn runs is refused, not dropped silently; stop ends the turn as completed.
    setScenario(QJsonObject { { "steps", QJsonArray {} }, { "atEnd", "hang" } });
    m_delegate = RecordingDelegate();
    m_adapter->send("slow", {});
    // Both conditions are needed. "thinking" shows that the adapter saw the launch, and the start
    // record shows that the fake tool has got as far as writing it; stopping earlier could leave
    // no record for the count below.
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("thinking") && !recordOf("start").isEmpty(); }));
    m_adapter->send("again", {});
    EXPECT_EQ(m_delegate.errors.last().code, 4);
    EXPECT_TRUE(m_delegate.errors.last().keepsTurn); // the running turn is not affected
    EXPECT_TRUE(logs.contains("[CodexSDK] send() called while previous turn still running — ignoring"));
    m_adapter->stop();
    EXPECT_TRUE(logs.contains("[CodexSDK] Sent SIGTERM"));
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
    EXPECT_TRUE(m_delegate.has("complete:success"));
    // Only "slow" was started; the refused "again" was not queued to run after it.
    EXPECT_EQ(recordOf("start").size(), 1);
    EXPECT_TRUE(logs.lines().filter("slow").isEmpty()); // the prompt is not logged
    // The log gives the prompt's size in place of its text; "slow" is 4 bytes.
    EXPECT_TRUE(logs.contains("<prompt, 4 bytes>"));
}

TEST_F(CodexStreamTest, ProfileEnvironmentAndDetach)
{
    // Set in the test's own environment, from which a child process would inherit it unless the
    // adapter takes it out.
    qputenv("OPENAI_API_KEY", "sk-test");
    AgentProfile profile;
    profile.name = "Team";
    profile.codexHomeDir = tempPath("codex-home");
    QStringList entries { "OPENAI_API_KEY=1", "A=b", "CODEX_HOME=/x" };
    // With a home folder in the profile, the API key is dropped, the old CODEX_HOME is replaced
    // rather than doubled, and unrelated entries such as "A=b" stay.
    CodexSDKService::applyProfileEnvironment(entries, profile);
    EXPECT_EQ(entries, QStringList({ "A=b", "CODEX_HOME=" + *profile.codexHomeDir }));
    AgentProfile noHome = profile;
    // Without a home folder the profile changes nothing, so even the API key is kept.
    noHome.codexHomeDir.reset();
    QStringList unchanged { "OPENAI_API_KEY=1" };
    CodexSDKService::applyProfileEnvironment(unchanged, noHome);
    EXPECT_EQ(unchanged, QStringList { "OPENAI_API_KEY=1" });

    setScenario(QJsonObject { { "steps", QJsonArray {} }, { "atEnd", "hang" } });
    m_adapter->launch(workspace(), std::nullopt, std::nullopt, profile);
    m_adapter->send("go", {});
    ASSERT_TRUE(waitUntil([&] { return !recordOf("start").isEmpty(); }));
    const QJsonObject env = recordOf("start")[0].value("env").toObject();
    EXPECT_EQ(env.value("CODEX_HOME").toString(), *profile.codexHomeDir);
    // The fake tool records an unset variable as an explicit null. QJsonObject gives an undefined
    // value for a missing key, and isNull() is false for that, so this check also needs the entry
    // to be present.
    EXPECT_TRUE(env.value("OPENAI_API_KEY").isNull());
    EXPECT_EQ(env.value("TERM").toString(), "xterm-256color");
    EXPECT_EQ(env.value("NO_COLOR").toString(), "1");

    // Read while the tool is known to be running, since detach() is about to end it.
    const qint64 pid = recordOf("start")[0].value("pid").toVariant().toLongLong();
    m_adapter->detach();
    EXPECT_FALSE(m_adapter->isLaunched());
    // Signal 0 delivers nothing and only asks whether the process exists. An exited child that has
    // not been reaped still counts as existing, so this waits for both the end and the reaping.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }));
    m_delegate.errors.clear();
    m_adapter->send("after", {});
    // After detach() a send is refused with the same code as before the first launch.
    EXPECT_EQ(m_delegate.errors.last().code, 1);
    // The variable belongs to the whole test process and would otherwise be seen by tests that run
    // later in it.
    qunsetenv("OPENAI_API_KEY");
}

TEST_F(CodexStreamTest, TheTurnEndIsToldWhenItsProcessHasExited)
{
    // The real tool exits seconds after "turn.completed"; until then it takes no new turn.
    const QString gate = tempPath("exit-now");
    setScenario(QJsonObject {
        { "steps",
          QJsonArray {
              out(R"({"type":"thread.started","thread_id":"th-7"})"), out(R"({"type":"turn.started"})"),
              out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Done."}})"),
              out(R"({"type":"turn.completed","usage":{"output_tokens":3}})"), step("waitFile", gate) } } });
    m_adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
    EXPECT_TRUE(m_adapter->acceptsTurn());
    m_adapter->send("finish", {});
    // Checked right after send(), with no events processed: the adapter must count itself busy
    // from the call on, not from when the process is seen to run.
    EXPECT_FALSE(m_adapter->acceptsTurn());
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("text:Done."); }));
    // Gives a completion told too early the time to show up; without this pause the two checks
    // below could pass merely by being quick.
    processEvents(100);
    EXPECT_FALSE(m_delegate.has("complete:success"));
    // The one "ready" is the launch's.
    EXPECT_EQ(m_delegate.count("ready"), 1);
    EXPECT_TRUE(m_adapter->hasRunningProcess());
    EXPECT_FALSE(m_adapter->acceptsTurn());

    // Creating the file is the signal the fake tool waits for; its content does not matter, and
    // the temporary QFile closes it at once.
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return m_delegate.count("ready") == 2; }, 10000));
    EXPECT_EQ(m_delegate.events.mid(m_delegate.events.indexOf("text:Done.")),
              QStringList({ "text:Done.", "complete:success", "ready" }));
    // The usage arrived with turn.completed before the gate was opened, so it had to be kept until
    // the exit.
    EXPECT_EQ(m_delegate.results.at(0).usage, line(R"({"output_tokens":3})"));
    EXPECT_FALSE(m_adapter->hasRunningProcess());
    EXPECT_TRUE(m_adapter->acceptsTurn());
}

TEST_F(CodexStreamTest, ErrorItemsAreLoggedAndShownWhenTheyEndTheTurn)
{
    const QJsonObject errorItem = out(
        R"({"type":"item.completed","item":{"id":"e1","type":"error","message":"stream disconnected before completion"}})");
    struct Case {
        const char *name;
        QJsonArray steps;
        QStringList expected;
    };
    // The last error message is held back until the turn ends. If the turn does not complete, the
    // message supplies the words, while the code still follows the ending: -1 after exit 0 or
    // turn.failed, 1 after exit 1. If turn.completed follows, the message is dropped and the turn
    // succeeds.
    const QList<Case> cases {
        { "exit 0 after the error, no completion",
          { errorItem },
          { "fail:-1:stream disconnected before completion", "ready" } },
        { "exit 1 after the error, empty standard error",
          { errorItem, step("exit", 1) },
          { "fail:1:stream disconnected before completion", "ready" } },
        { "turn failed without a message of its own",
          { errorItem, out(R"({"type":"turn.failed","error":{}})") },
          { "fail:-1:stream disconnected before completion", "ready" } },
        { "a top-level error event",
          { out(R"({"type":"error","message":"Reconnecting... 1/5"})"), step("exit", 1) },
          { "fail:1:Reconnecting... 1/5", "ready" } },
        { "an error the turn went on after",
          { errorItem, out(R"({"type":"turn.completed"})") },
          { "complete:success", "ready" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setScenario(QJsonObject { { "steps", c.steps } });
        m_delegate = RecordingDelegate();
        m_adapter = std::make_unique<CodexAdapter>(AgentRuntimeOptions { &m_clock, locator() });
        m_adapter->setDelegate(&m_delegate);
        m_adapter->launch(workspace(), std::nullopt, QString("th-1"), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
        m_delegate.events.clear();
        // Capturing starts after the launch, so the log line checked below must come from this
        // turn.
        LogCapture logs;
        turn("x");
        EXPECT_EQ(withoutOpeningThinking(m_delegate.events), c.expected);
        // Logging does not depend on the outcome: the row that ends in success must have its line
        // too.
        EXPECT_FALSE(logs.lines().filter("[CodexSDK] Error item").isEmpty());
    }
}

TEST_F(CodexStreamTest, TheSessionIsAnnouncedWithTheConfiguredModel)
{
    QDir().mkpath(homePath() + "/.codex");
    QFile config(homePath() + "/.codex/config.toml");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Two models are written on purpose. Only the top-level one counts; the one under
    // [profiles.fast] belongs to that table and must not replace it, although it comes later.
    config.write("# chosen by the user\napproval_policy = \"never\"\nmodel = \"gpt-5-codex\"\n\n"
                 "[profiles.fast]\nmodel = \"gpt-5-mini\"\n");
    config.close();
    EXPECT_EQ(CodexSDKService::configuredModel(homePath() + "/.codex"), QString("gpt-5-codex"));
    // A folder without a configuration gives no value rather than an empty string or an error.
    EXPECT_EQ(CodexSDKService::configuredModel(tempPath("nowhere")), std::nullopt);

    setScenario(QJsonObject { { "steps",
                                QJsonArray { out(R"({"type":"thread.started","thread_id":"th-9"})"),
                                             out(R"({"type":"turn.completed"})") } } });
    // No model and no profile are passed, so the name announced below can only come from the
    // configuration under the home folder.
    m_adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
    turn("x");
    ASSERT_EQ(m_delegate.infos.size(), 1);
    EXPECT_EQ(m_delegate.infos[0].model, "gpt-5-codex");
}

// A turn whose tool cannot start fails with the launch's own words, and the next turn can run.
TEST_F(CodexStreamTest, ATurnWhoseToolCannotStartFails)
{
    const std::unique_ptr<ToolLocator> nowhere = locatorFindingNothing();
    // Puts a working program named "codex" into the working folder as bait: if the adapter fell
    // back to the bare name there, the fake tool would start and leave a record.
    QFile::link(fixturesDir() + "/fake_agent", workspace() + "/codex");
    CodexAdapter lost(AgentRuntimeOptions { &m_clock, nowhere.get() });
    RecordingDelegate delegate;
    lost.setDelegate(&delegate);
    lost.launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    lost.send("x", {});
    // Unlike the refusals of send(), a failed start is waited for, since it may be told after the
    // call returns.
    ASSERT_TRUE(waitUntil([&] { return !delegate.errors.isEmpty(); }));
    EXPECT_EQ(delegate.errors[0].domain, "Process");
    // 127 is the status shells give for a command that was not found.
    EXPECT_EQ(delegate.errors[0].code, 127);
    EXPECT_TRUE(delegate.errors[0].description.contains("not installed"));
    EXPECT_TRUE(recordOf("start").isEmpty()) << "no bare name resolved against the working folder";

    // A working folder that does not exist: the platform's launch error.
    m_adapter->launch(tempPath("missing"), std::nullopt, std::nullopt, std::nullopt);
    m_adapter->send("x", {});
    ASSERT_TRUE(waitUntil([&] { return !m_delegate.errors.isEmpty(); }));
    EXPECT_EQ(m_delegate.errors[0].domain, "Process");
    // Only the fixed prefix is compared, because the rest is the platform's own wording.
    EXPECT_TRUE(m_delegate.errors[0].description.startsWith("Could not start codex: "))
        << m_delegate.errors[0].description.toStdString();
    EXPECT_TRUE(recordOf("start").isEmpty());

    setScenario(QJsonObject { { "steps", QJsonArray {} } });
    // The same adapter is launched again after its failed start. One start record shows that the
    // failure did not leave it busy, and the failed attempts added none.
    m_adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    m_adapter->send("again", {});
    EXPECT_TRUE(waitUntil([&] { return recordOf("start").size() == 1; }));
}

// A tool that cannot reach its service retries for a long time: the retries show while they
// last, and a failure reads as its reason without the backtrace the tool prints after it.
TEST_F(CodexStreamTest, RetriesShowWhileTheyLastAndAFailureReadsWithoutItsBacktrace)
{
    // The gates hold the fake tool after each retry message, so the test can look at one retry
    // state before the next replaces it.
    setScenario(QJsonObject {
        { "steps",
          QJsonArray {
              out(R"({"type":"thread.started","thread_id":"th-9"})"), out(R"({"type":"turn.started"})"),
              out(R"x({"type":"error","message":"Reconnecting... 1/5 (stream disconnected before completion)"})x"),
              m_tool->gate("retry1"), out(R"({"type":"error","message":"Reconnecting... 2/5"})"),
              m_tool->gate("retry2"),
              out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Back."}})"),
              out(R"({"type":"turn.completed","usage":{}})") } } });
    m_adapter->launch(workspace(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
    m_adapter->send("x", {});
    ASSERT_TRUE(waitUntil([&] { return !m_delegate.retryStates.isEmpty(); }));
    // The state is the tool's message word for word, and a retry during the turn is not reported
    // as a failure.
    EXPECT_EQ(m_delegate.retryStates,
              QStringList { "Reconnecting... 1/5 (stream disconnected before completion)" });
    m_tool->openGate("retry1");
    ASSERT_TRUE(waitUntil([&] { return m_delegate.retryStates.size() == 2; }));
    EXPECT_EQ(m_delegate.retryStates.last(), "Reconnecting... 2/5");
    m_tool->openGate("retry2");
    ASSERT_TRUE(waitUntil([&] { return m_delegate.count("ready") == 2; }, 10000));
    EXPECT_EQ(m_delegate.retryStates.last(), "<none>");
    EXPECT_TRUE(m_delegate.has("text:Back."));
    EXPECT_TRUE(m_delegate.has("complete:success"));

    // The tool gives up with a log line, a blank line and a backtrace of unknown frames.
    QString backtrace = "Stack backtrace:\n";
    // Twelve numbered frames, 0 to 11, none of which may reach the message.
    for (int frame = 0; frame < 12; ++frame)
        backtrace += QStringLiteral("  %1: <unknown>\n").arg(frame);
    setScenario(QJsonObject {
        { "steps",
          QJsonArray { step("err",
                            "\x1b[31mERROR\x1b[0m codex_exec: failed to connect to the service: "
                            "error sending request\n\n"
                                + backtrace),
                       step("exit", 1) } } });
    m_delegate.events.clear();
    turn("again");
    ASSERT_EQ(m_delegate.errors.size(), 1);
    // The description stops before the blank line and the backtrace, and the colour sequences
    // around "ERROR" are gone.
    EXPECT_EQ(m_delegate.errors[0].description,
              "ERROR codex_exec: failed to connect to the service: error sending request");
}

// A turn whose reply and command output are each 20 MB long, the turn's end right behind them
// (its last line without a newline): none of it is read on the main thread, and the exit is told
// after the last line.
TEST_F(CodexStreamTest, LongLinesAreReadOffTheMainThreadAndTheExitFollowsTheLastOfThem)
{
    // Each long line carries this many filler characters between its prefix and suffix, about 40
    // MB for the two together.
    constexpr int kLong = 20'000'000;
    setScenario(QJsonObject {
        { "steps",
          QJsonArray {
              out(R"({"type":"thread.started","thread_id":"th-long"})"),
              out(R"({"type":"turn.started"})"),
              out(R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"cat big.log"}})"),
              QJsonObject { { "bigLine", kLong },
                            { "prefix", R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","aggregated_output":")" },
                            { "suffix", R"(","exit_code":0,"status":"completed"}})" } },
              QJsonObject { { "bigLine", kLong },
                            { "prefix", R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":")" },
                            { "suffix", R"("}})" } },
              step("raw", R"({"type":"turn.completed","usage":{"output_tokens":7}})") } },
        { "exitCode", 0 } });
    m_adapter->launch(workspace(), QString("gpt-5"), QString(""), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }));
    // Drops the launch's "ready", so the wait below can only be met by the end of the turn.
    m_delegate.events.clear();
    // The count covers the calling thread only. It is taken just before the send, so the
    // difference is what the main thread read while the turn ran.
    const qint64 readBefore = threadBytesRead();
    m_adapter->send("Read the log", {});
    ASSERT_TRUE(waitUntil([&] { return m_delegate.has("ready"); }, 60000));
    const qint64 readOnMain = threadBytesRead() - readBefore;

    QStringList shape;
    // Shortens long events to 12 characters and their full length, so a mismatch does not print 20
    // MB. "result:c1:" takes 10 of the 12, leaving two filler characters and a length of 20000010;
    // "text:" takes 5, leaving seven and 20000005.
    for (const QString &event : m_delegate.events)
        shape << (event.size() > 100 ? event.left(12) + QStringLiteral("…%1").arg(event.size()) : event);
    const QStringList expected { "init:th-long",
                                 "status:Thinking",
                                 "tool:Shell:c1",
                                 QStringLiteral("result:c1:xx…%1").arg(kLong + 10),
                                 QStringLiteral("text:xxxxxxx…%1").arg(kLong + 5),
                                 "complete:success",
                                 "ready" };
    EXPECT_EQ(withoutOpeningThinking(shape), expected);
    // value(0) gives a default result if none arrived, so the check fails instead of reading past
    // the end of the list.
    EXPECT_EQ(m_delegate.results.value(0).usage, line(R"({"output_tokens":7})"));
    // Twice 20 MB went through the pipe; the main thread read none of it.
    EXPECT_LT(readOnMain, 1024 * 1024) << "of " << 2 * kLong;
}
