/*
 * Opens and configures a SQLite connection, caches its prepared statements and turns SQLite's
 * errors into StoreError kinds. A statement from statement() belongs to the connection; callers
 * bind it and run it through stepDone, which leaves it ready for reuse. Two callbacks run inside
 * SQLite's own calls: after a commit, walCommitted asks the Checkpointer for a run if the log is
 * long, and checkInterrupt polls the calling thread's StatementInterrupt objects, so that a long
 * statement can end as Interrupted.
 */
#include "platform/store/Connection.h"

#include "platform/Failure.h"
#include "platform/store/Checkpointer.h"
#include "platform/store/StatementInterrupt.h"

#include <QFile>

#include <SQLiteCpp/Exception.h>

namespace corvane::store {

namespace {
StoreError::Kind kindForCode(int code)
{
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR, which gives Io.
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return StoreError::Kind::Corrupt;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_FULL:
        return StoreError::Kind::Io;
    case SQLITE_INTERRUPT:
        return StoreError::Kind::Interrupted;
    case SQLITE_BUSY:
        return StoreError::Kind::Busy;
    default:
        return StoreError::Kind::Failed;
    }
}
} // namespace

StoreError toStoreError(const std::exception &e, const QString &what)
{
    // Already classified: returned as it is, without what in front, so a Busy stays a Busy for the
    // callers that test the kind.
    if (auto *s = dynamic_cast<const StoreError *>(&e))
        return *s;
    if (auto *s = dynamic_cast<const SQLite::Exception *>(&e))
        return StoreError(kindForCode(s->getErrorCode()), what + ": " + QString::fromUtf8(s->what()));
    return StoreError(StoreError::Kind::Failed, what + ": " + QString::fromUtf8(e.what()));
}

namespace {

// Before SQLite's first use in the process: its global memory statistics take a process-wide
// mutex on every allocation, and nothing here reads them.
void configureSqlite()
{
    // A static local runs once, even when two threads open connections together. SQLite refuses
    // this setting once it is initialized, so openPath calls it before the database is opened.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)configured;
}

std::string openPath(const QString &path)
{
    configureSqlite();
    return QFile::encodeName(path).toStdString();
}

// pages is the length of the whole log, not of this commit. The hook only sets a request, and
// returns SQLITE_OK because another result would make the committing statement report an error.
int walCommitted(void *checkpointer, sqlite3 *, const char *, int pages)
{
    if (pages >= Connection::kCheckpointPages)
        static_cast<Checkpointer *>(checkpointer)->request();
    return SQLITE_OK;
}

// Case folding as the records compare in memory, so that a fetch and a live query agree.
void containsText(sqlite3_context *context, int, sqlite3_value **arguments)
{
    // NULL on either side gives NULL, as SQL's own comparisons do.
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = static_cast<const char16_t *>(sqlite3_value_text16(arguments[0]));
    // The size is asked for after the text, once the value is in UTF-16. It is in bytes: "abc"
    // gives 6, hence 3 code units.
    const qsizetype textSize = sqlite3_value_bytes16(arguments[0]) / 2;
    const auto *needle = static_cast<const char16_t *>(sqlite3_value_text16(arguments[1]));
    const qsizetype needleSize = sqlite3_value_bytes16(arguments[1]) / 2;
    // NULL values were dealt with above, so a null pointer here means the conversion ran out of
    // memory.
    if (!text || !needle) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const bool found
        = QStringView(text, textSize).contains(QStringView(needle, needleSize), Qt::CaseInsensitive);
    sqlite3_result_int(context, found ? 1 : 0);
}

// The innermost interrupt of this thread; the others are reached through m_outer.
thread_local StatementInterrupt *currentInterrupt = nullptr;

// SQLite asks every few hundred steps of a statement whether to go on.
int checkInterrupt(void *)
{
    // A nonzero answer makes SQLite end the statement with SQLITE_INTERRUPT.
    return StatementInterrupt::requested() ? 1 : 0;
}

constexpr int kInterruptCheckSteps = 1000;

} // namespace

