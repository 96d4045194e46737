#include "TestSupport.h"

#include "library/SlashCommandDefinition.h"

using namespace corvane;

namespace {

QStringList names(const QList<SlashCommandDefinition> &commands)
{
    QStringList result;
    for (const auto &command : commands)
        result.append(command.name);
    return result;
}

} // namespace

TEST(SlashCommandTest, CommandsPerAgentType)
{
    const QStringList all { "clear", "compact", "plan", "pr-comments", "security-review", "init" };
    EXPECT_EQ(names(SlashCommandDefinition::commands(AgentType::claudeCode)), all);
    QStringList codex = all;
    codex.removeAll("plan");
    EXPECT_EQ(names(SlashCommandDefinition::commands(AgentType::codex)), codex);
    EXPECT_TRUE(SlashCommandDefinition::all().at(1).hasArgument);
    EXPECT_EQ(SlashCommandDefinition::all().at(5).description, "Initialize project with CLAUDE.md");
}

TEST(SlashCommandTest, Suggestions)
{
    struct Case {
        QString text;
        AgentType type;
        QStringList expected;
    };
    const QList<Case> cases {
        { "/", AgentType::claudeCode, names(SlashCommandDefinition::all()) },
        { "/", AgentType::codex, names(SlashCommandDefinition::commands(AgentType::codex)) },
        { "/p", AgentType::claudeCode, { "plan", "pr-comments" } },
        { "/p", AgentType::codex, { "pr-comments" } },
        { "  /CO", AgentType::claudeCode, { "compact" } },
        { "/compact x", AgentType::claudeCode, {} },
        { "hello /p", AgentType::claudeCode, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(names(SlashCommandDefinition::suggestions(c.text, c.type)), c.expected);
    }
}

TEST(SlashCommandTest, RecognitionAndPrompts)
{
    using A = SlashCommandAction;
    const QString compact = "Compact this conversation to free up context.";
    const QString plan = SlashCommandDefinition::prompt("plan", std::nullopt);
    struct Case {
        QString text;
        std::optional<A> expected;
    };
    const QList<Case> cases {
        { "/", std::nullopt },
        { "/help", std::nullopt },
        { "please /compact", std::nullopt },
        { "/clear", A::clear() },
        { "/clear everything now", A::clear() },
        { "  /COMPACT  ", A::send("/COMPACT", compact) },
        { "/compact keep the API notes",
          A::send("/compact keep the API notes", compact + " Focus on: keep the API notes") },
        { "/compact  word", A::send("/compact  word", compact + " Focus on:  word") },
        { "/pr-comments 42",
          A::send("/pr-comments 42",
                  "Fetch and review comments from GitHub pull request 42. Use the gh CLI.") },
        { "/pr-comments",
          A::send("/pr-comments",
                  "Fetch and review comments from the GitHub pull request for the current branch. Use the gh "
                  "CLI.") },
        { "/plan with args", A::send("/plan with args", plan) },
        { "/security-review now",
          A::send("/security-review now",
                  "Review the current git diff on this branch for security vulnerabilities. Analyze for "
                  "injection, "
                  "auth issues, data exposure, and other OWASP risks.") },
        { "/init x", A::send("/init x", SlashCommandDefinition::prompt("init", std::nullopt)) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto action = SlashCommandDefinition::parse(c.text);
        ASSERT_EQ(action.has_value(), c.expected.has_value());
        if (action) {
            EXPECT_EQ(action->kind, c.expected->kind);
            EXPECT_EQ(action->displayText, c.expected->displayText);
            EXPECT_EQ(action->prompt, c.expected->prompt);
        }
    }
    EXPECT_EQ(plan,
              "Enter plan mode. Analyze the task, explore the codebase, and present a detailed "
              "implementation plan before "
              "making changes.");
    EXPECT_TRUE(SlashCommandDefinition::prompt("init", std::nullopt)
                    .startsWith("Initialize this project with a "
                                "CLAUDE.md file."));
}
