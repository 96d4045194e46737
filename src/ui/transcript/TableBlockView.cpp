/*
 * Lays out, paints and resizes a table whose cells are text widgets. configure derives a key from
 * the texts, picks column widths and builds the row records; doLayout then stacks the rows and
 * records their tops and rectangles for settle and paintEvent. In deferred mode cells are made by
 * settle near the visible part, and other rows count with a remembered or estimated height.
 * m_heightsStamp ties row heights to the current column widths, so code that changes the widths
 * must raise it before the next layout. Dragged column shares, natural widths and measured row
 * heights are kept in static stores that all tables use.
 */
#include "ui/transcript/TableBlockView.h"

#include "ui/design/DesignTokens.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <deque>
#include <functional>
#include <numeric>

namespace corvane::transcript {

namespace {

// Left edge of a column, counting one gap before each column. The sum is rounded once at the end,
// so fractions don't add up: with a gap of 10 and widths 100.4 and 50.4, column 2 starts at 180.8,
// hence 181.
int cellX(const QVector<qreal> &widths, int column)
{
    qreal x = RowMetrics::tableCellGap;
    for (int c = 0; c < column; ++c)
        x += widths[c] + RowMetrics::tableCellGap;
    return int(std::round(x));
}

Qt::Alignment alignmentOf(TableAlignment alignment)
{
    switch (alignment) {
    case TableAlignment::center:
        return Qt::AlignHCenter;
    case TableAlignment::trailing:
        return Qt::AlignRight;
    case TableAlignment::leading:
        break;
    }
    return Qt::AlignLeft;
}

// Counts cell widgets made by all tables together; dropping cells does not lower it.
qint64 g_cellsMade = 0;

// Rows laid out before: their height by their texts, fonts and column widths.
struct RowHeightKey {
    // Stands in for the texts and fonts, so a key stays small however long the row's cells are.
    uint hash = 0;
    QVector<int> widths;
    bool operator==(const RowHeightKey &other) const { return hash == other.hash && widths == other.widths; }
};

// Mixes the widths in order, so 100, 200 and 200, 100 normally land on different hashes. It uses
// the same fields as operator==, as QHash requires.
uint qHash(const RowHeightKey &key, uint seed = 0)
{
    uint h = seed ^ key.hash;
    for (int width : key.widths)
        h = 31 * h + uint(width);
    return h;
}

// `order` holds each key of `heights` once, oldest first, which is what lets rememberRowHeight
// discard from the front.
struct RememberedRowHeights {
    static constexpr int capacity = 1 << 16;
    QHash<RowHeightKey, int> heights;
    std::deque<RowHeightKey> order;
};

RememberedRowHeights &rememberedRowHeights()
{
    static RememberedRowHeights memory;
    return memory;
}

// The texts and fonts of a row's cells: what its height depends on besides the column widths.
uint rowTextHash(const QVector<StyledText> &cells)
{
    uint h = 0;
    for (const StyledText &cell : cells) {
        h = 31 * h + ::qHash(cell.text());
        for (const FormatRange &range : cell.ranges())
            h = 31 * (31 * (31 * h + uint(range.start)) + uint(range.length)) + ::qHash(range.format.font);
        // Closes each cell, so an empty cell still changes the hash and the same text in another
        // column counts as a different row. Colours and links are left out, since they don't
        // affect the height.
        h = 31 * h + 0x1F;
    }
    return h;
}

RowHeightKey rowHeightKey(uint textHash, const QVector<qreal> &widths)
{
    RowHeightKey key;
    key.hash = textHash;
    // Rounded as in rowHeight, which measures cells at whole pixels: 119.8 and 120.3 are both
    // measured at 120 and share one entry.
    for (qreal width : widths)
        key.widths.append(int(std::round(width)));
    return key;
}


// Called with heights measured on real cells; estimates are not stored, so they can't stand in for
// a measurement later.
void rememberRowHeight(const RowHeightKey &key, int height)
{
    RememberedRowHeights &memory = rememberedRowHeights();
    // Queued on first sight only. A second entry for the same key would later remove a height that
    // was stored anew.
    if (!memory.heights.contains(key))
        memory.order.push_back(key);
    memory.heights.insert(key, height);
    while (memory.heights.size() > RememberedRowHeights::capacity && !memory.order.empty()) {
        memory.heights.remove(memory.order.front());
        memory.order.pop_front();
    }
}

// The widest line of a cell, by its characters' remembered advances: no shaping, so a long table
// shares its columns out without laying out or shaping every cell.
qreal naturalCellWidth(const StyledText &cell)
{
    const QString &text = cell.text();
    qreal widest = 0;
    qreal line = 0;
    // Adds one stretch of a single font, ending a line at each break. `line` lives outside the
    // lambda, so a line made of several formats is summed across calls. For "ab\ncd" it closes
    // "ab" at index 2, restarts at 3 and leaves "cd" open for the next stretch.
    const auto add = [&](int from, int to, const QFont &font) {
        for (int at = from; at < to;) {
            const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
            // A break at or beyond `to` belongs to a later stretch and is left for that call.
            const int end = feed < 0 || feed >= to ? to : int(feed);
            line += TextBlockWidget::summedAdvance(QStringView(text).mid(at, end - at), font);
            if (end < to) {
                widest = std::max(widest, line);
                line = 0;
                at = end + 1;
            } else {
                at = end;
            }
        }
    };
    int at = 0;
    for (const FormatRange &range : cell.ranges()) {
        // Text between ranges has no format of its own and is measured in the default font.
        if (range.start > at)
            add(at, range.start, QFont());
        add(range.start, range.start + range.length, range.format.font);
        at = range.start + range.length;
    }
    if (at < text.size())
        add(at, int(text.size()), QFont());
    // The last line has no break to close it, so it is compared here. Taking off 0.001 keeps
    // rounding noise from costing a pixel: 120.0004 gives 120, while 120.3 gives 121.
    return std::ceil(std::max(widest, line) - 0.001);
}

// Natural column widths of the last tables shared out, by their texts and the text size.
QVector<qreal> rememberedNaturalWidths(const QString &key, const std::function<QVector<qreal>()> &compute)
{
    static QHash<QString, QVector<qreal>> widths;
    static std::deque<QString> order;
    // The scale is part of the key because the same texts are wider at a larger text size.
    const QString scaled = key + QChar(0x1D) + QString::number(design::DesignScale::shared().textSizeScale());
    if (const auto found = widths.constFind(scaled); found != widths.constEnd())
        return *found;
    const QVector<qreal> natural = compute();
    widths.insert(scaled, natural);
    order.push_back(scaled);
    while (order.size() > 16) {
        widths.remove(order.front());
        order.pop_front();
    }
    return natural;
}

} // namespace

ColumnResizeHandle::ColumnResizeHandle(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
}

void ColumnResizeHandle::mousePressEvent(QMouseEvent *event)
{
    // Window coordinates, because the handle itself moves with the divider during the drag and its
    // local coordinates would shift under the pointer.
    m_lastX = event->windowPos().x();
    event->accept();
}

void ColumnResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    const qreal x = event->windowPos().x();
    // Sends the step since the last event, not the distance from the press: from 300 to 304 to 310
    // gives 4, then 6. The receiver adds each step to the current width.
    Q_EMIT dragged(x - m_lastX);
    m_lastX = x;
}

