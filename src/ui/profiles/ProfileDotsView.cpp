/*
 * Shows the profiles as a row of dots with an add button behind them, and turns clicks, menus and
 * drags into the row's signals. relayout is the centre: it matches the dots in m_dots to the
 * displayed profiles by id and passes each its active and dragged state, which animated values
 * then blend into the painting. A dot drag marks the shared ProfileDotDragState, and while the
 * mark stands the row shows the working order that the dots' delegates rearrange. The drag runs a
 * nested event loop, so dots removed meanwhile are kept until it returns.
 */
#include "ui/profiles/ProfileDotsView.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace corvane {

using namespace design;
using AuthKind = ProfileAuthMonitor::AuthState::Kind;

namespace {

constexpr int kSpacing = 6;
constexpr qreal kActiveDiameter = 10;
constexpr qreal kDiameter = 8;
constexpr qreal kIdleFill = 0.3;
constexpr qreal kHoverFill = 0.5;
constexpr qreal kRingAlpha = 0.6;
constexpr qreal kBadge = 7;
constexpr qreal kDraggedOpacity = 0.35;
constexpr qreal kDraggedScale = 0.9;
constexpr int kAnimationMs = 150;
constexpr qreal kPlusPoints = 9;
constexpr qreal kDashedAlpha = 0.4;
// The badge sits 1 pt outside the dot's area; the widget keeps room for it.
constexpr int kBadgeOverhang = 1;

// Linear blend: t of 0 gives from and 1 gives to, so mix(8, 10, 0.5) is 9. Values of t outside
// that range are not clamped.
qreal mix(qreal from, qreal to, qreal t)
{
    return from + (to - from) * t;
}

} // namespace

// ---- ProfileDot ----

ProfileDot::ProfileDot(ProfileDotsView *row, store::Ref<Profile> profile, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
    , m_profile(std::move(profile))
    , m_delegate(
          m_profile->id(), row->m_drag.get(), row,
          [row](const QList<QUuid> &ids) { emit row->onReorderProfiles(ids); },
          [row, id = m_profile->id()](const QUuid &projectId) { emit row->onDropProject(projectId, id); },
          [row] { row->relayout(); })
    , m_activeValue(new AnimatedValue(this))
    , m_hoverValue(new AnimatedValue(this))
    , m_dragValue(new AnimatedValue(this))
{
    setObjectName(QStringLiteral("profileDot"));
    // The extra point in each direction is the room for the sign-in badge.
    setFixedSize(ProfileDot::areaSize + kBadgeOverhang, ProfileDot::areaSize + kBadgeOverhang);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
}

QRectF ProfileDot::area() const
{
    // The area starts one point down and ends one point short of the right edge, which leaves the
    // free strip at the top and right where the badge sticks out.
    return QRectF(0, kBadgeOverhang, areaSize, areaSize);
}

ProfileAuthMonitor::AuthState ProfileDot::authState() const
{
    return m_row->authState(*m_profile);
}

QString ProfileDot::helpText() const
{
    QStringList parts { m_profile->name() };
    if (m_profile->isDefault())
        parts << QStringLiteral("(Default)");
    if (authState().kind == AuthKind::signedOut)
        parts << QStringLiteral("\u2014 Signed out");
    return parts.join(QLatin1Char(' '));
}

QMenu *ProfileDot::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("profileDotMenu"));
    // The actions capture the id and the row, not the dot, and the row is their context object, so
    // they are disconnected if it is destroyed.
    const QUuid id = m_profile->id();
    ProfileDotsView *row = m_row;
    const bool isDefault = m_profile->isDefault();
    if (authState().kind == AuthKind::signedOut) {
        menu->addAction(tr("Sign In\u2026"), row, [row, id] { emit row->onSignInProfile(id); });
        menu->addSeparator();
    }
    menu->addAction(tr("Rename\u2026"), row, [row, id] { emit row->onRenameProfile(id); });
    if (!isDefault)
        menu->addAction(tr("Set as Default"), row, [row, id] { emit row->onSetDefaultProfile(id); });
    menu->addSeparator();
    QAction *remove
        = menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), 14, DesignColors::of(this).red),
                          tr("Delete\u2026"), row, [row, id] { emit row->onDeleteProfile(id); });
    // The default profile can't be deleted from here; the entry stays visible but disabled,
    // whereas "Set as Default" is left out for it.
    remove->setEnabled(!isDefault);
    return menu;
}

