#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace corvane::test {

// Pixels of `image` that differ clearly from `background`: the text or marks drawn on it.
inline int inkPixels(const QImage &image, const QColor &background)
{
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red())
                + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue());
            if (distance > 60)
                ++count;
        }
    }
    return count;
}

} // namespace corvane::test