void ColumnResizeHandle::mouseReleaseEvent(QMouseEvent *)
{
    Q_EMIT dragFinished();
}

TableBlockView::TableBlockView(QWidget *parent)
    : RowWidget(parent)
{
}

// Column shares set by dragging, held for the life of the process by the table's texts, so a table
// built again with the same texts gets the same columns.
QHash<QString, QVector<qreal>> &TableBlockView::columnFractionsByKey()
{
    static QHash<QString, QVector<qreal>> fractions;
    return fractions;
}

// Works on a copy, leaving the caller's header as it was. Stretches without a format first get the
// fallback font, so they turn bold as well.
StyledText TableBlockView::boldHeader(const StyledText &cell)
{
    StyledText bold = cell;
    const TextFormat unformatted { design::designFont(RowMetrics::tableFallbackFont, QFont::Normal), {}, std::nullopt,
                                   false, {} };
    bold.transformFormats(unformatted, [](TextFormat &format) {
        format.font.setBold(true);
        format.color = StyleColor::of(ColorRole::secondaryLabel);
    });
    return bold;
}

// Headers A, B and a row 1, 2 give A 0x1F B 0x1E 1 0x1F 2. Formats and alignments are not part of
// the key, so restyling a table keeps its dragged columns.
QString TableBlockView::tableKey(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows)
{
    // Unit and record separators keep cell and row boundaries apart from the texts.
    QStringList parts;
    for (const StyledText &header : headers)
        parts.append(header.text());
    QString key = parts.join(QChar(0x1F));
    for (const auto &row : rows) {
        parts.clear();
        for (const StyledText &cell : row)
            parts.append(cell.text());
        key += QChar(0x1E) + parts.join(QChar(0x1F));
    }
    return key;
}

