/*
 * Cuts a UTF-8 text into rows once, then shows it by laying out little more than the rows on
 * screen. `TextLines::make` builds the row table and the highlighting per row; the view decodes a
 * row when it needs it and caches its layout in `m_layouts`, which painting, hit testing and caret
 * movement share through `layoutOf`. Each paint ends by dropping layouts far from the view. The
 * vertical scroll bar counts rows, the horizontal one pixels. Whatever changes the lines or the
 * font must also empty the layout cache, since a layout keeps the text and font it was made with.
 */
#include "ui/design/TextLinesView.h"

#include "ui/design/DesignTokens.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace corvane {

namespace {

// Pixels kept free to the left of and above the rows. Painting, `positionAt`, `pointAt` and the
// scroll ranges all count with it, so they must agree or clicks land beside the text.
constexpr int kLinesInset = 12;
constexpr qreal kLinesTabStop = 80; // as a plain text editor's
constexpr qreal kLinesRowWidth = 1e6; // rows never wrap

// The UTF-16 length of valid UTF-8: a unit per character, two for those past the first plane.
int utf16Length(const uchar *data, qint32 size)
{
    qint32 at = 0;
    // Eight bytes at a time while all are ASCII, where a byte is a unit. The first word with a
    // high bit set ends this, and the rest is counted byte by byte.
    while (size - at >= 8) {
        quint64 word;
        std::memcpy(&word, data + at, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
        at += 8;
    }
    int units = at;
    for (; at < size; ++at) {
        const uchar byte = data[at];
        // Continuation bytes add nothing, and a lead byte of 0xF0 or more adds a second unit for
        // the surrogate pair. So "aé" is 3 bytes and 2 units, and a four-byte character is 2
        // units.
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units;
    }
    return units;
}

} // namespace

// Binary search over the row starts, leaving out the closing entry. With rows starting at 0 and 3,
// position 2 gives row 0 and position 3 gives row 1. A negative position gives the first row, one
// past the end the last.
int TextLines::rowAt(qsizetype position) const
{
    // The last row starting at or before the position.
    const auto end = m_rows.cbegin() + rowCount();
    const auto after = std::upper_bound(m_rows.cbegin(), end, position,
                                        [](qsizetype at, const Row &row) { return at < row.charStart; });
    return std::clamp(int(after - m_rows.cbegin()) - 1, 0, std::max(0, rowCount() - 1));
}

// One pass over the bytes finds the rows and counts UTF-16 positions alongside, then a second step
// deals the formats out to the rows. For "ab\n" the table is {0, 0, ends line}, {3, 3} and the
// closing {3, 3}: two rows, the second one empty.
std::shared_ptr<const TextLines> TextLines::make(QByteArray utf8,
                                                 const QVector<QTextLayout::FormatRange> &formats)
{
    auto lines = std::make_shared<TextLines>();
    lines->m_utf8 = std::move(utf8);
    // Taken after the move, so that it points into the bytes the object keeps.
    const auto *data = reinterpret_cast<const uchar *>(lines->m_utf8.constData());
    const qint32 size = qint32(lines->m_utf8.size());
    std::vector<Row> &rows = lines->m_rows;
    rows.reserve(size_t(size / 48 + 2));
    // Even an empty text has one row. The view relies on it: its clamps to `rowCount() - 1` need
    // at least one row.
    rows.push_back({ 0, 0, false });
    qint32 chars = 0;
    int rowChars = 0;
    int longest = 0;
    for (qint32 i = 0; i < size;) {
        // A newline byte can be searched for directly, as in UTF-8 no byte of a longer character
        // has that value.
        const auto *newline = static_cast<const uchar *>(std::memchr(data + i, '\n', size_t(size - i)));
        const qint32 lineEnd = newline ? qint32(newline - data) : size;
        if (lineEnd - i <= maxRowChars) {
            // Fits a row however it is encoded: its UTF-16 length is at most its byte length.
            rowChars = utf16Length(data + i, lineEnd - i);
            chars += rowChars;
        } else {
            // A long line goes on over several rows, cut between characters.
            for (qint32 at = i; at < lineEnd;) {
                const uchar byte = data[at];
                const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                const int units = length == 4 ? 2 : 1;
                // A surrogate pair is never split over two rows: with 1023 units in the row, a
                // character of two units would make 1025, so it starts the next row and this one
                // stays at 1023.
                if (rowChars + units > maxRowChars) {
                    longest = std::max(longest, rowChars);
                    rows.push_back({ at, chars, false });
                    rowChars = 0;
                }
                rowChars += units;
                chars += units;
                at += length;
            }
        }
        if (!newline)
            break;
        i = lineEnd + 1;
        // The newline counts as one unit of the whole text though it is in no row's text, so the
        // next row's `charStart` is one further on.
        ++chars;
        rows.back().endsLine = true;
        longest = std::max(longest, rowChars);
        rows.push_back({ i, chars, false });
        rowChars = 0;
    }
    longest = std::max(longest, rowChars);
    // Not shrunk: the reserve's pages never written take no memory, and a copy would.
    rows.push_back({ size, chars, false });
    lines->m_longestRow = longest;

    // The highlighting, cut at rows and counted from each row's start.
    const int rowCount = lines->rowCount();
    std::vector<qint32> &first = lines->m_firstFormat;
    first.assign(size_t(rowCount) + 1, 0);
    std::vector<int> rowOfFormat;
    int row = 0;
    for (const QTextLayout::FormatRange &range : formats) {
        const int start = range.start;
        const int end = range.start + range.length;
        // `row` only moves forward, which is why the formats must be sorted. It stops at the last
        // row starting at or before the range.
        while (row + 1 < rowCount && rows[size_t(row) + 1].charStart <= start)
            ++row;
        for (int r = row; r < rowCount && rows[size_t(r)].charStart < end; ++r) {
            const int rowStart = rows[size_t(r)].charStart;
            // The next entry's start bounds the row, less the newline if there is one; for the
            // last row that is the closing entry. In "abc\ndef" a range from 2 of length 4 becomes
            // {2, 1} in row 0 and {0, 2} in row 1, and the newline gets none.
            const int rowEnd = rows[size_t(r) + 1].charStart - (rows[size_t(r)].endsLine ? 1 : 0);
            const int from = std::max(start, rowStart);
            const int to = std::min(end, rowEnd);
            if (to > from) {
                lines->m_formats.append({ from - rowStart, to - from, range.format });
                rowOfFormat.push_back(r);
            }
        }
    }
    // Counts per row, stored one place further on, then summed up to offsets. Rows with 2, 0 and 1
    // formats give 0, 2, 2, 3, so a row's formats run from its own entry to the next one's. This
    // works because the formats were appended in row order.
    for (const int r : rowOfFormat)
        ++first[size_t(r) + 1];
    for (size_t r = 1; r < first.size(); ++r)
        first[r] += first[r - 1];
    return lines;
}

QString TextLines::row(int index) const
{
    const Row &row = m_rows[size_t(index)];
    qint32 end = m_rows[size_t(index) + 1].byteStart - (row.endsLine ? 1 : 0);
    // A "\r\n" ending loses its carriage return too: "ab\r\n" gives "ab". The test against
    // `byteStart` keeps an empty line from looking at the byte before it. Row starts still count
    // the carriage return.
    if (row.endsLine && end > row.byteStart && m_utf8.at(end - 1) == '\r')
        --end;
    return QString::fromUtf8(m_utf8.constData() + row.byteStart, end - row.byteStart);
}

QVector<QTextLayout::FormatRange> TextLines::rowFormats(int index) const
{
    const int from = m_firstFormat[size_t(index)];
    return m_formats.mid(from, m_firstFormat[size_t(index) + 1] - from);
}

TextLinesView::TextLinesView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Gives the view an empty text from the start, so that the other methods can use `m_lines`
    // without a null check.
    setLines(TextLines::make({}));
    // The reader moved: a place set before the view was sized is not forced on it any more.
    const auto moved = [this] { m_pendingPlace.reset(); };
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, moved);
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, moved);
}

