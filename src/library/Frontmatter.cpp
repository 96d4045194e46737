/*
 * Reads the block of "key: value" lines between two "---" lines at the top of a Markdown text,
 * writes such a block anew, and merges changed values into an existing text while leaving the rest
 * as it was. The parser and the merge find the block and its key lines by the same rules; if these
 * drift apart, a save can alter lines the reader attributes to another key. Withholding changes to
 * keys not chosen is a separate step on the entries, withOnlyKeysChanged. All functions work on
 * the strings they are given and keep no state.
 */
#include "library/Frontmatter.h"

#include "platform/Text.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace corvane {

// Takes in the tab and every Unicode space separator, the no-break space among them. Line breaks
// are not included, so trimming spaces never reaches across a line.
bool isFrontmatterSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

namespace {

// When every character matches, the first loop brings start up to end, the second does not run and
// the result is empty. Matches inside the text stay.
template<typename Pred> QString trimWith(const QString &text, Pred pred)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && pred(text.at(start)))
        ++start;
    while (end > start && pred(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Lines split at every line break; a CR LF pair is one break.
QStringList splitLines(const QString &text)
{
    // Gives one line more than there are breaks, so "a\r\nb\n" becomes "a", "b" and an empty last
    // line, and empty text becomes one empty line.
    QStringList lines;
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c))
            continue;
        lines.append(text.mid(lineStart, i - lineStart));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        lineStart = i + 1;
    }
    lines.append(text.mid(lineStart));
    return lines;
}

// A line and the break that ends it (empty for the last one).
struct Line {
    QString text;
    QString lineBreak;
};

// Unlike splitLines, it adds no empty line after a final break, and joining each text with its
// break gives back the input exactly. The merge depends on that to keep untouched lines byte for
// byte.
QList<Line> lineSpans(const QString &text)
{
    QList<Line> lines;
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c))
            continue;
        const qsizetype breakStart = i;
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        lines.append(
            { text.mid(lineStart, breakStart - lineStart), text.mid(breakStart, i + 1 - breakStart) });
        lineStart = i + 1;
    }
    if (lineStart < n)
        lines.append({ text.mid(lineStart), QString() });
    return lines;
}

// Empty text stays empty, and any kind of line break at the end counts, so a file ending in CR LF
// gets nothing added.
QString endingWithLineBreak(const QString &text)
{
    if (text.isEmpty() || isLineBreak(text.back()))
        return text;
    return text + QLatin1Char('\n');
}

// A "#" at the start of a line makes it a comment: no key, and no part of the value above it.
bool isCommentLine(const QString &line)
{
    return line.startsWith(QLatin1Char('#'));
}

// Indentation is what marks a continuation: "a: b" starts a key, "  a: b" belongs to the value
// above. A continuation at the left edge that contains a colon is taken for a key.
bool isKeyLine(const QString &line)
{
    if (line.isEmpty() || !line.contains(QLatin1Char(':')) || isCommentLine(line))
        return false;
    const QChar first = line.at(0);
    return first != QLatin1Char(' ') && first != QLatin1Char('\t');
}

} // namespace

QString trimSpaces(const QString &text)
{
    return trimWith(text, isFrontmatterSpace);
}

QString trimLineBreaks(const QString &text)
{
    return trimWith(text, isLineBreak);
}

// One pass over both kinds removes mixed runs such as a break, a space and another break, which
// trimming each kind once would not fully clear.
QString trimSpacesAndLineBreaks(const QString &text)
{
    return trimWith(text, [](QChar c) { return isFrontmatterSpace(c) || isLineBreak(c); });
}