// The headers set the number of columns: extra cells in a row are ignored and missing ones add
// nothing. Headers are measured in bold, as they are shown.
QVector<qreal> TableBlockView::computeColumnWidths(const QVector<StyledText> &headers,
                                                   const QVector<QVector<StyledText>> &rows, int width)
{
    const int n = int(headers.size());
    if (n == 0)
        return {};
    const QVector<qreal> natural = rememberedNaturalWidths(tableKey(headers, rows), [&] {
        QVector<qreal> widest(n, 0);
        for (int c = 0; c < n; ++c) {
            widest[c] = naturalCellWidth(boldHeader(headers[c]));
            for (const auto &row : rows) {
                if (c < row.size())
                    widest[c] = std::max(widest[c], naturalCellWidth(row[c]));
            }
        }
        return widest;
    });
    return shareColumnWidths(natural, width);
}

// Takes a fixed allowance per column off the width, but never returns less than the minimum for
// all columns. With 3 columns, an allowance of 20 and a minimum of 40, a width of 100 gives 120,
// so the table can end up wider than asked.
qreal TableBlockView::availableTextWidth(int columns, int width)
{
    return std::max<qreal>(width - RowMetrics::tableColumnAllowance * columns, RowMetrics::tableMinColumn * columns);
}

QVector<qreal> TableBlockView::shareColumnWidths(const QVector<qreal> &natural, int width)
{
    const int n = int(natural.size());
    if (n == 0)
        return {};
    const qreal available = availableTextWidth(n, width);
    const qreal sum = std::accumulate(natural.begin(), natural.end(), 0.0);
    QVector<qreal> widths(n);
    // Shares in proportion to the natural widths: 100 and 300 in 800 become 200 and 600. If all
    // columns are empty the sum is 0, and equal shares avoid dividing by it.
    for (int c = 0; c < n; ++c)
        widths[c] = sum > 0 ? available * natural[c] / sum : available / n;
    // The last column takes up the floating-point remainder, so the widths add up to the available
    // width.
    widths[n - 1] += available - std::accumulate(widths.begin(), widths.end(), 0.0);
    return widths;
}

QVector<qreal> TableBlockView::widthsFor(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                                         int width)
{
    return widthsFor(tableKey(headers, rows), headers, rows, width);
}

// Dragged shares win over natural widths, but only if they have one entry per column; otherwise
// indexing by column would go wrong.
QVector<qreal> TableBlockView::widthsFor(const QString &key, const QVector<StyledText> &headers,
                                         const QVector<QVector<StyledText>> &rows, int width)
{
    const int n = int(headers.size());
    const auto found = columnFractionsByKey().constFind(key);
    if (found == columnFractionsByKey().constEnd() || found->size() != n)
        return computeColumnWidths(headers, rows, width);
    const qreal available = availableTextWidth(n, width);
    QVector<qreal> widths;
    for (qreal fraction : *found)
        widths.append(available * fraction);
    return widths;
}

int TableBlockView::rowHeight(const QVector<StyledText> &cells, const QVector<qreal> &widths)
{
    int tallest = 0;
    // Stops at the shorter of the two lists, so short rows and surplus cells are both fine; a row
    // without cells is just its padding.
    for (int c = 0; c < cells.size() && c < widths.size(); ++c)
        tallest = std::max(tallest, TextBlockWidget::measureHeight(cells[c], widths[c], QFont()));
    return tallest + 2 * RowMetrics::tableCellPaddingV;
}

