#pragma once

#include "ui/skills/SkillsPageModel.h"

#include <QAbstractListModel>

namespace corvane {

// The grid's rows: the page's published cards, and which one the pointer is over.
class SkillCardListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit SkillCardListModel(QObject *parent = nullptr);

    void setCards(std::vector<SkillCardData> cards);
    const std::vector<SkillCardData> &cards() const { return m_cards; }
    const SkillCardData *card(const QModelIndex &index) const;
    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<SkillCardData> m_cards;
    int m_hoveredRow = -1;
};

} // namespace corvane
