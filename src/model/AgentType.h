/*
 * Defines the agent tools and converts them to and from their stored text, which is also what gets
 * hashed.
 */
#pragma once

#include "model/RawEnum.h"

#include <QHash>
#include <QString>

#include <optional>

namespace corvane {

// The two agent tools. Stored by raw text; creation from text matches exactly.
enum class AgentType { claudeCode, codex };

inline QString rawValue(AgentType type)
{
    return type == AgentType::codex ? QStringLiteral("codex") : QStringLiteral("claude_code");
}

// Text that matches neither name, such as "Codex", gives no value, leaving the fallback to the
// caller.
inline std::optional<AgentType> agentTypeFromRaw(const QString &raw)
{
    if (raw == QLatin1String("claude_code"))
        return AgentType::claudeCode;
    if (raw == QLatin1String("codex"))
        return AgentType::codex;
    return std::nullopt;
}

// The texts follow the order of the enumerators and must stay equal to those in rawValue().
template<> struct EnumTexts<AgentType> {
    static constexpr std::array<const char *, 2> raw { "claude_code", "codex" };
};

inline size_t qHash(AgentType type, size_t seed = 0)
{
    return ::qHash(rawValue(type), uint(seed));
}

} // namespace corvane
