/*
 * Counts and cuts text by what a reader sees as one character, so a cut does not split an accented
 * letter or a joined emoji. Each function first looks for plain ASCII, where characters and UTF-16
 * units coincide, and walks grapheme boundaries only otherwise.
 */
#include "session/SessionText.h"

#include <QTextBoundaryFinder>

namespace corvane::session_text {

namespace {

// Qt's vectorised scans: a reply of megabytes is counted at the end of its turn.
bool isPlainAscii(const QString &text)
{
    // A carriage return rules out the shortcut because "\r\n" is two units but a single grapheme
    // cluster.
    return QtPrivate::isAscii(QStringView(text)) && !text.contains(QLatin1Char('\r'));
}

} // namespace

int length(const QString &text)
{
    if (isPlainAscii(text))
        return int(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

int logLength(const QString &text)
{
    constexpr qsizetype kCountedUpTo = 1024 * 1024;
    return text.size() > kCountedUpTo ? int(text.size()) : length(text);
}

QString left(const QString &text, int count)
{
    if (count <= 0)
        return {};
    // A character takes at least one unit, so a text of at most `count` units cannot hold more
    // characters than that.
    if (text.size() <= count)
        return text;
    // The unit after the cut is checked as well: it may be a combining mark belonging to the last
    // character. For "e" plus U+0301 and a count of 1, both units are returned.
    if (isPlainAscii(text.left(count + 1)))
        return text.left(count);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype position = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++taken;
    }
    return text.left(position);
}

QString right(const QString &text, int count)
{
    if (count <= 0)
        return {};
    if (isPlainAscii(text))
        return text.size() <= count ? text : text.right(count);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    int taken = 0;
    qsizetype position = text.size();
    while (taken < count) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            return text;
        position = previous;
        ++taken;
        // The start is reached, so the whole text is returned.
        if (position == 0)
            break;
    }
    return text.mid(position);
}

} // namespace corvane::session_text
