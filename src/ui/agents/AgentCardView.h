#pragma once

#include "model/AgentDefinition.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

class QListView;

namespace corvane {

// The definitions of the Agents grid, one row each, in the service's order.
class AgentListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setAgents(const std::vector<store::Ref<AgentDefinition>> &agents);
    const std::vector<store::Ref<AgentDefinition>> &agents() const { return m_agents; }
    store::Ref<AgentDefinition> agentAt(const QModelIndex &index) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<store::Ref<AgentDefinition>> m_agents;
};

// Paints one definition as a card of the two-column grid: symbol, title, location badge,
// description, model and tool count, on a faint fill that brightens under the pointer.
class AgentCardView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int columnSpacing = 12;

    explicit AgentCardView(QListView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // "User", or the project's name ("Project" without one).
    static QString locationLabel(const AgentDefinition &agent);
    // "1 tool", "2 tools"; empty for none.
    static QString toolCountText(const std::optional<QStringList> &tools);
    // Width of one card for a view of `viewportWidth`.
    static int cardWidth(int viewportWidth);

private:
    int cardHeight(const AgentDefinition &agent, int width) const;

    QListView *m_view;
};

} // namespace corvane
