/*
 * Decides whether a tool request may go ahead without asking, from the permission mode, the tool's
 * name and its input. modeAllowsAutoApproval is the entry point; for the tools that can write it
 * turns to touchesProtectedPath, which examines either a path or a shell command. Paths are tested
 * as written, normalised and with links resolved, while commands are tested as raw text and then
 * word by word. One hit in any form is enough to withhold approval. Nothing is kept between calls,
 * though resolving links reads the file system.
 */
#include "session/SessionPermissionRules.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace corvane {

namespace {

bool piecesProtected(const QString &path)
{
    // Whole pieces are compared, so "src/.git/config" is protected through its piece ".git", while
    // "src/.github/a.yml" is not.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces)
        if (permission_mode::protectedDirectories().contains(piece))
            return true;
    return false;
}

bool hasGlob(const QString &piece)
{
    return piece.contains(QLatin1Char('*')) || piece.contains(QLatin1Char('?'))
        || piece.contains(QLatin1Char('['));
}

// A word piece that names a protected folder, literally or as a glob pattern.
bool pieceNamesProtected(const QString &piece)
{
    if (permission_mode::protectedDirectories().contains(piece))
        return true;
    // The shell's globs match a leading dot only when the pattern spells it.
    if (!hasGlob(piece) || !piece.startsWith(QLatin1Char('.')))
        return false;
    // The converted pattern is anchored and must match the whole name: ".gi?" and ".g*" both match
    // ".git", but ".g" followed by a single "?" does not.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(piece),
                                     QRegularExpression::DontCaptureOption);
    if (!pattern.isValid())
        return true; // unreadable pattern: ask
    for (const QString &name : permission_mode::protectedDirectories())
        if (pattern.match(name).hasMatch())
            return true;
    return false;
}

bool wordTouchesProtected(const QString &word)
{
    // "--git-dir=.git", "GIT_DIR=.git": the value side counts as a path too.
    QStringList candidates { word };
    // Split at the first equals sign only; the whole word stays a candidate too, as a file name
    // may itself contain one.
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    if (equals >= 0)
        candidates << word.mid(equals + 1);
    for (const QString &candidate : candidates) {
        // The word is tried uncleaned as well, because cleaning can remove the very piece looked
        // for: ".git/../src" becomes "src".
        for (const QString &form : { candidate, QDir::cleanPath(candidate) }) {
            for (const QString &piece : form.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                if (pieceNamesProtected(piece))
                    return true;
        }
    }
    return false;
}

} // namespace

const QStringList &SessionPermissionRules::autoAcceptEditTools()
{
    static const QStringList tools { QStringLiteral("Edit"), QStringLiteral("Write"),
                                     QStringLiteral("Read"), QStringLiteral("Glob"),
                                     QStringLiteral("Grep"), QStringLiteral("NotebookEdit") };
    return tools;
}

const QStringList &SessionPermissionRules::protectedPathTools()
{
    static const QStringList tools { QStringLiteral("Edit"), QStringLiteral("Write"),
                                     QStringLiteral("NotebookEdit"), QStringLiteral("Bash") };
    return tools;
}

bool SessionPermissionRules::modeAllowsAutoApproval(PermissionMode mode, const QString &toolName,
                                                    const QJsonObject &toolInput,
                                                    const QString &workingDirectory)
{
    switch (mode) {
    case PermissionMode::ask:
        return false;
    // Bash is not in the edit list, so in this mode shell commands are put to the user whatever
    // they contain.
    case PermissionMode::acceptEdits:
        // Writes into a protected folder are asked here as well: a hook under .git runs later.
        return autoAcceptEditTools().contains(toolName)
            && !touchesProtectedPath(toolName, toolInput, workingDirectory);
    case PermissionMode::acceptAll:
        // Tools outside protectedPathTools, such as "Read", come back as untouched at once and are
        // approved.
        return !touchesProtectedPath(toolName, toolInput, workingDirectory);
    }
    // Reached only by a value outside the enumeration; it falls back to asking.
    return false;
}

bool SessionPermissionRules::touchesProtectedPath(const QString &toolName, const QJsonObject &toolInput,
                                                  const QString &workingDirectory)
{
    if (!protectedPathTools().contains(toolName))
        return false;
    bool sawPath = false;
    for (const char *key : { "file_path", "notebook_path" }) {
        const QJsonValue value = toolInput.value(QLatin1String(key));
        if (!value.isString())
            continue;
        sawPath = true;
        if (pathIsProtected(value.toString(), workingDirectory))
            return true;
    }
    if (sawPath)
        return false;
    if (toolName != QLatin1String("Bash"))
        return false;
    const QJsonValue command = toolInput.value(QLatin1String("command"));
    return command.isString() && commandTouchesProtectedPath(command.toString());
}

