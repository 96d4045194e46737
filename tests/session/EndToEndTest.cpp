// Whole turns with the fake agent tools and the real store, checked again after reopening the store.

#include "ProcessTable.h"
#include "SessionTestSupport.h"

#include "agent/ClaudeAdapter.h"
#include "agent/CodexAdapter.h"
#include "agent/ToolLocator.h"
#include "model/MessageMetadata.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

using namespace corvane;
using namespace corvane::test;

namespace {

QJsonObject out(const char *text)
{
    return QJsonObject { { "out", json(text) } };
}

QJsonObject waitStdin(const QString &needle)
{
    return QJsonObject { { "waitStdin", needle } };
}

struct Expected {
    MessageRole role;
    MessageContentType type;
    QString content;
    std::optional<QString> toolName;
    bool isComplete;
};

} // namespace

class SessionEndToEndTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        QDir().mkpath(tempPath("workspace"));
        ToolLocator::Configuration configuration;
        configuration.home = homePath();
        configuration.appPath = QStringList { fixturesDir() + QStringLiteral("/bin") };
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        m_locator = std::make_unique<ToolLocator>(configuration);
        qputenv("FAKE_AGENT_RECORD", tempPath("record.jsonl").toLocal8Bit());
        qputenv("FAKE_AGENT_SCENARIO", tempPath("scenario.json").toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->closeAll();
        m_session = nullptr;
        qunsetenv("FAKE_AGENT_RECORD");
        qunsetenv("FAKE_AGENT_SCENARIO");
        m_locator.reset();
        SessionTest::TearDown();
    }

    void setScenario(const QJsonArray &steps)
    {
        QFile file(tempPath("scenario.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject { { "steps", steps } }).toJson());
    }

    QList<QJsonObject> stdinTurns() const
    {
        QList<QJsonObject> lines;
        QFile file(tempPath("record.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &bytes : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(bytes).object();
            if (entry.value("event").toString() == "stdin")
                lines << QJsonDocument::fromJson(entry.value("line").toString().toUtf8()).object();
        }
        return lines;
    }

    // Starts the agent the way the chat view does and sends the user's turn.
    template<typename Adapter> void start(const QString &prompt)
    {
        m_session = &m_manager->session(m_chatId, "Fix login", tempPath("workspace"));
        m_session->setUIHandler(&m_ui);
        m_session->isClaudeStarted = true;
        m_session->isClaudeReady = false;
        auto adapter = std::make_unique<Adapter>(AgentRuntimeOptions { &m_clock, m_locator.get() });
        adapter->setDelegate(m_session);
        AgentAdapter *raw = adapter.get();
        m_session->setAdapter(std::move(adapter));
        m_session->showInitializingIndicator();
        m_session->updateComposerStatus();
        raw->launch(tempPath("workspace"), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return m_session->isClaudeReady; }));
        EXPECT_FALSE(m_session->composerStatus().locked);

        MessageMetadata metadata;
        auto user = store::make<Message>(
            QUuid::createUuid(), MessageRole::user, prompt, MessageContentType::text, std::nullopt,
            m_clock.now(), QJsonDocument(metadata.toJson()).toJson(QJsonDocument::Compact), true);
        m_session->appendMessage(user);
        raw->send(prompt, {});
    }

    void expectStored(const QList<Expected> &expected)
    {
        const std::vector<store::Ref<Message>> stored = storedMessages();
        ASSERT_EQ(stored.size(), size_t(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(stored[i]->role(), expected[i].role);
            EXPECT_EQ(stored[i]->contentType(), expected[i].type);
            EXPECT_EQ(stored[i]->content(), expected[i].content);
            EXPECT_EQ(stored[i]->toolName(), expected[i].toolName);
            EXPECT_EQ(stored[i]->isComplete(), expected[i].isComplete);
        }
    }

    std::unique_ptr<ToolLocator> m_locator;
};

TEST_F(SessionEndToEndTest, ClaudeTurnWithPermissionIsStoredCompletely)
{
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
    LogCapture logs;
    start<ClaudeAdapter>("List the files");

    ASSERT_TRUE(waitUntil([&] { return !m_session->pendingRequests().empty(); }));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::waitingForPermission);
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Permission needed..."));
    EXPECT_EQ(m_notifier.events, QStringList({ "permission:Bash" }));
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.contains("permission:r1"); }));
    // The permission card took the place of the tool card of the same call.
    EXPECT_EQ(m_session->currentToolMessage(), nullptr);

    m_session->handlePermissionApproval("r1", PermissionScope::once);
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0421"); }));
    processEvents();
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_TRUE(m_notifier.events.contains("completion:Fix login"));
    EXPECT_EQ(m_ui.calls.last(), "ready");
    EXPECT_TRUE(m_ui.calls.contains("init:sess-1"));
    EXPECT_EQ(notifications(SessionManager::chatActivityStateDidChange).last(), "idle");
    EXPECT_TRUE(notifications(SessionManager::chatActivityStateDidChange).contains("waitingForPermission"));

    const QList<QJsonObject> lines = stdinTurns();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], json(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                                  "response":{"behavior":"allow","updatedInput":{"command":"ls -la"}}}})"));

    reopenStore();
    const store::Ref<Chat> chat = storedChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->claudeSessionId(), QString("sess-1"));
    EXPECT_EQ(chat->agentTypeRaw(), QString("claude_code"));
    EXPECT_TRUE(chat->updatedAtStorage().has_value());
    EXPECT_EQ(chat->activityDays().size(), 1);
    expectStored({
        { MessageRole::user, MessageContentType::text, "List the files", std::nullopt, true },
        { MessageRole::assistant, MessageContentType::text, "Let me check.", std::nullopt, true },
        { MessageRole::tool, MessageContentType::permissionGranted, "Run command: ls -la", QString("Bash"),
          true },
        { MessageRole::assistant, MessageContentType::text, "Found file.txt.", std::nullopt, true },
    });
    const auto stored = storedMessages();
    EXPECT_EQ(metadataOf(*stored[2]), json(R"({"command":"ls -la","request_id":"r1"})"));
    EXPECT_TRUE(MessageMetadata::fromJson(stored[0]->metadata().value_or(QByteArray())).has_value());
}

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
    ASSERT_TRUE(waitUntil([&] { return m_session->pendingQuestion().has_value(); }));
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Agent has a question..."));
    EXPECT_EQ(m_notifier.events, QStringList({ "question:Which database?" }));
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.contains("questions:1"); }));

    m_session->handleQuestionAnswer("SQLite");
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0100"); }));
    const QList<QJsonObject> lines = stdinTurns();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].value("response").toObject().value("response").toObject(),
              json(R"({"behavior":"deny","message":"SQLite"})"));

    reopenStore();
    expectStored({
        { MessageRole::user, MessageContentType::text, "Set up storage", std::nullopt, true },
        { MessageRole::assistant, MessageContentType::text, "Using SQLite.", std::nullopt, true },
    });
}

