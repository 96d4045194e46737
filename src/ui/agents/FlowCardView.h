#pragma once

#include "model/AutomationFlow.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

class QListView;

namespace corvane {

// The flows of the Flows grid, one row each, in the service's order.
class FlowListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setFlows(const std::vector<store::Ref<AutomationFlow>> &flows);
    const std::vector<store::Ref<AutomationFlow>> &flows() const { return m_flows; }
    store::Ref<AutomationFlow> flowAt(const QModelIndex &index) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<store::Ref<AutomationFlow>> m_flows;
};

// Paints one flow as a card of the two-column grid: symbol, name, location badge, description,
// agent and gate counts, on a faint fill that brightens under the pointer.
class FlowCardView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int columnSpacing = 12;

    explicit FlowCardView(QListView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // "User", or the project's name ("Project" without one).
    static QString locationLabel(const AutomationFlow &flow);
    // Width of one card for a view of `viewportWidth`.
    static int cardWidth(int viewportWidth);

private:
    int cardHeight(const AutomationFlow &flow, int width) const;

    QListView *m_view;
};

} // namespace corvane
