/*
 * Exercises the service that deletes archived workspaces and chats once their retention period has
 * passed. Tests put rows with chosen archive dates into a model container, set the periods through
 * the shared settings, and let a sweep run directly, by a settings change or by moving a manual
 * clock. The results are read from the recording deletion callbacks, from the log, from the
 * finished signal or from a fresh context. The shared settings must be installed before a service
 * sweeps and withdrawn before they are freed.
 */
#include "ServicesTestSupport.h"

#include "model/Chat.h"
#include "model/Workspace.h"
#include "platform/Coro.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "services/ArchiveCleanupService.h"

#include <QSignalSpy>

#include <qcoro/qcorotimer.h>

using namespace corvane;
using store::Ref;
using Retention = AppSettings::ArchiveRetention;

// Holds a private settings object and notification center for each test, plus helpers that insert
// saved rows with a chosen status and archive date.
class ArchiveCleanupServiceTest : public test::ServicesTest
{
protected:
    void SetUp() override
    {
        test::ServicesTest::SetUp();
        m_defaults = std::make_unique<UserDefaults>(tempPath("defaults.json"));
        m_settings = std::make_unique<AppSettings>(*m_defaults, m_center);
        // The service is constructed with a clock and a center but no settings, so the retention
        // periods reach it through the shared instance.
        AppSettings::setShared(m_settings.get());
    }
    void TearDown() override
    {
        // The shared pointer is cleared before its target is destroyed, so nothing can reach freed
        // settings during the rest of the teardown.
        AppSettings::setShared(nullptr);
        m_settings.reset();
        test::ServicesTest::TearDown();
    }

