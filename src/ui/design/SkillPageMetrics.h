/*
 * Holds the fixed layout numbers of the skill screens in two groups, each reached through its own
 * namespace. Whole-pixel lengths and line counts are int, while font sizes, symbol sizes, radii
 * and fill strengths are qreal. Both groups use some of the same names for different values, such
 * as rowGap at 8 and at 6, so code that needs both has to qualify them. Nothing is computed or
 * scaled here; that is left to the code that reads the values.
 */
#pragma once

#include <QtGlobal>

namespace corvane::design {

// The inspector's skill pages: info form, token field, files list and version history. Font sizes
// are base points (scaled); frames are not scaled.
namespace SkillPages {
inline constexpr int pageInset = 16; // info form: around and between items
inline constexpr int headerGap = 10;
inline constexpr int headerLines = 2;
inline constexpr qreal kindSymbol = 20;
inline constexpr qreal nameFont = 14;
inline constexpr qreal captionFont = 11;
inline constexpr qreal fieldFont = 12;
inline constexpr int fieldLines = 4; // caption to field
inline constexpr int fieldPaddingH = 8;
inline constexpr int fieldPaddingV = 6;
inline constexpr qreal fieldRadius = 6;
// Taken as an opacity from 0 to 1, this is about 10 of 255.
inline constexpr qreal fieldFill = 0.04; // primary colour behind fields and the token box
inline constexpr int chipSpacing = 6;
inline constexpr int chipGap = 4;
inline constexpr int chipPaddingH = 8;
inline constexpr int chipPaddingV = 4;
inline constexpr qreal chipRadius = 5;
// Three times fieldFill, so a chip still stands out on the fainter fill of the token box.
inline constexpr qreal chipFill = 0.12;
inline constexpr qreal chipFont = 11;
inline constexpr qreal chipClose = 10;
inline constexpr int listPaddingV = 8;
inline constexpr int listSpacing = 2;
inline constexpr int rowPaddingH = 12;
inline constexpr int rowPaddingV = 6;
inline constexpr int rowGap = 8;
inline constexpr qreal rowSymbol = 13;
inline constexpr qreal rowFont = 12;
inline constexpr qreal rowNote = 10;
inline constexpr qreal sectionFont = 11;
inline constexpr int addButtonHeight = 32;
inline constexpr int addButtonGap = 6;
inline constexpr qreal placeholderSymbol = 32;
inline constexpr qreal placeholderTitle = 13;
inline constexpr qreal placeholderText = 11;
inline constexpr int placeholderGap = 8;
inline constexpr int emptyGap = 12;
inline constexpr int sheetPadding = 20;
inline constexpr int sheetSpacing = 16;
inline constexpr int sheetWidth = 320;
inline constexpr qreal sheetTitle = 15;
inline constexpr qreal errorFont = 11;
// Version history.
inline constexpr int historyPaddingH = 12;
inline constexpr int historyPaddingV = 8;
inline constexpr int versionRowPaddingV = 4;
inline constexpr int versionRowSpacing = 6;
inline constexpr int versionHeaderGap = 8;
inline constexpr qreal badgeFont = 11;
inline constexpr int badgePaddingH = 6;
inline constexpr int badgePaddingV = 2;
inline constexpr qreal badgeRadius = 4;
inline constexpr qreal dateFont = 11;
inline constexpr qreal countFont = 10;
inline constexpr int dateLines = 1;
inline constexpr qreal currentFont = 9;
inline constexpr int currentPaddingH = 5;
inline constexpr int currentPaddingV = 1;
inline constexpr qreal currentRadius = 3;
inline constexpr qreal currentFill = 0.12;
inline constexpr int labelGap = 4;
inline constexpr qreal labelSymbol = 9;
inline constexpr qreal labelFont = 11;
inline constexpr qreal editorSymbol = 10;
inline constexpr int bannerPaddingH = 12;
inline constexpr int bannerPaddingV = 8;
inline constexpr int bannerGap = 6;
inline constexpr qreal bannerFont = 11;
inline constexpr qreal bannerClose = 9;
inline constexpr qreal bannerFill = 0.08;
// 60,000 ms is one minute, the smallest step such a date shows; a shorter tick would mostly redraw
// the same text.
inline constexpr int relativeDateTickMs = 60'000; // relative dates move on in minutes
} // namespace SkillPages

// The read-only window of one stored skill version.
namespace SkillVersionPreview {
inline constexpr int headerHeight = 52;
inline constexpr int headerPaddingH = 12;
// Must not drop below sidebarMaxWidth's partner: keep the minimum of 160 at or under the maximum
// of 280, or the range is empty.
inline constexpr int sidebarMinWidth = 160;
inline constexpr int sidebarMaxWidth = 280;
// Together with the sidebar the content needs at least 160 + 300 = 460, or 280 + 300 = 580 with
// the sidebar at its widest.
inline constexpr int contentMinWidth = 300;
// Rows here have a set height instead of the vertical padding used in SkillPages, so a larger
// rowFont or rowSymbol must still fit into 24.
inline constexpr int rowHeight = 24;
inline constexpr int rowPaddingH = 8;
inline constexpr int rowGap = 6;
inline constexpr int listInset = 8;
inline constexpr qreal rowRadius = 4;
inline constexpr qreal rowFont = 12;
inline constexpr qreal rowSymbol = 13;
inline constexpr qreal numberFont = 11;
inline constexpr qreal titleFont = 13;
inline constexpr qreal subtitleFont = 11;
inline constexpr qreal trailingFont = 11;
inline constexpr qreal textFont = 12; // file text and the markdown's base size
inline constexpr int textInset = 16;
inline constexpr qreal emptySymbol = 40;
inline constexpr qreal emptyFont = 13;
inline constexpr int emptyGap = 10;
} // namespace SkillVersionPreview

} // namespace corvane::design
