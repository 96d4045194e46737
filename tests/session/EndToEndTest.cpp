// Whole turns with the fake agent tools and the real store, checked again after reopening the store.

#include "ProcessTable.h"
#include "SessionTestSupport.h"

#include "agent/ClaudeAdapter.h"
#include "agent/CodexAdapter.h"
#include "FakeAgentTool.h"
#include "agent/ToolLocator.h"
#include "model/MessageMetadata.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>

#include <malloc.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A step that makes the fake tool print one event. The text is parsed into a QJsonObject, which
// keeps its keys sorted, so the order written in the literal is lost; steps where the order
// matters add "keyOrder".
QJsonObject out(const char *text)
{
    return QJsonObject { { "out", json(text) } };
}

// Holds back the steps after it until the app has written the needle to the tool's stdin. Needles
// for request ids include the quotes, so "r1" is matched as a whole JSON string.
QJsonObject waitStdin(const QString &needle)
{
    return QJsonObject { { "waitStdin", needle } };
}

// What a test pins down about a stored row. Ids and times are left out because they differ from
// run to run.
struct Expected {
    MessageRole role;
    MessageContentType type;
    QString content;
    // Empty for rows that don't come from a tool; compared as an optional, so a missing name and
    // an empty one are different.
    std::optional<QString> toolName;
    bool isComplete;
};

} // namespace

// Drives a real session and adapter against a fake tool process. The scenario has to be written
// before start(), because the tool is launched from there. The process notes what happens to it in
// record.jsonl, which the helpers below read back.
class SessionEndToEndTest : public SessionTest
{
protected:
    // The base class goes first because the home and temporary paths are used right after it. The
    // workspace folder must exist before a tool is launched in it.
    void SetUp() override
    {
        SessionTest::SetUp();
        QDir().mkpath(tempPath("workspace"));
        m_fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
    }
    // Runs in the opposite order of SetUp: the tools are ended while the fake tool's files still
    // exist, then the session pointer is dropped, and the base class comes last.
    void TearDown() override
    {
        if (m_manager)
            m_manager->closeAll();
        // The manager owns the session, so this pointer must not outlive closeAll().
        m_session = nullptr;
        m_fakeTool.reset();
        SessionTest::TearDown();
    }

    void setScenario(const QJsonArray &steps) { writeScenario(QJsonObject { { "steps", steps } }); }
    // One run per start of the tool, the last one repeating.
    void setRuns(const QJsonArray &runs) { writeScenario(QJsonObject { { "runs", runs } }); }
    // Takes the full scenario, for tests that need more than steps, such as "atEnd", "exitCode" or
    // "onSigint".
    void writeScenario(const QJsonObject &scenario) { m_fakeTool->writeScenario(scenario); }
    // The fake tool goes on past a "waitFile" step once this is called.
    void openGate(const QString &name) { m_fakeTool->openGate(name); }
    QJsonObject gate(const QString &name) const { return m_fakeTool->gate(name); }

