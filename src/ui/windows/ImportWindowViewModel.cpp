/*
 * Holds the state of the import window and works out what it shows: the loaded sessions, filters,
 * selection, import progress and error. Loading and importing are coroutines that wait for
 * ImportService and then write their outcome into the observed fields. The filtered list, the date
 * groups and the model names are not stored but computed from those fields on each call. All date
 * decisions go through DateBounds, which compares instants in milliseconds against limits taken
 * from a single "now".
 */
#include "ui/windows/ImportWindowViewModel.h"

#include "platform/Clock.h"
#include "platform/store/ModelContainer.h"
#include "session/ImportService.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

QString rawValue(DateGroup group)
{
    switch (group) {
    case DateGroup::today:
        return QStringLiteral("Today");
    case DateGroup::yesterday:
        return QStringLiteral("Yesterday");
    case DateGroup::thisWeek:
        return QStringLiteral("This Week");
    case DateGroup::thisMonth:
        return QStringLiteral("This Month");
    // "Older" is returned below the switch, so the function has a return value on each path.
    case DateGroup::older:
        break;
    }
    return QStringLiteral("Older");
}

QString rawValue(DateFilter filter)
{
    switch (filter) {
    case DateFilter::all:
        break;
    case DateFilter::today:
        return QStringLiteral("Today");
    case DateFilter::thisWeek:
        return QStringLiteral("This Week");
    case DateFilter::thisMonth:
        return QStringLiteral("This Month");
    }
    return QStringLiteral("All");
}

// The order is the one the groups appear in. groupedSessions() also sizes its buckets by this list
// and indexes them by enum value, so a new group must be added here too and the values must run
// from 0 without gaps.
const std::vector<DateGroup> &allDateGroups()
{
    static const std::vector<DateGroup> groups { DateGroup::today, DateGroup::yesterday, DateGroup::thisWeek,
                                                 DateGroup::thisMonth, DateGroup::older };
    return groups;
}

const std::vector<DateFilter> &allDateFilters()
{
    static const std::vector<DateFilter> filters { DateFilter::all, DateFilter::today, DateFilter::thisWeek,
                                                   DateFilter::thisMonth };
    return filters;
}

namespace {

// The rolling periods end now; a date that cannot be formed leaves now itself as the cut-off.
QDateTime weekCutoff(const QDateTime &now)
{
    // Seven days back at the same time of day: on a Wednesday at 15:00 the cut-off is the
    // Wednesday before at 15:00, not midnight.
    const QDateTime cutoff = now.toLocalTime().addDays(-7);
    return cutoff.isValid() ? cutoff : now;
}

QDateTime monthCutoff(const QDateTime &now)
{
    // Qt shortens the day where the earlier month lacks it: 31 March gives the last day of
    // February.
    const QDateTime cutoff = now.toLocalTime().addMonths(-1);
    return cutoff.isValid() ? cutoff : now;
}

// The day and the cut-offs of one "now", worked out once: a conversion to local time reads the
// time zone, which a list of thousands of sessions must not do several times per row.
struct DateBounds {
    // Must stay the first member: members are initialised in declaration order and the midnights
    // below are computed from it.
    QDate today;
    qint64 yesterdayMs; // local midnights, as instants
    qint64 todayMs;
    qint64 tomorrowMs;
    qint64 weekMs;
    qint64 monthMs;

    explicit DateBounds(const QDateTime &now)
        : today(now.toLocalTime().date())
        , yesterdayMs(today.addDays(-1).startOfDay().toMSecsSinceEpoch())
        , todayMs(today.startOfDay().toMSecsSinceEpoch())
        , tomorrowMs(today.addDays(1).startOfDay().toMSecsSinceEpoch())
        , weekMs(weekCutoff(now).toMSecsSinceEpoch())
        , monthMs(monthCutoff(now).toMSecsSinceEpoch())
    {
    }

    // The upper limit is excluded, so the next midnight already counts as tomorrow.
    bool isToday(qint64 ms) const { return ms >= todayMs && ms < tomorrowMs; }

