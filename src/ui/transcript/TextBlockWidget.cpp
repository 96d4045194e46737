/*
 * Lays out, measures, paints and hit-tests styled text as a column of stacked pieces, each holding
 * its lines in one or more runs. A change goes through textChanged, which drops the pieces it
 * touches, and wrapTo rebuilds them the next time a height, paint or pointer position asks.
 * Without deferred layout wrapTo shapes the new pieces at once; with it cutTo gives them
 * remembered or estimated heights, and settle or laidOut shapes them later through measurePiece.
 * Lines away from the screen are let go while piece heights stay. Counters, remembered cuts and
 * heights, font advances and the set of widgets holding lines are shared by all widgets.
 */
#include "ui/transcript/TextBlockWidget.h"

#include "platform/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>

namespace corvane::transcript {

namespace {

// Counts the characters each layout pass reads, look-ahead and repeated passes included, so it can
// exceed the length of the texts.
qint64 g_totalWrapped = 0;
// Counts the characters cut and hashed for deferred layout; a text whose cuts are remembered adds
// nothing.
qint64 g_charactersCut = 0;

// A piece's layout reads this far past its first pieceLength characters: enough for the line
// that crosses that mark and the one after it at any width.
constexpr int kPieceLookahead = 2048;
// Pieces this far above or below the part on screen keep their layout, so a small scroll
// lays nothing out again.
constexpr int kKeepMargin = 600;

// QTextLayout breaks lines only at the Unicode line separator; it has the same length as "\n",
// so positions stay the text's own.
QString layoutString(QStringView text)
{
    QString out = text.toString();
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

// The formats of [from, to), relative to from. Ranges are sorted and never overlap.
QVector<QTextLayout::FormatRange> formatsIn(const StyledText &text, int from, int to,
                                            const design::DesignColors &colors)
{
    const QVector<FormatRange> &ranges = text.ranges();
    // Finds the first range that ends after `from`. With ranges [0, 5) and [5, 9) and from = 5,
    // the first is skipped because it ends exactly there.
    auto it
        = std::upper_bound(ranges.begin(), ranges.end(), from, [](int position, const FormatRange &range) {
              return position < range.start + range.length;
          });
    QVector<QTextLayout::FormatRange> out;
    for (; it != ranges.end() && it->start < to; ++it) {
        // Clips the range to the window and shifts it: [3, 10) seen through [5, 8) becomes start
        // 0, length 3. Colours are resolved here, so a layout holds the colours of the theme it
        // was made in.
        const int start = std::max(it->start, from);
        const int end = std::min(it->start + it->length, to);
        if (end > start)
            out.append({ start - from, end - start, it->format.charFormat(colors) });
    }
    return out;
}

// Lays out the lines from `start` on. Split, it stops after the first line that ends
// pieceLength characters in and reads only a little past it; the piece is settled when text
// follows its last line, so that line's break is decided.
TextBlockWidget::Piece layoutPiece(const StyledText &text, int start, const QFont &defaultFont,
                                   const design::DesignColors &colors, Qt::Alignment alignment, qreal width,
                                   bool wrap, bool split, int stop = -1)
{
    // A `stop` ends the text early. Deferred pieces pass their textEnd, which can leave out a
    // closing line feed; laid out, that feed would add an empty line at the bottom of the piece.
    const int length = stop >= 0 ? stop : text.length();
    int readEnd = split ? std::min(length, start + TextBlockWidget::pieceLength + kPieceLookahead) : length;
    // Runs twice at most: the second pass reads to the end of the text, so the condition for
    // another one no longer holds.
    for (;;) {
        TextBlockWidget::Piece piece;
        piece.start = start;
        piece.readEnd = readEnd;
        auto owned = std::make_unique<QTextLayout>();
        QTextLayout &layout = *owned;
        layout.setText(layoutString(QStringView(text.text()).mid(start, readEnd - start)));
        layout.setFont(defaultFont);
        layout.setFormats(formatsIn(text, start, readEnd, colors));
        QTextOption option(alignment);
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        // Keeps the shaped glyphs after endLayout, so repeated paints and hit tests don't shape
        // the text again.
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal y = 0;
        int end = start;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width is at least 1, so a widget with no width yet still gets lines. Without
            // wrapping a line is offered more columns than there are characters, so it ends at a
            // line separator or the end of the text.
            if (wrap)
                line.setLineWidth(std::max<qreal>(1, width));
            else
                line.setNumColumns(readEnd - start + 1);
            line.setPosition(QPointF(0, y));
            y += line.height();
            end = start + line.textStart() + line.textLength();
            // A line that reaches readEnd doesn't end the piece: it may have stopped there only
            // because the reading did, and more text could move its break.
            if (split && end >= start + TextBlockWidget::pieceLength && end < readEnd)
                break;
        }
        layout.endLayout();
        g_totalWrapped += readEnd - start;
        piece.runs.push_back({ start, layout.lineCount(), 0, std::move(owned) });
        piece.end = end;
        piece.height = y;
        piece.settled = split && end >= start + TextBlockWidget::pieceLength && end < readEnd;
        // A line longer than the look-ahead: read the rest whole.
        if (split && !piece.settled && readEnd < length) {
            readEnd = length;
            continue;
        }
        return piece;
    }
}

// A maxLines of 0 or less counts every line. Taking off 0.001 before rounding up absorbs floating
// point noise: 34.0004 gives 34, while 34.2 still gives 35.
int heightOfLines(const QTextLayout &layout, int maxLines)
{
    const int count = maxLines > 0 ? std::min(maxLines, layout.lineCount()) : layout.lineCount();
    qreal height = 0;
    for (int i = 0; i < count; ++i)
        height += layout.lineAt(i).height();
    return int(std::ceil(height - 0.001));
}

// The height of a run's lines that show, and one past its last character.
qreal runHeight(const TextBlockWidget::Run &run)
{
    if (run.lines == 0)
        return 0;
    // `lines` can be smaller than the layout's own line count once carryLines has shortened the
    // run, so the last line that shows is looked up through it.
    const QTextLine last = run.layout->lineAt(run.lines - 1);
    return last.y() + last.height();
}

// The run holding `y` below its piece's top: the last starting at or above it.
const TextBlockWidget::Run &runAt(const TextBlockWidget::Piece &piece, qreal y)
{
    // The search starts at the second run, so stepping back one is valid for any y; the piece must
    // have a run. With tops 0, 34 and 85, y = 50 finds the run at 34, and y = 34 finds it too.
    const auto it = std::upper_bound(piece.runs.begin() + 1, piece.runs.end(), y,
                                     [](qreal value, const TextBlockWidget::Run &run) { return value < run.top; });
    return *(it - 1);
}

int runEnd(const TextBlockWidget::Run &run)
{
    if (run.lines == 0)
        return run.start;
    // The line's positions count from the run's start, so that is added to get a position in the
    // whole text.
    const QTextLine last = run.layout->lineAt(run.lines - 1);
    return run.start + last.textStart() + last.textLength();
}

// How many leading characters two texts share with the same formats.
int sharedPrefix(const StyledText &a, const StyledText &b)
{
    const QString &x = a.text();
    const QString &y = b.text();
    int same = int(std::min(x.size(), y.size()));
    // Text that grew at its end passes this one comparison and skips the walk character by
    // character.
    if (QStringView(x).left(same) != QStringView(y).left(same)) {
        int i = 0;
        while (i < same && x.at(i) == y.at(i))
            ++i;
        same = i;
    }
    const QVector<FormatRange> &r = a.ranges();
    const QVector<FormatRange> &s = b.ranges();
    int i = 0;
    // Ranges are compared in pairs, and the first difference limits what is shared. Starts 5 and 7
    // share up to 5; equal starts of 4 with lengths 6 and 9 share up to 10.
    for (; i < r.size() && i < s.size(); ++i) {
        if (r[i].start != s[i].start || r[i].format != s[i].format)
            return std::min(same, std::min(r[i].start, s[i].start));
        if (r[i].length != s[i].length)
            return std::min(same, r[i].start + std::min(r[i].length, s[i].length));
    }
    // When one list has run out, the next range of the other begins a difference; when both have,
    // only the text lengths limit.
    const int nextA = i < r.size() ? r[i].start : int(x.size());
    const int nextB = i < s.size() ? s[i].start : int(y.size());
    return std::min({ same, nextA, nextB });
}

// Widgets holding line layouts: after a paint, those no longer on screen let go of them.
QSet<const TextBlockWidget *> &holdingLayouts()
{
    // Holds plain pointers, so the destructor must take its widget out before the sweep can meet
    // it.
    static QSet<const TextBlockWidget *> widgets;
    return widgets;
}

void scheduleSweep()
{
    // Many widgets painted in one pass share a single sweep, which runs when control returns to
    // the event loop.
    static bool scheduled = false;
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, qApp, [] {
        // Cleared first, so a paint that follows can schedule the next sweep.
        scheduled = false;
        // A copy, because dropLayouts removes the widget from the shared set while this loop runs.
        const QSet<const TextBlockWidget *> widgets = holdingLayouts();
        for (const TextBlockWidget *widget : widgets) {
            if (!widget->isVisible() || widget->visibleRegion().isEmpty())
                widget->dropLayouts();
        }
    });
}


// --- deferred layout ---

// Where a deferred piece starting at a line start ends: at the first line feed past pieceLength
// characters; else, when the next deferredRunLength characters are all there, at the last line
// feed before that mark, or (one line running through them all) after the last space in them.
struct PieceCut {
    // Where the next piece starts, after the line feed if the cut is at one.
    int end = 0;
    // Where this piece's own text ends; a line feed it was cut at is left out.
    int textEnd = 0;
    // How far the text was looked at to choose the cut. A change at or after this position can't
    // move it, which is what textChanged compares.
    int readEnd = 0;
    // False for the last piece, which reaches the end of the text and is cut again when the text
    // grows.
    bool settled = false;
};

PieceCut pieceCutAfter(const QString &text, int start)
{
    const int length = int(text.size());
    const int window = std::min(length, start + TextBlockWidget::deferredRunLength);
    const int from = start + TextBlockWidget::pieceLength;
    if (from < window) {
        const qsizetype feed = QStringView(text).mid(from, window - from).indexOf(QLatin1Char('\n'));
        // Nothing past the feed matters to this cut, so readEnd stops right after it. With start 0
        // and a feed 10 characters past the mark, textEnd is pieceLength + 10, and end and readEnd
        // are one more.
        if (feed >= 0) {
            const int at = from + int(feed);
            return { at + 1, at, at + 1, true };
        }
    }
    // The rest is the last piece, which also ends the callers' loops. When the previous piece was
    // cut at a feed closing the text, this piece is empty and stands for the blank line after that
    // feed.
    if (start + TextBlockWidget::deferredRunLength >= length)
        return { length, length, length, false };
    // Moves the long line into a piece of its own. The search begins after the first character, so
    // a feed at `start` can't produce an empty piece. readEnd is the whole window, because the
    // choice rests on there being no feed from the mark to its end.
    const qsizetype feed = QStringView(text).mid(start + 1, from - start - 1).lastIndexOf(QLatin1Char('\n'));
    if (feed >= 0) {
        const int at = start + 1 + int(feed);
        return { at + 1, at, window, true };
    }
    // One line fills the window, so it is broken by force and the next piece begins on a new line
    // on screen. The space stays with this piece.
    const qsizetype space = QStringView(text).mid(from, window - from).lastIndexOf(QLatin1Char(' '));
    int cut = space >= 0 ? from + int(space) + 1 : window;
    // Without a space the cut falls at the window's end; it moves back one when it would part the
    // two halves of a surrogate pair.
    if (space < 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return { cut, cut, window, true };
}

uint pieceFontHash(const QFont &font)
{
    // Sizes are taken in 64ths of a point, so 10.5 gives 672 and differs from 10. A font set in
    // pixels reports its point size as -1, so the pixel size is hashed as well.
    uint h = qHash(font.family());
    h = 31 * h + uint(qRound(font.pointSizeF() * 64));
    h = 31 * h + uint(font.pixelSize());
    h = 31 * h + uint(font.weight());
    return 31 * h + (font.italic() ? 1u : 0u) + (font.fixedPitch() ? 2u : 0u);
}

// The text of [start, end) and the fonts of its runs: what its height depends on at a width.
uint pieceHash(const StyledText &text, int start, int end)
{
    uint h = qHash(QStringView(text.text()).mid(start, end - start));
    const QVector<FormatRange> &ranges = text.ranges();
    auto it = std::upper_bound(ranges.begin(), ranges.end(), start, [](int position, const FormatRange &range) {
        return position < range.start + range.length;
    });
    // Positions count from the piece's start, so the same passage elsewhere hashes alike: [100,
    // 120) in a piece starting at 90 adds 10 and 20. Colours and links are left out, so a
    // recoloured text still finds its height.
    for (; it != ranges.end() && it->start < end; ++it) {
        h = 31 * h + uint(std::max(it->start, start) - start);
        h = 31 * h + uint(std::min(it->start + it->length, end) - std::max(it->start, start));
        h = 31 * h + pieceFontHash(it->format.font);
    }
    return h;
}

// Where a long text is cut and each piece's hash hold at every width: a text shown at one width
// after another (a pane opening beside it) is cut and hashed once. An entry holds its text, so
// the text's data names it while the entry lasts.
struct KnownCut {
    PieceCut cut;
    uint hash = 0;
};

struct KnownCuts {
    StyledText text;
    std::vector<KnownCut> cuts;
};

// Shorter texts are cut afresh each time, and so are those over 1048576 characters. Each entry
// keeps its text alive, so the length limit and the entry count bound what is held.
constexpr int kShortestKnownCut = 4 * TextBlockWidget::pieceLength;
constexpr int kLongestKnownCut = 1 << 20;
constexpr size_t kKnownCutTexts = 4;

std::deque<KnownCuts> &knownCutTexts()
{
    static std::deque<KnownCuts> known;
    return known;
}

bool sameText(const StyledText &a, const StyledText &b)
{
    // Compares where the data lies and not the characters, so it takes the same time at any
    // length. Copies sharing their data match; an equal text built separately doesn't and is cut
    // again.
    return a.text().constData() == b.text().constData() && a.text().size() == b.text().size()
        && a.ranges().constData() == b.ranges().constData() && a.ranges().size() == b.ranges().size();
}

// The cuts of the whole text and their hashes, made now or remembered.
const std::vector<KnownCut> &knownCuts(const StyledText &styled)
{
    std::deque<KnownCuts> &known = knownCutTexts();
    for (const KnownCuts &entry : known)
        if (sameText(entry.text, styled))
            return entry.cuts;
    KnownCuts entry { styled, {} };
    g_charactersCut += styled.length();
    // Cuts are stored in order from the start of the text, so an index into them matches a piece
    // only when the text is cut from its beginning.
    for (int start = 0;;) {
        const PieceCut cut = pieceCutAfter(styled.text(), start);
        entry.cuts.push_back({ cut, pieceHash(styled, start, cut.textEnd) });
        if (!cut.settled)
            break;
        start = cut.end;
    }
    known.push_back(std::move(entry));
    // The oldest entry goes first. Adding at the back and removing at the front of a deque leaves
    // the other entries in place, so the reference returned stands until its own entry is dropped.
    if (known.size() > kKnownCutTexts)
        known.pop_front();
    return known.back().cuts;
}

// Heights of deferred pieces laid out before, by text, default font and width: a text shown again
// (another chat and back, a row made again) counts with them instead of estimates.
struct PieceHeightKey {
    uint hash = 0;
    int length = 0;
    uint font = 0;
    // Widths are cut down to whole pixels by the callers, so fractional widths within one pixel
    // share an entry.
    int width = 0;
    bool operator==(const PieceHeightKey &other) const
    {
        return hash == other.hash && length == other.length && font == other.font && width == other.width;
    }
};

// QHash finds this overload through the key's type, so it has to stay in the same namespace as
// PieceHeightKey.
uint qHash(const PieceHeightKey &key, uint seed = 0)
{
    return seed ^ (key.hash + 31 * (uint(key.length) + 31 * (key.font + 31 * uint(key.width))));
}

struct RememberedPieceHeights {
    static constexpr int capacity = 1 << 16;
    QHash<PieceHeightKey, qreal> heights;
    // The keys in the order they were first added, each once; the front is the next to be dropped.
    std::deque<PieceHeightKey> order;
};

RememberedPieceHeights &rememberedPieceHeights()
{
    static RememberedPieceHeights memory;
    return memory;
}

void rememberPieceHeight(const PieceHeightKey &key, qreal height)
{
    RememberedPieceHeights &memory = rememberedPieceHeights();
    // A known key gets its new height but keeps its place in the order. This keeps the queue and
    // the table the same size, which the trimming below relies on.
    if (!memory.heights.contains(key))
        memory.order.push_back(key);
    memory.heights.insert(key, height);
    while (memory.heights.size() > RememberedPieceHeights::capacity && !memory.order.empty()) {
        memory.heights.remove(memory.order.front());
        memory.order.pop_front();
    }
}

// Lines of [start, end) at a width from the average advance of the text's first characters: each
// line feed starts a line, and a line of n characters takes n × advance / width lines.
qreal estimatedPieceHeight(QStringView text, qreal advance, qreal lineHeight, qreal width)
{
    qreal lines = 0;
    // Width 100 and advance 7 give 14 characters a line. A line of 30 then counts as 3, and the
    // empty one after its feed as 1; at a line height of 17 that makes 68. The advance must be
    // above zero, which estimateMetrics sees to.
    const qreal perLine = std::max<qreal>(1, std::floor(std::max<qreal>(1, width) / advance));
    for (qsizetype at = 0;;) {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
        const qsizetype chars = (feed < 0 ? text.size() : feed) - at;
        lines += std::max<qreal>(1, std::ceil(qreal(chars) / perLine));
        if (feed < 0)
            break;
        at = feed + 1;
    }
    return lines * lineHeight;
}

// The average advance and line height an estimate counts with: from the text's first characters
// in its font, so a text is estimated alike with or without a view. Each character's advance is
// remembered per font: an estimate shapes no text.
struct EstimateMetrics {
    qreal advance = 7;
    qreal lineHeight = 17;
};

struct FontAdvances {
    // Must be declared before lineHeight and average: members are initialised in the order of
    // declaration, and both read it.
    QFontMetricsF metrics;
    qreal lineHeight = 17;
    qreal average = 7;
    // A negative entry means the character hasn't been measured yet; a measured advance of 0
    // counts as known.
    std::array<qreal, 256> latin1;
    QHash<char16_t, qreal> advances;
    explicit FontAdvances(const QFont &font)
        : metrics(font)
        , lineHeight(metrics.ascent() + metrics.descent())
        , average(std::max<qreal>(1, metrics.averageCharWidth()))
    {
        latin1.fill(-1);
    }
    // Codes below 256 are looked up in the array, the others in the hash. It works on single
    // UTF-16 units, so each half of a surrogate pair is measured by itself.
    qreal advance(QChar c)
    {
        if (c.unicode() < latin1.size()) {
            qreal &known = latin1[c.unicode()];
            if (known < 0)
                known = metrics.horizontalAdvance(c);
            return known;
        }
        auto found = advances.constFind(c.unicode());
        if (found == advances.constEnd())
            found = advances.insert(c.unicode(), metrics.horizontalAdvance(c));
        return *found;
    }
};

FontAdvances &advancesOf(const QFont &font)
{
    static std::map<QString, std::unique_ptr<FontAdvances>> fonts;
    // Most calls in a row ask for the same font; comparing it costs less than its key.
    static QFont last;
    static FontAdvances *lastAdvances = nullptr;
    if (lastAdvances && font == last && font.resolve() == last.resolve())
        return *lastAdvances;
    // Fonts with equal keys share one table. Entries stay for the run and are held by pointer, so
    // lastAdvances remains valid as the map grows.
    std::unique_ptr<FontAdvances> &slot = fonts[font.key()];
    if (!slot)
        slot = std::make_unique<FontAdvances>(font);
    last = font;
    lastAdvances = slot.get();
    return *slot;
}

// The hash of a font's key, which costs more to build than a comparison with the last font.
uint fontKeyHash(const QFont &font)
{
    static QFont last;
    static uint lastHash = 0;
    // Needed because the first font asked for may equal the default-made `last`, whose hash hasn't
    // been taken yet.
    static bool known = false;
    if (!known || font != last || font.resolve() != last.resolve()) {
        last = font;
        lastHash = qHash(font.key());
        known = true;
    }
    return lastHash;
}

EstimateMetrics estimateMetrics(const QFont &font, QStringView text)
{
    FontAdvances &fontAdvances = advancesOf(font);
    EstimateMetrics m;
    m.lineHeight = fontAdvances.lineHeight;
    const QStringView sample = text.left(256);
    if (sample.isEmpty()) {
        m.advance = fontAdvances.average;
        return m;
    }
    qreal total = 0;
    // A line feed is measured as a space, since it takes no width of its own in a line.
    for (const QChar c : sample)
        total += fontAdvances.advance(c == QLatin1Char('\n') ? QChar(QLatin1Char(' ')) : c);
    // At least 1, so a sample of zero-width characters can't lead to a division by zero in the
    // estimate.
    m.advance = std::max<qreal>(1, total / sample.size());
    return m;
}

} // namespace

TextBlockWidget::TextBlockWidget(QWidget *parent)
    : QWidget(parent)
    , m_defaultFont(font())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes parent layouts ask heightForWidth instead of taking the hint's height as it is.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSelectable(true);
}

