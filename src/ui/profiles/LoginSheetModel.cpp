/*
 * Maps the tool and the profile to the sign-in sheet's texts, its shell arguments and its
 * environment, without keeping state. The last two belong together: the command for a located tool
 * finds that tool through a variable that environment adds only when it is given a path.
 */
#include "ui/profiles/LoginSheetModel.h"

#include "agent/ClaudeSDKService.h"
#include "agent/CodexSDKService.h"

namespace corvane::login_sheet {

QString displayName(AgentType agent)
{
    return agent == AgentType::codex ? QStringLiteral("ChatGPT") : QStringLiteral("Claude");
}

QString title(AgentType agent)
{
    return agent == AgentType::codex ? QStringLiteral("Sign in with ChatGPT")
                                     : QStringLiteral("Sign in to Claude");
}

QString loginCommand(AgentType agent)
{
    return agent == AgentType::codex ? QStringLiteral("codex login") : QStringLiteral("claude auth login");
}

QStringList passThroughPrefixes(AgentType agent)
{
    if (agent == AgentType::codex)
        return { QStringLiteral("OPENAI"), QStringLiteral("CODEX") };
    return { QStringLiteral("ANTHROPIC"), QStringLiteral("CLAUDE") };
}

QString subtitle(AgentType agent, const std::optional<AgentProfile> &profile)
{
    // The default profile gets the general sentence, just as a missing profile does.
    if (profile && !profile->isDefault)
        return QStringLiteral("Sign in to %1 for the \"%2\" profile.").arg(displayName(agent), profile->name);
    return QStringLiteral("Sign in to %1 using the terminal below.").arg(displayName(agent));
}

QString toolName(AgentType agent)
{
    return agent == AgentType::codex ? QStringLiteral("codex") : QStringLiteral("claude");
}

QStringList environment(const TerminalEnvironment &base, AgentType agent,
                        const std::optional<AgentProfile> &profile, const std::optional<QString> &toolPath)
{
    // The profile is applied after the inherited entries, since it has to override what they
    // carry.
    QStringList entries = base.toolSignInTerminal(passThroughPrefixes(agent));
    if (agent == AgentType::codex)
        CodexSDKService::applyProfileEnvironment(entries, profile);
    else
        ClaudeSDKService::applyProfileEnvironment(entries, profile);
    // Pass a path here exactly when shellArguments is told that the tool is located.
    if (toolPath)
        entries << toolVariable + QLatin1Char('=') + *toolPath;
    return entries;
}

QStringList shellArguments(AgentType agent, bool toolLocated)
{
    // Without a located tool the plain command runs, and the login shell looks the tool up on its
    // own PATH.
    if (!toolLocated)
        return { QStringLiteral("-l"), QStringLiteral("-c"), loginCommand(agent) };
    // The section from index 1 drops the tool's name and keeps its arguments: "codex login" gives
    // "login", "claude auth login" gives "auth login".
    return { QStringLiteral("-l"), QStringLiteral("-c"),
             TerminalEnvironment::signInToolCommand(loginCommand(agent).section(QLatin1Char(' '), 1)) };
}

} // namespace corvane::login_sheet
