/*
 * Lays out and draws a row of the changed-files list. layout() cuts the row rectangle into boxes,
 * working inwards from both ends so that the name gets what is left, and paint() fills those
 * boxes. Path, status and folder come from the model's roles, while the line counts are looked up
 * by path in the inspector, so both methods must find the same entry and measure with the same
 * font.
 */
#include "ui/sourcecontrol/ModifiedFileRow.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"
#include "ui/sourcecontrol/SourceControlRules.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace Rows = ModifiedRows;

// The inspector is borrowed, and layout() and paint() use it without a null check, so it must be
// set and outlive the delegate's use.
ModifiedFileRow::ModifiedFileRow(const InspectorViewModel *inspector, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_inspector(inspector)
{
}

QSize ModifiedFileRow::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The width is a token value: the name is elided to fit whatever rectangle the view hands
    // over, so a long path asks for no extra room.
    return { Rows::iconBox, Rows::rowHeight };
}

ModifiedFileRow::Layout ModifiedFileRow::layout(const QRect &rect, const QModelIndex &index) const
{
    // Example: a rectangle from 0 to 300 gives a row of 10 to 290, an icon at 14 to 30, a letter
    // at 270 to 290 and, without counts, a name from 36 to 264.
    Layout at;
    at.row = QRectF(rect).adjusted(Rows::listPaddingH, 0, -Rows::listPaddingH, 0);
    const QRectF content = at.row.adjusted(Rows::leadingPadding, 0, 0, 0);
    at.icon = QRectF(content.left(), content.top(), Rows::iconBox, content.height());
    at.letter = QRectF(content.right() - Rows::letterBox, content.top(), Rows::letterBox, content.height());
    qreal right = at.letter.left() - Rows::gap;

    const InspectorViewModel::DiffStats &stats = m_inspector->diffStats();
    const QString path = index.data(ModifiedFilesModel::pathRole).toString();
    const auto entry = stats.constFind(path);
    if (!stats.isEmpty() && entry != stats.constEnd()) {
        const QFontMetricsF metrics(design::designFont(Rows::countFont, QFont::Normal));
        const QString added = sourcecontrol::addedText(*entry);
        const QString removed = sourcecontrol::removedText(*entry);
        // Placement runs from right to left, so the removed count is set first and ends up beside
        // the letter, with the added count to its left.
        if (!removed.isEmpty()) {
            const qreal width = metrics.horizontalAdvance(removed);
            at.removed = QRectF(right - width, content.top(), width, content.height());
            right = at.removed.left() - Rows::countGap;
        }
        if (!added.isEmpty()) {
            const qreal width = metrics.horizontalAdvance(added);
            at.added = QRectF(right - width, content.top(), width, content.height());
            right = at.added.left() - Rows::countGap;
        }
        // The last count left a countGap before the name; this widens it to the normal gap. With
        // counts 20 wide each, `right` goes 264, 240, 216 and then 214, six pixels before the
        // added count at 220.
        if (!added.isEmpty() || !removed.isEmpty())
            right += Rows::countGap - Rows::gap;
    }
    const qreal nameLeft = at.icon.right() + Rows::gap;
    // In a very narrow row the counts can pass the icon; the width then stays at zero instead of
    // going negative.
    at.name = QRectF(nameLeft, content.top(), qMax<qreal>(0, right - nameLeft), content.height());
    return at;
}

void ModifiedFileRow::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const design::DesignColors colors = design::DesignColors::resolve(option.palette);
    const Layout at = layout(option.rect, index);
    const auto status = GitFileStatus::GitStatus(index.data(ModifiedFilesModel::statusRole).toInt());
    const QString path = index.data(ModifiedFilesModel::pathRole).toString();
    const double scale = design::DesignScale::shared().textSizeScale();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_hovered.isValid() && QModelIndex(m_hovered) == index) {
        QPainterPath shape;
        shape.addRoundedRect(at.row, Rows::radius, Rows::radius);
        painter->fillPath(shape, design::withAlpha(colors.primary, Rows::hoverFill));
    }
    design::SymbolIcon::paint(*painter, at.icon, QStringLiteral("doc"), Rows::iconFont * scale,
                              colors.secondary);

    // The font must be set before the name is elided, because both the elision and the folder's
    // position are measured with the painter's current font.
    painter->setFont(design::designFont(Rows::nameFont, QFont::Normal));
    painter->setPen(colors.primary);
    const QString name = painter->fontMetrics().elidedText(sourcecontrol::fileName(path), Qt::ElideMiddle,
                                                           int(at.name.width()));
    painter->drawText(at.name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    // The folder follows the name in the secondary colour, cut from its start where room runs out.
    const QString folder = index.data(ModifiedFilesModel::folderRole).toString();
    // Measured from the elided name. A name 100 wide in a box of 36 to 214 puts the folder at 142
    // with 72 pixels of room; a name that fills the box leaves no room and the folder is dropped.
    const qreal folderLeft = at.name.left() + painter->fontMetrics().horizontalAdvance(name) + Rows::gap;
    if (!folder.isEmpty() && folderLeft < at.name.right()) {
        const QRectF room(folderLeft, at.name.top(), at.name.right() - folderLeft, at.name.height());
        painter->setPen(colors.secondary);
        painter->drawText(room, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(folder, Qt::ElideLeft, int(room.width())));
    }

    const auto entry = m_inspector->diffStats().constFind(path);
    if (entry != m_inspector->diffStats().constEnd()) {
        painter->setFont(design::designFont(Rows::countFont, QFont::Normal));
        // A count that is zero wide or was not laid out has an empty box and is skipped.
        if (!at.added.isEmpty()) {
            painter->setPen(colors.green);
            painter->drawText(at.added, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              sourcecontrol::addedText(*entry));
        }
        if (!at.removed.isEmpty()) {
            painter->setPen(colors.red);
            painter->drawText(at.removed, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              sourcecontrol::removedText(*entry));
        }
    }
    painter->setFont(design::designFont(Rows::letterFont, QFont::Bold));
    painter->setPen(sourcecontrol::statusColor(status, colors));
    painter->drawText(at.letter, Qt::AlignCenter | Qt::TextSingleLine, sourcecontrol::statusLetter(status));
    painter->restore();
}

} // namespace corvane
