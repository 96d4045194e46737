#include "ui/agents/AgentCardView.h"

#include "model/HexColor.h"
#include "model/Project.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace corvane {

using namespace design;

namespace {

constexpr int kPaddingH = 12;
constexpr int kPaddingV = 10;
constexpr int kStack = 10;
constexpr int kHeaderSpacing = 8;
constexpr int kFooterSpacing = 12;
constexpr qreal kRadius = 8;
constexpr qreal kFill = 0.04;
constexpr qreal kHoverFill = 0.07;
constexpr qreal kBadgeFill = 0.12;
constexpr qreal kIcon = 18;

// Text wrapped to at most `maxLines`, the last one cut with an ellipsis.
QStringList wrapped(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight,
                                                   width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QFont titleFont()
{
    return designFont(13, QFont::DemiBold);
}
QFont descriptionFont()
{
    return designFont(11, QFont::Normal);
}
QFont footerFont()
{
    return designFont(10, QFont::Medium);
}
QFont badgeFont()
{
    return designFont(9, QFont::Medium);
}

QSize badgeSize(const QString &label)
{
    const QFontMetrics metrics(badgeFont());
    return { metrics.horizontalAdvance(label) + 2 * Spacing::badgePaddingH, metrics.height() + 2 };
}

} // namespace

void AgentListModel::setAgents(const std::vector<store::Ref<AgentDefinition>> &agents)
{
    beginResetModel();
    m_agents = agents;
    endResetModel();
}

store::Ref<AgentDefinition> AgentListModel::agentAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(m_agents.size()))
        return nullptr;
    return m_agents[size_t(index.row())];
}

int AgentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_agents.size());
}

QVariant AgentListModel::data(const QModelIndex &index, int role) const
{
    const auto agent = agentAt(index);
    if (!agent)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return AgentsToolModel::displayTitle(*agent);
    if (role == Qt::ToolTipRole)
        return agent->filePath();
    return {};
}

AgentCardView::AgentCardView(QListView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QString AgentCardView::locationLabel(const AgentDefinition &agent)
{
    if (agent.scope() != DefinitionScope::project)
        return tr("User");
    const auto project = agent.project();
    return project ? project->name() : tr("Project");
}

QString AgentCardView::toolCountText(const std::optional<QStringList> &tools)
{
    const int count = tools ? int(tools->size()) : 0;
    if (count == 0)
        return {};
    return count == 1 ? tr("1 tool") : tr("%1 tools").arg(count);
}

int AgentCardView::cardWidth(int viewportWidth)
{
    // Two columns; the view's spacing surrounds every card.
    return std::max(10, (viewportWidth - 2 * columnSpacing) / 2 - 1);
}

int AgentCardView::cardHeight(const AgentDefinition &agent, int width) const
{
    const int inner = width - 2 * kPaddingH;
    const QString location = locationLabel(agent);
    const int titleWidth = inner - int(kIcon) - 2 * kHeaderSpacing - badgeSize(location).width();
    const int titleLines
        = int(wrapped(AgentsToolModel::displayTitle(agent), titleFont(), std::max(10, titleWidth), 2).size());
    int height = std::max(int(DesignScale::scaled(kIcon)),
                          std::max(1, titleLines) * QFontMetrics(titleFont()).height());
    if (!agent.descriptionText().isEmpty()) {
        const int lines
            = int(wrapped(agent.descriptionText(), descriptionFont(), std::max(10, inner), 2).size());
        height += kStack + lines * QFontMetrics(descriptionFont()).height();
    }
    height += kStack + QFontMetrics(footerFont()).height();
    return height + 2 * kPaddingV;
}

QSize AgentCardView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const AgentListModel *>(index.model());
    const auto agent = model ? model->agentAt(index) : nullptr;
    // Sized as if the scroll bar were there: its coming and going must not change the columns.
    int viewport = m_view->viewport()->width();
    if (!m_view->verticalScrollBar()->isVisible())
        viewport -= m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
    const int width = cardWidth(viewport);
    return { width, agent ? cardHeight(*agent, width) : 0 };
}

void AgentCardView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    const auto *model = qobject_cast<const AgentListModel *>(index.model());
    const auto agent = model ? model->agentAt(index) : nullptr;
    if (!agent)
        return;
    const DesignColors colors = DesignColors::of(m_view);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(Qt::NoPen);
    painter->setBrush(scaledAlpha(colors.primary, hovered ? kHoverFill : kFill));
    painter->drawRoundedRect(card, kRadius, kRadius);

    const QRect inner = option.rect.adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
    // Header: symbol, title (two lines at most), badge.
    const QString location = locationLabel(*agent);
    const QSize badge = badgeSize(location);
    const QFontMetrics titleMetrics(titleFont());
    const int titleWidth = inner.width() - int(kIcon) - 2 * kHeaderSpacing - badge.width();
    const QStringList titleLines
        = wrapped(AgentsToolModel::displayTitle(*agent), titleFont(), std::max(10, titleWidth), 2);
    const int headerHeight = std::max(int(DesignScale::scaled(kIcon)),
                                      int(std::max<qsizetype>(1, titleLines.size())) * titleMetrics.height());
    const QColor tint = colorFromHex(agent->colorHex()).value_or(colors.purple);
    SymbolIcon::paint(*painter, QRectF(inner.left(), inner.top(), kIcon, headerHeight), agent->icon(),
                      DesignScale::scaled(kIcon), tint);
    painter->setFont(titleFont());
    painter->setPen(colors.primary);
    int y = inner.top() + (headerHeight - int(titleLines.size()) * titleMetrics.height()) / 2;
    const int titleLeft = inner.left() + int(kIcon) + kHeaderSpacing;
    for (const QString &line : titleLines) {
        painter->drawText(QRect(titleLeft, y, titleWidth, titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.height();
    }
    const QColor badgeColor = agent->scope() == DefinitionScope::project ? colors.blue : colors.purple;
    const QRectF badgeRect(inner.right() - badge.width() + 1,
                           inner.top() + (headerHeight - badge.height()) / 2.0, badge.width(),
                           badge.height());
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(badgeColor, kBadgeFill));
    painter->drawRoundedRect(badgeRect, 3, 3);
    painter->setFont(badgeFont());
    painter->setPen(badgeColor);
    painter->drawText(badgeRect, Qt::AlignCenter, location);

    y = inner.top() + headerHeight;
    if (!agent->descriptionText().isEmpty()) {
        y += kStack;
        const QFontMetrics metrics(descriptionFont());
        painter->setFont(descriptionFont());
        painter->setPen(colors.secondary);
        for (const QString &line : wrapped(agent->descriptionText(), descriptionFont(), inner.width(), 2)) {
            painter->drawText(QRect(inner.left(), y, inner.width(), metrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.height();
        }
    }
    // Footer: model and tool count.
    y += kStack;
    const QFontMetrics footer(footerFont());
    painter->setFont(footerFont());
    painter->setPen(colors.secondary);
    int x = inner.left();
    const QString modelText = agent->model().value_or(QString());
    if (!modelText.isEmpty()) {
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
    painter->restore();
}

} // namespace corvane
