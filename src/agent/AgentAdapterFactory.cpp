/*
 * Turns an agent type into a newly made adapter that the caller owns, passing the options to its
 * constructor.
 */
#include "agent/AgentAdapterFactory.h"

#include "agent/ClaudeAdapter.h"
#include "agent/CodexAdapter.h"

namespace corvane {

std::unique_ptr<AgentAdapter> makeAgentAdapter(AgentType type, AgentRuntimeOptions options)
{
    if (type == AgentType::codex)
        return std::make_unique<CodexAdapter>(options);
    return std::make_unique<ClaudeAdapter>(options);
}

} // namespace corvane
