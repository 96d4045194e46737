#include "TestSupport.h"

#include "model/AgentModelDescriptor.h"
#include "model/ClaudeQuestion.h"
#include "model/PermissionRequest.h"
#include "model/SDKResult.h"
#include "model/WorkspaceCreationMode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using namespace corvane;

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(ClaudeQuestionTest, ParsesWhatIsThereAndSkipsTheRest)
{
    const auto questions = ClaudeQuestion::parseQuestions(json(R"({"questions": [
        {"header": "no question"},
        {"question": "Which?", "header": "Pick", "multiSelect": true,
         "options": [{"label": "A", "description": "first"}, {"label": 2}, {"label": "C"}]},
        {"question": "Mixed", "multiSelect": "yes", "options": [{"label": "x"}, "y"]}
    ]})"));
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0].question, "Which?");
    EXPECT_EQ(questions[0].header, QStringLiteral("Pick"));
    EXPECT_TRUE(questions[0].multiSelect);
    ASSERT_EQ(questions[0].options.size(), 2);
    EXPECT_EQ(questions[0].options[0].label, "A");
    EXPECT_EQ(questions[0].options[0].description, QStringLiteral("first"));
    EXPECT_EQ(questions[0].options[1].label, "C");
    EXPECT_EQ(questions[0].options[1].description, std::nullopt);
    EXPECT_EQ(questions[1].header, std::nullopt);
    EXPECT_FALSE(questions[1].multiSelect);
    EXPECT_TRUE(questions[1].options.isEmpty());

    EXPECT_TRUE(ClaudeQuestion::parseQuestions({}).isEmpty());
    EXPECT_TRUE(ClaudeQuestion::parseQuestions(json(R"({"questions": {"question": "x"}})")).isEmpty());
    EXPECT_TRUE(ClaudeQuestion::parseQuestions(json(R"({"questions": [{"question": "x"}, 1]})")).isEmpty());
}

TEST(PermissionRequestTest, DescriptionsAndSymbolsByExactToolName)
{
    struct Case {
        const char *tool;
        const char *input;
        const char *description;
        const char *icon;
    };
    const Case cases[] = {
        { "Bash", R"({"command": "ls -la"})", "Run command: ls -la", "terminal" },
        { "Bash", R"({"command": 7})", "fallback", "terminal" },
        { "bash", R"({"command": "ls"})", "fallback", "gear" },
        { "Read", R"({"file_path": "/a"})", "Read file: /a", "doc.text" },
        { "Write", R"({"file_path": "/a"})", "Write to file: /a", "doc.badge.plus" },
        { "Edit", R"({"file_path": "/a"})", "Edit file: /a", "pencil" },
        { "Edit", R"({})", "fallback", "pencil" },
        { "Glob", R"({"pattern": "*.h"})", "Search for files: *.h", "magnifyingglass" },
        { "Grep", R"({"pattern": "x"})", "Search in files: x", "text.magnifyingglass" },
        { "WebFetch", R"({"url": "https://a"})", "Fetch URL: https://a", "globe" },
        { "WebSearch", R"({"query": "q"})", "Web search: q", "magnifyingglass.circle" },
        { "Task", R"({"description": "d"})", "fallback", "checklist" },
        { "NotebookEdit", R"({"file_path": "/n"})", "fallback", "gear" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        const PermissionRequest request { QString::fromLatin1(c.tool), json(c.input), "fallback" };
        EXPECT_EQ(request.displayDescription(), QString::fromLatin1(c.description));
        EXPECT_EQ(request.iconName(), QString::fromLatin1(c.icon));
    }
}

TEST(SDKResultTest, FillsFromTheResultEventWithFallbacks)
{
    const auto full = SDKResult::fromResultEvent(
        json(R"({"result": "done", "total_cost_usd": 2, "is_error": false, "subtype": "success",
                 "duration_ms": 1500.5, "num_turns": 3, "usage": {"input_tokens": 10},
                 "model_usage": {"m": {}}})"),
        "accumulated");
    EXPECT_EQ(full.text, "done");
    EXPECT_DOUBLE_EQ(full.cost, 2.0);
    EXPECT_FALSE(full.isError);
    EXPECT_EQ(full.subtype, "success");
    EXPECT_DOUBLE_EQ(full.durationMs, 1500.5);
    EXPECT_EQ(full.numTurns, 3);
    ASSERT_TRUE(full.usage.has_value());
    EXPECT_EQ(full.usage->value("input_tokens").toInt(), 10);
    EXPECT_TRUE(full.modelUsage.has_value());
    EXPECT_TRUE(full.errors.isEmpty());
    EXPECT_TRUE(full.permissionDenials.isEmpty());

    const auto sparse = SDKResult::fromResultEvent(
        json(R"({"result": "", "total_cost_usd": "1", "is_error": "true", "num_turns": 2.5,
                 "usage": [1]})"),
        "accumulated");
    EXPECT_EQ(sparse.text, "accumulated");
    EXPECT_DOUBLE_EQ(sparse.cost, 0.0);
    EXPECT_FALSE(sparse.isError);
    EXPECT_EQ(sparse.subtype, "");
    EXPECT_EQ(sparse.numTurns, 0);
    EXPECT_FALSE(sparse.usage.has_value());
    EXPECT_EQ(SDKResult::fromResultEvent({}, "kept").text, "kept");
}

