#include "platform/NotificationCenter.h"

#include <benchmark/benchmark.h>

using namespace corvane;

// Posting with a few dozen observers of other names is on every streaming path.
static void BM_NotificationPost(benchmark::State &state)
{
    NotificationCenter center;
    std::vector<ObserverToken> tokens;
    int hits = 0;
    for (int i = 0; i < 40; ++i)
        tokens.push_back(center.addObserver(QStringLiteral("other%1").arg(i), nullptr, [](auto &&, auto &&) {}));
    tokens.push_back(center.addObserver(QStringLiteral("chatActivityStateDidChange"), nullptr,
                                        [&](auto &&, auto &&) { ++hits; }));
    const QVariantMap info{{QStringLiteral("chatId"), QStringLiteral("00000000-0000-0000-0000-000000000001")}};
    for (auto _ : state)
        center.post(QStringLiteral("chatActivityStateDidChange"), info);
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_NotificationPost);
