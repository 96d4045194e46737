/*
 * Finds archived workspaces and chats whose retention period has passed and deletes them
 * permanently. A one-shot timer, then a repeating one, and the retention-changed notification all
 * lead to the same sweep coroutine, which a running flag limits to one at a time. Each sweep first
 * dates archived records that have no archive date, then selects expired workspaces and deletes
 * them, then does the same for chats. Stamping and selection run on worker threads and pass back
 * only counts and ids, while the deletions are awaited one by one by the sweep. The container has
 * to be given through start() first, because a sweep without one ends at once.
 */
#include "services/ArchiveCleanupService.h"

#include "platform/Failure.h"
#include "model/ArchiveStatus.h"
#include "model/Chat.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/store/ModelContainer.h"

#include <QDebug>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace corvane {

namespace {

const QString kArchived = QStringLiteral("archived");

// Holds the instance put in place by setShared(), without owning it. Null means that shared() uses
// its own static object.
ArchiveCleanupService *&currentInstance()
{
    static ArchiveCleanupService *current = nullptr;
    return current;
}

void log(const QString &line)
{
    qInfo().noquote() << line;
}

// Thirty days give 30 * 86400 = 2592000 seconds. "never" gives 0, which would put the cutoff at
// the present moment, so the sweep tests for "never" before calling this.
qint64 retentionSeconds(AppSettings::ArchiveRetention retention)
{
    return qint64(rawValue(retention)) * 86400;
}

// Fallback for a kind of record with no installed deletion. It looks the record up again by id, so
// one that has gone since the selection is passed over. The container is taken by value, which
// keeps the store alive for as long as the coroutine exists.
template<class T> QCoro::Task<> deleteInMainContext(QUuid id, ArchiveCleanupService::Container container)
{
    auto &context = container->mainContext();
    try {
        if (auto record = context.fetchFirst(T::Keys::id == id)) {
            context.remove(record);
            context.save();
        }
    } catch (const std::exception &error) {
        logFailure("ArchiveCleanup", QStringLiteral("The sweep"), error);
        // Nothing to report: the next sweep tries again.
    }
    co_return;
}

} // namespace

ArchiveCleanupService::ArchiveCleanupService(Clock *clock, NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_center(center)
{
}

ArchiveCleanupService::~ArchiveCleanupService() = default;

ArchiveCleanupService &ArchiveCleanupService::shared()
{
    if (currentInstance())
        return *currentInstance();
    static ArchiveCleanupService instance;
    return instance;
}

void ArchiveCleanupService::setShared(ArchiveCleanupService *service)
{
    // Ownership stays with the caller, so the object must outlive its time as the shared one.
    currentInstance() = service;
}

Clock &ArchiveCleanupService::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

QString ArchiveCleanupService::label(AppSettings::ArchiveRetention retention)
{
    switch (retention) {
    case AppSettings::ArchiveRetention::never:
        return QStringLiteral("Never");
    case AppSettings::ArchiveRetention::thirtyDays:
        return QStringLiteral("After 30 days");
    case AppSettings::ArchiveRetention::sixtyDays:
        return QStringLiteral("After 60 days");
    case AppSettings::ArchiveRetention::ninetyDays:
        return QStringLiteral("After 90 days");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so the compiler
    // can warn when a new case is not handled.
    return QString();
}

void ArchiveCleanupService::start(Container container)
{
    // Stored before the observer and the timer are set up, so that a sweep started by either finds
    // a container.
    m_container = std::move(container);
    NotificationCenter &center = m_center ? *m_center : NotificationCenter::shared();
    QPointer<ArchiveCleanupService> self(this);
    m_settingsObserver
        = center.addObserver(settingsNotifications::archiveRetentionChanged, this, [self](auto &&, auto &&) {
              log(QStringLiteral("[ArchiveCleanup] retention changed — scheduling immediate run"));
              if (self)
                  self->runNow();
          });
    scheduleTimer();
    log(QStringLiteral("[ArchiveCleanup] started — first run in %1s, then every %2h")
            .arg(qint64(initialDelay))
            .arg(qint64(interval / 3600)));
}

// Queues the start instead of sweeping inside the caller. A settings setter that posts the
// notification therefore returns before the sweep reads the retention values.
void ArchiveCleanupService::runNow()
{
    QPointer<ArchiveCleanupService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->startSweepTask();
        },
        Qt::QueuedConnection);
}

