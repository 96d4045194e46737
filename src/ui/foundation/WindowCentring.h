#pragma once

#include <QRect>
#include <QSize>

namespace corvane {

// The frame of `size` centred in `area` (a screen's or a parent window's); an odd pixel left over
// goes to the right and bottom, and a frame larger than the area overhangs it evenly.
QRect centredFrame(const QSize &size, const QRect &area);

} // namespace corvane
