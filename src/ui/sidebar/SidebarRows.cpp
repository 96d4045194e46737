/*
 * Draws the sidebar's project and workspace rows and computes their heights and the places of
 * their parts. The delegate picks the row kind from the depth role, 0 being a project, and hands
 * the hover state, text scale and clock to painters that read the rest from the model's roles.
 * Heights and line positions come from the same font measurements, so layout and drawing agree at
 * each text size. Painters that draw something moving report it to the busy clock, which keeps
 * ticking only as long as repaints go on reporting.
 */
#include "ui/sidebar/SidebarRows.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sidebar/WorkspaceBadges.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTreeView>

#include <algorithm>

namespace corvane {

namespace {

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// Taken from the text colour at 8 percent, so it darkens a light palette and lightens a dark one.
// It is looked up on each call, so a palette change shows at the next paint.
QColor hoverColor()
{
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.08);
    return c;
}

// Stronger than the hover fill, so that a selected row stands out from a hovered one.
QColor selectedColor()
{
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.14);
    return c;
}

// The fallback dot's radius is a quarter of the size, so size 13 gives a dot 6.5 across. It leaves
// the painter's pen and brush changed; callers that draw text afterwards set their own pen.
void drawSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, qreal size, const QColor &tint)
{
    if (!design::SymbolIcon::paint(painter, rect, symbol, size, tint)) {
        // Without the symbol theme a plain dot keeps the place.
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(rect.center(), size / 4, size / 4);
    }
}

} // namespace

// Ticks about 30 times a second once noteBusy() has started the timer, and stops by itself when
// nothing moving is painted any more.
BusyClock::BusyClock(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Each tick has to be answered by a noteBusy() before the next timeout. After the last
        // busy row is gone one more tick may go out, and the following timeout stops the timer.
        if (!m_busySinceTick) {
            m_timer.stop();
            return;
        }
        // Cleared before the signal, so that a noteBusy() made while the tick is being handled
        // still counts.
        m_busySinceTick = false;
        emit tick();
    });
}

// Called from paint code, so it is cheap when the timer already runs.
void BusyClock::noteBusy()
{
    m_busySinceTick = true;
    if (!m_timer.isActive()) {
        // The elapsed time starts once and is not reset when the timer stops, so a later animation
        // continues from the running time instead of starting at zero.
        if (!m_elapsed.isValid())
            m_elapsed.start();
        m_timer.start();
    }
}

// One full turn takes two seconds: 500 ms gives 90 degrees, and so does 2500 ms. It is 0 until the
// first noteBusy().
qreal BusyClock::angle() const
{
    if (!m_elapsed.isValid())
        return 0;
    return qreal(m_elapsed.elapsed() % 2000) * 360.0 / 2000.0;
}

// Unlike angle() this does not wrap; whoever uses it makes its own period.
qreal BusyClock::seconds() const
{
    if (!m_elapsed.isValid())
        return 0;
    return qreal(m_elapsed.elapsed()) / 1000.0;
}

// Centred vertically with integer division: a row 36 high puts the icon 7 below its top.
QRect ProjectRowView::iconRect(const QRect &row)
{
    return QRect(row.left() + 10, row.top() + (row.height() - 22) / 2, 22, 22);
}

// QRect::right() is the last pixel inside the row, so in a row from 0 with width 200 the button
// starts at 199 - 32 = 167.
QRect ProjectRowView::menuButtonRect(const QRect &row)
{
    return QRect(row.right() - 10 - 22, row.top() + (row.height() - 22) / 2, 22, 22);
}

QFont ProjectRowView::nameFont(qreal textScale)
{
    return design::designFont(14 * textScale, QFont::DemiBold, false);
}

// `height` is the minimum; larger text makes the row grow, a font 40 high asking for 48.
int ProjectRowView::heightAt(qreal textScale)
{
    return std::max(height, QFontMetrics(nameFont(textScale)).height() + 8);
}