void ProfileDot::setProfile(store::Ref<Profile> profile)
{
    // The new record must have the same id as the old one, because the delegate and its project
    // callback keep the id from construction. relayout ensures this by looking dots up by id.
    m_profile = std::move(profile);
}

void ProfileDot::setActive(bool active)
{
    // relayout calls this on every pass, so an unchanged state must not request the animation
    // again.
    if (m_active == active)
        return;
    m_active = active;
    m_activeValue->animateTo(active ? 1.0 : 0.0, kAnimationMs, QEasingCurve::InOutQuad);
}

void ProfileDot::setBeingDragged(bool dragged)
{
    if (m_dragged == dragged)
        return;
    m_dragged = dragged;
    m_dragValue->animateTo(dragged ? 1.0 : 0.0, kAnimationMs, QEasingCurve::InOutQuad);
}

void ProfileDot::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_hoverValue->animateTo(hovered ? 1.0 : 0.0, kAnimationMs, QEasingCurve::InOutQuad);
}

qreal ProfileDot::diameter() const
{
    return mix(kDiameter, kActiveDiameter, m_activeValue->value());
}

qreal ProfileDot::fillOpacity() const
{
    // Hover raises the idle fill from 0.3 to 0.5, and the active state then pulls the result
    // towards 1. Half hovered and half active gives 0.4 and then 0.7; a fully active dot ignores
    // hover.
    return mix(mix(kIdleFill, kHoverFill, m_hoverValue->value()), 1.0, m_activeValue->value());
}

qreal ProfileDot::ringWidth() const
{
    // The ring thins out as the dot becomes active, while the fill takes over.
    return 1.0 - m_activeValue->value();
}

qreal ProfileDot::faceOpacity() const
{
    return mix(1.0, kDraggedOpacity, m_dragValue->value());
}

bool ProfileDot::event(QEvent *event)
{
    // Read at the moment it shows: the sign-in state may have changed since.
    if (event->type() == QEvent::ToolTip) {
        // The event is answered here and reported as handled, so the default tooltip handling does
        // not run as well.
        setToolTip(helpText());
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), toolTip(), this);
        return true;
    }
    return QWidget::event(event);
}

void ProfileDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    const QRectF box = area();
    const QPointF centre = box.center();
    // Applies to all that follows, so the badge fades together with a dragged dot.
    painter.setOpacity(faceOpacity());
    const qreal scale = mix(1.0, kDraggedScale, m_dragValue->value());
    // Moving the origin to the centre and back makes the dot shrink in place; scaling alone would
    // also pull it towards the top left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QColor tint = m_profile->color();
    const qreal d = diameter();
    const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(scaledAlpha(tint, fillOpacity()));
    painter.drawEllipse(circle);
    // A pen of width 0 still draws a one-pixel line in Qt, so a vanished ring has to be skipped.
    if (const qreal ring = ringWidth(); ring > 0.01) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(scaledAlpha(tint, kRingAlpha), ring));
        // A pen straddles its path, so the path moves in by half the width to keep the ring inside
        // the circle. At diameter 8 and ring 1 the path is 7 across and the stroke covers 6 to 8.
        painter.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }

    if (authState().kind == AuthKind::signedOut) {
        // The badge ends one point right of the area and starts one point above it, at y 0, which
        // is exactly the widget's edge.
        const QRectF badge(box.right() - kBadge + 1, box.top() - 1, kBadge, kBadge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.orange);
        painter.drawEllipse(badge);
        painter.setBrush(Qt::NoBrush);
        // A thin border in the window's background colour sets the badge off from the dot beneath
        // it.
        painter.setPen(QPen(colors.windowBackground, 1));
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void ProfileDot::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void ProfileDot::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ProfileDot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Remembered for the move and release handlers: a press becomes either a drag or a click.
    m_pressPos = event->pos();
    event->accept();
}

