/*
 * Finds, reads and edits the file that holds git's global ignore patterns. locate picks the path
 * from the configured value, read loads the text, and withPatternAdded or withPatternRemoved
 * returns a changed copy for write to store. The editing functions work on plain text and touch no
 * file, so nothing changes on disk until write is called. Lines are judged in trimmed form, but
 * the lines that stay keep their exact bytes.
 */
#include "ui/preferences/GlobalExcludesFile.h"

#include "platform/AtomicFile.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane::GlobalExcludesFile {

namespace {

QString trimmedLine(const QString &line)
{
    // The kept part is the half-open range from start to end. For " *.log\r" start stops at 1 and
    // end at 6, giving "*.log"; a line of blanks alone ends with both equal and gives an empty
    // string.
    int start = 0;
    int end = line.size();
    const auto blank = [](QChar ch) {
        return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\r');
    };
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

bool isPattern(const QString &trimmed)
{
    // Expects trimmed input, so an indented "#" line also counts as a comment.
    return !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#'));
}

} // namespace

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // Cutting one character keeps the slash. A form such as "~other/x" is returned unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString displayPath(const QString &path)
{
    const QString home = QDir::homePath();
    // The slash is part of the test so that with home "/home/me" the path "/home/me2/x" is not
    // shortened.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString gitDefaultPath()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty variable is treated like an unset one; otherwise the path would start at
    // "/git/ignore".
    const QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : xdg;
    return base + QStringLiteral("/git/ignore");
}

Location locate(const std::optional<QString> &configuredValue)
{
    // An empty configured value falls through to the defaults as if the key were unset.
    if (configuredValue && !configuredValue->isEmpty())
        return { Source::configured, expandTilde(*configuredValue) };
    const QString fallback = gitDefaultPath();
    if (QFileInfo::exists(fallback))
        return { Source::gitDefault, fallback };
    return { Source::homeGitignore, expandTilde(homeGitignoreKeyValue) };
}

QStringList patternsOf(const QString &text)
{
    QStringList patterns;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = trimmedLine(line);
        if (isPattern(trimmed))
            patterns << trimmed;
    }
    return patterns;
}

Read read(const QString &path)
{
    Read result;
    QFile file(path);
    result.exists = file.exists();
    if (!result.exists) {
        // A missing file reads as empty text, so a first pattern can be added to it. A file that
        // exists but cannot be opened or decoded leaves the text unset, which keeps the two cases
        // apart.
        result.text = QString();
        return result;
    }
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.text = decodeUtf8(file.readAll());
    return result;
}

QString withPatternAdded(const QString &text, const QString &pattern)
{
    QString result = text;
    // Closes an unfinished last line first: "a" plus "b" gives "a\nb\n" instead of "ab\n".
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')))
        result += QLatin1Char('\n');
    return result + pattern + QLatin1Char('\n');
}

std::optional<QString> withPatternRemoved(const QString &text, const QString &pattern)
{
    // Splitting and joining on the same character restores the untouched lines, final line feed
    // included: "a\nb\n" becomes "a", "b" and "", and without "b" joins to "a\n".
    QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = trimmedLine(lines.at(i));
        if (isPattern(trimmed) && trimmed == pattern) {
            lines.removeAt(i);
            return lines.join(QLatin1Char('\n'));
        }
    }
    return std::nullopt;
}

std::optional<QString> write(const QString &path, const QString &text)
{
    // Written through a symbolic link to its target, so a linked dotfile stays linked.
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder is already there, so this matters just for a first
    // write.
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create the folder %1.").arg(displayPath(folder));
    const AtomicFileWrite written = writeFileAtomically(path, text.toUtf8());
    if (!written.ok())
        return QStringLiteral("Could not write %1: %2").arg(displayPath(path), written.reason);
    return std::nullopt;
}

} // namespace corvane::GlobalExcludesFile
