/*
 * Paints a pull-down menu button in a filled or toolbar look, while QToolButton handles the press
 * and opens the menu. Enter and leave events drive one hover value, currentFill turns it into a
 * colour, and painting draws that fill with the icon and title centred on it. contentSize serves
 * both the size hint and the painting, so the two agree on the width.
 */
#include "ui/design/KestoMenuButton.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/SymbolIcon.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::design {

KestoMenuButton::KestoMenuButton(const QString &icon, const QString &title, const KestoButtonStyle &style,
                                 QWidget *parent)
    : QToolButton(parent)
    , m_icon(icon)
    , m_title(title)
    , m_style(style)
    , m_hover(new AnimatedValue(this))
{
    setAttribute(Qt::WA_Hover);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    setMenu(new QMenu(this));
    // No fill-width for menus: they keep their natural width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QMenu *KestoMenuButton::contentMenu() const
{
    return menu();
}

qreal KestoMenuButton::iconPointSize() const
{
    return DesignScale::scaled(m_style.isFilled() ? Size::filledIcon : iconBaseOf(m_style.size));
}

QSizeF KestoMenuButton::contentSize() const
{
    qreal w = 0, h = 0;
    if (!m_icon.isEmpty())
        w = h = iconPointSize();
    // The gap counts only when both parts exist: an icon 16 wide and a title 40 wide give 56 plus
    // one contentRow.
    if (!m_title.isEmpty()) {
        const QFontMetricsF fm(designFont(Size::titleFont, QFont::Medium));
        w += fm.horizontalAdvance(m_title) + (m_icon.isEmpty() ? 0 : Spacing::contentRow);
        h = std::max(h, fm.height());
    }
    return { w, h };
}

QSize KestoMenuButton::sizeHint() const
{
    const QSizeF content = contentSize();
    if (m_style.isFilled()) {
        return QSize(int(std::ceil(content.width())) + 2 * Spacing::filledPaddingH,
                     int(std::ceil(content.height())) + 2 * Spacing::filledPaddingV);
    }
    const int side = sideOf(m_style.size);
    if (!flexibleWidth())
        return QSize(side, side);
    return QSize(int(std::ceil(content.width())) + 2 * Spacing::toolbarPaddingH, side);
}

bool KestoMenuButton::event(QEvent *event)
{
    // A disabled button ignores the pointer entering but still handles it leaving, so a highlight
    // fades even if the button was disabled meanwhile. Events also go on to QToolButton, whose own
    // handling must keep working.
    if (event->type() == QEvent::Enter && isEnabled()) {
        m_hovered = true;
        m_hover->animateTo(1, Timing::hoverMs);
    } else if (event->type() == QEvent::Leave) {
        m_hovered = false;
        m_hover->animateTo(0, Timing::hoverMs);
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
    return QToolButton::event(event);
}

// At hover value 0 the filled look shows its plain tone and the toolbar look is fully transparent;
// at 0.5 either one has half of its hover change.
QColor KestoMenuButton::currentFill() const
{
    const DesignColors colors = DesignColors::of(this);
    if (m_style.isFilled())
        return adjustBrightness(m_style.tone.fillColor(colors), Alpha::brightness * m_hover->value());
    // Menus have no pressed fill: only the hover fill while the pointer is over the button.
    return withAlpha(colors.primary, Alpha::hoverFill * m_hover->value());
}

// Does not call the base class painting, so no style frame or menu indicator is drawn.
void KestoMenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), Radius::control, Radius::control);
    const QColor fill = currentFill();
    if (fill.alpha() > 0)
        p.fillPath(shape, fill);
    const QColor ink = m_style.isFilled() ? colors.white : m_style.tint.contentColor(colors);
    const QSizeF content = contentSize();
    qreal x = width() / 2.0 - content.width() / 2;
    const qreal cy = height() / 2.0;
    if (!m_icon.isEmpty()) {
        const qreal s = iconPointSize();
        SymbolIcon::paint(p, QRectF(x, cy - s / 2, s, s), m_icon, s, ink);
        x += s + Spacing::contentRow;
    }
    if (!m_title.isEmpty()) {
        p.setFont(designFont(Size::titleFont, QFont::Medium));
        p.setPen(ink);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    }
}

} // namespace corvane::design
