/*
 * Shows one status column of the board as a list of cards and turns drags over it into move
 * requests. The list view takes the mouse and drag events and asks the column which card is under
 * the pointer. The column hands the dragged id and its current issues to PlannerColumnDrops and
 * emits moveIssue for the answer. Moves are requested while the pointer travels, so the issue may
 * be in place before the drop. The id lives in PlannerDragState: the source column sets it, and a
 * drop or the end of the drag clears it.
 */
#include "ui/planner/PlannerColumnView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/planner/IssueCardView.h"
#include "ui/planner/IssueColumnModel.h"
#include "ui/planner/IssueVocabulary.h"
#include "ui/planner/PlannerWidgets.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using namespace planner;

namespace {
constexpr qreal kColumnRadius = 10;
constexpr qreal kColumnFill = 0.03;
constexpr qreal kColumnStroke = 0.06;
constexpr qreal kBadgeFill = 0.06;
} // namespace

void PlannerDragState::setDraggedIssueId(const std::optional<QString> &id)
{
    // An unchanged id emits nothing, so clearing it in the drop and again in endDrag() signals
    // only once.
    if (m_id == id)
        return;
    m_id = id;
    Q_EMIT changed();
}

QString PlannerDragState::mimeType()
{
    return QStringLiteral("application/x-corvane-issue-id");
}

// The caller takes over the new object; QDrag does so in setMimeData(). The handlers in this file
// check only that the format is present and take the id from the drag state.
QMimeData *PlannerDragState::mimeData(const Issue &issue)
{
    auto *data = new QMimeData;
    data->setData(mimeType(), issue.id().toString(QUuid::WithoutBraces).toUtf8());
    return data;
}

IssueColumnListView::IssueColumnListView(PlannerColumnView *column)
    : QListView(column)
    , m_column(column)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Without tracking, Qt sends move events only while a button is held, and the hover handling
    // in mouseMoveEvent() would not run.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover, true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Neither the view nor its viewport fills its background, so the column's rounded panel shows
    // through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // Keeps room for the "No issues" text and for dropping a card when the column is empty.
    setMinimumHeight(PlannerColumnView::emptyZone);
}

void IssueColumnListView::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->pos();
    // Null for other buttons and for a press in the gaps between cards, so no drag starts from
    // there.
    m_pressed = event->button() == Qt::LeftButton ? m_column->issueAt(event->pos()) : nullptr;
    QListView::mousePressEvent(event);
}

void IssueColumnListView::mouseMoveEvent(QMouseEvent *event)
{
    const store::Ref<Issue> hovered = m_column->issueAt(event->pos());
    IssueCardView *cards = m_column->cards();
    if (hovered.get() != cards->hoveredIssue().get()) {
        const store::Ref<Issue> before = cards->hoveredIssue();
        cards->setHoveredIssue(hovered);
        // Only a card whose title takes a third line while hovered changes its row's height.
        const qreal width = viewport()->width() - 2 * IssueCardView::columnPadding;
        auto grows = [width](const store::Ref<Issue> &issue) {
            return issue
                && IssueCardView::cardHeight(*issue, width, true)
                != IssueCardView::cardHeight(*issue, width, false);
        };
        // Both cards matter: the one left may shrink back and the one entered may grow. For a null
        // issue, when the pointer is in a gap, grows() is false.
        if (grows(before) || grows(hovered))
            scheduleDelayedItemsLayout();
    }
    // The distance is the sum of both axes. With a start distance of 10, a move of 6 across and 4
    // down begins the drag.
    if (m_pressed && (event->buttons() & Qt::LeftButton)
        && (event->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const store::Ref<Issue> issue = m_pressed;
        // exec() below runs its own event loop, so the press is forgotten first and cannot start a
        // second drag. The local copy keeps the issue at hand.
        m_pressed = nullptr;
        // The id has to be set before exec(), because the drag handlers of the columns read it
        // while exec() runs.
        m_column->beginDrag(issue);
        auto *drag = new QDrag(this);
        drag->setMimeData(PlannerDragState::mimeData(*issue));
        drag->exec(Qt::MoveAction);
        // exec() returns after a drop and also after a cancelled drag, when no drop handler has
        // cleared the id.
        m_column->endDrag();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void IssueColumnListView::contextMenuEvent(QContextMenuEvent *event)
{
    const store::Ref<Issue> issue = m_column->issueAt(event->pos());
    if (!issue)
        return;
    QMenu *menu = m_column->cards()->buildMenu(issue, this);
    menu->exec(event->globalPos());
    // Deletion waits for the event loop, so the menu outlives the handling of the chosen action.
    menu->deleteLater();
}

void IssueColumnListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasFormat(PlannerDragState::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_column->dragEnteredColumn();
    // Entering first asks for the end of the column; the call below then refines this to the card
    // under the pointer. With the last card reset to null, a pointer over the free zone counts as
    // unchanged, so the end is not requested twice.
    m_column->m_lastEntered = nullptr;
    dragMoveEvent(event);
}

void IssueColumnListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasFormat(PlannerDragState::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const store::Ref<Issue> card = m_column->issueAt(event->pos());
    // Move events keep coming while the pointer stays on one card. Only a change of card goes
    // further; otherwise the same move would be requested again and again.
    if (card.get() == m_column->m_lastEntered.get())
        return;
    // A change of the card under the pointer is entering that card (or the free zone).
    m_column->m_lastEntered = card;
    if (card)
        m_column->dragOverCard(card);
    else
        m_column->dragEnteredColumn();
}

void IssueColumnListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Coming back to the same card then counts as entering it anew.
    m_column->m_lastEntered = nullptr;
    event->accept();
}

void IssueColumnListView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(PlannerDragState::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const store::Ref<Issue> card = m_column->issueAt(event->pos());
    if (card)
        m_column->droppedOnCard(card);
    else
        m_column->droppedOnColumn();
}

void IssueColumnListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (model() && model()->rowCount() > 0)
        return;
    QPainter p(viewport());
    p.setFont(designFont(11, QFont::Normal, false));
    // Faint, but still readable over either background the board can have.
    const DesignColors colors = DesignColors::of(this);
    QColor tone = colors.quaternary;
    // Each pass starts from the tone the previous one returned.
    for (const QColor &behind : { colors.windowBackground, colors.contentBackground })
        tone = design::readableOn(tone, behind);
    p.setPen(tone);
    p.drawText(QRect(0, 0, viewport()->width(), PlannerColumnView::emptyZone), Qt::AlignCenter,
               tr("No issues"));
}

void IssueColumnListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Card heights depend on the width available to the title, so the rows are laid out again
    // after a resize.
    scheduleDelayedItemsLayout();
}

