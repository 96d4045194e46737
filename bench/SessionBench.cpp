// A session fed a recorded stream: 10,000 text deltas and 1,000 tool calls into a real store.

#include "agent/ClaudeAdapter.h"
#include "agent/ClaudeSDKService.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace corvane;

namespace {

constexpr int kToolCalls = 1000;
constexpr int kDeltasPerTool = 10; // 10,000 deltas
constexpr qint64 kMsPerEvent = 5; // the stream's pace on the session's clock

// A store in a temporary folder on a manual clock, holding the one chat "Bench".
struct BenchStore {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
    QUuid chatId = QUuid::createUuid();

    BenchStore()
    {
        AppPaths::setApplicationSupportOverride(dir.path());
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
        auto context = container->newContext();
        context->insert(store::make<Chat>(chatId, QStringLiteral("Bench"), clock.now(), 0, std::nullopt,
                                          std::nullopt, false, std::nullopt, std::nullopt));
        context->save();
    }
    ~BenchStore()
    {
        container.reset();
        AppPaths::setApplicationSupportOverride(QString());
    }
};

void streamIntoSession(benchmark::State &state)
{
    for (auto _ : state) {
        BenchStore bench;
        ManualClock &clock = bench.clock;
        SessionEnvironment environment;
        environment.clock = &clock;
        {
            SessionManager manager(environment);
            manager.setModelContainer(bench.container);
            ChatSession &session = *manager.session(bench.chatId, QStringLiteral("Bench"), bench.dir.path());

            std::vector<qint64> deltaNs;
            deltaNs.reserve(kToolCalls * kDeltasPerTool);
            // Clock times at which the throttle's saves were seen (to the stream's 5 ms step).
            std::vector<qint64> deferredSaveTimes;
            int lastDeferred = 0;
            auto sample = [&] {
                if (session.deferredSaveCount() != lastDeferred) {
                    lastDeferred = session.deferredSaveCount();
                    deferredSaveTimes.push_back(clock.monotonicMs());
                }
            };
            const QString piece = QStringLiteral("streamed words ");
            QElapsedTimer timer;
            session.handleThinkingStarted();
            for (int call = 0; call < kToolCalls; ++call) {
                for (int d = 0; d < kDeltasPerTool; ++d) {
                    timer.start();
                    session.handleText(piece);
                    deltaNs.push_back(timer.nsecsElapsed());
                    sample(); // an immediate throttled save
                    clock.advance(kMsPerEvent);
                    sample(); // a scheduled one
                }
                const QString id = QStringLiteral("tool-%1").arg(call);
                session.handleToolStarted(
                    QStringLiteral("Bash"), id,
                    QJsonObject { { QStringLiteral("command"), QStringLiteral("make test") } });
                session.handleToolFinished(id, QStringLiteral("ok"));
                clock.advance(kMsPerEvent);
                sample();
                QCoreApplication::processEvents(); // the queued view and notification calls
            }
            session.handleComplete(AgentResult { QString(), 0.01, false, QString(), 0, 1, std::nullopt, {} });

            std::sort(deltaNs.begin(), deltaNs.end());
            double sum = 0;
            for (qint64 ns : deltaNs)
                sum += double(ns);
            state.counters["delta_mean_us"] = sum / double(deltaNs.size()) / 1000.0;
            state.counters["delta_p99_us"] = double(deltaNs[size_t(double(deltaNs.size()) * 0.99)]) / 1000.0;
            state.counters["delta_max_us"] = double(deltaNs.back()) / 1000.0;
            state.counters["stream_s"] = double(clock.monotonicMs()) / 1000.0;
            state.counters["throttled_saves"] = session.deferredSaveCount();
            qint64 minGap = std::numeric_limits<qint64>::max();
            for (size_t i = 1; i < deferredSaveTimes.size(); ++i)
                minGap = std::min(minGap, deferredSaveTimes[i] - deferredSaveTimes[i - 1]);
            state.counters["min_ms_between_throttled_saves"] = double(minGap);
            state.counters["all_saves"] = session.saveCount();
            state.counters["messages"] = double(session.messages().size());
            manager.closeAll();
        }
    }
}

} // namespace

BENCHMARK(streamIntoSession)->Iterations(1)->Unit(benchmark::kMillisecond);