// The bold header row, the rule and every row, each as tall as `rowHeight` says.
int TableBlockView::stackedHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                                  int width, RowHeightFunction rowHeight)
{
    if (headers.isEmpty())
        return 0;
    const QVector<qreal> widths = widthsFor(headers, rows, width);
    QVector<StyledText> bold;
    for (const StyledText &header : headers)
        bold.append(boldHeader(header));
    int height = rowHeight(bold, widths) + RowMetrics::tableRule;
    for (const auto &row : rows)
        height += rowHeight(row, widths);
    return height;
}

int TableBlockView::measureHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows, int width)
{
    // rowHeight is overloaded; the RowHeightFunction parameter type selects the static version
    // that takes cells and widths.
    return stackedHeight(headers, rows, width, &TableBlockView::rowHeight);
}

int TableBlockView::deferredRowHeight(const QVector<StyledText> &cells, const QVector<qreal> &widths)
{
    return deferredRowHeight(rowTextHash(cells), cells, widths);
}

// Prefers a height once measured for the same hash and rounded widths, and otherwise estimates
// without creating widgets. Taking the hash from the caller saves hashing the texts again at each
// new width.
int TableBlockView::deferredRowHeight(uint textHash, const QVector<StyledText> &cells, const QVector<qreal> &widths)
{
    const RowHeightKey key = rowHeightKey(textHash, widths);
    if (const auto found = rememberedRowHeights().heights.constFind(key); found != rememberedRowHeights().heights.constEnd())
        return *found;
    int tallest = 0;
    for (int c = 0; c < cells.size() && c < widths.size(); ++c)
        tallest = std::max(tallest, TextBlockWidget::estimatedHeight(cells[c], QFont(), widths[c]));
    return tallest + 2 * RowMetrics::tableCellPaddingV;
}

int TableBlockView::deferredHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                                   int width)
{
    return stackedHeight(headers, rows, width, &TableBlockView::deferredRowHeight);
}

qint64 TableBlockView::totalCellsMade()
{
    return g_cellsMade;
}

void TableBlockView::configure(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                               const QVector<TableAlignment> &alignments, const StyleColor &background, int width)
{
    for (const Row &row : std::as_const(m_rows))
        qDeleteAll(row.cells);
    m_rows.clear();
    m_rowTexts.clear();
    m_headerTexts.clear();
    qDeleteAll(m_handles);
    m_handles.clear();
    m_background = background;
    const int n = int(headers.size());
    if (n == 0) {
        m_columnWidths.clear();
        m_key.reset();
        relayout();
        return;
    }
    m_key = tableKey(headers, rows);
    // setTableWidth reuses these while the column count and scale match, so natural widths left
    // from the previous table would be applied to this one.
    m_naturalWidths.clear();
    m_columnWidths = widthsFor(*m_key, headers, rows, width);
    m_alignments = alignments;
    m_headerTexts.clear();
    for (const StyledText &header : headers)
        m_headerTexts.append(boldHeader(header));
    m_rowTexts = rows;
    // Marks heights from earlier widths as out of date.
    ++m_heightsStamp;
    // The header is row 0 of m_rows, so body row r is at r + 1; textsOfRow undoes this shift.
    m_rows.append(Row { RowStyle::header, {} });
    for (int r = 0; r < rows.size(); ++r)
        m_rows.append(Row { r % 2 ? RowStyle::banded : RowStyle::plain, {} });
    // Deferred tables start without cells and get them from settle.
    if (!m_deferred) {
        for (int r = 0; r < m_rows.size(); ++r)
            makeCells(r);
    }

    // One handle for each border between two columns, so n columns get n - 1 and a single column
    // gets none.
    for (int border = 0; border + 1 < n; ++border) {
        auto *handle = new ColumnResizeHandle(this);
        connect(handle, &ColumnResizeHandle::dragged, this, [this, border](qreal delta) { resizeColumn(border, delta); });
        connect(handle, &ColumnResizeHandle::dragFinished, this, &TableBlockView::columnDragFinished);
        // Qt does not show a child added to an already visible parent by itself.
        handle->show();
        m_handles.append(handle);
    }
    relayout();
}

