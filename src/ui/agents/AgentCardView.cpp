/*
 * Fills in what an agent's library card shows and paints its footer line. cardAt() turns a row
 * into card data and gives nothing for an index of another model or without an agent.
 * paintFooter() then draws the model name and the tool count from left to right, moving x past
 * each part. Its line height comes from footerFont(), so the two must agree on the font.
 */
#include "ui/agents/AgentCardView.h"

#include "ui/agents/AgentsToolModel.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QListView>
#include <QPainter>

namespace corvane {

using namespace design;

namespace {
constexpr int kFooterSpacing = 12;
} // namespace

QString AgentListModel::title(const AgentDefinition &agent) const
{
    return AgentsToolModel::displayTitle(agent);
}

AgentCardView::AgentCardView(QListView *view)
    : LibraryCardView(view, &DesignColors::purple)
{
}

QString AgentCardView::toolCountText(const std::optional<QStringList> &tools)
{
    // No list and an empty list both count as 0 and give no text.
    const int count = tools ? int(tools->size()) : 0;
    if (count == 0)
        return {};
    return count == 1 ? tr("1 tool") : tr("%1 tools").arg(count);
}

std::optional<LibraryCardView::Card> AgentCardView::cardAt(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const AgentListModel *>(index.model());
    const auto agent = model ? model->agentAt(index) : nullptr;
    if (!agent)
        return std::nullopt;
    return cardOf(*agent, AgentsToolModel::displayTitle(*agent));
}

QFont AgentCardView::footerFont() const
{
    return designFont(10, QFont::Medium);
}

void AgentCardView::paintFooter(QPainter *painter, const QRect &inner, int y, const QModelIndex &index) const
{
    // Model and tool count.
    const auto agent = static_cast<const AgentListModel *>(index.model())->agentAt(index);
    const DesignColors colors = DesignColors::of(view());
    const QFontMetrics footer(footerFont());
    painter->setFont(footerFont());
    painter->setPen(colors.secondary);
    int x = inner.left();
    const QString modelText = agent->model().value_or(QString());
    if (!modelText.isEmpty()) {
        // A long name is cut at half the width to leave room for the tools: at 200 wide, a 140
        // wide name gets 100 and the tools start at 112.
        const int width = std::min(footer.horizontalAdvance(modelText), inner.width() / 2);
        painter->drawText(QRect(x, y, width, footer.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          footer.elidedText(modelText, Qt::ElideRight, width));
        x += width + kFooterSpacing;
    }
    const QString tools = toolCountText(agent->allowedTools());
    if (!tools.isEmpty()) {
        const qreal symbol = DesignScale::scaled(10);
        SymbolIcon::paint(*painter, QRectF(x, y, symbol, footer.height()),
                          QStringLiteral("wrench.and.screwdriver"), symbol, colors.secondary);
        x += int(symbol) + 4;
        painter->setPen(colors.secondary);
        painter->setFont(designFont(10, QFont::Normal));
        painter->drawText(QRect(x, y, inner.right() - x, footer.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          tools);
    }
}

} // namespace corvane
