#pragma once

#include "ui/design/DesignTokens.h"

#include <QColor>
#include <QFont>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace corvane::sheets {

// The measures of the sheets, on top of the design system's tokens.
namespace Metric {
inline constexpr int newChatWidth = 360;
inline constexpr int actionsWidth = 480;
inline constexpr int actionEditorWidth = 400;
inline constexpr int projectSettingsWidth = 480;
inline constexpr int sheetPadding = 20;
inline constexpr int sheetSpacing = 12;
inline constexpr int edgePadding = 16;
inline constexpr int cardPadding = 10;
inline constexpr qreal cardRadius = 8;
inline constexpr qreal smallRadius = 6;
inline constexpr qreal cellRadius = 5;
inline constexpr int branchListHeight = 220;
inline constexpr int branchFieldWidth = 160;
inline constexpr int basePickerWidth = 140;
inline constexpr int basePickerHeight = 21;
inline constexpr int addProjectRowHeight = 32;
} // namespace Metric

namespace Opacity {
inline constexpr qreal card = 0.06; // primary colour under grouped rows
inline constexpr qreal selectionTint = 0.15; // accent or project colour behind a selection
inline constexpr qreal listBorder = 0.30; // secondary colour around the branch list
inline constexpr qreal chip = 0.10; // secondary colour under chips and the symbol button
inline constexpr qreal symbolCellSelected = 0.20; // accent colour under the chosen symbol
inline constexpr qreal draggedRow = 0.35;
inline constexpr qreal draggedRowScale = 0.95;
inline constexpr qreal rowHover = 0.08; // primary colour under a hovered add-project row
} // namespace Opacity

// Sets a label's font and text colour (kept across palette changes by re-rendering).
void styleLabel(QLabel *label, const QFont &font, const QColor &color);
// The rounded "card" fill of grouped rows.
void paintCard(QPainter &painter, const QRectF &rect, const design::DesignColors &colors,
               qreal radius = Metric::cardRadius);

// The blue used where a colour text gives no colour.
QColor fallbackBlue();

} // namespace corvane::sheets