void TableBlockView::setTableWidth(int width)
{
    if (!m_key || m_columnWidths.isEmpty())
        return;
    // By the key already made: the texts are the same.
    const int n = int(m_columnWidths.size());
    QVector<qreal> widths;
    if (const auto found = columnFractionsByKey().constFind(*m_key);
        found != columnFractionsByKey().constEnd() && found->size() == n) {
        const qreal available = availableTextWidth(n, width);
        for (qreal fraction : *found)
            widths.append(available * fraction);
    } else {
        const double scale = design::DesignScale::shared().textSizeScale();
        // Natural widths don't depend on the table's width, so they are computed again only for
        // another column count or text scale, and a plain resize just shares them out anew.
        if (m_naturalWidths.size() != n || m_naturalScale != scale) {
            m_naturalWidths = rememberedNaturalWidths(*m_key, [&] {
                QVector<qreal> widest(n, 0);
                for (int c = 0; c < n; ++c) {
                    // The stored header texts are already bold, so this gives the same widths as
                    // computeColumnWidths, which files its results under the same key.
                    widest[c] = naturalCellWidth(m_headerTexts.value(c));
                    for (const auto &row : std::as_const(m_rowTexts)) {
                        if (c < row.size())
                            widest[c] = std::max(widest[c], naturalCellWidth(row[c]));
                    }
                }
                return widest;
            });
            m_naturalScale = scale;
        }
        widths = shareColumnWidths(m_naturalWidths, width);
    }
    // Unchanged widths mean unchanged row heights, so the stamp and the layout are left alone.
    if (widths == m_columnWidths)
        return;
    m_columnWidths = widths;
    ++m_heightsStamp;
    relayout();
}

QList<TextBlockWidget *> TableBlockView::cellsOfRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].cells : QList<TextBlockWidget *>();
}

TableBlockView::RowStyle TableBlockView::styleOfRow(int row) const
{
    return m_rows.value(row, Row { RowStyle::plain, {} }).style;
}

// Returns a reference into the table's own texts. The index must be a valid row, as there is no
// bounds check here.
const QVector<StyledText> &TableBlockView::textsOfRow(int index) const
{
    return index == 0 ? m_headerTexts : m_rowTexts[index - 1];
}

// Does nothing for a row that already has cells, so repeated calls don't add duplicates. Needs
// m_columnWidths and the texts to be set first.
void TableBlockView::makeCells(int index)
{
    Row &row = m_rows[index];
    if (!row.cells.isEmpty())
        return;
    const QVector<StyledText> &texts = textsOfRow(index);
    const int n = int(m_columnWidths.size());
    for (int c = 0; c < texts.size() && c < n; ++c) {
        auto *cell = new TextBlockWidget(this);
        cell->setAlignment(alignmentOf(m_alignments.value(c, TableAlignment::leading)));
        cell->setStyledText(texts[c]);
        cell->show();
        row.cells.append(cell);
        ++g_cellsMade;
    }
}

void TableBlockView::dropCells(int index)
{
    Row &row = m_rows[index];
    for (TextBlockWidget *cell : std::as_const(row.cells)) {
        // Hidden at once, because deleteLater leaves the widget alive until control returns to the
        // event loop.
        cell->hide();
        cell->deleteLater();
    }
    row.cells.clear();
    // With its stamp cleared the row looks its height up again, and finds the one measured on its
    // cells if the widths are still the same.
    row.stamp = 0;
}

int TableBlockView::madeRowCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return !row.cells.isEmpty(); }));
}