bool SessionPermissionRules::pathIsProtected(const QString &path, const QString &workingDirectory)
{
    // First test, on the text as given. It also catches pieces that a later ".." would cancel out.
    if (piecesProtected(path))
        return true;
    QString absolute = path;
    if (!QDir::isAbsolutePath(absolute) && !workingDirectory.isEmpty())
        absolute = workingDirectory + QLatin1Char('/') + path;
    const QString cleaned = QDir::cleanPath(absolute);
    // Once normalised, only the part below the workspace counts. With the workspace at
    // "/home/u/.claude/w", the relative path "src/a.cpp" is not held back merely because of where
    // the workspace lies.
    QString relativeToWorkspace = cleaned;
    if (!workingDirectory.isEmpty()) {
        const QString base = QDir::cleanPath(workingDirectory);
        // The added slash keeps a sibling from passing as a child: "/work2/a" does not lie under
        // "/work".
        if (cleaned.startsWith(base + QLatin1Char('/')))
            relativeToWorkspace = cleaned.mid(base.size() + 1);
    }
    if (piecesProtected(relativeToWorkspace))
        return true;
    // Through symbolic links: resolve the nearest existing ancestor.
    QFileInfo info(cleaned);
    // A file about to be created has no canonical path yet, so the missing tail is collected here
    // while climbing. If "/w/link" points to "/w/.git" and "new" does not exist,
    // "/w/link/new/a.txt" climbs to "/w/link" with the suffix "/new/a.txt", and resolves to
    // "/w/.git/new/a.txt".
    QString suffix;
    while (!info.exists() && info.fileName() != info.filePath() && !info.filePath().isEmpty()
           && info.filePath() != QLatin1String("/")) {
        suffix = QLatin1Char('/') + info.fileName() + suffix;
        info = QFileInfo(info.path());
    }
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath() + suffix;
        QString inside = canonical;
        if (!workingDirectory.isEmpty()) {
            // The workspace is resolved too, since it may itself be reached through a link and the
            // prefixes would then differ. The result is empty if the folder does not exist, and
            // the full canonical path is examined instead.
            const QString base = QFileInfo(workingDirectory).canonicalFilePath();
            if (!base.isEmpty() && canonical.startsWith(base + QLatin1Char('/')))
                inside = canonical.mid(base.size() + 1);
        }
        if (piecesProtected(inside))
            return true;
    }
    return false;
}

QStringList SessionPermissionRules::shellWords(const QString &command)
{
    QStringList words;
    QString current;
    // Tells an empty quoted word from no word at all: a pair of quotes with nothing between them
    // still yields one empty word, while two spaces in a row yield none.
    bool inWord = false;
    auto flush = [&] {
        if (inWord)
            words << current;
        current.clear();
        inWord = false;
    };
    const qsizetype n = command.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('\\') && i + 1 < n) {
            // The escaped character is taken literally, even a space or a separator. A lone
            // backslash at the very end falls through and is kept as an ordinary character.
            current += command.at(++i);
            inWord = true;
        } else if (c == QLatin1Char('\'')) {
            // Quotes do not end a word, so adjoining parts are joined: .g'i't/config gives
            // ".git/config". An unclosed quote runs to the end of the command.
            inWord = true;
            for (++i; i < n && command.at(i) != QLatin1Char('\''); ++i)
                current += command.at(i);
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            for (++i; i < n && command.at(i) != QLatin1Char('"'); ++i) {
                if (command.at(i) == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                current += command.at(i);
            }
        } else if (c == QLatin1Char('$') && i + 1 < n
                   && (command.at(i + 1) == QLatin1Char('\'') || command.at(i + 1) == QLatin1Char('"'))) {
            continue; // $'...' and $"..." quote like their plain forms here
        } else if (c.isSpace() || QStringLiteral(";&|()<>`{}").contains(c)) {
            // Separators split words even without spaces around them: "cat<.git/HEAD" gives "cat"
            // and ".git/HEAD".
            flush();
        } else {
            current += c;
            inWord = true;
        }
    }
    flush();
    return words;
}

bool SessionPermissionRules::commandTouchesProtectedPath(const QString &command)
{
    // The plain text rule first, then every word on its own.
    for (const QString &name : permission_mode::protectedDirectories()) {
        const QString slash = QStringLiteral("/");
        // Works on the unparsed text, so it also finds a path deep inside a quoted script. A
        // command that ends in "/.git" matches none of these forms and is left to the word pass.
        if (command.contains(slash + name + slash) || command.contains(slash + name + QLatin1Char(' '))
            || command.startsWith(name + slash) || command.startsWith(name + QLatin1Char(' ')))
            return true;
    }
    for (const QString &word : shellWords(command))
        if (wordTouchesProtected(word))
            return true;
    return false;
}

} // namespace corvane
