/*
 * Draws the row by hand and fades its highlight in and out. Hover events set a target of 0 or 1,
 * the animated value moves towards it, and paintEvent() turns the current value into the opacity
 * of the fill. The size hints and the painting share the same gaps and title font, so a change to
 * one has to be made in the other.
 */
#include "ui/sheets/AddProjectRow.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sheets/SheetStyle.h"

#include <QEvent>
#include <QPainter>

namespace corvane {

using namespace design;
using namespace sheets;

namespace {
constexpr int kLeadingGap = 10;
constexpr int kSymbolFrame = 18;
constexpr int kTitleGap = 6;
constexpr qreal kFont = 14;
const QString kTitle = QStringLiteral("Add Project");
} // namespace

AddProjectRow::AddProjectRow(QWidget *parent)
    : QWidget(parent)
    , m_highlight(new AnimatedValue(this, 0.0))
{
    // Without this attribute Qt sends no HoverEnter or HoverLeave, and event() would have nothing
    // to react to.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(kTitle);
    // The font follows the text size, so the size hint and the drawing are both out of date after
    // a change.
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void AddProjectRow::setHovered(bool hovered)
{
    // A repeated state must not start the animation again.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_highlight->animateTo(hovered ? 1.0 : 0.0, Timing::hoverMs, QEasingCurve::InOutQuad);
}

qreal AddProjectRow::highlightOpacity() const
{
    // Halfway through the fade, at 0.5, the fill has half of Opacity::rowHover.
    return Opacity::rowHover * m_highlight->value();
}

QSize AddProjectRow::sizeHint() const
{
    const QFontMetrics metrics(designFont(kFont, QFont::DemiBold));
    // 10 + 18 + 6 = 34 pixels before the title, plus the title's width.
    return { kLeadingGap + kSymbolFrame + kTitleGap + metrics.horizontalAdvance(kTitle), Metric::addProjectRowHeight };
}

QSize AddProjectRow::minimumSizeHint() const
{
    // Room for the symbol alone, 28 pixels; paintEvent() shortens the title when the row is
    // narrower than its hint.
    return { kLeadingGap + kSymbolFrame, Metric::addProjectRowHeight };
}

bool AddProjectRow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        setHovered(true);
        break;
    case QEvent::HoverLeave:
        setHovered(false);
        break;
    default:
        break;
    }
    // The hover cases are only observed here; the base class still has to handle each event,
    // painting included.
    return QWidget::event(event);
}

void AddProjectRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    const qreal highlight = highlightOpacity();
    if (highlight > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(colors.primary, highlight));
        painter.drawRoundedRect(QRectF(rect()), Metric::cellRadius, Metric::cellRadius);
    }
    const QRectF symbolRect(kLeadingGap, 0, kSymbolFrame, height());
    SymbolIcon::paint(painter, symbolRect, QStringLiteral("plus.circle"), DesignScale::scaled(kFont), colors.secondary);
    const QFont font = designFont(kFont, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(colors.secondary);
    // QRectF::right() is x plus width, here 28, so the title starts at 34, as sizeHint() assumes.
    const int left = int(symbolRect.right()) + kTitleGap;
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(kTitle, Qt::ElideRight, width() - left));
}

} // namespace corvane
