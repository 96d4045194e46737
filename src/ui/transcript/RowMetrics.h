#pragma once

// The transcript rows' fixed geometry in one place: every row lays itself out and answers
// heightForWidth from these, and the row-height estimates use the same numbers. Frames, insets
// and radii never scale; the font sizes are base sizes multiplied by the text-size scale.

namespace corvane::transcript::RowMetrics {

// Shared by the message rows and cards.
inline constexpr int rowInsetH = 16; // outer margin left and right
inline constexpr int cardOuterV = 4; // outer margin above and below a card
inline constexpr int cardRadius = 8;
inline constexpr qreal hoverFillAlpha = 0.06;
inline constexpr int hoverFadeMs = 120;
inline constexpr int copyResetMs = 1500;

// System line and authentication error.
inline constexpr int systemInsetH = 40;
inline constexpr int systemInsetV = 4;
inline constexpr qreal systemFont = 12;
inline constexpr int authSpacing = 10;

// Thinking dots.
inline constexpr int dotsInsetLeading = 16;
inline constexpr int dotsHeight = 28;
inline constexpr int dotSize = 8;
inline constexpr int dotSpacing = 6;
inline constexpr int dotRise = 4;
inline constexpr int dotWaveMs = 400; // one rise or one fall
inline constexpr int dotDelayMs = 150; // between neighbouring dots

// Hover-copy wrapper.
inline constexpr int copySpacing = 6;
inline constexpr int copyLineHeight = 24;

// User bubble.
inline constexpr int bubbleMaxWidth = 400;
inline constexpr int bubbleRadius = 16;
inline constexpr int bubblePaddingH = 12;
inline constexpr int bubblePaddingV = 8;
inline constexpr int bubbleSpacing = 4;
inline constexpr qreal bubbleTextFont = 14;
inline constexpr qreal bubbleDetailFont = 11;
inline constexpr qreal chipSymbolFont = 10;
inline constexpr int chipPaddingH = 6;
inline constexpr int chipPaddingV = 2;
inline constexpr int chipRadius = 4;
inline constexpr int chipSpacing = 4;
inline constexpr qreal bubbleForegroundAlpha = 0.8;
inline constexpr qreal chipFillAlpha = 0.15;

// Tool rows and groups.
inline constexpr int toolPaddingH = 12;
inline constexpr int toolPaddingV = 8;
inline constexpr int toolSpacing = 4;
inline constexpr int toolHeaderSpacing = 6;
inline constexpr qreal toolSymbolFont = 13; // the symbol has no font of its own: the body size
inline constexpr qreal toolTitleFont = 12;
inline constexpr qreal toolDetailFont = 11;
inline constexpr qreal disclosureFont = 9;
inline constexpr int itemPaddingH = 8;
inline constexpr int itemPaddingV = 6;
inline constexpr int itemRadius = 6;
inline constexpr int groupItemsTop = 8;
inline constexpr int groupSymbolSpacing = 3;
inline constexpr qreal groupSymbolFont = 10;
inline constexpr qreal groupStatusFont = 12;
inline constexpr int groupSpinnerSide = 12;
inline constexpr int groupMaxSymbols = 6;
inline constexpr int previewPadding = 8;
inline constexpr int previewRadius = 6;
inline constexpr qreal previewFillAlpha = 0.3;

// Assistant reply.
inline constexpr qreal replyBaseFont = 14;
inline constexpr int blockInsetH = 16; // each block 32 narrower than the reply
inline constexpr int blockSpacing = 8;
inline constexpr int rowCopyTop = 14; // copy button under the reply
inline constexpr int rowCopySide = 24;
inline constexpr int rowCopyExtra = rowCopyTop + rowCopySide; // 38
// The cheap estimate's allowances: a code card, a table line, a paragraph break.
inline constexpr int estimateCodeBlock = 50;
inline constexpr int estimateTableLine = 8;
inline constexpr int estimateParagraphGap = 8;

// Code card.
inline constexpr int codeHeaderTop = 10;
inline constexpr int codeHeaderHeight = 24;
inline constexpr int codeHeaderArea = codeHeaderTop + codeHeaderHeight; // 34
inline constexpr int codeInsetH = 12;
inline constexpr int codeInsetV = 10;
inline constexpr qreal codeLabelFont = 11;
inline constexpr int codeLabelGap = 8;

// Table.
inline constexpr int tableRadius = 8;
inline constexpr int tableCellGap = 12; // before every cell
inline constexpr int tableCellPaddingV = 8;
inline constexpr int tableMinColumn = 40;
inline constexpr int tableColumnAllowance = 24; // taken from the width per column before sharing
inline constexpr int tableRule = 1;
inline constexpr int tableHandleWidth = 8;
inline constexpr qreal tableHeaderFill = 0.03; // black
inline constexpr qreal tableBandFill = 0.04; // white
inline constexpr qreal tableLineAlpha = 0.5;
inline constexpr qreal tableFallbackFont = 14;

// Cards.
inline constexpr int permissionPaddingH = 12;
inline constexpr int permissionPaddingV = 10;
inline constexpr int permissionSpacing = 6;
inline constexpr int permissionButtonSpacing = 8;
inline constexpr int permissionSymbolBox = 16;
inline constexpr qreal permissionSymbolFont = 13; // default symbol size, not scaled
inline constexpr qreal permissionNameFont = 13;
inline constexpr qreal permissionRequestFont = 12;
inline constexpr qreal permissionDetailFont = 11;
inline constexpr qreal permissionStatusFont = 11;
inline constexpr int permissionDetailLines = 3;
inline constexpr qreal permissionFillAlpha = 0.08;
inline constexpr qreal permissionRequestAlpha = 0.8;
inline constexpr qreal permissionDetailAlpha = 0.7;
inline constexpr int subagentPaddingH = 12;
inline constexpr int subagentPaddingV = 8;
inline constexpr int subagentSpacing = 6;
inline constexpr qreal subagentFont = 12;
inline constexpr qreal subagentDescriptionFont = 11;
inline constexpr qreal subagentCheckFont = 14;
inline constexpr int subagentSpinnerSide = 14;
inline constexpr qreal subagentDescriptionAlpha = 0.8;
// A subagent row is never lower than this (its whole height at scale 1); larger text grows it.
inline constexpr int subagentMinimumHeight = 40;

} // namespace corvane::transcript::RowMetrics
