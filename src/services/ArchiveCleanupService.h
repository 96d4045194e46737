#pragma once

#include "platform/NotificationCenter.h"
#include "services/AppSettings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace corvane {

class Clock;
class TimerHandle;
namespace store {
class ModelContainer;
}

// Deletes archived workspaces and chats for good once they have been archived longer than the
// retention settings allow: 30 s after start, then every 24 h, and when a retention setting
// changes. The reads run on a worker thread with a context of their own; the deletions go through
// the permanent deletions, which tear down sessions, terminals, monitors and worktrees.
class ArchiveCleanupService : public QObject
{
    Q_OBJECT
public:
    using Container = std::shared_ptr<store::ModelContainer>;
    using Deletion = std::function<QCoro::Task<>(QUuid id, Container container)>;
    // The permanent deletions live in the git subsystem, above this one; the shell installs them.
    // Unset, a deletion only removes the record through the main context.
    struct Deletions {
        Deletion deleteWorkspacePermanently;
        Deletion deleteChatPermanently;
    };

    static constexpr double initialDelay = 30.0;
    static constexpr double interval = 86400.0;

    explicit ArchiveCleanupService(Clock *clock = nullptr, NotificationCenter *center = nullptr,
                                   QObject *parent = nullptr);
    ~ArchiveCleanupService() override;

    static ArchiveCleanupService &shared();
    static void setShared(ArchiveCleanupService *service);

    void setDeletions(Deletions deletions) { m_deletions = std::move(deletions); }

    void start(Container container);
    void runNow();
    void scheduleTimer();
    QCoro::Task<> runSweep();
    bool isRunning() const { return m_isRunning; }

    // Blocking store work: run off the main thread (the sweep does).
    static int backfillArchiveDates(const Container &container, const QDateTime &now);
    static QList<QUuid> expiredWorkspaceIds(const QDateTime &cutoff, const Container &container);
    static QList<QUuid> expiredChatIds(const QDateTime &cutoff, const Container &container);
    static QString label(AppSettings::ArchiveRetention retention);

Q_SIGNALS:
    void sweepFinished(int chats, int workspaces, int backfilled);

private:
    Clock &clock() const;
    void startSweepTask();

    Clock *m_clock;
    NotificationCenter *m_center;
    Container m_container;
    std::unique_ptr<TimerHandle> m_timer;
    ObserverToken m_settingsObserver;
    bool m_isRunning = false;
    Deletions m_deletions;
};

} // namespace corvane
