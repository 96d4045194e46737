/*
 * Shows chats by day of activity in a scrolling list, reading the rows page by page from the store
 * on a worker and painting them with a custom delegate. The constructor builds the widgets, asks
 * for the first page and subscribes to chat notifications; later pages come from scrolling near
 * the end or from reload(), both through loadNextPage() and runPage(). A shared generation counter
 * decides whether a page that lands may still be applied. Running status and date texts are not
 * kept in the model: the delegate asks the controller for them at paint time, so a redraw is
 * enough to update them.
 */
#include "ui/tools/PulseToolViewController.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SerialExecutor.h"
#include "platform/store/ModelContainer.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/tools/ToolPageParts.h"

#include <QElapsedTimer>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int rowInsetH = 12;
// With the entry height of 52 this leaves 36 pixels for the two text lines and the gap of 2
// between them.
constexpr int rowInsetV = 8;
constexpr int rowSpacing = 10;
constexpr int statusWidth = 20;
constexpr qreal rowRadius = 6;
constexpr qreal rowFill = 0.02;
constexpr qreal rowHoverFill = 0.06;
constexpr int badgeSize = 6;
// Twenty checks a second; a check repaints only if a running chat is on screen.
constexpr int tickMs = 50;

// Accepts the id as a QUuid or as text. A missing key, malformed text and a null id all give
// nullopt, so the callers need a single test.
std::optional<QUuid> chatIdOf(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("chatId"));
    if (!value.isValid())
        return std::nullopt;
    const QUuid id = value.userType() == QMetaType::QUuid ? value.toUuid() : QUuid(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

// The small indeterminate indicator of a running chat, turning once a second.
void paintSpinner(QPainter &painter, const QRectF &rect, const design::DesignColors &colors)
{
    // One clock serves all spinners, so several running rows turn in step, and a repaint at any
    // moment finds the right angle without state per row.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qreal side = std::min(rect.width(), rect.height());
    // A pen stroke is centred on its path, so the circle is drawn 1 pixel inside the square on
    // each side: a side of 16 gives a circle 14 wide.
    const QRectF box(rect.center().x() - side / 2 + 1, rect.center().y() - side / 2 + 1, side - 2, side - 2);
    QPen ring(design::withAlpha(colors.secondary, 0.2), design::Size::spinnerStroke);
    painter.setPen(ring);
    painter.drawEllipse(box);
    QPen arc(colors.secondary, design::Size::spinnerStroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    const int turn = design::Timing::animationsEnabled()
        ? int((clock.elapsed() % design::Timing::spinnerRevolutionMs) * 360
              / design::Timing::spinnerRevolutionMs)
        : 0;
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // starts at the top (90) and spans a quarter clockwise; a growing turn moves it clockwise. A
    // quarter of the way through a revolution, turn is 90 and the arc starts at three o'clock.
    // With animations off it stays at the top.
    painter.drawArc(box, (90 - turn) * 16, -90 * 16);
}

} // namespace

// ---- Rows ----

PulseEntryRowView::PulseEntryRowView(StatusFunction status, CalendarFunction calendar, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_status(std::move(status))
    , m_calendar(std::move(calendar))
{
}

// Caps the width and centres the rest: a row 1000 wide gives 800 starting 100 from its left, while
// a row 600 wide is used whole.
QRect PulseEntryRowView::contentRect(const QRect &row)
{
    const int width = std::min(row.width(), PulseToolViewController::maxCellWidth);
    return { row.left() + (row.width() - width) / 2, row.top(), width, row.height() };
}

// Only the height matters here; paint() takes the width from the rectangle the view passes in. The
// two heights must leave room for the fixed fonts and insets used in paint().
QSize PulseEntryRowView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto item = index.data(PulseFeedModel::ItemRole).value<PulseTableItem>();
    return { 0,
             item.isEntry() ? PulseToolViewController::entryRowHeight
                            : PulseToolViewController::sectionRowHeight };
}

void PulseEntryRowView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const auto item = index.data(PulseFeedModel::ItemRole).value<PulseTableItem>();
    const design::DesignColors colors = design::DesignColors::of(option.widget);
    const QRect cell = contentRect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!item.isEntry()) {
        const QFont font = design::designFont(11, QFont::DemiBold, false);
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(colors.secondary);
        // Places the title near the bottom of its row, by the entries below it. QRect::bottom() is
        // the last pixel inside, hence the + 1: in a row from 0 to 31 with a text height of 14,
        // the text covers 14 to 27, which leaves 4 pixels free.
        const QRect text(cell.left() + 12, cell.bottom() - 4 - metrics.height() + 1, cell.width() - 24,
                         metrics.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(item.title, Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    const PulseEntry &entry = item.entry;
    const bool hovered = option.state & QStyle::State_MouseOver;
    QPainterPath background;
    background.addRoundedRect(QRectF(cell), rowRadius, rowRadius);
    painter->fillPath(background, design::withAlpha(colors.primary, hovered ? rowHoverFill : rowFill));

    const QRect inner = cell.adjusted(rowInsetH, rowInsetV, -rowInsetH, -rowInsetV);
    const QRectF status(inner.left(), inner.top(), statusWidth, inner.height());
    // The status is asked on each paint, because a chat can start or stop running without its
    // entry changing. Without a callback the row is drawn as active.
    switch (m_status ? m_status(entry) : PulseChatStatus::active) {
    case PulseChatStatus::running: {
        const qreal side = 16;
        paintSpinner(*painter,
                     QRectF(status.center().x() - side / 2, status.center().y() - side / 2, side, side),
                     colors);
        break;
    }
    case PulseChatStatus::archived:
        design::SymbolIcon::paint(*painter, status, QStringLiteral("archivebox.fill"), 14, colors.secondary);
        break;
    case PulseChatStatus::active:
        design::SymbolIcon::paint(*painter, status, QStringLiteral("bubble.left.fill"), 14, colors.blue);
        break;
    }

    const QFont dateFont = design::designFont(11, QFont::Normal, false, true);
    const QFontMetrics dateMetrics(dateFont);
    const PulseCalendar calendar
        = m_calendar ? m_calendar() : PulseCalendar::current(QDateTime::currentDateTime());
    // The day is taken in local time, to match a calendar whose today is a local date. The text is
    // measured before the names are laid out, since its width decides how much room they get.
    const QString date = calendar.dateText(entry.date.toLocalTime().date());
    const int dateWidth = dateMetrics.horizontalAdvance(date);
    painter->setFont(dateFont);
    painter->setPen(colors.tertiary);
    // QRect::right() is the last pixel inside, so a rectangle that starts dateWidth before it
    // needs dateWidth + 1 to end on it. With right at 787 and a date 40 wide it covers 747 to 787.
    painter->drawText(QRect(inner.right() - dateWidth, inner.top(), dateWidth + 1, inner.height()),
                      Qt::AlignRight | Qt::AlignVCenter, date);

    const int left = inner.left() + statusWidth + rowSpacing;
    // What remains between the status column and the date. In a cell 800 wide starting at 0, left
    // is 42 and inner.right() is 787; a date 40 wide leaves 787 - 40 - 10 - 42 = 695. The max
    // keeps a very narrow window from giving a negative width.
    const int textWidth = std::max(0, inner.right() - dateWidth - rowSpacing - left);
    const QFont nameFont = design::designFont(13, QFont::Medium, false);
    const QFont workspaceFont = design::designFont(11, QFont::Normal, false);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics workspaceMetrics(workspaceFont);
    const int block = nameMetrics.height() + 2 + workspaceMetrics.height();
    // Centres both lines as one block: heights of 16 and 14 with the gap make 32, so the block
    // starts 2 pixels below the top of the 36 available.
    const int top = inner.top() + (inner.height() - block) / 2;
    // The dot is centred on the name line alone, not on the block. The name then starts 6 pixels
    // after it, while the workspace name starts at the dot's left edge.
    const QRectF badge(left, top + (nameMetrics.height() - badgeSize) / 2.0, badgeSize, badgeSize);
    painter->setPen(QPen(design::withAlpha(colors.black, design::Alpha::profileBadgeBorder),
                         design::Size::profileBadgeBorder));
    painter->setBrush(design::ProfileColorBadge::resolveColor(entry.profileColorHex));
    painter->drawEllipse(badge);
    painter->setBrush(Qt::NoBrush);
    const int nameLeft = left + badgeSize + 6;
    painter->setFont(nameFont);
    painter->setPen(colors.primary);
    painter->drawText(
        QRect(nameLeft, top, std::max(0, textWidth - badgeSize - 6), nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(entry.chatName, Qt::ElideRight, std::max(0, textWidth - badgeSize - 6)));
    painter->setFont(workspaceFont);
    painter->setPen(colors.secondary);
    painter->drawText(QRect(left, top + nameMetrics.height() + 2, textWidth, workspaceMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      workspaceMetrics.elidedText(entry.workspaceName, Qt::ElideRight, textWidth));
    painter->restore();
}

// ---- Controller ----

PulseToolViewController::PulseToolViewController(std::shared_ptr<store::ModelContainer> container,
                                                 WindowStateModel *windowState, QWidget *parent)
    : QWidget(parent)
    , m_container(std::move(container))
    , m_worker(std::make_unique<SerialExecutor>(QStringLiteral("Pulse")))
    , m_generation(std::make_shared<std::atomic<quint64>>(0))
    , m_clock(&Clock::system())
{
    setObjectName(QStringLiteral("pulseToolView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new ToolPageHeader(QStringLiteral("bolt.horizontal.fill"), &design::DesignColors::orange,
                                  tr("Pulse"), windowState, this);
    connect(m_header, &ToolPageHeader::toggleSidebar, this, &PulseToolViewController::toggleSidebar);
    auto *refresh = m_header->addTrailingButton(QStringLiteral("arrow.clockwise"),
                                                QStringLiteral("pulseRefreshButton"));
    // The callbacks below hold a guarded pointer, because the table and its delegate are child
    // objects and are deleted only in the base destructor, after this class's own members are
    // gone.
    const QPointer<PulseToolViewController> self(this);
    connect(refresh, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->reload();
    });
    layout->addWidget(m_header);
    layout->addWidget(new ToolDivider(this));

    m_model = new PulseFeedModel(this);
    m_table = new QListView(this);
    m_table->setObjectName(QStringLiteral("pulseTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setModel(m_model);
    // The view does not take ownership of a delegate, so the table is also passed as its parent.
    m_table->setItemDelegate(new PulseEntryRowView(
        [self](const PulseEntry &entry) { return self ? self->status(entry) : PulseChatStatus::active; },
        [self] { return self ? self->calendar() : PulseCalendar::current(QDateTime::currentDateTime()); },
        m_table));
    // Titles and entries differ in height (32 and 52), so the view must ask for the size of each
    // row.
    m_table->setUniformItemSizes(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by pixel is what scrollViewDidScroll() relies on: the bar's values are then
    // pixels, not row numbers.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setMouseTracking(true);
    m_table->viewport()->setAttribute(Qt::WA_Hover);
    m_table->viewport()->setAutoFillBackground(false);
    m_table->setAutoFillBackground(false);
    QPalette clear = m_table->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_table->setPalette(clear);
    layout->addWidget(m_table, 1);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PulseToolViewController::scrollViewDidScroll);
    // Must come after setModel(), which gives the view a new selection model.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PulseToolViewController::openSelectedEntry);

    m_spinner = new design::ProgressSpinner(20, m_table);
    m_spinner->hide();

    m_runningTick.setInterval(tickMs);
    connect(&m_runningTick, &QTimer::timeout, this, &PulseToolViewController::tickRunning);
    m_runningTick.start();

    loadNextPage();
    observeChatNotifications();
}

PulseToolViewController::~PulseToolViewController()
{
    // A page still reading is dropped when it lands.
    ++*m_generation;
}

// Date texts change with the repaint. Section titles are made when a page is appended, so those
// already in the list stay until reload().
void PulseToolViewController::setCalendar(std::optional<PulseCalendar> calendar)
{
    m_fixedCalendar = std::move(calendar);
    m_table->viewport()->update();
}

// The clock is not owned and must outlive its use here; null goes back to the system clock.
void PulseToolViewController::setClock(Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
}

PulseCalendar PulseToolViewController::calendar() const
{
    return m_fixedCalendar ? *m_fixedCalendar : PulseCalendar::current(m_clock->now());
}

// Running wins over archived: an archived chat that is processing shows the spinner, and its
// archive icon returns once it stops.
PulseChatStatus PulseToolViewController::status(const PulseEntry &entry) const
{
    if (SessionManager::shared().activityState(entry.chatId) == ChatActivityState::processing)
        return PulseChatStatus::running;
    return entry.isArchived ? PulseChatStatus::archived : PulseChatStatus::active;
}

// Does nothing while a page is loading or after the last one, so callers may ask freely.
void PulseToolViewController::loadNextPage()
{
    if (m_isLoadingMore || m_allRowsLoaded)
        return;
    m_isLoadingMore = true;
    // Means no entry is shown yet, so it is also true for a later page if all records before it
    // were skipped.
    const bool firstPage = m_model->loadedEntries().isEmpty();
    if (firstPage) {
        m_spinner->move((m_table->width() - m_spinner->width()) / 2,
                        (m_table->height() - m_spinner->height()) / 2);
        m_spinner->show();
    }
    // A page in flight is dropped: only the newest lands.
    const quint64 generation = ++*m_generation;
    // The offset counts records read, not rows shown. If 100 were read and 3 had no chat, 97
    // entries appear but the next page must start at 100; starting at 97 would read 3 records
    // twice.
    runPage(m_loadedRowCount, firstPage, generation);
}

// The arguments are taken by value because they must survive the suspension. Everything after
// co_await touches widgets and so has to run on the GUI thread.
QCoro::Task<> PulseToolViewController::runPage(int offset, bool firstPage, quint64 generation)
{
    QPointer<PulseToolViewController> self(this);
    // The job owns shares of the container and the counter and never touches the controller, so it
    // can finish after the controller is gone.
    auto job = [container = m_container, offset, counter = m_generation, generation]() {
        PulsePage page = pulse::fetchPage(*container, offset, pageSize);
        // Saves sorting a page nobody wants. The counter only grows, so a generation that is stale
        // here is still stale below, and the empty page is never applied.
        if (counter->load() != generation)
            return PulsePage {};
        pulse::sortEntries(page.entries);
        return page;
    };
    auto task = m_worker->run(std::move(job));
    PulsePage page = co_await std::move(task);
    // self must be tested first, since m_generation is a member. A stale page leaves the flags and
    // the spinner alone: they may already belong to a newer load.
    if (!self || generation != m_generation->load())
        co_return;
    // m_isLoadingMore is still set here, so a scroll signal raised by the insertion cannot start a
    // load from the old offset.
    m_model->appendEntries(page.entries, calendar());
    m_loadedRowCount += page.fetchedCount;
    // A short page is the last. With exactly 200 records, two full pages land and a third reads 0
    // and ends the loading.
    if (page.fetchedCount < pageSize)
        m_allRowsLoaded = true;
    if (firstPage)
        m_spinner->hide();
    m_isLoadingMore = false;
    Q_EMIT pageApplied();
}

// Starts over from the newest day. The flags must be reset before loadNextPage(), which would
// otherwise return at once, and the model cleared before it, so that the load counts as the first
// and shows the spinner.
void PulseToolViewController::reload()
{
    ++*m_generation;
    m_loadedRowCount = 0;
    m_allRowsLoaded = false;
    m_isLoadingMore = false;
    m_model->clear();
    loadNextPage();
}

void PulseToolViewController::scrollViewDidScroll()
{
    if (m_allRowsLoaded || m_isLoadingMore)
        return;
    QScrollBar *bar = m_table->verticalScrollBar();
    // The bar's maximum plus its page step is the full content height. With 5200 of content in a
    // viewport of 600 the maximum is 4600; the next page is asked for from a value of 4400 on, as
    // 4400 + 600 + 200 reaches 5200.
    const int contentHeight = bar->maximum() + bar->pageStep();
    const int visibleBottom = bar->value() + m_table->viewport()->height();
    if (contentHeight <= visibleBottom + scrollTriggerDistance)
        loadNextPage();
}

void PulseToolViewController::openSelectedEntry()
{
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    // Clearing lets the same row be chosen again later. It raises selectionChanged once more, and
    // that nested call ends at the empty check above; the row number is therefore read first.
    m_table->selectionModel()->clearSelection();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const PulseTableItem &item = m_model->item(row);
    if (item.isEntry())
        Q_EMIT restoreAndNavigateToChat(item.entry.chatId);
}

void PulseToolViewController::observeChatNotifications()
{
    NotificationCenter &center = NotificationCenter::shared();
    const QPointer<PulseToolViewController> self(this);
    // Turns a member function into an observer that runs only if the controller still exists and
    // the notification carries a usable chat id.
    const auto forChat = [self](void (PulseToolViewController::*handler)(const QUuid &)) {
        return [self, handler](const QString &, const QVariantMap &userInfo) {
            const auto chatId = chatIdOf(userInfo);
            if (self && chatId)
                (self.data()->*handler)(*chatId);
        };
    };
    // Activity and session changes need no store read, since status() gets the running state from
    // the session manager when the row is painted.
    m_observers.push_back(center.addObserver(QString::fromLatin1(SessionManager::chatActivityStateDidChange),
                                             this, [self](const QString &, const QVariantMap &userInfo) {
                                                 const auto chatId = chatIdOf(userInfo);
                                                 if (self && chatId)
                                                     self->m_model->reloadRows(*chatId);
                                             }));
    m_observers.push_back(center.addObserver(QString::fromLatin1(SessionManager::chatSessionDidChange), this,
                                             [self](const QString &, const QVariantMap &userInfo) {
                                                 const auto chatId = chatIdOf(userInfo);
                                                 if (self && chatId)
                                                     self->m_model->reloadRows(*chatId);
                                             }));
    // The payload is ignored: the states of all loaded chats are read again.
    m_observers.push_back(center.addObserver(QString::fromLatin1(SessionManager::chatArchiveStateDidChange),
                                             this, [self](const QString &, const QVariantMap &) {
                                                 if (self)
                                                     self->refreshArchiveStates();
                                             }));
    m_observers.push_back(center.addObserver(QString::fromLatin1(SessionManager::chatDidRename), this,
                                             forChat(&PulseToolViewController::refreshChatName)));
    m_observers.push_back(center.addObserver(QString::fromLatin1(SessionManager::chatActivityDaysDidBackfill),
                                             this, [self](const QString &, const QVariantMap &) {
                                                 if (self)
                                                     self->reload();
                                             }));
}

// Besides dropping the observers and the tick, raises the generation so that a page still being
// read is not applied to a hidden feed.
void PulseToolViewController::stopObserving()
{
    m_observers.clear();
    ++*m_generation;
    m_runningTick.stop();
}

// Qt marks a hide event as spontaneous when it comes from the window system, and not when the
// application hides the widget or its parent.
void PulseToolViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window still shows the feed; another content replacing it ends the observing.
    if (!event->spontaneous())
        stopObserving();
}

void PulseToolViewController::refreshArchiveStates()
{
    const QList<QUuid> ids = m_model->loadedChatIds();
    if (ids.isEmpty())
        return;
    runArchiveRefresh(ids);
}

// Takes the ids by value, as the list must outlive the suspension. There is no generation check,
// because the states are keyed by chat and do not depend on offsets or on which pages are loaded.
QCoro::Task<> PulseToolViewController::runArchiveRefresh(QList<QUuid> chatIds)
{
    QPointer<PulseToolViewController> self(this);
    auto job
        = [container = m_container, chatIds]() { return pulse::fetchArchiveStates(*container, chatIds); };
    auto task = m_worker->run(std::move(job));
    QHash<QUuid, bool> states = co_await std::move(task);
    if (!self)
        co_return;
    m_model->applyArchiveStates(states);
}

void PulseToolViewController::refreshChatName(const QUuid &chatId)
{
    // Spares a store read for chats that are not in the list.
    if (!m_model->hasChat(chatId))
        return;
    runRename(chatId);
}

// The id is copied because the observer's own id is gone once this first suspends. A chat that the
// store no longer finds gives no names, and its rows keep the old ones.
QCoro::Task<> PulseToolViewController::runRename(QUuid chatId)
{
    QPointer<PulseToolViewController> self(this);
    auto job = [container = m_container, chatId]() { return pulse::fetchChatNames(*container, chatId); };
    auto task = m_worker->run(std::move(job));
    std::optional<pulse::ChatNames> names = co_await std::move(task);
    if (!self || !names)
        co_return;
    m_model->applyRename(chatId, names->chatName, names->workspaceName);
}

// Drives the spinner's animation: paintSpinner() derives its angle from the clock, so a repaint is
// all that a step needs.
void PulseToolViewController::tickRunning()
{
    if (!isVisible() || m_model->rowCount() == 0)
        return;
    // Only the rows on screen are asked; the spinner turns while one of them runs.
    const QRect visible = m_table->viewport()->rect();
    const QModelIndex first = m_table->indexAt(visible.topLeft());
    if (!first.isValid())
        return;
    for (int row = first.row(); row < m_model->rowCount(); ++row) {
        const QRect rect = m_table->visualRect(m_model->index(row));
        // Rows run from top to bottom, so the first one that starts below the viewport ends the
        // search; the cost depends on the rows on screen, not on those loaded.
        if (rect.top() > visible.bottom())
            break;
        const PulseTableItem &item = m_model->item(row);
        if (item.isEntry() && status(item.entry) == PulseChatStatus::running) {
            // One repaint covers every visible spinner, so the first running row settles it.
            m_table->viewport()->update();
            return;
        }
    }
}

} // namespace corvane