TextBlockWidget::~TextBlockWidget()
{
    holdingLayouts().remove(this);
}

void TextBlockWidget::setStyledText(const StyledText &text)
{
    // Both lengths and the number of ranges must match before the call is ignored. "Hello" growing
    // to "Hello world" keeps 5, which is the old length but not the new one, so it goes on.
    const int kept = sharedPrefix(m_text, text);
    if (kept == m_text.length() && kept == text.length() && m_text.ranges().size() == text.ranges().size())
        return;
    m_text = text;
    // The old selection's positions may point at other characters now.
    m_anchor = m_cursor = 0;
    textChanged(kept);
}

void TextBlockWidget::setText(const QString &text, const QFont &font, const StyleColor &color)
{
    setStyledText(StyledText(text, TextFormat { font, color, std::nullopt, false, {} }));
}

void TextBlockWidget::setDefaultFormat(const QFont &font, const StyleColor &color)
{
    if (font == m_defaultFont && color == m_defaultColor)
        return;
    m_defaultFont = font;
    m_defaultColor = color;
    textChanged();
}

void TextBlockWidget::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    // The alignment is built into the laid out lines, so they have to be made again.
    m_alignment = alignment;
    textChanged();
}

void TextBlockWidget::setMaximumLines(int lines, Qt::TextElideMode elide)
{
    if (lines == m_maxLines && elide == m_elide)
        return;
    // Zero means no limit, and negative counts are treated the same.
    m_maxLines = std::max(0, lines);
    m_elide = elide;
    textChanged();
}

