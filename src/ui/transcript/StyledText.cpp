/*
 * Holds text together with formatted character ranges and turns them into the format list a
 * QTextLayout takes. Appending keeps the ranges in text order and joins a run to the one before it
 * when they touch and share a format, while text added without a format leaves a gap that fillGaps
 * can close. Colours stay unresolved until layoutFormats is given the design colours, so the same
 * text can be laid out again for another appearance.
 */
#include "ui/transcript/StyledText.h"

#include <QBrush>
#include <QGuiApplication>
#include <QSharedData>

namespace corvane::transcript {

bool isDarkAppearance()
{
    return design::isDarkPalette(QGuiApplication::palette());
}

// Only tabs and Unicode space separators are trimmed, so line breaks stay and also shield the
// spaces before them: tab, a, space, newline loses just the tab.
QStringView trimmedSpaces(QStringView text)
{
    const auto isSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text.at(start)))
        ++start;
    while (end > start && isSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString trimmedSpaces(const QString &text)
{
    const QStringView trimmed = trimmedSpaces(QStringView(text));
    // With nothing to trim, the original string is returned and shares its data instead of being
    // copied.
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

struct StyledText::Data : QSharedData {
    QString text;
    QVector<FormatRange> ranges;
};

QColor StyleColor::resolve(const design::DesignColors &colors) const
{
    QColor base;
    switch (role) {
    case ColorRole::label:
        base = colors.primary;
        break;
    case ColorRole::secondaryLabel:
        base = colors.secondary;
        break;
    case ColorRole::tertiaryLabel:
        base = colors.tertiary;
        break;
    case ColorRole::quaternaryLabel:
        base = colors.quaternary;
        break;
    case ColorRole::link:
        base = colors.link;
        break;
    case ColorRole::systemPink:
        base = colors.pink;
        break;
    case ColorRole::systemIndigo:
        base = colors.indigo;
        break;
    case ColorRole::systemGreen:
        base = colors.green;
        break;
    case ColorRole::systemRed:
        base = colors.red;
        break;
    case ColorRole::fixed:
        base = fixedColor();
        break;
    }
    // A negative alpha leaves the colour as it is; 0 is a real value and goes through withAlpha.
    return alpha < 0 ? base : design::withAlpha(base, alpha);
}

QTextCharFormat TextFormat::charFormat(const design::DesignColors &colors) const
{
    QTextCharFormat format;
    // Comes first because setFont also writes the font's own underline, which would undo an
    // underline set earlier.
    format.setFont(font);
    format.setForeground(color.resolve(colors));
    if (background)
        format.setBackground(background->resolve(colors));
    if (underline)
        format.setFontUnderline(true);
    if (!link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(link);
    }
    return format;
}

StyledText::StyledText()
    : d(new Data)
{
}

StyledText::StyledText(const QString &text)
    : d(new Data)
{
    d->text = text;
}

StyledText::StyledText(const QString &text, const TextFormat &format)
    : d(new Data)
{
    append(text, format);
}

StyledText::StyledText(const StyledText &other) = default;
StyledText &StyledText::operator=(const StyledText &other) = default;
StyledText::~StyledText() = default;

const QString &StyledText::text() const
{
    return d->text;
}

const QVector<FormatRange> &StyledText::ranges() const
{
    return d->ranges;
}

// Callers must leave the ranges sorted, free of overlaps and inside the text: append, chop and
// fillGaps look only at the last range or walk them in order.
QVector<FormatRange> &StyledText::mutableRanges()
{
    return d->ranges;
}

void StyledText::append(const QString &text, const TextFormat &format)
{
    // Keeps zero-length ranges out of the list.
    if (text.isEmpty())
        return;
    const int start = d->text.size();
    d->text.append(text);
    auto &ranges = d->ranges;
    if (!ranges.isEmpty()) {
        FormatRange &last = ranges.last();
        // Appending two characters to a range at 0 of length 2 with the same format makes it
        // length 4 rather than adding a second range.
        if (last.start + last.length == start && last.format == format) {
            last.length += text.size();
            return;
        }
    }
    ranges.append({ start, int(text.size()), format });
}

void StyledText::append(const StyledText &other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    const int offset = int(d->text.size());
    d->text.append(other.text());
    auto &ranges = d->ranges;
    for (const FormatRange &range : other.ranges()) {
        // Ranges count from the start of their own text, so one at 2, appended after 5 characters,
        // lands at 7.
        const int start = range.start + offset;
        if (!ranges.isEmpty()) {
            FormatRange &last = ranges.last();
            if (last.start + last.length == start && last.format == range.format) {
                last.length += range.length;
                continue;
            }
        }
        ranges.append({ start, range.length, range.format });
    }
}

void StyledText::appendUnformatted(const QString &text)
{
    // No range is added, so formatAt finds nothing here, and the next formatted append starts a
    // new range because it no longer touches the last one.
    d->text.append(text);
}

void StyledText::chop(int n)
{
    if (n <= 0)
        return;
    const int newLength = std::max(0, int(d->text.size()) - n);
    d->text.truncate(newLength);
    auto &ranges = d->ranges;
    // Chopping 5 from 10 characters with ranges 0 to 6 and 6 to 10 drops the second, which starts
    // beyond the new end, and cuts the first to length 5.
    while (!ranges.isEmpty() && ranges.last().start >= newLength)
        ranges.removeLast();
    if (!ranges.isEmpty()) {
        FormatRange &last = ranges.last();
        last.length = std::min(last.length, newLength - last.start);
    }
}

std::optional<TextFormat> StyledText::formatAt(int position) const
{
    for (const FormatRange &range : d->ranges) {
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    }
    return std::nullopt;
}

void StyledText::fillGaps(const TextFormat &format)
{
    QVector<FormatRange> filled;
    // The end of the text dealt with so far. For 10 characters with one range from 3 to 7, the
    // result is 0 to 3, 3 to 7 and 7 to 10.
    int covered = 0;
    for (const FormatRange &range : std::as_const(d->ranges)) {
        if (range.start > covered)
            filled.append({ covered, range.start - covered, format });
        filled.append(range);
        covered = range.start + range.length;
    }
    if (covered < d->text.size())
        filled.append({ covered, int(d->text.size()) - covered, format });
    // Each gap adds one entry, so an equal count means there were no gaps and the ranges can stay
    // untouched.
    if (filled.size() != d->ranges.size())
        d->ranges = filled;
}

void StyledText::removeBackgrounds()
{
    // Looks before writing, because a writable loop would detach a range list still shared with
    // another copy.
    bool any = false;
    for (const FormatRange &range : std::as_const(d->ranges))
        any = any || range.format.background.has_value();
    if (!any)
        return;
    for (FormatRange &range : d->ranges)
        range.format.background.reset();
}

QVector<QTextLayout::FormatRange> StyledText::layoutFormats(const design::DesignColors &colors) const
{
    QVector<QTextLayout::FormatRange> out;
    out.reserve(d->ranges.size());
    for (const FormatRange &range : d->ranges)
        out.append({ range.start, range.length, range.format.charFormat(colors) });
    return out;
}

bool operator==(const StyledText &a, const StyledText &b)
{
    // Copies that still share their data are equal without comparing any text.
    return a.d == b.d || (a.d->text == b.d->text && a.d->ranges == b.d->ranges);
}

} // namespace corvane::transcript
