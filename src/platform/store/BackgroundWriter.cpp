/*
 * Commits queued saves one at a time, in order, on a thread with its own connection. enqueue adds
 * a save and its per-row and per-context counts under m_mutex; run takes the front entry, releases
 * that mutex while write does the SQLite work, then removes the entry and its counts. A write that
 * finds the store held stays in front until resume, waitUntilWritten or the destructor lets it be
 * tried again. m_mutex guards the queue's state and m_writeLock the transactions; this code does
 * not hold the first while it takes the second or calls a hook.
 */
#include "platform/store/BackgroundWriter.h"

#include "platform/Failure.h"
#include "platform/Log.h"
#include "platform/store/Checkpointer.h"
#include "platform/store/Connection.h"
#include "platform/store/ValueBinding.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace corvane::store {

// The lock is kept by reference and the checkpointer by pointer, so both must outlive the writer,
// whose thread may use them until the destructor has joined it.
BackgroundWriter::BackgroundWriter(QString path, Checkpointer *checkpointer, std::mutex &writeLock,
                                   int busyTimeoutMs, Hooks hooks)
    : m_path(std::move(path))
    , m_checkpointer(checkpointer)
    , m_writeLock(writeLock)
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_hooks(std::move(hooks))
{
}

BackgroundWriter::~BackgroundWriter()
{
    {
        std::lock_guard lock(m_mutex);
        // Stopping does not drop the queue: run leaves its loop only once the queue is empty, so
        // each remaining entry is still written or reported as failed.
        m_stop = true;
        // Tried once more by the closing store's wait for its writes: no longer wait at each.
        m_abandonHeld = m_waiting;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundWriter::enqueue(SaveWrite write)
{
    {
        std::lock_guard lock(m_mutex);
        // A row named by two statements counts twice; run later takes it off once per statement,
        // so the counts come out even.
        for (const StatementWrite &s : write.statements)
            if (s.key.isValid())
                ++m_queued[s.key];
        ++m_byContext[write.context];
        m_queue.push_back(std::move(write));
        // Started under the lock, so two first writes cannot start two threads. The new thread
        // opens its connection, then waits for the mutex before it looks at the queue.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

bool BackgroundWriter::isQueued(const RecordKey &key) const
{
    std::lock_guard lock(m_mutex);
    return m_queued.count(key) > 0;
}

bool BackgroundWriter::isBusy() const
{
    std::lock_guard lock(m_mutex);
    // The queue can be empty while m_running is set: the last entry is already gone when the log
    // is being emptied.
    return !m_queue.empty() || m_running;
}

bool BackgroundWriter::holdsWritesOf(quint64 context) const
{
    std::lock_guard lock(m_mutex);
    return m_byContext.count(context) > 0;
}

bool BackgroundWriter::isHeldUp() const
{
    std::lock_guard lock(m_mutex);
    // The count stays above zero during a retry too, because run clears it only after an attempt
    // that was not held up.
    return m_heldUp > 0;
}

void BackgroundWriter::resume()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_waiting)
            return;
        m_waiting = false;
    }
    m_wake.notify_one();
}

void BackgroundWriter::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    // With 7 attempts ended at the call and a held-up write, the loop asks for one more try; when
    // that is held up as well the count is 8, and the wait returns with the write still queued.
    const quint64 from = m_attemptsEnded;
    for (;;) {
        if (m_queue.empty() && !m_running)
            return;
        if (m_waiting) {
            // Held up by another program: one more try, not a wait for as long as it holds on.
            if (m_attemptsEnded > from)
                return;
            m_waiting = false;
            m_lastTry = true;
            m_wake.notify_one();
        }
        // Signalled when the queue has emptied or a write is held up, not after each write, so the
        // loop looks at the state again on every wake.
        m_idle.wait(lock);
    }
}

