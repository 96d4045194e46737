/*
 * Shows a shortcut's key text as a small rounded chip. The text comes from a replaceable resolver
 * that by default prefers the user's custom combination to the action's own. A badge made for an
 * action reads its text when built, again when shown, and at each settings notification while it
 * is observing; one made from fixed text has no action to look up. Measuring and painting use the
 * same font, so a change to one must be made in the other.
 */
#include "ui/design/ShortcutBadge.h"

#include "platform/NotificationCenter.h"
#include "services/AppSettings.h"
#include "services/KeyboardShortcutAction.h"
#include "ui/design/DesignTokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::design {

namespace {
// The user's custom combination for the action, else its default.
QString settingsDisplayText(const QString &raw)
{
    // An unknown action name gives an empty text.
    const auto action = keyboardShortcutActionFromRaw(raw);
    if (!action)
        return {};
    const auto custom = AppSettings::shared().customShortcuts();
    // `custom` is a local copy, which keeps the iterator valid. An entry found here wins over the
    // default whatever combination it holds.
    const auto it = custom.constFind(raw);
    return ShortcutDisplay::comboText(it != custom.constEnd() ? *it : defaultKeyCombo(*action));
}

ShortcutDisplay::Resolver &resolver()
{
    // Created on first use and shared by all badges.
    static ShortcutDisplay::Resolver r = &settingsDisplayText;
    return r;
}
} // namespace

void ShortcutDisplay::setResolver(Resolver r)
{
    // An empty resolver brings back the settings lookup. Badges already built keep their text
    // until their next refresh.
    resolver() = r ? std::move(r) : Resolver(&settingsDisplayText);
}

QString ShortcutDisplay::comboText(const KeyCombo &combo)
{
    return combo.displayString();
}

QString ShortcutDisplay::displayText(const QString &action)
{
    return resolver() ? resolver()(action) : QString();
}

ShortcutBadge::ShortcutBadge(ShortcutBadgePalette palette, QWidget *parent)
    : QWidget(parent)
    , m_palette(palette)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The chip is measured in a design font, so a new text scale changes the size hint as well as
    // the drawing; the layout and the paint both have to be told.
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

ShortcutBadge::ShortcutBadge(const QString &action, ShortcutBadgePalette palette, QWidget *parent)
    : ShortcutBadge(palette, parent)
{
    m_action = action;
    // Resolved here already, so the size hint is right before the first show.
    m_text = ShortcutDisplay::displayText(action);
}

ShortcutBadge::ShortcutBadge(KeyboardShortcutAction action, ShortcutBadgePalette palette, QWidget *parent)
    : ShortcutBadge(rawValue(action), palette, parent)
{
}

ShortcutBadge *ShortcutBadge::fixed(const KeyCombo &combo, ShortcutBadgePalette palette, QWidget *parent)
{
    return fixed(ShortcutDisplay::comboText(combo), palette, parent);
}

ShortcutBadge *ShortcutBadge::fixed(const QString &comboText, ShortcutBadgePalette palette, QWidget *parent)
{
    // This constructor sets no action, so refresh() and showEvent leave the fixed text alone.
    auto *badge = new ShortcutBadge(palette, parent);
    badge->m_text = comboText;
    return badge;
}

ShortcutBadge::~ShortcutBadge() = default;

bool ShortcutBadge::isObserving() const
{
    return m_observer != nullptr;
}

void ShortcutBadge::refresh()
{
    if (m_action.isEmpty())
        return;
    setText(ShortcutDisplay::displayText(m_action));
}

void ShortcutBadge::setText(const QString &text)
{
    // An unchanged text costs neither a new layout nor a repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ShortcutBadge::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event can come again without a hide between, as when a window is restored; the
    // observer check prevents a second registration.
    if (!m_action.isEmpty() && !m_observer) {
        // The combination may have changed while hidden.
        refresh();
        m_observer = std::make_shared<ObserverToken>(NotificationCenter::shared().addObserver(
            QStringLiteral("shortcutSettingsChanged"), this,
            [this](const QString &, const QVariantMap &) { refresh(); }));
    }
}

void ShortcutBadge::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Without the token the next show refreshes and registers anew, which picks up changes made in
    // the meantime.
    m_observer.reset();
}

QSize ShortcutBadge::chipSize(const QString &text)
{
    const QFontMetricsF fm(designFont(Size::badgeFont, QFont::Medium));
    // Rounds the text up to whole pixels before adding the padding on both sides: an advance of
    // 20.3 counts as 21.
    return QSize(int(std::ceil(fm.horizontalAdvance(text))) + 2 * Spacing::badgePaddingH,
                 int(std::ceil(fm.height())) + 2 * Spacing::badgePaddingV);
}

void ShortcutBadge::paintChip(QPainter &painter, const QRectF &rect, const QString &text,
                              ShortcutBadgePalette palette, const QPalette &widgetPalette)
{
    const DesignColors colors = DesignColors::resolve(widgetPalette);
    const bool filled = palette == ShortcutBadgePalette::onFilled;
    // On a filled surface both chip and text are tints of white; elsewhere they come from the
    // palette's primary and secondary tones.
    const QColor chip = filled ? withAlpha(colors.white, Alpha::badgeChipOnFilled)
                               : withAlpha(colors.primary, Alpha::badgeChipOnTransparent);
    const QColor ink = filled ? withAlpha(colors.white, Alpha::badgeTextOnFilled) : colors.secondary;
    // The painter is the caller's, so its hints, font and pen are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, Radius::badge, Radius::badge);
    painter.fillPath(path, chip);
    painter.setFont(designFont(Size::badgeFont, QFont::Medium));
    painter.setPen(ink);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

QSize ShortcutBadge::sizeHint() const
{
    return chipSize(m_text);
}

void ShortcutBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintChip(painter, QRectF(rect()), m_text, m_palette, palette());
}

} // namespace corvane::design