// Whenever no complete block is found, the result has no keys and the whole text, untrimmed, as
// its body. When a key occurs twice, the last one wins.
FrontmatterDocument parseFrontmatter(const QString &text)
{
    const FrontmatterDocument none { {}, text };
    static const QString delimiter = QStringLiteral("---");

    // A cheap test that spares splitting most plain texts. It ignores leading blank lines, but the
    // check after it does not: the very first line must be the delimiter, so a text with an empty
    // line before "---" has no block.
    if (!trimSpacesAndLineBreaks(text).startsWith(delimiter))
        return none;
    const QStringList lines = splitLines(text);
    if (lines.size() < 2 || trimSpaces(lines.first()) != delimiter)
        return none;

    // The first delimiter after the opening one closes the block, so a "---" further down is part
    // of the body.
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (trimSpaces(lines.at(i)) == delimiter) {
            closing = i;
            break;
        }
    }
    if (closing < 0)
        return none;

    FrontmatterDocument doc;
    QString currentKey;
    QString rawValue;
    bool haveKey = false;
    // A value can run over several lines, so it is complete only when the next key starts or the
    // block ends; hence the call at each key line and one more after the loop. Before the first
    // key there is nothing to store.
    auto store = [&] {
        if (haveKey)
            doc.frontmatter.insert(currentKey, trimSpaces(rawValue));
    };
    for (qsizetype i = 1; i < closing; ++i) {
        const QString &line = lines.at(i);
        if (isKeyLine(line)) {
            store();
            // Only the first colon separates, so "time: 10:30" gives the key "time" and the value
            // "10:30".
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            currentKey = trimSpaces(line.left(colon));
            rawValue = line.mid(colon + 1);
            haveKey = true;
        } else if (haveKey && !isCommentLine(line)) {
            // Each continuation is added after one space with its own indentation kept: "one"
            // followed by "  two" reads as "one   two", with three spaces.
            rawValue += QLatin1Char(' ');
            rawValue += line;
        }
    }
    store();

    // The body always has LF between its lines, whatever the file uses, and no line breaks at
    // either end. mergeFrontmatter has to turn them back.
    doc.body = trimLineBreaks(lines.mid(closing + 1).join(QLatin1Char('\n')));
    return doc;
}

// A value must stay on one line, or its second line could be read as a key or as the closing
// delimiter. A CR LF pair gives one space, two separate breaks give two.
QString foldFrontmatterValue(const QString &value)
{
    QString folded;
    folded.reserve(value.size());
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        if (!isLineBreak(c)) {
            folded += c;
            continue;
        }
        folded += QLatin1Char(' ');
        if (c == QLatin1Char('\r') && i + 1 < n && value.at(i + 1) == QLatin1Char('\n'))
            ++i;
    }
    return folded;
}

QString writeFrontmatter(const FrontmatterEntries &entries, const QString &body)
{
    QStringList lines { QStringLiteral("---") };
    for (const auto &[key, value] : entries)
        lines.append(foldFrontmatterValue(key) + QStringLiteral(": ") + foldFrontmatterValue(value));
    lines.append(QStringLiteral("---"));
    // Puts a blank line between block and body; parsing trims it off again, so it does not add up
    // over repeated saves.
    lines.append(QString());
    lines.append(body);
    return endingWithLineBreak(lines.join(QLatin1Char('\n')));
}

// Builds the entries a limited save should write. With icon a and color b before, icon c and color
// d after, and only "icon" listed, the result is icon c and color b.
FrontmatterEntries withOnlyKeysChanged(const FrontmatterEntries &before, const FrontmatterEntries &after,
                                       const QStringList &keys)
{
    FrontmatterEntries entries;
    QSet<QString> seen;
    for (const auto &[key, value] : after) {
        seen.insert(key);
        if (keys.contains(key)) {
            entries.append({ key, value });
            continue;
        }
        // A key that is not listed takes its old value; if it had none, it is left out, since
        // adding it would be a change nobody asked for.
        for (const auto &[name, old] : before) {
            if (name == key) {
                entries.append({ key, old });
                break;
            }
        }
    }
    // Keys that vanished from `after` without being listed are put back at the end. A listed one
    // stays out, which is how a removal gets through.
    for (const auto &[key, value] : before) {
        if (!seen.contains(key) && !keys.contains(key))
            entries.append({ key, value });
    }
    return entries;
}