void ProjectRowView::paint(QPainter &painter, const QRect &row, const QModelIndex &index, bool hovered,
                           bool iconHovered, bool overviewSelected, qreal textScale)
{
    const QRectF back = QRectF(row).adjusted(4, 1, -4, -1);
    // The selection wins over hover, so the two translucent fills do not add up.
    if (overviewSelected)
        fillRounded(painter, back, 5, selectedColor());
    else if (hovered)
        fillRounded(painter, back, 5, hoverColor());

    QColor tint = index.data(sidebar_roles::tint).value<QColor>();
    if (!tint.isValid())
        tint = QColor(0x00, 0x7a, 0xff);
    const QRect icon = iconRect(row);
    QColor square = tint;
    square.setAlphaF(0.15);
    fillRounded(painter, icon, 6, square);
    const bool expanded = index.data(sidebar_roles::expanded).toBool();
    // Under the pointer the icon turns into a chevron, pointing right when collapsed and down when
    // expanded. The painter is moved to the icon's centre so that the rotation turns the chevron
    // in place, and restored so the name is not rotated.
    if (iconHovered) {
        painter.save();
        painter.translate(QRectF(icon).center());
        if (expanded)
            painter.rotate(90);
        drawSymbol(painter, QRectF(-7, -7, 14, 14), QStringLiteral("chevron.right"), 11, tint);
        painter.restore();
    } else {
        drawSymbol(painter, QRectF(icon).adjusted(4, 4, -4, -4), index.data(sidebar_roles::symbol).toString(), 11,
                   tint);
    }

    painter.setFont(nameFont(textScale));
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    const int textLeft = icon.right() + 7;
    // Hovering gives up room for the menu button, so the name is elided earlier: in a row 200 wide
    // the text ends at 163 instead of 189.
    const int textRight = hovered ? menuButtonRect(row).left() - 4 : row.right() - 10;
    const QRect text(textLeft, row.top(), std::max(0, textRight - textLeft), row.height());
    const QString name = painter.fontMetrics().elidedText(index.data(sidebar_roles::name).toString(), Qt::ElideRight,
                                                          text.width());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
    if (hovered)
        drawSymbol(painter, menuButtonRect(row), QStringLiteral("ellipsis"), 13,
                   design::DesignColors::resolve(QApplication::palette()).secondary);
}

QFont WorkspaceRowView::titleFont(qreal textScale)
{
    return design::designFont(13 * textScale, QFont::Normal, false);
}

QFont WorkspaceRowView::subtitleFont(qreal textScale)
{
    return design::designFont(11 * textScale, QFont::Normal, false);
}

namespace {

// The two lines of a workspace row: the name, 1 apart, and the subtitle with its badge.
struct WorkspaceLines {
    int title;
    int subtitle;
    // Lines of 16 and 14 make a block of 31.
    int block() const { return title + 1 + subtitle; }
};

// The subtitle line is as tall as its tallest possible part: the text, the badge or the 6-pixel
// dot. It is the same for rows that lack a badge or dot, so row heights depend on the text scale
// alone.
WorkspaceLines workspaceLines(qreal textScale)
{
    const int title = QFontMetrics(WorkspaceRowView::titleFont(textScale)).height();
    const int subtitle = std::max({ QFontMetrics(WorkspaceRowView::subtitleFont(textScale)).height(),
                                    AutomationStatusBadge::height(textScale), 6 });
    return { title, subtitle };
}

} // namespace

int WorkspaceRowView::heightAt(qreal textScale)
{
    return std::max(height, workspaceLines(textScale).block() + 4);
}

// Centres both lines as one block. In a row 40 high with lines of 16 and 14 the title starts at 4,
// and the subtitle at 4 + 16 + 1 = 21. The width is the whole row's; paint() uses just the top and
// height.
QRect WorkspaceRowView::titleRect(const QRect &row, qreal textScale)
{
    const WorkspaceLines lines = workspaceLines(textScale);
    const int top = row.top() + (row.height() - lines.block()) / 2;
    return QRect(row.left(), top, row.width(), lines.title);
}

