/*
 * Styles markdown source inside a QTextDocument, giving characters fonts, colours and backgrounds.
 * applyMarkdownStyling builds a style from the base size and the view's palette, finds or creates
 * the styler among the document's children and hands it that style, which empties the format
 * tables and asks for a full restyle. For each block, styleBlock paints looks character by
 * character, then turns runs of equal looks into format ranges. The block's user state records an
 * open fence, so a block's styling depends on the block before it.
 */
#include "ui/transcript/MarkdownStyler.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/LongLineBlocks.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVector>

namespace corvane::transcript {

namespace {

// Stored as the block's user state. Qt reports -1 for a block never given one; the code tests only
// for insideFence, so such a block counts as outside.
enum BlockState { outsideFence = 0, insideFence = 1 };

// The order must match the font table in formatFor. fontKinds stays last, since it serves as the
// count that sizes the tables.
enum FontKind : quint8 { bodyFont, boldFont, italicFont, codeFont, h1Font, h2Font, h3Font, fontKinds };

constexpr qreal kCodeBackgroundAlpha = 0.1;

// What one character looks like, as indices; formats are made once per run from these.
struct CharLook {
    quint8 font = bodyFont;
    bool marker = false;
    bool background = false;
    bool operator==(const CharLook &other) const
    {
        return font == other.font && marker == other.marker && background == other.background;
    }
};

// Attributes added one kind at a time, so a later step overrides only what it sets.
class LineLooks
{
public:
    explicit LineLooks(int length)
        : m_looks(length)
    {
    }

    void setFont(int start, int length, FontKind font)
    {
        // The range is cut to the line at both ends, so a start or length beyond it writes nothing
        // outside the vector.
        for (int i = clampStart(start); i < clampEnd(start, length); ++i)
            m_looks[i].font = font;
    }
    void setMarker(int start, int length)
    {
        // Only the flag changes, so the asterisks of a bold span stay in the bold font and are
        // merely dimmed.
        for (int i = clampStart(start); i < clampEnd(start, length); ++i)
            m_looks[i].marker = true;
    }
    void setBackground(int start, int length)
    {
        for (int i = clampStart(start); i < clampEnd(start, length); ++i)
            m_looks[i].background = true;
    }

    template<class Apply> void forEachRun(Apply &&apply) const
    {
        int start = 0;
        for (int i = 1; i <= m_looks.size(); ++i) {
            // Reaching the end closes the last run, and testing that first keeps m_looks[i] in
            // range. For "# ab" the marker flag covers two characters, giving the runs (0, 2) and
            // (2, 2). An empty line gives no run.
            if (i == m_looks.size() || !(m_looks[i] == m_looks[start])) {
                apply(start, i - start, m_looks[start]);
                start = i;
            }
        }
    }

private:
    int clampStart(int start) const { return std::max(0, start); }
    int clampEnd(int start, int length) const { return std::min(int(m_looks.size()), start + length); }

    QVector<CharLook> m_looks;
};

} // namespace

MarkdownSourceStyle MarkdownSourceStyle::make(qreal baseFontSize, const QPalette &palette)
{
    const qreal size = baseFontSize * design::DesignScale::shared().textSizeScale();
    const auto font = [](qreal points, QFont::Weight weight, bool monospaced = false) {
        return design::designFont(points, weight, false, monospaced);
    };
    const design::DesignColors colors = design::DesignColors::resolve(palette);
    MarkdownSourceStyle style;
    style.body = font(size, QFont::Normal);
    style.bold = font(size, QFont::DemiBold);
    style.italic = style.body;
    style.italic.setItalic(true);
    style.code = font(size - 1, QFont::Normal, true);
    style.h1 = font(size + 4, QFont::Bold);
    style.h2 = font(size + 2, QFont::Bold);
    style.h3 = font(size + 1, QFont::DemiBold);
    style.text = colors.primary;
    style.marker = colors.tertiary;
    style.codeBackground = design::withAlpha(colors.quaternary, kCodeBackgroundAlpha);
    return style;
}

MarkdownStyler::MarkdownStyler(QTextDocument *document)
    : IncrementalBlockStyler(document)
{
}

void MarkdownStyler::setStyle(const MarkdownSourceStyle &style)
{
    m_style = style;
    // Four slots per font, one for each mix of marker and background, 28 in all. Both tables are
    // empty before the first setStyle, so that call must come before a block is styled. They are
    // reset ahead of restyleAll so that no format of the old style is reused.
    m_formats = QVector<QTextCharFormat>(fontKinds * 4);
    m_formatMade = QVector<bool>(fontKinds * 4, false);
    restyleAll();
}

const QTextCharFormat &MarkdownStyler::formatFor(quint8 font, bool marker, bool background)
{
    // Code font (3) with a background gives 3 * 4 + 1 = 13; an italic marker gives 2 * 4 + 2 = 10.
    // The highest index is 27, for an h3 marker with a background.
    const int index = font * 4 + (marker ? 2 : 0) + (background ? 1 : 0);
    if (!m_formatMade[index]) {
        const QFont *fonts[fontKinds] = { &m_style.body, &m_style.bold, &m_style.italic, &m_style.code,
                                          &m_style.h1,   &m_style.h2,   &m_style.h3 };
        QTextCharFormat format;
        format.setFont(*fonts[font]);
        format.setForeground(marker ? m_style.marker : m_style.text);
        if (background)
            format.setBackground(m_style.codeBackground);
        m_formats[index] = format;
        m_formatMade[index] = true;
    }
    return m_formats[index];
}

MarkdownStyler::BlockResult MarkdownStyler::styleBlock(const QTextBlock &block)
{
    static const QRegularExpression numberMarker(QStringLiteral("^\\d+\\.\\s"));
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    // The look-arounds accept only an asterisk with no other beside it, so "*b*" matches while
    // "**b**" is left to the bold expression.
    static const QRegularExpression italic(QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));

