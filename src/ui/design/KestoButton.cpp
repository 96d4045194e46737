/*
 * Paints push buttons whose hover and press feedback comes from two animated values kept in a
 * shared base class. The button measures a centred row of icon or spinner, title, shortcut badge
 * and trailing badge. One item list feeds both the size hint and the layout; the layout stores
 * rectangles, and painting draws the parts whose rectangles are set. Setters therefore change
 * their field first and only then announce a new size, lay out again and repaint. Loading takes
 * precedence over the icon and its effects.
 */
#include "ui/design/KestoButton.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/ShortcutBadge.h"
#include "ui/design/SymbolIcon.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::design {

// ---- HoverButtonBase ----

HoverButtonBase::HoverButtonBase(QWidget *parent)
    : QAbstractButton(parent)
    , m_hover(new AnimatedValue(this))
    , m_press(new AnimatedValue(this))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { pressChanged(true); });
    connect(this, &QAbstractButton::released, this, [this] { pressChanged(false); });
}

void HoverButtonBase::pressChanged(bool down)
{
    m_press->animateTo(down ? 1 : 0, Timing::pressMs);
}

qreal HoverButtonBase::hoverProgress() const
{
    return m_hover->value();
}

qreal HoverButtonBase::pressProgress() const
{
    return m_press->value();
}

// Repeated calls with the same state return early, so a running fade is not restarted and
// hoverChanged runs once per real change. That hook runs last, when isHovered already gives the
// new state.
void HoverButtonBase::setHovered(bool hovered, bool animated)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (animated)
        m_hover->animateTo(hovered ? 1 : 0, Timing::hoverMs);
    else
        m_hover->jumpTo(hovered ? 1 : 0);
    hoverChanged();
}

bool HoverButtonBase::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (acceptsHover())
            setHovered(true);
        break;
    case QEvent::Leave:
        // Leaving clears the hover without asking acceptsHover, so a button disabled under the
        // pointer does not stay highlighted once the pointer goes.
        setHovered(false);
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void HoverButtonBase::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

// ---- KestoButton ----

KestoButton::KestoButton(QWidget *parent)
    : HoverButtonBase(parent)
{
    m_spinner.setStartValue(0.0);
    m_spinner.setEndValue(360.0);
    m_spinner.setDuration(Timing::spinnerRevolutionMs);
    m_spinner.setLoopCount(-1);
    connect(&m_spinner, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_effectAnimation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Text metrics and the icon size depend on the scale. The explicit relayout matters when the
    // widget keeps its size, since no resize event would then move the contents.
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        relayout();
        update();
    });
    updateSizePolicy();
}

KestoButton::KestoButton(const QString &icon, const QString &title, const KestoButtonStyle &style,
                         QWidget *parent)
    : KestoButton(parent)
{
    // The delegated constructor has already run with a default style, so the size policy is
    // derived again. rebuildBadge also does the layout and repaint for the icon and title.
    m_icon = icon;
    m_title = title;
    m_style = style;
    updateSizePolicy();
    rebuildBadge();
}

void KestoButton::setIconName(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    updateGeometry();
    relayout();
    update();
}

void KestoButton::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    updateGeometry();
    relayout();
    update();
}

void KestoButton::setStyle(const KestoButtonStyle &style)
{
    m_style = style;
    updateSizePolicy();
    // The badge receives its palette at construction, and that palette depends on whether the
    // style is filled, so a new style needs a new badge.
    rebuildBadge();
    updateGeometry();
    relayout();
    update();
}

void KestoButton::setShortcut(const QString &action)
{
    if (action == m_shortcut)
        return;
    m_shortcut = action;
    rebuildBadge();
}

void KestoButton::setStaticShortcut(const QString &comboText)
{
    if (comboText == m_staticShortcut)
        return;
    m_staticShortcut = comboText;
    rebuildBadge();
}

void KestoButton::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    // With animations off the spinner stays stopped, and painting draws its arc at a standing
    // angle.
    if (m_loading && Timing::animationsEnabled())
        m_spinner.start();
    else
        m_spinner.stop();
    updateEffect();
    updateGeometry();
    relayout();
    update();
}

void KestoButton::setTrailingBadge(const QString &text)
{
    if (text == m_trailingBadge)
        return;
    m_trailingBadge = text;
    updateGeometry();
    relayout();
    update();
}

void KestoButton::setIconSymbolEffect(KestoIconSymbolEffect effect)
{
    if (effect == m_effect)
        return;
    m_effect = effect;
    // updateEffect leaves a running animation alone, so without this stop a change from pulse to
    // variableColorIterative would keep the old low point.
    m_effectAnimation.stop();
    updateEffect();
}