// Has to compute the block's top exactly as titleRect() does, or the two lines overlap or drift
// apart.
QRect WorkspaceRowView::subtitleRect(const QRect &row, qreal textScale)
{
    const WorkspaceLines lines = workspaceLines(textScale);
    const int top = row.top() + (row.height() - lines.block()) / 2 + lines.title + 1;
    return QRect(row.left(), top, row.width(), lines.subtitle);
}

QRect WorkspaceRowView::iconRect(const QRect &row)
{
    return QRect(row.left() + 10, row.top() + (row.height() - 22) / 2, 22, 22);
}

// Also the place of the archiving spinner, which is why paint() reserves it without hover too.
QRect WorkspaceRowView::hoverButtonRect(const QRect &row)
{
    return QRect(row.right() - 10 - 22, row.top() + (row.height() - 22) / 2, 22, 22);
}

// Chosen by the same flag as hoverButtonToolTip(), so that the symbol and its text name the same
// action.
QString WorkspaceRowView::hoverButtonSymbol(bool hasSession)
{
    return hasSession ? QStringLiteral("xmark") : QStringLiteral("archivebox");
}

QString WorkspaceRowView::hoverButtonToolTip(bool hasSession)
{
    return hasSession ? QStringLiteral("Close all sessions") : QStringLiteral("Archive workspace");
}

// The clock may be null; the row is then drawn without movement. The pen and brush are left
// changed, which the delegate's own save and restore undoes.
void WorkspaceRowView::paint(QPainter &painter, const QRect &row, const QModelIndex &index, bool hovered,
                             BusyClock *clock, qreal textScale)
{
    const QRectF back = QRectF(row).adjusted(4, 1, -4, -1);
    const bool selected = index.data(sidebar_roles::selected).toBool();
    if (selected)
        fillRounded(painter, back, 5, selectedColor());
    else if (hovered)
        fillRounded(painter, back, 5, hoverColor());

    const QColor tint = index.data(sidebar_roles::tint).value<QColor>();
    const bool busy = index.data(sidebar_roles::busy).toBool();
    qreal angle = 0;
    if (busy && clock) {
        clock->noteBusy();
        angle = clock->angle();
    }
    WorkspaceSquircleIcon::paint(painter, iconRect(row), index.data(sidebar_roles::symbol).toString(), tint, angle);
    const QRect icon = iconRect(row);

    const bool archiving = index.data(sidebar_roles::archiving).toBool();
    const bool showButton = archiving || hovered;
    const int textLeft = icon.right() + 9;
    const int textRight = showButton ? hoverButtonRect(row).left() - 4 : row.right() - 10;
    const int width = std::max(0, textRight - textLeft);

    const QPalette palette = QApplication::palette();
    const QFont font = painter.font();
    const QFont small = subtitleFont(textScale);
    const QRect titleLine = titleRect(row, textScale);
    painter.setFont(titleFont(textScale));
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, titleLine.top(), width, titleLine.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(index.data(sidebar_roles::name).toString(), Qt::ElideRight, width));
    painter.setFont(small);
    // A running left edge for the dot, the badge and the text. With a row starting at 0 it begins
    // at 40; a dot 6 wide plus a gap of 4 moves it to 50.
    int subLeft = textLeft;
    const QColor dot = index.data(sidebar_roles::prDotColor).value<QColor>();
    const QRect subtitleLine = subtitleRect(row, textScale);
    const int subTop = subtitleLine.top();
    const int subHeight = subtitleLine.height();
    if (dot.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(subLeft, subTop + (subHeight - 6) / 2.0, 6, 6));
        subLeft += 10;
    }
    // A row without a status must be told apart first, since an invalid variant converts to 0,
    // which would be taken as a status.
    const QVariant status = index.data(sidebar_roles::automationStatus);
    if (const auto badge = status.isValid() ? AutomationStatusBadge::data(AutomationRunStatus(status.toInt()))
                                            : std::nullopt) {
        if (badge->pulse && clock)
            clock->noteBusy();
        subLeft += AutomationStatusBadge::paint(painter, subLeft, subTop + subHeight / 2, *badge, textScale,
                                                clock ? clock->seconds() : 0)
                 + 4;
        // The text below is measured and elided with the painter's current font, so the subtitle
        // font is set again after the badge.
        painter.setFont(small);
    }
    QColor tertiary = palette.color(QPalette::WindowText);
    tertiary.setAlphaF(0.5);
    painter.setPen(tertiary);
    painter.drawText(QRect(subLeft, subTop, std::max(0, textRight - subLeft), subHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(index.data(sidebar_roles::subtitle).toString(), Qt::ElideRight,
                                                      std::max(0, textRight - subLeft)));
    painter.setFont(font);

    // The spinner takes the button's place even under the pointer, so an archiving row shows no
    // close or archive symbol.
    if (archiving) {
        painter.save();
        painter.translate(QRectF(hoverButtonRect(row)).center());
        if (clock) {
            clock->noteBusy();
            // Twice the clock's angle makes one turn a second: after 250 ms the angle is 45 and
            // the spinner stands at 90.
            painter.rotate(clock->angle() * 2);
        }
        drawSymbol(painter, QRectF(-7, -7, 14, 14), QStringLiteral("rays"), 13,
                   design::DesignColors::resolve(palette).secondary);
        painter.restore();
    } else if (hovered) {
        drawSymbol(painter, hoverButtonRect(row), hoverButtonSymbol(index.data(sidebar_roles::hasSession).toBool()), 13,
                   palette.color(QPalette::WindowText));
    }
}

