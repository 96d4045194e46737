/*
 * Draws a tile with a large centred figure above a centred symbol and caption. sizeHint() and
 * paintEvent() measure with the same fonts and spacings, so a change to one needs the same change
 * in the other. A new value or a new text size asks for layout as well as a repaint, because both
 * can change the hint.
 */
#include "ui/agents/AgentsMetricCard.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QPainter>

namespace corvane {

using namespace design;

namespace {

constexpr int kPadding = 10;
constexpr int kStack = 4;
constexpr qreal kRadius = 8;
constexpr qreal kFill = 0.04;

QFont valueFont()
{
    QFont font = designFont(26, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

// The tint is kept as a function and called at each paint with this widget, so the colour is not
// fixed at construction.
AgentsMetricCard::AgentsMetricCard(const QString &title, const QString &icon, QColor (*tint)(const QWidget *),
                                   QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_icon(icon)
    , m_tint(tint)
{
    // The fixed vertical policy holds the tile at the height of sizeHint(), while its width may
    // grow.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Measured in the text size's fonts: a new size is a new height.
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void AgentsMetricCard::setValue(const QString &value)
{
    if (m_value == value)
        return;
    m_value = value;
    updateGeometry();
    update();
}

QSize AgentsMetricCard::sizeHint() const
{
    const QFontMetrics value(valueFont());
    const QFontMetrics caption(designFont(10, QFont::Medium));
    // Only the figure sets the width. With text heights of 31 and 12 the height is 31 + 4 + 12 +
    // 20 = 67.
    return { value.horizontalAdvance(m_value) + 2 * kPadding,
             value.height() + kStack + caption.height() + 2 * kPadding };
}

QSize AgentsMetricCard::minimumSizeHint() const
{
    // The width may shrink to the bare padding, since paintEvent() elides the figure.
    return { 2 * kPadding, sizeHint().height() };
}

void AgentsMetricCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(scaledAlpha(colors.primary, kFill));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);

    const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QFontMetrics value(valueFont());
    painter.setFont(valueFont());
    painter.setPen(colors.primary);
    painter.drawText(QRect(inner.left(), inner.top(), inner.width(), value.height()), Qt::AlignCenter,
                     value.elidedText(m_value, Qt::ElideRight, inner.width()));

    const QFont captionFont = designFont(10, QFont::Medium);
    const QFontMetrics caption(captionFont);
    const qreal symbol = DesignScale::scaled(10);
    // Symbol, gap and caption are centred as one block: 10 + 4 + 30 = 44 in a width of 100 starts
    // 28 from the left.
    const int width = int(symbol) + kStack + caption.horizontalAdvance(m_title);
    int x = inner.left() + (inner.width() - width) / 2;
    const int y = inner.top() + value.height() + kStack;
    SymbolIcon::paint(painter, QRectF(x, y, symbol, caption.height()), m_icon, symbol, m_tint(this));
    x += int(symbol) + kStack;
    painter.setFont(captionFont);
    painter.setPen(colors.secondary);
    // QRect::right() is left + width - 1, so the 1 is added back to give the caption the full
    // rest.
    painter.drawText(QRect(x, y, inner.right() - x + 1, caption.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_title);
}

} // namespace corvane
