/*
 * Shows a project's recent workspaces as painted cards in one list and, when some are archived, a
 * card that leads to them. New workspaces, a new clock or a new activity query go through rebuild,
 * which matches rows to workspaces by id, hands them to the model and sizes the list. The delegate
 * measures and paints from one geometry function, so sizes and drawing agree, while the view
 * reports hover to the section and clicks to the row. Session notifications take a shorter path:
 * they refresh the rows' activity, and a row's changed signal repaints its own card.
 */
#include "ui/overview/OverviewChatsSection.h"

#include "model/Chat.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "session/SessionManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewRowListModel.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

namespace {

QList<QUuid> chatIdsOf(const Workspace &workspace)
{
    QList<QUuid> ids;
    for (const auto &chat : workspace.chats())
        ids << chat->id();
    return ids;
}

overview::ActivityQuery sharedRegistry()
{
    // Both lookups ask for the shared manager when they are called, not when the query is built,
    // so a stored query reads the current sessions.
    return { [](const QUuid &id) { return SessionManager::shared().hasSession(id); },
             [](const QUuid &id) { return SessionManager::shared().activityState(id); } };
}

} // namespace

namespace {

// Where the parts of a workspace card lie, as its widgets laid them out: the card over the row's
// height less the gap to the next; inside its padding the indicator, the worktree mark, then the
// name over the detail line of parts with bullets between them.
constexpr int kPaddingH = 12;
constexpr int kPaddingV = 8;
constexpr int kIndicatorWidth = 20;
constexpr int kMarkWidth = 14 + 2;
constexpr int kMarkInset = 2;
constexpr int kTextInset = 8;
constexpr int kNameToDetail = 1;
constexpr int kPartSpacing = 4;
const QString kBullet = QStringLiteral("\u2022");

QFont nameFont()
{
    return designFont(13, QFont::Normal);
}

QFont partFont(bool isBranch)
{
    return isBranch ? designFont(10, QFont::Medium, false, true) : designFont(11, QFont::Normal);
}

QFont bulletFont()
{
    return designFont(8, QFont::Normal, false);
}

// A plain label's preferred size.
QSize textSize(const QFont &font, const QString &text)
{
    // No wrap flag is given, so the 2000 by 2000 box only has to be roomy; the text is not broken
    // at its width.
    return QFontMetrics(font).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft, text).size();
}

QPixmap worktreeMark(const DesignColors &colors, qreal ratio)
{
    return SymbolIcon::pixmap(QStringLiteral("arrow.triangle.branch"), DesignScale::scaled(10), colors.orange,
                              ratio);
}

// One piece of the detail line, either a text or a bullet. The rect first holds only the measured
// size and gets its position in a second pass, once the line's height is known.
struct DetailPart {
    QString text;
    QFont font;
    QColor color;
    QRect rect;
};

// The mark rect stays null for a row without a worktree mark, so check showsWorktreeMark() before
// using it.
struct WorkspaceCardGeometry {
    QRect card, indicator, mark, name;
    std::vector<DetailPart> parts;
};

