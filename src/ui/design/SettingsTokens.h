#pragma once

// Sizes of the settings window's shortcut rows, beside the shared tokens.

#include <QtGlobal>

namespace corvane::design {

namespace Radius {
inline constexpr qreal shortcutChip = 5; // a shortcut's combination button and its recorder
} // namespace Radius

namespace Alpha {
inline constexpr qreal shortcutChipFill = 0.08; // a shortcut's combination button
} // namespace Alpha

namespace Spacing {
inline constexpr int shortcutRowPaddingV = 10;
inline constexpr int shortcutChipPaddingH = 8;
inline constexpr int shortcutChipPaddingV = 4;
inline constexpr int warningRowPaddingH = 4;
} // namespace Spacing

namespace Size {
inline constexpr int shortcutRecorderWidth = 140;
inline constexpr int shortcutRecorderHeight = 24;
inline constexpr int shortcutRecorderBorder = 2;
} // namespace Size

} // namespace corvane::design