StatementInterrupt::StatementInterrupt(std::function<bool()> stop)
    : m_stop(std::move(stop))
    , m_outer(currentInterrupt)
{
    currentInterrupt = this;
}

StatementInterrupt::~StatementInterrupt()
{
    // Interrupts must end in the reverse order of their creation and on the same thread, or this
    // would bring back the wrong one.
    currentInterrupt = m_outer;
}

bool StatementInterrupt::requested()
{
    // An outer interrupt also stops work done under an inner one. One with an empty function is
    // passed over.
    for (const StatementInterrupt *interrupt = currentInterrupt; interrupt; interrupt = interrupt->m_outer) {
        if (interrupt->m_stop && interrupt->m_stop())
            return true;
    }
    return false;
}

Connection::Connection(const QString &path, Checkpointer *checkpointer, int busyTimeoutMs)
    : m_db(openPath(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, busyTimeoutMs)
    , m_busyTimeoutMs(busyTimeoutMs)
{
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // A log emptied after a long text's rewrites goes back to this size rather than stay as large.
    exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kLogSizeLimitBytes));
    // SQLite keeps this setting per connection, so it has to be made at each open.
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    if (sqlite3_create_function_v2(handle(), kContainsTextFunction, 2,
                                   SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   containsText, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        fail(QStringLiteral("register the text search"));
    sqlite3_progress_handler(handle(), kInterruptCheckSteps, checkInterrupt, nullptr);
    // Replaces the automatic checkpoint, which would run inside the committing save.
    if (checkpointer)
        sqlite3_wal_hook(handle(), walCommitted, checkpointer);
}

Connection::~Connection()
{
    // The statements must go before the database closes; m_db is destroyed only after this body.
    for (auto &[sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
}

// Always throws. It reads the handle's latest error, so no call that could replace that error may
// come in between.
void Connection::fail(const QString &what)
{
    const int code = sqlite3_extended_errcode(handle());
    throw StoreError(kindForCode(code), what + ": " + QString::fromUtf8(sqlite3_errmsg(handle())));
}

// The same text gives the same statement, reset and unbound, so an earlier use of it must be
// finished. The pointer is good until trim or the destructor.
sqlite3_stmt *Connection::statement(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(handle(), utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr)
        != SQLITE_OK)
        fail(QStringLiteral("prepare"));
    m_statements.emplace(sql, stmt);
    return stmt;
}

void Connection::trim()
{
    // 255 statements are kept; at 256 all are finalized, so no caller may still hold one.
    if (m_statements.size() < 256) // predicates with long "in" lists make one-off statements
        return;
    for (auto &[text, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
}

bool Connection::tryBeginImmediate()
{
    // With no timeout a held store answers at once. The usual wait is restored before the result
    // is looked at, so each way out leaves it in place.
    sqlite3_busy_timeout(handle(), 0);
    const int rc = sqlite3_exec(handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(handle(), m_busyTimeoutMs);
    if (rc == SQLITE_OK)
        return true;
    if ((rc & 0xff) == SQLITE_BUSY)
        return false;
    fail(QStringLiteral("begin"));
}

void Connection::exec(const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(handle(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before the buffer is freed.
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        const int code = sqlite3_extended_errcode(handle());
        throw StoreError(kindForCode(code), message);
    }
}

void stepDone(Connection &conn, sqlite3_stmt *stmt, const char *what)
{
    const int rc = sqlite3_step(stmt);
    // A row is accepted but not read: the statement is stepped once and then reset.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        conn.fail(QString::fromLatin1(what));
    }
    sqlite3_reset(stmt);
    // SQLite keeps a copy of a value bound without a buffer of ours until it is bound again.
    sqlite3_clear_bindings(stmt);
}

void Connection::rollbackFailed(const QString &what)
{
    // Autocommit is on when no transaction is open, as after a BEGIN that failed or an error on
    // which SQLite rolled back itself; a ROLLBACK would then be an error.
    if (sqlite3_get_autocommit(handle()))
        return;
    try {
        exec(QStringLiteral("ROLLBACK"));
    } catch (const std::exception &error) {
        logFailure("Store", what, error);
    }
}

} // namespace corvane::store