TextLinesView::~TextLinesView() = default;

// Starts again at the top with nothing selected, so a place to restore has to be set after this
// call, not before it.
void TextLinesView::setLines(std::shared_ptr<const TextLines> lines, std::unique_ptr<LaidOutRows> laidOut)
{
    m_lines = std::move(lines);
    m_layouts.clear();
    m_widest = 0;
    // Lines are compared by pointer, not by content: an equal text made anew does not match.
    // Layouts that don't match are discarded with `laidOut`.
    if (laidOut && laidOut->lines == m_lines && laidOut->font == font()) {
        m_layouts = std::move(laidOut->layouts);
        m_widest = laidOut->widest;
    }
    m_anchor = m_caret = {};
    m_pendingPlace.reset();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

std::unique_ptr<TextLinesView::LaidOutRows> TextLinesView::takeLaidOutRows()
{
    auto laidOut = std::make_unique<LaidOutRows>();
    laidOut->lines = m_lines;
    laidOut->font = font();
    // `exchange` leaves an empty map behind, which a plain move does not promise. The next paint
    // fills it again.
    laidOut->layouts = std::exchange(m_layouts, {});
    laidOut->widest = m_widest;
    return laidOut;
}

void TextLinesView::restyle(std::shared_ptr<const TextLines> lines)
{
    // The row count has to stay the same because the scroll position, anchor and caret are kept as
    // they are, without clamping.
    Q_ASSERT(lines && lines->rowCount() == m_lines->rowCount());
    m_lines = std::move(lines);
    m_layouts.clear();
    viewport()->update();
}

void TextLinesView::setBackground(const QColor &color)
{
    m_background = color;
    viewport()->update();
}

QString TextLinesView::toPlainText() const
{
    return m_lines->text();
}

// Works whichever way the selection was dragged. Rows of one long line are joined directly, and a
// newline is added where a line really ends, so text with "\r\n" endings comes out with "\n".
QString TextLinesView::selectedText() const
{
    const Position from = std::min(m_anchor, m_caret);
    const Position to = std::max(m_anchor, m_caret);
    QString out;
    for (int r = from.row; r <= to.row; ++r) {
        const QString row = m_lines->row(r);
        const int start = r == from.row ? from.column : 0;
        const int end = r == to.row ? to.column : int(row.size());
        out += QStringView(row).mid(start, std::max(0, end - start));
        if (r < to.row && m_lines->endsLine(r))
            out += QLatin1Char('\n');
    }
    return out;
}

void TextLinesView::selectAll()
{
    // From here on `place()` reports the new selection rather than the one waiting to be restored.
    // The view does not scroll.
    m_pendingPlace.reset();
    m_anchor = {};
    const int last = m_lines->rowCount() - 1;
    m_caret = { last, rowLength(last) };
    viewport()->update();
}

void TextLinesView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

int TextLinesView::lineHeight() const
{
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int TextLinesView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

// While a place is pending it is returned as it was asked for, because the scroll bars may have
// cut its values down to the range of a view still too small or not sized.
TextLinesView::Place TextLinesView::place() const
{
    if (m_pendingPlace)
        return *m_pendingPlace;
    return { firstVisibleRow(), horizontalScrollBar()->value(), m_anchor, m_caret };
}

// Anchor and caret are clamped to the text at once, but top and left are kept unclamped for
// `resizeEvent` to apply again. `setValue` does not emit `actionTriggered`, so setting the bars
// here does not count as the reader moving.
void TextLinesView::setPlace(const Place &place)
{
    m_anchor = clamped(place.anchor);
    m_caret = clamped(place.caret);
    m_pendingPlace = place;
    m_pendingPlace->anchor = m_anchor;
    m_pendingPlace->caret = m_caret;
    verticalScrollBar()->setValue(place.top);
    horizontalScrollBar()->setValue(place.left);
    viewport()->update();
}

int TextLinesView::visibleRowCount() const
{
    const int height = viewport()->height() - kLinesInset;
    // Rounded up to take in a row cut off at the bottom: a height of 100 with rows of 16 leaves 88
    // pixels, hence 6 rows. `fullRows` takes off the inset twice and rounds down, giving 4.
    const int rows = height <= 0 ? 0 : (height + lineHeight() - 1) / lineHeight();
    return std::clamp(rows, 0, m_lines->rowCount() - firstVisibleRow());
}

int TextLinesView::fullRows() const
{
    return std::max(1, (viewport()->height() - 2 * kLinesInset) / lineHeight());
}

// Prefers the text of an existing layout, which saves decoding the row again.
int TextLinesView::rowLength(int row) const
{
    const auto found = m_layouts.find(row);
    return found != m_layouts.end() ? int(found->second->text().size()) : int(m_lines->row(row).size());
}

const QTextLayout *TextLinesView::rowLayout(int row) const
{
    const auto found = m_layouts.find(row);
    return found == m_layouts.end() ? nullptr : found->second.get();
}

// Returns the cached layout of a row or makes it. The row must exist. The pointer belongs to
// `m_layouts` and holds until that entry is dropped or the cache is emptied, so it must not be
// kept across a paint.
QTextLayout *TextLinesView::layoutOf(int row)
{
    auto &slot = m_layouts[row];
    if (slot)
        return slot.get();
    slot = std::make_unique<QTextLayout>(m_lines->row(row), font(), viewport());
    ++m_layoutsMade;
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kLinesTabStop);
    slot->setTextOption(option);
    slot->setFormats(m_lines->rowFormats(row));
    slot->setCacheEnabled(true);
    slot->beginLayout();
    QTextLine line = slot->createLine();
    if (line.isValid()) {
        line.setLineWidth(kLinesRowWidth);
        line.setPosition(QPointF(0, 0));
    }
    slot->endLayout();
    const int width = int(std::ceil(line.isValid() ? line.naturalTextWidth() : 0));
    if (width > m_widest) {
        m_widest = width;
        // The horizontal range grows as wider rows come into view; not while painting.
        if (!m_rangePending) {
            // Several wide rows in one paint share a single update. With the view as the timer's
            // context, the call is dropped if the view is destroyed first.
            m_rangePending = true;
            QTimer::singleShot(0, this, [this] {
                m_rangePending = false;
                updateScrollBars();
            });
        }
    }
    return slot.get();
}

// Keeps a screenful or more before the first row and about one after the last, so that short
// scrolls find their rows ready. With row 100 first and 30 in view, rows 70 to 160 stay.
void TextLinesView::dropFarLayouts()
{
    const int first = firstVisibleRow();
    const int margin = std::max(visibleRowCount(), 16);
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        if (it->first < first - margin || it->first > first + 2 * margin)
            it = m_layouts.erase(it);
        else
            ++it;
    }
}

