/*
 * Lays values out as cells in rows and lets a painter function draw them. cellRect() serves both
 * painting and hit testing, so a click finds the cell that is drawn there. A click emits the value
 * without selecting it; the mark moves when setSelected() is called.
 */
#include "ui/sheets/ChoiceGrid.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvane::sheets {

// columns must be above zero, since cellRect() and sizeHint() divide by it.
ChoiceGrid::ChoiceGrid(QStringList values, int columns, int spacing, int cellHeight, QWidget *parent)
    : QWidget(parent)
    , m_values(std::move(values))
    , m_columns(columns)
    , m_spacing(spacing)
    , m_cellHeight(cellHeight)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void ChoiceGrid::setCellPainter(CellPainter painter)
{
    m_painter = std::move(painter);
    update();
}

void ChoiceGrid::setSelected(const QString &value)
{
    if (value == m_selected)
        return;
    m_selected = value;
    update();
}

QRect ChoiceGrid::cellRect(int index) const
{
    const int column = index % m_columns;
    const int row = index / m_columns;
    const int available = width() - (m_columns - 1) * m_spacing;
    // Multiplying before dividing spreads the spare pixels over the columns. Width 101 with 3
    // columns and spacing 5 leaves 91, giving widths 30, 30 and 31 that end exactly at 101.
    const int left = column * m_spacing + available * column / m_columns;
    const int right = column * m_spacing + available * (column + 1) / m_columns;
    return { left, row * (m_cellHeight + m_spacing), right - left, m_cellHeight };
}

QSize ChoiceGrid::sizeHint() const
{
    // Rounds up: 7 values in 3 columns make 3 rows, and no values make 0 rows and height 0.
    const int rows = int((m_values.size() + m_columns - 1) / m_columns);
    return { m_columns * (m_cellHeight + m_spacing), rows * m_cellHeight + std::max(0, rows - 1) * m_spacing };
}

void ChoiceGrid::paintEvent(QPaintEvent *)
{
    if (!m_painter)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_values.size(); ++i)
        m_painter(painter, QRectF(cellRect(i)), m_values.at(i), m_values.at(i) == m_selected);
}

void ChoiceGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // The release position alone decides; a release in a gap reports nothing.
    for (int i = 0; i < m_values.size(); ++i) {
        if (cellRect(i).contains(event->pos())) {
            Q_EMIT chosen(m_values.at(i));
            return;
        }
    }
}

} // namespace corvane::sheets
