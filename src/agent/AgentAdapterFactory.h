#pragma once

#include "agent/AgentAdapter.h"
#include "agent/AgentRuntime.h"

#include <memory>

namespace corvane {

// The adapter for a chat's tool: codex chats get a CodexAdapter, every other one a ClaudeAdapter.
std::unique_ptr<AgentAdapter> makeAgentAdapter(AgentType type, AgentRuntimeOptions options = {});

} // namespace corvane
