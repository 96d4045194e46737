/*
 * Passes the agent wording and object name to the shared create sheet, which together with the
 * model does the rest.
 */
#include "ui/agents/CreateAgentSheet.h"

#include "ui/agents/AgentsToolModel.h"

namespace corvane {

CreateAgentSheet::CreateAgentSheet(AgentsToolModel *model, QWidget *parent)
    : LibraryCreateSheet(model,
                         { QStringLiteral("createAgentSheet"), tr("New Agent"), tr("Name (e.g. implementer)"),
                           tr("User (~/.claude/agents)") },
                         parent)
{
}

} // namespace corvane