    // Counts the processes that were started, which shows whether a send launched another one. A
    // record file that can't be opened counts as no start.
    int toolStarts() const
    {
        QFile file(tempPath("record.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int starts = 0;
        // The piece after the last line break is empty; it parses to an empty object whose event
        // is "" and so is not counted.
        for (const QByteArray &bytes : file.readAll().split('\n'))
            if (QJsonDocument::fromJson(bytes).object().value("event").toString() == "start")
                ++starts;
        return starts;
    }

    // Returns what the app wrote to the tool, oldest first. In the Claude tests entry 0 is the
    // user's prompt and entry 1 the answer to the first control request.
    QList<QJsonObject> stdinTurns() const
    {
        QList<QJsonObject> lines;
        QFile file(tempPath("record.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &bytes : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(bytes).object();
            // The written line is kept as a string inside the record entry, so it has to be parsed
            // a second time.
            if (entry.value("event").toString() == "stdin")
                lines << QJsonDocument::fromJson(entry.value("line").toString().toUtf8()).object();
        }
        return lines;
    }

    // Starts the agent the way the chat view does and sends the user's turn.
    template<typename Adapter> void start(const QString &prompt)
    {
        // The launch comes first because it waits until the session is ready. The user's message
        // is appended before the prompt is sent, so its row stands ahead of anything the tool
        // answers.
        launchAgent<Adapter>();
        m_session->appendMessage(userMessage(prompt));
        m_session->adapter()->send(prompt, {});
    }

    // Sets the session up step by step, launches the tool and waits for it to be ready, without
    // sending a turn. Used alone where something has to be measured between the launch and the
    // first prompt.
    template<typename Adapter> void launchAgent()
    {
        m_session = m_manager->session(m_chatId, "Fix login", tempPath("workspace"));
        m_session->setUIHandler(&m_ui);
        m_session->setClaudeStarted(true);
        // Cleared before the launch, so that the wait below is ended by this adapter's own report
        // and not by a value left from earlier.
        m_session->setClaudeReady(false);
        // The test clock lets a test move time forward by hand, and the locator makes the adapter
        // find the fake tool.
        auto adapter = std::make_unique<Adapter>(AgentRuntimeOptions { &m_clock, m_fakeTool->locator() });
        // The delegate has to be in place before launch(), or the first events would have nobody
        // to go to.
        adapter->setDelegate(m_session);
        // Ownership moves to the session in the next step, so the plain pointer is taken now for
        // the launch() call.
        AgentAdapter *raw = adapter.get();
        m_session->setAdapter(std::move(adapter));
        m_session->showInitializingIndicator();
        m_session->updateComposerStatus();
        raw->launch(tempPath("workspace"), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return m_session->isClaudeReady(); }));
        // Being ready must also unlock the composer, which was updated while the session was still
        // starting.
        EXPECT_FALSE(m_session->composerStatus().locked);
    }

    // Builds the user's row as complete and with default metadata. It is not inserted anywhere;
    // appendMessage or sendTurn does that.
    store::Ref<Message> userMessage(const QString &prompt) const
    {
        MessageMetadata metadata;
        return store::make<Message>(QUuid::createUuid(), MessageRole::user, prompt, MessageContentType::text,
                                    std::nullopt, m_clock.now(),
                                    QJsonDocument(metadata.toJson()).toJson(QJsonDocument::Compact), true);
    }

    // Gives one line a row, as role/type/content, with " (open)" after a row that isn't complete.
    // Comparing with lines that lack this ending therefore checks completeness as well.
    QStringList storedDescriptions()
    {
        QStringList out;
        for (const store::Ref<Message> &m : storedMessages())
            out << rawValue(m->role()) + "/" + rawValue(m->contentType()) + "/" + m->content()
                    + (m->isComplete() ? "" : " (open)");
        return out;
    }

    // Compares the rows in order, field by field. The size is asserted first because the loop
    // indexes both lists by the expected count.
    void expectStored(const QList<Expected> &expected)
    {
        const std::vector<store::Ref<Message>> stored = storedMessages();
        ASSERT_EQ(stored.size(), size_t(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            // Adds the row number to each failure message, as the checks inside the loop are the
            // same for every row.
            SCOPED_TRACE(i);
            EXPECT_EQ(stored[i]->role(), expected[i].role);
            EXPECT_EQ(stored[i]->contentType(), expected[i].type);
            EXPECT_EQ(stored[i]->content(), expected[i].content);
            EXPECT_EQ(stored[i]->toolName(), expected[i].toolName);
            EXPECT_EQ(stored[i]->isComplete(), expected[i].isComplete);
        }
    }

    // Made after the base class is set up and released before it is torn down, since it works in
    // that class's folders.
    std::unique_ptr<test::FakeAgentTool> m_fakeTool;
};

// Follows a whole turn from prompt to result with one permission request in the middle, first
// through state, notifications and UI calls, then through what the store holds.
TEST_F(SessionEndToEndTest, ClaudeTurnWithPermissionIsStoredCompletely)
{
    // The text arrives as growing snapshots, "Let me" and then "Let me check.", which must end up
    // in one row. The tool's result is held back until the answer to r1 is on stdin, so the
    // permission can't be overtaken by the output.
    setScenario({
        waitStdin("\"type\":\"user\""),
        out(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"opus","tools":["Bash"]})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"hm"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"thinking"},{"type":"text","text":"Let me"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"thinking"},{"type":"text","text":"Let me check."}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls -la"}}]}})"),
        out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls -la"},"tool_use_id":"t1"}})"),
        waitStdin("\"r1\""),
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"file.txt"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Found file.txt."}]}})"),
        out(R"({"type":"result","subtype":"success","result":"Let me check.Found file.txt.","total_cost_usd":0.0421,"num_turns":2})"),
    });
    // Has to exist before the start, because the end of the turn is recognised by a log line.
    LogCapture logs;
    start<ClaudeAdapter>("List the files");

    ASSERT_TRUE(waitUntil([&] { return !m_session->pendingRequests().empty(); }));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::waitingForPermission);
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Permission needed..."));
    // The whole list is compared: one notification, and none for the text or the tool call before
    // it.
    EXPECT_EQ(m_notifier.events, QStringList({ "permission:Bash" }));
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.contains("permission:r1"); }));
    // The permission card took the place of the tool card of the same call.
    EXPECT_EQ(m_session->currentToolMessage(), nullptr);

    m_session->handlePermissionApproval("r1", PermissionScope::once);
    // The cost is logged with four decimals, so 0.0421 gives "$0.0421". A different cost in each
    // scenario makes the line easy to tell from another turn's.
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0421"); }));
    // Lets queued notifications and UI calls arrive before they are checked.
    processEvents();
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_TRUE(m_notifier.events.contains("completion:Fix login"));
    EXPECT_EQ(m_ui.calls.last(), "ready");
    EXPECT_TRUE(m_ui.calls.contains("init:sess-1"));
    EXPECT_EQ(notifications(SessionManager::chatActivityStateDidChange).last(), "idle");
    EXPECT_TRUE(notifications(SessionManager::chatActivityStateDidChange).contains("waitingForPermission"));

    const QList<QJsonObject> lines = stdinTurns();
    ASSERT_EQ(lines.size(), 2);
    // Compared as objects, so key order plays no part. Allowing sends the request's own input back
    // as updatedInput.
    EXPECT_EQ(lines[1], json(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                                  "response":{"behavior":"allow","updatedInput":{"command":"ls -la"}}}})"));

    // From here on the rows are read from the store anew, so values that were only ever held in
    // memory would be missing.
    reopenStore();
    const store::Ref<Chat> chat = storedChat();
    ASSERT_TRUE(chat);
    // The session_id of the init event was saved on the chat.
    EXPECT_EQ(chat->claudeSessionId(), QString("sess-1"));
    EXPECT_EQ(chat->agentTypeRaw(), QString("claude_code"));
    EXPECT_TRUE(chat->updatedAtStorage().has_value());
    EXPECT_EQ(chat->activityDays().size(), 1);
    // The thinking leaves no row and the text snapshots share one. The single Bash call leaves
    // two: the permission that was granted, and the command with its output.
    expectStored({
        { MessageRole::user, MessageContentType::text, "List the files", std::nullopt, true },
        { MessageRole::assistant, MessageContentType::text, "Let me check.", std::nullopt, true },
        { MessageRole::tool, MessageContentType::permissionGranted, "Run command: ls -la", QString("Bash"),
          true },
        // The allowed command's row comes back with what it printed.
        { MessageRole::tool, MessageContentType::toolComplete, "Bash: ls -la\nfile.txt", QString("Bash"),
          true },
        { MessageRole::assistant, MessageContentType::text, "Found file.txt.", std::nullopt, true },
    });
    const auto stored = storedMessages();
    // Row 2 is the permission row. It keeps the request's id along with the command it was granted
    // for.
    EXPECT_EQ(metadataOf(*stored[2]), json(R"({"command":"ls -la","request_id":"r1"})"));
    EXPECT_TRUE(MessageMetadata::fromJson(stored[0]->metadata().value_or(QByteArray())).has_value());
}

// A question arrives as a permission request for AskUserQuestion. The answer goes back as the
// message of a "deny", because an "allow" reply as used above carries only an input.
TEST_F(SessionEndToEndTest, ClaudeQuestionAnswerGoesBackAsTheRefusalMessage)
{
    setScenario({
        waitStdin("\"type\":\"user\""),
        out(R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion",
               "input":{"questions":[{"question":"Which database?","options":[{"label":"SQLite"},{"label":"Postgres"}]}]}}})"),
        waitStdin("\"q1\""),
        out(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Using SQLite."}]}})"),
        out(R"({"type":"result","subtype":"success","result":"Using SQLite.","total_cost_usd":0.01})"),
    });
    LogCapture logs;
    start<ClaudeAdapter>("Set up storage");
    // The tool waits for q1 at this point, so the question stays pending until the test answers
    // it.
    ASSERT_TRUE(waitUntil([&] { return m_session->pendingQuestion().has_value(); }));
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Agent has a question..."));
    EXPECT_EQ(m_notifier.events, QStringList({ "question:Which database?" }));
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.contains("questions:1"); }));

    m_session->handleQuestionAnswer("SQLite");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0100"); }));
    const QList<QJsonObject> lines = stdinTurns();
    ASSERT_EQ(lines.size(), 2);
    // Nothing but the behavior and the chosen text may be in the inner response; the comparison
    // covers the whole object.
    EXPECT_EQ(lines[1].value("response").toObject().value("response").toObject(),
              json(R"({"behavior":"deny","message":"SQLite"})"));

    reopenStore();
    // Neither the question nor its answer becomes a row of its own: only the prompt and the reply
    // are stored.
    expectStored({
        { MessageRole::user, MessageContentType::text, "Set up storage", std::nullopt, true },
        { MessageRole::assistant, MessageContentType::text, "Using SQLite.", std::nullopt, true },
    });
}