// A text that can't be selected gets no mouse events at all, so its links don't react to clicks
// either.
void TextBlockWidget::setSelectable(bool selectable)
{
    m_selectable = selectable;
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    // Headers that toggle on a click let the click through to their row.
    setAttribute(Qt::WA_TransparentForMouseEvents, !selectable);
    if (!selectable)
        clearSelection();
}

void TextBlockWidget::textChanged(int kept)
{
    std::vector<Piece> &pieces = m_wrap.pieces;
    // Lines carried from a change not laid out yet stand while this one is after them.
    if (m_carried.start >= 0)
        m_carried = carryLines(m_carried.start, m_carried.runs, kept);
    // Pieces go from the end until one is settled and was decided by characters that still stand.
    // With pieces read up to 5000, 9000 and 12000 and 9500 kept, only the last goes. Lines are
    // carried only from a piece whose predecessor stays, since otherwise the next cut may not
    // start where they do.
    while (!pieces.empty() && !(pieces.back().settled && pieces.back().readEnd <= kept)) {
        // A streamed text grows at its end: the lines before the growth are laid out once.
        if (defers() && (pieces.size() == 1 || (pieces.end()[-2].settled && pieces.end()[-2].readEnd <= kept)))
            m_carried = carryLines(pieces.back().start, pieces.back().runs, kept);
        pieces.pop_back();
    }
    // Nothing is laid out here; the next wrapTo carries on after the pieces that are left.
    m_wrap.upToDate = false;
    m_cachedHeights[0] = m_cachedHeights[1] = CachedHeight();
    m_naturalWidth = -1;
    // Tells the parent layout that the size hints may have changed; update alone would only
    // repaint at the old size.
    updateGeometry();
    update();
}