    std::shared_ptr<store::ModelContainer> sharedContainer()
    {
        // Called before m_container is read, with its result dropped: the service and the
        // selection functions take the shared pointer, not a reference.
        container();
        return m_container;
    }
    Ref<Workspace> addWorkspace(const char *status, std::optional<QDateTime> archivedAt)
    {
        auto w
            = store::make<Workspace>(QUuid::createUuid(), "w", m_clock.now(), m_clock.now(), 0,
                                     WorkspacePlanStatus {}, std::nullopt, false, std::nullopt, std::nullopt);
        // A null status leaves the row with the one it was created with, which is how a chat that
        // is not archived is made below.
        if (status)
            w->setStatusRaw(QString::fromUtf8(status));
        w->setArchivedAt(archivedAt);
        context().insert(w);
        // Saved at once, because the tests read rows back through other contexts, which see only
        // what has reached the store.
        context().save();
        return w;
    }
    Ref<Chat> addChat(const char *status, std::optional<QDateTime> archivedAt,
                      const Ref<Workspace> &workspace = nullptr)
    {
        auto c = store::make<Chat>(QUuid::createUuid(), "c", m_clock.now(), 0, std::nullopt, std::nullopt,
                                   false, std::nullopt, std::nullopt);
        if (status)
            c->setStatusRaw(QString::fromUtf8(status));
        c->setArchivedAt(archivedAt);
        context().insert(c);
        // The workspace is linked after the chat has been inserted into the context; without a
        // workspace the chat stays loose.
        if (workspace)
            c->setWorkspace(workspace);
        context().save();
        return c;
    }
    // Thirty days are 2,592,000,000 ms, more than a 32-bit int can hold. The product is computed
    // as a double, which also allows fractions of a day, and is then cast to 64 bits.
    QDateTime daysAgo(double days) { return m_clock.now().addMSecs(-qint64(days * 86400'000)); }

    NotificationCenter m_center;
    std::unique_ptr<UserDefaults> m_defaults;
    // Refers to the defaults and the center declared above it, so it must not outlive them.
    std::unique_ptr<AppSettings> m_settings;
};

TEST_F(ArchiveCleanupServiceTest, SelectionKeepsTheCutoffAndChatsOfArchivedWorkspaces)
{
    const QDateTime cutoff = daysAgo(30);
    // One millisecond before the cutoff is expired, while the next row, exactly on it, is kept:
    // the comparison is strict.
    auto expired = addWorkspace("archived", cutoff.addMSecs(-1));
    auto atCutoff = addWorkspace("archived", cutoff);
    auto active = addWorkspace("active", daysAgo(100));
    // An archived row without a date has no known age, so it is not selected.
    auto undated = addWorkspace("archived", std::nullopt);
    // Ninety days old, yet left out of the chat list because its workspace is archived too. The
    // chat in the active workspace and the loose one, with the same age, are both selected.
    auto inArchived = addChat("archived", daysAgo(90), expired);
    auto inActive = addChat("archived", daysAgo(90), active);
    auto loose = addChat("archived", daysAgo(90));
    auto chatAtCutoff = addChat("archived", cutoff);
    auto activeChat = addChat(nullptr, daysAgo(90));
    (void)atCutoff, (void)undated, (void)inArchived, (void)chatAtCutoff, (void)activeChat;

    EXPECT_EQ(ArchiveCleanupService::expiredWorkspaceIds(cutoff, sharedContainer()),
              (QList<QUuid> { expired->id() }));
    EXPECT_EQ(ArchiveCleanupService::expiredChatIds(cutoff, sharedContainer()),
              (QList<QUuid> { inActive->id(), loose->id() }));
}

TEST_F(ArchiveCleanupServiceTest, SweepBackfillsThenDeletesWorkspacesBeforeChats)
{
    auto oldWorkspace = addWorkspace("archived", daysAgo(61));
    // Archived only a day ago, so it is too young to be selected by itself; its workspace is what
    // has expired.
    auto chatOfOld = addChat("archived", daysAgo(1), oldWorkspace);
    auto oldChat = addChat("archived", daysAgo(31));
    // This chat and the workspace below have no archive date. They are the two rows that the first
    // sweep reports as backfilled.
    auto undatedChat = addChat("archived", std::nullopt);
    auto undatedWorkspace = addWorkspace("archived", std::nullopt);
    const QUuid oldWorkspaceId = oldWorkspace->id(), chatOfOldId = chatOfOld->id(), oldChatId = oldChat->id(),
                undatedChatId = undatedChat->id();

    ArchiveCleanupService service(&m_clock, &m_center);
    service.start(sharedContainer());
    QStringList deleted;
    bool neverCalled = true;
    ArchiveCleanupService::Deletions deletions;
    // Both callbacks only record the id, with a prefix for its kind, and leave the row in place.
    // The one list therefore shows the order across workspaces and chats.
    deletions.deleteWorkspacePermanently = [&](QUuid id, auto) -> QCoro::Task<> {
        neverCalled = false;
        deleted << "w:" + id.toString();
        co_return;
    };
    deletions.deleteChatPermanently = [&](QUuid id, auto) -> QCoro::Task<> {
        deleted << "c:" + id.toString();
        co_return;
    };
    service.setDeletions(deletions);

    // Both "never": dates are filled in, nothing goes.
    LogCapture log;
    runBlocking(service.runSweep(), 10000);
    EXPECT_TRUE(neverCalled);
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(log.contains("[ArchiveCleanup] sweep starting — chats: Never, workspaces: Never"));
    EXPECT_TRUE(
        log.contains("[ArchiveCleanup] sweep finished — deleted 0 chats, 0 workspaces (backfilled 2)"));
    EXPECT_FALSE(service.isRunning());
    {
        // A new context reads the stored row, so this shows that the filled-in date was saved and
        // not merely set on an object in memory.
        auto fresh = sharedContainer()->newContext();
        auto chat = fresh->fetchFirst(Chat::Keys::id == undatedChatId);
        ASSERT_TRUE(chat && chat->archivedAt());
        // The date comes from the injected clock, which has not moved, so an exact comparison
        // works. It also makes the row zero days old, which keeps it out of the next sweep.
        EXPECT_EQ(*chat->archivedAt(), m_clock.now());
    }

    // Measured against the new periods, 61 days exceeds 60 and 31 exceeds 30, so one workspace and
    // one chat are due.
    m_settings->setArchivedWorkspaceRetention(Retention::sixtyDays);
    m_settings->setArchivedChatRetention(Retention::thirtyDays);
    test::processEvents(); // the retention change starts a sweep of its own
    ASSERT_TRUE(test::waitUntil([&] { return !service.isRunning(); }));
    // Each change asks for a sweep; on a loaded machine the first may be over before the second
    // is asked for, and then the second finds the same rows (the test's deletions keep them).
    deleted.removeDuplicates();
    ASSERT_EQ(deleted.size(), 2) << deleted.join(" ").toStdString();
    // The workspace has to come first in the list, as the sweep deals with workspaces before
    // chats.
    EXPECT_EQ(deleted[0], "w:" + oldWorkspaceId.toString());
    EXPECT_EQ(deleted[1], "c:" + oldChatId.toString()); // the chat of the old workspace is not deleted alone
    EXPECT_FALSE(deleted.contains("c:" + chatOfOldId.toString()));
    (void)undatedWorkspace;
}

TEST_F(ArchiveCleanupServiceTest, WithoutInstalledDeletionsTheMainContextDeletes)
{
    auto oldWorkspace = addWorkspace("archived", daysAgo(91));
    auto chat = addChat("archived", daysAgo(1), oldWorkspace);
    const QUuid chatId = chat->id(), workspaceId = oldWorkspace->id();
    // Set before the service exists, so this change cannot start a sweep, and the explicit run
    // below does the work.
    m_settings->setArchivedWorkspaceRetention(Retention::ninetyDays);

    ArchiveCleanupService service(&m_clock, &m_center);
    service.start(sharedContainer());
    runBlocking(service.runSweep(), 10000);
    auto fresh = sharedContainer()->newContext();
    EXPECT_FALSE(fresh->fetchFirst(Workspace::Keys::id == workspaceId));
    // The chat is one day old and chat retention is still never, so it can only have gone together
    // with its workspace.
    EXPECT_FALSE(fresh->fetchFirst(Chat::Keys::id == chatId)); // cascade
}

TEST_F(ArchiveCleanupServiceTest, ScheduleGuardsAndRetentionChanges)
{
    ArchiveCleanupService service(&m_clock, &m_center);
    {
        LogCapture log;
        // Before start() there is no container to work on; the sweep logs this and returns instead
        // of failing.
        runBlocking(service.runSweep(), 5000);
        EXPECT_TRUE(log.contains("[ArchiveCleanup] skipping run — no model container yet"));
    }
    QSignalSpy finished(&service, &ArchiveCleanupService::sweepFinished);
    LogCapture log;
    service.start(sharedContainer());
    EXPECT_TRUE(log.contains("[ArchiveCleanup] started — first run in 30s, then every 24h"));

    // One millisecond short of the 30 seconds; the next single step reaches the limit exactly.
    m_clock.advance(29'999);
    test::processEvents();
    EXPECT_EQ(finished.count(), 0);
    m_clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    // A day is 86,400,000 ms. Stopping one short of it pins the interval between the first and
    // second run in the same way.
    m_clock.advance(86'400'000 - 1);
    test::processEvents();
    EXPECT_EQ(finished.count(), 1);
    m_clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 2; }));

    // A retention change during a sweep is not queued behind it.
    addWorkspace("archived", daysAgo(40));
    bool release = false;
    ArchiveCleanupService::Deletions deletions;
    // Keeps the deletion, and with it the sweep, open until release is set. The sleeps use real
    // time, so they go on although the manual clock stands still.
    deletions.deleteWorkspacePermanently = [&](QUuid, auto) -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // let the sweep be seen in flight
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    };
    service.setDeletions(deletions);
    // Earlier messages are dropped, so the matches below can only come from the retention changes
    // that follow.
    log.clear();
    m_settings->setArchivedWorkspaceRetention(Retention::thirtyDays);
    ASSERT_TRUE(test::waitUntil([&] { return service.isRunning(); }));
    // The second change arrives while the first sweep is blocked in the deletion, so its run is
    // skipped.
    m_settings->setArchivedChatRetention(Retention::thirtyDays);
    ASSERT_TRUE(test::waitUntil(
        [&] { return log.contains("[ArchiveCleanup] skipping run — previous sweep still in flight"); }));
    EXPECT_TRUE(log.contains("[ArchiveCleanup] retention changed — scheduling immediate run"));
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 3; }));
    test::processEvents();
    // Checked again after pending events have been handled: a queued run would have raised the
    // count to four.
    EXPECT_EQ(finished.count(), 3);
    // The signal's second argument counts the one expired workspace.
    EXPECT_EQ(finished[2][1].toInt(), 1);

    // The daily schedule did not move.
    m_clock.advance(86'400'000);
    // The clock stood still during the extra sweep, so one full day after the second scheduled run
    // brings the next. Had the extra sweep restarted the interval, this wait could not tell; had
    // it cancelled the schedule, the wait would fail.
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 4; }));
}