// In plan mode three tools are used that the user should not see as tool rows: entering the mode,
// writing the plan file and leaving the mode. The plan is shown in a panel instead, and approving
// it answers the last call.
TEST_F(SessionEndToEndTest, ClaudePlanApprovalHidesPlanToolsAndAnswersWithTheInput)
{
    // The path depends on the test's home folder, so the Write event can't be a fixed literal like
    // the others and gets its input filled in below.
    const QString planPath = homePath() + "/.claude/plans/plan.md";
    QDir().mkpath(homePath() + "/.claude/plans");
    const QByteArray write
        = QJsonDocument(
              json(
                  R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"Write","input":{}}]}})"))
              .toJson(QJsonDocument::Compact);
    QJsonObject writeEvent = QJsonDocument::fromJson(write).object();
    {
        // QJson values are copied when taken out, so a change to the inner block has no effect on
        // the event until block, content and message have each been put back, from the inside out.
        QJsonObject message = writeEvent.value("message").toObject();
        QJsonArray content = message.value("content").toArray();
        QJsonObject block = content[0].toObject();
        block["input"] = QJsonObject { { "file_path", planPath }, { "content", "# Plan\n1. Add tests" } };
        content[0] = block;
        message["content"] = content;
        writeEvent["message"] = message;
    }
    // Results t1, t2 and t3 belong to the three hidden tools. The last one comes after the
    // approval, so it is still hidden when the plan has already been accepted.
    setScenario({
        waitStdin("\"type\":\"user\""),
        out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"EnterPlanMode","input":{}}]}})"),
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"entered"}]}})"),
        QJsonObject { { "out", writeEvent } },
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"written"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t3","name":"ExitPlanMode","input":{"plan":"# Plan"}}]}})"),
        out(R"({"type":"control_request","request_id":"p1","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":{"plan":"# Plan"}}})"),
        waitStdin("\"p1\""),
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t3","content":"approved"}]}})"),
        out(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Implementing."}]}})"),
        out(R"({"type":"result","subtype":"success","result":"Implementing.","total_cost_usd":0.2})"),
    });
    LogCapture logs;
    start<ClaudeAdapter>("Plan it");
    ASSERT_TRUE(waitUntil([&] { return m_session->planState().isAwaitingApproval; }));
    // The text is the one from the Write event. ExitPlanMode brings only "# Plan", and the test
    // creates the plans folder but no plan file, so neither of them could supply the second line.
    EXPECT_EQ(m_session->planState().planContent, QString("# Plan\n1. Add tests"));
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Permission needed..."));
    // The panel opens through the event loop, hence the wait and not a direct check.
    ASSERT_TRUE(waitUntil([&] { return m_presenter.opened.contains("plan:# Plan\n1. Add tests"); }));
    EXPECT_TRUE(m_ui.permissions.isEmpty()); // no permission prompt for the plan

    m_session->handlePlanApproval();
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.2000"); }));
    processEvents();
    EXPECT_TRUE(m_presenter.closed->contains("plan"));
    EXPECT_TRUE(logs.contains("resetting stale planState on didComplete"));
    // One line for each of the three hidden calls; a smaller number would mean that a result had
    // been handled as an ordinary one.
    EXPECT_EQ(logs.lines().filter("suppressing tool result for hidden plan tool").size(), 3);
    EXPECT_FALSE(notifications(PlanState::didChangeNotification).isEmpty());
    const QList<QJsonObject> lines = stdinTurns();
    ASSERT_EQ(lines.size(), 2);
    // The approval returns the input of the request, "# Plan", and not the longer text that the
    // panel showed.
    EXPECT_EQ(lines[1].value("response").toObject().value("response").toObject(),
              json(R"({"behavior":"allow","updatedInput":{"plan":"# Plan"}})"));

    reopenStore();
    // No tool row and no permission row is left from planning, only the prompt and the final text.
    expectStored({
        { MessageRole::user, MessageContentType::text, "Plan it", std::nullopt, true },
        { MessageRole::assistant, MessageContentType::text, "Implementing.", std::nullopt, true },
    });
}

// Codex reports its work as items that start and complete under the same id. Each pair becomes one
// row, and the turn ends with the process.
TEST_F(SessionEndToEndTest, CodexTurnWithCommandAndFileChange)
{
    setScenario({
        out(R"({"type":"thread.started","thread_id":"th-42"})"),
        out(R"({"type":"turn.started"})"),
        out(R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"make test"}})"),
        out(R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","aggregated_output":"all passed","status":"completed"}})"),
        out(R"({"type":"item.started","item":{"id":"f1","type":"file_change"}})"),
        out(R"({"type":"item.completed","item":{"id":"f1","type":"file_change","path":"src/a.cpp","status":"completed"}})"),
        out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Tests pass and a.cpp is fixed."}})"),
        out(R"({"type":"turn.completed","usage":{"output_tokens":7}})"),
    });
    LogCapture logs;
    start<CodexAdapter>("Fix the build");
    // The turn reports token usage but no cost, so the cost is logged as zero.
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0000"); }, 10000));
    // The first "ready" comes from the launch, so only a second one shows that the turn is over.
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.filter("ready").size() >= 2; }));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_EQ(m_session->currentThinkingMessage(), nullptr);

    reopenStore();
    const store::Ref<Chat> chat = storedChat();
    // Codex calls its session a thread; the thread_id is stored in the same field as a Claude
    // session id.
    EXPECT_EQ(chat->claudeSessionId(), QString("th-42"));
    EXPECT_EQ(chat->agentTypeRaw(), QString("codex"));
    // The file change starts without a path, so its title stays "Edit: ". The path and status
    // arrive with the completed item and become the output below it.
    expectStored({
        { MessageRole::user, MessageContentType::text, "Fix the build", std::nullopt, true },
        { MessageRole::tool, MessageContentType::toolComplete, "Shell: make test\nall passed",
          QString("Shell"), true },
        { MessageRole::tool, MessageContentType::toolComplete, "Edit: \nsrc/a.cpp (completed)",
          QString("Edit"), true },
        { MessageRole::assistant, MessageContentType::text, "Tests pass and a.cpp is fixed.", std::nullopt,
          true },
    });
    // Row 2 is the file change. Its metadata still holds what was known when the item started, an
    // empty path.
    EXPECT_EQ(metadataOf(*storedMessages()[2]), json(R"({"file_path":""})"));
}

