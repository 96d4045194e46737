#include "ui/agents/FlowCardView.h"

#include "model/HexColor.h"
#include "model/Project.h"
#include "ui/agents/FlowsToolModel.h"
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
constexpr int kCountSpacing = 12;
constexpr int kCountInner = 4;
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
QFont countFont()
{
    return designFont(10, QFont::Normal);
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

void FlowListModel::setFlows(const std::vector<store::Ref<AutomationFlow>> &flows)
{
    beginResetModel();
    m_flows = flows;
    endResetModel();
}

store::Ref<AutomationFlow> FlowListModel::flowAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(m_flows.size()))
        return nullptr;
    return m_flows[size_t(index.row())];
}

int FlowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_flows.size());
}

QVariant FlowListModel::data(const QModelIndex &index, int role) const
{
    const auto flow = flowAt(index);
    if (!flow)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return flow->name();
    if (role == Qt::ToolTipRole)
        return flow->filePath();
    return {};
}

FlowCardView::FlowCardView(QListView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QString FlowCardView::locationLabel(const AutomationFlow &flow)
{
    if (flow.scope() != DefinitionScope::project)
        return tr("User");
    const auto project = flow.project();
    return project ? project->name() : tr("Project");
}

int FlowCardView::cardWidth(int viewportWidth)
{
    // Two columns; the view's spacing surrounds every card.
    return std::max(10, (viewportWidth - 2 * columnSpacing) / 2 - 1);
}

int FlowCardView::cardHeight(const AutomationFlow &flow, int width) const
{
    const int inner = width - 2 * kPaddingH;
    const int titleWidth = inner - int(kIcon) - 2 * kHeaderSpacing - badgeSize(locationLabel(flow)).width();
    const int titleLines = int(wrapped(flow.name(), titleFont(), std::max(10, titleWidth), 2).size());
    int height = std::max(int(DesignScale::scaled(kIcon)),
                          std::max(1, titleLines) * QFontMetrics(titleFont()).height());
    if (!flow.descriptionText().isEmpty()) {
        const int lines
            = int(wrapped(flow.descriptionText(), descriptionFont(), std::max(10, inner), 2).size());
        height += kStack + lines * QFontMetrics(descriptionFont()).height();
    }
    height += kStack + QFontMetrics(countFont()).height();
    return height + 2 * kPaddingV;
}

QSize FlowCardView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FlowListModel *>(index.model());
    const auto flow = model ? model->flowAt(index) : nullptr;
    // Sized as if the scroll bar were there: its coming and going must not change the columns.
    int viewport = m_view->viewport()->width();
    if (!m_view->verticalScrollBar()->isVisible())
        viewport -= m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
    const int width = cardWidth(viewport);
    return { width, flow ? cardHeight(*flow, width) : 0 };
}

void FlowCardView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FlowListModel *>(index.model());
    const auto flow = model ? model->flowAt(index) : nullptr;
    if (!flow)
        return;
    const DesignColors colors = DesignColors::of(m_view);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(Qt::NoPen);
    painter->setBrush(scaledAlpha(colors.primary, hovered ? kHoverFill : kFill));
    painter->drawRoundedRect(QRectF(option.rect), kRadius, kRadius);

    const QRect inner = option.rect.adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
    // Header: symbol, name (two lines at most), badge.
    const QString location = locationLabel(*flow);
    const QSize badge = badgeSize(location);
    const QFontMetrics titleMetrics(titleFont());
    const int titleWidth = inner.width() - int(kIcon) - 2 * kHeaderSpacing - badge.width();
    const QStringList titleLines = wrapped(flow->name(), titleFont(), std::max(10, titleWidth), 2);
    const int headerHeight = std::max(int(DesignScale::scaled(kIcon)),
                                      int(std::max<qsizetype>(1, titleLines.size())) * titleMetrics.height());
    const QColor tint = colorFromHex(flow->colorHex()).value_or(colors.blue);
    SymbolIcon::paint(*painter, QRectF(inner.left(), inner.top(), kIcon, headerHeight), flow->icon(),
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
    const QColor badgeColor = flow->scope() == DefinitionScope::project ? colors.blue : colors.purple;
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
    if (!flow->descriptionText().isEmpty()) {
        y += kStack;
        const QFontMetrics metrics(descriptionFont());
        painter->setFont(descriptionFont());
        painter->setPen(colors.secondary);
        for (const QString &line : wrapped(flow->descriptionText(), descriptionFont(), inner.width(), 2)) {
            painter->drawText(QRect(inner.left(), y, inner.width(), metrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.height();
        }
    }
    // Counts: agents, then gates.
    y += kStack;
    const QFontMetrics counts(countFont());
    const qreal symbol = DesignScale::scaled(10);
    int x = inner.left();
    const std::pair<QString, QString> items[]
        = { { QStringLiteral("person.crop.rectangle.stack"),
              FlowsToolModel::agentCountText(int(flow->availableAgentNames().size())) },
            { QStringLiteral("checkmark.shield"), FlowsToolModel::gateCountText(flow->enabledGateNames()) } };
    painter->setFont(countFont());
    for (const auto &[icon, text] : items) {
        SymbolIcon::paint(*painter, QRectF(x, y, symbol, counts.height()), icon, symbol, colors.secondary);
        x += int(symbol) + kCountInner;
        painter->setPen(colors.secondary);
        const int width = counts.horizontalAdvance(text);
        painter->drawText(QRect(x, y, width, counts.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += width + kCountSpacing;
    }
    painter->restore();
}

} // namespace corvane
