#pragma once

#include "model/AgentDefinition.h"
#include "ui/agents/LibraryCardView.h"

namespace corvane {

// The definitions of the Agents grid, one row each, in the service's order.
class AgentListModel : public RecordListModel<AgentDefinition>
{
    Q_OBJECT
public:
    using RecordListModel::RecordListModel;

    void setAgents(const std::vector<store::Ref<AgentDefinition>> &agents) { setItems(agents); }
    const std::vector<store::Ref<AgentDefinition>> &agents() const { return items(); }
    store::Ref<AgentDefinition> agentAt(const QModelIndex &index) const { return itemAt(index); }

protected:
    QString title(const AgentDefinition &agent) const override;
};

// Paints one definition as a card of the two-column grid: symbol, title, location badge,
// description, model and tool count, on a faint fill that brightens under the pointer.
class AgentCardView : public LibraryCardView
{
    Q_OBJECT
public:
    explicit AgentCardView(QListView *view);

    // "User", or the project's name ("Project" without one).
    static QString locationLabel(const AgentDefinition &agent) { return locationOf(agent); }
    // "1 tool", "2 tools"; empty for none.
    static QString toolCountText(const std::optional<QStringList> &tools);

protected:
    std::optional<Card> cardAt(const QModelIndex &index) const override;
    QFont footerFont() const override;
    void paintFooter(QPainter *painter, const QRect &inner, int y, const QModelIndex &index) const override;
};

} // namespace corvane
