#pragma once

#include "ui/skills/SkillsPageModel.h"

#include <QStyledItemDelegate>

namespace corvane {

// Draws one skill card of a SkillCardListModel: the kind symbol, the name on two lines
// at most, the source badge, the description, the kind and the file count, on a rounded fill that
// deepens under the pointer. Painting reads only the card's data, never the disk.
class SkillCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SkillCardDelegate(QObject *parent = nullptr);

    // The width of a column; heights follow from it.
    void setCardWidth(int width) { m_cardWidth = width; }
    int cardWidth() const { return m_cardWidth; }
    static int cardHeight(const SkillCardData &card, int width);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_cardWidth = 200;
};

} // namespace corvane
