#pragma once

#include <QString>

namespace corvane::session_text {

// Text cut and counted in user-perceived characters (grapheme clusters).
int length(const QString &text);
// The length a log line gives: `length` up to a megabyte of text, its UTF-16 units beyond (the
// count would walk megabytes of a reply on the window's thread for a log line).
int logLength(const QString &text);
QString left(const QString &text, int count);
QString right(const QString &text, int count);
// What goes between two text blocks of the agent that end up in one text (a tool call came
// between them): a new paragraph.
inline QString paragraphBreak()
{
    return QStringLiteral("\n\n");
}
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace corvane::session_text
