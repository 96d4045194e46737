/*
 * Shows one profile as a row and turns its menu choices into signals. The constructor builds the
 * widgets and a RenderObserver around render(), which sets the name and asks for a repaint, while
 * paintEvent() draws the hover fill and the badge by hand. fillMenu() supplies both the ellipsis
 * button's lasting menu and the new menu made for a right click, reading the profile and
 * m_authState as it runs. Pointer enter and leave both go through setHovered(), which drives the
 * fill and the button together.
 */
#include "ui/profiles/ProfileHeaderRowView.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/profiles/AddProfileSheetView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace corvane {

using namespace design;

namespace {

// The layout's own spacing is 0, so these set the positions: left to right, the badge spans x 10
// to 32 and the name label's left margin of 6 starts the text at 38.
constexpr int kGap = 10;
constexpr int kBadge = 22;
constexpr qreal kBadgeRadius = 6;
constexpr qreal kBadgeFill = 0.15;
constexpr qreal kGlyph = 11;
constexpr qreal kNameFont = 14;
constexpr int kNameLeading = 6;
constexpr qreal kRowRadius = 5;
constexpr qreal kHoverFill = 0.08;
constexpr int kHoverMs = 150;
constexpr qreal kMenuIcon = 14;

} // namespace

// Drops ".fill" wherever it occurs, then capitalises each dot-separated piece, so
// "person.badge.key" becomes "Person Badge Key". Skipping empty parts ensures that piece[0]
// exists.
QString iconTitle(const QString &symbol)
{
    QString text = symbol;
    text.remove(QStringLiteral(".fill"));
    text.replace(QLatin1Char('.'), QLatin1Char(' '));
    QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &piece : pieces)
        piece[0] = piece[0].toUpper();
    return pieces.join(QLatin1Char(' '));
}

ProfileHeaderRowView::ProfileHeaderRowView(store::Ref<Profile> profile,
                                           ProfileAuthMonitor::AuthState authState, QWidget *parent)
    : ProfileHeaderWidget(parent)
    , m_profile(std::move(profile))
    , m_authState(authState)
    , m_hover(new AnimatedValue(this))
{
    setObjectName(QStringLiteral("profileHeaderRow"));
    setFixedHeight(rowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kGap, 0, kGap, 0);
    row->setSpacing(0);
    // The badge is an empty widget that only reserves its place in the layout; paintEvent() draws
    // into its geometry.
    m_badge = new QWidget(this);
    m_badge->setFixedSize(kBadge, kBadge);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name = new ElidedLabel(this);
    m_name->setObjectName(QStringLiteral("profileName"));
    m_name->setContentsMargins(kNameLeading, 0, 0, 0);
    m_more = new KestoMenuButton(QStringLiteral("ellipsis"), QString(),
                                 KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()),
                                 this);
    m_more->setObjectName(QStringLiteral("profileMenuButton"));
    // Must match the initial m_hovered of false, because setHovered(false) returns early and would
    // not hide the button.
    m_more->setVisible(false);
    // The button's menu is filled as it opens, so it shows the row's state at that moment.
    connect(m_more->contentMenu(), &QMenu::aboutToShow, this, [this] {
        // fillMenu() only appends, so without clearing first each opening would repeat the items.
        m_more->contentMenu()->clear();
        fillMenu(m_more->contentMenu());
    });
    fillMenu(m_more->contentMenu());
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_more, 0, Qt::AlignVCenter);
    // Set up last because render() writes to m_name, which must exist by then. The label gets its
    // text nowhere else.
    auto *observer = new ui::RenderObserver(this, [this] { render(); });
    observer->render();
}

ProfileHeaderRowView *ProfileHeaderRowView::forSidebar(store::Ref<Profile> profile, QWidget *parent)
{
    return new ProfileHeaderRowView(std::move(profile), ProfileAuthMonitor::AuthState::unknown(), parent);
}

// Only the menu depends on the sign-in state, so the row needs no repaint. A context menu that is
// already open keeps the items it was built with.
void ProfileHeaderRowView::setAuthState(const ProfileAuthMonitor::AuthState &state)
{
    m_authState = state;
    m_more->contentMenu()->clear();
    fillMenu(m_more->contentMenu());
}

// The early return keeps a repeated call from restarting the animation. The fill fades over 150
// ms, but the button appears or disappears at once.
void ProfileHeaderRowView::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_hover->animateTo(hovered ? 1.0 : 0.0, kHoverMs, QEasingCurve::InOutQuad);
    m_more->setVisible(hovered);
}

