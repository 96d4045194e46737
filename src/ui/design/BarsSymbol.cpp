/*
 * Draws four rising bars into the largest centred square of a rectangle, solid up to the fill
 * level and faint above it. pixmap() renders through the same paint(), so both outputs match.
 */
#include "ui/design/BarsSymbol.h"

#include "ui/design/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane::design {

int BarsSymbol::filledBars(qreal fill)
{
    // Rounds to the nearest bar: 0.6 × 4 = 2.4 gives 2, while 0.625 × 4 = 2.5 gives 3.
    return std::clamp(int(std::lround(std::clamp(fill, 0.0, 1.0) * barCount)), 0, barCount);
}

void BarsSymbol::paint(QPainter &painter, const QRectF &rect, qreal fill, const QColor &color)
{
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // Bars and gaps share the width: four bars, three gaps of half a bar.
    const qreal bar = side / (barCount + (barCount - 1) * 0.5);
    // With a side of 11 a bar is 11 / 5.5 = 2 wide and a gap 1, and 4 × 2 + 3 × 1 fills the 11.
    const qreal gap = bar * 0.5;
    const int solid = filledBars(fill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < barCount; ++i) {
        const qreal height = side * (i + 1) / barCount;
        const QRectF r(box.left() + i * (bar + gap), box.bottom() - height, bar, height);
        QPainterPath path;
        path.addRoundedRect(r, bar * 0.3, bar * 0.3);
        painter.fillPath(path, i < solid ? color : scaledAlpha(color, emptyAlpha));
    }
    painter.restore();
}

QPixmap BarsSymbol::pixmap(qreal pointSize, qreal fill, const QColor &color, qreal devicePixelRatio)
{
    // Rounded up so that the symbol fits, and at least one pixel: 10 points at a ratio of 1.5 need
    // 15.
    const int px = std::max(1, int(std::ceil(pointSize * devicePixelRatio)));
    QPixmap pm(px, px);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The device pixel ratio set above scales the painter, so the rectangle is given in points.
    paint(p, QRectF(0, 0, pointSize, pointSize), fill, color);
    return pm;
}

} // namespace corvane::design
