#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace corvane {

// How far a granted permission reaches: this request, or every request of the same tool for the
// rest of the chat session.
enum class PermissionScope { once, session };

inline size_t qHash(PermissionScope scope, size_t seed = 0)
{
    return ::qHash(int(scope), uint(seed));
}

// "once" or "session", as the log lines name a scope.
inline QString scopeName(PermissionScope scope)
{
    return scope == PermissionScope::session ? QStringLiteral("session") : QStringLiteral("once");
}

// A tool use of the agent that waits for the user's permission.
struct PermissionRequest {
    QString toolName;
    QJsonObject toolInput;
    QString description; // shown when no tool-specific text applies

    // One line for the permission sheet, e.g. "Run command: ls".
    QString displayDescription() const;
    // Symbol name for the tool, "gear" for unknown tools.
    QString iconName() const;
};

} // namespace corvane
