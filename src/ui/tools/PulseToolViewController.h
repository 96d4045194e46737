#pragma once

#include "platform/NotificationCenter.h"
#include "ui/tools/PulseFeed.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>

namespace corvane {

class Clock;
class SerialExecutor;
class ToolPageHeader;
class WindowStateModel;
namespace design {
class ProgressSpinner;
}
namespace store {
class ModelContainer;
}

// Paints the feed's rows: a section title, or an entry (status icon, profile dot, chat and
// workspace names, the day), at most 800 points wide and centred.
class PulseEntryRowView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using StatusFunction = std::function<PulseChatStatus(const PulseEntry &)>;
    using CalendarFunction = std::function<PulseCalendar()>;

    PulseEntryRowView(StatusFunction status, CalendarFunction calendar, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The part of a row's width its content uses.
    static QRect contentRect(const QRect &row);

private:
    StatusFunction m_status;
    CalendarFunction m_calendar;
};

// The activity feed: one row per chat and day of activity, newest first, under "Today",
// "Yesterday", "This Week", "Last Week" and one title per month. Pages of 100 days are read on a
// worker and appended; the next page loads near the end of the list. While shown it follows
// session, archive and name changes of the loaded chats.
class PulseToolViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int pageSize = 100;
    static constexpr int scrollTriggerDistance = 200;
    static constexpr int entryRowHeight = 52;
    static constexpr int sectionRowHeight = 32;
    static constexpr int maxCellWidth = 800;

    PulseToolViewController(std::shared_ptr<store::ModelContainer> container, WindowStateModel *windowState,
                            QWidget *parent = nullptr);
    ~PulseToolViewController() override;

    // Today and the week for the sections and dates (tests fix them); none: the clock and locale.
    void setCalendar(std::optional<PulseCalendar> calendar);
    void setClock(Clock *clock);
    PulseCalendar calendar() const;

    PulseFeedModel *model() const { return m_model; }
    QListView *tableView() const { return m_table; }
    ToolPageHeader *header() const { return m_header; }
    design::ProgressSpinner *loadingSpinner() const { return m_spinner; }
    int loadedRowCount() const { return m_loadedRowCount; }
    bool allRowsLoaded() const { return m_allRowsLoaded; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isObserving() const { return !m_observers.empty(); }
    PulseChatStatus status(const PulseEntry &entry) const;

    void reload();
    void loadNextPage();

Q_SIGNALS:
    void toggleSidebar();
    // Kept for the host; no control of the feed emits it.
    void close();
    void restoreAndNavigateToChat(const QUuid &chatId);
    // A page landed (tests wait for it).
    void pageApplied();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> runPage(int offset, bool firstPage, quint64 generation);
    QCoro::Task<> runArchiveRefresh(QList<QUuid> chatIds);
    QCoro::Task<> runRename(QUuid chatId);
    void scrollViewDidScroll();
    void openSelectedEntry();
    void observeChatNotifications();
    void stopObserving();
    void refreshArchiveStates();
    void refreshChatName(const QUuid &chatId);
    void tickRunning();

    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<SerialExecutor> m_worker;
    std::shared_ptr<std::atomic<quint64>> m_generation;
    Clock *m_clock;
    std::optional<PulseCalendar> m_fixedCalendar;
    ToolPageHeader *m_header;
    QListView *m_table;
    PulseFeedModel *m_model;
    design::ProgressSpinner *m_spinner;
    QTimer m_runningTick;
    std::vector<ObserverToken> m_observers;
    int m_loadedRowCount = 0;
    bool m_allRowsLoaded = false;
    bool m_isLoadingMore = false;
};

} // namespace corvane
