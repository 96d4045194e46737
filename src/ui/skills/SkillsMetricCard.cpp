/*
 * Paints one figure above a centred symbol and caption on a rounded, tinted panel. Only the value
 * changes after construction, and a new one just repaints, because the size depends on the fonts
 * and not on the text. Measuring and painting add up the same heights and spacings, so a change to
 * one needs the other.
 */
#include "ui/skills/SkillsMetricCard.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/ToolPageTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

using namespace design;

namespace {

QFont valueFont()
{
    return designFont(ToolCard::metricValue, QFont::Bold, false);
}

QFont captionFont()
{
    return designFont(ToolCard::metricCaption, QFont::Medium, false);
}

} // namespace

// The colour is passed as a function and called with this widget at each paint, so the symbol
// takes the colours of that moment.
SkillsMetricCard::SkillsMetricCard(const QString &title, const QString &icon,
                                   QColor (*color)(const QWidget *), QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_icon(icon)
    , m_color(color)
{
    setObjectName(QStringLiteral("metric-") + title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SkillsMetricCard::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

QSize SkillsMetricCard::sizeHint() const
{
    // With line heights of 30 and 14, a spacing of 4 and a padding of 12, the height would be 30 +
    // 4 + 14 + 24 = 72.
    const int height = QFontMetrics(valueFont()).height() + ToolCard::metricSpacing
        + QFontMetrics(captionFont()).height() + 2 * ToolCard::metricPadding;
    return { 100, height };
}

void SkillsMetricCard::paintEvent(QPaintEvent *)
{
    const DesignColors colors = DesignColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), ToolCard::radius, ToolCard::radius);
    painter.fillPath(shape, withAlpha(colors.primary, ToolCard::fill));

    const QRectF inner = QRectF(rect()).adjusted(ToolCard::metricPadding, ToolCard::metricPadding,
                                                 -ToolCard::metricPadding, -ToolCard::metricPadding);
    const qreal valueHeight = QFontMetricsF(valueFont()).height();
    painter.setFont(valueFont());
    painter.setPen(colors.primary);
    painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), valueHeight), Qt::AlignCenter, m_value);

    const QFontMetricsF caption(captionFont());
    const qreal iconSide = ToolCard::metricCaption + 2;
    // Symbol, gap and caption are centred as one group: widths of 14, 4 and 42 make 60, so the row
    // starts 30 left of the centre.
    const qreal rowWidth = iconSide + ToolCard::metricSpacing + caption.horizontalAdvance(m_title);
    const qreal rowTop = inner.top() + valueHeight + ToolCard::metricSpacing;
    const qreal left = inner.center().x() - rowWidth / 2;
    SymbolIcon::paint(painter, QRectF(left, rowTop + (caption.height() - iconSide) / 2, iconSide, iconSide),
                      m_icon, ToolCard::metricCaption, m_color(this));
    painter.setFont(captionFont());
    painter.setPen(colors.secondary);
    // The box is wider than the caption by the symbol and gap; left alignment keeps that surplus
    // from shifting the text.
    painter.drawText(QRectF(left + iconSide + ToolCard::metricSpacing, rowTop, rowWidth, caption.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

} // namespace corvane
