/*
 * Draws a row of equally wide icon tabs on a rounded track, with a highlight that slides to the
 * selected tab. Selection and hover are kept as tab ids, while layout, hit testing and the
 * highlight animation work in positions, so positionOf() and positionAt() link the two. A click
 * counts on release: it updates the selection, starts the slide and then emits the id.
 */
#include "ui/design/KestoTabBar.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace corvane::design {

KestoTabBar::KestoTabBar(QWidget *parent)
    : QWidget(parent)
    , m_highlight(new AnimatedValue(this))
    , m_hoverFade(new AnimatedValue(this))
{
    // Without tracking, move events arrive only while a button is held, and the hover fill would
    // not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, this, qOverload<>(&QWidget::update));
}

void KestoTabBar::setTabs(const QList<TabItem> &tabs)
{
    m_tabs = tabs;
    const int pos = positionOf(m_selected);
    // The selected id may sit at another position in the new list, so the highlight jumps there
    // instead of sliding across unrelated tabs.
    if (pos >= 0)
        m_highlight->jumpTo(pos);
    updateGeometry();
    update();
}

void KestoTabBar::setSelectedIndex(int id)
{
    const int oldPos = positionOf(m_selected);
    // Kept even when no tab has this id: highlightRect() is then empty, and a later setTabs() that
    // contains the id shows it as selected.
    m_selected = id;
    const int pos = positionOf(id);
    if (pos >= 0) {
        // A slide needs a visible starting point; with no tab selected before, the highlight
        // appears in place.
        if (oldPos >= 0)
            m_highlight->animateTo(pos, Timing::tabSelectionMs, QEasingCurve::OutCubic);
        else
            m_highlight->jumpTo(pos);
    }
    update();
}

int KestoTabBar::positionOf(int id) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i].id == id)
            return i;
    }
    return -1;
}

QRectF KestoTabBar::tabRect(int position) const
{
    if (m_tabs.isEmpty())
        return {};
    // With width 208, padding 4 and four tabs, inner is 200 and each tab 50 wide, so position 2
    // starts at 104.
    const qreal inner = width() - 2.0 * Spacing::tabBarPadding;
    const qreal w = inner / m_tabs.size();
    return QRectF(Spacing::tabBarPadding + position * w, Spacing::tabBarPadding, w, Size::tabHeight);
}

QRectF KestoTabBar::highlightRect() const
{
    if (positionOf(m_selected) < 0)
        return {};
    const QRectF first = tabRect(0);
    // The animated value is a fractional position: 1.5 puts the highlight halfway between tabs 1
    // and 2. This relies on all tabs having the same width.
    return first.translated(m_highlight->value() * first.width(), 0);
}

qreal KestoTabBar::iconPointSize() const
{
    return DesignScale::scaled(Size::tabIcon);
}

QColor KestoTabBar::iconColor(int position) const
{
    const DesignColors colors = DesignColors::of(this);
    return position >= 0 && position < m_tabs.size() && m_tabs[position].id == m_selected ? colors.accent
                                                                                          : colors.secondary;
}

QSize KestoTabBar::sizeHint() const
{
    return QSize(int(m_tabs.size()) * Size::tabHeight + 2 * Spacing::tabBarPadding, Size::tabBarHeight);
}

QSize KestoTabBar::minimumSizeHint() const
{
    // Tab widths are left out, so a layout may squeeze the tabs well below the hinted size.
    return QSize(2 * Spacing::tabBarPadding, Size::tabBarHeight);
}

int KestoTabBar::positionAt(const QPointF &point) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        // QRectF counts its edges as inside, so a point on the border of two tabs goes to the
        // first one.
        if (tabRect(i).contains(point))
            return i;
    }
    return -1;
}

void KestoTabBar::setHovered(std::optional<int> id)
{
    // Mouse moves inside one tab end here; otherwise each would restart the fade from 0.
    if (id == m_hovered)
        return;
    m_hovered = id;
    // The fade restarts for every newly hovered tab, and leaving removes the fill at once because
    // only the way in is animated.
    m_hoverFade->jumpTo(0);
    if (id)
        m_hoverFade->animateTo(1, Timing::hoverMs);
    update();
}

bool KestoTabBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Leave:
        setHovered(std::nullopt);
        break;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const int pos = positionAt(help->pos());
        if (pos >= 0 && !m_tabs[pos].tooltip.isEmpty())
            QToolTip::showText(help->globalPos(), m_tabs[pos].tooltip, this, tabRect(pos).toRect());
        else
            QToolTip::hideText();
        return true;
    }
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void KestoTabBar::mouseMoveEvent(QMouseEvent *event)
{
    const int pos = positionAt(event->pos());
    setHovered(pos >= 0 ? std::optional<int>(m_tabs[pos].id) : std::nullopt);
    QWidget::mouseMoveEvent(event);
}

void KestoTabBar::mousePressEvent(QMouseEvent *event)
{
    m_pressedPosition = event->button() == Qt::LeftButton ? positionAt(event->pos()) : -1;
}

void KestoTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    const int pos = positionAt(event->pos());
    // Press and release must hit the same tab, so dragging off before letting go cancels the
    // click. Clicking the selected tab again still emits.
    if (event->button() == Qt::LeftButton && pos >= 0 && pos == m_pressedPosition) {
        setSelectedIndex(m_tabs[pos].id);
        Q_EMIT selectedIndexChanged(m_tabs[pos].id);
    }
    m_pressedPosition = -1;
}

void KestoTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), Radius::control, Radius::control);
    p.fillPath(track, withAlpha(colors.primary, Alpha::tabTrack));

    const QRectF highlight = highlightRect();
    if (!highlight.isEmpty()) {
        QPainterPath path;
        path.addRoundedRect(highlight, Radius::tabHighlight, Radius::tabHighlight);
        p.fillPath(path, withAlpha(colors.accent, Alpha::tabSelected));
    }
    for (int i = 0; i < m_tabs.size(); ++i) {
        const QRectF r = tabRect(i);
        const bool selected = m_tabs[i].id == m_selected;
        // An empty m_hovered equals no id, so nothing is filled without a hover. The selected tab
        // is skipped because it already carries the highlight.
        if (!selected && m_hovered == m_tabs[i].id) {
            QPainterPath path;
            path.addRoundedRect(r, Radius::tabHighlight, Radius::tabHighlight);
            p.fillPath(path, withAlpha(colors.primary, Alpha::hoverFill * m_hoverFade->value()));
        }
        SymbolIcon::paint(p, r, m_tabs[i].symbolName, iconPointSize(), iconColor(i));
    }
}

} // namespace corvane::design
