#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTimer>

class QTreeView;

namespace corvane {

// Data roles of the sidebar's tree rows (projects at depth 0, workspaces at depth 1).
namespace sidebar_roles {
enum Role {
    depth = Qt::UserRole + 1,
    recordId,
    name,
    symbol,
    tint,
    expanded,
    subtitle,
    busy,
    hasSession,
    selected,
    archiving,
    prDotColor,
    prTooltip,
    usesWorktree,
    automationStatus, // AutomationRunStatus as int
    automationReason, // why the latest run stopped, while the workspace shows it failed or blocked
};
}

// The one clock that turns every busy icon. It runs only while a painted row said it is busy
// during the last tick, so an idle sidebar schedules nothing.
class BusyClock : public QObject
{
    Q_OBJECT
public:
    explicit BusyClock(QObject *parent = nullptr);
    // Called by a busy row while painting; starts the clock when it is stopped.
    void noteBusy();
    // Degrees of the turning icon (one turn per two seconds).
    qreal angle() const;
    // Seconds since the clock first ran (for pulses).
    qreal seconds() const;
    bool isRunning() const { return m_timer.isActive(); }

signals:
    void tick();

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_busySinceTick = false;
};

// A project's header row: tinted icon square (toggles expansion), name (opens the overview), and
// while hovered an ellipsis button that opens the row's menu.
struct ProjectRowView {
    // At the standard text size; a larger text makes the row taller so that its name fits.
    static constexpr int height = 32;
    static int heightAt(qreal textScale);
    static QFont nameFont(qreal textScale);
    static QRect iconRect(const QRect &row);
    static QRect menuButtonRect(const QRect &row);
    static void paint(QPainter &painter, const QRect &row, const QModelIndex &index, bool hovered,
                      bool iconHovered, bool overviewSelected, qreal textScale = 1.0);
};

// A workspace row: squircle icon with the live activity, name and subtitle, and while hovered one
// button (close sessions, or archive); a turning spinner while archiving.
struct WorkspaceRowView {
    // At the standard text size; a larger text makes the row taller so that both lines fit.
    static constexpr int height = 36;
    static int heightAt(qreal textScale);
    static QFont titleFont(qreal textScale);
    static QFont subtitleFont(qreal textScale);
    // The name's line and the subtitle's line (with its badge) of a row, in the row's coordinates.
    static QRect titleRect(const QRect &row, qreal textScale);
    static QRect subtitleRect(const QRect &row, qreal textScale);
    static QRect iconRect(const QRect &row);
    static QRect hoverButtonRect(const QRect &row);
    static QString hoverButtonSymbol(bool hasSession);
    static QString hoverButtonToolTip(bool hasSession);
    static void paint(QPainter &painter, const QRect &row, const QModelIndex &index, bool hovered,
                      BusyClock *clock, qreal textScale = 1.0);
};

// Paints both kinds of row; no widget per row.
class SidebarRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    SidebarRowDelegate(QTreeView *view, BusyClock *clock);

    void setHoveredIndex(const QPersistentModelIndex &index, bool overIcon);
    QPersistentModelIndex hoveredIndex() const { return m_hovered; }
    void setOverviewProjectId(const QVariant &id) { m_overviewId = id; }
    void setDimmedId(const QVariant &id) { m_dimmedId = id; }
    QVariant dimmedId() const { return m_dimmedId; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QTreeView *m_view;
    BusyClock *m_clock;
    QPersistentModelIndex m_hovered;
    bool m_overIcon = false;
    QVariant m_overviewId;
    QVariant m_dimmedId;
};

} // namespace corvane
