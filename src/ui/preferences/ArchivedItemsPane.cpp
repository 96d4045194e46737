/*
 * Lists archived chats or workspaces, latest update first, and lets the user select, open, restore
 * or permanently delete them. A store query feeds a record list model; the delegate paints the
 * rows as one continuous card, works out which part of a row was clicked and signals the pane. The
 * pane turns the row number into an id or record at the moment of use, since rows can shift.
 * Selection lives in the preferences state instead of the view, and a change there repaints the
 * rows. Restoring goes through the preferences host; deleting asks first, then runs a coroutine on
 * the host's model container.
 */
#include "ui/preferences/ArchivedItemsPane.h"

#include "ui/design/PaletteFollower.h"

#include "git/WorkspaceArchiveService.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/store/ModelContainer.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RecordListModel.h"
#include "ui/overview/OverviewRules.h"
#include "ui/preferences/ArchivedChatWindowController.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Stands in for the system clock when set. The pointer is not owned here, so the clock must
// outlive its use.
Clock *g_clock = nullptr;

constexpr int padH = 14;
constexpr int padV = 10;
// Extra space above the first row and below the last. sizeHint() adds it and cardRect() takes it
// off again, so the two must change together.
constexpr int columnPadding = 20;
constexpr int buttonHeight = 22;
constexpr int buttonSpacing = 6;

// Brings its own leading bullet, so a record without an archive date ends cleanly after the
// message count.
QString archivedSuffix(const std::optional<QDateTime> &archivedAt, const QDateTime &now)
{
    if (!archivedAt)
        return {};
    return QStringLiteral(" \u2022 ")
        + ArchivedItemsPane::tr("Archived %1").arg(overview::relativeTimeText(*archivedAt, now));
}

QString projectName(const store::Ref<Project> &project)
{
    return project ? project->name() : ArchivedItemsPane::tr("Unknown Project");
}

// Joins project, count and age, as in "Atlas • 12 messages", followed by the archive age when
// there is a date.
QString chatDetail(const Chat &chat, const QDateTime &now)
{
    return projectName(chat.project()) + QStringLiteral(" \u2022 ")
        + ArchivedItemsPane::tr("%1 messages").arg(qlonglong(chat.messages().size()))
        + archivedSuffix(chat.archivedAt(), now);
}

// Adds up the messages of all the workspace's chats: three chats with 3, 0 and 5 messages read "3
// chats, 8 messages".
QString workspaceDetail(const Workspace &workspace, const QDateTime &now)
{
    const auto chats = workspace.chats();
    qlonglong messages = 0;
    for (const auto &chat : chats)
        messages += qlonglong(chat->messages().size());
    const qlonglong count = qlonglong(chats.size());
    const QString chatWord
        = count == 1 ? ArchivedItemsPane::tr("%1 chat") : ArchivedItemsPane::tr("%1 chats");
    return projectName(workspace.project()) + QStringLiteral(" \u2022 ") + chatWord.arg(count)
        + QStringLiteral(", ") + ArchivedItemsPane::tr("%1 messages").arg(messages)
        + archivedSuffix(workspace.archivedAt(), now);
}

// Used by both sizeHint() and paint(), as is detailFont(), so the measured height matches the text
// that is drawn.
QFont nameFont()
{
    return design::designFont(13, QFont::DemiBold);
}

QFont detailFont()
{
    return design::designFont(11, QFont::Normal);
}

// Centres a column of at most columnWidth in the row and cuts the outer padding off the ends. A
// first row with top 0 and height 62 gives a card with top 20 and height 42; a lone row loses 20
// at both ends.
QRect cardRect(const QRect &rowRect, bool first, bool last)
{
    const int width = std::min(ArchivedItemRowDelegate::columnWidth, rowRect.width());
    QRect card(rowRect.left() + (rowRect.width() - width) / 2, rowRect.top(), width, rowRect.height());
    return card.adjusted(0, first ? columnPadding : 0, 0, last ? -columnPadding : 0);
}

