/*
 * Centres a size in an area: 101 wide in 200 from x 0 starts at 49.
 */
#include "ui/foundation/WindowCentring.h"

namespace corvane {

QRect centredFrame(const QSize &size, const QRect &area)
{
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

} // namespace corvane
