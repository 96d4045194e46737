#include "library/Frontmatter.h"

#include "platform/Text.h"

#include <QStringList>

namespace corvane {

bool isFrontmatterSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

namespace {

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

bool isKeyLine(const QString &line)
{
    if (line.isEmpty() || !line.contains(QLatin1Char(':')))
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

QString trimSpacesAndLineBreaks(const QString &text)
{
    return trimWith(text, [](QChar c) { return isFrontmatterSpace(c) || isLineBreak(c); });
}

FrontmatterDocument parseFrontmatter(const QString &text)
{
    const FrontmatterDocument none { {}, text };
    static const QString delimiter = QStringLiteral("---");

    if (!trimSpacesAndLineBreaks(text).startsWith(delimiter))
        return none;
    const QStringList lines = splitLines(text);
    if (lines.size() < 2 || trimSpaces(lines.first()) != delimiter)
        return none;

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
    auto store = [&] {
        if (haveKey)
            doc.frontmatter.insert(currentKey, trimSpaces(rawValue));
    };
    for (qsizetype i = 1; i < closing; ++i) {
        const QString &line = lines.at(i);
        if (isKeyLine(line)) {
            store();
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            currentKey = trimSpaces(line.left(colon));
            rawValue = line.mid(colon + 1);
            haveKey = true;
        } else if (haveKey) {
            rawValue += QLatin1Char(' ');
            rawValue += line;
        }
    }
    store();

    doc.body = trimLineBreaks(lines.mid(closing + 1).join(QLatin1Char('\n')));
    return doc;
}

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
    lines.append(QString());
    lines.append(body);
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane
