/*
 * Provides the building blocks of the overview page: section labels, metric cards, clickable cards
 * and small label helpers. The widgets paint themselves with colours looked up at each paint,
 * while the labels are tied to a palette tone and follow it. Card painting is a free function, so
 * list delegates can draw the same card without a widget; they take a fixed fill for the hover
 * state, whereas OverviewCard animates between the same two values.
 */
#include "ui/overview/OverviewControls.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvane::ui {

using namespace design;

namespace {
constexpr qreal cardRadius = 8;
// Opacities of the primary colour behind a card, rising from rest to hover to marked.
constexpr qreal restFill = 0.04;
constexpr qreal hoverFill = 0.07;
constexpr qreal markedFill = 0.08;
} // namespace

// Empties a layout and disposes of the widgets directly in it. takeAt passes ownership of the item
// to the caller, so the item is deleted here; a spacer has no widget and loses only its item.
void clearCards(QLayout *column)
{
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once, as deleteLater waits for the event loop. The delay lets a card's own
            // signal handler clear the column it sits in.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QColor tintColor(overview::Tint tint, const DesignColors &colors)
{
    // Having no default lets the compiler warn when a new tint is not handled; the return after
    // the switch covers values outside the enum.
    switch (tint) {
    case overview::Tint::blue:
        return colors.blue;
    case overview::Tint::purple:
        return colors.purple;
    case overview::Tint::orange:
        return colors.orange;
    case overview::Tint::green:
        return colors.green;
    case overview::Tint::yellow:
        return colors.yellow;
    case overview::Tint::red:
        return colors.red;
    case overview::Tint::secondary:
        return colors.secondary;
    }
    return colors.secondary;
}

// Section label.

OverviewSectionLabel::OverviewSectionLabel(const QString &title, std::optional<qint64> count,
                                           bool collapsible, bool isExpanded, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_count(count)
    , m_collapsible(collapsible)
    , m_expanded(isExpanded)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (collapsible)
        setCursor(Qt::PointingHandCursor);
    // Measured in the text size's fonts: a new size is a new height.
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        // Has the layout ask for sizeHint again; update() alone would repaint at the old height.
        updateGeometry();
        update();
    });
}

void OverviewSectionLabel::setCount(std::optional<qint64> count)
{
    // No value hides the count, while 0 is a value and shows as "(0)".
    m_count = count;
    updateGeometry();
    update();
}

void OverviewSectionLabel::setExpanded(bool expanded)
{
    // The signal goes out only on a real change, so two labels or a label and its owner can set
    // each other without looping.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    update();
    Q_EMIT expandedChanged(expanded);
}

QString OverviewSectionLabel::countText() const
{
    return m_count ? QStringLiteral("(%1)").arg(*m_count) : QString();
}

QSize OverviewSectionLabel::sizeHint() const
{
    const QFontMetrics title(designFont(12, QFont::DemiBold));
    // The 60 covers what paintEvent puts around the title: 16 for the chevron and its space, 6
    // after the title, and 38 for the count.
    return { title.horizontalAdvance(m_title) + 60, title.height() + 2 };
}

void OverviewSectionLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    qreal x = 0;
    if (m_collapsible) {
        SymbolIcon::paint(p, QRectF(0, 0, 10, height()),
                          m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9,
                          colors.tertiary);
        // The title starts at 16 after a chevron and at 0 without one.
        x += 10 + 6;
    }
    const QFont titleFont = designFont(12, QFont::DemiBold);
    p.setFont(titleFont);
    p.setPen(colors.secondary);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(m_title);
    // One spare pixel keeps the last letter from being cut when the true width is a fraction above
    // the rounded one.
    p.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    x += titleWidth + 6;
    if (m_count) {
        p.setFont(designFont(11, QFont::Normal));
        p.setPen(colors.tertiary);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, countText());
    }
}

void OverviewSectionLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed, even if the pointer has left it, so
    // dragging off the label cancels the click.
    if (m_collapsible && event->button() == Qt::LeftButton && rect().contains(event->pos()))
        setExpanded(!m_expanded);
}

// Metric card.

OverviewMetricCard::OverviewMetricCard(const QString &title, const QString &value, const QString &icon,
                                       overview::Tint tint, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_value(value)
    , m_icon(icon)
    , m_tint(tint)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize OverviewMetricCard::sizeHint() const
{
    const QFontMetrics value(designFont(22, QFont::Bold, false));
    const QFontMetrics caption(designFont(10, QFont::Medium, false));
    // Must match the rows in paintEvent: padding 10, the value, 4 between, the caption, padding
    // 10. Heights of 26 and 12 give 62.
    return { 80, 10 + value.height() + 4 + caption.height() + 10 };
}

void OverviewMetricCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(colors.primary, restFill));
    p.drawRoundedRect(QRectF(rect()), cardRadius, cardRadius);
    const QFont valueFont = designFont(22, QFont::Bold, false);
    const QFont captionFont = designFont(10, QFont::Medium, false);
    const QFontMetrics valueMetrics(valueFont);
    const QFontMetrics captionMetrics(captionFont);
    p.setFont(valueFont);
    p.setPen(colors.primary);
    p.drawText(QRectF(10, 10, width() - 20, valueMetrics.height()), Qt::AlignCenter, m_value);
    const qreal captionY = 10 + valueMetrics.height() + 4;
    const qreal iconSide = 12;
    const qreal textWidth = captionMetrics.horizontalAdvance(m_title);
    const qreal rowWidth = iconSide + 4 + textWidth;
    // Centres icon and caption as one group. In a card 120 wide with a caption of 48 the group is
    // 12 + 4 + 48 = 64, so the icon starts at 28 and the text at 44.
    const qreal left = (width() - rowWidth) / 2;
    SymbolIcon::paint(p, QRectF(left, captionY, iconSide, captionMetrics.height()), m_icon, 10,
                      tintColor(m_tint, colors));
    p.setFont(captionFont);
    p.setPen(colors.secondary);
    p.drawText(QRectF(left + iconSide + 4, captionY, textWidth + 1, captionMetrics.height()),
               Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

// Spinner.

// Card.

OverviewCard::OverviewCard(bool hoverable, QWidget *parent)
    : QWidget(parent)
    , m_hoverable(hoverable)
    , m_hover(new AnimatedValue(this, restFill))
{
    // Qt sends hover events only to widgets with this attribute, and event() depends on them.
    setAttribute(Qt::WA_Hover, hoverable);
}

void OverviewCard::setMarked(bool marked)
{
    m_marked = marked;
    update();
}

qreal OverviewCard::fillOpacity() const
{
    // Marking overrides the hover fill without stopping it: the animated value goes on underneath
    // and shows again once the mark is removed.
    return m_marked ? markedFill : m_hover->value();
}

void OverviewCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintOverviewCard(p, QRectF(rect()), DesignColors::of(this).primary, fillOpacity());
}

qreal overviewCardFill(bool hovered)
{
    return hovered ? hoverFill : restFill;
}

// Leaves the painter as it found it, since a delegate passes in one that it goes on using for the
// card's contents.
void paintOverviewCard(QPainter &painter, const QRectF &rect, const QColor &primary, qreal fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(primary, fill));
    painter.drawRoundedRect(rect, cardRadius, cardRadius);
    painter.restore();
}

bool OverviewCard::event(QEvent *event)
{
    if (m_hoverable && (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)) {
        m_hovered = event->type() == QEvent::HoverEnter;
        // Animates to the new fill from wherever the last fade stands. The event still goes to the
        // base class below.
        m_hover->animateTo(m_hovered ? hoverFill : restFill, Timing::hoverMs);
        Q_EMIT hoverChanged(m_hovered);
    }
    return QWidget::event(event);
}

void OverviewCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT clicked();
}

// Labels.

QLabel *overviewLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color,
                      bool scaled, bool monospaced, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The colour must come from the palette that applies to the parent, because it is matched to a
    // tone there.
    design::followDesignFont(label, points, weight, scaled, monospaced);
    // The colour is one of the palette's tones, taken anew when the appearance flips.
    design::useTextColor(label, design::toneOf(DesignColors::of(parent), color));
    // By default QLabel guesses the format, and a text such as "<b>x</b>" would be read as markup
    // instead of being shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget *emptyLine(const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 0, 0);
    // The label is made without a parent, and the layout gives it to the row. The stretch after it
    // keeps it at the left.
    layout->addWidget(overviewLabel(text, 13, QFont::Normal, DesignColors::of(parent).tertiary));
    layout->addStretch();
    return row;
}

QLabel *symbolLabel(const QString &symbol, qreal points, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    design::showSymbol(label, symbol, points, design::toneOf(DesignColors::of(parent), color));
    // The label shows a picture and has no text, so the symbol's name is kept as a property that
    // can be read back.
    label->setProperty("symbol", symbol);
    return label;
}

} // namespace corvane::ui
