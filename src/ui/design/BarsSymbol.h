#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace corvane::design {

// The "cellularbars" symbol drawn with a fill level: four rising bars, the first `fill` × 4 of them
// solid and the rest faint, so a priority reads at a glance. The theme icon has no such level.
class BarsSymbol
{
public:
    static constexpr int barCount = 4;
    // Opacity of the bars above the fill level.
    static constexpr qreal emptyAlpha = 0.25;

    // How many bars are solid for a fill from 0 to 1 (rounded, clamped).
    static int filledBars(qreal fill);
    static void paint(QPainter &painter, const QRectF &rect, qreal fill, const QColor &color);
    static QPixmap pixmap(qreal pointSize, qreal fill, const QColor &color, qreal devicePixelRatio = 1.0);
};

} // namespace corvane::design
