#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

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
    return make<Chat>(QUuid::createUuid(), name, QDateTime::currentDateTimeUtc(), 0, std::nullopt, std::nullopt,
                      false, std::nullopt, std::nullopt);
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
        chat->messages().append(make<Message>(QUuid::createUuid(),
                                              i % 2 ? MessageRole::assistant : MessageRole::user, kContent,
                                              MessageContentType::text, std::nullopt,
                                              QDateTime::fromMSecsSinceEpoch(at, Qt::UTC), std::nullopt, true));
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

// Open the store cold and fetch one chat's 10,000 messages sorted by time stamp (other chats hold
// 90,000 more).
static void BM_StoreColdFetchChatMessages(benchmark::State &state)
{
    QTemporaryDir dir;
    {
        auto store = bench::open(dir.path());
        auto &ctx = store->mainContext();
        for (int c = 0; c < 10; ++c) {
            auto chat = ctx.insert(bench::makeChat(QStringLiteral("chat %1").arg(c)));
            bench::fill(chat, 10'000, bench::Order::Reversed);
        }
        ctx.save();
    }
    size_t fetched = 0;
    for (auto _ : state) {
        auto store = bench::open(dir.path());
        auto &ctx = store->mainContext();
        auto chat = ctx.fetchFirst(corvane::Chat::Keys::name == QStringLiteral("chat 7"));
        auto messages = ctx.fetch(FetchDescriptor<corvane::Message>(
            corvane::Message::Keys::chat == chat, { corvane::Message::Keys::timestamp.ascending() }));
        fetched = messages.size();
        benchmark::DoNotOptimize(messages.data());
    }
    if (fetched != 10'000)
        state.SkipWithError("wrong number of messages");
}
BENCHMARK(BM_StoreColdFetchChatMessages)->Unit(benchmark::kMillisecond);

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
            "\"toolName\", \"timestamp\", \"metadata\", \"isComplete\", \"chat\") VALUES (?,?,?,?,?,?,?,?,?,?)",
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
