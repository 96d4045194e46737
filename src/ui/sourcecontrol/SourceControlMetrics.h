#pragma once

// Measures of the source-control tab and its sheets. Point sizes marked "scaled" are multiplied by
// the text-size scale; frames, paddings and radii are not.
namespace corvane::SourceControlMetrics {

// No-repository view.
inline constexpr int emptySpacing = 16;
inline constexpr qreal emptySymbol = 36; // fixed
inline constexpr qreal emptyTitleFont = 15; // scaled
inline constexpr qreal emptyMessageFont = 12; // scaled
inline constexpr int emptyMessagePaddingH = 20;

// Bottom panel.
inline constexpr int panelSpacing = 8;
inline constexpr int panelPadding = 8;
inline constexpr int syncBarSpacing = 6;
inline constexpr int panelAnimationMs = 250;

// Error banner.
inline constexpr qreal bannerFont = 11; // scaled
inline constexpr qreal bannerDismissFont = 9; // scaled
inline constexpr int bannerPaddingH = 8;
inline constexpr int bannerPaddingV = 6;
inline constexpr int bannerSpacing = 6;
inline constexpr qreal bannerRadius = 6;
inline constexpr qreal bannerFill = 0.08;
inline constexpr int bannerMaxLines = 2;

// Add-remote section.
inline constexpr qreal addRemoteFont = 12; // scaled
inline constexpr int addRemotePaddingV = 4;

// Commit area.
inline constexpr int commitSpacing = 4;
inline constexpr int commitPadding = 6;
inline constexpr qreal commitRadius = 10;
inline constexpr qreal commitFont = 14; // fixed
inline constexpr qreal commitMinHeight = 40;
inline constexpr qreal commitMaxHeight = 300;

// Pull-request section's place.
inline constexpr int prPaddingH = 8;
inline constexpr int prPaddingV = 6;

// Sheets.
inline constexpr int sheetPadding = 20;
inline constexpr qreal sheetTitleFont = 15; // scaled
inline constexpr qreal sheetMessageFont = 12; // scaled
inline constexpr qreal sheetFieldFont = 13; // scaled
inline constexpr qreal sheetErrorFont = 11; // scaled
inline constexpr int addRemoteWidth = 400;
inline constexpr int addRemoteSpacing = 16;
inline constexpr int branchSheetWidth = 360;
inline constexpr int branchSheetSpacing = 12;
inline constexpr int branchListHeight = 200;
inline constexpr qreal branchTitleFont = 16; // scaled
inline constexpr qreal branchListRadius = 6;
inline constexpr qreal branchListStroke = 0.3;

// Branch rows.
inline constexpr int branchRowGap = 2;
inline constexpr int branchRowPaddingH = 8;
inline constexpr int branchRowPaddingV = 5;
inline constexpr int branchRowSpacing = 6;
inline constexpr qreal branchRowRadius = 5;
inline constexpr qreal branchSymbolFont = 11; // scaled
inline constexpr qreal branchNameFont = 13; // scaled
inline constexpr qreal branchSelectedFill = 0.15;
inline constexpr qreal branchHoverFill = 0.06;

} // namespace corvane::SourceControlMetrics
