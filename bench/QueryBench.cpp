#include "GallerySeed.h"

#include "model/Chat.h"
#include "platform/store/Query.h"
#include "ui/foundation/RecordListModel.h"
#include "ui/foundation/RenderObserver.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListView>

#include <benchmark/benchmark.h>

using namespace corvane;
using namespace corvane::store;

namespace {

constexpr int kChats = 10'000;

FetchDescriptor<Chat> activeBySortOrder()
{
    return FetchDescriptor<Chat>(Chat::Keys::statusRaw == QStringLiteral("active"), { Chat::Keys::sortOrder.ascending() });
}

Ref<Chat> newChat(qint64 sortOrder)
{
    auto chat = make<Chat>(QUuid(), QStringLiteral("new"), gallery::GallerySeed::now(), sortOrder, std::nullopt,
                           std::nullopt, false, std::nullopt, std::nullopt);
    chat->setStatusRaw(QStringLiteral("active"));
    return chat;
}

} // namespace

// One insert into the context to the diff its query delivers.
static void BM_QueryInsertToDiff(benchmark::State &state)
{
    auto seed = gallery::GallerySeed::large(kChats, 0);
    Query<Chat> query(seed->context(), activeBySortOrder());
    int diffs = 0;
    auto token = query.subscribe([&](const QueryDiff &) { ++diffs; });
    qint64 order = kChats / 2;
    for (auto _ : state) {
        seed->context().insert(newChat(order++));
        query.flush();
    }
    state.counters["diffs_per_insert"] = double(diffs) / double(state.iterations());
}
BENCHMARK(BM_QueryInsertToDiff)->Unit(benchmark::kMicrosecond);

// The same with a list model and a shown list view attached.
static void BM_QueryInsertWithListView(benchmark::State &state)
{
    auto seed = gallery::GallerySeed::large(kChats, 0);
    Query<Chat> query(seed->context(), activeBySortOrder());
    ui::RecordListModel model(query, std::function<QVariant(const Chat &, int)>([](const Chat &c, int role) {
                                  return role == Qt::DisplayRole ? QVariant(c.name()) : QVariant();
                              }));
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(300, 600);
    view.show();
    QCoreApplication::processEvents();
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    qint64 order = kChats / 2;
    for (auto _ : state) {
        seed->context().insert(newChat(order++));
        query.flush();
    }
    state.counters["resets"] = resets;
}
BENCHMARK(BM_QueryInsertWithListView)->Unit(benchmark::kMicrosecond);

// One sort-field change: the row moves.
static void BM_QuerySortFieldMove(benchmark::State &state)
{
    auto seed = gallery::GallerySeed::large(kChats, 0);
    Query<Chat> query(seed->context(), activeBySortOrder());
    int moves = 0;
    auto token = query.subscribe([&](const QueryDiff &d) { moves += int(d.moved.size()); });
    int i = 0;
    for (auto _ : state) {
        auto chat = query.at((i * 7919) % query.count());
        chat->setSortOrder(chat->sortOrder() + (i % 2 ? 3000 : -3000));
        query.flush();
        ++i;
    }
    state.counters["moves_per_change"] = double(moves) / double(state.iterations());
}
BENCHMARK(BM_QuerySortFieldMove)->Unit(benchmark::kMicrosecond);

// A one-row save in another context, merged into the main context, to the main query's diff.
static void BM_QueryMergedSave(benchmark::State &state)
{
    auto seed = gallery::GallerySeed::large(kChats, 0);
    Query<Chat> query(seed->context(), activeBySortOrder());
    int diffs = 0;
    auto token = query.subscribe([&](const QueryDiff &) { ++diffs; });
    auto worker = seed->container().newContext();
    auto rows = worker->fetch(FetchDescriptor<Chat>(Chat::Keys::statusRaw == QStringLiteral("active"), {}, 100));
    int i = 0;
    for (auto _ : state) {
        rows[size_t(i % rows.size())]->setName(QStringLiteral("renamed %1").arg(i));
        worker->save();
        QCoreApplication::sendPostedEvents(); // the merge, then the query's pass
        QCoreApplication::sendPostedEvents();
        ++i;
    }
    state.counters["diffs_per_save"] = double(diffs) / double(state.iterations());
}
BENCHMARK(BM_QueryMergedSave)->Unit(benchmark::kMicrosecond);

// 1,000 writes in one turn under a render observer: one render.
static void BM_RenderObserverThousandWrites(benchmark::State &state)
{
    auto seed = gallery::GallerySeed::large(10, 0);
    auto chat = seed->context().fetchFirst(Chat::Keys::statusRaw == QStringLiteral("active"));
    QLabel label;
    auto *observer = new ui::RenderObserver(&label, [&] { label.setText(chat->name()); });
    observer->render();
    int turns = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            chat->setName(QStringLiteral("n%1").arg(i + turns));
        QCoreApplication::sendPostedEvents();
        ++turns;
    }
    state.counters["renders_per_turn"] = double(observer->renderCount() - 1) / double(turns);
}
BENCHMARK(BM_RenderObserverThousandWrites)->Unit(benchmark::kMicrosecond);
