/*
 * Holds the cards as a flat list and tracks one hovered row, -1 for none. card() is the checked
 * way in, used by data() and by the card delegate, and its pointer lasts only until the next
 * setCards().
 */
#include "ui/skills/SkillCardListModel.h"

namespace corvane {

SkillCardListModel::SkillCardListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SkillCardListModel::setCards(std::vector<SkillCardData> cards)
{
    beginResetModel();
    m_cards = std::move(cards);
    // The old row number could point at a different card after the reset.
    m_hoveredRow = -1;
    endResetModel();
}

const SkillCardData *SkillCardListModel::card(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= int(m_cards.size()))
        return nullptr;
    return &m_cards[size_t(index.row())];
}

void SkillCardListModel::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    const int old = m_hoveredRow;
    m_hoveredRow = row;
    // Only the row left and the row entered are repainted; the range check skips -1 and rows out
    // of bounds.
    for (const int r : { old, row }) {
        if (r >= 0 && r < rowCount())
            Q_EMIT dataChanged(index(r), index(r));
    }
}

int SkillCardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant SkillCardListModel::data(const QModelIndex &index, int role) const
{
    const SkillCardData *item = card(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item->name;
    case Qt::ToolTipRole:
        return item->filePath;
    default:
        return {};
    }
}

} // namespace corvane