void KestoButton::setIconAnimating(bool animating)
{
    if (animating == m_iconAnimating)
        return;
    m_iconAnimating = animating;
    // Switching on and off again counts two bounces. The count also rises when animations are
    // disabled, but not while loading.
    if (m_effect == KestoIconSymbolEffect::bounce && !m_loading) {
        // A bounce plays once per change, either way.
        ++m_bounceCount;
        if (Timing::animationsEnabled()) {
            m_effectAnimation.stop();
            m_effectAnimation.setDuration(Timing::bounceMs);
            m_effectAnimation.setLoopCount(1);
            m_effectAnimation.setKeyValues({ { 0.0, 1.0 },
                                             { 0.4, Size::bounceOvershoot },
                                             { 0.7, Size::bounceUndershoot },
                                             { 1.0, 1.0 } });
            m_effectAnimation.start();
        }
        return;
    }
    updateEffect();
}

// Tells from the state alone whether a looping effect is due; it can be true while nothing moves
// because animations are switched off. A bounce is finite and does not count.
bool KestoButton::isIconEffectRunning() const
{
    const bool continuous = m_effect == KestoIconSymbolEffect::pulse
        || m_effect == KestoIconSymbolEffect::variableColorIterative;
    return continuous && m_iconAnimating && !m_loading && !m_icon.isEmpty();
}

void KestoButton::updateEffect()
{
    if (m_effect == KestoIconSymbolEffect::bounce) {
        if (m_loading)
            m_effectAnimation.stop();
        return;
    }
    if (isIconEffectRunning() && Timing::animationsEnabled()) {
        // An effect that is already looping keeps its phase instead of jumping back to the start.
        if (m_effectAnimation.state() != QAbstractAnimation::Running) {
            m_effectAnimation.setDuration(Timing::symbolEffectCycleMs);
            m_effectAnimation.setLoopCount(-1);
            const qreal low = m_effect == KestoIconSymbolEffect::pulse ? Alpha::pulseEffectLow
                                                                       : Alpha::variableColorEffectLow;
            // Starting and ending at 1.0 makes the loop seamless, with the lowest opacity halfway
            // through the cycle.
            m_effectAnimation.setKeyValues({ { 0.0, 1.0 }, { 0.5, low }, { 1.0, 1.0 } });
            m_effectAnimation.start();
        }
    } else {
        m_effectAnimation.stop();
        // Stopping reports no new value, so this repaint is what removes the last dimmed frame.
        update();
    }
}

bool KestoButton::flexibleWidth() const
{
    return !m_title.isEmpty() || m_loading;
}

qreal KestoButton::iconBase() const
{
    return m_style.isFilled() ? Size::filledIcon : iconBaseOf(m_style.size);
}

qreal KestoButton::iconPointSize() const
{
    return DesignScale::scaled(iconBase());
}

QFont KestoButton::titleFont() const
{
    return designFont(Size::titleFont, QFont::Medium);
}

QColor KestoButton::contentColor() const
{
    const DesignColors colors = DesignColors::of(this);
    return m_style.isFilled() ? colors.white : m_style.tint.contentColor(colors);
}