// The drag state may be null: the column then still shows its cards, but its drag functions do
// nothing.
PlannerColumnView::PlannerColumnView(IssueStatus status, PlannerDragState *dragState, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
    , m_drag(dragState)
    , m_model(new IssueColumnModel(this))
    , m_cards(new IssueCardView(this))
{
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const DesignColors colors = DesignColors::of(this);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 8);
    header->setSpacing(6);
    auto *icon = new QLabel(this);
    setSymbol(icon, symbol(status), 11, tint(status, colors));
    auto *title = new QLabel(planner::title(status), this);
    design::followDesignFont(title, 12, QFont::DemiBold, false);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("columnCount"));
    design::followDesignFont(m_count, 10, QFont::Medium, false);
    m_count->setContentsMargins(5, 1, 5, 1);
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, colors.secondary);
    m_count->setPalette(countPalette);
    m_add = new TintedSymbolButton(QStringLiteral("plus"), 11, this);
    m_add->setSymbol(QStringLiteral("plus"), colors.secondary);
    m_add->setObjectName(QStringLiteral("columnAdd"));
    m_add->setToolTip(tr("New Issue"));
    header->addWidget(icon);
    header->addWidget(title);
    header->addWidget(m_count);
    header->addStretch(1);
    header->addWidget(m_add);
    layout->addLayout(header);
    connect(m_add, &QAbstractButton::clicked, this, [this] { Q_EMIT addIssue(m_status); });

    m_list = new IssueColumnListView(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_cards);
    layout->addWidget(m_list, 1);
    connect(m_cards, &IssueCardView::openIssue, this, &PlannerColumnView::openIssue);
    connect(m_cards, &IssueCardView::createWorkspace, this, &PlannerColumnView::createWorkspace);
    connect(m_cards, &IssueCardView::deleteIssue, this, &PlannerColumnView::deleteIssue);
    connect(m_cards, &IssueCardView::statusChange, this, &PlannerColumnView::statusChange);
    if (m_drag)
        connect(m_drag, &PlannerDragState::changed, this, [this] {
            // Each column connected to the same state gets this signal, so all of them repaint
            // when a drag starts or ends.
            m_cards->setDraggedIssueId(m_drag->draggedIssueId());
            m_list->viewport()->update();
        });
    // Sets the count to 0 and the trailing space before any issues arrive.
    setIssues({});
}

void PlannerColumnView::setIssues(std::vector<store::Ref<Issue>> issues)
{
    m_model->setIssues(std::move(issues));
    updateZone();
    // The count is read from the model because the argument has been moved from by now.
    m_count->setText(QString::number(m_model->issues().size()));
}