// `codex` ends after every turn: a long reply, still being read when the exit is noticed, is
// stored and ends the turn before the exit is told.
TEST_F(SessionEndToEndTest, CodexTurnEndingWithALongReplyIsToldAfterTheReply)
{
    // Long enough that reading the line takes a while, which gives the exit of the process time to
    // be noticed in between.
    constexpr int kLong = 30'000'000;
    setScenario({
        out(R"({"type":"thread.started","thread_id":"th-long"})"),
        out(R"({"type":"turn.started"})"),
        QJsonObject { { "bigLine", kLong },
                      { "prefix", R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"The end: )" },
                      { "suffix", R"("}})" } },
        out(R"({"type":"turn.completed","usage":{"output_tokens":7}})"),
    });
    LogCapture logs;
    start<CodexAdapter>("Write a long reply");
    // A generous limit, since thirty million characters have to be produced, parsed and stored
    // first.
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.filter("ready").size() >= 2; }, 60000));
    EXPECT_TRUE(logs.contains("didComplete: cost=$0.0000"));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    reopenStore();
    const std::vector<store::Ref<Message>> stored = storedMessages();
    // The failure text is cut at 2000 characters, or it would print the whole reply.
    ASSERT_EQ(stored.size(), 2u) << storedDescriptions().join("\n").left(2000).toStdString();
    EXPECT_EQ(stored[1]->role(), MessageRole::assistant);
    // The prefix puts "The end: " in front of the filler, and these 9 characters are not part of
    // the bigLine count.
    EXPECT_EQ(stored[1]->content().size(), 9 + kLong);
    EXPECT_TRUE(stored[1]->isComplete());
}

// Blocks with the same message id add to each other and must not replace each other, although each
// comes as a first block. A tool call in between ends the row, and text after it starts a new one.
TEST_F(SessionEndToEndTest, ClaudeTextBlocksInTheirOwnEventsAreStoredWhole)
{
    // The real tool sends each content block in its own event, always at position 0.
    setScenario({
        waitStdin("\"type\":\"user\""),
        out(R"({"type":"assistant","message":{"id":"msg_1","content":[{"type":"text","text":"Short first. "}]}})"),
        out(R"({"type":"assistant","message":{"id":"msg_1","content":[{"type":"text","text":"A second block that is longer than the first. "}]}})"),
        out(R"({"type":"assistant","message":{"id":"msg_1","content":[{"type":"text","text":"Third. "}]}})"),
        out(R"({"type":"assistant","message":{"id":"msg_1","content":[{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"/w/a"}}]}})"),
        out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"a"}]}})"),
        out(R"({"type":"assistant","message":{"id":"msg_2","content":[{"type":"text","text":"Short first. "}]}})"),
        out(R"({"type":"assistant","message":{"id":"msg_2","content":[{"type":"tool_use","id":"t2","name":"Read","input":{"file_path":"/w/b"}}]}})"),
        out(R"({"type":"assistant","message":{"id":"msg_2","content":[{"type":"text","text":"Short first. And more."}]}})"),
        out(R"({"type":"result","subtype":"success","result":"Short first. And more.","total_cost_usd":0.01})"),
    });
    LogCapture logs;
    start<ClaudeAdapter>("Read both");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0100"); }));
    reopenStore();
    // The first three blocks are joined in one row. In msg_2 the later text begins with the
    // earlier one, yet stays whole in its own row, as a tool call lies between them. The second
    // Read gets no result and is closed without output, and the final result text adds no further
    // row.
    EXPECT_EQ(
        storedDescriptions(),
        QStringList({ "user/text/Read both",
                      "assistant/text/Short first. A second block that is longer than the first. Third. ",
                      "tool/toolComplete/Read: /w/a\na", "assistant/text/Short first. ",
                      "tool/toolComplete/Read: /w/b", "assistant/text/Short first. And more." }));
}

// A turn sent after the tool has exited launches it again. The new process then reports that it is
// ready, and this must not make the session look idle while the turn is running.
TEST_F(SessionEndToEndTest, ClaudeRelaunchOnSendKeepsTheTurnBusyUntilItsResult)
{
    // Every turn after the tool's exit starts it again.
    setRuns({
        QJsonObject {
            { "steps",
              QJsonArray {
                  waitStdin("\"type\":\"user\""),
                  out(R"({"type":"result","subtype":"success","result":"One.","total_cost_usd":0.01})"),
                  QJsonObject { { "exit", 0 } } } } },
        QJsonObject {
            { "steps",
              QJsonArray {
                  waitStdin("\"type\":\"user\""), gate("answer"),
                  out(R"({"type":"result","subtype":"success","result":"Two.","total_cost_usd":0.02})") } } },
    });
    LogCapture logs;
    start<ClaudeAdapter>("one");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0100"); }));
    // The exit has to be noticed before the next send, or the second turn would go to the process
    // that is just ending.
    ASSERT_TRUE(waitUntil([&] { return !m_session->adapter()->isLaunched(); }));
    processEvents();
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    // No process is running here, and still a turn may be sent: the launch is part of sending.
    ASSERT_TRUE(m_session->isReadyForTurn());

    // Logs and notifications of the first turn are dropped, so that the checks below see the
    // second one alone.
    logs.clear();
    m_posted.clear();
    ASSERT_TRUE(m_session->sendTurn(userMessage("two")));
    // The record goes on across both processes, so the second entry is the prompt written to the
    // new one.
    ASSERT_TRUE(waitUntil([&] { return stdinTurns().size() == 2; })); // started and written
    ASSERT_TRUE(waitUntil([&] { return logs.contains(" didStartThinking"); }));
    // Leaves time for a late report that would set the state back to idle, in case there is one.
    processEvents(100);
    const QStringList lines = logs.lines();
    // Gives the index of the first log line with the needle, for comparing the order of two
    // events.
    const auto position = [&](const QString &needle) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(needle))
                return i;
        return -1;
    };
    EXPECT_LT(position(" agentDidBecomeReady"), position(" didStartThinking"));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::processing);
    EXPECT_TRUE(m_session->composerStatus().isWaitingForResponse);
    EXPECT_FALSE(m_session->isReadyForTurn());
    // Exactly one change was announced. A short step to idle and back would show up as further
    // entries.
    EXPECT_EQ(notifications(SessionManager::chatActivityStateDidChange), QStringList({ "processing" }));

    // Until now the result was held at the gate, so the checks above ran while the turn was surely
    // unfinished.
    openGate("answer");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0200"); }));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
}

// Silence while the user is being asked is no stall. Counting starts again with the answer, and
// from then on 120 seconds without activity are reported.
TEST_F(SessionEndToEndTest, ClaudeStallIsNotReportedWhileAPermissionWaits)
{
    setScenario({
        waitStdin("\"type\":\"user\""),
        out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make"}}]}})"),
        out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"make"},"tool_use_id":"t1"}})"),
        waitStdin("\"r1\""),
        gate("finish"),
        out(R"({"type":"result","subtype":"success","result":"Built.","total_cost_usd":0.03})"),
    });
    LogCapture logs;
    start<ClaudeAdapter>("Build");
    ASSERT_TRUE(waitUntil([&] { return !m_session->pendingRequests().empty(); }));
    // Fifteen minutes are 900 seconds, more than seven times the limit, all of it spent waiting
    // for the user.
    m_clock.advance(15 * 60 * 1000); // the user is away for a while
    processEvents();
    EXPECT_FALSE(logs.contains("stall detected"));

    m_session->handlePermissionApproval("r1", PermissionScope::once);
    // Entry two is the permission answer. The clock may move on only after it has been written, or
    // the silence would still fall into the waiting time.
    ASSERT_TRUE(waitUntil([&] { return stdinTurns().size() == 2; }));
    m_clock.advance(120000); // now the tool is silent
    processEvents();
    // The log says 120s and not 1020s, so the fifteen minutes before the answer are not included.
    EXPECT_TRUE(logs.contains("stall detected: no activity for 120s"));

    openGate("finish");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0300"); }));
    reopenStore();
    // The stall is also told in the chat, once, and that row is kept although the turn completes
    // later.
    EXPECT_EQ(storedDescriptions().filter("appears unresponsive").size(), 1);
}

