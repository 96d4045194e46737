/*
 * Constants only, split into one nested namespace for each view, so that names can recur with
 * different values: titleFont is 12 in Section and 13 in Connect. Code therefore has to qualify a
 * name with its namespace, and a change in one view leaves the others alone. Being inline
 * constexpr, the values can be included from many source files without duplicate definitions. The
 * qreal type comes from Qt, so a Qt header has to be included ahead of this one.
 */
#pragma once

// Sizes of the branch picker and the pull-request views and forms. Point sizes of texts and symbols
// are base sizes, multiplied by the text-size scale where a view draws them; frames are fixed.
namespace corvane::sourcecontrol::style {

// The branch picker.
namespace Picker {
inline constexpr int width = 250;
inline constexpr int height = 340;
inline constexpr int padding = 8;
inline constexpr int segmentBottom = 4;
inline constexpr int rowGap = 6;
inline constexpr int rowPaddingV = 4;
inline constexpr int checkFrame = 16;
inline constexpr int spinnerSide = 16;
// A base size: at a text scale of 1.5 this 13 is drawn at 19.5, while spinnerSide stays 16.
inline constexpr qreal refreshSymbol = 13;
inline constexpr qreal rowSymbol = 12;
inline constexpr qreal rowText = 13;
inline constexpr qreal footText = 13;
} // namespace Picker

// The pull-request section of the source-control tab.
namespace Section {
// Around the linked pull request and around the create and connect buttons.
inline constexpr int contentPaddingH = 8;
// Equal to prPaddingV in SourceControlMetrics.h, as contentPaddingH is to prPaddingH, but separate
// constants: changing one does not move the other.
inline constexpr int contentPaddingV = 6;
inline constexpr int column = 6;
inline constexpr int cardSpacing = 4;
inline constexpr int cardPadding = 8;
inline constexpr qreal cardRadius = 8;
inline constexpr int headerSpacing = 6;
inline constexpr qreal numberFont = 11;
inline constexpr qreal badgeFont = 10;
inline constexpr int badgePaddingH = 6;
inline constexpr int badgePaddingV = 2;
inline constexpr qreal badgeRadius = 4;
inline constexpr qreal badgeFill = 0.15;
inline constexpr qreal titleFont = 12;
// A count of lines, so the text-size scale does not apply to it.
inline constexpr int titleLines = 2;
inline constexpr qreal detailFont = 10;
inline constexpr qreal detailArrow = 9;
// The message's fonts, paddings, radius and fill have the same values as the error banner's in
// SourceControlMetrics.h. Nothing links them, so change both to keep the two looking alike.
inline constexpr qreal messageFont = 11;
inline constexpr qreal dismissSymbol = 9;
inline constexpr int messagePaddingH = 8;
inline constexpr int messagePaddingV = 6;
inline constexpr qreal messageRadius = 6;
inline constexpr qreal messageFill = 0.08;
inline constexpr qreal hintFont = 11;
inline constexpr int hintSpacing = 4;
inline constexpr int hintPaddingV = 4;
inline constexpr int hintPaddingH = 8;
inline constexpr qreal draftTint = 0.7;
} // namespace Section

// The create form.
namespace Create {
inline constexpr int width = 520;
// Has to hold editorMinHeight and the rows around it: 480 less 200 leaves 280 for header, labels,
// fields and footer.
inline constexpr int minimumWindowHeight = 480;
inline constexpr int edge = 20;
inline constexpr int headerTop = 20;
inline constexpr int headerBottom = 12;
inline constexpr int blockV = 10;
inline constexpr int labelBottom = 4;
inline constexpr int errorTop = 8;
inline constexpr int footerV = 12;
inline constexpr qreal headerFont = 16;
inline constexpr qreal labelFont = 11;
inline constexpr qreal titleFieldFont = 13;
inline constexpr qreal errorFont = 12;
inline constexpr qreal editorFont = 12;
inline constexpr int editorInsetH = 16;
inline constexpr int editorInsetV = 4;
// Keep this at or below editorMaxHeight; 200 to 300 gives the editor 100 to grow.
inline constexpr int editorMinHeight = 200;
inline constexpr int editorMaxHeight = 300;
} // namespace Create

// The connect panel.
namespace Connect {
inline constexpr int width = 640;
inline constexpr int height = 480;
inline constexpr int headerH = 16;
inline constexpr int headerV = 12;
inline constexpr int headerSpacing = 10;
inline constexpr qreal headerSymbol = 14;
inline constexpr qreal titleFont = 13;
inline constexpr qreal subtitleFont = 11;
// With headerH on both sides the header row is 640 - 32 = 608 wide, of which the search field
// takes 200.
inline constexpr int searchWidth = 200;
inline constexpr int searchPaddingH = 8;
inline constexpr int searchPaddingV = 5;
inline constexpr qreal searchFont = 12;
inline constexpr qreal searchSymbol = 11;
inline constexpr qreal searchFill = 0.06;
inline constexpr qreal searchRadius = 6;
inline constexpr int stateSpacing = 10;
inline constexpr qreal stateSymbol = 28;
inline constexpr qreal stateTitleFont = 13;
inline constexpr qreal stateTextFont = 11;
inline constexpr int errorInsetH = 32;
inline constexpr int listInset = 8;
inline constexpr int suggestionGap = 8;
inline constexpr qreal sectionFont = 10;
inline constexpr int sectionPaddingH = 8;
inline constexpr int sectionTop = 6;
inline constexpr int sectionBottom = 2;
inline constexpr int noMatchesH = 12;
inline constexpr int noMatchesV = 16;
inline constexpr int rowPaddingH = 10;
inline constexpr int rowPaddingV = 8;
inline constexpr int rowSpacing = 10;
inline constexpr int rowLineSpacing = 3;
inline constexpr int stateFrame = 16;
inline constexpr qreal rowRadius = 6;
inline constexpr qreal rowSelectedFill = 0.15;
inline constexpr qreal numberFont = 11;
inline constexpr qreal rowTitleFont = 12;
inline constexpr qreal branchFont = 10;
inline constexpr qreal arrowSymbol = 9;
inline constexpr qreal checkSymbol = 11;
inline constexpr int footerH = 16;
inline constexpr int footerV = 10;
inline constexpr qreal footerFont = 11;
inline constexpr int spinnerSide = 16;
} // namespace Connect

} // namespace corvane::sourcecontrol::style