const std::vector<store::Ref<Issue>> &PlannerColumnView::issues() const
{
    return m_model->issues();
}

void PlannerColumnView::setHasCreateWorkspace(bool on)
{
    m_cards->setHasCreateWorkspace(on);
}

void PlannerColumnView::setHasDelete(bool on)
{
    m_cards->setHasDelete(on);
}

void PlannerColumnView::setHasStatusChange(bool on)
{
    m_cards->setHasStatusChange(on);
}

QAbstractButton *PlannerColumnView::addButton() const
{
    return m_add;
}

void PlannerColumnView::updateZone()
{
    // The space under the last card is a place to drop at the end. An empty column needs none,
    // since its whole list is free.
    m_model->setTrailingSpace(m_model->issues().empty() ? 0 : trailingZone);
}

// Takes a position in viewport coordinates and returns null when it is not on a card itself.
store::Ref<Issue> PlannerColumnView::issueAt(const QPoint &viewportPos) const
{
    const QModelIndex index = m_list->indexAt(viewportPos);
    if (!index.isValid())
        return nullptr;
    const auto issue = m_model->issueAt(index.row());
    if (!issue)
        return nullptr;
    // The row's gaps and the zone under the last card are the column's, not the card's.
    const QRectF card = IssueCardView::cardRect(m_list->visualRect(index), *issue, index.row() == 0,
                                                m_cards->hoveredIssue().get() == issue.get());
    return card.contains(viewportPos) ? issue : nullptr;
}

// Gives the card's rectangle as it is when not hovered, in viewport coordinates, or an empty
// rectangle when the issue is not in this column. Issues are compared by pointer here.
QRect PlannerColumnView::cardRectOf(const store::Ref<Issue> &issue) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->issueAt(row).get() == issue.get()) {
            const QModelIndex index = m_model->index(row);
            return IssueCardView::cardRect(m_list->visualRect(index), *issue, row == 0, false).toRect();
        }
    return {};
}

// Built anew for each event, because live moves can change the column's issues between two events.
PlannerColumnDrops PlannerColumnView::drops() const
{
    return PlannerColumnDrops(m_status, m_model->issues(), m_lookup);
}

void PlannerColumnView::apply(const std::optional<IssueMove> &move)
{
    if (move)
        Q_EMIT moveIssue(move->issue, move->status, move->position);
}

void PlannerColumnView::beginDrag(const store::Ref<Issue> &issue)
{
    if (m_drag && issue)
        m_drag->setDraggedIssueId(issue->id().toString(QUuid::WithoutBraces));
}

void PlannerColumnView::endDrag()
{
    m_lastEntered = nullptr;
    if (m_drag)
        m_drag->setDraggedIssueId(std::nullopt);
}

void PlannerColumnView::dragEnteredColumn()
{
    if (m_drag)
        apply(drops().columnEntered(m_drag->draggedIssueId()));
}

void PlannerColumnView::dragOverCard(const store::Ref<Issue> &card)
{
    if (m_drag)
        apply(drops().cardEntered(m_drag->draggedIssueId(), card));
}

void PlannerColumnView::droppedOnCard(const store::Ref<Issue> &card)
{
    if (!m_drag)
        return;
    // The decision reads the dragged id, so it has to come before the id is cleared.
    apply(drops().cardDropped(m_drag->draggedIssueId(), card));
    m_drag->setDraggedIssueId(std::nullopt);
}

// Asks for no move: entering the column or its free zone has already requested one.
void PlannerColumnView::droppedOnColumn()
{
    if (m_drag)
        m_drag->setDraggedIssueId(std::nullopt);
}

void PlannerColumnView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel outline inside the widget. At a width of 200 the line
    // runs from 0.5 to 199.5 and covers 0 to 200.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kColumnRadius, kColumnRadius);
    p.fillPath(shape, withAlpha(colors.primary, kColumnFill));
    p.setPen(QPen(withAlpha(colors.primary, kColumnStroke), 1));
    p.drawPath(shape);
    // The badge is painted here, behind the count label; a parent paints before its children, so
    // the number ends up on top.
    const QRect badge = m_count->geometry();
    QPainterPath chip;
    chip.addRoundedRect(QRectF(badge), 3, 3);
    p.fillPath(chip, withAlpha(colors.primary, kBadgeFill));
}

// The list takes the drags over itself; this handler and the two below serve the rest of the
// column, such as its header.
void PlannerColumnView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasFormat(PlannerDragState::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    dragEnteredColumn();
}

// There are no cards outside the list, so the move is accepted without looking for one.
void PlannerColumnView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasFormat(PlannerDragState::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PlannerColumnView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(PlannerDragState::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    droppedOnColumn();
}

} // namespace corvane