void ProfileHeaderRowView::render()
{
    // Reading the profile here makes a renamed, recoloured or re-iconed profile redraw the row.
    const QString name = m_profile ? m_profile->name() : QString();
    if (m_profile) {
        (void)m_profile->iconName();
        (void)m_profile->colorHex();
        (void)m_profile->isDefault();
    }
    m_name->setText(name);
    design::followDesignFont(m_name, kNameFont, QFont::DemiBold);
    update();
}

// Without a profile this gives "?", although paintEvent() then draws no badge. An icon name is
// returned as it is, even if the symbol can't be painted and the initial is drawn instead.
QString ProfileHeaderRowView::badgeGlyph() const
{
    if (!m_profile)
        return QStringLiteral("?");
    return m_profile->iconName().value_or(m_profile->initial());
}

QFont ProfileHeaderRowView::badgeFont() const
{
    QFont font = designFont(kGlyph, QFont::DemiBold, false);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void ProfileHeaderRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    painter.setPen(Qt::NoPen);
    // The animated value scales the opacity: halfway through the fade it is 0.08 * 0.5 = 0.04, and
    // at rest the fill is fully transparent.
    painter.setBrush(scaledAlpha(colors.primary, kHoverFill * m_hover->value()));
    painter.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    if (!m_profile)
        return;
    const QColor tint = m_profile->color();
    const QRectF badge(m_badge->geometry());
    painter.setBrush(scaledAlpha(tint, kBadgeFill));
    painter.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    // A symbol that paints ends the drawing here. With no icon name, or when SymbolIcon::paint()
    // returns false, the initial is drawn in the same tint.
    if (const auto icon = m_profile->iconName();
        icon && SymbolIcon::paint(painter, badge, *icon, kGlyph, tint))
        return;
    painter.setFont(badgeFont());
    painter.setPen(tint);
    painter.drawText(badge, Qt::AlignCenter, m_profile->initial());
}

void ProfileHeaderRowView::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void ProfileHeaderRowView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ProfileHeaderRowView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeMenu(this);
    // popup() returns at once, so the menu can't be deleted here. Without this attribute each
    // right click would leave another menu alive until the row is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu *ProfileHeaderRowView::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fillMenu(menu);
    return menu;
}

void ProfileHeaderRowView::fillMenu(QMenu *menu)
{
    const DesignColors colors = DesignColors::of(this);
    // An invalid tint, the default, means the primary colour; only the trash icon passes its own.
    auto icon = [&colors](const QString &symbol, const QColor &tint = QColor()) {
        return SymbolIcon::icon(symbol, kMenuIcon, tint.isValid() ? tint : colors.primary);
    };
    const bool isDefault = m_profile && m_profile->isDefault();
    menu->addAction(icon(QStringLiteral("pencil")), tr("Rename Profile…"), this,
                    [this] { emit onRenameProfile(); });

    QMenu *colorMenu = menu->addMenu(tr("Change Color"));
    // Casts 0 to 9 to ProfileColor, so the entries follow the numeric order, and a colour added
    // with the value 10 would not be listed until this bound is raised.
    for (int i = 0; i < 10; ++i) {
        const auto color = ProfileColor(i);
        colorMenu->addAction(profile_color::displayName(color), this,
                             [this, color] { emit onChangeColor(color); });
    }

    QMenu *iconMenu = menu->addMenu(tr("Change Icon"));
    // "No Icon" reports std::nullopt, which makes it distinct from the symbols below, each
    // reported by name.
    iconMenu->addAction(icon(QStringLiteral("slash.circle")), tr("No Icon"), this,
                        [this] { emit onChangeIcon(std::nullopt); });
    iconMenu->addSeparator();
    for (const QString &symbol : profileIconChoices)
        iconMenu->addAction(icon(symbol), iconTitle(symbol), this,
                            [this, symbol] { emit onChangeIcon(symbol); });

    // The default profile gets neither this item nor the delete item below.
    if (!isDefault)
        menu->addAction(icon(QStringLiteral("star")), tr("Set as Default"), this,
                        [this] { emit onSetDefaultProfile(); });
    if (m_authState.kind == ProfileAuthMonitor::AuthState::Kind::signedOut) {
        menu->addSeparator();
        menu->addAction(icon(QStringLiteral("person.badge.key")), tr("Re-authenticate…"), this,
                        [this] { emit onSignInProfile(); });
    }
    if (!isDefault) {
        menu->addSeparator();
        menu->addAction(icon(QStringLiteral("trash"), colors.red), tr("Delete Profile"), this,
                        [this] { emit onDeleteProfile(); });
    }
}

} // namespace corvane