// The Restore and Delete buttons at the right of a row's card.
std::pair<QRect, QRect> buttonRects(const QRect &card, const QWidget *widget)
{
    // Button widths follow the translated labels and the widget's font. Painting and hit testing
    // agree only if both pass the same widget.
    const QFontMetrics metrics(QApplication::font(widget));
    const int removeWidth = metrics.horizontalAdvance(ArchivedItemsPane::tr("Delete")) + 20;
    const int restoreWidth = metrics.horizontalAdvance(ArchivedItemsPane::tr("Restore")) + 20;
    // The + 1 balances QRect's inclusive bottom edge: a card with top 20 and height 42 has its
    // centre at 40, so the buttons cover 30 to 51 with 10 pixels free above and below.
    const int top = card.center().y() - buttonHeight / 2 + 1;
    // Laid out from the right: Delete leaves padH pixels to the card's edge, and Restore is then
    // placed buttonSpacing to the left of it.
    const QRect remove(card.right() - padH - removeWidth + 1, top, removeWidth, buttonHeight);
    const QRect restore(remove.left() - buttonSpacing - restoreWidth, top, restoreWidth, buttonHeight);
    return { restore, remove };
}

bool isFirst(const QModelIndex &index)
{
    return index.row() == 0;
}

// Needs a valid index, since an invalid one has no model to ask. A lone row is both first and
// last.
bool isLast(const QModelIndex &index)
{
    return index.row() == index.model()->rowCount() - 1;
}

QWidget *emptyFace(ArchivedItemsPane::Kind kind, QWidget *parent)
{
    using preferences::textLabel;
    const bool chats = kind == ArchivedItemsPane::Kind::chats;
    auto *face = new QWidget(parent);
    face->setObjectName(QStringLiteral("archiveEmptyFace"));
    auto *layout = new QVBoxLayout(face);
    layout->setSpacing(8);
    // This stretch and the equal one at the end keep the symbol and texts in the vertical middle.
    layout->addStretch(1);
    auto *symbol = new QLabel(face);
    design::showSymbol(symbol, chats ? QStringLiteral("archivebox") : QStringLiteral("folder.badge.minus"), 28,
                       [](const design::DesignColors &colors) { return colors.quaternary; });
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    QLabel *title = textLabel(chats ? ArchivedItemsPane::tr("No Archived Chats")
                                    : ArchivedItemsPane::tr("No Archived Workspaces"),
                              13, QFont::DemiBold, true, face);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    QLabel *note = textLabel(chats ? ArchivedItemsPane::tr("Archived chats will appear here.")
                                   : ArchivedItemsPane::tr("Archived workspaces will appear here."),
                             11, QFont::Normal, false, face);
    design::useTextColor(note, [](const design::DesignColors &colors) { return colors.tertiary; });
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    layout->addStretch(1);
    return face;
}

} // namespace

// The time source for the archive ages, so a clock given to setClock() governs them too.
QDateTime ArchivedItemsPane::now()
{
    return (g_clock ? *g_clock : Clock::system()).now();
}

// Null goes back to the system clock. A tick that already exists keeps its timer on the earlier
// clock, but its next reading comes from the new one, because the callback calls now().
void ArchivedItemsPane::setClock(Clock *clock)
{
    g_clock = clock;
}

// Holds the time that the detail texts are worked out from. It starts at the current time, so the
// texts are right before the timer first fires, and each firing then moves it on.
ArchiveMinuteTick::ArchiveMinuteTick(QObject *owner)
    : m_now(ArchivedItemsPane::now())
{
    Clock &clock = g_clock ? *g_clock : Clock::system();
    m_timer = clock.schedule(
        intervalMs, owner, [this] { m_now.set(ArchivedItemsPane::now()); }, true);
}

ArchiveMinuteTick::~ArchiveMinuteTick() = default;