    const QString text = block.text();
    const int n = int(text.size());
    LineLooks looks(n);

    const QTextBlock previous = block.previous();
    // The first block has no predecessor and so starts outside a fence.
    const bool wasInside = previous.isValid() && previous.userState() == insideFence;
    int state = outsideFence;
    // A piece of a long line starts no line: the fence state runs through it, no line marker.
    const bool continues = ui::LongLineBlocks::continuesLine(block);
    bool prose = false;
    if (continues) {
        state = wasInside ? insideFence : outsideFence;
        if (wasInside) {
            looks.setFont(0, n, codeFont);
            looks.setBackground(0, n);
        } else {
            prose = true;
        }
    } else if (text.startsWith(QLatin1String("```"))) {
        looks.setFont(0, n, codeFont);
        looks.setMarker(0, n);
        // A line starting with three backticks flips the state, whatever follows them. The fence
        // line itself is dimmed as a whole and gets no background.
        state = wasInside ? outsideFence : insideFence;
    } else if (wasInside) {
        looks.setFont(0, n, codeFont);
        looks.setBackground(0, n);
        state = insideFence;
    } else {
        prose = true;
    }
    if (prose && !continues) {
        // The space after the hashes is part of each test, so "### x" cannot pass as a level two
        // heading.
        if (text.startsWith(QLatin1String("### "))) {
            looks.setFont(0, n, h3Font);
            looks.setMarker(0, 4);
        } else if (text.startsWith(QLatin1String("## "))) {
            looks.setFont(0, n, h2Font);
            looks.setMarker(0, 3);
        } else if (text.startsWith(QLatin1String("# "))) {
            looks.setFont(0, n, h1Font);
            looks.setMarker(0, 2);
        }
        if (text.startsWith(QLatin1String("- ")) || text.startsWith(QLatin1String("* ")))
            looks.setMarker(0, 2);
        // For "12. x" the match ends at 4, so the digits, the dot and the space are dimmed.
        if (const auto match = numberMarker.match(text); match.hasMatch())
            looks.setMarker(0, match.capturedEnd());
    }
    if (prose) {
        const auto span = [&](const QRegularExpression &expression, FontKind font, QChar lead) {
            // A plain search for the lead character spares most lines the regular expression.
            if (!text.contains(lead))
                return;
            auto matches = expression.globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                const int start = match.capturedStart();
                const int end = match.capturedEnd();
                looks.setFont(start, end - start, font);
                // For "**ab**" the match is 0 to 6 and the group 2 to 4, so 0 to 2 and 4 to 6
                // become markers.
                looks.setMarker(start, match.capturedStart(1) - start);
                looks.setMarker(match.capturedEnd(1), end - match.capturedEnd(1));
            }
        };
        span(bold, boldFont, QLatin1Char('*'));
        span(italic, italicFont, QLatin1Char('*'));
        // Code comes last so that its font wins where spans overlap. Marker flags set by the
        // earlier passes remain.
        span(code, codeFont, QLatin1Char('`'));
    }
    // Compared before the new state is stored, or a change would never be reported.
    const bool stateChanged = block.userState() != state;
    // The copy is a handle to the same block, needed because setUserState is not const.
    QTextBlock(block).setUserState(state);

    QVector<QTextLayout::FormatRange> ranges;
    looks.forEachRun([&](int start, int length, const CharLook &look) {
        ranges.append({ start, length, formatFor(look.font, look.marker, look.background) });
    });
    return { applyFormats(block, ranges), stateChanged };
}

void applyMarkdownStyling(QTextEdit *textView, qreal baseFontSize)
{
    QTextDocument *document = textView ? textView->document() : nullptr;
    if (!document)
        return;
    const MarkdownSourceStyle style = MarkdownSourceStyle::make(baseFontSize, textView->palette());
    // The default font gives empty lines and the caret the body size; it is no edit.
    document->setDefaultFont(style.body);
    // An existing styler is reused, so repeated calls do not leave several working on one
    // document.
    auto *styler = document->findChild<MarkdownStyler *>(QString(), Qt::FindDirectChildrenOnly);
    if (!styler)
        styler = new MarkdownStyler(document);
    styler->setStyle(style);
}

} // namespace corvane::transcript
