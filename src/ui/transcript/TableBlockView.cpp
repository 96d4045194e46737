#include "ui/transcript/TableBlockView.h"

#include "ui/design/DesignTokens.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numeric>

namespace corvane::transcript {

namespace {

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

} // namespace

ColumnResizeHandle::ColumnResizeHandle(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
}

void ColumnResizeHandle::mousePressEvent(QMouseEvent *event)
{
    m_lastX = event->windowPos().x();
    event->accept();
}

void ColumnResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    const qreal x = event->windowPos().x();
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

QHash<QString, QVector<qreal>> &TableBlockView::columnFractionsByKey()
{
    static QHash<QString, QVector<qreal>> fractions;
    return fractions;
}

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

QVector<qreal> TableBlockView::computeColumnWidths(const QVector<StyledText> &headers,
                                                   const QVector<QVector<StyledText>> &rows, int width)
{
    const int n = int(headers.size());
    if (n == 0)
        return {};
    QVector<qreal> natural(n, 0);
    for (int c = 0; c < n; ++c) {
        natural[c] = TextBlockWidget::measureNaturalWidth(boldHeader(headers[c]), QFont());
        for (const auto &row : rows) {
            if (c < row.size())
                natural[c] = std::max<qreal>(natural[c], TextBlockWidget::measureNaturalWidth(row[c], QFont()));
        }
    }
    return shareColumnWidths(natural, width);
}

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
    for (int c = 0; c < n; ++c)
        widths[c] = sum > 0 ? available * natural[c] / sum : available / n;
    widths[n - 1] += available - std::accumulate(widths.begin(), widths.end(), 0.0);
    return widths;
}

QVector<qreal> TableBlockView::widthsFor(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                                         int width)
{
    const int n = int(headers.size());
    const auto found = columnFractionsByKey().constFind(tableKey(headers, rows));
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
    for (int c = 0; c < cells.size() && c < widths.size(); ++c)
        tallest = std::max(tallest, TextBlockWidget::measureHeight(cells[c], widths[c], QFont()));
    return tallest + 2 * RowMetrics::tableCellPaddingV;
}

int TableBlockView::measureHeight(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows, int width)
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

void TableBlockView::configure(const QVector<StyledText> &headers, const QVector<QVector<StyledText>> &rows,
                               const QVector<TableAlignment> &alignments, const StyleColor &background, int width)
{
    for (const Row &row : std::as_const(m_rows))
        qDeleteAll(row.cells);
    m_rows.clear();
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
    m_columnWidths = widthsFor(headers, rows, width);

    const auto makeRow = [&](const QVector<StyledText> &cells, RowStyle style) {
        Row row { style, {} };
        for (int c = 0; c < cells.size() && c < n; ++c) {
            auto *cell = new TextBlockWidget(this);
            cell->setAlignment(alignmentOf(alignments.value(c, TableAlignment::leading)));
            cell->setStyledText(style == RowStyle::header ? boldHeader(cells[c]) : cells[c]);
            cell->show();
            row.cells.append(cell);
        }
        m_rows.append(row);
    };
    makeRow(headers, RowStyle::header);
    for (int r = 0; r < rows.size(); ++r)
        makeRow(rows[r], r % 2 ? RowStyle::banded : RowStyle::plain);

    for (int border = 0; border + 1 < n; ++border) {
        auto *handle = new ColumnResizeHandle(this);
        connect(handle, &ColumnResizeHandle::dragged, this, [this, border](qreal delta) { resizeColumn(border, delta); });
        connect(handle, &ColumnResizeHandle::dragFinished, this, &TableBlockView::columnDragFinished);
        handle->show();
        m_handles.append(handle);
    }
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

int TableBlockView::rowHeight(const Row &row) const
{
    int tallest = 0;
    for (int c = 0; c < row.cells.size() && c < m_columnWidths.size(); ++c)
        tallest = std::max(tallest, row.cells[c]->heightForWidth(int(std::round(m_columnWidths[c]))));
    return tallest + 2 * RowMetrics::tableCellPaddingV;
}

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
    relayout();
    saveColumnFractions();
}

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

int TableBlockView::doLayout(int, bool apply) const
{
    if (m_rows.isEmpty())
        return 0;
    if (apply)
        m_rowRects.clear();
    int y = 0;
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        const int height = rowHeight(row);
        if (apply) {
            for (int c = 0; c < row.cells.size(); ++c) {
                const int w = int(std::round(m_columnWidths[c]));
                row.cells[c]->setGeometry(cellX(m_columnWidths, c), y + RowMetrics::tableCellPaddingV, w,
                                          height - 2 * RowMetrics::tableCellPaddingV);
            }
            m_rowRects.append(QRect(0, y, width(), height));
        }
        y += height;
        if (r == 0)
            y += RowMetrics::tableRule;
    }
    if (apply) {
        // Each handle centred on the divider after its column.
        for (int i = 0; i < m_handles.size(); ++i) {
            const int divider = cellX(m_columnWidths, i + 1) - RowMetrics::tableCellGap / 2;
            m_handles[i]->setGeometry(divider - RowMetrics::tableHandleWidth / 2, 0, RowMetrics::tableHandleWidth, y);
        }
    }
    return y;
}

void TableBlockView::paintEvent(QPaintEvent *)
{
    const design::DesignColors colors = design::DesignColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), RowMetrics::tableRadius, RowMetrics::tableRadius);
    painter.setClipPath(panel);
    painter.fillRect(rect(), m_background.resolve(colors));
    const QColor line = design::withAlpha(colors.secondary, RowMetrics::tableLineAlpha);
    for (int r = 0; r < m_rowRects.size() && r < m_rows.size(); ++r) {
        const QRect &row = m_rowRects[r];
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
