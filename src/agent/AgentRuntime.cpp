/*
 * Small stateless helpers for the tool drivers: they check and measure what goes on a command
 * line, shorten text and clean up error output, and pass mode lookups and logging on to the
 * application's own services.
 */
#include "agent/AgentRuntime.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QRegularExpression>

#include <unistd.h>

namespace corvane::agent {

PermissionMode storedPermissionMode()
{
    return permission_mode::current();
}

bool isPlausibleSessionId(const QString &id)
{
    // A leading "-" could make the tool read the id as an option.
    if (id.isEmpty() || id.size() > 200 || id.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString lastCharacters(const QString &text, int count)
{
    if (text.size() <= count)
        return text;
    int from = text.size() - count;
    // A cut inside a pair drops its second half too, so the result may be shorter than `count`:
    // "a" plus one pair, cut to 1, gives an empty text.
    if (text.at(from).isLowSurrogate())
        ++from;
    return text.mid(from);
}

qsizetype maxArgumentBytes()
{
    // Linux: MAX_ARG_STRLEN is 32 pages.
    const long page = ::sysconf(_SC_PAGESIZE);
    // With 4096-byte pages this is 131072.
    return qsizetype(page > 0 ? page : 4096) * 32;
}

void logLine(const char *tag, const QString &message)
{
    clog(tag) << message;
}

QString readableErrorText(const QString &standardError)
{
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    // "  12: <unknown>", "  3: core::panicking::panic" and their "at src/x.rs:1:2" lines.
    static const QRegularExpression frame(QStringLiteral("^\\s*(\\d+:\\s|at\\s\\S+:\\d+)"));
    QString text = standardError;
    // Colours go first, since a code at the start of a line would hide the backtrace heading from
    // `startsWith`.
    text.remove(colour);
    QStringList kept;
    bool inBacktrace = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("Stack backtrace:"))) {
            inBacktrace = true;
            continue;
        }
        // Blank lines do not end a backtrace; the first other line that is no frame does, and is
        // kept.
        if (inBacktrace && (trimmed.isEmpty() || frame.match(line).hasMatch()))
            continue;
        inBacktrace = false;
        if (!trimmed.isEmpty())
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace corvane::agent
