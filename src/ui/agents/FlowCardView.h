#pragma once

#include "model/AutomationFlow.h"
#include "ui/agents/LibraryCardView.h"

namespace corvane {

// The flows of the Flows grid, one row each, in the service's order.
class FlowListModel : public RecordListModel<AutomationFlow>
{
    Q_OBJECT
public:
    using RecordListModel::RecordListModel;

    void setFlows(const std::vector<store::Ref<AutomationFlow>> &flows) { setItems(flows); }
    const std::vector<store::Ref<AutomationFlow>> &flows() const { return items(); }
    store::Ref<AutomationFlow> flowAt(const QModelIndex &index) const { return itemAt(index); }

protected:
    QString title(const AutomationFlow &flow) const override { return flow.name(); }
};

// Paints one flow as a card of the two-column grid: symbol, name, location badge, description,
// agent and gate counts, on a faint fill that brightens under the pointer.
class FlowCardView : public LibraryCardView
{
    Q_OBJECT
public:
    explicit FlowCardView(QListView *view);

    // "User", or the project's name ("Project" without one).
    static QString locationLabel(const AutomationFlow &flow) { return locationOf(flow); }

protected:
    std::optional<Card> cardAt(const QModelIndex &index) const override;
    QFont footerFont() const override;
    void paintFooter(QPainter *painter, const QRect &inner, int y, const QModelIndex &index) const override;
};

} // namespace corvane