// The state may be null; the pane then still lists, restores and deletes, but no row can be
// selected.
ArchivedItemsPane::ArchivedItemsPane(Kind kind, PreferencesStateModel *state, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_state(state)
    , m_tick(this)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_faces = new QStackedWidget(this);
    layout->addWidget(m_faces);
    // The empty face must be added first: page 0 is the empty face and page 1 the list, and
    // showsEmptyFace() and the page switching below count on that.
    m_faces->addWidget(emptyFace(kind, m_faces));
    m_list = new QListView(m_faces);
    m_list->setObjectName(QStringLiteral("archiveList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // The view's own selection is off because the selected record is kept in m_state; the delegate
    // asks for it row by row through isSelected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The first and last rows are taller than the others, so the view has to ask for each row's
    // height.
    m_list->setUniformItemSizes(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // The view follows the pointer through hover events, which is how paint() comes to see
    // State_MouseOver.
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    auto *delegate = new ArchivedItemRowDelegate(m_list);
    delegate->isSelected = [this](int row) { return isSelected(row); };
    m_list->setItemDelegate(delegate);
    m_faces->addWidget(m_list);
    connect(delegate, &ArchivedItemRowDelegate::clicked, this,
            [this](int row, ArchivedItemRowDelegate::Part part) {
                switch (part) {
                case ArchivedItemRowDelegate::Part::row:
                    toggleSelection(row);
                    break;
                case ArchivedItemRowDelegate::Part::restore:
                    restore(row);
                    break;
                case ArchivedItemRowDelegate::Part::remove:
                    requestDeletion(row);
                    break;
                }
            });
    // A double click on a row arrives as a click and then this signal, so it toggles the selection
    // before it opens the window.
    connect(delegate, &ArchivedItemRowDelegate::doubleClicked, this, &ArchivedItemsPane::openWindow);

    // Without a host or its container no model is made, and the stack stays on its first page, the
    // empty face.
    PreferencesHost *host = PreferencesHost::installed();
    const auto container = host ? host->modelContainer() : nullptr;
    if (container) {
        store::ModelContext &context = container->mainContext();
        const QString archived = QStringLiteral("archived");
        if (kind == Kind::chats) {
            store::Query<Chat> query(
                context,
                store::FetchDescriptor<Chat>(Chat::Keys::statusRaw == archived,
                                             { Chat::Keys::updatedAtStorage.descending() }));
            // The callback works out a row's texts on demand and gives an empty value for other
            // roles. It captures the pane and reads m_tick, so the model must not be used after
            // the pane is gone.
            m_model = std::make_unique<ui::RecordListModel>(
                query,
                std::function<QVariant(const Chat &, int)>([this](const Chat &chat, int role) -> QVariant {
                    if (role == Qt::DisplayRole)
                        return chat.name();
                    if (role == detailRole)
                        return chatDetail(chat, m_tick.now());
                    return {};
                }));
        } else {
            store::Query<Workspace> query(
                context,
                store::FetchDescriptor<Workspace>(Workspace::Keys::statusRaw == archived,
                                                  { Workspace::Keys::updatedAtStorage.descending() }));
            m_model = std::make_unique<ui::RecordListModel>(
                query,
                std::function<QVariant(const Workspace &, int)>(
                    [this](const Workspace &workspace, int role) -> QVariant {
                        if (role == Qt::DisplayRole)
                            return workspace.name();
                        if (role == detailRole)
                            return workspaceDetail(workspace, m_tick.now());
                        return {};
                    }));
        }
        // Set before follow is connected. Slots run in the order they were connected, so the view
        // has taken in a row change by the time follow lays the list out again.
        m_list->setModel(m_model.get());
        // Runs after each change to the set or order of rows. Besides choosing the page, it must
        // lay out again because a row that becomes or stops being first or last changes height
        // with no change to its own data.
        const auto follow = [this] {
            m_faces->setCurrentIndex(m_model->rowCount() > 0 ? 1 : 0);
            dropLostSelection();
            // First and last rows carry the column's padding.
            m_list->doItemsLayout();
        };
        connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, follow);
        connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, follow);
        connect(m_model.get(), &QAbstractItemModel::rowsMoved, this, follow);
        connect(m_model.get(), &QAbstractItemModel::modelReset, this, follow);
        // Rows that are already there send no signal, so the page is chosen once by hand.
        m_faces->setCurrentIndex(m_model->rowCount() > 0 ? 1 : 0);
    }
    // The selection paints the rows.
    if (m_state)
        connect(m_state, &PreferencesStateModel::changed, m_list->viewport(), qOverload<>(&QWidget::update));
}

// The model is a member and is destroyed before the base class deletes the child widgets, so the
// list lets go of it first.
ArchivedItemsPane::~ArchivedItemsPane()
{
    m_list->setModel(nullptr);
}

bool ArchivedItemsPane::showsEmptyFace() const
{
    return m_faces->currentIndex() == 0;
}

int ArchivedItemsPane::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

// Expects a model to exist, as does detailAt(). requestDeletion() calls idAt() first and stops on
// a null id, so it does not get here without one.
QString ArchivedItemsPane::nameAt(int row) const
{
    return m_model->index(row).data(Qt::DisplayRole).toString();
}

QString ArchivedItemsPane::detailAt(int row) const
{
    return m_model->index(row).data(detailRole).toString();
}

// The bounds check for the actions that take a row: no model or a row out of range gives a null
// id, which callers test before going on.
QUuid ArchivedItemsPane::idAt(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    // The record type asked for must be the one the constructor built the query with, and m_kind
    // decides both.
    if (m_kind == Kind::chats)
        return m_model->recordAt<Chat>(row)->id();
    return m_model->recordAt<Workspace>(row)->id();
}

// Compares ids, not references. The null test comes first so that a missing row is never taken as
// selected.
bool ArchivedItemsPane::isSelected(int row) const
{
    const QUuid id = idAt(row);
    if (!m_state || id.isNull())
        return false;
    if (m_kind == Kind::chats)
        return m_state->selectedArchivedChat() && m_state->selectedArchivedChat()->id() == id;
    return m_state->selectedArchivedWorkspace() && m_state->selectedArchivedWorkspace()->id() == id;
}

// A click on the selected row clears the selection, and a click on another row moves it: clicks on
// rows 2, 2 and 3 select row 2, then nothing, then row 3.
void ArchivedItemsPane::toggleSelection(int row)
{
    if (!m_state || !m_model || row < 0 || row >= m_model->rowCount())
        return;
    if (m_kind == Kind::chats) {
        const auto chat = m_model->recordAt<Chat>(row);
        const auto selected = m_state->selectedArchivedChat();
        m_state->setSelectedArchivedChat(selected && selected->id() == chat->id() ? nullptr : chat);
    } else {
        const auto workspace = m_model->recordAt<Workspace>(row);
        const auto selected = m_state->selectedArchivedWorkspace();
        m_state->setSelectedArchivedWorkspace(selected && selected->id() == workspace->id() ? nullptr
                                                                                            : workspace);
    }
}

// The state keeps its reference when a record leaves the archive, so a selection could remain for
// a row that is no longer listed. A negative rowOf() marks that case. It is called from follow,
// which exists only when there is a model.
void ArchivedItemsPane::dropLostSelection()
{
    if (!m_state)
        return;
    if (m_kind == Kind::chats) {
        const auto selected = m_state->selectedArchivedChat();
        if (selected && m_model->rowOf(selected.get()) < 0)
            m_state->setSelectedArchivedChat(nullptr);
    } else {
        const auto selected = m_state->selectedArchivedWorkspace();
        if (selected && m_model->rowOf(selected.get()) < 0)
            m_state->setSelectedArchivedWorkspace(nullptr);
    }
}

// Only hands the id to the host. The list is not touched here; it changes when the model reports
// that rows have.
void ArchivedItemsPane::restore(int row)
{
    PreferencesHost *host = PreferencesHost::installed();
    const QUuid id = idAt(row);
    if (!host || id.isNull())
        return;
    if (m_kind == Kind::chats)
        host->restoreAndNavigateToChat(id);
    else
        host->restoreAndNavigateToWorkspace(id);
}

namespace {

// Holds the id and a share of the container by value, and no pointer to the pane, so the wait does
// not depend on the pane staying open.
QCoro::Task<> deletePermanently(ArchivedItemsPane::Kind kind, QUuid id,
                                std::shared_ptr<store::ModelContainer> container)
{
    if (kind == ArchivedItemsPane::Kind::chats)
        co_await WorkspaceArchiveService::deleteChatPermanently(id, std::move(container));
    else
        co_await WorkspaceArchiveService::deleteWorkspacePermanently(id, std::move(container));
}

} // namespace

// Returns at once with the box already open; the answer comes later through onDelete, which runs
// only for "Delete Permanently". Cancelling or closing the box calls nothing. The box deletes
// itself on closing, so a caller must not hold on to the returned pointer beyond that.
QMessageBox *askPermanentDeletion(ArchivedItemsPane::Kind kind, const QString &name, QWidget *parent,
                                  std::function<void()> onDelete)
{
    const bool chats = kind == ArchivedItemsPane::Kind::chats;
    auto *box = new QMessageBox(QMessageBox::Warning, QString(),
                                ArchivedItemsPane::tr("Permanently Delete \"%1\"?").arg(name),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("archiveDeleteConfirmation"));
    box->setInformativeText(
        chats ? ArchivedItemsPane::tr("This will permanently delete this chat and all its "
                                      "messages. This action cannot be undone.")
              : ArchivedItemsPane::tr("This will permanently delete this workspace and all "
                                      "its chats and messages. This action cannot be undone."));
    QPushButton *remove
        = box->addButton(ArchivedItemsPane::tr("Delete Permanently"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The clicked button is compared by pointer, so the test does not depend on the translated
    // label or on the button's role.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [remove, onDelete = std::move(onDelete)](QAbstractButton *button) {
                         if (button == remove)
                             onDelete();
                     });
    box->open();
    return box;
}

void ArchivedItemsPane::requestDeletion(int row)
{
    const QUuid id = idAt(row);
    if (id.isNull())
        return;
    // Kind and id are copied before the question is asked: by the time the user answers, the same
    // row number may belong to another record.
    const Kind kind = m_kind;
    askPermanentDeletion(kind, nameAt(row), this, [kind, id] {
        // The host and container are looked up when the answer comes, not when the question opens.
        // Without a container nothing is deleted.
        PreferencesHost *host = PreferencesHost::installed();
        auto container = host ? host->modelContainer() : nullptr;
        if (container)
            deletePermanently(kind, id, std::move(container));
    });
}

// Only chats have a window, so a double click on a workspace row opens nothing.
void ArchivedItemsPane::openWindow(int row)
{
    if (m_kind != Kind::chats || !m_model || row < 0 || row >= m_model->rowCount())
        return;
    ArchivedChatWindowController::show(m_model->recordAt<Chat>(row));
}

// Gives the same rectangles that paint() draws and editorEvent() tests. Part::row yields the whole
// card, including the area under the buttons.
QRect ArchivedItemRowDelegate::partRect(const QRect &rowRect, const QModelIndex &index, Part part,
                                        const QWidget *widget)
{
    const QRect card = cardRect(rowRect, isFirst(index), isLast(index));
    const auto [restore, remove] = buttonRects(card, widget);
    switch (part) {
    case Part::restore:
        return restore;
    case Part::remove:
        return remove;
    case Part::row:
        break;
    }
    return card;
}

// The buttons lie inside the card, so they are tested first. Any other point counts as the row,
// even one outside the card, which is why editorEvent() checks the card beforehand.
ArchivedItemRowDelegate::Part ArchivedItemRowDelegate::partAt(const QRect &card, const QPoint &point,
                                                              const QWidget *widget)
{
    const auto [restore, remove] = buttonRects(card, widget);
    if (restore.contains(point))
        return Part::restore;
    if (remove.contains(point))
        return Part::remove;
    return Part::row;
}

// The content is the taller of the two text lines, 2 pixels apart, and a button. With lines of 16
// and 13 pixels it is 31, so a middle row is 51 high, a first or last row 71 and a lone row 91.
QSize ArchivedItemRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int content = QFontMetrics(nameFont()).height() + 2 + QFontMetrics(detailFont()).height();
    const int height = std::max(content, buttonHeight) + 2 * padV + (isFirst(index) ? columnPadding : 0)
        + (isLast(index) ? columnPadding : 0);
    return { columnWidth, height };
}