// Lays out one card from the top left of its item. Only the width and position of itemRect matter;
// the height comes from the content, which leaves the gap below the card unpainted. Both sizeHint
// and paint depend on this result, so a change to the spacing belongs here and not in either of
// them.
WorkspaceCardGeometry workspaceCardGeometry(const QRect &itemRect, const OverviewWorkspaceRow &row,
                                            const DesignColors &colors, qreal ratio)
{
    WorkspaceCardGeometry g;
    const QStringList &texts = row.detailParts();
    int detailHeight = 0;
    for (int i = 0; i < texts.size(); ++i) {
        const bool isBranch = i == 0 && row.detailLeadsWithBranch();
        g.parts.push_back({ texts.at(i), partFont(isBranch), colors.tertiary, {} });
        // Bullets go between parts and not after the last: three texts make five entries, and no
        // texts make none.
        if (i + 1 < texts.size())
            g.parts.push_back({ kBullet, bulletFont(), colors.quaternary, {} });
    }
    for (DetailPart &part : g.parts) {
        part.rect.setSize(textSize(part.font, part.text));
        detailHeight = std::max(detailHeight, part.rect.height());
    }
    const QFont name = nameFont();
    const int nameHeight = textSize(name, row.name()).height();
    int contentHeight = nameHeight + kNameToDetail + detailHeight;
    if (row.showsWorktreeMark()) {
        // The pixmap's height is in device pixels, so it is divided by its ratio: 20 pixels at
        // ratio 2 count as 10. The mark makes the card taller only when it exceeds the two text
        // lines.
        const QPixmap mark = worktreeMark(colors, ratio);
        contentHeight = std::max(contentHeight, int(mark.height() / mark.devicePixelRatio()));
    }
    // With a name 16 high and details 13 high the content is 16 + 1 + 13 = 30, and the padding
    // makes the card 46.
    g.card = QRect(itemRect.topLeft(), QSize(itemRect.width(), contentHeight + 2 * kPaddingV));
    const QRect content = g.card.adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
    g.indicator = QRect(content.left(), content.top(), kIndicatorWidth, content.height());
    // QRect::right() is the last column inside the rect, hence the + 1. For an item at x = 0 the
    // indicator covers 12 to 31 and left becomes 32; the text then starts at 40, or at 56 after a
    // worktree mark.
    int left = g.indicator.right() + 1;
    if (row.showsWorktreeMark()) {
        g.mark = QRect(left + kMarkInset, content.top(), kMarkWidth - kMarkInset, content.height());
        left += kMarkWidth;
    }
    left += kTextInset;
    // A list narrower than the insets would give a negative width, so it stops at 0.
    g.name = QRect(left, content.top(), std::max(0, content.right() + 1 - left), nameHeight);
    int x = left;
    const int detailTop = g.name.bottom() + 1 + kNameToDetail;
    // Second pass: parts follow one another with a fixed space and share the line's full height,
    // so the smaller bullets are centred on the texts. Widths of 50, 5 and 30 starting at 56 land
    // at 56, 110 and 119.
    for (DetailPart &part : g.parts) {
        part.rect = QRect(x, detailTop, part.rect.width(), detailHeight);
        x += part.rect.width() + kPartSpacing;
    }
    return g;
}

int cardHeight(const OverviewWorkspaceRow &row, const DesignColors &colors, qreal ratio)
{
    // The empty rect is enough here, since the card's height does not depend on the item's
    // position or width.
    return workspaceCardGeometry({}, row, colors, ratio).card.height();
}

} // namespace

// Stands outside the unnamed namespace because the header declares it by name for the section's
// member.
class OverviewWorkspaceListModel : public OverviewRowListModel<OverviewWorkspaceRow>
{
public:
    using OverviewRowListModel::OverviewRowListModel;

protected:
    QString displayText(const OverviewWorkspaceRow &row) const override { return row.name(); }
};

namespace {

// Paints a workspace as its card: "square.stack" at rest, "rays" while a chat works (turning once
// every two seconds after a change), the orange worktree mark, the name and the detail line.
class WorkspaceCardDelegate : public QStyledItemDelegate
{
public:
    WorkspaceCardDelegate(OverviewWorkspaceListModel *model, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const OverviewWorkspaceRow *row = m_model->rowAt(index.row());
        if (!row)
            return {};
        const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        // The item is taller than its card by the gap, which cardAt later excludes from hover and
        // clicks.
        return { 0, cardHeight(*row, DesignColors::of(option.widget), ratio) + cardGapBelow(index) };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const OverviewWorkspaceRow *row = m_model->rowAt(index.row());
        if (!row)
            return;
        const DesignColors colors = DesignColors::of(option.widget);
        const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        const WorkspaceCardGeometry g = workspaceCardGeometry(option.rect, *row, colors, ratio);
        // The view uses one painter for its items, so font, pen and other state must be put back
        // for the next card.
        painter->save();
        paintOverviewCard(*painter, QRectF(g.card), colors.primary, overviewCardFill(row->isHovered()));
        paintIndicator(*painter, g.indicator, *row, colors);
        if (row->showsWorktreeMark()) {
            QStyle *style = option.widget ? option.widget->style() : QApplication::style();
            style->drawItemPixmap(painter, g.mark, Qt::AlignLeft | Qt::AlignVCenter,
                                  worktreeMark(colors, ratio));
        }
        constexpr int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight;
        painter->setFont(nameFont());
        painter->setPen(colors.primary);
        painter->drawText(g.name, flags, row->name());
        for (const DetailPart &part : g.parts) {
            painter->setFont(part.font);
            painter->setPen(part.color);
            painter->drawText(part.rect, flags, part.text);
        }
        painter->restore();
    }

private:
    static void paintIndicator(QPainter &painter, const QRect &rect, const OverviewWorkspaceRow &row,
                               const DesignColors &colors)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(rect.topLeft());
        // The painter's origin now lies at the rect's corner, so the symbol and the rotation below
        // work in local coordinates.
        const QRectF local(QPointF(0, 0), QSizeF(rect.size()));
        const qreal points = DesignScale::scaled(13);
        const ChatActivityState state = row.activityState();
        // A resting workspace shows the still stack, stronger when it has a live session. In the
        // remaining states the rays are drawn, orange while waiting for permission and green
        // otherwise.
        if (state == ChatActivityState::idle || state == ChatActivityState::completed) {
            SymbolIcon::paint(painter, local, QStringLiteral("square.stack"), points,
                              row.hasLiveSession() ? colors.secondary : colors.quaternary);
        } else {
            const QColor tint
                = state == ChatActivityState::waitingForPermission ? colors.orange : colors.green;
            // Moving the origin to the centre and back turns the rays in place; a plain rotate
            // would swing them around the top left corner. The angle is 0 unless the row's
            // animation is running.
            painter.translate(local.width() / 2.0, local.height() / 2.0);
            painter.rotate(row.turn());
            painter.translate(-local.width() / 2.0, -local.height() / 2.0);
            SymbolIcon::paint(painter, local, QStringLiteral("rays"), points, tint);
        }
        painter.restore();
    }

