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
QStringList environment(const TerminalEnvironment &base, AgentType agent,
                        const std::optional<AgentProfile> &profile);
// The shell and its arguments: a login shell running the tool's login command.
QStringList shellArguments(AgentType agent);

} // namespace login_sheet

} // namespace corvane