TextBlockWidget::Carried TextBlockWidget::carryLines(int start, std::vector<Run> &runs, int kept)
{
    // A line's break is decided by the text up to the end of the line after it: the lines whose
    // next line ends before the change stay.
    int lines = 0;
    int decidedBy = 0;
    bool first = true;
    for (const Run &run : runs) {
        for (int i = 0; i < run.lines; ++i) {
            const QTextLine line = run.layout->lineAt(i);
            // With lines ending at 40, 80 and 120 and 100 characters kept, the line ending at 80
            // confirms the first one and 120 lies past the change. One line stays, decided by 80.
            // The last line of all has none after it, so it is always laid out again.
            const int end = run.start + line.textStart() + line.textLength();
            if (!first && end > kept)
                break;
            if (!first) {
                ++lines;
                decidedBy = end;
            }
            first = false;
        }
    }
    Carried carried;
    if (lines == 0)
        return carried;
    carried.start = start;
    carried.decidedBy = decidedBy;
    // The runs are moved out, so the caller must drop or replace what it passed in.
    for (Run &run : runs) {
        if (lines <= 0)
            break;
        const int take = std::min(lines, run.lines);
        lines -= take;
        // The layout still contains the lines after these; this count is what hides them, and
        // paintEvent clips by it.
        run.lines = take;
        carried.runs.push_back(std::move(run));
    }
    return carried;
}

void TextBlockWidget::setDeferredLayout(bool deferred)
{
    if (deferred == m_deferred)
        return;
    m_deferred = deferred;
    // Pieces made in one mode have other cuts and heights than in the other, so none are carried
    // over.
    dropLayouts();
    m_wrap.pieces.clear();
    textChanged();
}

// Brings the pieces up to date for a width and must run before they are read. It leaves at least
// one piece, even for an empty text, so callers use front and back without a check.
void TextBlockWidget::wrapTo(qreal width) const
{
    const design::DesignColors colors = design::DesignColors::of(this);
    // Line breaks depend on the width and the layouts' colours on the theme, so a change of either
    // discards everything, carried lines included.
    if (m_wrap.width != width || m_wrap.dark != colors.dark) {
        m_wrap.pieces.clear();
        m_carried = Carried();
        m_wrap.width = width;
        m_wrap.dark = colors.dark;
        m_wrap.upToDate = false;
    }
    if (m_wrap.upToDate)
        return;
    if (defers()) {
        cutTo(width);
        return;
    }
    std::vector<Piece> &pieces = m_wrap.pieces;
    // Only the last piece can be unsettled; it is laid out again with the text as it is now.
    if (!pieces.empty() && !pieces.back().settled)
        pieces.pop_back();
    const bool split = splitsIntoPieces();
    do {
        // Continues after the settled pieces that survived the last change, so a growing text lays
        // out only its end.
        const int start = pieces.empty() ? 0 : pieces.back().end;
        const qreal top = pieces.empty() ? 0 : pieces.back().top + pieces.back().height;
        Piece piece
            = layoutPiece(m_text, start, m_defaultFont, colors, m_alignment, width, !elidesOneLine(), split);
        m_charactersWrapped += piece.end - piece.start;
        piece.top = top;
        pieces.push_back(std::move(piece));
    } while (pieces.back().settled);
    m_wrap.upToDate = true;
    // A long text measured in full keeps its heights, but only the lines near the screen.
    trimLayouts();
}