    OverviewWorkspaceListModel *m_model;
};

// The list as tall as its cards, inside the page's own scrolling; it tracks the pointer for the
// hover look and the hand cursor, and a click on a card selects its workspace.
class WorkspaceListView : public QListView
{
public:
    WorkspaceListView(OverviewChatsSection *section, OverviewWorkspaceListModel *model)
        : QListView(section)
        , m_section(section)
        , m_model(model)
    {
        setModel(model);
        // A view does not take ownership of its delegate, so the delegate is parented to the view.
        setItemDelegate(new WorkspaceCardDelegate(model, this));
        setUpCardList(this);
    }

    // The row whose card (not the gap below it) lies under a point, or -1.
    int cardAt(const QPoint &position) const
    {
        const QModelIndex index = indexAt(position);
        const QRect item = visualRect(index);
        // The gap belongs to the item above it, so indexAt finds a row there too. In an item from
        // 0 to 53 with a gap of 8 below the card, positions down to 45 count as the card.
        if (!index.isValid() || position.y() > item.bottom() - cardGapBelow(index))
            return -1;
        return index.row();
    }

protected:
    bool viewportEvent(QEvent *event) override
    {
        // No mouse move follows once the pointer has left, so without this the last card would
        // keep its hover look.
        if (event->type() == QEvent::Leave)
            track(-1);
        return QListView::viewportEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        track(cardAt(event->pos()));
        QListView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            // A left release on a card ends here; one in a gap or on empty space finds no row and
            // goes on to the base class.
            if (OverviewWorkspaceRow *row = m_model->rowAt(cardAt(event->pos()))) {
                row->click();
                return;
            }
        }
        QListView::mouseReleaseEvent(event);
    }

private:
    void track(int row)
    {
        m_section->setHoveredRow(row);
        // The cursor is set on the viewport because that is the widget under the pointer, not the
        // list around it.
        if (row >= 0)
            viewport()->setCursor(Qt::PointingHandCursor);
        else
            viewport()->unsetCursor();
    }

    OverviewChatsSection *m_section;
    OverviewWorkspaceListModel *m_model;
};

} // namespace

// Row.

OverviewWorkspaceRow::OverviewWorkspaceRow(const overview::ActivityQuery &query, QObject *parent)
    : QObject(parent)
    , m_query(query)
{
}

QString OverviewWorkspaceRow::name() const
{
    return m_workspace ? m_workspace->name() : QString();
}

bool OverviewWorkspaceRow::showsWorktreeMark() const
{
    return m_workspace && m_workspace->usesWorktree();
}

void OverviewWorkspaceRow::click()
{
    Q_EMIT selected();
}

qreal OverviewWorkspaceRow::turn() const
{
    // A stopped animation keeps its last value, so the state is checked first; otherwise a row
    // stopped at 120 degrees would be painted tilted.
    return m_turn && m_turn->state() == QAbstractAnimation::Running ? m_turn->currentValue().toReal() : 0.0;
}

// The workspace must not be null, as it is read at once. The detail texts are made here from the
// given time and stay as they are until the next call.
void OverviewWorkspaceRow::setWorkspace(store::Ref<Workspace> workspace, const QDateTime &now)
{
    m_workspace = std::move(workspace);
    const auto chats = m_workspace->chats();
    m_detailParts = overview::workspaceDetailParts(m_workspace->gitBranch(), chats.size(),
                                                   m_workspace->updatedAt(), now);
    m_branchFirst = m_workspace->gitBranch().has_value();
    refreshActivity();
}

