#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "platform/store/PreparedList.h"

#include "platform/store/StoreInternal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "ThreadCpu.h"
#include <malloc.h>

#include <algorithm>
#include <cstdio>

#include <benchmark/benchmark.h>

using namespace corvane::store;

// The application's own chats and messages, in the application's schema.
namespace bench {

using corvane::Chat;
using corvane::Message;
using corvane::MessageContentType;
using corvane::MessageRole;

std::shared_ptr<ModelContainer> open(const QString &folder)
{
    StoreConfiguration config = corvane::modelStoreConfiguration();
    config.folder = folder;
    auto c = ModelContainer::open(corvane::modelSchema(), config);
    c->mainContext().setAutosaveEnabled(false);
    return c;
}

Ref<Chat> makeChat(const QString &name)
{
    return make<Chat>(QUuid::createUuid(), name, QDateTime::currentDateTimeUtc(), 0, std::nullopt,
                      std::nullopt, false, std::nullopt, std::nullopt);
}

const QString kContent = QStringLiteral("Here is the change you asked for: the parser now keeps the order of "
                                        "equal keys, and the tests cover both branches.");

enum class Order { Chronological, Reversed };

// Appends `count` messages; a chat's messages arrive in time order, Reversed makes a fetch sort.
void fill(const Ref<Chat> &chat, int count, Order order = Order::Chronological)
{
    const qint64 base = 1'700'000'000'000;
    for (int i = 0; i < count; ++i) {
        const qint64 at = base + 1000 * (order == Order::Chronological ? i : count - i);
        chat->messages().append(
            make<Message>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user, kContent,
                          MessageContentType::text, std::nullopt, QDateTime::fromMSecsSinceEpoch(at, Qt::UTC),
                          std::nullopt, true));
    }
}

} // namespace bench

// Insert 100,000 messages into one chat in one save (record creation, linking and the save).
static void BM_StoreInsertMessages(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = bench::open(dir.path());
        auto ctx = store->newContext();
        auto chat = ctx->insert(bench::makeChat(QStringLiteral("chat")));
        ctx->save();
        state.ResumeTiming();
        bench::fill(chat, count);
        ctx->save();
        state.PauseTiming();
        ctx.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"]
        = benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreInsertMessages)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace bench {

// A store whose chat "target" holds `count` messages among 90,000 of nine other chats, written
// as conversations interleave: the target's rows are spread over the table. The target's
// messages arrive newest first, so their time-stamp order is not their row order.
QString makeChatStore(const QString &folder, int count)
{
    auto store = open(folder);
    auto &ctx = store->mainContext();
    auto target = ctx.insert(makeChat(QStringLiteral("target")));
    std::vector<Ref<Chat>> others;
    for (int c = 0; c < 9; ++c)
        others.push_back(ctx.insert(makeChat(QStringLiteral("other %1").arg(c))));
    const qint64 base = 1'700'000'000'000;
    const int otherTotal = 90'000;
    const int total = count + otherTotal;
    int written = 0;
    for (int i = 0; i < total; ++i) {
        // Spread the target's rows evenly among the others'.
        const bool mine = written < count && qint64(i) * count >= qint64(written) * total;
        const Ref<Chat> &chat = mine ? target : others[size_t(i % 9)];
        const qint64 at = base + 1000 * (mine ? count - written : i);
        if (mine)
            ++written;
        chat->messages().append(
            make<Message>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user, kContent,
                          MessageContentType::text, std::nullopt, QDateTime::fromMSecsSinceEpoch(at, Qt::UTC),
                          std::nullopt, true));
    }
    ctx.save();
    return store->storePath();
}

// What a plain program keeps of a message: the same values in a struct of Qt types.
struct PlainMessage {
    qint64 pk = 0;
    QUuid id;
    QString role;
    QString content;
    QString contentType;
    std::optional<QString> toolName;
    QDateTime timestamp;
    std::optional<QByteArray> metadata;
    bool isComplete = false;
    qint64 chat = 0;
};

