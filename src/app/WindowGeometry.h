#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace corvane {

// Keeps a restored window frame on its screen's visible area (Qt's coordinates: y grows
// downwards). A frame taller or wider than the visible area shrinks to it; one whose bottom edge
// lies below the area moves up, one whose top edge lies above it moves down. The horizontal
// origin never changes, and every comparison is strict.
QRect fitWindowToScreen(const QRect &frame, const QRect &visible);

// A frame as saved in the user defaults: "x y width height".
QString frameText(const QRect &frame);
// None for text that is not four integers with a positive size.
std::optional<QRect> parseFrameText(const QString &text);

} // namespace corvane