// An interrupt asked for by the user is no failure: what had been written is kept as a finished
// row, and neither an error nor a completion notice appears.
TEST_F(SessionEndToEndTest, ClaudeInterruptKeepsThePartialAnswerWithoutAnError)
{
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"Here is the first half"}]}})"),
              QJsonObject { { "hang", true } } } },
        { "onSigint", "result" } });
    LogCapture logs;
    start<ClaudeAdapter>("Explain");
    // Waits for the first half to arrive, as interrupting earlier would leave nothing to keep.
    ASSERT_TRUE(waitUntil([&] { return m_session->currentResponseMessage() != nullptr; }));
    m_session->adapter()->interrupt();
    // The scenario hangs after its text, so the process ends here because of the interrupt and not
    // by reaching its end.
    ASSERT_TRUE(waitUntil([&] { return !m_session->adapter()->isLaunched(); }));
    processEvents();
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_EQ(m_session->currentResponseMessage(), nullptr);
    EXPECT_FALSE(m_notifier.events.contains("completion:Fix login")); // ended quietly
    EXPECT_FALSE(m_ui.calls.contains("fail"));
    reopenStore();
    // There is no " (open)" behind the reply, so the partial answer was closed properly.
    EXPECT_EQ(storedDescriptions(),
              QStringList({ "user/text/Explain", "assistant/text/Here is the first half" }));
}

// The process ends with a command still open and without turn.completed. The exit alone has to
// close the open row and the thinking indicator and make the session ready again.
TEST_F(SessionEndToEndTest, CodexTurnEndingWithoutCompletionLeavesNothingOpen)
{
    setScenario({
        out(R"({"type":"thread.started","thread_id":"th-5"})"),
        out(R"({"type":"turn.started"})"),
        out(R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"make"}})"),
        out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Building."}})"),
    });
    LogCapture logs;
    start<CodexAdapter>("Build");
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.filter("ready").size() >= 2; }, 10000));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_EQ(m_session->currentThinkingMessage(), nullptr);
    EXPECT_EQ(m_session->currentToolMessage(), nullptr);
    EXPECT_TRUE(m_session->isReadyForTurn());
    reopenStore();
    // The command is stored as complete with no output below it. The text that came later keeps
    // its place after the command.
    EXPECT_EQ(
        storedDescriptions(),
        QStringList({ "user/text/Build", "tool/toolComplete/Shell: make", "assistant/text/Building." }));
}

// For Codex the turn lasts until the process is gone, even when its last event has been read. The
// gate keeps the process alive so that this span can be looked at.
TEST_F(SessionEndToEndTest, CodexIsReadyOnlyOnceItsProcessHasExitedAndARefusedSendKeepsTheTurn)
{
    setScenario({
        out(R"({"type":"thread.started","thread_id":"th-6"})"), out(R"({"type":"turn.started"})"),
        out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"All done."}})"),
        out(R"({"type":"turn.completed","usage":{"output_tokens":4}})"),
        gate("exit"), // the real tool takes seconds to exit after its last event
    });
    LogCapture logs;
    start<CodexAdapter>("Finish it");
    ASSERT_TRUE(waitUntil([&] { return m_session->currentResponseMessage() != nullptr; }, 10000));
    // By now turn.completed has most likely been read too, so a state that changed on that event
    // would show in the checks below.
    processEvents(100);
    EXPECT_EQ(m_session->activityState(), ChatActivityState::processing);
    EXPECT_FALSE(m_session->isReadyForTurn());

    // The composer's send is refused and stores nothing.
    EXPECT_FALSE(m_session->sendTurn(userMessage("next")));
    // A send that reaches the tool anyway is refused without ending the running turn.
    m_session->adapter()->send("next", {});
    EXPECT_EQ(m_session->activityState(), ChatActivityState::processing);
    // The refused send must leave the indicator of the running turn in place.
    EXPECT_NE(m_session->currentThinkingMessage(), nullptr);
    processEvents();
    EXPECT_FALSE(m_ui.calls.contains("fail"));

    openGate("exit");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0000"); }, 10000));
    processEvents();
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_TRUE(m_session->isReadyForTurn());
    reopenStore();
    const QStringList stored = storedDescriptions();
    // The prompt, the reply and one error row. The error comes from the direct send to the
    // adapter, since the composer's refusal stores nothing.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0], "user/text/Finish it");
    EXPECT_EQ(stored[1], "assistant/text/All done.");
    EXPECT_TRUE(stored[2].startsWith("system/error/Error: Codex is still working"))
        << stored[2].toStdString();
    // The refused send must not have launched a second process beside the first.
    EXPECT_EQ(toolStarts(), 1);
}