std::optional<QString> optionalText(sqlite3_stmt *stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

// Plain SQLite: a new connection with the store's pragmas runs the query the store runs and fills
// plain structs. With `keep`, the connection (and its page cache) is handed out instead of closed.
std::vector<PlainMessage> plainFetch(const QString &path, const char *chatName, sqlite3 **keep = nullptr)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"_pk\" FROM \"Chat\" WHERE \"name\" IS ? ORDER BY \"_pk\" LIMIT 1", -1,
                       &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, chatName, -1, SQLITE_STATIC);
    const qint64 chat = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db,
                       "SELECT \"_pk\", \"id\", \"role\", \"content\", \"contentType\", \"toolName\", "
                       "\"timestamp\", \"metadata\", \"isComplete\", \"chat\" FROM \"Message\" WHERE "
                       "\"chat\" IS ? ORDER BY \"timestamp\" ASC, \"_pk\" ASC",
                       -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, chat);
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_PLAN")) {
        // The plan of the same text, to hold against the store's.
        sqlite3_stmt *plan = nullptr;
        const QByteArray explain = QByteArray("EXPLAIN QUERY PLAN ") + sqlite3_sql(stmt);
        sqlite3_prepare_v2(db, explain.constData(), -1, &plan, nullptr);
        while (sqlite3_step(plan) == SQLITE_ROW)
            std::fprintf(stderr, "plain: %s\n", reinterpret_cast<const char *>(sqlite3_column_text(plan, 3)));
        sqlite3_finalize(plan);
    }
    std::vector<PlainMessage> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        PlainMessage m;
        m.pk = sqlite3_column_int64(stmt, 0);
        m.id = QUuid::fromRfc4122(QByteArray::fromRawData(
            static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1)));
        m.role = *optionalText(stmt, 2);
        m.content = *optionalText(stmt, 3);
        m.contentType = *optionalText(stmt, 4);
        m.toolName = optionalText(stmt, 5);
        m.timestamp = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, 6), Qt::UTC);
        if (sqlite3_column_type(stmt, 7) != SQLITE_NULL)
            m.metadata = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 7)),
                                    sqlite3_column_bytes(stmt, 7));
        m.isComplete = sqlite3_column_int64(stmt, 8) != 0;
        m.chat = sqlite3_column_int64(stmt, 9);
        out.push_back(std::move(m));
    }
    sqlite3_finalize(stmt);
    if (keep)
        *keep = db;
    else
        sqlite3_close(db);
    return out;
}

// The store: fetch the chat's messages in time order.
std::vector<Ref<Message>> fetchTarget(ModelContainer &store)
{
    auto &ctx = store.mainContext();
    auto chat = ctx.fetchFirst(corvane::Chat::Keys::name == QStringLiteral("target"));
    const FetchDescriptor<corvane::Message> transcript(corvane::Message::Keys::chat == chat,
                                                       { corvane::Message::Keys::timestamp.ascending() });
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_PLAN"))
        std::fprintf(stderr, "%s\n", qPrintable(ctx.queryPlan(transcript).join(" | ")));
    return ctx.fetch(transcript);
}

// Bytes the heap hands out now.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace bench

