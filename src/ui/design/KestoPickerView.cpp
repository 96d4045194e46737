/*
 * Draws a pop-up picker and runs its menu. The setters store raw inputs, which updateTitle() and
 * updateLeadingIcon() resolve into the title and the icon with its tint and level; sizeHint() and
 * paintEvent() then read that resolved state. A left press builds a fresh menu from the rows and
 * blocks until it closes, and a triggered action passes its row index to menuItemSelected().
 * Control and menu rows get their images from the same iconPixmap() lookup.
 */
#include "ui/design/KestoPickerView.h"

#include "ui/design/BarsSymbol.h"
#include "ui/design/SymbolIcon.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>

namespace corvane::design {

namespace {
const QString kChevron = QStringLiteral("chevron.up.chevron.down");

// Clips an image to a rounded square of the given logical side. The bitmap holds side times the
// pixel ratio, so side 16 at ratio 2 is 32 pixels, while painting still uses coordinates 0 to 16.
// The source is stretched over the whole square, whatever its proportions.
QPixmap clipSquircle(const QPixmap &source, qreal side)
{
    const qreal dpr = source.devicePixelRatioF();
    QPixmap out(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), Radius::iconSquircle, Radius::iconSquircle);
    p.setClipPath(clip);
    p.drawPixmap(QRectF(0, 0, side, side), source, QRectF(source.rect()));
    return out;
}
} // namespace

// Looks for an SVG first, then a PNG, and returns a null pixmap when neither exists, which tells
// iconPixmap() to try its next source.
QPixmap assetImage(const QString &name, qreal size, qreal devicePixelRatio)
{
    // At least one pixel, since a zero-sized pixmap would be null and could not be painted on.
    const int px = std::max(1, int(std::ceil(size * devicePixelRatio)));
    const QString svg = QStringLiteral(":/assets/%1.svg").arg(name);
    if (QFile::exists(svg)) {
        QSvgRenderer renderer(svg);
        QPixmap pm(px, px);
        // A new pixmap has undefined content, so it is cleared before the SVG is drawn over it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        renderer.render(&p, QRectF(0, 0, px, px));
        p.end();
        // Set only after drawing. With the ratio already in place the painter would scale its
        // coordinates, and the 0 to px rectangle would overshoot the bitmap.
        pm.setDevicePixelRatio(devicePixelRatio);
        return pm;
    }
    const QString png = QStringLiteral(":/assets/%1.png").arg(name);
    if (QFile::exists(png)) {
        // The aspect ratio is kept, so the shorter side can end below px: a 200 by 100 image at px
        // 32 becomes 32 by 16.
        QPixmap pm = QPixmap(png).scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(devicePixelRatio);
        return pm;
    }
    return {};
}

KestoPickerView::KestoPickerView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
    // Applies the default style through the setter so that the size policy matches it from the
    // start.
    setPickerStyle(m_style);
}

void KestoPickerView::setItems(const QList<Item> &items)
{
    m_items = items;
    updateGeometry();
    updateTitle();
    if (m_showsSelectedIcon)
        updateLeadingIcon();
}

void KestoPickerView::setSelectedIndex(int index)
{
    // Stored without a range check; updateTitle() and updateLeadingIcon() treat an index outside
    // the rows as no selection. Nothing is emitted here, so a caller can set the index from its
    // own selectionChanged handler without looping.
    m_selectedIndex = index;
    updateTitle();
    if (m_showsSelectedIcon)
        updateLeadingIcon();
}

void KestoPickerView::setDisplayTitle(const std::optional<QString> &title)
{
    m_displayTitle = title;
    updateTitle();
}

void KestoPickerView::setPlaceholder(const std::optional<QString> &text)
{
    m_placeholder = text;
    updateTitle();
}

void KestoPickerView::setLeadingIcon(const QString &icon)
{
    m_leadingIcon = icon;
    updateLeadingIcon();
}

void KestoPickerView::setShowsSelectedIcon(bool on)
{
    m_showsSelectedIcon = on;
    updateLeadingIcon();
}

void KestoPickerView::setIconCornerStyle(IconCornerStyle style)
{
    m_cornerStyle = style;
    updateLeadingIcon();
}