void TextBlockWidget::cutTo(qreal width) const
{
    std::vector<Piece> &pieces = m_wrap.pieces;
    if (!pieces.empty() && !pieces.back().settled) {
        if (m_carried.start < 0)
            m_carried = carryLines(pieces.back().start, pieces.back().runs, int(m_text.length()));
        pieces.pop_back();
    }
    // The index of the first piece cut anew, the only one that can start where the carried lines
    // do.
    const size_t cut = pieces.size();
    cutPieces(m_text, m_defaultFont, width, pieces);
    // The piece cut again from where the carried lines start takes them when it holds the
    // lines that decided their breaks.
    if (m_carried.start >= 0 && cut < pieces.size() && pieces[cut].start == m_carried.start
        && pieces[cut].textEnd >= m_carried.decidedBy) {
        // The carried lines become the piece's first run, and `partial` tells measurePiece to lay
        // out just what follows them.
        pieces[cut].runs = std::move(m_carried.runs);
        pieces[cut].partial = true;
    }
    // Lines not taken over fit no later cut, so they are let go.
    m_carried = Carried();
    m_wrap.upToDate = true;
    trimLayouts();
}

void TextBlockWidget::cutPieces(const StyledText &styled, const QFont &defaultFont, qreal width,
                                std::vector<Piece> &pieces)
{
    const QString &text = styled.text();
    // The look of the text's first run: code measures in its own font.
    const auto first = styled.formatAt(0);
    const EstimateMetrics metrics = estimateMetrics(first ? first->font : defaultFont, text);
    const uint font = fontKeyHash(defaultFont);
    int start = pieces.empty() ? 0 : pieces.back().end;
    qreal top = pieces.empty() ? 0 : pieces.back().top + pieces.back().height;
    // A long text cut whole: its cuts stand at every width.
    const bool whole = pieces.empty() && text.size() >= kShortestKnownCut && text.size() <= kLongestKnownCut;
    // The pointer stays good through the loop, as nothing in it calls knownCuts again.
    const std::vector<KnownCut> *known = whole ? &knownCuts(styled) : nullptr;
    for (size_t index = 0;; ++index) {
        const PieceCut cut = known ? (*known)[index].cut : pieceCutAfter(text, start);
        if (!known)
            g_charactersCut += cut.textEnd - start;
        Piece piece;
        piece.start = start;
        piece.end = cut.end;
        piece.textEnd = cut.textEnd;
        piece.readEnd = cut.readEnd;
        piece.settled = cut.settled;
        piece.hash = known ? (*known)[index].hash : pieceHash(styled, start, cut.textEnd);
        piece.top = top;
        const PieceHeightKey key { piece.hash, cut.textEnd - start, font, int(width) };
        const auto found = rememberedPieceHeights().heights.constFind(key);
        // A remembered height makes the piece exact without any layout, so settle passes over it.
        piece.exact = found != rememberedPieceHeights().heights.constEnd();
        piece.height = piece.exact ? *found
                                   : estimatedPieceHeight(QStringView(text).mid(start, cut.textEnd - start),
                                                          metrics.advance, metrics.lineHeight, width);
        top += piece.height;
        start = cut.end;
        pieces.push_back(std::move(piece));
        if (!pieces.back().settled)
            break;
    }
}

// Uses the same cuts and heights as a deferred widget would, so a host counts alike before and
// after the widget exists. The empty text gets one font height, as in heightForWidth.
int TextBlockWidget::deferredHeight(const StyledText &text, const QFont &defaultFont, int width)
{
    if (text.isEmpty())
        return int(std::ceil(QFontMetricsF(defaultFont).height()));
    std::vector<Piece> pieces;
    cutPieces(text, defaultFont, width, pieces);
    const Piece &last = pieces.back();
    return int(std::ceil(last.top + last.height - 0.001));
}

qreal TextBlockWidget::summedAdvance(QStringView text, const QFont &font)
{
    // Adds the characters' single advances without shaping, so kerning and ligatures aren't
    // counted.
    FontAdvances &advances = advancesOf(font);
    qreal total = 0;
    for (const QChar c : text)
        total += advances.advance(c);
    return total;
}

// Treats the text as one piece and ignores remembered heights, unlike deferredHeight.
int TextBlockWidget::estimatedHeight(const StyledText &text, const QFont &defaultFont, qreal width)
{
    const auto first = text.formatAt(0);
    const EstimateMetrics metrics = estimateMetrics(first ? first->font : defaultFont, text.text());
    return int(std::ceil(estimatedPieceHeight(text.text(), metrics.advance, metrics.lineHeight, width) - 0.001));
}

bool TextBlockWidget::isDeferredExact(const StyledText &text, const QFont &defaultFont, int width)
{
    if (text.isEmpty())
        return true;
    std::vector<Piece> pieces;
    cutPieces(text, defaultFont, width, pieces);
    return std::all_of(pieces.begin(), pieces.end(), [](const Piece &piece) { return piece.exact; });
}

// Lays out a deferred piece and returns whether its height is news. Turning an estimate into an
// exact height counts as a change even when the number is the same.
bool TextBlockWidget::measurePiece(Piece &piece) const
{
    const design::DesignColors colors = design::DesignColors::of(this);
    // Lines kept from before the text grew stand; what follows them is laid out as one more run.
    if (!piece.partial)
        piece.runs.clear();
    // Starts after the lines that were kept. Three of them, 17 high each, put the new run's top at
    // 51; if the rest takes 34, the piece is 85 high.
    int from = piece.start;
    qreal top = 0;
    if (!piece.runs.empty()) {
        const Run &last = piece.runs.back();
        from = runEnd(last);
        top = last.top + runHeight(last);
    }
    Piece again = layoutPiece(m_text, from, m_defaultFont, colors, m_alignment, m_wrap.width, true, false,
                              piece.textEnd);
    m_charactersWrapped += piece.textEnd - from;
    Run &run = again.runs.front();
    run.top = top;
    piece.runs.push_back(std::move(run));
    piece.partial = false;
    holdingLayouts().insert(this);
    const qreal height = top + again.height;
    const bool changed = !piece.exact || height != piece.height;
    piece.exact = true;
    piece.height = height;
    // Stored for every widget, so the same passage at this width and default font starts out exact
    // next time.
    rememberPieceHeight({ piece.hash, piece.textEnd - piece.start, fontKeyHash(m_defaultFont), int(m_wrap.width) },
                   piece.height);
    return changed;
}

