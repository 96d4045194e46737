/*
 * Paints a compact push button with an optional icon and title, where the style decides height,
 * padding and colours. contentSize() feeds both sizeHint() and paintEvent(), so the measured width
 * and the painted row agree. Hover and press progress come from the base class, and the colour
 * methods turn them into alpha values. Setters that can change the content's width call
 * updateGeometry() as well as update(), while a tint change only repaints.
 */
#include "ui/design/KestoNSButton.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/SymbolIcon.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::design {

KestoNSButton::KestoNSButton(const KestoButtonStyle &style, const QString &iconName, const QString &title,
                             const QString &toolTip, QWidget *parent)
    : HoverButtonBase(parent)
    , m_style(style)
    , m_iconName(iconName)
    , m_title(title)
{
    setToolTip(toolTip);
    // The height is fixed by the look; the width follows the content.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The icon size goes through DesignScale, so a scale change must invalidate the size hint as
    // well as the pixels. Passing this as context drops the connection when the button is
    // destroyed.
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void KestoNSButton::setIconName(const QString &iconName)
{
    if (iconName == m_iconName)
        return;
    m_iconName = iconName;
    updateGeometry();
    update();
}

qreal KestoNSButton::iconPointSize() const
{
    return DesignScale::scaled(m_style.isFilled() ? Size::filledIcon : iconBaseOf(m_style.size));
}

QFont KestoNSButton::titleFont() const
{
    return designFont(Size::titleFont, QFont::Medium);
}

void KestoNSButton::setContentTint(const std::optional<QColor> &tint)
{
    if (tint == m_contentTint)
        return;
    m_contentTint = tint;
    update();
}

QColor KestoNSButton::contentColor() const
{
    if (m_contentTint)
        return *m_contentTint;
    const DesignColors colors = DesignColors::of(this);
    return m_style.isFilled() ? colors.white : m_style.tint.contentColor(colors);
}

QColor KestoNSButton::backgroundColor() const
{
    const DesignColors colors = DesignColors::of(this);
    if (m_style.isFilled())
        return m_style.tone.nsColor(colors);
    // Toolbar look: held down gives the full pressed alpha at once, otherwise the hover alpha
    // grows with hover progress. The max below keeps a fading press from dropping under the hover
    // fill, so a release with the pointer still inside settles at the hover level.
    const qreal alpha = isDown() ? Alpha::pressedFill : Alpha::hoverFill * hoverProgress();
    return withAlpha(colors.primary, std::max(alpha, Alpha::pressedFill * pressProgress()));
}

QColor KestoNSButton::overlayColor() const
{
    if (!m_style.isFilled())
        return Qt::transparent;
    const qreal press = pressProgress();
    // Any remaining press value, even while fading out, picks the black tint; the white hover tint
    // returns once the press value is back at 0.
    if (press > 0)
        return withAlpha(Qt::black, Alpha::overlayPressed * press);
    return withAlpha(Qt::white, Alpha::overlayHover * hoverProgress());
}

int KestoNSButton::fixedHeight() const
{
    if (m_style.isFilled())
        return m_title.isEmpty() ? Size::nsFilledIconOnlyHeight : Size::nsFilledTitledHeight;
    return sideOf(m_style.size);
}

QSizeF KestoNSButton::contentSize() const
{
    qreal w = 0, h = 0;
    int count = 0;
    if (!m_iconName.isEmpty()) {
        w += iconPointSize();
        h = iconPointSize();
        ++count;
    }
    if (!m_title.isEmpty()) {
        const QFontMetricsF fm(titleFont());
        w += fm.horizontalAdvance(m_title);
        h = std::max(h, fm.height());
        ++count;
    }
    // The gap counts only between two parts: an icon of 14 beside a title of 40 gives 54 plus one
    // contentRow, while either alone gets no gap.
    if (count > 1)
        w += Spacing::contentRow;
    return { w, h };
}

QSize KestoNSButton::sizeHint() const
{
    const int h = fixedHeight();
    // Rounded up, so 53.2 becomes 54. Rounding down would leave the title less room than it
    // measures, and paintEvent() would elide it even at the hinted size.
    const int contentWidth = int(std::ceil(contentSize().width()));
    if (m_style.isFilled())
        return QSize(contentWidth + 2 * Spacing::filledPaddingH, h);
    // A toolbar button with only an icon is square, with no horizontal padding added.
    if (m_title.isEmpty())
        return QSize(h, h);
    return QSize(contentWidth + 2 * Spacing::toolbarPaddingH, h);
}

QSize KestoNSButton::minimumSizeHint() const
{
    return sizeHint();
}

void KestoNSButton::pressChanged(bool down)
{
    // The pressed look shows at once and fades out on release.
    if (down)
        m_press->jumpTo(1);
    else
        m_press->animateTo(0, Timing::hoverMs);
}

void KestoNSButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        setHovered(false, false);
        m_press->jumpTo(0);
    }
    HoverButtonBase::changeEvent(event);
}

void KestoNSButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(Alpha::disabledNSButton);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), Radius::control, Radius::control);
    const QColor background = backgroundColor();
    if (background.alpha() > 0)
        p.fillPath(shape, background);
    const QColor overlay = overlayColor();
    if (overlay.alpha() > 0)
        p.fillPath(shape, overlay);

    const QSizeF content = contentSize();
    const QColor ink = contentColor();
    // Centres icon and title as one group: content 60 wide in a width of 100 starts at 20.
    qreal x = width() / 2.0 - content.width() / 2;
    const qreal cy = height() / 2.0;
    // iconRect() reports what the last paint stored here, so it is empty before the first paint
    // and whenever there is no icon.
    m_iconRect = QRectF();
    if (!m_iconName.isEmpty()) {
        const qreal s = iconPointSize();
        m_iconRect = QRectF(x, cy - s / 2, s, s);
        SymbolIcon::paint(p, m_iconRect, m_iconName, s, ink);
        x += s + Spacing::contentRow;
    }
    if (!m_title.isEmpty()) {
        p.setFont(titleFont());
        p.setPen(ink);
        const QFontMetricsF fm(titleFont());
        const qreal inset = m_style.isFilled() ? Spacing::filledPaddingH : Spacing::toolbarPaddingH;
        // The title may run up to the right inset and is elided beyond it. The clamp covers a
        // button so narrow that x already lies past that inset.
        const qreal avail = std::max(0.0, width() - inset - x);
        p.drawText(QRectF(x, 0, avail, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(m_title, Qt::ElideRight, avail));
    }
}

} // namespace corvane::design