void KestoPickerView::setPickerStyle(const Style &style)
{
    m_style = style;
    setSizePolicy(style.width == KestoPickerWidth::fill ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
    updateLeadingIcon();
    updateGeometry();
    update();
}

void KestoPickerView::updateTitle()
{
    // Order of preference: a non-empty display title, the selected row's title, the placeholder,
    // then nothing. An empty display title counts as none, but an empty row title still beats the
    // placeholder.
    if (m_displayTitle && !m_displayTitle->isEmpty())
        m_title = *m_displayTitle;
    else if (m_selectedIndex >= 0 && m_selectedIndex < m_items.size())
        m_title = m_items[m_selectedIndex].title;
    else if (m_placeholder)
        m_title = *m_placeholder;
    else
        m_title.clear();
    setAccessibleDescription(m_title);
    updateGeometry();
    update();
}

void KestoPickerView::updateLeadingIcon()
{
    // All three are reset first, so a previous row's tint or level cannot stick to the plain
    // leading icon.
    m_shownIcon.clear();
    m_shownIconTint.reset();
    m_shownIconVariableValue.reset();
    const bool hasSelection = m_selectedIndex >= 0 && m_selectedIndex < m_items.size();
    // A selected row without an icon falls through to the leading icon instead of leaving the slot
    // blank.
    if (m_showsSelectedIcon && hasSelection && !m_items[m_selectedIndex].icon.isEmpty()) {
        m_shownIcon = m_items[m_selectedIndex].icon;
        m_shownIconTint = m_items[m_selectedIndex].iconTint;
        m_shownIconVariableValue = m_items[m_selectedIndex].iconVariableValue;
    } else if (!m_leadingIcon.isEmpty()) {
        m_shownIcon = m_leadingIcon;
    }
    updateGeometry();
    update();
}

QColor KestoPickerView::contentColor() const
{
    const DesignColors colors = DesignColors::of(this);
    return m_style.isFilled() ? colors.white : m_style.tint.contentColor(colors);
}

QColor KestoPickerView::titleColor() const
{
    return contentColor();
}

QColor KestoPickerView::shownIconColor() const
{
    return m_shownIconTint.value_or(contentColor());
}

qreal KestoPickerView::iconPointSize() const
{
    return DesignScale::scaled(m_style.isFilled() ? Size::filledIcon : iconBaseOf(m_style.size));
}

int KestoPickerView::horizontalInset() const
{
    return m_style.isFilled() ? Spacing::filledPaddingH : Spacing::toolbarPaddingH;
}

QColor KestoPickerView::currentFill() const
{
    const DesignColors colors = DesignColors::of(this);
    if (m_style.isFilled())
        return m_style.tone.nsColor(colors);
    // Pressed is tested before hovered, as both are usually true during a click. The filled look
    // has returned by now and keeps its tone in either state.
    if (m_pressed)
        return withAlpha(colors.primary, Alpha::pressedFill);
    if (m_hovered)
        return withAlpha(colors.primary, Alpha::hoverFill);
    return Qt::transparent;
}

QSize KestoPickerView::sizeHint() const
{
    const QFontMetricsF fm(designFont(Size::titleFont, QFont::Medium));
    // Adds up the same parts paintEvent() lays out: inset, optional icon and gap, title, gap,
    // chevron, inset. Change both together, or the title is elided at the hinted width.
    qreal w = 2 * horizontalInset() + fm.horizontalAdvance(m_title) + Spacing::contentRow + Size::chevron;
    qreal h = std::max<qreal>(fm.height(), Size::chevron);
    if (!m_shownIcon.isEmpty()) {
        w += iconPointSize() + Spacing::contentRow;
        h = std::max(h, iconPointSize());
    }
    const int height
        = m_style.isFilled() ? int(std::ceil(h)) + Spacing::pickerFilledExtraHeight : sideOf(m_style.size);
    return QSize(int(std::ceil(w)), height);
}

QSize KestoPickerView::minimumSizeHint() const
{
    // A filling picker may shrink to any width, with its title elided; a wrapping one keeps its
    // full hint as minimum.
    return m_style.width == KestoPickerWidth::fill ? QSize(0, sizeHint().height()) : sizeHint();
}

bool KestoPickerView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (isEnabled() && !m_hovered) {
            m_hovered = true;
            update();
        }
        break;
    case QEvent::Leave:
        if (m_hovered) {
            m_hovered = false;
            update();
        }
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
    // The base class must still see the event, because it dispatches presses and paints to their
    // handlers.
    return QWidget::event(event);
}

void KestoPickerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    showMenu();
}