void TextBlockWidget::restack() const
{
    // The pieces below a corrected one have moved, and the cached total heights no longer hold.
    qreal top = 0;
    for (Piece &piece : m_wrap.pieces) {
        piece.top = top;
        top += piece.height;
    }
    m_cachedHeights[0] = m_cachedHeights[1] = CachedHeight();
}

bool TextBlockWidget::settle(int width, int top, int bottom, int anchorY, int *grownAbove)
{
    // Set before the early return, so the caller reads 0 when there is nothing to settle.
    if (grownAbove)
        *grownAbove = 0;
    if (!defers() || width <= 0)
        return false;
    // At the width the host counts with: a height answered from the cache leaves the pieces
    // wrapped at whatever width was asked last, and their estimates differ from that width's.
    wrapTo(width);
    bool changed = false;
    qreal grown = 0;
    qreal y = 0;
    // y advances by the corrected heights. In a range of 0 to 100, a first piece estimated at 120
    // that turns out 60 brings the next one into the range, and this same pass measures it.
    for (Piece &piece : m_wrap.pieces) {
        piece.top = y;
        if (!piece.exact && y < bottom && y + piece.height > top) {
            const qreal before = piece.height;
            if (measurePiece(piece)) {
                changed = true;
                // Only pieces starting above the anchor count, so the caller learns how far the
                // content at the anchor moved; the sum is negative when they shrank.
                if (y < anchorY)
                    grown += piece.height - before;
            }
        }
        y += piece.height;
    }
    if (changed) {
        m_cachedHeights[0] = m_cachedHeights[1] = CachedHeight();
        update();
    }
    // The sum is rounded, not each part: two pieces growing 0.4 each report 1, where rounding them
    // singly would report 0.
    if (grownAbove)
        *grownAbove = int(std::lround(grown));
    return changed;
}

int TextBlockWidget::estimatedPieceCount() const
{
    return int(std::count_if(m_wrap.pieces.begin(), m_wrap.pieces.end(),
                             [](const Piece &piece) { return !piece.exact; }));
}

qint64 TextBlockWidget::totalCharactersWrapped()
{
    return g_totalWrapped;
}

qint64 TextBlockWidget::totalCharactersCut()
{
    return g_charactersCut;
}

// Makes sure the piece has its lines before they are read. Callers go on using the reference after
// the signal, so a directly connected slot must leave the text and width alone.
TextBlockWidget::Piece &TextBlockWidget::laidOut(Piece &piece) const
{
    if (!piece.laidOut() && defers()) {
        // A host that settles what it shows finds the height unchanged; any other learns it here.
        if (measurePiece(piece)) {
            restack();
            Q_EMIT const_cast<TextBlockWidget *>(this)->estimateCorrected();
        }
        return piece;
    }
    // The same start, width and options give the same lines again, so only the runs are taken
    // over; the piece's height and end stand.
    if (!piece.laidOut()) {
        const design::DesignColors colors = design::DesignColors::of(this);
        Piece again = layoutPiece(m_text, piece.start, m_defaultFont, colors, m_alignment, m_wrap.width,
                                  !elidesOneLine(), splitsIntoPieces());
        m_charactersWrapped += again.end - again.start;
        piece.runs = std::move(again.runs);
    }
    holdingLayouts().insert(this);
    return piece;
}

// Serves the forms limited to a number of lines, which read from the first run only. The reference
// lasts until the lines are dropped.
QTextLayout &TextBlockWidget::layoutFor(qreal width) const
{
    wrapTo(width);
    return *laidOut(m_wrap.pieces.front()).runs.front().layout;
}

int TextBlockWidget::laidOutPieceCount() const
{
    return int(std::count_if(m_wrap.pieces.begin(), m_wrap.pieces.end(),
                             [](const Piece &piece) { return piece.laidOut(); }));
}

// Lets go of the lines but keeps cuts, tops and heights, so the height can still be answered
// without shaping.
void TextBlockWidget::dropLayouts() const
{
    for (Piece &piece : m_wrap.pieces) {
        piece.runs.clear();
        piece.partial = false;
    }
    m_carried = Carried();
    holdingLayouts().remove(this);
}

void TextBlockWidget::trimLayouts() const
{
    std::vector<Piece> &pieces = m_wrap.pieces;
    // A single piece in a visible widget stays whole, with no need to work out the visible region.
    if (pieces.size() == 1 && isVisible()) {
        if (!pieces.front().runs.empty())
            holdingLayouts().insert(this);
        return;
    }
    QRect keep = isVisible() ? visibleRegion().boundingRect() : QRect();
    // With 1000 to 1400 visible, pieces touching 400 to 2000 keep their lines. A hidden widget has
    // an empty rectangle, which matches no piece.
    if (!keep.isEmpty())
        keep.adjust(0, -kKeepMargin, 0, kKeepMargin);
    bool holding = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece &piece = pieces[i];
        const bool shown
            = !keep.isEmpty() && piece.top < keep.bottom() + 1 && piece.top + piece.height > keep.top();
        // While the widget is visible the last piece keeps its lines even off screen: a growing
        // text continues from them.
        if (!shown && !(i + 1 == pieces.size() && isVisible())) {
            piece.runs.clear();
            piece.partial = false;
        }
        holding = holding || !piece.runs.empty();
    }
    if (holding)
        holdingLayouts().insert(this);
    else
        holdingLayouts().remove(this);
}

int TextBlockWidget::pieceAt(qreal y) const
{
    const std::vector<Piece> &pieces = m_wrap.pieces;
    // A point on a border belongs to the lower piece: with heights 100 and 50, y = 100 gives the
    // second. Points above the text give the first piece and points below it the last.
    const auto it = std::upper_bound(pieces.begin(), pieces.end(), y, [](qreal value, const Piece &piece) {
        return value < piece.top + piece.height;
    });
    return std::min(int(it - pieces.begin()), int(pieces.size()) - 1);
}

int TextBlockWidget::measureHeight(const StyledText &text, qreal width, const QFont &defaultFont, int maxLines)
{
    const design::DesignColors colors = design::DesignColors::resolve(QGuiApplication::palette());
    if (maxLines > 0)
        return heightOfLines(
            *layoutPiece(text, 0, defaultFont, colors, Qt::AlignLeft, width, true, false).runs.front().layout,
            maxLines);
    qreal height = 0;
    // Each piece is freed before the next is made, so measuring a long text holds one layout at a
    // time.
    for (int start = 0;;) {
        const Piece piece = layoutPiece(text, start, defaultFont, colors, Qt::AlignLeft, width, true, true);
        height += piece.height;
        if (!piece.settled)
            break;
        start = piece.end;
    }
    return int(std::ceil(height - 0.001));
}

int TextBlockWidget::measureNaturalWidth(const StyledText &text, const QFont &defaultFont)
{
    const Piece piece
        = layoutPiece(text, 0, defaultFont, design::DesignColors::resolve(QGuiApplication::palette()),
                      Qt::AlignLeft, 0, false, false);
    const QTextLayout &layout = *piece.runs.front().layout;
    qreal widest = 0;
    // Forced line breaks still end lines without wrapping.
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return int(std::ceil(widest - 0.001));
}

