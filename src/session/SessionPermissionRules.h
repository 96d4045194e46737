#pragma once

#include "model/PermissionMode.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace corvane {

// Which permission requests a chat session approves without asking. The protected-folder rule
// looks at normalised paths and at the words of a shell command, so that a spelling of a path
// into ".git", ".claude", ".vscode" or ".idea" is always put to the user.
class SessionPermissionRules
{
public:
    // "Edit", "Write", "Read", "Glob", "Grep", "NotebookEdit": approved at once in acceptEdits.
    static const QStringList &autoAcceptEditTools();
    // "Edit", "Write", "NotebookEdit", "Bash": the tools examined for protected paths.
    static const QStringList &protectedPathTools();

    static bool modeAllowsAutoApproval(PermissionMode mode, const QString &toolName,
                                       const QJsonObject &toolInput, const QString &workingDirectory);
    static bool touchesProtectedPath(const QString &toolName, const QJsonObject &toolInput,
                                     const QString &workingDirectory);
    // A path with a protected folder among its pieces, as written or once resolved (relative to
    // `workingDirectory`, "." and ".." applied, symbolic links followed where they exist).
    static bool pathIsProtected(const QString &path, const QString &workingDirectory = {});
    // A shell command one of whose words names a protected folder (quotes, escapes, globs,
    // "name=value" options and redirections taken apart).
    static bool commandTouchesProtectedPath(const QString &command);
    // The words of a shell command after quote removal; separators and redirections split words.
    static QStringList shellWords(const QString &command);
};

} // namespace corvane
