#pragma once

#include "model/RawEnum.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

class UserDefaults;

// How much of an agent's tool use is granted without asking the user.
enum class PermissionMode { ask, acceptEdits, acceptAll };

template<> struct EnumTexts<PermissionMode> {
    static constexpr std::array<const char *, 3> raw { "ask", "acceptEdits", "acceptAll" };
};

inline std::optional<PermissionMode> permissionModeFromRaw(const QString &raw)
{
    return enumFromRaw<PermissionMode>(raw);
}

inline QJsonValue toJson(PermissionMode mode)
{
    return rawValue(mode);
}

// Any value other than one of the three raw texts fails to decode.
inline std::optional<PermissionMode> permissionModeFromJson(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return permissionModeFromRaw(value.toString());
}

namespace permission_mode {

// User-defaults key holding the raw text of the mode the user picked last.
inline constexpr char defaultsKey[] = "permissionMode";

// The stored mode; an absent key or any unknown text reads as `ask`.
PermissionMode current(const UserDefaults &defaults);
PermissionMode current();
void setCurrent(PermissionMode mode, UserDefaults &defaults);
void setCurrent(PermissionMode mode);

// Directory names whose contents are never written without asking (exact, case-sensitive).
const QSet<QString> &protectedDirectories();

// A write or command that touches a protected directory.
bool isProtectedToolUse(const QString &toolName, const QJsonObject &toolInput);

// Whether `mode` grants a request of this tool without asking the user. The protected-directory
// rule holds in `acceptEdits` as well: a write under .git (a hook, say) runs code later, so it is
// never granted silently.
bool approvesWithoutAsking(PermissionMode mode, const QString &toolName, const QJsonObject &toolInput);

} // namespace permission_mode

} // namespace corvane