// Open the store in a new container and fetch one chat's messages sorted by time stamp, against
// plain SQLite running the same query on the same file into plain structs. Each pass starts with
// a new connection, so SQLite's page cache is cold (the file system's is not, as for a second
// start of the application). Neither side's closing is timed: the last connection to close
// checkpoints and removes the log. The two alternate pass by pass so that both see the same
// machine; the counters are medians of the threads' CPU time.
static void BM_StoreColdFetchChatMessages(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString path = bench::makeChatStore(dir.path(), count);
    auto cpuMs = [] { return corvane::bench::threadCpuMs(); };
    std::vector<double> storeMs, openMs, plainMs;
    size_t fetched = 0;
    for (auto _ : state) {
        double start = cpuMs();
        std::shared_ptr<ModelContainer> store = bench::open(dir.path());
        openMs.push_back(cpuMs() - start);
        auto messages = bench::fetchTarget(*store);
        storeMs.push_back(cpuMs() - start);
        fetched = messages.size();
        state.PauseTiming();
        messages.clear();
        store.reset();
        sqlite3 *db = nullptr;
        start = cpuMs();
        auto plain = bench::plainFetch(path, "target", &db);
        plainMs.push_back(cpuMs() - start);
        sqlite3_close(db);
        if (plain.size() != fetched)
            state.SkipWithError("plain SQLite read other rows");
        plain.clear();
        state.ResumeTiming();
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["store_ms"] = median(storeMs);
    state.counters["open_ms"] = median(openMs);
    state.counters["sqlite_ms"] = median(plainMs);
    state.counters["ratio"] = median(storeMs) / median(plainMs);
    if (fetched != size_t(count))
        state.SkipWithError("wrong number of messages");
}
BENCHMARK(BM_StoreColdFetchChatMessages)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// A chat of a prompt and one 70 MB reply, read as the first visit of the chat reads it: its
// messages as one list on a worker (readList), in a new container each pass so that SQLite's page
// cache is cold (the file system's is not). Against plain SQLite reading the same rows' text on a
// new connection, with and without making it the UTF-16 text the records hold. Wall-clock medians.
static void BM_StoreReadLongReply(benchmark::State &state)
{
    using corvane::Chat;
    using corvane::Message;
    using corvane::MessageContentType;
    using corvane::MessageRole;
    const qsizetype replySize = qsizetype(state.range(0)) * 1'000'000;
    QTemporaryDir dir;
    QString path;
    qint64 ownerPk = 0;
    RecordKey owner;
    {
        auto store = bench::open(dir.path());
        ModelContext &context = store->mainContext();
        auto chat = bench::makeChat(QStringLiteral("long"));
        context.insert(chat);
        QString reply;
        reply.reserve(replySize);
        while (reply.size() < replySize)
            reply += bench::kContent + QStringLiteral("\n\n");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        int i = 0;
        for (const QString &text : { QStringLiteral("the prompt"), reply }) {
            auto message = make<Message>(QUuid::createUuid(), i ? MessageRole::assistant : MessageRole::user, text,
                                         MessageContentType::text, std::nullopt, now.addSecs(i), std::nullopt, true);
            context.insert(message);
            message->setChat(chat);
            ++i;
        }
        context.save();
        store->waitForWrites();
        owner = chat->key();
        ownerPk = chat->primaryKey();
        path = store->storePath();
    }
    std::vector<double> storeMs, plainMs, plainTextMs;
    for (auto _ : state) {
        QElapsedTimer clock;
        {
            std::shared_ptr<ModelContainer> store = bench::open(dir.path());
            clock.start();
            const PreparedList list = readList(*store, owner, Chat::Fields::messages);
            storeMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (list.size() != 2)
                state.SkipWithError("the store read other rows");
        }
        for (const bool toText : { false, true }) {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            clock.start();
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT \"content\" FROM \"Message\" WHERE \"chat\" = ? ORDER BY \"_pk\"", -1,
                               &stmt, nullptr);
            sqlite3_bind_int64(stmt, 1, ownerPk);
            qsizetype read = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
                const int bytes = sqlite3_column_bytes(stmt, 0);
                read += toText ? QString::fromUtf8(text, bytes).size() : bytes;
            }
            sqlite3_finalize(stmt);
            (toText ? plainTextMs : plainMs).push_back(double(clock.nsecsElapsed()) / 1e6);
            sqlite3_close(db);
            if (read < replySize)
                state.SkipWithError("plain SQLite read less");
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["store_ms"] = median(storeMs);
    state.counters["sqlite_ms"] = median(plainMs);
    state.counters["sqlite_utf16_ms"] = median(plainTextMs);
    state.counters["ratio_to_utf16"] = median(storeMs) / median(plainTextMs);
}
BENCHMARK(BM_StoreReadLongReply)->Arg(20)->Arg(70)->Unit(benchmark::kMillisecond)->Iterations(5);

// Heap held per loaded message: a chat's messages fetched as records, against the same rows in
// plain structs read by a plain connection (counters in bytes per message; both include the
// connection's page cache, at most 2 MiB).
static void BM_StoreLoadedMessageMemory(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString path = bench::makeChatStore(dir.path(), count);
    double storeBytes = 0;
    double plainBytes = 0;
    for (auto _ : state) {
        {
            std::shared_ptr<ModelContainer> store = bench::open(dir.path());
            store.reset(); // the container's own set-up is not per message
        }
        {
            const size_t before = bench::heapInUse();
            std::shared_ptr<ModelContainer> store = bench::open(dir.path());
            auto messages = bench::fetchTarget(*store);
            storeBytes = double(bench::heapInUse() - before) / double(messages.size());
            messages.clear();
            store.reset();
        }
        {
            // Its connection stays open while measured, as the store's does.
            const size_t before = bench::heapInUse();
            sqlite3 *db = nullptr;
            auto messages = bench::plainFetch(path, "target", &db);
            plainBytes = double(bench::heapInUse() - before) / double(messages.size());
            sqlite3_close(db);
        }
    }
    state.counters["store_B_per_msg"] = storeBytes;
    state.counters["plain_B_per_msg"] = plainBytes;
    state.counters["ratio"] = storeBytes / plainBytes;
}
BENCHMARK(BM_StoreLoadedMessageMemory)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Count archived chats among 10,000.
static void BM_StoreCountArchivedChats(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = bench::open(dir.path());
    auto &ctx = store->mainContext();
    for (int c = 0; c < 10'000; ++c) {
        auto chat = ctx.insert(bench::makeChat(QStringLiteral("chat %1").arg(c)));
        if (c % 4 == 0)
            chat->setStatusRaw(QStringLiteral("archived"));
    }
    ctx.save();
    int count = 0;
    for (auto _ : state) {
        count = ctx.fetchCount(
            FetchDescriptor<bench::Chat>(corvane::Chat::Keys::statusRaw == QStringLiteral("archived")));
        benchmark::DoNotOptimize(count);
    }
    if (count != 2'500)
        state.SkipWithError("wrong count");
}
BENCHMARK(BM_StoreCountArchivedChats)->Unit(benchmark::kMicrosecond);

// One field update and save on a store of 100,000 rows.
static void BM_StoreSingleFieldSave(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = bench::open(dir.path());
    auto &ctx = store->mainContext();
    auto chat = ctx.insert(bench::makeChat(QStringLiteral("chat")));
    bench::fill(chat, 100'000);
    ctx.save();
    auto message = chat->messages().at(50'000);
    int i = 0;
    for (auto _ : state) {
        message->setContent(QStringLiteral("edit %1").arg(++i));
        ctx.save();
    }
}
BENCHMARK(BM_StoreSingleFieldSave)->Unit(benchmark::kMicrosecond);

// The floor: the same 100,000 rows written with plain prepared statements into the same tables and
// indexes, without the record layer. Compare with BM_StoreInsertMessages on the same machine.
static void BM_SqliteBaselineInsertMessages(benchmark::State &state)
{
    const QByteArray content = bench::kContent.toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        QString path;
        {
            auto store = bench::open(dir.path());
            store->mainContext().insert(bench::makeChat(QStringLiteral("chat")));
            store->mainContext().save();
            path = store->storePath();
        }
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-32768",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO \"Message\" (\"_pk\", \"id\", \"role\", \"content\", \"contentType\", "
            "\"toolName\", \"timestamp\", \"metadata\", \"isComplete\", \"chat\") VALUES "
            "(?,?,?,?,?,?,?,?,?,?)",
            -1, &stmt, nullptr);
        for (int i = 0; i < 100'000; ++i) {
            const QByteArray id = QUuid::createUuid().toRfc4122();
            sqlite3_bind_int64(stmt, 1, i + 1);
            sqlite3_bind_blob(stmt, 2, id.constData(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, i % 2 ? "assistant" : "user", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4, content.constData(), int(content.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 5, "text", -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 7, 1'700'000'000'000 + 1000 * i);
            sqlite3_bind_int64(stmt, 9, 1);
            sqlite3_bind_int64(stmt, 10, 1);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows/s"]
        = benchmark::Counter(100'000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteBaselineInsertMessages)->Unit(benchmark::kMillisecond)->Iterations(3);

// Quitting while another program holds the store, as the application quits: the main context's
// last save, the log emptied, the store closed. What the main thread waits, in ms: the held-up
// write is tried once more, briefly, instead of for the whole lock wait at each step.
static void BM_StoreQuitWhileAnotherProgramHoldsIt(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = bench::open(dir.path());
        auto chat = store->mainContext().insert(bench::makeChat(QStringLiteral("held")));
        bench::fill(chat, 10);
        store->mainContext().save();
        store->waitForWrites();
        sqlite3 *other = nullptr;
        sqlite3_open_v2(QFile::encodeName(store->storePath()).constData(), &other, SQLITE_OPEN_READWRITE,
                        nullptr);
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        bench::fill(chat, 10);
        store->mainContext().save();
        // Held up once, on the writer's thread, as a quit after the prompt finds it.
        store->waitForWrites();
        bench::fill(chat, 1);
        QElapsedTimer timer;
        timer.start();
        store->mainContext().save();
        store->emptyWriteAheadLog();
        store.reset();
        state.counters["quit_ms"] = double(timer.elapsed());
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
}
BENCHMARK(BM_StoreQuitWhileAnotherProgramHoldsIt)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 20 MB reply saved in 1 MB pieces by the session's context while the window's context holds
// the message, as a chat shown while its reply streams: the main thread's CPU to take in each
// save (ms; the mean, the worst and the last, at 20 MB) and what those merges read from the store.
static void BM_StoreMergeGrowingReply(benchmark::State &state)
{
    using corvane::bench::threadCpuNs;
    const int pieces = 20;
    const QString piece
        = QStringLiteral("Here is more of the long reply, with code and some prose. ").repeated(18'080);
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = bench::open(dir.path());
        auto &window = store->mainContext();
        auto chat = window.insert(bench::makeChat(QStringLiteral("long reply")));
        auto message = make<bench::Message>(QUuid::createUuid(), bench::MessageRole::assistant,
                                            bench::kContent, bench::MessageContentType::text, std::nullopt,
                                            QDateTime::currentDateTimeUtc(), std::nullopt, false);
        chat->messages().append(message);
        window.save();
        store->waitForWrites();
        auto session = store->newContext();
        auto reply = session->fetchFirst(bench::Message::Keys::id == message->id());
        qsizetype expected = message->content().size();
        double total = 0;
        double worst = 0;
        double last = 0;
        const qint64 readBefore = corvane::store::detail::bytesReadByMerges();
        for (int i = 0; i < pieces; ++i) {
            reply->appendContent(piece);
            expected += piece.size();
            session->save();
            store->waitForWrites(); // written and told: what follows is the window's own work
            const qint64 start = threadCpuNs();
            while (message->content().size() != expected)
                QCoreApplication::processEvents();
            last = double(threadCpuNs() - start) / 1e6;
            total += last;
            worst = std::max(worst, last);
        }
        state.counters["merge_ms_mean"] = total / pieces;
        state.counters["merge_ms_max"] = worst;
        state.counters["merge_ms_at_20MB"] = last;
        state.counters["MB_read_by_merges"]
            = double(corvane::store::detail::bytesReadByMerges() - readBefore) / 1e6;
    }
}
BENCHMARK(BM_StoreMergeGrowingReply)->Unit(benchmark::kMillisecond)->Iterations(1);
