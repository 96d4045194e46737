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

// One update of a stored row, written away from the thread that saved it.
struct RowWrite {
    RecordKey key;
    QString sql; // UPDATE … SET … WHERE "_pk" = ?
    std::vector<std::pair<ValueKind, QVariant>> values; // bound in order, the key last
    std::vector<int> fields; // the fields it writes
    std::vector<char> appended; // per field: added to what the store holds rather than set
    quint64 context = 0; // the saving context
};

// Writes the updates of very large rows (a long streamed reply) on a thread of its own, one after
// another in the order they came: SQLite rewrites the whole row for any change to it, which would
// hold the saving thread for as long as the row is long.
class BackgroundWriter
{
public:
    struct Hooks {
        // On the writer's thread, after the write's commit.
        std::function<void(const RowWrite &)> written;
        // On the writer's thread; nothing of the write reached the store.
        std::function<void(const RowWrite &, const StoreError &)> failed;
    };

    // `writeLock` is held around every write transaction of the store's connections.
    BackgroundWriter(QString path, Checkpointer *checkpointer, std::mutex &writeLock, Hooks hooks);
    ~BackgroundWriter(); // writes what is queued, then stops
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    void enqueue(RowWrite write);
    // Whether a write of the row is queued or running: a later write of it must follow.
    bool isQueued(const RecordKey &key) const;
    // Whether anything is queued or being written.
    bool isBusy() const;
    // Returns once everything queued so far is written or has failed.
    void waitUntilWritten();

private:
    void run();
    void write(class Connection *connection, const std::optional<StoreError> &openError, const RowWrite &w);
    // A field whose last write failed: what the store holds of it is not what later appends
    // follow, so they are refused until the field is written whole.
    bool refusesAppend(const RowWrite &w);

    QString m_path;
    Checkpointer *m_checkpointer;
    std::mutex &m_writeLock;
    Hooks m_hooks;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<RowWrite> m_queue;
    std::unordered_map<RecordKey, int, RecordKeyHash> m_queued; // writes queued or running, per row
    bool m_running = false; // a write is under way
    bool m_stop = false;
    std::vector<std::pair<RecordKey, int>> m_failedFields; // the writer's thread only
    std::thread m_thread; // started by the first write
};

} // namespace corvane::store
