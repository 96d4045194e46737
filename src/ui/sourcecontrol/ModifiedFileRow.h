#pragma once

#include "git/GitFileStatus.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace corvane {

class InspectorViewModel;

// Row measures of the changed-files list; point sizes are multiplied by the text-size scale.
namespace ModifiedRows {
inline constexpr int rowHeight = 24;
inline constexpr int listPaddingH = 10;
inline constexpr int listPaddingV = 4;
inline constexpr int leadingPadding = 4;
inline constexpr int gap = 6;
inline constexpr int countGap = 4;
inline constexpr int iconBox = 16;
inline constexpr int letterBox = 20;
inline constexpr qreal radius = 5;
inline constexpr qreal iconFont = 13;
inline constexpr qreal nameFont = 13;
inline constexpr qreal countFont = 11;
inline constexpr qreal letterFont = 11;
inline constexpr qreal hoverFill = 0.06;
} // namespace ModifiedRows

// Paints one changed file: document symbol, the name (elided in the middle), the added and
// removed line counts when known, and the status letter in its colour; the hovered row on a
// faint rounded fill. The counts are read from the inspector at paint time.
class ModifiedFileRow : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ModifiedFileRow(const InspectorViewModel *inspector, QObject *parent);

    // The row under the pointer (set by the list).
    void setHovered(const QPersistentModelIndex &index) { m_hovered = index; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Where the parts go in a row rectangle (for tests): the name's box, the counts and the letter.
    struct Layout {
        QRectF row, icon, name, added, removed, letter;
    };
    Layout layout(const QRect &rect, const QModelIndex &index) const;

private:
    const InspectorViewModel *m_inspector;
    QPersistentModelIndex m_hovered;
};

} // namespace corvane