// Runs one turn with each tool and looks for words of the conversation in the log. Every word is
// unusual enough that a hit can only come from the prompt, a reply, a command, its output, a
// question or an error text.
TEST_F(SessionEndToEndTest, PromptsRepliesAndToolTextStayOutOfTheLog)
{
    struct Case {
        const char *name;
        bool codex;
        QJsonArray steps;
    };
    const QList<Case> cases {
        { "claude",
          false,
          { waitStdin("\"type\":\"user\""),
            out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"Quokkas flourish"}]}})"),
            out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"grep pangolin"}}]}})"),
            out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"grep pangolin"},"tool_use_id":"t1"}})"),
            waitStdin("\"r1\""),
            out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"armadillo burrows"}]}})"),
            out(R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[{"question":"Wombat or okapi?","options":[{"label":"wombat"}]}]}}})"),
            waitStdin("\"q1\""),
            out(R"({"type":"result","subtype":"success","is_error":true,"result":"Narwhal failure"})") } },
        { "codex",
          true,
          { out(R"({"type":"thread.started","thread_id":"th-1"})"),
            out(R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"grep pangolin"}})"),
            out(R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","aggregated_output":"armadillo burrows","status":"completed"}})"),
            out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Quokkas flourish"}})"),
            out(R"({"type":"turn.completed"})") } },
    };
    // Filtering is case-sensitive, so the question's "Wombat" and the option's "wombat" are both
    // listed.
    const QStringList secrets {
        "zebrafish", "Quokkas", "pangolin", "armadillo", "Wombat", "wombat", "Narwhal"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setScenario(c.steps);
        LogCapture logs;
        if (c.codex)
            start<CodexAdapter>("Summarise zebrafish migration");
        else
            start<ClaudeAdapter>("Summarise zebrafish migration");
        // Only the Claude scenario stops for the user: first for the permission, then for the
        // question. Its result is marked as an error, so that turn ends in didFail and covers the
        // logging of failures.
        if (!c.codex) {
            ASSERT_TRUE(waitUntil([&] { return !m_session->pendingRequests().empty(); }));
            m_session->handlePermissionApproval("r1", PermissionScope::once);
            ASSERT_TRUE(waitUntil([&] { return m_session->pendingQuestion().has_value(); }));
            m_session->handleQuestionAnswer("wombat");
            ASSERT_TRUE(waitUntil([&] { return logs.contains(" didFail:"); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0000"); }, 10000));
        }
        processEvents();
        // An empty log would pass the search below without showing anything, so a fair number of
        // lines is required first.
        EXPECT_GT(logs.lines().size(), 10);
        for (const QString &secret : secrets)
            EXPECT_TRUE(logs.lines().filter(secret).isEmpty())
                << secret.toStdString() << ": " << logs.lines().filter(secret).join("\n").toStdString();
        // Both cases use the same chat id. Closing the session here lets the next case start a new
        // one with its own adapter.
        m_manager->closeAll();
        m_session = nullptr;
    }
}

// Ends a running tool in three ways and expects the same each time: the tool gets a SIGTERM it can
// react to, and neither it nor the command it started is left running.
TEST_F(SessionEndToEndTest, EndingAChatsToolLetsItsSigtermHandlerRunAndEndsTheCommandItStarted)
{
    struct Case {
        const char *name;
        bool codex;
        std::function<void()> end;
    };
    const QList<Case> cases {
        { "switching the chat's tool", false,
          [this] {
              // Setting another adapter drops the one in use, and its process has to end with it.
              // The new adapter is not launched.
              m_session->setAdapter(std::make_unique<CodexAdapter>(AgentRuntimeOptions { &m_clock, m_fakeTool->locator() }));
          } },
        { "closing the session", true, [this] { m_manager->removeSession(m_chatId); } },
        { "closing every session", false, [this] { m_manager->closeAll(); } },
    };
    // Collects the record's entries for one event. An empty list means that it hasn't happened
    // yet, which makes this fit for waiting.
    auto recorded = [this](const QString &event) {
        QList<QJsonObject> entries;
        QFile file(tempPath("record.jsonl"));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &bytes : file.readAll().split('\n'))
                if (QJsonDocument::fromJson(bytes).object().value("event").toString() == event)
                    entries << QJsonDocument::fromJson(bytes).object();
        return entries;
    };
    QFile scenario(tempPath("scenario.json"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The tool starts a child, records SIGTERM and then hangs, so it doesn't finish by itself and
    // any end seen below was brought about by the app.
    scenario.write(QJsonDocument(QJsonObject { { "steps", QJsonArray { QJsonObject { { "spawnChild", true } } } },
                                               { "onSigterm", "record" },
                                               { "atEnd", "hang" } })
                       .toJson());
    scenario.close();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh record, the process ids and the sigterm entry of the case before would
        // satisfy the waits at once.
        QFile::remove(tempPath("record.jsonl"));
        LogCapture logs;
        if (c.codex)
            start<CodexAdapter>("Work");
        else
            start<ClaudeAdapter>("Work");
        // Ending the tool before its child exists would leave the second half of the test with
        // nothing to check.
        ASSERT_TRUE(waitUntil([&] { return !recorded("child").isEmpty(); }));
        const qint64 tool = recorded("start").value(0).value("pid").toVariant().toLongLong();
        const qint64 child = recorded("child").value(0).value("pid").toVariant().toLongLong();

        c.end();
        // The entry is written by the handler, and SIGKILL can't be handled, so it proves that
        // SIGTERM came first and that there was time to act on it.
        EXPECT_TRUE(waitUntil([&] { return !recorded("sigterm").isEmpty(); }));
        // Both ids are checked, because a child doesn't end by itself when its parent does.
        EXPECT_TRUE(waitUntil([&] { return processEnded(tool) && processEnded(child); }));
        processEvents(20);
        // This is part of the warning Qt prints when a QProcess object is destroyed while its
        // process is running.
        EXPECT_FALSE(logs.contains("Destroyed while process"));
        if (m_manager)
            m_manager->closeAll();
    }
}

// `claude` writes a finished block's assistant event and its result each as one line holding the
// whole text: a reply of some megabytes is lines of some megabytes, read while later lines wait
// for them; a tool that exits right after its result has its result read before its exit.
TEST_F(SessionEndToEndTest, ClaudeReplyOfThreeMegabytesEndsItsTurnWithTheWholeTextStored)
{
    QString whole;
    QJsonArray pieces;
    // Adds pieces of at least 8000 characters until the text has three million, so the reply is
    // streamed in several hundred parts.
    for (int i = 0; whole.size() < 3'000'000; ++i) {
        QString piece;
        // The numbers in the lines vary with the piece and the place in it, so text that was lost
        // or put in the wrong order would not compare equal.
        while (piece.size() < 8000)
            piece += QStringLiteral("Line %1 of the long reply, with a word or two more.\n").arg(i * 200 + piece.size());
        whole += piece;
        pieces.append(piece);
    }
    // The same text travels more than once: in pieces while it is streamed, and again whole in the
    // result line.
    const QJsonArray steps {
        waitStdin("\"type\":\"user\""),
        out(R"({"type":"system","subtype":"init","session_id":"sess-long","model":"opus","tools":[]})"),
        QJsonObject { { "claudeMessage",
                        QJsonObject { { "id", "msg_long" },
                                      { "blocks", QJsonArray { QJsonObject { { "text", pieces } } } } } } },
        QJsonObject { { "out",
                        QJsonObject { { "type", "result" },
                                      { "subtype", "success" },
                                      { "is_error", false },
                                      { "result", whole },
                                      { "total_cost_usd", 0.25 },
                                      { "num_turns", 1 } } } },
    };
    // "waitEof" keeps the tool alive after its result, while "exit" ends it at once, so the exit
    // may be noticed while the long line is still being read.
    for (const char *atEnd : { "waitEof", "exit" }) {
        SCOPED_TRACE(atEnd);
        writeScenario(QJsonObject { { "steps", steps }, { "atEnd", atEnd }, { "exitCode", 0 } });
        // The second pass adds to the same chat, so rows are counted from here and not from zero.
        const size_t before = storedMessages().size();
        LogCapture logs;
        start<ClaudeAdapter>("Write a long reply");
        ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.2500"); }, 60000));
        EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
        EXPECT_FALSE(m_session->composerStatus().isWaitingForResponse);
        // A line taken apart at the wrong place would leave fragments that fail to parse.
        EXPECT_FALSE(logs.contains("Failed to parse JSON"));
        EXPECT_FALSE(logs.contains("without result message"));
        reopenStore();
        const std::vector<store::Ref<Message>> stored = storedMessages();
        // Two new rows, the prompt and the reply: the result's copy of the text must not become a
        // third.
        ASSERT_EQ(stored.size(), before + 2) << storedDescriptions().join("\n").left(2000).toStdString();
        const store::Ref<Message> &reply = stored[before + 1];
        EXPECT_EQ(reply->role(), MessageRole::assistant);
        EXPECT_TRUE(reply->isComplete());
        EXPECT_EQ(reply->content().size(), whole.size());
        // EXPECT_TRUE is used here because EXPECT_EQ would print both texts on failure, three
        // million characters each. The size check before it gives a readable number.
        EXPECT_TRUE(reply->content() == whole);
        if (m_manager)
            m_manager->closeAll();
    }
}

// What a long turn leaves behind is what its reply holds: no copy of the reply kept from writing
// it to the store, and no long write-ahead log once it is written.
TEST_F(SessionEndToEndTest, ClaudeLongReplyLeavesItsTextAndNoMoreInMemoryAndNoLongLog)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer holds freed memory back, so the process's size says nothing here";
#endif
    // Together with the piece size this makes 16,000,000 characters, large enough to stand out
    // from the usual changes in the process's memory.
    constexpr int kPieces = 160;
    constexpr int kPieceChars = 100'000; // 16 million characters in all
    {
        // The inner scope frees the pieces before the first measurement. Held any longer, they
        // would be counted as memory in use.
        QJsonArray pieces;
        for (int i = 0; i < kPieces; ++i)
            pieces.append(QString(kPieceChars, QChar(u'a' + i % 26)));
        setScenario(
            { waitStdin("\"type\":\"user\""),
              out(R"({"type":"system","subtype":"init","session_id":"sess-mem","model":"opus","tools":[]})"),
              QJsonObject { { "claudeMessage",
                              QJsonObject { { "id", "msg_mem" },
                                            { "blocks",
                                              QJsonArray { QJsonObject { { "text", pieces },
                                                                         { "cut", true } } } } } } },
              out(R"({"type":"result","subtype":"success","is_error":false,"result":"done","total_cost_usd":0.5})") });
    }
    // Measures the memory the process really occupies once pending writes and events are done.
    // malloc_trim hands freed heap back to the system, as it would otherwise still count.
    const auto residentBytes = [this] {
        m_container->waitForWrites();
        processEvents();
        ::malloc_trim(0);
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return qint64(0);
        // The second number in statm is the count of resident pages; 1000 pages of 4096 bytes
        // would be 4,096,000 bytes.
        return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    };
    // Launched apart from the prompt, so that what the start itself needs is already in the first
    // measurement.
    launchAgent<ClaudeAdapter>();
    const qint64 before = residentBytes();
    LogCapture logs;
    m_session->appendMessage(userMessage("Write at length"));
    m_session->adapter()->send("Write at length", {});
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.5000"); }, 120000));
    // Taken while the session still holds the reply, so one copy of the text is expected in the
    // difference.
    const qint64 after = residentBytes();
    const store::Ref<Message> reply = m_session->messages().back();
    ASSERT_EQ(reply->content().size(), qsizetype(kPieces) * kPieceChars);
    // The reply's text as held (two bytes a character), and room for what the process does anyway.
    EXPECT_LE(after - before, reply->content().size() * 2 + 16 * 1024 * 1024);
    // SQLite keeps its write-ahead log beside the database under this name. The reply alone is
    // about 16 MB as stored, so a log that still held it would be over the limit.
    EXPECT_LE(QFileInfo(m_container->storePath() + "-wal").size(), 8 * 1024 * 1024);
}

// A tool that writes a long result and exits at once: the result, still being read when the
// exit is noticed, ends the turn before the exit is told.
TEST_F(SessionEndToEndTest, ClaudeThatExitsRightAfterALongResultEndsItsTurnCompleted)
{
    // Makes the result line slow enough to read that the exit of the tool can be noticed before
    // the line is complete.
    constexpr int kLong = 30'000'000;
    // "keyOrder" puts the type behind the thirty million bytes of the result, so the kind of the
    // line shows only at its end.
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray { waitStdin("\"type\":\"user\""),
                       out(R"({"type":"system","subtype":"init","session_id":"sess-exit","model":"opus","tools":[]})"),
                       QJsonObject { { "claudeMessage",
                                       QJsonObject { { "id", "msg_end" },
                                                     { "blocks", QJsonArray { QJsonObject { { "text", QJsonArray { "The end: " } } } } } } } },
                       QJsonObject { { "out",
                                       QJsonObject { { "subtype", "success" },
                                                     { "is_error", false },
                                                     { "result", "The end: " },
                                                     { "total_cost_usd", 0.5 },
                                                     { "type", "result" } } },
                                     { "keyOrder", QJsonArray { "subtype", "is_error", "result", "total_cost_usd", "type" } },
                                     { "bigText", QJsonObject { { "key", "result" }, { "bytes", kLong } } } } } },
        { "atEnd", "exit" },
        { "exitCode", 0 } });
    LogCapture logs;
    start<ClaudeAdapter>("Write a long reply");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.5000"); }, 60000));
    processEvents();
    // Either of these two lines would mean that the exit had been handled first, as if the tool
    // had broken off its turn.
    EXPECT_FALSE(logs.contains("without result message"));
    EXPECT_FALSE(logs.contains("exited unexpectedly"));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    // Ready once the turn has ended, not before.
    const QString logged = logs.lines().join('\n');
    // The last report of being ready is compared with the first completion, as an earlier report
    // also comes from the launch.
    EXPECT_GT(logged.lastIndexOf("agentDidBecomeReady"), logged.indexOf("didComplete"));
    reopenStore();
    const QStringList stored = storedDescriptions();
    ASSERT_EQ(stored.size(), 2) << stored.join("\n").left(2000).toStdString();
    // The stored text is the streamed one. The long text of the result is not taken over into the
    // row.
    EXPECT_EQ(stored[1], QStringLiteral("assistant/text/The end: "));
}