void BackgroundWriter::run()
{
    // Created, used and closed on this thread: the connection is opened without SQLite's own
    // mutex.
    std::unique_ptr<Connection> connection;
    std::optional<StoreError> openError;
    try {
        connection = std::make_unique<Connection>(m_path, m_checkpointer, m_busyTimeoutMs);
    } catch (const std::exception &e) {
        // A failed open does not end the thread. Writes are still taken from the queue, and each
        // is reported through the failed hook.
        openError = toStoreError(e, QStringLiteral("Cannot open the store %1").arg(m_path));
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        // m_stop overrides m_waiting, so closing does not hang on a held-up write that nobody
        // resumes.
        m_wake.wait(lock, [this] { return (!m_queue.empty() && !m_waiting) || m_stop; });
        if (m_queue.empty())
            break; // stopping, and everything is written
        // Still set when m_stop ended the wait; left so, it would tell waitUntilWritten that a
        // running write is held up.
        m_waiting = false;
        // Written from its place in line: what comes after it waits until it is written.
        const SaveWrite &w = m_queue.front();
        m_running = true;
        const bool mayWait = !m_stop; // closing: nothing would try it again
        const bool lastTry = m_lastTry || m_abandonHeld;
        m_lastTry = false;
        if (m_abandonHeld && !m_closedHeld) {
            // m_heldBy has a value here, since write fills it before run sets m_waiting. Once
            // m_closedHeld is set, write fails this entry and those behind it without touching the
            // store.
            m_closedHeld = m_heldBy;
            clog("Store") << "Writes are lost: the store closed while another program held it";
        }
        // Saves may be queued during the attempt. Adding at the end of a deque leaves references
        // to its elements valid, and only this thread removes any, so w stays good.
        lock.unlock();
        const Outcome outcome = write(connection.get(), openError, w, mayWait, lastTry);
        lock.lock();
        ++m_attemptsEnded;
        if (outcome == Outcome::HeldUp) {
            m_running = false;
            // If the destructor sets m_stop during the attempt, the next wait passes at once and
            // the write is tried again with mayWait false.
            m_waiting = true;
            const int attempts = ++m_heldUp;
            m_idle.notify_all();
            lock.unlock();
            // Called without the mutex and after m_waiting is set, so a resume() made from the
            // hook takes effect instead of being lost.
            m_hooks.heldUp(w, *m_heldBy, attempts);
            lock.lock();
            continue;
        }
        m_heldUp = 0;
        // Moved out before the pop, which ends the life of what w refers to; the keys and context
        // are still needed for the counts below.
        const SaveWrite done = std::move(m_queue.front());
        m_queue.pop_front();
        const bool last = m_queue.empty();
        if (last) {
            // Still running: a wait for the writes also waits for the log to be emptied.
            lock.unlock();
            truncateLog(connection.get());
            lock.lock();
        }
        m_running = false;
        for (const StatementWrite &s : done.statements)
            if (auto it = m_queued.find(s.key); s.key.isValid() && it != m_queued.end() && --it->second == 0)
                m_queued.erase(it);
        if (auto it = m_byContext.find(done.context); it != m_byContext.end() && --it->second == 0)
            m_byContext.erase(it);
        // The queue is looked at afresh, not through last, as a save may have arrived while the
        // log was being emptied.
        if (m_queue.empty())
            m_idle.notify_all();
    }
    lock.unlock();
    connection.reset();
}

void BackgroundWriter::truncateLog(Connection *connection)
{
    // A missing log has size 0 and is skipped. The limit itself is skipped too: 8388608 bytes
    // stay, one byte more is emptied.
    if (!connection || QFileInfo(m_path + QStringLiteral("-wal")).size() <= kTruncateLogBytes)
        return;
    std::lock_guard writing(m_writeLock);
    // A passive run of the checkpointer holds the checkpoint without waiting on the busy handler;
    // wait for it to end rather than guess how long it takes. Readers are waited for by the
    // connection's busy timeout; another program's checkpoint gets a few more tries.
    std::unique_lock<std::mutex> checkpointing;
    if (m_checkpointer)
        checkpointing = m_checkpointer->holdRuns();
    // The pauses add up to half a second at most, besides what each attempt spends in the busy
    // timeout. The write lock is held throughout, so the store's other writes wait.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int rc = sqlite3_wal_checkpoint_v2(connection->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                 nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            clog("Store") << "Emptying the write-ahead log failed:" << sqlite3_errmsg(connection->handle());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    clog("Store") << "The write-ahead log stays: its readers did not let go";
}