QPixmap KestoPickerView::iconPixmap(const QString &name, qreal size, const QColor &tint, bool squircle,
                                    std::optional<double> variableValue) const
{
    // First choice is the bars symbol, then an asset when the theme lacks the name, then
    // SymbolIcon. A name the theme knows is never looked up as an asset.
    const qreal dpr = devicePixelRatioF();
    // A variable value fills the bars symbol; the theme's icon has no level of its own.
    if (variableValue && name == QLatin1String("cellularbars"))
        return BarsSymbol::pixmap(size, *variableValue, tint, dpr);
    // Names the theme lacks may be assets, else our own painted marks (the tools' "claude", "chatgpt").
    QPixmap pm = SymbolIcon::themeIconName(name).isEmpty() ? assetImage(name, size, dpr) : QPixmap();
    if (pm.isNull())
        pm = SymbolIcon::pixmap(name, size, tint, dpr);
    if (!pm.isNull() && squircle)
        pm = clipSquircle(pm, size);
    return pm;
}

QMenu *KestoPickerView::buildMenu()
{
    auto *menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    const qreal menuIcon = Size::menuIconSquircle;
    const QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &row = m_items[i];
        QAction *action = menu->addAction(row.title);
        action->setData(i);
        action->setCheckable(true);
        action->setChecked(i == m_selectedIndex);
        action->setEnabled(row.isEnabled);
        if (!row.toolTip.isEmpty())
            action->setToolTip(row.toolTip);
        if (!row.icon.isEmpty()) {
            const QPixmap pm = iconPixmap(row.icon, menuIcon, row.iconTint.value_or(ink),
                                          m_cornerStyle == IconCornerStyle::squircle, row.iconVariableValue);
            if (!pm.isNull())
                action->setIcon(QIcon(pm));
        }
        // The index is captured by value, so it refers to the rows as they were when the menu was
        // built.
        connect(action, &QAction::triggered, this, [this, i] { menuItemSelected(i); });
        if (m_dividers.contains(i))
            menu->addSeparator();
    }
    return menu;
}

void KestoPickerView::showMenu()
{
    if (!isEnabled() || m_items.isEmpty())
        return;
    if (!m_pressed) {
        // Set before exec(), which runs its own event loop until the menu closes; the pressed fill
        // is painted during that loop and cleared afterwards.
        m_pressed = true;
        update();
    }
    QMenu *menu = buildMenu();
    Q_EMIT menuAboutToOpen(menu);
    menu->exec(mapToGlobal(QPoint(0, height() + Spacing::menuOffset)));
    menu->deleteLater();
    if (m_pressed) {
        m_pressed = false;
        update();
    }
}

void KestoPickerView::menuItemSelected(int index)
{
    // The index is updated before the signal, so handlers read the new choice. Choosing the row
    // that is already checked emits as well.
    setSelectedIndex(index);
    Q_EMIT selectionChanged(index);
}

void KestoPickerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(Alpha::disabledButton);
    const QColor fill = currentFill();
    if (fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Radius::control, Radius::control);
        p.fillPath(shape, fill);
    }
    const QColor ink = contentColor();
    const qreal cy = height() / 2.0;
    qreal x = horizontalInset();
    const qreal right = width() - horizontalInset();
    if (!m_shownIcon.isEmpty()) {
        const qreal s = iconPointSize();
        const QPixmap pm = iconPixmap(m_shownIcon, s, shownIconColor(),
                                      m_cornerStyle == IconCornerStyle::squircle, m_shownIconVariableValue);
        if (!pm.isNull())
            p.drawPixmap(QRectF(x, cy - s / 2, s, s), pm, QRectF(pm.rect()));
        // The slot is used up even if no pixmap was found, matching the width sizeHint() reserved
        // for it.
        x += s + Spacing::contentRow;
    }
    // The chevron is placed from the right edge and the title gets what lies between. With width
    // 120, inset 8 and chevron 10, the chevron starts at 102.
    const qreal chevronX = right - Size::chevron;
    SymbolIcon::paint(p, QRectF(chevronX, cy - Size::chevron / 2, Size::chevron, Size::chevron), kChevron,
                      Size::chevron, ink);
    const QFont font = designFont(Size::titleFont, QFont::Medium);
    // Clamped at 0, since a filling picker can be narrower than its insets, icon and chevron
    // together.
    const qreal titleWidth = std::max(0.0, chevronX - Spacing::contentRow - x);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(m_title, Qt::ElideRight, titleWidth));
}

} // namespace corvane::design