// Height of one row, from its cells if it has them and otherwise remembered or estimated. It is
// const yet updates the row's cached hash, height and stamp, so doLayout can call it while merely
// measuring.
int TableBlockView::rowHeight(int index) const
{
    Row &row = m_rows[index];
    if (!row.textHashed) {
        // The texts stay while the row does: hashed once, whatever the widths it is measured at.
        row.textHash = rowTextHash(textsOfRow(index));
        row.textHashed = true;
    }
    if (row.cells.isEmpty()) {
        // Rows whose cells were never made count with what they measured before, else a guess.
        if (row.stamp != m_heightsStamp) {
            row.height = deferredRowHeight(row.textHash, textsOfRow(index), m_columnWidths);
            row.stamp = m_heightsStamp;
        }
        return row.height;
    }
    int tallest = 0;
    for (int c = 0; c < row.cells.size() && c < m_columnWidths.size(); ++c)
        tallest = std::max(tallest, row.cells[c]->heightForWidth(int(std::round(m_columnWidths[c]))));
    const int height = tallest + 2 * RowMetrics::tableCellPaddingV;
    // Stores the height only when it is new or has changed, which spares the shared store a write
    // on each layout.
    if (row.stamp != m_heightsStamp || row.height != height) {
        rememberRowHeight(rowHeightKey(row.textHash, m_columnWidths), height);
        row.height = height;
        row.stamp = m_heightsStamp;
    }
    return height;
}

// Gives cells to rows near the visible part and takes them from distant ones. Returns whether a
// height changed, and reports through grownAbove how much the rows starting above anchorY grew, so
// a caller can adjust its scroll position by that amount.
bool TableBlockView::settle(int width, int top, int bottom, int anchorY, int *grownAbove)
{
    if (grownAbove)
        *grownAbove = 0;
    if (!m_deferred || m_rows.isEmpty())
        return false;
    // Fills m_rowTops, which the loop reads. The positions stay as they were before any row grew.
    doLayout(width, false);
    // The rows crossing [top, bottom) and half a screen each way get cells; rows far away let go.
    const int margin = std::max(200, (bottom - top) / 2);
    // Rows between the two distances keep cells they have but don't get new ones, so small scrolls
    // don't make and drop the same row repeatedly. For a visible part from 0 to 300, margin is 200
    // and keep is 600: a row at 480 gets cells, one at 600 is left as it is, and one at 900 loses
    // its cells.
    const int keep = 3 * margin;
    bool changed = false;
    int grown = 0;
    for (int r = 0; r < m_rows.size(); ++r) {
        const int y = m_rowTops[r];
        const int end = m_rowTops[r + 1];
        if (end <= top - keep || y >= bottom + keep) {
            if (!m_rows[r].cells.isEmpty())
                dropCells(r);
            continue;
        }
        if (end <= top - margin || y >= bottom + margin || !m_rows[r].cells.isEmpty())
            continue;
        // Must be read before makeCells: this is the remembered or estimated height, and the call
        // after it measures the real cells.
        const int before = rowHeight(r);
        makeCells(r);
        const int after = rowHeight(r);
        if (after != before) {
            changed = true;
            if (y < anchorY)
                grown += after - before;
        }
    }
    if (grownAbove)
        *grownAbove = grown;
    // Cells are placed only if the widget already has this width; otherwise just the measurements
    // are updated.
    if (this->width() == width)
        doLayout(width, true);
    return changed;
}

// Moves one border and keeps the sum of its two columns, so the others stay put. With columns of
// 100 and 100 and a minimum of 40, a step of -80 gives 40 and 160, and a step of +80 gives 160 and
// 40.
void TableBlockView::resizeColumn(int border, qreal delta)
{
    if (border < 0 || border + 1 >= m_columnWidths.size())
        return;
    const qreal left = m_columnWidths[border];
    const qreal total = left + m_columnWidths[border + 1];
    const qreal newLeft = std::min(std::max<qreal>(left + delta, RowMetrics::tableMinColumn),
                                   total - RowMetrics::tableMinColumn);
    if (newLeft == left)
        return;
    m_columnWidths[border] = newLeft;
    m_columnWidths[border + 1] = total - newLeft;
    ++m_heightsStamp;
    relayout();
    saveColumnFractions();
}

