/*
 * Fits a saved window rectangle into a screen area and turns rectangles into text and back;
 * parsing what frameText wrote gives the same rectangle if its size is positive.
 */
#include "app/WindowGeometry.h"

#include <QStringList>

namespace corvane {

QRect fitWindowToScreen(const QRect &frame, const QRect &visible)
{
    int y = frame.y();
    int width = frame.width();
    int height = frame.height();
    if (height > visible.height())
        height = visible.height();
    if (width > visible.width())
        width = visible.width();
    // The first row past the area, one more than QRect::bottom(). With the area at y 25 and 775
    // high this is 800, so a frame at y 300 and 600 high moves to 200.
    const int visibleBottom = visible.y() + visible.height();
    if (y + height > visibleBottom)
        y = visibleBottom - height;
    if (y < visible.y())
        y = visible.y();
    return QRect(frame.x(), y, width, height);
}

QString frameText(const QRect &frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> parseFrameText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

} // namespace corvane
