/*
 * Keeps the table of built-in slash commands and turns typed text into completions or into an
 * action. While the user types, suggestions() filters the list that commands() allows for the
 * agent. On sending, parse() splits the text into a name and an argument, then returns either a
 * clear action or a send action whose prompt comes from prompt(). The table and the branches of
 * prompt() are tied together only by the spelled names, so a new command that sends text needs an
 * entry in both.
 */
#include "library/SlashCommandDefinition.h"

#include "library/Frontmatter.h"

namespace corvane {

const QList<SlashCommandDefinition> &SlashCommandDefinition::all()
{
    // Names must be lowercase because typed text is lowercased before it is compared. The last
    // value is true for the two commands whose prompt() branch uses the argument. The order here
    // is also the order of the suggestions.
    static const QList<SlashCommandDefinition> commands {
        { QStringLiteral("clear"), QStringLiteral("Clear conversation and restart session"), false },
        { QStringLiteral("compact"), QStringLiteral("Compact conversation to free up context"), true },
        { QStringLiteral("plan"), QStringLiteral("Enter plan mode before making changes"), false },
        { QStringLiteral("pr-comments"), QStringLiteral("Fetch and review PR comments"), true },
        { QStringLiteral("security-review"), QStringLiteral("Review diff for security vulnerabilities"),
          false },
        { QStringLiteral("init"), QStringLiteral("Initialize project with CLAUDE.md"), false },
    };
    return commands;
}

const QSet<QString> &codexUnsupportedCommands()
{
    // The lookup is case-sensitive, so a name here must be spelled exactly as in all().
    static const QSet<QString> names { QStringLiteral("plan") };
    return names;
}

QList<SlashCommandDefinition> SlashCommandDefinition::commands(AgentType agentType)
{
    if (agentType == AgentType::claudeCode)
        return all();
    QList<SlashCommandDefinition> result;
    for (const SlashCommandDefinition &command : all()) {
        if (!codexUnsupportedCommands().contains(command.name))
            result.append(command);
    }
    return result;
}

QList<SlashCommandDefinition> SlashCommandDefinition::suggestions(const QString &text, AgentType agentType)
{
    const QString trimmed = trimSpaces(text);
    if (!trimmed.startsWith(QLatin1Char('/')))
        return {};
    const QList<SlashCommandDefinition> available = commands(agentType);
    // Everything after the slash is the query, so "/P" offers plan and pr-comments to claudeCode
    // but only pr-comments to codex. Once an argument follows, as in "/compact api", no name
    // starts with the query and the list is empty.
    const QString query = trimmed.mid(1).toLower();
    if (query.isEmpty())
        return available;
    QList<SlashCommandDefinition> result;
    for (const SlashCommandDefinition &command : available) {
        if (command.name.startsWith(query))
            result.append(command);
    }
    return result;
}

std::optional<SlashCommandAction> SlashCommandDefinition::parse(const QString &text)
{
    const QString trimmed = trimSpaces(text);
    if (!trimmed.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString rest = trimmed.mid(1);
    // Whitespace between the slash and the name is skipped, so "/ compact" reads as "/compact".
    qsizetype start = 0;
    while (start < rest.size() && isFrontmatterSpace(rest.at(start)))
        ++start;
    qsizetype end = start;
    while (end < rest.size() && !isFrontmatterSpace(rest.at(end)))
        ++end;
    const QString name = rest.mid(start, end - start).toLower();
    if (name.isEmpty())
        return std::nullopt;
    std::optional<QString> argument;
    // Only the one separator after the name is dropped: "/compact  api" with two spaces gives the
    // argument " api". When the name ends the text, the argument stays unset.
    if (end < rest.size())
        argument = rest.mid(end + 1);

    // The name is checked against the full table, as no agent type is passed in; what codex is not
    // offered is filtered in commands() alone.
    bool known = false;
    for (const SlashCommandDefinition &command : all())
        known = known || command.name == name;
    if (!known)
        return std::nullopt;
    // Must come before the call to prompt(), which has no branch for clear and would return an
    // empty text.
    if (name == QLatin1String("clear"))
        return SlashCommandAction::clear();
    return SlashCommandAction::send(trimmed, prompt(name, argument));
}

QString SlashCommandDefinition::prompt(const QString &name, const std::optional<QString> &argument)
{
    // A missing and an empty argument count the same. The branches for plan, security-review and
    // init ignore the argument.
    const bool hasArgument = argument.has_value() && !argument->isEmpty();
    if (name == QLatin1String("compact")) {
        QString text = QStringLiteral("Compact this conversation to free up context.");
        if (hasArgument)
            text += QStringLiteral(" Focus on: ") + *argument;
        return text;
    }
    if (name == QLatin1String("plan")) {
        return QStringLiteral(
            "Enter plan mode. Analyze the task, explore the codebase, and present a detailed "
            "implementation plan before making changes.");
    }
    if (name == QLatin1String("pr-comments")) {
        if (hasArgument) {
            return QStringLiteral("Fetch and review comments from GitHub pull request ") + *argument
                + QStringLiteral(". Use the gh CLI.");
        }
        return QStringLiteral(
            "Fetch and review comments from the GitHub pull request for the current branch. Use the gh CLI.");
    }
    if (name == QLatin1String("security-review")) {
        return QStringLiteral(
            "Review the current git diff on this branch for security vulnerabilities. Analyze "
            "for injection, auth issues, data exposure, and other OWASP risks.");
    }
    if (name == QLatin1String("init")) {
        return QStringLiteral(
            "Initialize this project with a CLAUDE.md file. Analyze the codebase structure, tech "
            "stack, build commands, and conventions, then create a comprehensive CLAUDE.md guide.");
    }
    // Reached for a name without a branch above, clear included.
    return QString();
}

} // namespace corvane