void TextLinesView::updateScrollBars()
{
    const int rows = m_lines->rowCount();
    QScrollBar *vertical = verticalScrollBar();
    // The last position puts the final row at the bottom of the view, not at its top.
    vertical->setRange(0, std::max(0, rows - fullRows()));
    vertical->setPageStep(fullRows());
    vertical->setSingleStep(1);
    const QFontMetrics metrics(font());
    // Until the widest rows are laid out, their width is guessed from their length.
    const int guessed = m_lines->longestRow() * metrics.horizontalAdvance(QLatin1Char('x'));
    const int content = std::max(m_widest, guessed) + 2 * kLinesInset;
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, content - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, 2 * metrics.horizontalAdvance(QLatin1Char('x'))));
}

// Lays out the visible rows as it goes and draws each at a whole multiple of the line height, the
// same grid `positionAt` and `pointAt` count on.
void TextLinesView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette palette = this->palette();
    painter.fillRect(event->rect(), m_background.isValid() ? m_background : palette.color(QPalette::Base));
    painter.setPen(design::DesignColors::of(this).primary);
    const int first = firstVisibleRow();
    const int count = visibleRowCount();
    const int height = lineHeight();
    const qreal left = kLinesInset - horizontalScrollBar()->value();
    const Position from = std::min(m_anchor, m_caret);
    const Position to = std::max(m_anchor, m_caret);
    QTextCharFormat selected;
    selected.setBackground(palette.color(QPalette::Highlight));
    selected.setForeground(palette.color(QPalette::HighlightedText));
    const int lineEndWidth = QFontMetrics(font()).horizontalAdvance(QLatin1Char(' '));
    for (int r = first; r < first + count; ++r) {
        QTextLayout *layout = layoutOf(r);
        const QPointF origin(left, kLinesInset + (r - first) * height);
        QVector<QTextLayout::FormatRange> selections;
        if (from != to && r >= from.row && r <= to.row) {
            const int start = r == from.row ? from.column : 0;
            const int end = r == to.row ? to.column : int(layout->text().size());
            if (end > start)
                selections.append({ start, end - start, selected });
            // A selected line ending shows as a space past the row's end.
            if (r < to.row && m_lines->endsLine(r)) {
                const qreal x = layout->lineCount() ? layout->lineAt(0).naturalTextWidth() : 0;
                painter.fillRect(QRectF(origin.x() + x, origin.y(), lineEndWidth, height),
                                 palette.color(QPalette::Highlight));
            }
        }
        layout->draw(&painter, origin, selections);
    }
    // Comes after the loop, when no layout pointer is in use any more.
    dropFarLayouts();
}

void TextLinesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ranges must be renewed first, or the bars would clamp the pending place to the range of
    // the old size.
    updateScrollBars();
    if (m_pendingPlace) {
        verticalScrollBar()->setValue(m_pendingPlace->top);
        horizontalScrollBar()->setValue(m_pendingPlace->left);
    }
}

void TextLinesView::scrollContentsBy(int, int)
{
    // The vertical distance is in rows, not pixels, so the viewport is repainted rather than
    // shifted.
    viewport()->update();
}

void TextLinesView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // Cached layouts hold the old font, and the widest row was measured in it, so both start
        // over.
        m_layouts.clear();
        m_widest = 0;
        updateScrollBars();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

TextLinesView::Position TextLinesView::clamped(Position position) const
{
    position.row = std::clamp(position.row, 0, m_lines->rowCount() - 1);
    position.column = std::clamp(position.column, 0, rowLength(position.row));
    return position;
}

TextLinesView::Position TextLinesView::positionAt(const QPoint &point)
{
    // `floor` matters above the text: at y = 5 with rows of 16 it gives -1, the row before the
    // first one shown, where a cast alone would give 0. `clamped` then keeps the row in the text
    // before it is laid out.
    const int row = firstVisibleRow() + int(std::floor(qreal(point.y() - kLinesInset) / lineHeight()));
    Position position = clamped({ row, 0 });
    const QTextLayout *layout = layoutOf(position.row);
    if (layout->lineCount())
        position.column
            = layout->lineAt(0).xToCursor(point.x() - kLinesInset + horizontalScrollBar()->value());
    return clamped(position);
}