// Stores shares instead of pixels, so the dragged proportions hold at any table width: 200 and 600
// are kept as 0.25 and 0.75.
void TableBlockView::saveColumnFractions()
{
    const qreal sum = std::accumulate(m_columnWidths.begin(), m_columnWidths.end(), 0.0);
    if (!m_key || m_columnWidths.isEmpty() || sum <= 0)
        return;
    QVector<qreal> fractions;
    for (qreal width : std::as_const(m_columnWidths))
        fractions.append(width / sum);
    columnFractionsByKey().insert(*m_key, fractions);
}

// Takes no account of the width passed in, since the columns come from m_columnWidths; these must
// be brought up to date first through configure or setTableWidth.
int TableBlockView::doLayout(int, bool apply) const
{
    if (m_rows.isEmpty())
        return 0;
    if (apply)
        m_rowRects.resize(m_rows.size());
    // One entry more than there are rows: the last holds the total height, so the end of row r can
    // be read at r + 1. Filled even when not applying, because settle relies on it.
    m_rowTops.resize(m_rows.size() + 1);
    int y = 0;
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        const int height = rowHeight(r);
        m_rowTops[r] = y;
        if (apply) {
            for (int c = 0; c < row.cells.size(); ++c) {
                const int w = int(std::round(m_columnWidths[c]));
                row.cells[c]->setGeometry(cellX(m_columnWidths, c), y + RowMetrics::tableCellPaddingV, w,
                                          height - 2 * RowMetrics::tableCellPaddingV);
            }
            m_rowRects[r] = QRect(0, y, width(), height);
        }
        y += height;
        if (r == 0)
            y += RowMetrics::tableRule;
    }
    m_rowTops[m_rows.size()] = y;
    if (apply) {
        // Each handle centred on the divider after its column.
        for (int i = 0; i < m_handles.size(); ++i) {
            // The same middle of the gap where paintEvent draws the divider, so both must change
            // together. The handle runs the table's full height.
            const int divider = cellX(m_columnWidths, i + 1) - RowMetrics::tableCellGap / 2;
            m_handles[i]->setGeometry(divider - RowMetrics::tableHandleWidth / 2, 0, RowMetrics::tableHandleWidth, y);
        }
    }
    return y;
}

void TableBlockView::paintEvent(QPaintEvent *event)
{
    const QRect exposed = event->rect();
    const design::DesignColors colors = design::DesignColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), RowMetrics::tableRadius, RowMetrics::tableRadius);
    // Clips to the rounded panel, so the square row fills don't stick out at the corners.
    painter.setClipPath(panel);
    painter.fillRect(rect(), m_background.resolve(colors));
    const QColor line = design::withAlpha(colors.secondary, RowMetrics::tableLineAlpha);
    // From the first row reaching into the exposed part, while rows start inside it.
    const auto first = std::upper_bound(m_rowRects.begin(), m_rowRects.end(), exposed.top(),
                                        [](int y, const QRect &row) { return y <= row.bottom(); });
    // m_rowRects is resized only by an applied layout and can still be longer than m_rows after a
    // new configure, hence both limits.
    for (int r = int(first - m_rowRects.begin()); r < m_rowRects.size() && r < m_rows.size(); ++r) {
        const QRect &row = m_rowRects[r];
        // Row rectangles run from top to bottom, so no later row can reach the exposed part.
        if (row.top() > exposed.bottom())
            break;
        if (m_rows[r].style == RowStyle::header)
            painter.fillRect(row, design::withAlpha(Qt::black, RowMetrics::tableHeaderFill));
        else if (m_rows[r].style == RowStyle::banded)
            painter.fillRect(row, design::withAlpha(Qt::white, RowMetrics::tableBandFill));
        // Dividers between the cells, as tall as the cells.
        for (int c = 1; c < m_rows[r].cells.size(); ++c) {
            const int x = cellX(m_columnWidths, c) - RowMetrics::tableCellGap / 2;
            painter.fillRect(QRect(x, row.top() + RowMetrics::tableCellPaddingV, 1,
                                   row.height() - 2 * RowMetrics::tableCellPaddingV),
                             line);
        }
        if (r == 0)
            painter.fillRect(QRect(0, row.bottom() + 1, width(), RowMetrics::tableRule), line);
    }
}

} // namespace corvane::transcript