TEST(SDKResultTest, ReadsTheToolsOwnKeysForModelUsageAndDenials)
{
    struct Case {
        const char *name;
        const char *event;
        std::optional<QJsonObject> modelUsage;
        int denials;
    };
    const QList<Case> cases {
        { "the tool's key", R"({"modelUsage": {"opus": {"costUSD": 0.2}}})",
          json(R"({"opus": {"costUSD": 0.2}})"), 0 },
        { "the other spelling", R"({"model_usage": {"m": {}}})", json(R"({"m": {}})"), 0 },
        { "the tool's key wins", R"({"modelUsage": {"a": {}}, "model_usage": {"b": {}}})",
          json(R"({"a": {}})"), 0 },
        { "denials, non-objects skipped",
          R"({"permission_denials": [{"tool_name": "Bash", "tool_use_id": "t1", "tool_input": {}}, 3, "x"]})",
          std::nullopt, 1 },
        { "denials of another type", R"({"permission_denials": {"tool_name": "Bash"}})", std::nullopt, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SDKResult result = SDKResult::fromResultEvent(json(c.event), QString());
        EXPECT_EQ(result.modelUsage, c.modelUsage);
        EXPECT_EQ(result.permissionDenials.size(), c.denials);
    }
    const SDKResult denied = SDKResult::fromResultEvent(
        json(R"({"permission_denials": [{"tool_name": "Bash", "tool_use_id": "t1"}]})"), QString());
    EXPECT_EQ(denied.permissionDenials.at(0).value("tool_use_id").toString(), "t1");
}

TEST(WorkspaceCreationModeTest, IntegerRawValues)
{
    EXPECT_EQ(workspaceCreationModeFromRaw(0), WorkspaceCreationMode::simple);
    EXPECT_EQ(workspaceCreationModeFromRaw(1), WorkspaceCreationMode::newBranch);
    EXPECT_EQ(workspaceCreationModeFromRaw(2), WorkspaceCreationMode::worktree);
    EXPECT_EQ(rawValue(WorkspaceCreationMode::worktree), 2);
    EXPECT_EQ(workspaceCreationModeFromRaw(3), std::nullopt);
    EXPECT_EQ(workspaceCreationModeFromRaw(-1), std::nullopt);
}

TEST(ModelCatalogueTest, EntriesLookupsAndEquality)
{
    const auto &all = AgentModelDescriptor::catalogue();
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all[0].id, "claude:claude-opus-4-8");
    EXPECT_EQ(all[0].displayName, "Opus 4.8");
    EXPECT_EQ(all[0].iconName, "claude");
    EXPECT_EQ(all[0].providerLabel, "Claude");
    EXPECT_TRUE(all[2].isCurrentGeneration);
    EXPECT_FALSE(all[3].isCurrentGeneration);
    EXPECT_EQ(all[8].id, "codex:gpt-5.5");
    EXPECT_EQ(all[8].iconName, "chatgpt");
    EXPECT_EQ(all[8].providerLabel, "Codex");
    EXPECT_TRUE(all[10].isCurrentGeneration);
    EXPECT_FALSE(all[11].isCurrentGeneration);

    EXPECT_EQ(AgentModelDescriptor::models(AgentType::claudeCode).size(), 8);
    QStringList codexFlags;
    for (const auto &m : AgentModelDescriptor::models(AgentType::codex))
        codexFlags << m.cliFlag;
    EXPECT_EQ(codexFlags, (QStringList { "gpt-5.5", "gpt-5.4", "gpt-5-codex", "o3", "o4-mini" }));

    EXPECT_EQ(AgentModelDescriptor::find("claude:claude-opus-4-8"), all[0]);
    EXPECT_EQ(AgentModelDescriptor::find("claude-opus-4-8"), std::nullopt);
    EXPECT_EQ(AgentModelDescriptor::find("CLAUDE:claude-opus-4-8"), std::nullopt);
    EXPECT_EQ(AgentModelDescriptor::find(""), std::nullopt);
    const auto o3 = AgentModelDescriptor::find("codex:o3");
    ASSERT_TRUE(o3.has_value());
    EXPECT_EQ(*o3, all[11]);
    EXPECT_EQ(o3->displayName, "o3");

    auto other = all[0];
    other.isCurrentGeneration = false;
    EXPECT_NE(other, all[0]);
    QSet<AgentModelDescriptor> set(all.begin(), all.end());
    EXPECT_EQ(set.size(), 13);
}
