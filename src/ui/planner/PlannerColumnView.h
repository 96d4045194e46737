#pragma once

#include "model/Issue.h"
#include "platform/store/Record.h"
#include "ui/planner/PlannerColumnDrops.h"

#include <QAbstractButton>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMimeData;

namespace corvane {

class IssueCardView;
class IssueColumnModel;

namespace planner {
class TintedSymbolButton;
}

// The issue being dragged on a board: one state shared by its columns.
class PlannerDragState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QString> &draggedIssueId() const { return m_id; }
    void setDraggedIssueId(const std::optional<QString> &id);

    // The drag payload's private type: the issue's id as UUID text.
    static QString mimeType();
    static QMimeData *mimeData(const Issue &issue);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_id;
};

class PlannerColumnView;

// The cards of a column: a list painted by IssueCardView, dragging its cards and taking drops.
class IssueColumnListView : public QListView
{
    Q_OBJECT
public:
    explicit IssueColumnListView(PlannerColumnView *column);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PlannerColumnView *m_column;
    QPoint m_pressPos;
    store::Ref<Issue> m_pressed;
};

// One status column of the board: header with count and plus, then the cards. Drag and drop
// moves issues live through moveIssue as the pointer enters cards and columns.
class PlannerColumnView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int emptyZone = 60;
    static constexpr int trailingZone = 30;

    PlannerColumnView(IssueStatus status, PlannerDragState *dragState, QWidget *parent = nullptr);

    IssueStatus status() const { return m_status; }
    void setIssues(std::vector<store::Ref<Issue>> issues);
    const std::vector<store::Ref<Issue>> &issues() const;
    // The board's lookup of any issue by id.
    void setFindIssueById(planner::IssueLookup lookup) { m_lookup = std::move(lookup); }
    // Optional actions: absent ones show disabled.
    void setHasCreateWorkspace(bool on);
    void setHasDelete(bool on);
    void setHasStatusChange(bool on);
    PlannerDragState *dragState() const { return m_drag; }

    // Drag steps, as the list and the column's own area report them.
    void beginDrag(const store::Ref<Issue> &issue);
    // QDrag::exec returned (drop, release outside or Escape): nothing stays dragged.
    void endDrag();
    void dragEnteredColumn();
    void dragOverCard(const store::Ref<Issue> &card);
    void droppedOnCard(const store::Ref<Issue> &card);
    void droppedOnColumn();
    planner::PlannerColumnDrops drops() const;

    IssueColumnListView *listView() const { return m_list; }
    IssueCardView *cards() const { return m_cards; }
    QLabel *countBadge() const { return m_count; }
    QAbstractButton *addButton() const;
    // The card under a point of the list's viewport; none over the free zone.
    store::Ref<Issue> issueAt(const QPoint &viewportPos) const;
    QRect cardRectOf(const store::Ref<Issue> &issue) const;

Q_SIGNALS:
    void openIssue(const store::Ref<Issue> &issue);
    void moveIssue(const store::Ref<Issue> &issue, IssueStatus status, int position);
    void addIssue(IssueStatus status);
    void createWorkspace(const store::Ref<Issue> &issue);
    void deleteIssue(const store::Ref<Issue> &issue);
    void statusChange(const store::Ref<Issue> &issue, IssueStatus status);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class IssueColumnListView;
    void apply(const std::optional<planner::IssueMove> &move);
    void updateZone();

    IssueStatus m_status;
    QPointer<PlannerDragState> m_drag;
    planner::IssueLookup m_lookup;
    IssueColumnModel *m_model;
    IssueCardView *m_cards;
    IssueColumnListView *m_list;
    QLabel *m_count;
    planner::TintedSymbolButton *m_add;
    store::Ref<Issue> m_lastEntered;
};

} // namespace corvane
