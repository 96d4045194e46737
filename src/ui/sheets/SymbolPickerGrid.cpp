/*
 * Paints a grid of symbols and reports the one under a released mouse button. cellRect() places
 * the cells for both painting and hit testing, and sizeHint() reckons with the same measures, so
 * the three must change together.
 */
#include "ui/sheets/SymbolPickerGrid.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sheets/SheetStyle.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvane {

using namespace design;
using namespace sheets;

namespace {
constexpr int kPadding = 8;
constexpr int kCell = 32;
constexpr qreal kSymbol = 16;
} // namespace

SymbolPickerGrid::SymbolPickerGrid(QStringList symbols, QString selected, QWidget *parent)
    : SymbolPickerGrid(std::move(symbols), std::move(selected), Columns(), parent)
{
}

SymbolPickerGrid::SymbolPickerGrid(QStringList symbols, QString selected, Columns columns, QWidget *parent)
    : QWidget(parent)
    , m_symbols(std::move(symbols))
    , m_selected(std::move(selected))
    , m_columns(columns)
{
    setMouseTracking(true);
}

void SymbolPickerGrid::setSelected(const QString &symbol)
{
    if (symbol == m_selected)
        return;
    m_selected = symbol;
    update();
}

QRect SymbolPickerGrid::cellRect(int index) const
{
    const int column = index % m_columns.count;
    const int row = index / m_columns.count;
    const int columnLeft = kPadding + column * (m_columns.width + m_columns.spacing);
    // The cell is centred in its wider column. With the default columns, index 5 is column 1, row
    // 1: the column starts at 8 + 40 = 48, the cell at 50, and its top is 8 + 36 = 44.
    const int left = columnLeft + (m_columns.width - kCell) / 2;
    return { left, kPadding + row * (kCell + m_columns.spacing), kCell, kCell };
}

QSize SymbolPickerGrid::sizeHint() const
{
    // Rounded up: 10 symbols in 4 columns need 13 / 4 = 3 rows, which gives 156 + 16 by 104 + 16,
    // that is 172 by 120.
    const int rows = int((m_symbols.size() + m_columns.count - 1) / m_columns.count);
    const int width = m_columns.count * m_columns.width + (m_columns.count - 1) * m_columns.spacing;
    const int height = rows * kCell + std::max(0, rows - 1) * m_columns.spacing;
    return { width + 2 * kPadding, height + 2 * kPadding };
}

void SymbolPickerGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    for (int i = 0; i < m_symbols.size(); ++i) {
        const QRectF cell = cellRect(i);
        if (m_symbols.at(i) == m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(colors.accent, Opacity::symbolCellSelected));
            painter.drawRoundedRect(cell, Metric::smallRadius, Metric::smallRadius);
        }
        SymbolIcon::paint(painter, cell, m_symbols.at(i), DesignScale::scaled(kSymbol), colors.primary);
    }
}

// Only reports: the tint stays on the old symbol until the owner calls setSelected(). A release in
// the padding or between cells emits nothing.
void SymbolPickerGrid::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_symbols.size(); ++i) {
        if (cellRect(i).contains(event->pos())) {
            Q_EMIT onSelect(m_symbols.at(i));
            return;
        }
    }
}

} // namespace corvane
