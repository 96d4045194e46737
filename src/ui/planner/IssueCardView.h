#pragma once

#include "model/Issue.h"
#include "platform/Clock.h"
#include "platform/store/Record.h"
#include "ui/design/DesignTokens.h"

#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QMenu;

namespace corvane {

// Paints issue cards in a list (no widget per card) and turns clicks into the card's actions:
// a click opens, the completion toggle (while hovered) asks for a status, the context menu opens,
// moves, creates a workspace or deletes. It edits nothing itself.
class IssueCardView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Extra space below the card of this row (the column's drop zone under its last card).
    static constexpr int TrailingSpaceRole = Qt::UserRole + 2;
    // Gaps around the cards in their column.
    static constexpr int columnPadding = 8;
    static constexpr int cardSpacing = 6;

    struct Geometry {
        QRectF card;
        QRectF projectChip;
        QRectF toggle;
        QRectF title;
        QList<QRectF> labels;
        QRectF facts;
        int titleLines = 0;
    };

    explicit IssueCardView(QObject *parent = nullptr);

    // The clock behind "now" for the due-date colour.
    void setClock(Clock *clock) { m_clock = clock; }
    // Dragged issue id, drawn faded and shrunk.
    void setDraggedIssueId(const std::optional<QString> &id) { m_draggedId = id; }
    // Which optional actions the host offers; absent ones show disabled.
    void setHasCreateWorkspace(bool on) { m_hasCreateWorkspace = on; }
    void setHasDelete(bool on) { m_hasDelete = on; }
    void setHasStatusChange(bool on) { m_hasStatusChange = on; }
    bool hasCreateWorkspace() const { return m_hasCreateWorkspace; }
    // The hovered card's row is laid out at its hovered height (a third title line).
    void setHoveredIssue(const store::Ref<Issue> &issue) { m_hovered = issue; }
    const store::Ref<Issue> &hoveredIssue() const { return m_hovered; }

    static Geometry layout(const Issue &issue, qreal width, bool hovered);
    static qreal cardHeight(const Issue &issue, qreal width, bool hovered);
    static void paintCard(QPainter &painter, const Geometry &geometry, const Issue &issue, bool hovered,
                          const design::DesignColors &colors, const QDateTime &now);
    // The card's rectangle within a row's rectangle.
    static QRectF cardRect(const QRect &row, const Issue &issue, bool first, bool hovered);

    // The context menu (the caller owns it); actions call the signals below.
    QMenu *buildMenu(const store::Ref<Issue> &issue, QWidget *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

Q_SIGNALS:
    void openIssue(const store::Ref<Issue> &issue);
    void createWorkspace(const store::Ref<Issue> &issue);
    void deleteIssue(const store::Ref<Issue> &issue);
    void statusChange(const store::Ref<Issue> &issue, IssueStatus status);

private:
    Clock *m_clock = nullptr;
    std::optional<QString> m_draggedId;
    store::Ref<Issue> m_hovered;
    bool m_hasCreateWorkspace = true;
    bool m_hasDelete = true;
    bool m_hasStatusChange = true;
};

} // namespace corvane