QPoint TextLinesView::pointAt(Position position)
{
    position = clamped(position);
    const QTextLayout *layout = layoutOf(position.row);
    const qreal x = layout->lineCount() ? layout->lineAt(0).cursorToX(position.column) : 0;
    return QPoint(int(std::lround(kLinesInset - horizontalScrollBar()->value() + x)),
                  kLinesInset + (position.row - firstVisibleRow()) * lineHeight() + lineHeight() / 2);
}

// Takes positions outside the text, as the keys may ask for row -1 or one past the last, and
// clamps them. A longer column is cut to the new row's length. Without `extend` the selection
// collapses to the caret.
void TextLinesView::moveCaret(Position to, bool extend)
{
    m_pendingPlace.reset();
    m_caret = clamped(to);
    if (!extend)
        m_anchor = m_caret;
    ensureCaretVisible();
    viewport()->update();
}

void TextLinesView::ensureCaretVisible()
{
    QScrollBar *vertical = verticalScrollBar();
    if (m_caret.row < vertical->value())
        vertical->setValue(m_caret.row);
    else if (m_caret.row >= vertical->value() + fullRows())
        vertical->setValue(m_caret.row - fullRows() + 1);
    const QTextLayout *layout = layoutOf(m_caret.row);
    if (!layout->lineCount())
        return;
    // Laying out the caret's row may have raised `m_widest`, and the timer's update comes too
    // late: the range must reach the caret before the value is set.
    updateScrollBars();
    QScrollBar *horizontal = horizontalScrollBar();
    const int x = int(layout->lineAt(0).cursorToX(m_caret.column));
    const int room = viewport()->width() - 2 * kLinesInset;
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + room)
        horizontal->setValue(x - room);
}

