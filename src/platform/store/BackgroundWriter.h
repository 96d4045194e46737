#pragma once

// Internal to platform/store.

#include "platform/store/Record.h"
#include "platform/store/StoreError.h"
#include "platform/store/Value.h"

#include <QString>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::store {

class Checkpointer;
class Connection;
struct ChangeSet;

// One statement of a write, with its values bound in order.
struct StatementWrite {
    QString sql;
    std::vector<std::pair<ValueKind, QVariant>> values;
    // An update of a stored row: the row, the fields it writes, and per field whether it adds to
    // what the store holds rather than sets it. Unset for other statements.
    RecordKey key;
    std::vector<int> fields;
    std::vector<char> appended;
};

// What one save hands to the writer: its statements, written in one transaction.
struct SaveWrite {
    std::vector<StatementWrite> statements;
    // Told to the other contexts once written (numbered by Hooks::committing).
    std::shared_ptr<ChangeSet> changes;
    quint64 context = 0; // the saving context
    quint64 ticket = 0; // the saving context's name for it
};

// Writes saves on a thread of its own, one after another in the order they came: the updates of
// very large rows (SQLite rewrites the whole row for any change to it, which would hold the saving
// thread for as long as the row is long), and the saves made while another writer holds the store,
// so that the window never waits for it. A write that finds the store held by another program for
// longer than the wait stays first in line, with everything behind it, until it is tried again:
// what it writes is its own copy of the rows, so it is written whether or not its context is
// still there.
class BackgroundWriter
{
public:
    struct Hooks {
        // On the writer's thread, holding the write lock: the write's statements have run and
        // its COMMIT comes next; `ended` follows once it is made or undone, still holding it.
        std::function<void(const SaveWrite &, Connection &)> committing;
        std::function<void()> ended;
        // On the writer's thread, after the write's commit, still holding the write lock: the
        // other contexts hear of the writes in the order they were made.
        std::function<void(const SaveWrite &)> written;
        // On the writer's thread; nothing of the write reached the store.
        std::function<void(const SaveWrite &, const StoreError &)> failed;
        // On the writer's thread: another program held the store past the wait, `attempts` times
        // in a row. The writer waits until resume().
        std::function<void(const SaveWrite &, const StoreError &, int attempts)> heldUp;
    };

    // `writeLock` is held around every write transaction of the store's connections.
    BackgroundWriter(QString path, Checkpointer *checkpointer, std::mutex &writeLock, int busyTimeoutMs,
                     Hooks hooks);
    ~BackgroundWriter(); // writes what is queued, then stops
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    void enqueue(SaveWrite write);
    // Whether a write of the row is queued or running: a later write of it must follow.
    bool isQueued(const RecordKey &key) const;
    // Whether anything is queued or being written.
    bool isBusy() const;
    // Whether a write of the context `context` is queued or running: its later saves follow it.
    bool holdsWritesOf(quint64 context) const;
    // Whether the first write in line has found the store held by another program and is not
    // written yet.
    bool isHeldUp() const;
    // Tries the write that was held up again now.
    void resume();
    // Returns once everything queued so far is written or has failed, or once the write that
    // another program holds up has been tried again since the call (it is tried at once).
    void waitUntilWritten();

    // A log larger than this is copied into the store file and emptied once the queue is
    // written: the updates of a long text rewrite it whole at every save.
    static constexpr qint64 kTruncateLogBytes = 8 * 1024 * 1024;

private:
    enum class Outcome { Written, Failed, HeldUp };
    void run();
    // `mayWait`: a write the store's lock refuses stays queued (HeldUp) rather than fail.
    // `lastTry`: the lock is waited for only briefly.
    Outcome write(Connection *connection, const std::optional<StoreError> &openError, const SaveWrite &w,
                  bool mayWait, bool lastTry);
    // How long the one more try of a held-up write, asked for by a wait for the writes or the
    // closing store, waits for the lock: such a wait is on the main thread, at quit.
    static constexpr int kLastTryMs = 250;
    // Copies the log into the store file and empties it, when it has grown past kTruncateLogBytes.
    void truncateLog(Connection *connection);
    // An append to a field whose last write failed: what the store holds of it is not what later
    // appends follow, so they are refused until the field is written whole.
    bool refusesAppend(const SaveWrite &w);

    QString m_path;
    Checkpointer *m_checkpointer;
    std::mutex &m_writeLock;
    int m_busyTimeoutMs;
    Hooks m_hooks;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<SaveWrite> m_queue; // the first stays here while it is written
    std::unordered_map<RecordKey, int, RecordKeyHash> m_queued; // writes queued or running, per row
    std::unordered_map<quint64, int> m_byContext; // writes queued or running, per context
    bool m_running = false; // a write is under way
    bool m_stop = false;
    bool m_waiting = false; // the first write waits for resume()
    bool m_abandonHeld = false; // closed while held up: what is left fails at once
    bool m_lastTry = false; // a wait for the writes asked a held-up write to be tried once more
    int m_heldUp = 0; // times in a row the first write found the store held
    quint64 m_attemptsEnded = 0;
    std::vector<std::pair<RecordKey, int>> m_failedFields; // the writer's thread only
    // The writer's thread only: why the last write was held up, and why closing gives up.
    std::optional<StoreError> m_heldBy;
    std::optional<StoreError> m_closedHeld;
    std::thread m_thread; // started by the first write
};

} // namespace corvane::store