void ArchiveCleanupService::startSweepTask()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its end
    // without its handle.
    runSweep();
}

void ArchiveCleanupService::scheduleTimer()
{
    m_timer.reset();
    QPointer<ArchiveCleanupService> self(this);
    // The first sweep after the initial delay, then the daily period counted from that one.
    m_timer = clock().schedule(qint64(initialDelay * 1000), this, [self] {
        if (!self)
            return;
        // The repeating timer is armed before the sweep begins, so a long sweep does not shift the
        // period. With the first sweep 30 s after the start, the second is due at 86430 s.
        self->m_timer = self->clock().schedule(
            qint64(interval * 1000), self,
            [self] {
                if (self)
                    self->startSweepTask();
            },
            true);
        self->startSweepTask();
    });
}

QCoro::Task<> ArchiveCleanupService::runSweep()
{
    if (!m_container) {
        log(QStringLiteral("[ArchiveCleanup] skipping run — no model container yet"));
        co_return;
    }
    // The sweep suspends at every co_await, and the event loop can deliver another timer tick or
    // queued run meanwhile. This flag turns such a run away instead of letting two sweeps delete
    // the same records.
    if (m_isRunning) {
        log(QStringLiteral("[ArchiveCleanup] skipping run — previous sweep still in flight"));
        co_return;
    }
    m_isRunning = true;
    QPointer<ArchiveCleanupService> self(this);
    const Container container = m_container;
    // Copied, like the two retention values below, so the whole sweep works with one set of
    // choices. Changes made while it is suspended count from the next sweep.
    const Deletions deletions = m_deletions;
    AppSettings &settings = AppSettings::shared();
    const auto chatRetention = settings.archivedChatRetention();
    const auto workspaceRetention = settings.archivedWorkspaceRetention();
    log(QStringLiteral("[ArchiveCleanup] sweep starting — chats: %1, workspaces: %2")
            .arg(label(chatRetention), label(workspaceRetention)));

    // Stamping comes before selection and happens even when both retentions are "never". A record
    // stamped now is later than any cutoff, so it gets its full retention period from this sweep
    // on.
    const QDateTime now = clock().now();
    QFuture<int> backfill
        = QtConcurrent::run([container, now] { return backfillArchiveDates(container, now); });
    const int backfilled = co_await backfill;

    int workspaces = 0;
    if (workspaceRetention != AppSettings::ArchiveRetention::never) {
        // With 30 days and a clock at 31 March 12:00 UTC, the cutoff is 1 March 12:00 UTC, and
        // workspaces archived before that moment are selected.
        const QDateTime cutoff = clock().now().addSecs(-retentionSeconds(workspaceRetention));
        QFuture<QList<QUuid>> select
            = QtConcurrent::run([container, cutoff] { return expiredWorkspaceIds(cutoff, container); });
        const QList<QUuid> ids = co_await select;
        workspaces = int(ids.size());
        for (const QUuid &id : ids) {
            // An unset std::function tests false and selects the plain record removal. Awaiting
            // inside the loop lets each deletion finish before the next one begins.
            auto task = deletions.deleteWorkspacePermanently
                ? deletions.deleteWorkspacePermanently(id, container)
                : deleteInMainContext<Workspace>(id, container);
            co_await std::move(task);
        }
    }
    int chats = 0;
    if (chatRetention != AppSettings::ArchiveRetention::never) {
        const QDateTime cutoff = clock().now().addSecs(-retentionSeconds(chatRetention));
        QFuture<QList<QUuid>> select
            = QtConcurrent::run([container, cutoff] { return expiredChatIds(cutoff, container); });
        const QList<QUuid> ids = co_await select;
        chats = int(ids.size());
        for (const QUuid &id : ids) {
            auto task = deletions.deleteChatPermanently ? deletions.deleteChatPermanently(id, container)
                                                        : deleteInMainContext<Chat>(id, container);
            co_await std::move(task);
        }
    }
    log(QStringLiteral("[ArchiveCleanup] sweep finished — deleted %1 chats, %2 workspaces (backfilled %3)")
            .arg(chats)
            .arg(workspaces)
            .arg(backfilled));
    // The service may have been destroyed while the coroutine was suspended. The flag is cleared
    // before the signal, so a slot that starts another sweep is not turned away.
    if (self) {
        self->m_isRunning = false;
        Q_EMIT self->sweepFinished(chats, workspaces, backfilled);
    }
}