bool TextLinesView::event(QEvent *event)
{
    // Copy and Select All belong to the text in focus, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key here as an ordinary key press instead of
        // triggering a shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextLinesView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    const bool movement = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left
        || key == Qt::Key_Right || key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home
        || key == Qt::Key_End;
    if (!movement) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (shift) {
        // The selection's moving end goes as a caret would.
        Position to = m_caret;
        const int last = m_lines->rowCount() - 1;
        switch (key) {
        case Qt::Key_Up:
            to.row -= 1;
            break;
        case Qt::Key_Down:
            to.row += 1;
            break;
        case Qt::Key_PageUp:
            to.row -= fullRows();
            break;
        case Qt::Key_PageDown:
            to.row += fullRows();
            break;
        case Qt::Key_Left:
            if (to.column > 0)
                to.column = layoutOf(to.row)->previousCursorPosition(to.column);
            else if (to.row > 0)
                to = { to.row - 1, rowLength(to.row - 1) };
            break;
        case Qt::Key_Right:
            if (to.column < rowLength(to.row))
                to.column = layoutOf(to.row)->nextCursorPosition(to.column);
            else if (to.row < last)
                to = { to.row + 1, 0 };
            break;
        case Qt::Key_Home:
            to = control ? Position {} : Position { to.row, 0 };
            break;
        case Qt::Key_End:
            to = control ? Position { last, rowLength(last) } : Position { to.row, rowLength(to.row) };
            break;
        default:
            break;
        }
        moveCaret(to, true);
        return;
    }
    // Without Shift the selection stays and the view scrolls. `triggerAction` emits
    // `actionTriggered`, which drops a pending place; `setValue` would leave it to come back at
    // the next resize.
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    switch (key) {
    case Qt::Key_Up:
        vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Left:
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Home:
        (control ? vertical : horizontal)->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        (control ? vertical : horizontal)->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        break;
    }
}

void TextLinesView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pendingPlace.reset();
    m_selecting = true;
    m_caret = positionAt(event->pos());
    // With Shift held the anchor stays, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_caret;
    viewport()->update();
}

void TextLinesView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past an edge scrolls on.
    if (event->pos().y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (event->pos().y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    m_caret = positionAt(event->pos());
    viewport()->update();
}

void TextLinesView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        QClipboard *clipboard = QApplication::clipboard();
        // Fills the separate selection clipboard on platforms that have one. The ordinary
        // clipboard is left to `copy`.
        if (hasSelection() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void TextLinesView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer.
    const Position at = positionAt(event->pos());
    const QString row = layoutOf(at.row)->text();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, row);
    finder.setPosition(at.column);
    // A click on a boundary starts there, otherwise the boundary before it is taken. In "foo bar"
    // column 5 gives 4 to 7, "bar". The position is then set again because the search moved the
    // finder.
    int start = finder.isAtBoundary() ? at.column : int(finder.toPreviousBoundary());
    finder.setPosition(at.column);
    int end = int(finder.toNextBoundary());
    // The finder returns -1 when there is no further boundary; the row's start or end stands in
    // for it. At the very end of a row both ends meet and nothing is selected.
    if (start < 0)
        start = 0;
    if (end < 0)
        end = int(row.size());
    m_pendingPlace.reset();
    m_anchor = { at.row, start };
    m_caret = { at.row, end };
    // Ends the drag begun by the first press, so that a small movement before the button is
    // released does not change the selected word.
    m_selecting = false;
    viewport()->update();
}

void TextLinesView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("Copy"), this, &TextLinesView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *all = menu.addAction(QStringLiteral("Select All"), this, &TextLinesView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    // `exec` returns once the menu is closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

} // namespace corvane
