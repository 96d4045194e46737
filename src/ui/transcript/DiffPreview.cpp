/*
 * Turns the two sides of a change into short, prefixed, coloured lines and joins them into one
 * styled text. Text is split at its line breaks, cut to a limit with a note for the rest, then
 * given a colour per line. The write and edit forms share this path and differ in prefix, limit
 * and number of sections.
 */
#include "ui/transcript/DiffPreview.h"

#include "platform/Text.h"

namespace corvane::transcript {

namespace {

constexpr qreal kDiffBackgroundAlpha = 0.1;

void appendSection(StyledText &out, const QString &text, const QString &prefix, int maxLines)
{
    const QFont font = diffPreviewFont();
    const std::vector<DiffLine> lines = diffLines(text, prefix, maxLines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const DiffLine &line = lines[i];
        const StyleColor color = diffLineColor(line);
        TextFormat format { font, color, std::nullopt, false, {} };
        // The grey role marks the note, which gets no tint; added and removed lines get a faint
        // one of their own colour.
        if (color.role != ColorRole::tertiaryLabel)
            format.background = StyleColor::of(color.role, kDiffBackgroundAlpha);
        out.append(line.text, format);
        // No break follows the last line, so a caller joining two sections adds its own.
        if (i + 1 < lines.size())
            out.append(QStringLiteral("\n"), format);
    }
}

} // namespace

QStringList splitPreviewLines(const QString &text)
{
    QStringList pieces;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text.at(i)))
            continue;
        pieces.append(text.mid(start, i - start));
        // Skips the second half of a pair: "a\r\nb" gives "a" and "b", with no empty line between.
        if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // The rest is added even when empty: "a\n" gives "a" and "", and an empty text gives one empty
    // line.
    pieces.append(text.mid(start));
    return pieces;
}

std::vector<DiffLine> diffLines(const QString &text, const QString &prefix, int maxLines)
{
    const QStringList pieces = splitPreviewLines(text);
    const int n = int(pieces.size());
    // A negative limit counts as 0. With 12 lines and a limit of 8, 8 are shown and the note says
    // 4 more.
    const int shown = std::min(n, std::max(0, maxLines));
    const bool isAddition = prefix == QLatin1String("+");
    std::vector<DiffLine> lines;
    lines.reserve(size_t(shown) + 1);
    for (int i = 0; i < shown; ++i)
        lines.push_back({ prefix + QLatin1Char(' ') + pieces.at(i), isAddition });
    if (n > shown)
        lines.push_back({ QStringLiteral("... (%1 more lines)").arg(n - shown), false });
    return lines;
}

StyleColor diffLineColor(const DiffLine &line)
{
    if (line.isAddition)
        return StyleColor::of(ColorRole::systemGreen);
    // Removals are known by their prefix alone; the note begins with a dot and falls through to
    // grey.
    if (line.text.startsWith(QLatin1Char('-')))
        return StyleColor::of(ColorRole::systemRed);
    return StyleColor::of(ColorRole::tertiaryLabel);
}

QFont diffPreviewFont()
{
    return design::designFont(kDiffFontSize, QFont::Normal, true, true);
}

StyledText writePreviewText(const QString &content)
{
    StyledText out;
    appendSection(out, content, QStringLiteral("+"), kWritePreviewLines);
    return out;
}

StyledText editPreviewText(const std::optional<QString> &oldString, const std::optional<QString> &newString)
{
    StyledText out;
    if (oldString)
        appendSection(out, *oldString, QStringLiteral("-"), kEditPreviewLines);
    if (newString) {
        if (oldString)
            out.append(QStringLiteral("\n"),
                       TextFormat { diffPreviewFont(), StyleColor::of(ColorRole::label), std::nullopt, false, {} });
        appendSection(out, *newString, QStringLiteral("+"), kEditPreviewLines);
    }
    return out;
}

} // namespace corvane::transcript