int TextBlockWidget::heightForWidth(int width) const
{
    // Two widths are remembered because sizeHint asks at the natural width and minimumSizeHint at
    // the present one; a single entry would be replaced at every turn.
    for (const CachedHeight &cached : m_cachedHeights) {
        if (cached.width == width)
            return cached.height;
    }
    int height = 0;
    if (elidesOneLine()) {
        height = heightOfLines(layoutFor(width), 1);
    } else if (m_maxLines > 0) {
        height = heightOfLines(layoutFor(width), m_maxLines);
    } else {
        wrapTo(width);
        const Piece &last = m_wrap.pieces.back();
        height = int(std::ceil(last.top + last.height - 0.001));
    }
    // An empty text is as tall as one line of the default font.
    if (m_text.isEmpty())
        height = int(std::ceil(QFontMetricsF(m_defaultFont).height()));
    // The newest answer goes first and the older one moves back: after 300, 400 and 500 the
    // entries are 500 and 400.
    m_cachedHeights[1] = m_cachedHeights[0];
    m_cachedHeights[0] = { width, height };
    return height;
}

int TextBlockWidget::naturalWidth() const
{
    if (m_naturalWidth < 0)
        m_naturalWidth = measureNaturalWidth(m_text, m_defaultFont);
    return m_naturalWidth;
}

QSize TextBlockWidget::sizeHint() const
{
    const int width = naturalWidth();
    return { width, heightForWidth(std::max(1, width)) };
}

QSize TextBlockWidget::minimumSizeHint() const
{
    // A minimum width of 0 lets a parent squeeze the text, which then wraps or is cut.
    return { 0, heightForWidth(std::max(1, width())) };
}

void TextBlockWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const design::DesignColors colors = design::DesignColors::of(this);
    if (elidesOneLine() && naturalWidth() > width()) {
        // One line cut to the width: the first run's look for the whole line.
        const auto format = m_text.formatAt(0);
        const QFont font = format ? format->font : m_defaultFont;
        const QColor color = (format ? format->color : m_defaultColor).resolve(colors);
        const QFontMetricsF metrics(font);
        const QString plain = QString(m_text.text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(rect()), int(m_alignment | Qt::AlignVCenter),
                         metrics.elidedText(plain, m_elide, width()));
        return;
    }
    painter.setPen(m_defaultColor.resolve(colors));
    QVector<QTextLayout::FormatRange> selections;
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange selection;
        // These positions count from the start of the whole text; each run below takes its own
        // part.
        selection.start = std::min(m_anchor, m_cursor);
        selection.length = std::abs(m_cursor - m_anchor);
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(selection);
    }
    if (m_maxLines > 0) {
        QTextLayout &layout = layoutFor(width());
        // A text that fits its limit goes on to the drawing by pieces below.
        if (layout.lineCount() > m_maxLines) {
            // With eliding, a limit of 3 draws two lines from the layout and the third as a cut
            // string, because the layout's own third line has no ellipsis.
            const int whole = m_elide == Qt::ElideNone ? m_maxLines : m_maxLines - 1;
            for (int i = 0; i < whole; ++i)
                layout.lineAt(i).draw(&painter, QPointF(0, 0));
            if (whole < m_maxLines) {
                // The last line shown ends the cut with an ellipsis, in the look of its first run.
                const QTextLine last = layout.lineAt(whole);
                const auto format = m_text.formatAt(last.textStart());
                painter.setFont(format ? format->font : m_defaultFont);
                painter.setPen((format ? format->color : m_defaultColor).resolve(colors));
                painter.drawText(QPointF(last.x(), last.y() + last.ascent()), cutLastLine(width()));
            }
            return;
        }
    }
    // Only the pieces and lines in the exposed part are laid out and drawn.
    wrapTo(width());
    const QRectF exposed(event->rect());
    std::vector<Piece> &pieces = m_wrap.pieces;
    for (int i = pieceAt(exposed.top()); i < int(pieces.size()); ++i) {
        Piece &piece = pieces[size_t(i)];
        if (piece.top > exposed.bottom())
            break;
        // This may correct an estimate and move the pieces below, so the loop reads each piece's
        // top only when it gets there.
        laidOut(piece);
        for (size_t r = 0; r < piece.runs.size(); ++r) {
            const Run &run = piece.runs[r];
            const qreal top = piece.top + run.top;
            const qreal height = runHeight(run);
            if (top > exposed.bottom())
                break;
            if (top + height < exposed.top())
                continue;
            const int runFrom = run.start;
            // The last run reaches to the piece's end, which takes in a line feed its layout was
            // made without.
            const int runTo = r + 1 == piece.runs.size() ? piece.end : runEnd(run);
            QVector<QTextLayout::FormatRange> local;
            for (const QTextLayout::FormatRange &selection : std::as_const(selections)) {
                // A selection of 90 to 130 over a run of 100 to 150 becomes start 0, length 30 in
                // that run.
                const int start = std::max(selection.start, runFrom);
                const int end = std::min(selection.start + selection.length, runTo);
                if (end > start)
                    local.append({ start - runFrom, end - start, selection.format });
            }
            QRectF clip = exposed;
            // The lines after those that show start at the run's bottom: the clip stops above it.
            if (run.lines < run.layout->lineCount())
                clip.setBottom(std::min(clip.bottom(), top + height - 0.5));
            if (clip.height() > 0)
                run.layout->draw(&painter, QPointF(0, top), local, clip);
        }
    }
    // Drops this widget's own pieces that scrolled away; the sweep after it reaches widgets that
    // left the screen and get no paint.
    trimLayouts();
    scheduleSweep();
}

