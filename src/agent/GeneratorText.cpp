/*
 * Measures, cuts and trims text, walking grapheme boundaries with QTextBoundaryFinder where
 * characters are counted. The code-unit size is tried first, because a cluster is at least one
 * code unit long and a short text then needs no walk.
 */
#include "agent/GeneratorText.h"

#include <QTextBoundaryFinder>

namespace corvane::generator_text {

namespace {
// Position after the first `count` grapheme clusters, or -1 when the text has no more than that.
int cutPosition(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        // Reaching the end before returning a cut means nothing has to go: "abc" with count 3
        // stops here at position 3, with `seen` still 2.
        if (finder.position() == text.size())
            return -1;
        if (++seen == count)
            return finder.position();
    }
    return -1;
}
} // namespace

int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(const QString &text, int count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text; // no more code units than wanted, so no more characters either
    const int position = cutPosition(text, count);
    return position < 0 ? text : text.left(position);
}

QString trimmedOf(const QString &text, const QString &characters)
{
    int start = 0;
    int end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString trimmedOfSpaces(const QString &text)
{
    return trimmedOf(text, QStringLiteral(" \t"));
}

QString capped(const QString &text, int limit)
{
    if (text.size() <= limit || characterCount(text) <= limit)
        return text;
    // The dots count towards the limit: with limit 10, an 11-character text keeps 7 characters and
    // gains three dots.
    return firstCharacters(text, limit - 3) + QStringLiteral("...");
}

} // namespace corvane::generator_text
