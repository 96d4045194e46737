/*
 * Runs passive checkpoints on a background thread with its own connection. request sets a flag
 * under m_mutex and wakes run, which clears it before the checkpoint starts, so requests made
 * during a run merge into one more run. m_running is a separate mutex held through each run, which
 * lets holdRuns wait without blocking request.
 */
#include "platform/store/Checkpointer.h"

#include "platform/Log.h"

#include <QFile>

#include <sqlite3.h>

namespace corvane::store {

Checkpointer::Checkpointer(QString path)
    : m_path(std::move(path))
{
}

Checkpointer::~Checkpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void Checkpointer::request()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void Checkpointer::run()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails; it carries the message and must
        // be closed.
        clog("Store") << "The checkpoint connection failed to open:" << sqlite3_errmsg(db);
        sqlite3_close(db);
        // The loop goes on taking requests, but does no checkpoint for them.
        db = nullptr;
    } else {
        sqlite3_busy_timeout(db, 5000);
        // A connection learns that the store keeps a log only when it first reads it; until then a
        // checkpoint does nothing.
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            clog("Store") << "The checkpoint connection cannot read the store:" << sqlite3_errmsg(db);
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stop; });
        // Stopping wins over a request still pending.
        if (m_stop)
            break;
        m_pending = false;
        // Released first, so a save calling request does not wait for the copying.
        lock.unlock();
        std::unique_lock running(m_running);
        // Passive: copies what no reader still needs and never blocks a save.
        if (db
            && sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr)
                != SQLITE_OK
            && sqlite3_errcode(db) != SQLITE_BUSY)
            clog("Store") << "Checkpoint failed:" << sqlite3_errmsg(db);
        running.unlock();
        lock.lock();
    }
    lock.unlock();
    sqlite3_close(db);
}

} // namespace corvane::store