TEST_F(SessionEndToEndTest, ClaudePlanApprovalHidesPlanToolsAndAnswersWithTheInput)
{
    const QString planPath = homePath() + "/.claude/plans/plan.md";
    QDir().mkpath(homePath() + "/.claude/plans");
    const QByteArray write
        = QJsonDocument(
              json(
                  R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"Write","input":{}}]}})"))
              .toJson(QJsonDocument::Compact);
    QJsonObject writeEvent = QJsonDocument::fromJson(write).object();
    {
        QJsonObject message = writeEvent.value("message").toObject();
        QJsonArray content = message.value("content").toArray();
        QJsonObject block = content[0].toObject();
        block["input"] = QJsonObject { { "file_path", planPath }, { "content", "# Plan\n1. Add tests" } };
        content[0] = block;
        message["content"] = content;
        writeEvent["message"] = message;
    }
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
    EXPECT_EQ(m_session->planState().planContent, QString("# Plan\n1. Add tests"));
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Permission needed..."));
    ASSERT_TRUE(waitUntil([&] { return m_presenter.opened.contains("plan:# Plan\n1. Add tests"); }));
    EXPECT_TRUE(m_ui.permissions.isEmpty()); // no permission prompt for the plan

    m_session->handlePlanApproval();
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.2000"); }));
    processEvents();
    EXPECT_TRUE(m_presenter.closed->contains("plan"));
    EXPECT_TRUE(logs.contains("resetting stale planState on didComplete"));
    EXPECT_EQ(logs.lines().filter("suppressing tool result for hidden plan tool").size(), 3);
    EXPECT_FALSE(notifications(PlanState::didChangeNotification).isEmpty());
    const QList<QJsonObject> lines = stdinTurns();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].value("response").toObject().value("response").toObject(),
              json(R"({"behavior":"allow","updatedInput":{"plan":"# Plan"}})"));

    reopenStore();
    expectStored({
        { MessageRole::user, MessageContentType::text, "Plan it", std::nullopt, true },
        { MessageRole::assistant, MessageContentType::text, "Implementing.", std::nullopt, true },
    });
}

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
    ASSERT_TRUE(waitUntil([&] { return logs.contains("didComplete: cost=$0.0000"); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.filter("ready").size() >= 2; }));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_EQ(m_session->currentThinkingMessage(), nullptr);

    reopenStore();
    const store::Ref<Chat> chat = storedChat();
    EXPECT_EQ(chat->claudeSessionId(), QString("th-42"));
    EXPECT_EQ(chat->agentTypeRaw(), QString("codex"));
    expectStored({
        { MessageRole::user, MessageContentType::text, "Fix the build", std::nullopt, true },
        { MessageRole::tool, MessageContentType::toolComplete, "Shell: make test\nall passed",
          QString("Shell"), true },
        { MessageRole::tool, MessageContentType::toolComplete, "Edit: \nsrc/a.cpp (completed)",
          QString("Edit"), true },
        { MessageRole::assistant, MessageContentType::text, "Tests pass and a.cpp is fixed.", std::nullopt,
          true },
    });
    EXPECT_EQ(metadataOf(*storedMessages()[2]), json(R"({"file_path":""})"));
}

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
              m_session->setAdapter(std::make_unique<CodexAdapter>(AgentRuntimeOptions { &m_clock, m_locator.get() }));
          } },
        { "closing the session", true, [this] { m_manager->removeSession(m_chatId); } },
        { "closing every session", false, [this] { m_manager->closeAll(); } },
    };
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
    scenario.write(QJsonDocument(QJsonObject { { "steps", QJsonArray { QJsonObject { { "spawnChild", true } } } },
                                               { "onSigterm", "record" },
                                               { "atEnd", "hang" } })
                       .toJson());
    scenario.close();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tempPath("record.jsonl"));
        LogCapture logs;
        if (c.codex)
            start<CodexAdapter>("Work");
        else
            start<ClaudeAdapter>("Work");
        ASSERT_TRUE(waitUntil([&] { return !recorded("child").isEmpty(); }));
        const qint64 tool = recorded("start").value(0).value("pid").toVariant().toLongLong();
        const qint64 child = recorded("child").value(0).value("pid").toVariant().toLongLong();

        c.end();
        EXPECT_TRUE(waitUntil([&] { return !recorded("sigterm").isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return processEnded(tool) && processEnded(child); }));
        processEvents(20);
        EXPECT_FALSE(logs.contains("Destroyed while process"));
        if (m_manager)
            m_manager->closeAll();
    }
}