// Expects appended to be as long as fields. If an append to field 3 of a row fails, the pair (row,
// 3) is kept and the next append to it is refused; a later write that sets field 3 whole removes
// the pair and goes through.
bool BackgroundWriter::refusesAppend(const SaveWrite &w)
{
    bool refuses = false;
    for (const StatementWrite &s : w.statements) {
        for (size_t i = 0; i < s.fields.size(); ++i) {
            const auto failed
                = std::find(m_failedFields.begin(), m_failedFields.end(), std::pair(s.key, s.fields[i]));
            if (failed == m_failedFields.end())
                continue;
            // No early return: the remaining fields must still be looked at, so that those written
            // whole are taken off the list.
            if (s.appended[i])
                refuses = true;
            else
                m_failedFields.erase(failed); // written whole: later appends follow it again
        }
    }
    return refuses;
}

BackgroundWriter::Outcome BackgroundWriter::write(Connection *connection,
                                                  const std::optional<StoreError> &openError,
                                                  const SaveWrite &w, bool mayWait, bool lastTry)
{
    // Records every field of the save, set or appended, since none reached the store. The search
    // keeps a pair from being listed twice.
    const auto fail = [&](const StoreError &error) {
        for (const StatementWrite &s : w.statements)
            for (int field : s.fields)
                if (std::find(m_failedFields.begin(), m_failedFields.end(), std::pair(s.key, field))
                    == m_failedFields.end())
                    m_failedFields.emplace_back(s.key, field);
        m_hooks.failed(w, error);
        return Outcome::Failed;
    };
    if (refusesAppend(w))
        return fail(StoreError(
            StoreError::Kind::Failed,
            QStringLiteral("Saving failed: an earlier write of the same text did not reach the store")));
    // run leaves either a connection or an open error, so the error is there to be read.
    if (!connection)
        return fail(*openError);
    if (m_closedHeld)
        return fail(*m_closedHeld); // closing behind a write another program held up: it would be too
    // Shortens the busy timeout for a last try and restores it on every way out. A configured wait
    // of 5000 ms becomes 250, while one of 100 stays 100.
    struct BriefWait {
        Connection *connection;
        bool brief;
        BriefWait(Connection *c, bool b, int ms) : connection(c), brief(b)
        {
            if (brief)
                sqlite3_busy_timeout(connection->handle(), ms);
        }
        ~BriefWait()
        {
            if (brief)
                sqlite3_busy_timeout(connection->handle(), connection->busyTimeoutMs());
        }
    } briefWait(connection, lastTry, std::min(m_busyTimeoutMs, kLastTryMs));
    try {
        // Taken inside the try block, so it is released before the outer handler runs: failed is
        // called without the write lock, unlike written and ended.
        std::lock_guard writing(m_writeLock);
        // Takes SQLite's write lock at the start, so a store held elsewhere is noticed before any
        // statement has run.
        connection->exec(QStringLiteral("BEGIN IMMEDIATE"));
        bool committing = false;
        try {
            for (const StatementWrite &s : w.statements) {
                sqlite3_stmt *stmt = connection->statement(s.sql);
                for (size_t i = 0; i < s.values.size(); ++i)
                    bindValue(stmt, int(i) + 1, s.values[i].first, s.values[i].second);
                stepDone(*connection, stmt, "write ");
            }
            // Set before the hook is called, so ended follows even if the hook itself throws.
            committing = true;
            m_hooks.committing(w, *connection);
            connection->exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // Does not throw for a failed rollback, so the first error is the one passed on.
            connection->rollbackFailed(QStringLiteral("The rollback after a failed write"));
            if (committing)
                m_hooks.ended();
            throw;
        }
        m_hooks.ended();
        m_hooks.written(w);
        return Outcome::Written;
    } catch (const std::exception &e) {
        StoreError error = toStoreError(e, QStringLiteral("Saving failed"));
        if (error.kind() == StoreError::Kind::Busy) {
            if (mayWait) {
                m_heldBy = error;
                return Outcome::HeldUp; // tried again later, in its place
            }
            // Later entries fail at the check above instead of each waiting for the lock in turn.
            m_closedHeld = error;
            clog("Store") << "A write is lost: the store closed while another program held it";
        }
        return fail(error);
    }
}

} // namespace corvane::store