void OverviewWorkspaceRow::refreshActivity()
{
    if (!m_workspace)
        return;
    const QList<QUuid> ids = chatIdsOf(*m_workspace);
    const ChatActivityState state = overview::workspaceActivity(ids, m_query);
    m_live = overview::workspaceHasLiveSession(ids, m_query);
    // The first display is no change: an active row shows still rays until its state next changes.
    if (m_hasState && state != m_state)
        m_spinning = state != ChatActivityState::idle;
    m_state = state;
    m_hasState = true;
    // Runs on each refresh, not only on a change. Starting an animation that already runs does
    // nothing, so repeated notifications do not throw the rays back to 0 degrees. With animations
    // disabled a running one is stopped, though m_spinning stays set.
    if (m_spinning && Timing::animationsEnabled()) {
        if (!m_turn) {
            m_turn = new QVariantAnimation(this);
            m_turn->setStartValue(0.0);
            m_turn->setEndValue(360.0);
            m_turn->setDuration(Timing::raysRevolutionMs);
            // A loop count of -1 repeats until stop() is called.
            m_turn->setLoopCount(-1);
            connect(m_turn, &QVariantAnimation::valueChanged, this, &OverviewWorkspaceRow::changed);
        }
        m_turn->start();
    } else if (m_turn) {
        m_turn->stop();
    }
    Q_EMIT changed();
}

// Section.

OverviewChatsSection::OverviewChatsSection(QWidget *parent)
    : QWidget(parent)
    , m_query(sharedRegistry())
    , m_heading(new OverviewSectionLabel(QStringLiteral("Recent Workspaces"), 0, false, true, this))
    , m_rowsLayout(new QVBoxLayout)
    , m_model(new OverviewWorkspaceListModel(this))
{
    // Created in the body because it needs m_model, which is declared after m_list and so would
    // not be set yet in the initializer list.
    m_list = new WorkspaceListView(this, m_model);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_heading);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_rowsLayout->addWidget(m_list);
    layout->addLayout(m_rowsLayout);
    layout->addStretch();
    // Null selects the shared centre. The rebuild after it starts with no workspaces and so puts
    // up the empty line.
    setNotificationCenter(nullptr);
    rebuild();
}

void OverviewChatsSection::setActivityQuery(overview::ActivityQuery query)
{
    // A query without an activityState function counts as none and falls back to the shared
    // registry.
    m_query = query.activityState ? std::move(query) : sharedRegistry();
    // Rows hold their own copy of the query, so they must be made anew to use another one. The
    // model and m_order let go of them before they are deleted, so neither is left with dangling
    // pointers. The new rows start with still indicators.
    m_model->setRows({});
    m_order.clear();
    m_hoveredRow = -1;
    qDeleteAll(m_rows);
    m_rows.clear();
    rebuild();
}

void OverviewChatsSection::setNotificationCenter(NotificationCenter *center)
{
    NotificationCenter &centre = center ? *center : NotificationCenter::shared();
    // The notification's contents are ignored: either kind makes the rows in m_order read their
    // activity again.
    const auto refresh = [this](const QString &, const QVariantMap &) { refreshActivity(); };
    m_activityObserver
        = centre.addObserver(QString::fromLatin1(SessionManager::chatActivityStateDidChange), this, refresh);
    m_sessionObserver
        = centre.addObserver(QString::fromLatin1(SessionManager::chatSessionDidChange), this, refresh);
}

void OverviewChatsSection::setClock(Clock *clock)
{
    m_clock = clock;
    rebuild();
}

void OverviewChatsSection::setWorkspaces(std::vector<store::Ref<Workspace>> recent, qint64 archivedCount)
{
    m_recent = std::move(recent);
    m_archivedCount = archivedCount;
    rebuild();
}

void OverviewChatsSection::refreshActivity()
{
    for (OverviewWorkspaceRow *row : m_order)
        row->refreshActivity();
}

void OverviewChatsSection::setHoveredRow(int row)
{
    // Repaints only if the model reports that the hover moved, so pointer moves within one card
    // cost nothing.
    if (m_model->moveHover(m_hoveredRow, row))
        m_list->viewport()->update();
}