// Chats and workspaces have separate try blocks, so a failed fetch of one kind does not keep the
// other from being stamped. One save then writes both, and it is left out when nothing was
// stamped.
int ArchiveCleanupService::backfillArchiveDates(const Container &container, const QDateTime &now)
{
    auto context = container->newContext();
    int count = 0;
    try {
        for (const auto &chat : context->fetch(store::FetchDescriptor<Chat>(
                 Chat::Keys::statusRaw == kArchived && Chat::Keys::archivedAt == std::nullopt))) {
            chat->setArchivedAt(now);
            ++count;
        }
    } catch (const std::exception &error) {
        logFailure("ArchiveCleanup", QStringLiteral("Stamping archived chats"), error);
    }
    try {
        for (const auto &workspace : context->fetch(store::FetchDescriptor<Workspace>(
                 Workspace::Keys::statusRaw == kArchived && Workspace::Keys::archivedAt == std::nullopt))) {
            workspace->setArchivedAt(now);
            ++count;
        }
    } catch (const std::exception &error) {
        logFailure("ArchiveCleanup", QStringLiteral("Stamping archived workspaces"), error);
    }
    if (count > 0) {
        try {
            context->save();
        } catch (const std::exception &error) {
            logFailure("ArchiveCleanup", QStringLiteral("Saving the archive stamps"), error);
        }
    }
    return count;
}

// Returns ids, not records, because the records belong to the context created here, which ends
// with the call. The comparison is strict, so a workspace archived exactly at the cutoff stays. A
// failed fetch yields an empty list, and nothing is deleted in that round.
QList<QUuid> ArchiveCleanupService::expiredWorkspaceIds(const QDateTime &cutoff, const Container &container)
{
    auto context = container->newContext();
    QList<QUuid> ids;
    try {
        for (const auto &workspace : context->fetch(store::FetchDescriptor<Workspace>(
                 Workspace::Keys::statusRaw == kArchived && Workspace::Keys::archivedAt.isNotNull()
                 && Workspace::Keys::archivedAt < cutoff)))
            ids << workspace->id();
    } catch (const std::exception &) {
        return {};
    }
    return ids;
}

QList<QUuid> ArchiveCleanupService::expiredChatIds(const QDateTime &cutoff, const Container &container)
{
    auto context = container->newContext();
    QList<QUuid> ids;
    try {
        for (const auto &chat : context->fetch(store::FetchDescriptor<Chat>(
                 Chat::Keys::statusRaw == kArchived && Chat::Keys::archivedAt.isNotNull()
                 && Chat::Keys::archivedAt < cutoff))) {
            // A chat of an archived workspace goes only with its workspace.
            const auto workspace = chat->workspace();
            // A chat without a workspace passes this test and is judged by its own date alone.
            if (workspace && isArchivedRaw(workspace->statusRaw()))
                continue;
            ids << chat->id();
        }
    } catch (const std::exception &) {
        // Ids gathered before the failure are dropped as well, so a partial selection is never
        // acted on.
        return {};
    }
    return ids;
}

} // namespace corvane
