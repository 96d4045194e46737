/*
 * Decides whether a tool request may run without a prompt, and keeps the user's chosen mode in the
 * defaults. The two halves don't meet here: approvesWithoutAsking() takes the mode as an argument,
 * so a caller reads it with current() first. A granting mode is then checked against
 * isProtectedToolUse(), which looks for protected directory names in the tool's input.
 */
#include "model/PermissionMode.h"

#include "platform/UserDefaults.h"

namespace corvane::permission_mode {

PermissionMode current(const UserDefaults &defaults)
{
    const QVariant stored = defaults.value(QLatin1String(defaultsKey));
    // The type is tested before any conversion, so a stored number or flag reads as ask instead of
    // being turned into text.
    if (stored.userType() != QMetaType::QString)
        return PermissionMode::ask;
    return permissionModeFromRaw(stored.toString()).value_or(PermissionMode::ask);
}

PermissionMode current()
{
    return current(UserDefaults::standard());
}

void setCurrent(PermissionMode mode, UserDefaults &defaults)
{
    defaults.set(QLatin1String(defaultsKey), rawValue(mode));
}

void setCurrent(PermissionMode mode)
{
    setCurrent(mode, UserDefaults::standard());
}

const QSet<QString> &protectedDirectories()
{
    static const QSet<QString> names { QStringLiteral(".git"), QStringLiteral(".claude"),
                                       QStringLiteral(".vscode"), QStringLiteral(".idea") };
    return names;
}

bool isProtectedToolUse(const QString &toolName, const QJsonObject &toolInput)
{
    static const QSet<QString> guardedTools { QStringLiteral("Edit"), QStringLiteral("Write"),
                                              QStringLiteral("NotebookEdit"), QStringLiteral("Bash") };
    if (!guardedTools.contains(toolName))
        return false;

    const QJsonValue filePath = toolInput.value(QLatin1String("file_path"));
    if (filePath.isString()) {
        // Whole path components are compared, so /repo/.git/config splits into repo, .git and
        // config and matches, while /repo/.gitignore does not.
        const QStringList pieces = filePath.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &piece : pieces) {
            if (protectedDirectories().contains(piece))
                return true;
        }
        return false;
    }

    if (toolName != QLatin1String("Bash"))
        return false;
    const QJsonValue commandValue = toolInput.value(QLatin1String("command"));
    if (!commandValue.isString())
        return false;
    const QString command = commandValue.toString();
    for (const QString &name : protectedDirectories()) {
        const QString slash = QStringLiteral("/");
        if (command.contains(slash + name + slash) || command.contains(slash + name + QLatin1Char(' '))
            || command.startsWith(name + slash) || command.startsWith(name + QLatin1Char(' ')))
            return true;
    }
    return false;
}

bool approvesWithoutAsking(PermissionMode mode, const QString &toolName, const QJsonObject &toolInput)
{
    // Bash is not listed, so acceptEdits asks for each command. Read, Glob and Grep aren't guarded
    // tools, so reading .git/config is granted in this mode while editing it asks.
    static const QSet<QString> editTools { QStringLiteral("Edit"), QStringLiteral("Write"),
                                           QStringLiteral("Read"), QStringLiteral("Glob"),
                                           QStringLiteral("Grep"), QStringLiteral("NotebookEdit") };
    switch (mode) {
    case PermissionMode::ask:
        return false;
    case PermissionMode::acceptEdits:
        return editTools.contains(toolName) && !isProtectedToolUse(toolName, toolInput);
    case PermissionMode::acceptAll:
        return !isProtectedToolUse(toolName, toolInput);
    }
    // Reached only by a value outside the enumerators, which then asks. Having no default case
    // lets the compiler warn when a new mode isn't handled.
    return false;
}

} // namespace corvane::permission_mode