// The view is the delegate's parent and so deletes it; `this` as the connection's context ends the
// scale connection at that moment.
SidebarRowDelegate::SidebarRowDelegate(QTreeView *view, BusyClock *clock)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_clock(clock)
{
    // Row heights follow the text size: the tree lays its rows out again (the view answers this
    // signal with a fresh layout of every row).
    connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, this,
            [this] { Q_EMIT sizeHintChanged(QModelIndex()); });
}

// The early return spares a repaint for pointer moves within the same part of a row. Otherwise the
// whole viewport is updated, which redraws both the row left and the row entered.
void SidebarRowDelegate::setHoveredIndex(const QPersistentModelIndex &index, bool overIcon)
{
    if (index == m_hovered && overIcon == m_overIcon)
        return;
    m_hovered = index;
    m_overIcon = overIcon;
    m_view->viewport()->update();
}

void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect row = option.rect;
    // The tree's indentation is not wanted: rows span the whole width.
    row.setLeft(0);
    // The opacity applies to everything drawn for this row until the restore at the end. The
    // validity test keeps an unset id from matching a row.
    if (m_dimmedId.isValid() && index.data(sidebar_roles::recordId) == m_dimmedId)
        painter->setOpacity(0.4);
    const bool hovered = index == m_hovered;
    if (index.data(sidebar_roles::depth).toInt() == 0)
        ProjectRowView::paint(*painter, row, index, hovered, hovered && m_overIcon,
                              m_overviewId.isValid() && index.data(sidebar_roles::recordId) == m_overviewId,
                              design::DesignScale::shared().textSizeScale());
    else
        WorkspaceRowView::paint(*painter, row, index, hovered, m_clock, design::DesignScale::shared().textSizeScale());
    painter->restore();
}

// Uses the same text scale as paint(), so the painted lines fit the row. The width of 100 is
// nominal, as paint() takes the real width from the option's rectangle.
QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    const qreal scale = design::DesignScale::shared().textSizeScale();
    return QSize(100, index.data(sidebar_roles::depth).toInt() == 0 ? ProjectRowView::heightAt(scale)
                                                                     : WorkspaceRowView::heightAt(scale));
}

} // namespace corvane