QString TextBlockWidget::cutLastLine(int width) const
{
    QTextLayout &layout = layoutFor(width);
    if (m_maxLines <= 0 || m_elide == Qt::ElideNone || layout.lineCount() <= m_maxLines)
        return {};
    const QTextLine last = layout.lineAt(m_maxLines - 1);
    const auto format = m_text.formatAt(last.textStart());
    const QFontMetricsF metrics(format ? format->font : m_defaultFont);
    const QString rest = m_text.text().mid(last.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Always cut: the text goes on past this line even when the rest would fit it.
    const QString ellipsis(QChar(0x2026));
    QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
    // The rest fits when the hidden lines are short. "Hi", a line feed and "you" limited to one
    // line would show as "Hi you", so the line's own text is taken and the ellipsis put after it.
    if (!shown.endsWith(ellipsis))
        shown = metrics.elidedText(rest.left(last.textLength()).trimmed() + ellipsis, Qt::ElideRight, width);
    if (!shown.endsWith(ellipsis))
        shown += ellipsis;
    return shown;
}

// Follows the same cases as paintEvent, so both have to change together.
QString TextBlockWidget::displayedText() const
{
    if (elidesOneLine()) {
        if (naturalWidth() <= width())
            return m_text.text();
        const auto format = m_text.formatAt(0);
        const QString plain = QString(m_text.text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return QFontMetricsF(format ? format->font : m_defaultFont).elidedText(plain, m_elide, width());
    }
    if (m_maxLines <= 0)
        return m_text.text();
    QTextLayout &layout = layoutFor(width());
    if (layout.lineCount() <= m_maxLines)
        return m_text.text();
    const QTextLine lastShown = layout.lineAt(m_maxLines - 1);
    if (m_elide == Qt::ElideNone)
        return m_text.text().left(lastShown.textStart() + lastShown.textLength());
    return m_text.text().left(lastShown.textStart()) + cutLastLine(width());
}

int TextBlockWidget::positionAt(const QPointF &point) const
{
    wrapTo(width());
    // A point above or below the text finds the nearest piece, so a drag that leaves the widget
    // still moves the selection.
    Piece &piece = laidOut(m_wrap.pieces[size_t(pieceAt(point.y()))]);
    const Run &run = runAt(piece, point.y() - piece.top);
    if (run.lines == 0)
        return piece.start;
    const qreal y = point.y() - piece.top - run.top;
    for (int i = 0; i < run.lines; ++i) {
        const QTextLine line = run.layout->lineAt(i);
        // The last line takes every y below it. xToCursor counts from the run's start and picks
        // the nearest gap between characters.
        if (y < line.y() + line.height() || i == run.lines - 1)
            return run.start + line.xToCursor(point.x());
    }
    return -1;
}

qreal TextBlockWidget::lineTopOf(int position, int width) const
{
    wrapTo(width);
    std::vector<Piece> &pieces = m_wrap.pieces;
    if (pieces.empty())
        return 0;
    const auto after = std::upper_bound(pieces.begin() + 1, pieces.end(), position,
                                        [](int value, const Piece &piece) { return value < piece.start; });
    Piece &piece = *(after - 1);
    if (!piece.laidOut() && defers() && !piece.exact) {
        // Laying it out here would change a height its host has not settled.
        const int length = std::max(1, piece.end - piece.start);
        // Places the position by its share of the characters: 100 into a piece of 400, with top
        // 200 and height 100, gives 225.
        return piece.top + piece.height * std::clamp(position - piece.start, 0, length) / length;
    }
    laidOut(piece);
    if (piece.runs.empty())
        return piece.top;
    const auto run = std::upper_bound(piece.runs.begin() + 1, piece.runs.end(), position,
                                      [](int value, const Run &r) { return value < r.start; });
    const Run &in = *(run - 1);
    if (in.lines == 0)
        return piece.top + in.top;
    const QTextLine line = in.layout->lineForTextPosition(std::max(0, position - in.start));
    // The position may lie in a line that is in the layout but no longer shows; the last line that
    // does stands in for it.
    if (!line.isValid() || line.lineNumber() >= in.lines)
        return piece.top + in.top + in.layout->lineAt(in.lines - 1).y();
    return piece.top + in.top + line.y();
}

QString TextBlockWidget::linkAt(int position) const
{
    // Takes the -1 of a click that hit no character, and a position at the very end, as no link.
    if (position < 0 || position >= m_text.length())
        return {};
    const auto format = m_text.formatAt(position);
    return format ? format->link : QString();
}

void TextBlockWidget::select(int start, int end)
{
    const int length = int(m_text.length());
    // The anchor may lie after the cursor, as in a drag to the left; readers of the selection put
    // the two in order.
    m_anchor = std::clamp(start, 0, length);
    m_cursor = std::clamp(end, 0, length);
    update();
}

void TextBlockWidget::copy()
{
    // With nothing selected the clipboard keeps its content.
    if (m_anchor != m_cursor)
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextBlockWidget::selectAll()
{
    if (m_selectable)
        select(0, int(m_text.length()));
}

QString TextBlockWidget::selectedText() const
{
    const int start = std::min(m_anchor, m_cursor);
    return m_text.text().mid(start, std::abs(m_cursor - m_anchor));
}

bool TextBlockWidget::openLink(const QUrl &url)
{
    // Links of any other scheme, such as file, are refused before the desktop is asked. Only the
    // scheme is logged, not the link itself.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return false;
    if (!QDesktopServices::openUrl(url)) {
        clog("Transcript") << "Opening a link failed:" << scheme;
        return false;
    }
    return true;
}

void TextBlockWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_pressPoint = event->pos();
    const int position = positionAt(event->localPos());
    // Starts an empty selection at the pointer, which also clears the one before.
    select(position, position);
}

void TextBlockWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    select(m_anchor, positionAt(event->localPos()));
}

void TextBlockWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // A pointer that moved this far was selecting text, so no link is followed.
    if ((event->pos() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
        return;
    // A click, not a drag: follow the link under it.
    wrapTo(width());
    Piece &piece = laidOut(m_wrap.pieces[size_t(pieceAt(event->localPos().y()))]);
    const Run &run = runAt(piece, event->localPos().y() - piece.top);
    const QPointF point = event->localPos() - QPointF(0, piece.top + run.top);
    // Stricter than positionAt, which goes to the nearest character: a click beside or below the
    // text must not open a link.
    int position = -1;
    for (int i = 0; i < run.lines; ++i) {
        const QTextLine line = run.layout->lineAt(i);
        // A line's rectangle spans the full wrap width, so the point is also checked against the
        // width of the text itself.
        if (line.rect().contains(point) && point.x() <= line.naturalTextWidth() + line.x()) {
            // Asks for the character under the pointer. The nearest gap would lie past the link
            // for a click on the right half of its last character.
            position = run.start + line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
            break;
        }
    }
    const QString link = linkAt(position);
    if (link.isEmpty())
        return;
    const QUrl url(link);
    // Sent for every link, including those openLink then refuses.
    Q_EMIT linkActivated(url);
    openLink(url);
}

void TextBlockWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click selects the word under the pointer.
    const int position = positionAt(event->localPos());
    const QString &text = m_text.text();
    int start = position;
    int end = position;
    // In "foo bar" a position of 5 grows to 4 and 7, which selects "bar". Any other character, an
    // apostrophe too, ends the word. m_pressed stays false here, so the release that follows
    // doesn't open a link a second time.
    while (start > 0 && text.at(start - 1).isLetterOrNumber())
        --start;
    while (end < text.size() && text.at(end).isLetterOrNumber())
        ++end;
    select(start, end);
}

void TextBlockWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && m_anchor != m_cursor) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && m_selectable) {
        selectAll();
        event->accept();
        return;
    }
    // Copy with nothing selected also ends up here, so a parent widget can handle it.
    QWidget::keyPressEvent(event);
}

void TextBlockWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The next paint wraps to the new width; nothing is laid out here.
    update();
}

void TextBlockWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden widgets keep their heights but hold no lines.
    dropLayouts();
}

void TextBlockWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        dropLayouts();
        // Matches no real width, so the next wrapTo rebuilds the pieces with the new colours even
        // when light or dark stays the same. Cached heights remain, as colours don't affect them.
        m_wrap.width = -1;
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace corvane::transcript
