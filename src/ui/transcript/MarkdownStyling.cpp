// The inline styling, fonts and code highlighting of MarkdownRenderer.
#include "ui/transcript/MarkdownRenderer.h"

#include "ui/design/DesignTokens.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <deque>
#include <mutex>

namespace corvane::transcript {

namespace {

constexpr qreal kCodeBlockBackgroundAlpha = 0.3;

// One ramp for each exact size asked for; entries are never evicted.
struct FontRampCache {
    std::mutex lock; // held for the whole of makeFontRamp
    QHash<qreal, FontRamp> entries;
};

FontRampCache &fontRampCache()
{
    // Allocated once and never deleted, so the cache stays usable while other static objects are
    // destroyed at exit.
    static FontRampCache *cache = new FontRampCache;
    return *cache;
}

// Keys hold their whole material (appearance, size, line), so equal keys mean equal lines.
struct InlineCache {
    std::mutex lock; // held only for the look-up and the insertion
    QHash<QString, StyledText> entries;
    // Holds the keys of entries, oldest insertion first. The two change together under the lock,
    // and a hit does not move a key, so eviction goes by age and not by last use.
    std::deque<QString> order;
};

InlineCache &inlineCache()
{
    static InlineCache *cache = new InlineCache;
    return *cache;
}

QFont systemFont(qreal size, QFont::Weight weight, bool monospaced = false)
{
    return design::designFont(size, weight, false, monospaced);
}

bool isWordChar(const QString &line, int i)
{
    // An index outside the line counts as no word character, so callers may ask about the position
    // before the first or after the last character.
    return i >= 0 && i < line.size() && line.at(i).isLetterOrNumber();
}

// Where the emphasis opened with `marker` at `from` closes, or -1. An underscore run that touches a
// word character on its outer side neither opens nor closes, as in file_names_like_this.
int findCloser(const QString &line, const QString &marker, int from)
{
    const bool underscore = marker.at(0) == QLatin1Char('_');
    const int n = int(line.size());
    for (int k = line.indexOf(marker, from); k >= 0; k = line.indexOf(marker, k + 1)) {
        const int after = k + int(marker.size());
        // A single marker cannot close on the first half of a doubled one. For "*a **b*" the
        // search from 2 meets the pair at 3 and gives up. For "_a__b_" it passes over 2, then over
        // 3 because a letter follows, and closes at 5.
        if (marker.size() == 1 && after < n && line.at(after) == marker.at(0)) {
            if (!underscore)
                return -1; // a lone marker meets a doubled one: nothing closes
            continue;
        }
        // In "_a_b_" the underscore at 2 is followed by a letter and is skipped, so the one at 4
        // closes.
        if (underscore && isWordChar(line, after))
            continue;
        return k;
    }
    return -1;
}

// Bare web and mail addresses, not inside a word; the end drops sentence punctuation and a
// closing bracket that has no opening one in the address.
QList<std::pair<int, int>> bareLinks(const QString &text)
{
    QList<std::pair<int, int>> found;
    // Both schemes contain a colon, so text without one needs no regular expression.
    if (!text.contains(QLatin1Char(':')))
        return found;
    static const QRegularExpression pattern(QStringLiteral("(?<![\\w])(?:https?://|mailto:)[^\\s<>\"]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        int start = match.capturedStart();
        int end = match.capturedEnd();
        // The end is trimmed one character at a time, as dropping one may expose another. From a
        // tail "a_(b))." the full stop goes, then one bracket, since two close and one opens; the
        // remaining "a_(b)" is balanced and stays.
        while (end > start) {
            const QChar last = text.at(end - 1);
            if (QStringLiteral(".,;:!?'\"").contains(last)) {
                --end;
            } else if (last == QLatin1Char(')')
                       && text.mid(start, end - start).count(QLatin1Char('('))
                           < text.mid(start, end - start).count(QLatin1Char(')'))) {
                --end;
            } else {
                break;
            }
        }
        const QString address = text.mid(start, end - start);
        const int schemeEnd = address.indexOf(QLatin1Char(':'));
        const QString rest = address.mid(schemeEnd + 1);
        // A web scheme followed only by punctuation is trimmed back to the scheme itself, which is
        // no link.
        if (rest.isEmpty() || rest == QStringLiteral("//") || rest == QStringLiteral("/"))
            continue;
        // Start and length, in ascending order without overlap; scanInline relies on this to walk
        // the list once.
        found.append({ start, end - start });
    }
    return found;
}

} // namespace

FontRamp MarkdownRenderer::makeFontRamp(qreal size)
{
    FontRampCache &cache = fontRampCache();
    const std::lock_guard guard(cache.lock);
    if (const auto found = cache.entries.constFind(size); found != cache.entries.constEnd())
        return *found;
    FontRamp ramp;
    ramp.body = systemFont(size, QFont::Normal);
    ramp.bold = systemFont(size, QFont::DemiBold);
    ramp.code = systemFont(size - 1, QFont::Normal, true);
    ramp.h1 = systemFont(size + 8, QFont::Bold);
    ramp.h2 = systemFont(size + 5, QFont::Bold);
    ramp.h3 = systemFont(size + 3, QFont::DemiBold);
    ramp.h4 = systemFont(size + 1, QFont::DemiBold);
    // Levels 5 and 6 share size and weight with bold text; styledHeading sets them apart by
    // colour.
    ramp.h5 = systemFont(size, QFont::DemiBold);
    ramp.h6 = systemFont(size, QFont::DemiBold);
    cache.entries.insert(size, ramp);
    return ramp;
}

TextFormat MarkdownRenderer::bodyFormat() const
{
    return { m_fonts.body, StyleColor::of(ColorRole::label), std::nullopt, false, {} };
}

StyleColor MarkdownRenderer::codeBlockBackground() const
{
    return StyleColor::of(ColorRole::quaternaryLabel, kCodeBlockBackgroundAlpha);
}

QString MarkdownRenderer::inlineKey(QStringView line) const
{
    QString key;
    key.reserve(line.size() + 8);
    key.append(isDarkAppearance() ? QLatin1Char('D') : QLatin1Char('L'));
    key.append(QLatin1Char('|'));
    key.append(QString::number(m_fonts.body.pixelSize()));
    key.append(QLatin1Char('|'));
    // The line goes last: the fields before it cannot contain the separator, so a bar inside the
    // line cannot make two different keys equal.
    key.append(line.data(), int(line.size()));
    return key;
}

// A long line (a reply without line breaks) is styled in segments, each ending after a space
// with every marker in it decided inside it: styled alone it gives what it gives in the line. A
// growing line so finds its earlier segments in the cache and styles only its last one, which is
// not cached, so no version of a growing line is kept.
StyledText MarkdownRenderer::renderInline(QStringView line) const
{
    // A short line is complete in itself, so no flag is passed and the result is cached even if a
    // marker in it has no partner.
    if (line.size() <= kInlineSegmentLength)
        return renderCachedInline(line, nullptr);
    StyledText out;
    qsizetype start = 0;
    qsizetype want = kInlineSegmentLength;
    while (start < line.size()) {
        // With a want of 100 and the next space at 120, the segment is 121 characters long and the
        // next one starts at 121. Cutting after a space never splits a bare address, and the
        // underscore tests see no word character across the cut, just as at a line's edge.
        const qsizetype space
            = start + want < line.size() ? line.indexOf(QLatin1Char(' '), start + want) : -1;
        // No later space, or only a closing one, makes this the last segment. It is scanned
        // without the flag, as nothing further on could complete a marker.
        if (space < 0 || space + 1 >= line.size()) {
            out.append(scanInline(line.mid(start).toString()));
            break;
        }
        bool decided = true;
        const StyledText segment = renderCachedInline(line.mid(start, space + 1 - start), &decided);
        if (!decided) {
            // A marker waits for its partner further on: try a longer segment.
            want *= 2;
            continue;
        }
        out.append(segment);
        start = space + 1;
        want = kInlineSegmentLength;
    }
    return out;
}

StyledText MarkdownRenderer::renderCachedInline(QStringView line, bool *decided) const
{
    const bool cacheable = line.size() <= kInlineCachedLength;
    QString key = cacheable ? inlineKey(line) : QString();
    InlineCache &cache = inlineCache();
    if (cacheable) {
        const std::lock_guard guard(cache.lock);
        // Only decided texts are cached.
        if (const auto found = cache.entries.constFind(key); found != cache.entries.constEnd())
            return *found;
    }
    bool whole = true;
    // Scanned with the lock released, so a slow line does not hold up other threads; two of them
    // may then scan the same text.
    const StyledText styled = scanInline(line.toString(), &whole);
    if (decided)
        *decided = whole;
    // With a flag given, an undecided segment is not stored, since more text may change how it
    // looks.
    if (!cacheable || (decided && !whole))
        return styled;
    const std::lock_guard guard(cache.lock);
    // Another thread may have stored this text in the meantime. Inserting again would put the key
    // into the order twice, and evicting the first copy would drop an entry still listed.
    if (cache.entries.contains(key))
        return styled;
    if (cache.order.size() >= size_t(kInlineCacheLimit)) {
        cache.entries.remove(cache.order.front());
        cache.order.pop_front();
    }
    cache.entries.insert(key, styled);
    // The key is moved from only here, after its last other use.
    cache.order.push_back(std::move(key));
    return styled;
}

int MarkdownRenderer::inlineCacheSize()
{
    InlineCache &cache = inlineCache();
    const std::lock_guard guard(cache.lock);
    return int(cache.entries.size());
}

bool MarkdownRenderer::isInlineCached(QStringView line) const
{
    const QString key = inlineKey(line);
    InlineCache &cache = inlineCache();
    const std::lock_guard guard(cache.lock);
    return cache.entries.contains(key);
}

void MarkdownRenderer::clearAllCaches()
{
    clearCaches();
    InlineCache &cache = inlineCache();
    const std::lock_guard guard(cache.lock);
    // Both are emptied under one lock, as leftover keys in the order would count towards the limit
    // without having entries.
    cache.entries.clear();
    cache.order.clear();
}

// Runs do not nest: what is inside a code span, a bold or italic pair or a link label is taken
// as written, and a marker without its partner shows as typed.
StyledText MarkdownRenderer::scanInline(const QString &line, bool *decided) const
{
    const auto undecided = [decided] {
        if (decided)
            *decided = false;
    };
    const TextFormat body = bodyFormat();
    const int n = int(line.size());
    StyledText out;
    // Text from p up to i has been read but not yet written. A completed run flushes up to its
    // opening marker, then moves both past its closing one; a marker without a partner just stays
    // in the pending text.
    int p = 0;
    int i = 0;
    const auto flush = [&](int upTo) {
        if (p >= upTo)
            return;
        const QString plain = line.mid(p, upTo - p);
        int at = 0;
        // Searched again in the pending piece, so the positions are relative to that piece and not
        // to the line.
        for (const auto &[start, length] : bareLinks(plain)) {
            if (start > at)
                out.append(plain.mid(at, start - at), body);
            const QString address = plain.mid(start, length);
            out.append(styledLink(address, address));
            at = start + length;
        }
        if (at < plain.size())
            out.append(plain.mid(at), body);
    };
    // Markers inside a bare address are part of it.
    const QList<std::pair<int, int>> addresses = bareLinks(line);
    int nextAddress = 0;
    while (i < n) {
        // Drops addresses that begin inside a run already written, such as one in a code span.
        while (nextAddress < addresses.size() && addresses.at(nextAddress).first < i)
            ++nextAddress;
        if (nextAddress < addresses.size() && addresses.at(nextAddress).first == i) {
            // The address stays in the pending text, and flush turns it into a link later.
            i += addresses.at(nextAddress).second;
            continue;
        }
        const QChar c = line.at(i);
        if (c == QLatin1Char('`')) {
            const int j = line.indexOf(QLatin1Char('`'), i + 1);
            if (j < 0)
                undecided();
            if (j >= 0) {
                flush(i);
                out.append(styledInlineCode(line.mid(i + 1, j - i - 1)));
                i = p = j + 1;
                continue;
            }
        }
        // An underscore after a letter or digit opens nothing, while an asterisk may open in the
        // middle of a word.
        const bool opens = c == QLatin1Char('*') || (c == QLatin1Char('_') && !isWordChar(line, i - 1));
        // The doubled marker is tried first. In "**a*" it finds no partner, so the first asterisk
        // stays as typed; the second then opens an italic run that closes at 3.
        if (opens && i < n - 1 && line.at(i + 1) == c) {
            const int close = findCloser(line, line.mid(i, 2), i + 2);
            if (close < 0)
                undecided();
            if (close >= 0) {
                flush(i);
                out.append(line.mid(i + 2, close - i - 2),
                           TextFormat { m_fonts.bold, StyleColor::of(ColorRole::label), std::nullopt, false, {} });
                i = p = close + 2;
                continue;
            }
        }
        // A marker that is the last character opens nothing and is not reported as undecided.
        // Segments that pass the flag end in a space, so this occurs only at the true end of a
        // text.
        if (opens && i + 1 < n && line.at(i + 1) != c) {
            // The search starts at i + 2 because the character at i + 1 is known to differ from
            // the marker, so the run holds at least one character.
            const int k = findCloser(line, QString(c), i + 2);
            if (k < 0)
                undecided();
            if (k >= 0) {
                flush(i);
                out.append(styledItalic(line.mid(i + 1, k - i - 1)));
                i = p = k + 1;
                continue;
            }
        }
        if (c == QLatin1Char('[')) {
            const int k = line.indexOf(QLatin1Char(']'), i + 1);
            // A label that ends the text is undecided too, as an opening bracket could still
            // follow.
            if (k < 0 || k + 1 >= n)
                undecided();
            if (k >= 0 && k + 1 < n && line.at(k + 1) == QLatin1Char('(')) {
                const int m = line.indexOf(QLatin1Char(')'), k + 2);
                if (m < 0)
                    undecided();
                if (m >= 0) {
                    flush(i);
                    // For "[a](b)" k is 2 and m is 5, so the label is the one character at 1, the
                    // target the one at 4, and scanning resumes at 6.
                    out.append(styledLink(line.mid(i + 1, k - i - 1), line.mid(k + 2, m - k - 2)));
                    i = p = m + 1;
                    continue;
                }
            }
        }
        ++i;
    }
    // Writes what is left, including markers that found no partner.
    flush(n);
    return out;
}

StyledText MarkdownRenderer::styledInlineCode(const QString &text) const
{
    return StyledText(text, TextFormat { m_fonts.code, StyleColor::of(ColorRole::systemPink), std::nullopt, false, {} });
}

StyledText MarkdownRenderer::styledItalic(const QString &text) const
{
    QFont italic = m_fonts.body;
    italic.setItalic(true);
    return StyledText(text, TextFormat { italic, StyleColor::of(ColorRole::label), std::nullopt, false, {} });
}

StyledText MarkdownRenderer::styledLink(const QString &label, const QString &target) const
{
    TextFormat format { m_fonts.body, StyleColor::of(ColorRole::link), std::nullopt, true, {} };
    const QUrl url(target, QUrl::StrictMode);
    // An empty target, or one that strict parsing rejects, keeps the look of a link but carries no
    // destination.
    if (!target.isEmpty() && url.isValid())
        format.link = url.toString();
    return StyledText(label, format);
}

StyledText MarkdownRenderer::styledHeading(const QString &text, int level) const
{
    const QFont *fonts[] = { &m_fonts.h1, &m_fonts.h2, &m_fonts.h3, &m_fonts.h4, &m_fonts.h5, &m_fonts.h6 };
    // Levels outside 1 to 6 take the nearest font: 0 gives h1 and 9 gives h6. The colour test can
    // use the raw level, as anything above 6 is also at least 5.
    const int index = std::clamp(level, 1, 6) - 1;
    const ColorRole color = level >= 5 ? ColorRole::secondaryLabel : ColorRole::label;
    return StyledText(text, TextFormat { *fonts[index], StyleColor::of(color), std::nullopt, false, {} });
}

StyledText MarkdownRenderer::styledBulletItem(const QString &item) const
{
    StyledText out(QStringLiteral("  \u2022 "),
                   TextFormat { m_fonts.body, StyleColor::of(ColorRole::secondaryLabel), std::nullopt, false, {} });
    // Only the item goes through the inline scan, so the bullet is not part of its cache key.
    out.append(renderInline(item));
    return out;
}

StyledText MarkdownRenderer::styledNumberedItem(const QString &item, const QString &numberPrefix) const
{
    // The prefix is used as given; no dot or space is added between it and the item.
    StyledText out(QStringLiteral("  ") + numberPrefix,
                   TextFormat { m_fonts.body, StyleColor::of(ColorRole::secondaryLabel), std::nullopt, false, {} });
    out.append(renderInline(item));
    return out;
}

std::optional<HighlightedCode> MarkdownRenderer::highlightCode(const QString &code, const QString &language) const
{
    return CodeHighlighter::highlightCode(code, language, m_fonts.code, codeBlockBackground());
}

std::optional<StyleColor> MarkdownRenderer::highlightThemeBackground()
{
    if (const auto color = CodeHighlighter::themeBackground())
        return StyleColor::fixed(*color);
    return std::nullopt;
}

void MarkdownRenderer::applyBoldTrait(StyledText &text)
{
    const TextFormat unformatted { systemFont(14, QFont::Normal), StyleColor::of(ColorRole::label), std::nullopt,
                                   false, {} };
    text.transformFormats(unformatted, [](TextFormat &format) {
        // The weight is only ever raised: DemiBold becomes Bold, and anything heavier than Bold
        // stays as it is.
        if (format.font.weight() < QFont::Bold)
            format.font.setWeight(QFont::Bold);
    });
}

} // namespace corvane::transcript
