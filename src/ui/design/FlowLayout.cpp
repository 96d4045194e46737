/*
 * Wraps items into lines like words in a paragraph. The static arrange() does all the placing from
 * sizes alone; the height, the size hint and the final geometry each run it on the same item
 * sizes, so what is measured matches what is laid out.
 */
#include "ui/design/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvane::design {

FlowLayout::Arrangement FlowLayout::arrange(const QList<QSizeF> &sizes, qreal maxWidth, qreal spacing)
{
    Arrangement out;
    qreal x = 0;
    qreal y = 0;
    qreal lineHeight = 0;
    qreal widest = 0;
    for (const QSizeF &size : sizes) {
        // The x > 0 test keeps an item too wide for the line from leaving an empty line above it.
        // With widths of 40, a spacing of 8 and a limit of 100, the second item ends at 88; the
        // third would end at 136 and wraps.
        if (x > 0 && x + size.width() > maxWidth) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        out.positions.append(QPointF(x, y));
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + spacing;
        widest = std::max(widest, x);
    }
    out.size = sizes.isEmpty() ? QSizeF(0, 0) : QSizeF(widest, y + lineHeight);
    return out;
}

FlowLayout::FlowLayout(qreal spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    // Neither the measuring nor the placing takes contents margins into account, so they are kept
    // at zero.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items, not the widgets they hold, which belong to their parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        return nullptr;
    return m_items.takeAt(index);
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    // An empty item, such as a hidden widget, keeps an entry of zero size so that sizes and
    // positions stay matched to m_items by index.
    for (QLayoutItem *item : m_items)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(arrange(itemSizes(), width, m_spacing).size.height()));
}

QSize FlowLayout::sizeHint() const
{
    // Without a width the arrangement is a single column.
    const QSizeF size = arrange(itemSizes(), 0, m_spacing).size;
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize FlowLayout::minimumSize() const
{
    QSize smallest;
    for (QLayoutItem *item : m_items)
        smallest = smallest.expandedTo(item->minimumSize());
    return smallest;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QSizeF> sizes = itemSizes();
    const Arrangement arrangement = arrange(sizes, rect.width(), m_spacing);
    for (int i = 0; i < int(m_items.size()); ++i) {
        const QPointF at = rect.topLeft() + arrangement.positions[i];
        m_items[i]->setGeometry(QRect(at.toPoint(), sizes[i].toSize()));
    }
}

} // namespace corvane::design