// A reply streamed whole whose finished block and result each repeat it in a line past what is
// read: the user has all of it, so no row says anything was skipped.
TEST_F(SessionEndToEndTest, ClaudeLongStreamedReplyRepeatedInLinesOverTheBoundSaysNothingWasSkipped)
{
    // 65,536 characters times 1100 pieces make 72,089,600, above the 67,108,864 bytes of a 64 MB
    // limit.
    constexpr int kPieceChars = 65536;
    constexpr int kPieces = 1100; // 72 MB, past the bound of a line
    // One factor is widened first, so the product is worked out in 64 bits.
    constexpr qint64 kReply = qint64(kPieceChars) * kPieces;
    // "repeat" and "times" describe the reply in a few words, so the scenario file doesn't have to
    // hold 72 MB itself. The result gets its text in the same way through "bigText".
    setScenario({ waitStdin("\"type\":\"user\""),
                  out(R"({"type":"system","subtype":"init","session_id":"sess-long","model":"opus","tools":[]})"),
                  QJsonObject { { "claudeMessage",
                                  QJsonObject { { "id", "msg_long" },
                                                { "blocks",
                                                  QJsonArray { QJsonObject {
                                                      { "text",
                                                        QJsonArray { QJsonObject { { "repeat", QString(kPieceChars, 'x') },
                                                                                   { "times", kPieces } } } } } } } } } },
                  QJsonObject { { "out",
                                  QJsonObject { { "subtype", "success" },
                                                { "is_error", false },
                                                { "result", "" },
                                                { "session_id", "sess-long" },
                                                { "total_cost_usd", 0.75 },
                                                { "type", "result" } } },
                                { "keyOrder", QJsonArray { "subtype", "is_error", "result", "session_id", "total_cost_usd", "type" } },
                                { "bigText", QJsonObject { { "key", "result" }, { "bytes", double(kReply) } } } } });
    LogCapture logs;
    start<ClaudeAdapter>("Write it all");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.7500"); }, 120000));
    processEvents();
    // Both lines were past the bound: what is tested is their judgement, not a line read whole.
    EXPECT_TRUE(logs.contains("type: assistant, repeating text already delivered"));
    EXPECT_TRUE(logs.contains("type: result, repeating text already delivered"));
    reopenStore();
    const std::vector<store::Ref<Message>> stored = storedMessages();
    // Contents are cut at 40 characters, since a failing check would otherwise print the whole
    // reply.
    QStringList kinds;
    for (const store::Ref<Message> &m : stored)
        kinds << rawValue(m->role()) + "/" + rawValue(m->contentType()) + "/" + m->content().left(40);
    // Just the prompt and the reply: an error row about a skipped message would be a third.
    ASSERT_EQ(kinds.size(), 2) << kinds.join("\n").toStdString();
    EXPECT_EQ(stored[1]->role(), MessageRole::assistant);
    // The reply is complete although neither long line was read, so its text came from the
    // streamed pieces.
    EXPECT_EQ(stored[1]->content().size(), kReply);
}