void ProfileDot::mouseMoveEvent(QMouseEvent *event)
{
    // A drag needs a remembered press, the left button still down and the platform's drag distance
    // covered, so a slightly shaky click stays a click.
    if (!m_pressPos || !(event->buttons() & Qt::LeftButton)
        || (event->pos() - *m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Forgotten before the drag starts, so later moves can't start a second drag and the release
    // that follows is not taken for a click.
    m_pressPos.reset();
    // The drag runs a loop of its own; the row keeps this dot until it returns.
    m_row->startDotDrag(m_profile->id());
}

void ProfileDot::mouseReleaseEvent(QMouseEvent *event)
{
    // A press released outside the dot is abandoned.
    const bool click = m_pressPos && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressPos.reset();
    if (click)
        m_row->activate(m_profile->id());
    event->accept();
}

void ProfileDot::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeMenu(this);
    // popup returns at once, so the menu has to free itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ProfileDot::dragEnterEvent(QDragEnterEvent *event)
{
    if (!ProfileDotDropDelegate::validateDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    // The result is not needed: the event is accepted even when the order stays the same, since Qt
    // sends moves and drops only to a widget that accepted the enter. A project dragged in takes
    // this path too.
    m_delegate.dropEntered();
    event->setDropAction(m_delegate.dropUpdated());
    event->accept();
}

void ProfileDot::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(m_delegate.dropUpdated());
    event->accept();
}

void ProfileDot::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_delegate.dropExited();
    event->accept();
}

void ProfileDot::dropEvent(QDropEvent *event)
{
    if (!m_delegate.performDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// ---- AddProfileDotButton ----

AddProfileDotButton::AddProfileDotButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("addProfileButton"));
    setFixedSize(frameSize, frameSize);
    setToolTip(QStringLiteral("Add Profile"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void AddProfileDotButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    QPen dashed(scaledAlpha(colors.secondary, kDashedAlpha), 1);
    // Dash and gap of 2 pt each (pen pattern lengths count in pen widths).
    dashed.setDashPattern({ 2, 2 });
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // The half-point inset keeps the whole one-point outline inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF glyph(rect());
    // When the symbol is not painted, two crossing strokes of 6 points each form the plus.
    if (!SymbolIcon::paint(painter, glyph, QStringLiteral("plus"), kPlusPoints, colors.secondary)) {
        painter.setPen(QPen(colors.secondary, 1.5));
        const QPointF c = glyph.center();
        painter.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 3, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 3), QPointF(c.x(), c.y() + 3));
    }
}

// ---- ProfileDotsView ----

ProfileDotsView::ProfileDotsView(std::vector<store::Ref<Profile>> profiles,
                                 std::optional<QUuid> activeProfileId, QWidget *parent)
    : ProfileDotsWidget(parent)
    , m_profiles(std::move(profiles))
    , m_activeId(std::move(activeProfileId))
    , m_drag(std::make_unique<ProfileDotDragState>())
    , m_layout(new QHBoxLayout(this))
    , m_add(new AddProfileDotButton(this))
{
    setObjectName(QStringLiteral("profileDots"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Each dot widget is one point wider than its area, so a layout spacing of 5 leaves 6 points
    // between the areas.
    m_layout->setSpacing(kSpacing - kBadgeOverhang);
    connect(m_add, &QAbstractButton::clicked, this, &ProfileDotsWidget::onAddProfile);
    relayout();
}

ProfileDotsView::~ProfileDotsView() = default;

bool ProfileDotsView::updateProfiles(const std::vector<store::Ref<Profile>> &profiles,
                                     const std::optional<QUuid> &activeProfileId)
{
    // During a marked drag the new list is stored but the working order stays on screen; it
    // appears once the mark is cleared.
    m_profiles = profiles;
    m_activeId = activeProfileId;
    relayout();
    return true;
}

void ProfileDotsView::setAuthStateSource(AuthStateSource source)
{
    m_authSource = std::move(source);
    // Dots ask for the state whenever they paint and store none of it, so a repaint is enough.
    update();
}

ProfileAuthMonitor::AuthState ProfileDotsView::authState(const Profile &profile) const
{
    return m_authSource ? m_authSource(profile) : ProfileAuthMonitor::AuthState::unknown();
}

std::optional<QUuid> ProfileDotsView::effectiveActiveProfileId() const
{
    // The stored id counts only while its profile is in the list. After that come the default
    // profile, the first one, and nothing for an empty list. The stored id is left unchanged, so
    // it applies again if its profile returns.
    if (m_activeId)
        for (const auto &profile : m_profiles)
            if (profile->id() == *m_activeId)
                return profile->id();
    for (const auto &profile : m_profiles)
        if (profile->isDefault())
            return profile->id();
    if (!m_profiles.empty())
        return m_profiles.front()->id();
    return std::nullopt;
}

const std::vector<store::Ref<Profile>> &ProfileDotsView::displayedProfiles() const
{
    return m_drag->draggedProfileId ? m_drag->orderedProfiles : m_profiles;
}

std::vector<ProfileDot *> ProfileDotsView::dots() const
{
    // Reads the layout and not the id map, because the layout holds the displayed order; the cast
    // leaves out the add button.
    std::vector<ProfileDot *> list;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto *dot = qobject_cast<ProfileDot *>(m_layout->itemAt(i)->widget()))
            list.push_back(dot);
    return list;
}

ProfileDot *ProfileDotsView::dot(const QUuid &profileId) const
{
    return m_dots.value(profileId);
}

void ProfileDotsView::activate(const QUuid &profileId)
{
    // Also when the dot is already drawn active: a stale or absent id becomes this one.
    m_activeId = profileId;
    // The row shows the new active dot before listeners hear of it, without waiting for them to
    // send the profiles back.
    relayout();
    emit onActivateProfile(profileId);
}

void ProfileDotsView::beginDotDrag(const QUuid &profileId)
{
    // A new drag takes a fresh copy of the profiles, also while an old mark stands.
    m_drag->orderedProfiles = m_profiles;
    m_drag->draggedProfileId = profileId;
    m_drag->commitPending = false;
    relayout();
}

// Marks the profile, runs the drag and cleans up after it. The drag blocks in a nested event loop,
// in which profiles can change, dots can go and this row itself can be destroyed, so after it
// nothing of the row may be used until the guard has been checked.
void ProfileDotsView::startDotDrag(const QUuid &profileId)
{
    beginDotDrag(profileId);

    QPointer<ProfileDotsView> self(this);
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setText(ProfileDotDropDelegate::dragText(profileId));
    drag->setMimeData(mime);
    if (ProfileDot *source = dot(profileId)) {
        drag->setPixmap(source->grab());
        drag->setHotSpot(source->rect().center());
    }
    // While this is above zero, relayout retires the dots it removes instead of deleting them.
    ++m_dragDepth;
    if (m_dragRunner)
        m_dragRunner(drag);
    else
        drag->exec(Qt::MoveAction);
    if (!self)
        return;
    --m_dragDepth;
    drag->deleteLater();
    // A drag that ended away from every dot leaves no mark behind; a drop's commit clears it.
    if (m_drag->draggedProfileId == profileId && !m_drag->commitPending) {
        m_drag->draggedProfileId.reset();
        m_drag->orderedProfiles.clear();
        relayout();
    }
    // Only the outermost drag frees the retired dots, as an inner one may return while an outer
    // one still runs from one of them.
    if (m_dragDepth == 0) {
        for (const auto &retired : m_retired)
            if (retired)
                retired->deleteLater();
        m_retired.clear();
    }
}

// Brings the row in line with the displayed profiles: removes dots whose profile is gone, empties
// the layout, then adds the dots back in order with the button last. Dots that remain are reused,
// which keeps their hover state and running animations.
void ProfileDotsView::relayout()
{
    const auto &shown = displayedProfiles();
    QSet<QUuid> wanted;
    for (const auto &profile : shown)
        if (profile)
            wanted.insert(profile->id());
    for (auto it = m_dots.begin(); it != m_dots.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // The dot leaves the layout and is hidden at once, because its deletion comes later; this
        // code may be running inside one of the dot's own event handlers.
        ProfileDot *gone = it.value();
        m_layout->removeWidget(gone);
        gone->hide();
        // A drag running from this dot is still on the stack: keep it until the drag returns.
        if (m_dragDepth > 0)
            m_retired.emplace_back(gone);
        else
            gone->deleteLater();
        it = m_dots.erase(it);
    }
    // Deleting a layout item leaves its widget alive, so this clears only the order. The dots and
    // the button are added again below.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    const auto active = effectiveActiveProfileId();
    for (const auto &profile : shown) {
        if (!profile)
            continue;
        ProfileDot *dot = m_dots.value(profile->id());
        // A new dot goes into the map right away, so the next pass finds it instead of making
        // another for the same id.
        if (!dot) {
            dot = new ProfileDot(this, profile, this);
            m_dots.insert(profile->id(), dot);
        }
        dot->setProfile(profile);
        dot->setActive(active == profile->id());
        // With no drag marked the optional is empty and equals no id, so the dimming is taken off
        // every dot.
        dot->setBeingDragged(m_drag->draggedProfileId == profile->id());
        m_layout->addWidget(dot, 0, Qt::AlignVCenter);
        // A child created after its parent became visible stays hidden until it is shown.
        dot->show();
        dot->update();
    }
    m_layout->addWidget(m_add, 0, Qt::AlignVCenter);
    m_layout->invalidate();
}

} // namespace corvane
