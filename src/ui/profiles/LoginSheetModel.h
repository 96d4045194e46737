#pragma once

#include "agent/AgentProfile.h"
#include "model/AgentType.h"
#include "ui/terminals/TerminalEnvironment.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What the sign-in sheet shows and runs for a tool and a profile.
namespace login_sheet {

QString displayName(AgentType agent);
QString title(AgentType agent);
QString loginCommand(AgentType agent);
QStringList passThroughPrefixes(AgentType agent);
// Names a profile that is present and not the default one.
QString subtitle(AgentType agent, const std::optional<AgentProfile> &profile);
// The login shell's whole environment: the tool's variables pass, then the profile's folder
// replaces the tool's own.
// With a located tool, its absolute path under `toolVariable`.
QStringList environment(const TerminalEnvironment &base, AgentType agent,
                        const std::optional<AgentProfile> &profile,
                        const std::optional<QString> &toolPath = std::nullopt);
// The shell and its arguments: a login shell running the tool's login command. A located tool runs
// by its absolute path (named through the environment, since a login profile may set a PATH
// without the tool's folder), its folder first on that PATH so it finds the node it came with.
QStringList shellArguments(AgentType agent, bool toolLocated = false);
inline const QString toolVariable = TerminalEnvironment::signInToolVariable;
// "claude" or "codex".
QString toolName(AgentType agent);

} // namespace login_sheet

} // namespace corvane