    // The ranges overlap, so the narrowest is tested first; yesterday also lies within the last
    // seven days. With now at Wednesday 15:00, Monday 10:00 falls in "This Week", and the
    // Wednesday before at 14:00, an hour past the cut-off, in "This Month". A date after today
    // fails the first two tests and lands in "This Week".
    DateGroup groupOf(const QDateTime &date) const
    {
        const qint64 ms = date.toMSecsSinceEpoch();
        if (isToday(ms))
            return DateGroup::today;
        if (ms >= yesterdayMs && ms < todayMs)
            return DateGroup::yesterday;
        if (ms >= weekMs)
            return DateGroup::thisWeek;
        if (ms >= monthMs)
            return DateGroup::thisMonth;
        return DateGroup::older;
    }
};

} // namespace

// Works out the limits anew on each call. For a whole list, make one DateBounds and reuse it, as
// the methods below do.
DateGroup dateGroup(const QDateTime &date, const QDateTime &now)
{
    return DateBounds(now).groupOf(date);
}

ImportWindowViewModel::ImportWindowViewModel(QUuid projectId, QString projectPath,
                                             std::shared_ptr<store::ModelContainer> container,
                                             QObject *parent)
    : QObject(parent)
    , m_projectId(projectId)
    , m_projectPath(std::move(projectPath))
    , m_container(std::move(container))
    , m_clock(&Clock::system())
{
    // Registration lets Qt carry these types in queued signals.
    qRegisterMetaType<ImportWindowResult>();
    qRegisterMetaType<ImportableSession>();
}

ImportWindowViewModel::~ImportWindowViewModel() = default;

// Null brings back the system clock. Another clock is not owned and must live as long as it is in
// use here.
void ImportWindowViewModel::setClock(Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
}

QDateTime ImportWindowViewModel::now() const
{
    return m_clock->now();
}

void ImportWindowViewModel::toggleSelection(const QString &id)
{
    m_selectedIds.edit([&id](QSet<QString> &ids) {
        // remove() returns false when the id was not in the set, and then it is added.
        if (!ids.remove(id))
            ids.insert(id);
        return true;
    });
}

// Starts a listing on each call, without checking for one already running; the content view sees
// to it that showing the window asks only once.
void ImportWindowViewModel::loadSessions()
{
    runLoad();
}

QCoro::Task<> ImportWindowViewModel::runLoad()
{
    QPointer<ImportWindowViewModel> self(this);
    auto listing = ImportService::shared().listSessionsInBackground(m_projectPath, m_container);
    QList<ImportableSession> sessions = co_await std::move(listing);
    // The model may have been destroyed during the wait, so no member is touched before this test.
    if (!self)
        co_return;
    setSessions(std::move(sessions));
}

void ImportWindowViewModel::setSessions(QList<ImportableSession> sessions)
{
    // The sessions go in before the loading flag drops. The other way round, an observer could see
    // a finished load with no sessions and show the empty page for a moment.
    m_sessions.set(std::move(sessions));
    m_isLoading.set(false);
}

// Sets only what is displayed; it starts no import and stops none.
void ImportWindowViewModel::showImportState(bool importing, std::optional<ImportProgress> progress)
{
    m_isImporting.set(importing);
    m_importProgress.set(progress);
}

// Keeps the sessions that pass the search, the date and the model test, in their loaded order.
QList<ImportableSession> ImportWindowViewModel::filteredSessions() const
{
    const QString &search = m_searchText.get();
    const DateFilter filter = m_dateFilter.get();
    const std::optional<QString> &model = m_modelFilter.get();
    // One set of limits for the whole pass, so all sessions are measured against the same moment.
    const DateBounds bounds(now());
    QList<ImportableSession> kept;
    for (const ImportableSession &session : m_sessions.get()) {
        // Only the first prompt is searched, ignoring case. An empty search lets everything pass.
        if (!search.isEmpty() && !session.firstPrompt.contains(search, Qt::CaseInsensitive))
            continue;
        // Inside this switch "continue" belongs to the surrounding loop and drops the session,
        // while "break" goes on to the model test.
        switch (filter) {
        case DateFilter::all:
            break;
        case DateFilter::today:
            if (!bounds.isToday(session.modified.toMSecsSinceEpoch()))
                continue;
            break;
        case DateFilter::thisWeek:
            // The filter is wider than the group of the same name: it covers today and yesterday
            // too.
            if (session.modified.toMSecsSinceEpoch() < bounds.weekMs)
                continue;
            break;
        case DateFilter::thisMonth:
            if (session.modified.toMSecsSinceEpoch() < bounds.monthMs)
                continue;
            break;
        }
        // Compares optionals, so a session without a model is dropped as soon as a model filter is
        // set.
        if (model && session.model != model)
            continue;
        kept.append(session);
    }
    return kept;
}