// One long streamed reply: deltas of 15 characters until the reply holds `characters`. The cost of
// a delta should not grow with the reply (counters in microseconds; "tail" is the last 1,000).
static void BM_SessionLongReplyDelta(benchmark::State &state)
{
    const int characters = int(state.range(0));
    for (auto _ : state) {
        BenchStore bench;
        ManualClock &clock = bench.clock;
        SessionEnvironment environment;
        environment.clock = &clock;
        {
            SessionManager manager(environment);
            manager.setModelContainer(bench.container);
            ChatSession &session = *manager.session(bench.chatId, QStringLiteral("Bench"), bench.dir.path());
            const QString piece = QStringLiteral("streamed words ");
            std::vector<qint64> deltaNs;
            deltaNs.reserve(size_t(characters / piece.size() + 1));
            QElapsedTimer timer;
            session.handleThinkingStarted();
            for (int length = 0; length < characters; length += int(piece.size())) {
                timer.start();
                session.handleText(piece);
                deltaNs.push_back(timer.nsecsElapsed());
                clock.advance(kMsPerEvent); // runs the throttled save when it is due
                if (deltaNs.size() % 64 == 0)
                    QCoreApplication::processEvents(); // the queued view calls
            }
            session.handleComplete(AgentResult { QString(), 0.01, false, QString(), 0, 1, std::nullopt, {} });
            QCoreApplication::processEvents();

            const size_t tail = std::min<size_t>(1000, deltaNs.size());
            double tailSum = 0;
            for (size_t i = deltaNs.size() - tail; i < deltaNs.size(); ++i)
                tailSum += double(deltaNs[i]);
            std::sort(deltaNs.begin(), deltaNs.end());
            double sum = 0;
            for (qint64 ns : deltaNs)
                sum += double(ns);
            state.counters["deltas"] = double(deltaNs.size());
            state.counters["delta_mean_us"] = sum / double(deltaNs.size()) / 1000.0;
            state.counters["delta_p99_us"] = double(deltaNs[size_t(double(deltaNs.size()) * 0.99)]) / 1000.0;
            state.counters["delta_max_us"] = double(deltaNs.back()) / 1000.0;
            state.counters["tail_mean_us"] = tailSum / double(tail) / 1000.0;
            state.counters["throttled_saves"] = session.deferredSaveCount();
            manager.closeAll();
        }
    }
}
BENCHMARK(BM_SessionLongReplyDelta)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(750'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same long reply as the tool sends it with partial messages: each delta a stream_event line
// through the driver's line splitter and parser into the session, then the finished block's
// assistant event (which adds nothing). "head" is the first 1,000 deltas, "tail" the last.
static void BM_SessionLongReplyStreamEvents(benchmark::State &state)
{
    const int characters = int(state.range(0));
    const QString piece = QStringLiteral("streamed words ");
    auto line = [](const QJsonObject &object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    };
    auto streamEvent = [&](const QJsonObject &event) {
        return line(QJsonObject {
            { "type", "stream_event" }, { "event", event }, { "parent_tool_use_id", QJsonValue() } });
    };
    const QByteArray deltaLine = streamEvent(
        QJsonObject { { "type", "content_block_delta" },
                      { "index", 0 },
                      { "delta", QJsonObject { { "type", "text_delta" }, { "text", piece } } } });
    for (auto _ : state) {
        BenchStore bench;
        ManualClock &clock = bench.clock;
        SessionEnvironment environment;
        environment.clock = &clock;
        {
            SessionManager manager(environment);
            manager.setModelContainer(bench.container);
            ChatSession &session = *manager.session(bench.chatId, QStringLiteral("Bench"), bench.dir.path());
            ClaudeAdapter adapter(AgentRuntimeOptions { &clock, nullptr });
            adapter.setDelegate(&session);
            ClaudeSDKService &driver = adapter.sdk();
            std::vector<qint64> deltaNs;
            deltaNs.reserve(size_t(characters / piece.size() + 1));
            QElapsedTimer timer;
            session.handleThinkingStarted();
            driver.processOutput(streamEvent(QJsonObject {
                { "type", "message_start" },
                { "message", QJsonObject { { "id", "msg_1" }, { "content", QJsonArray {} } } } }));
            driver.processOutput(streamEvent(
                QJsonObject { { "type", "content_block_start" },
                              { "index", 0 },
                              { "content_block", QJsonObject { { "type", "text" }, { "text", "" } } } }));
            driver.deliverPendingCallbacks();
            QString whole;
            for (int length = 0; length < characters; length += int(piece.size())) {
                whole += piece;
                timer.start();
                driver.processOutput(deltaLine);
                driver.deliverPendingCallbacks();
                deltaNs.push_back(timer.nsecsElapsed());
                clock.advance(kMsPerEvent); // runs the throttled save when it is due
                if (deltaNs.size() % 64 == 0)
                    QCoreApplication::processEvents(); // the queued view calls
            }
            timer.start();
            driver.processOutput(
                streamEvent(QJsonObject { { "type", "content_block_stop" }, { "index", 0 } }));
            driver.processOutput(line(QJsonObject {
                { "type", "assistant" },
                { "message",
                  QJsonObject {
                      { "id", "msg_1" },
                      { "content",
                        QJsonArray { QJsonObject { { "type", "text" }, { "text", whole } } } } } } }));
            driver.deliverPendingCallbacks();
            const double finishedBlockUs = double(timer.nsecsElapsed()) / 1000.0;
            bool exact = false;
            for (const store::Ref<Message> &message : session.messages())
                if (message->role() == MessageRole::assistant)
                    exact = message->content() == whole;
            driver.processOutput(
                line(QJsonObject { { "type", "result" }, { "subtype", "success" }, { "result", "" } }));
            driver.deliverPendingCallbacks();
            QCoreApplication::processEvents();

            const size_t window = std::min<size_t>(1000, deltaNs.size());
            double headSum = 0;
            double tailSum = 0;
            for (size_t i = 0; i < window; ++i) {
                headSum += double(deltaNs[i]);
                tailSum += double(deltaNs[deltaNs.size() - window + i]);
            }
            std::sort(deltaNs.begin(), deltaNs.end());
            double sum = 0;
            for (qint64 ns : deltaNs)
                sum += double(ns);
            state.counters["deltas"] = double(deltaNs.size());
            state.counters["delta_mean_us"] = sum / double(deltaNs.size()) / 1000.0;
            state.counters["delta_p99_us"] = double(deltaNs[size_t(double(deltaNs.size()) * 0.99)]) / 1000.0;
            state.counters["head_mean_us"] = headSum / double(window) / 1000.0;
            state.counters["tail_mean_us"] = tailSum / double(window) / 1000.0;
            state.counters["finished_block_us"] = finishedBlockUs;
            state.counters["reply_exact"] = exact ? 1 : 0; // the reply holds the text once
            manager.closeAll();
        }
    }
}
BENCHMARK(BM_SessionLongReplyStreamEvents)
    ->Arg(50'000)
    ->Arg(750'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
