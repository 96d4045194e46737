/*
 * Turns a row of the flow list into card data and paints the footer with its two counts. cardAt()
 * gives nothing for an index of another model or without a flow. paintFooter() measures and draws
 * with footerFont(), so the reserved and the painted line have the same height.
 */
#include "ui/agents/FlowCardView.h"

#include "ui/agents/FlowsToolModel.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QListView>
#include <QPainter>

namespace corvane {

using namespace design;

namespace {
constexpr int kCountSpacing = 12;
constexpr int kCountInner = 4;
} // namespace

FlowCardView::FlowCardView(QListView *view)
    : LibraryCardView(view, &DesignColors::blue)
{
}

std::optional<LibraryCardView::Card> FlowCardView::cardAt(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FlowListModel *>(index.model());
    const auto flow = model ? model->flowAt(index) : nullptr;
    if (!flow)
        return std::nullopt;
    return cardOf(*flow, flow->name());
}

QFont FlowCardView::footerFont() const
{
    return designFont(10, QFont::Normal);
}

void FlowCardView::paintFooter(QPainter *painter, const QRect &inner, int y, const QModelIndex &index) const
{
    // Counts: agents, then gates.
    const auto flow = static_cast<const FlowListModel *>(index.model())->flowAt(index);
    const DesignColors colors = DesignColors::of(view());
    const QFontMetrics counts(footerFont());
    const qreal symbol = DesignScale::scaled(10);
    int x = inner.left();
    // Each symbol is paired with its text, and the order here is the order on the card.
    const std::pair<QString, QString> items[]
        = { { QStringLiteral("person.crop.rectangle.stack"),
              FlowsToolModel::agentCountText(int(flow->availableAgentNames().size())) },
            { QStringLiteral("checkmark.shield"), FlowsToolModel::gateCountText(flow->enabledGateNames()) } };
    painter->setFont(footerFont());
    for (const auto &[icon, text] : items) {
        SymbolIcon::paint(*painter, QRectF(x, y, symbol, counts.height()), icon, symbol, colors.secondary);
        x += int(symbol) + kCountInner;
        painter->setPen(colors.secondary);
        const int width = counts.horizontalAdvance(text);
        painter->drawText(QRect(x, y, width, counts.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        // With a 10 wide symbol and a 50 wide text, the second symbol starts 10 + 4 + 50 + 12 = 76
        // after the first.
        x += width + kCountSpacing;
    }
}

} // namespace corvane