// Expects `before` to be what the original text reads as. Only differences between `before` and
// `after` reach the file, so keys found in neither, such as ones this program does not know, keep
// their lines.
QString mergeFrontmatter(const QString &original, const FrontmatterEntries &before,
                         const FrontmatterEntries &after, const QString &bodyBefore, const QString &body)
{
    static const QString delimiter = QStringLiteral("---");
    const QList<Line> lines = lineSpans(original);
    qsizetype closing = -1;
    if (trimSpacesAndLineBreaks(original).startsWith(delimiter) && lines.size() >= 2
        && trimSpaces(lines.first().text) == delimiter) {
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (trimSpaces(lines.at(i).text) == delimiter) {
                closing = i;
                break;
            }
        }
    }
    // With no block to merge into, the text is written anew from `after` and the body, and nothing
    // else of the original is carried over.
    if (closing < 0)
        return writeFrontmatter(after, body);

    // None stands for an absent key and differs from an empty value, so adding or removing a key
    // counts as a change too.
    const auto valueIn = [](const FrontmatterEntries &entries, const QString &key) -> std::optional<QString> {
        for (const auto &[name, value] : entries) {
            if (name == key)
                return value;
        }
        return std::nullopt;
    };
    const auto changed = [&](const QString &key) { return valueIn(before, key) != valueIn(after, key); };
    // The file's own line break, for the lines written anew.
    const QString lineBreak
        = lines.first().lineBreak.isEmpty() ? QStringLiteral("\n") : lines.first().lineBreak;
    const auto keyLine = [&](const QString &key, const QString &value) {
        return foldFrontmatterValue(key) + QStringLiteral(": ") + foldFrontmatterValue(value) + lineBreak;
    };

    // The block's lines kept or rewritten, each with the key it belongs to (its continuation lines
    // too); keys it lacked go after the key that precedes them in `after`.
    struct Kept {
        QString key;
        QString text;
    };
    QList<Kept> block;
    QSet<QString> written;
    QString currentKey;
    bool dropping = false; // the lines of a replaced or removed key's value
    for (qsizetype i = 1; i < closing; ++i) {
        const Line &line = lines.at(i);
        if (isKeyLine(line.text)) {
            currentKey = trimSpaces(line.text.left(line.text.indexOf(QLatin1Char(':'))));
            // Stays set for the lines that follow, up to the next key line, so the old
            // continuation lines go together with the value they belonged to.
            dropping = changed(currentKey);
            if (!dropping) {
                block.append({ currentKey, line.text + line.lineBreak });
            } else if (const auto value = valueIn(after, currentKey);
                       value && !written.contains(currentKey)) {
                // A changed key that occurs twice gets its new value at the first place and loses
                // the second line. A key absent from `after` gets no line at all.
                block.append({ currentKey, keyLine(currentKey, *value) });
                written.insert(currentKey);
            }
            continue;
        }
        // What the reading takes for the rest of the value goes with it; blank lines and comments stay.
        const bool continues = !trimSpaces(line.text).isEmpty() && !isCommentLine(line.text);
        if (!(dropping && continues))
            block.append({ currentKey, line.text + line.lineBreak });
    }
    // Handles the changed keys that had no line in the block. If `after` has name, description,
    // icon and the file has only name and icon, description goes below the last line belonging to
    // name. With no earlier key present it goes to the end of the block. Inserted lines join the
    // block, so the next new key can be placed after them.
    for (qsizetype k = 0; k < after.size(); ++k) {
        const auto &[key, value] = after.at(k);
        if (!changed(key) || written.contains(key))
            continue;
        qsizetype at = block.size();
        bool placed = false;
        for (qsizetype j = k - 1; j >= 0 && !placed; --j) {
            for (qsizetype i = block.size() - 1; i >= 0; --i) {
                if (block.at(i).key == after.at(j).first) {
                    at = i + 1;
                    placed = true;
                    break;
                }
            }
        }
        block.insert(at, { key, keyLine(key, value) });
        written.insert(key);
    }
    QString text = lines.first().text + lines.first().lineBreak;
    for (const Kept &kept : std::as_const(block))
        text += kept.text;
    const Line &close = lines.at(closing);
    QString rest;
    for (qsizetype i = closing + 1; i < lines.size(); ++i)
        rest += lines.at(i).text + lines.at(i).lineBreak;
    // An unchanged body keeps every byte after the block, a missing final line break too.
    if (body == bodyBefore)
        return text + close.text + close.lineBreak + rest;
    // When the file ended right at the closing delimiter, a break is added so that the body does
    // not run on from "---".
    text += close.text + (close.lineBreak.isEmpty() ? lineBreak : close.lineBreak);
    // Only the body's text is new: the lines between the block and the body, the line breaks
    // after it and the file's own line ending stay as they were.
    QString newBody = body;
    // The body is expected with LF breaks, as parseFrontmatter returns it, and takes on the file's
    // own kind here.
    if (lineBreak != QLatin1String("\n"))
        newBody.replace(QLatin1Char('\n'), lineBreak);
    // Skips line breaks only, not spaces, just as trimLineBreaks does, so what lies between start
    // and end is the old body as the parser saw it.
    qsizetype start = 0;
    while (start < rest.size() && isLineBreak(rest.at(start)))
        ++start;
    // There was no old body: existing blank lines are kept before the new one, or one break is
    // added if nothing followed the block.
    if (start == rest.size())
        return endingWithLineBreak(text + (rest.isEmpty() ? lineBreak : rest) + newBody);
    qsizetype end = rest.size();
    while (end > start && isLineBreak(rest.at(end - 1)))
        --end;
    // With the rest being a break, "old" and two breaks, a new body "new" gives a break, "new" and
    // the same two breaks.
    return text + rest.left(start) + newBody + rest.mid(end);
}

} // namespace corvane
