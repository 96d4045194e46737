/*
 * Passes the flow wording and object name to the shared create sheet, which works on the given
 * model.
 */
#include "ui/agents/CreateFlowSheet.h"

#include "ui/agents/FlowsToolModel.h"

namespace corvane {

CreateFlowSheet::CreateFlowSheet(FlowsToolModel *model, QWidget *parent)
    : LibraryCreateSheet(model,
                         { QStringLiteral("createFlowSheet"), tr("New Flow"), tr("Name (e.g. Builder)"),
                           tr("User (~/.claude/flows)") },
                         parent)
{
}

} // namespace corvane