// Distributes the filtered sessions over one bucket per group, keeping their order, then returns
// the non-empty buckets in display order. Sessions from today and last year alone give two groups,
// "Today" and "Older".
std::vector<std::pair<DateGroup, QList<ImportableSession>>> ImportWindowViewModel::groupedSessions() const
{
    const DateBounds bounds(now());
    std::vector<QList<ImportableSession>> buckets(allDateGroups().size());
    for (const ImportableSession &session : filteredSessions())
        buckets[size_t(bounds.groupOf(session.modified))].append(session);
    std::vector<std::pair<DateGroup, QList<ImportableSession>>> groups;
    for (DateGroup group : allDateGroups()) {
        if (!buckets[size_t(group)].isEmpty())
            groups.emplace_back(group, std::move(buckets[size_t(group)]));
    }
    return groups;
}

// Reads all sessions, not the filtered ones, so choosing a model does not remove the others from
// the picker.
QStringList ImportWindowViewModel::availableModels() const
{
    QStringList models;
    for (const ImportableSession &session : m_sessions.get()) {
        if (session.model && !models.contains(*session.model))
            models.append(*session.model);
    }
    std::sort(models.begin(), models.end());
    return models;
}

// Replaces the selection with the ids that pass the filters; an id selected earlier but now
// filtered out is dropped.
void ImportWindowViewModel::selectAll()
{
    QSet<QString> ids;
    for (const ImportableSession &session : filteredSessions())
        ids.insert(session.id);
    m_selectedIds.set(std::move(ids));
}

void ImportWindowViewModel::deselectAll()
{
    m_selectedIds.set({});
}

QString ImportWindowViewModel::failureText(int count)
{
    return QStringLiteral("Failed to import %1 session(s)").arg(count);
}

void ImportWindowViewModel::importSelected()
{
    QList<ImportableSession> chosen;
    // Walks the sessions rather than the id set, which has no order, so the import keeps the
    // list's order. Ids that match no session are ignored.
    for (const ImportableSession &session : m_sessions.peek()) {
        if (m_selectedIds.peek().contains(session.id))
            chosen.append(session);
    }
    // Leaves the state untouched, including an error still on display.
    if (chosen.isEmpty())
        return;
    // Set before the coroutine starts, so the import button can go off without waiting for the
    // first progress report.
    m_isImporting.set(true);
    m_errorMessage.set(std::nullopt);
    runImport(std::move(chosen));
}

QCoro::Task<> ImportWindowViewModel::runImport(QList<ImportableSession> sessions)
{
    QPointer<ImportWindowViewModel> self(this);
    // The service may still report progress when the model is gone, hence the guarded pointer in
    // the callback.
    auto progress = [self](int current, int total) {
        if (self)
            self->m_importProgress.set(ImportProgress { current, total });
    };
    auto task = ImportService::shared().importSessionsInBackground(std::move(sessions), m_projectId,
                                                                   m_container, {}, std::move(progress));
    const ImportService::BackgroundOutcome outcome = co_await std::move(task);
    if (!self)
        co_return;
    // Cleared before the early return below, so the window leaves its importing state when nothing
    // was created as well.
    m_isImporting.set(false);
    m_importProgress.set(std::nullopt);
    if (!outcome.errors.empty())
        m_errorMessage.set(failureText(int(outcome.errors.size())));
    // Without a workspace no signal is sent, and so the window stays open with the error. When
    // some sessions fail and others succeed, the error is set and the signal still follows, with
    // the number of failures.
    if (outcome.workspaceIds.empty())
        co_return;
    ImportWindowResult result;
    result.workspaceIds = outcome.workspaceIds;
    result.failures = int(outcome.errors.size());
    result.notices = outcome.notices;
    emit onImport(result);
}

} // namespace corvane