// Brings the heading, rows, list height, empty line and archived card in step with the stored
// state. It can run at any time after the constructor has made the list, and rows of workspaces
// that remain are reused, not replaced.
void OverviewChatsSection::rebuild()
{
    m_heading->setCount(qint64(m_recent.size()));
    delete m_empty;
    m_empty = nullptr;
    delete m_archivedCard;
    m_archivedCard = nullptr;
    // Read once, so the detail lines of all rows are measured against the same moment.
    const QDateTime now = (m_clock ? *m_clock : Clock::system()).now();
    // Rows follow their workspace by id, keeping a turning indicator.
    QHash<QUuid, OverviewWorkspaceRow *> kept;
    QList<OverviewWorkspaceRow *> order;
    order.reserve(qsizetype(m_recent.size()));
    for (const auto &workspace : m_recent) {
        // Taking a row out leaves in m_rows only those whose workspace is gone. With rows A and B
        // and the new list B, C, row B is reused, C is created and A is left over for deletion.
        OverviewWorkspaceRow *row = m_rows.take(workspace->id());
        if (!row) {
            row = new OverviewWorkspaceRow(m_query, this);
            connect(row, &OverviewWorkspaceRow::selected, this,
                    [this, row] { Q_EMIT selectWorkspace(row->workspace()->id()); });
            connect(row, &OverviewWorkspaceRow::changed, this, [this, row] {
                // setWorkspace emits this signal before setRows has run, when a new row is not in
                // the model yet; such a row has no rect to repaint. Otherwise only this row's item
                // is redrawn, which keeps a turning indicator cheap.
                const int at = m_model->rowOf(row);
                if (at >= 0)
                    m_list->viewport()->update(m_list->visualRect(m_model->index(at)));
            });
        }
        row->setWorkspace(workspace, now);
        row->setHovered(false);
        kept.insert(workspace->id(), row);
        order << row;
    }
    // The model must get the new rows before the left-over ones are deleted, or it would still
    // point at them.
    m_model->setRows(order);
    qDeleteAll(m_rows);
    m_rows = kept;
    m_order = order;
    // The pointer keeps its place: the row now under it is the hovered one.
    const int hovered = m_hoveredRow;
    // The loop cleared the hover flag of the rows, so the move starts from none. An index past the
    // end of a shorter list becomes -1.
    m_hoveredRow = -1;
    setHoveredRow(hovered < order.size() ? hovered : -1);
    int height = 0;
    const DesignColors colors = DesignColors::of(this);
    for (const OverviewWorkspaceRow *row : order)
        height += cardHeight(*row, colors, devicePixelRatioF()) + overviewCardGap;
    m_list->setVisible(!order.isEmpty());
    // The loop adds a gap for each card, but the last has none below it: three cards have two
    // gaps. The fixed height leaves the scrolling to the page.
    m_list->setFixedHeight(order.isEmpty() ? 0 : height - overviewCardGap);
    if (m_recent.empty()) {
        m_empty = emptyLine(QStringLiteral("No workspaces yet"), this);
        m_rowsLayout->insertWidget(0, m_empty);
    }
    if (m_archivedCount > 0) {
        const DesignColors colors = DesignColors::of(this);
        m_archivedCard = new OverviewCard(true, this);
        m_archivedCard->setObjectName(QStringLiteral("archived-card"));
        m_archivedCard->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(m_archivedCard);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(8);
        QLabel *box
            = symbolLabel(QStringLiteral("archivebox"), DesignScale::scaled(13), colors.secondary, this);
        box->setFixedWidth(20);
        // The card's layout makes the card the label's parent, so deleting the card in the next
        // rebuild deletes its contents as well.
        line->addWidget(box);
        line->addWidget(
            overviewLabel(QStringLiteral("Archived Workspaces"), 13, QFont::Normal, colors.secondary));
        line->addStretch();
        QLabel *count
            = overviewLabel(QString::number(m_archivedCount), 12, QFont::Medium, colors.tertiary, false);
        count->setObjectName(QStringLiteral("archived-count"));
        count->setContentsMargins(8, 2, 8, 2);
        // HexArgb keeps the alpha in the colour's name; the default format would drop it and give
        // a solid background.
        count->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                 .arg(withAlpha(colors.primary, 0.06).name(QColor::HexArgb)));
        line->addWidget(count);
        line->addWidget(symbolLabel(QStringLiteral("chevron.right"), 10, colors.tertiary, this));
        connect(m_archivedCard, &OverviewCard::clicked, this, &OverviewChatsSection::showArchived);
        m_rowsLayout->addWidget(m_archivedCard);
    }
}

} // namespace corvane::ui
