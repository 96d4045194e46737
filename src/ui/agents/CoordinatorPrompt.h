#pragma once

#include "model/WorkspaceCreationMode.h"

#include <QString>

namespace corvane {

class AutomationFlow;
class Issue;

// The first prompt of a run's coordinator chat: the flow, the issue, where the agent works and the
// bracketed markers the coordinator bridge listens for. Lines joined by "\n", none after the last.
QString buildCoordinatorPrompt(const Issue &issue, const AutomationFlow &flow,
                               WorkspaceCreationMode creationMode);

} // namespace corvane
