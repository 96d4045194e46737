#pragma once

// Internal to platform/store.

#include "platform/store/StoreError.h"

#include <QHash> // std::hash<QString>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <exception>
#include <unordered_map>

namespace corvane::store {

class Checkpointer;

// The SQL function every connection has: containsText(text, needle), true when `text` holds
// `needle` in any case (QString::contains with Qt::CaseInsensitive).
inline constexpr char kContainsTextFunction[] = "corvane_contains_text";

// One SQLite connection with its prepared statements. Used by one thread.
class Connection
{
public:
    // Pages in the write-ahead log after which a commit asks the checkpointer for a run.
    static constexpr int kCheckpointPages = 1000;
    // How long a statement waits for another connection's lock, unless the store says otherwise.
    static constexpr int kBusyTimeoutMs = 5000;
    // What the write-ahead log is cut back to when it starts over.
    static constexpr qint64 kLogSizeLimitBytes = 4 * 1024 * 1024;

    Connection(const QString &path, Checkpointer *checkpointer, int busyTimeoutMs = kBusyTimeoutMs);
    ~Connection();
    SQLite::Database &db() { return m_db; }
    sqlite3 *handle() { return m_db.getHandle(); }
    // A cached prepared statement, reset and with bindings cleared. Throws StoreError.
    sqlite3_stmt *statement(const QString &sql);
    void exec(const QString &sql);
    // Begins a write transaction when no other connection writes; false, at once, when one does.
    // Throws StoreError for any other failure.
    bool tryBeginImmediate();
    // Ends the open write transaction of a write that failed. SQLite may have rolled it back
    // already (a full disk, an I/O error): then there is nothing to end. A rollback that fails is
    // logged under `what`.
    void rollbackFailed(const QString &what);
    // Drops the cached statements when there are many; only where no statement is held.
    void trim();
    [[noreturn]] void fail(const QString &what);
    int busyTimeoutMs() const { return m_busyTimeoutMs; }

private:
    SQLite::Database m_db;
    std::unordered_map<QString, sqlite3_stmt *> m_statements;
    int m_busyTimeoutMs;
};

// Steps a statement to its end (for writes); throws StoreError on failure.
void stepDone(Connection &conn, sqlite3_stmt *stmt, const char *what);

StoreError toStoreError(const std::exception &e, const QString &what);

} // namespace corvane::store