void KestoButton::updateSizePolicy()
{
    setSizePolicy(m_style.fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Deletes and recreates the child badge. An action shortcut wins over the fixed text, and with
// both empty no badge remains.
void KestoButton::rebuildBadge()
{
    delete m_badge;
    m_badge = nullptr;
    const auto palette
        = m_style.isFilled() ? ShortcutBadgePalette::onFilled : ShortcutBadgePalette::onTransparent;
    if (!m_shortcut.isEmpty())
        m_badge = new ShortcutBadge(m_shortcut, palette, this);
    else if (!m_staticShortcut.isEmpty())
        m_badge = ShortcutBadge::fixed(m_staticShortcut, palette, this);
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    if (m_badge)
        m_badge->show();
    updateGeometry();
    relayout();
    update();
}

// Lists the visible parts from left to right. Both contentSize and relayout read it, so a new kind
// of part also needs a case in relayout, or its space is reserved but left empty.
QList<KestoButton::Item> KestoButton::contentItems() const
{
    QList<Item> items;
    if (m_loading) {
        // The spinner keeps the unscaled icon frame.
        items.append({ Item::icon, QSizeF(iconBase(), iconBase()) });
    } else if (!m_icon.isEmpty()) {
        const qreal s = iconPointSize();
        items.append({ Item::icon, QSizeF(s, s) });
    }
    const bool showsTitle = !m_title.isEmpty() && (m_style.isFilled() || flexibleWidth());
    if (showsTitle) {
        const QFontMetricsF fm(titleFont());
        items.append({ Item::title, QSizeF(fm.horizontalAdvance(m_title), fm.height()) });
    }
    if (m_badge)
        items.append({ Item::badge, QSizeF(m_badge->sizeHint()) });
    if (m_style.isFilled() && !m_trailingBadge.isEmpty()) {
        const QFontMetricsF fm(designFont(Size::trailingBadgeFont, QFont::Medium, true, true));
        items.append({ Item::trailing, QSizeF(fm.horizontalAdvance(m_trailingBadge), fm.height()) });
    }
    return items;
}

QSizeF KestoButton::contentSize() const
{
    const auto items = contentItems();
    qreal w = 0, h = 0;
    for (const auto &item : items) {
        w += item.size.width();
        h = std::max(h, item.size.height());
    }
    // Gaps lie only between items: three items get two, a single item none.
    if (items.size() > 1)
        w += Spacing::contentRow * (items.size() - 1);
    return { w, h };
}

QSize KestoButton::sizeHint() const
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

// An expanding button could otherwise be squeezed below its content by a layout.
QSize KestoButton::minimumSizeHint() const
{
    return sizeHint();
}

void KestoButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    relayout();
}

void KestoButton::relayout()
{
    const auto items = contentItems();
    const QSizeF content = contentSize();
    const QRectF area(rect());
    // The whole row is centred: content 60 wide in a button 100 wide starts at 50 - 30 = 20.
    qreal x = area.center().x() - content.width() / 2;
    const qreal cy = area.center().y();
    // Cleared first, because painting takes a null rectangle as an absent part and would otherwise
    // still draw one that has left the list.
    m_iconRect = m_titleRect = m_trailingRect = QRectF();
    for (const auto &item : items) {
        const QRectF r(x, cy - item.size.height() / 2, item.size.width(), item.size.height());
        switch (item.kind) {
        case Item::icon:
            m_iconRect = r;
            break;
        case Item::title:
            m_titleRect = r;
            break;
        case Item::badge:
            if (m_badge)
                m_badge->setGeometry(r.toAlignedRect());
            break;
        case Item::trailing:
            m_trailingRect = r;
            break;
        }
        x += item.size.width() + Spacing::contentRow;
    }
}

void KestoButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    const QColor ink = contentColor();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), Radius::control, Radius::control);

    if (m_style.isFilled()) {
        if (!isEnabled())
            p.setOpacity(Alpha::disabledButton);
        const qreal press = pressProgress();
        // Pressing darkens and also suppresses the hover brightening: full hover alone gives
        // +brightness, a full press gives -brightness, and a half press under full hover cancels
        // out to 0.
        const qreal delta = -Alpha::brightness * press + Alpha::brightness * hoverProgress() * (1 - press);
        p.fillPath(shape, adjustBrightness(m_style.tone.fillColor(colors), delta));
    } else {
        // The pressed fill appears at once through isDown and replaces the hover fill instead of
        // adding to it.
        const qreal alpha = isDown() ? Alpha::pressedFill : Alpha::hoverFill * hoverProgress();
        if (alpha > 0)
            p.fillPath(shape, withAlpha(colors.primary, alpha));
    }

    if (!m_iconRect.isNull()) {
        if (m_loading) {
            const qreal inset = Size::spinnerStroke;
            const QRectF arc = m_iconRect.adjusted(inset, inset, -inset, -inset);
            QPen pen(ink, Size::spinnerStroke, Qt::SolidLine, Qt::RoundCap);
            p.setPen(pen);
            // Qt measures arc angles counter-clockwise in sixteenths of a degree, so the negated
            // value turns clockwise: 90 degrees gives -1440. The span of 270 * 16 draws three
            // quarters of a circle.
            const int start = int(-m_spinner.currentValue().toReal() * 16);
            p.drawArc(arc, start, 270 * 16);
        } else {
            // The scale and opacity of the effect must not reach the title and trailing badge
            // drawn later.
            p.save();
            if (m_effectAnimation.state() == QAbstractAnimation::Running) {
                const qreal v = m_effectAnimation.currentValue().toReal();
                if (m_effect == KestoIconSymbolEffect::bounce) {
                    // Moving the origin to the icon's centre makes it grow in place rather than
                    // away from the button's top left corner.
                    p.translate(m_iconRect.center());
                    p.scale(v, v);
                    p.translate(-m_iconRect.center());
                } else {
                    // Multiplied, so the dimming of a disabled filled button survives the effect.
                    p.setOpacity(p.opacity() * v);
                }
            }
            SymbolIcon::paint(p, m_iconRect, m_icon, iconPointSize(), ink);
            p.restore();
        }
    }
    if (!m_titleRect.isNull()) {
        p.setFont(titleFont());
        p.setPen(ink);
        p.drawText(m_titleRect, Qt::AlignCenter, m_title);
    }
    if (!m_trailingRect.isNull()) {
        p.setFont(designFont(Size::trailingBadgeFont, QFont::Medium, true, true));
        p.setPen(withAlpha(colors.white, Alpha::trailingBadgeText));
        p.drawText(m_trailingRect, Qt::AlignCenter, m_trailingBadge);
    }
}

} // namespace corvane::design
