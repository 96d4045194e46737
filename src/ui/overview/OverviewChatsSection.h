#pragma once

#include "platform/NotificationCenter.h"
#include "platform/store/Record.h"
#include "session/ChatActivityState.h"
#include "ui/overview/OverviewRules.h"

#include <QHash>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

class QLabel;
class QListView;
class QVBoxLayout;

namespace corvane {
class Clock;
class Workspace;
} // namespace corvane

namespace corvane::ui {

class OverviewCard;
class OverviewSectionLabel;
class OverviewWorkspaceListModel;
class OverviewWorkspaceRow;

// The project's recent workspaces, each with its live activity, worktree mark and a detail line,
// and a card leading to the archived ones. Rows follow the session registry's activity and
// session notifications, so the indicator is current without a redraw of the page. Hundreds of
// workspaces are possible: the rows are one list whose delegate paints them as cards.
class OverviewChatsSection : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewChatsSection(QWidget *parent = nullptr);

    void setWorkspaces(std::vector<store::Ref<Workspace>> recent, qint64 archivedCount);
    // Null: the shared registry, centre and system clock.
    void setActivityQuery(overview::ActivityQuery query);
    void setNotificationCenter(NotificationCenter *center);
    void setClock(Clock *clock);

    OverviewSectionLabel *heading() const { return m_heading; }
    QList<OverviewWorkspaceRow *> rows() const { return m_order; }
    OverviewCard *archivedCard() const { return m_archivedCard; }
    bool showsEmptyLine() const { return m_empty != nullptr; }
    QListView *list() const { return m_list; }
    // The pointer moved over a row's card (-1: over none).
    void setHoveredRow(int row);
    // Asks every row for its activity again.
    void refreshActivity();

Q_SIGNALS:
    void selectWorkspace(const QUuid &workspaceId);
    void showArchived();

private:
    void rebuild();

    std::vector<store::Ref<Workspace>> m_recent;
    qint64 m_archivedCount = 0;
    overview::ActivityQuery m_query;
    Clock *m_clock = nullptr;
    ObserverToken m_activityObserver;
    ObserverToken m_sessionObserver;
    OverviewSectionLabel *m_heading;
    QVBoxLayout *m_rowsLayout;
    QWidget *m_empty = nullptr;
    OverviewCard *m_archivedCard = nullptr;
    QListView *m_list;
    OverviewWorkspaceListModel *m_model;
    int m_hoveredRow = -1;
    QHash<QUuid, OverviewWorkspaceRow *> m_rows;
    QList<OverviewWorkspaceRow *> m_order;
};

// One workspace of the list: what its card shows and its live activity. Rows follow their
// workspace across reloads, so a turning indicator keeps turning.
class OverviewWorkspaceRow : public QObject
{
    Q_OBJECT
public:
    OverviewWorkspaceRow(const overview::ActivityQuery &query, QObject *parent = nullptr);
    void setWorkspace(store::Ref<Workspace> workspace, const QDateTime &now);
    store::Ref<Workspace> workspace() const { return m_workspace; }
    // Reads the registry again; a change of state while shown starts or stops the turning.
    void refreshActivity();
    ChatActivityState activityState() const { return m_state; }
    bool hasLiveSession() const { return m_live; }
    bool isSpinning() const { return m_spinning; }
    bool showsWorktreeMark() const;
    QStringList detailParts() const { return m_detailParts; }
    bool detailLeadsWithBranch() const { return m_branchFirst; }
    QString name() const;
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered) { m_hovered = hovered; }
    // The indicator's turn in degrees while it turns, else 0.
    qreal turn() const;
    void click();

Q_SIGNALS:
    void selected();
    // The indicator turned: the row paints again.
    void changed();

private:
    overview::ActivityQuery m_query;
    store::Ref<Workspace> m_workspace;
    ChatActivityState m_state = ChatActivityState::idle;
    bool m_hasState = false;
    bool m_live = false;
    bool m_spinning = false;
    bool m_branchFirst = false;
    bool m_hovered = false;
    QStringList m_detailParts;
    QVariantAnimation *m_turn = nullptr;
};

} // namespace corvane::ui