// Paints from the back forward: card, highlight, separator, texts, buttons. Each row draws only
// its own slice of the card, and the slices join up because neighbouring rows touch.
void ArchivedItemRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const design::DesignColors colors = design::DesignColors::resolve(option.palette);
    const bool first = isFirst(index);
    const bool last = isLast(index);
    const QRect card = cardRect(option.rect, first, last);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card: rounded at the top of its first row and the bottom of its last.
    QPainterPath cardPath;
    // Where a row has a neighbour, the rounded end is pushed 10 pixels past the card and cut off
    // by the clip, which leaves a straight edge. A card radius above 10 would let the curve show
    // at the joins.
    cardPath.addRoundedRect(QRectF(card).adjusted(0, first ? 0 : -10, 0, last ? 0 : 10), design::Radius::card,
                            design::Radius::card);
    painter->setClipRect(card);
    painter->fillPath(cardPath, design::withAlpha(colors.primary, 0.06));
    // The isSelected callback may be unset, and then no row counts as selected.
    const bool selected = isSelected && isSelected(index.row());
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected || hovered) {
        QPainterPath row;
        row.addRoundedRect(QRectF(card), design::Radius::badge, design::Radius::badge);
        // Selection wins over hover, so a selected row keeps its accent tint under the pointer.
        painter->fillPath(
            row, selected ? design::withAlpha(colors.accent, 0.12) : design::withAlpha(colors.primary, 0.04));
    }
    // The line takes the card's bottom pixel row, inset by padH on both sides. The last row has no
    // neighbour to be divided from.
    if (!last) {
        painter->fillRect(QRect(card.left() + padH, card.bottom(), card.width() - 2 * padH, 1),
                          colors.separator);
    }
    const auto [restore, remove] = buttonRects(card, option.widget);
    // The text stops padH short of Restore: with the card at 0 and Restore at 400 it starts at 14
    // and is 372 wide, ending at 386.
    const QRect text(card.left() + padH, card.top() + padV, restore.left() - padH - card.left() - padH,
                     card.height() - 2 * padV);
    const QFontMetrics nameMetrics(nameFont());
    painter->setFont(nameFont());
    painter->setPen(colors.primary);
    // Centres both lines as one block, with the same 2-pixel gap as in sizeHint(), so they stay
    // level with the buttons when the buttons set the row's height.
    const int nameTop
        = text.center().y() - (nameMetrics.height() + 2 + QFontMetrics(detailFont()).height()) / 2;
    // Long names end in an ellipsis instead of running under the Restore button; the detail line
    // is cut the same way.
    painter->drawText(
        QRect(text.left(), nameTop, text.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(detailFont());
    painter->setPen(colors.secondary);
    const QFontMetrics detailMetrics(detailFont());
    painter->drawText(
        QRect(text.left(), nameTop + nameMetrics.height() + 2, text.width(), detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(index.data(ArchivedItemsPane::detailRole).toString(), Qt::ElideRight,
                                 text.width()));
    painter->setClipping(false);
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // These buttons are only drawn through the style, not real widgets. They get no events of
    // their own, so editorEvent() finds clicks on them from the same rectangles.
    for (const auto &[rect, label] : { std::pair { restore, ArchivedItemsPane::tr("Restore") },
                                       std::pair { remove, ArchivedItemsPane::tr("Delete") } }) {
        QStyleOptionButton button;
        button.rect = rect;
        button.text = label;
        button.palette = option.palette;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
    }
    painter->restore();
}

// Acts on the release of the left button and uses the same geometry as paint(), so a click lands
// on what is drawn. The space beside the card, above the first row and below the last belongs to
// no part, and events there are left unhandled.
bool ArchivedItemRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRect card = cardRect(option.rect, isFirst(index), isLast(index));
    if (!card.contains(mouse->pos()))
        return false;
    const Part part = partAt(card, mouse->pos(), option.widget);
    if (type == QEvent::MouseButtonDblClick) {
        // The first click already did its part (the view drops the release that ends a double
        // click); a double click on a button is that one click.
        if (part == Part::row)
            Q_EMIT doubleClicked(index.row());
        // The event is also consumed when it falls on a button, where nothing is emitted.
        return true;
    }
    Q_EMIT clicked(index.row(), part);
    return true;
}

} // namespace corvane