// A line past what is read is dropped whole (nothing of it is read as a line), the chat says so,
// and the turn goes on, or ends when the dropped line was its result.
TEST_F(SessionEndToEndTest, ClaudeLineOverTheBoundIsDroppedWholeSaidInTheChatAndTheTurnStillEnds)
{
    // 70,000,000 bytes divided by 1,048,576 are 66.76, which the message rounds to 66.8 MB. The
    // few bytes around the filler don't change that figure.
    constexpr int kHuge = 70'000'000;
    const QString skipped = QStringLiteral("Error: A message from Claude of 66.8 MB was too large to read and "
                                           "was skipped (the limit is 64 MB).");
    // Makes a line with valid JSON at both ends and filler in between; the prefix must end inside
    // an open string and the suffix must close it.
    const auto hugeLine = [](const char *prefix, const char *suffix) {
        return QJsonObject { { "bigLine", kHuge }, { "prefix", prefix }, { "suffix", suffix } };
    };
    // Streams the start of the reply in two pieces, which join to "Here is the log: all of it."
    // This text is kept even when the lines that follow are dropped.
    const QJsonObject startedReply { { "claudeMessage",
                                       QJsonObject { { "id", "msg_big" },
                                                     { "blocks", QJsonArray { QJsonObject {
                                                                     { "text", QJsonArray { "Here is the log:", " all of it." } },
                                                                     { "cut", true } } } } } } };
    // The stored rows are those that one case adds, without what the cases before it left in the
    // chat.
    struct Case {
        const char *name;
        QJsonArray steps;
        QStringList stored;
    };
    // In the first two cases the long lines hold far more than was streamed, so the user misses
    // something and each gives an error row. In the third a tool's result is dropped: its call is
    // closed without output and the turn goes on to its normal end.
    const QList<Case> cases {
        { "the reply's assistant event and its result",
          { waitStdin("\"type\":\"user\""), startedReply,
            hugeLine(R"({"type":"assistant","message":{"id":"msg_big","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Here is the log: all of it.)",
                     R"("}]},"parent_tool_use_id":null,"session_id":"sess-big"})"),
            hugeLine(R"({"type":"result","subtype":"success","is_error":false,"duration_ms":1200,"num_turns":1,"result":"Here is the log: all of it.)",
                     R"(","session_id":"sess-big","total_cost_usd":0.75})") },
          { "user/text/Dump the log", "assistant/text/Here is the log: all of it.", "system/error/" + skipped,
            "system/error/" + skipped } },
        // The real tool writes a result's "type" after its text, far past the line's first bytes.
        { "a result whose keys come in the real tool's order",
          { waitStdin("\"type\":\"user\""), startedReply,
            hugeLine(R"({"type":"assistant","message":{"id":"msg_big","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Here is the log: all of it.)",
                     R"("}]},"parent_tool_use_id":null,"session_id":"sess-big"})"),
            QJsonObject {
                { "out",
                  QJsonObject { { "subtype", "success" },
                                { "is_error", false },
                                { "duration_ms", 1200 },
                                { "num_turns", 1 },
                                { "result", "Here is the log: all of it." },
                                { "session_id", "sess-big" },
                                { "total_cost_usd", 0.75 },
                                { "usage", QJsonObject { { "input_tokens", 12 }, { "output_tokens", 17'500'000 } } },
                                { "type", "result" },
                                { "uuid", "00000000-0000-4000-8000-000000000002" } } },
                { "keyOrder", QJsonArray { "subtype", "is_error", "duration_ms", "num_turns", "result", "session_id",
                                           "total_cost_usd", "usage", "type", "uuid" } },
                { "bigText", QJsonObject { { "key", "result" }, { "bytes", kHuge } } } } },
          { "user/text/Dump the log", "assistant/text/Here is the log: all of it.", "system/error/" + skipped,
            "system/error/" + skipped } },
        { "a tool's result in the middle of the turn",
          { waitStdin("\"type\":\"user\""),
            out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"cat big.log"}}]}})"),
            hugeLine(R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"t1","type":"tool_result","content":")",
                     R"(","is_error":false}]},"parent_tool_use_id":null,"session_id":"sess-big"})"),
            out(R"({"type":"assistant","message":{"id":"m2","content":[{"type":"text","text":"The log is long."}]}})"),
            out(R"({"type":"result","subtype":"success","is_error":false,"result":"The log is long.","total_cost_usd":0.75})") },
          { "user/text/Dump the log", "tool/toolComplete/Bash: cat big.log", "system/error/" + skipped,
            "assistant/text/The log is long." } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setScenario(c.steps);
        const qsizetype before = storedDescriptions().size();
        LogCapture logs;
        start<ClaudeAdapter>("Dump the log");
        // No cost is part of the needle, as the same wait has to fit a result that was dropped and
        // one that was read.
        ASSERT_TRUE(waitUntil([&] { return logs.contains(" didComplete:"); }, 60000));
        processEvents();
        EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
        EXPECT_FALSE(m_session->composerStatus().isWaitingForResponse);
        // A dropped result must still free the session; otherwise the chat would wait for an end
        // that never comes.
        EXPECT_TRUE(m_session->isReadyForTurn());
        // Nothing of the dropped line was taken for a line of its own.
        EXPECT_FALSE(logs.contains("Failed to parse JSON"));
        reopenStore();
        // Skips the rows of earlier cases. The position of each error row is checked too: it
        // stands where the dropped line arrived.
        EXPECT_EQ(storedDescriptions().mid(before), c.stored);
    }
}
