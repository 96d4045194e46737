#pragma once

#include <QtGlobal>

namespace corvane::design {

// The full-page tools' shared frame: a header row, a divider, then the tool's content.
namespace ToolPage {
inline constexpr int headerHeight = 52;
inline constexpr int headerLeading = 12;
inline constexpr int headerTrailing = 8;
inline constexpr int headerSpacing = 4;
inline constexpr qreal titleFont = 13; // medium, fixed
inline constexpr qreal gridTitleIcon = 16; // semibold, fixed
inline constexpr qreal detailTitleIcon = 14; // semibold, fixed
inline constexpr int spinnerFrame = 28;
inline constexpr int headerDivider = 16; // height of the vertical divider between header actions
inline constexpr int maxContentWidth = 800;
// Loading and empty states (scaled by the text size).
inline constexpr int stateSpacing = 12;
inline constexpr qreal stateText = 14;
inline constexpr qreal emptyTitle = 16;
inline constexpr qreal emptyIcon = 40;
inline constexpr int largeSpinner = 32;
// The row of count tiles above a grid.
inline constexpr int countsSpacing = 8;
inline constexpr int countsPaddingH = 12;
inline constexpr int countsPaddingV = 10;
// A grid of cards: two flexible columns.
inline constexpr int gridSpacing = 12;
inline constexpr int gridPaddingH = 12;
inline constexpr int gridPaddingV = 8;
inline constexpr int gridColumnMinimum = 10;
} // namespace ToolPage

// One card of a tool's grid and one count tile (fixed sizes).
namespace ToolCard {
inline constexpr int paddingH = 12;
inline constexpr int paddingV = 10;
inline constexpr int rowSpacing = 10;
inline constexpr int headerSpacing = 8;
inline constexpr int footerSpacing = 12;
inline constexpr int countSpacing = 4;
inline constexpr qreal radius = 8;
inline constexpr qreal fill = 0.04; // primary colour
inline constexpr qreal hoverFill = 0.07;
inline constexpr qreal kindIcon = 18; // medium
inline constexpr qreal nameFont = 13; // semibold, two lines at most
inline constexpr qreal badgeFont = 9; // medium
inline constexpr int badgePaddingH = 5;
inline constexpr int badgePaddingV = 1;
inline constexpr qreal badgeRadius = 3;
inline constexpr qreal badgeFill = 0.12;
inline constexpr qreal descriptionFont = 11; // two lines at most
inline constexpr qreal footerFont = 10;
// Count tile.
inline constexpr qreal metricValue = 26; // bold, rounded
inline constexpr qreal metricCaption = 10; // medium
inline constexpr int metricPadding = 10;
inline constexpr int metricSpacing = 4;
} // namespace ToolCard

// The editors of a tool page and their error line.
namespace ToolEditor {
inline constexpr qreal baseFont = 12;
inline constexpr qreal insetH = 16;
inline constexpr qreal insetV = 32;
inline constexpr qreal errorFont = 11;
inline constexpr int errorPaddingH = 16;
inline constexpr int errorPaddingV = 8;
} // namespace ToolEditor

// The small forms (sheets) of the tool pages.
namespace ToolSheet {
inline constexpr int wideWidth = 340;
inline constexpr int narrowWidth = 320;
inline constexpr int margin = 20;
inline constexpr int spacing = 16;
inline constexpr int sectionSpacing = 6;
inline constexpr qreal titleFont = 15; // semibold
inline constexpr qreal labelFont = 11; // medium, secondary colour
inline constexpr qreal errorFont = 11; // red
inline constexpr qreal chooserFont = 12;
inline constexpr int chooserPaddingH = 8;
inline constexpr int chooserPaddingV = 6;
inline constexpr int chooserSpacing = 8;
inline constexpr qreal chooserRadius = 6;
inline constexpr qreal chooserFill = 0.04;
inline constexpr qreal chooserBorder = 0.10;
} // namespace ToolSheet

} // namespace corvane::design
