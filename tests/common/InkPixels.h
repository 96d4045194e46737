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

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace corvane::test {

// The colour most pixels of `image` have: the background behind a text or a symbol.
inline QColor mostCommonColor(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = -1;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const int n = ++counts[rgb.pixel(x, y)];
            if (n > bestCount) {
                bestCount = n;
                best = rgb.pixel(x, y);
            }
        }
    return QColor(best);
}

// The labels with a text or picture and the buttons with a symbol, shown in `window`, that have
// no ink against the background around them in the window's picture: texts and symbols a user
// cannot read. Each is named by its object name and text.
inline QStringList inklessParts(QWidget *window)
{
    const QImage picture = window->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    QStringList inkless;
    const auto check = [&](QWidget *part, const QString &what) {
        if (!part->isVisibleTo(window) || part->width() < 2 || part->height() < 2)
            return;
        // Only parts shown whole: a sliver at a scrolled edge may hold no ink of its text.
        const QRect shown = part->visibleRegion().boundingRect();
        if (shown.size() != part->size())
            return;
        const QRect area(part->mapTo(window, shown.topLeft()) * ratio, shown.size() * ratio);
        const QImage crop = picture.copy(area & picture.rect());
        if (crop.isNull() || inkPixels(crop, mostCommonColor(crop)) == 0)
            inkless << QStringLiteral("%1 \"%2\"").arg(part->objectName(), what);
    };
    for (QLabel *label : window->findChildren<QLabel *>()) {
        const bool picture = !label->pixmap(Qt::ReturnByValue).isNull();
        if (!label->text().trimmed().isEmpty() || picture)
            check(label, picture ? QStringLiteral("picture") : label->text().left(40));
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (!button->icon().isNull() && button->text().isEmpty())
            check(button, QStringLiteral("symbol"));
    return inkless;
}

} // namespace corvane::test

#include <QRect>
#include <QString>

namespace corvane::test {

// Whether the card `sheet` of the window `panel` reads as a card over whatever lies behind it, in
// the panel's own picture: inside its rounded corners every pixel is opaque and most have the card
// colour `fill` (the text sits on it), and the middle of each side shows a frame line that stands
// apart from the fill. Empty when it does, else what is amiss.
inline QString cardFaults(QWidget *panel, QWidget *sheet, const QColor &fill, int cornerRadius)
{
    const QImage picture = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal scale = picture.devicePixelRatio();
    const QRect frame(sheet->mapTo(panel, QPoint(0, 0)), sheet->size());
    const auto at = [&](int x, int y) { return picture.pixelColor(int(x * scale), int(y * scale)); };
    const QRect inside = frame.adjusted(cornerRadius, cornerRadius, -cornerRadius, -cornerRadius);
    int opaque = 0;
    int filled = 0;
    int all = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            const QColor c = at(x, y);
            ++all;
            opaque += c.alpha() == 255;
            filled += c.rgb() == fill.rgb();
        }
    if (all == 0)
        return QStringLiteral("the card has no inside");
    if (opaque != all)
        return QStringLiteral("%1 of %2 pixels inside the card let what is behind it show").arg(all - opaque).arg(all);
    if (filled * 2 < all)
        return QStringLiteral("only %1 of %2 pixels inside the card have its colour").arg(filled).arg(all);
    const QPoint sides[] = { { frame.left(), frame.center().y() },
                             { frame.right(), frame.center().y() },
                             { frame.center().x(), frame.top() },
                             { frame.center().x(), frame.bottom() } };
    for (const QPoint &side : sides) {
        const QColor c = at(side.x(), side.y());
        const int distance = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green())
            + std::abs(c.blue() - fill.blue());
        if (c.alpha() < 100 || distance < 12)
            return QStringLiteral("no frame at (%1, %2)").arg(side.x()).arg(side.y());
    }
    return QString();
}

} // namespace corvane::test
