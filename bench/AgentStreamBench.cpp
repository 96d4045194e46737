/*
 * Measures how fast agent output streams become delegate callbacks, and what a very long turn
 * costs the main thread and memory. Two benchmarks build a stream in memory and push it in 64 KiB
 * chunks straight into ClaudeSDKService and CodexOutputParser, with no child process. The
 * long-turn cases write a scenario file, point a ToolLocator at the fixtures' fake tools, launch a
 * service and pump the event loop by hand until a delegate counter shows that the turn has ended.
 * The scenario path travels in a process-wide environment variable, so these cases have to run one
 * after another.
 */
#include "PeakRss.h"
#include "StretchMeter.h"

#include "agent/ClaudeSDKService.h"
#include "agent/CodexOutputParser.h"
#include "agent/CodexSDKService.h"
#include "agent/ToolLocator.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <unistd.h>

using namespace corvane;

namespace {

// Counts callbacks; does nothing else, so the figures are the driver's own.
class CountingDelegate final : public ClaudeSDKServiceDelegate
{
public:
    // Raised by each override, so a ready, completed or failed callback counts here as well as in
    // its own field.
    qint64 callbacks = 0;
    qint64 ready = 0;
    // The long Claude turn is taken as over once this leaves 0.
    qint64 completed = 0;
    qint64 failures = 0;
    void didInitialize(const QString &, const QString &, const QStringList &, const QString &) override
    {
        ++callbacks;
    }
    void agentDidBecomeReady() override
    {
        ++callbacks;
        ++ready;
    }
    void didFail(const AgentError &) override
    {
        ++callbacks;
        ++failures;
    }
    void didChangeStatus(const std::optional<QString> &) override { ++callbacks; }
    void didReceiveText(const QString &, const std::optional<QString> &) override { ++callbacks; }
    void didStartTool(const QString &, const QString &, const QJsonObject &,
                      const std::optional<QString> &) override
    {
        ++callbacks;
    }
    void didReceiveToolResult(const QString &, const QString &, const std::optional<QString> &) override
    {
        ++callbacks;
    }
    void didComplete(const SDKResult &) override
    {
        ++callbacks;
        ++completed;
    }
    void didDetectStall(double) override { ++callbacks; }
    void didStartThinking(const std::optional<QString> &) override { ++callbacks; }
    void didReceiveToolProgress(const QString &, const QString &, double) override { ++callbacks; }
    void didRequestPermission(const AgentPermissionRequest &) override { ++callbacks; }
    void didCancelPermissionRequest(const QString &) override { ++callbacks; }
    void didAskUserQuestion(const QList<ClaudeQuestion> &, const QString &, const QJsonObject &) override
    {
        ++callbacks;
    }
};

// Compact JSON escapes line breaks inside strings, so the appended newline is the only one and
// each object stays exactly one line.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// `lines` is counted while building, so the benchmark can report a line rate without scanning the
// bytes for newlines.
struct Capture {
    QByteArray bytes;
    qint64 lines = 0;
};

// A stream-json capture of the shape the tool writes with partial messages: mostly small
// stream_event deltas, cumulative assistant messages, repeated tool_use blocks, tool results
// (some large) and a result per turn.
const Capture &capture()
{
    // Built on the first call and then shared, so repeated calls of the benchmark function read
    // the same bytes. The chunks handed to the service point into this buffer, which therefore has
    // to stay unchanged and alive.
    static const Capture built = [] {
        Capture c;
        const qsizetype target = 50 * 1024 * 1024;
        // The size is tested only between turns, so the last turn runs past the target. The extra
        // 1 MiB takes that overshoot without growing the buffer again.
        c.bytes.reserve(int(target + 1024 * 1024));
        const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog; ünïcødé ✓ text. ");
        const QString bigResult = QString(48 * 1024, QLatin1Char('r'));
        int turn = 0;
        // One turn is 218 lines: a status line, four tool rounds of 54 (40 deltas, 10 assistant
        // snapshots, 2 tool_use, 1 keep_alive, 1 tool result) and the result line.
        while (c.bytes.size() < target) {
            ++turn;
            c.bytes += compact(
                QJsonObject { { "type", "system" }, { "subtype", "status" }, { "status", "thinking" } });
            ++c.lines;
            for (int tool = 0; tool < 4; ++tool) {
                QString text;
                for (int delta = 0; delta < 40; ++delta) {
                    // 7 and 40 share no factor, so the 40 deltas start at 40 different offsets.
                    // The furthest start is 39 and 39 + 12 = 51 is still inside the 61 characters
                    // of `words`, so each piece has its full 12 characters, some of them not
                    // ASCII.
                    const QString piece = words.mid((delta * 7) % 40, 12);
                    text += piece;
                    c.bytes += compact(QJsonObject {
                        { "type", "stream_event" },
                        { "event",
                          QJsonObject {
                              { "type", "content_block_delta" },
                              { "index", 0 },
                              { "delta", QJsonObject { { "type", "text_delta" }, { "text", piece } } } } } });
                    ++c.lines;
                    // Deltas 3, 7, ... 39 are followed by a snapshot of the text so far, cut to
                    // its last 200 characters. After delta 3 that is all 48 characters; from delta
                    // 19 on (240 characters) the cut takes effect.
                    if (delta % 4 == 3) {
                        c.bytes += compact(QJsonObject {
                            { "type", "assistant" },
                            { "message",
                              QJsonObject {
                                  { "content",
                                    QJsonArray { QJsonObject { { "type", "text" },
                                                               { "text", text.right(200) } } } } } } });
                        ++c.lines;
                    }
                }
                const QString id = QStringLiteral("toolu_%1_%2").arg(turn).arg(tool);
                // The same block goes out twice under one id, so the stream also exercises the
                // handling of a repeated tool_use.
                for (int repeat = 0; repeat < 2; ++repeat) {
                    c.bytes += compact(QJsonObject {
                        { "type", "assistant" },
                        { "message",
                          QJsonObject {
                              { "content",
                                QJsonArray { QJsonObject {
                                    { "type", "tool_use" },
                                    { "id", id },
                                    { "name", "Bash" },
                                    { "input", QJsonObject { { "command", "ls -la" } } } } } } } } });
                    ++c.lines;
                }
                c.bytes += compact(QJsonObject { { "type", "keep_alive" } });
                ++c.lines;
                // Every eighth turn, its first tool returns 48 KiB; the other results are three
                // copies of `words`, 183 characters.
                const QString output = (turn % 8 == 0 && tool == 0) ? bigResult : words.repeated(3);
                c.bytes += compact(QJsonObject {
                    { "type", "user" },
                    { "message",
                      QJsonObject { { "content",
                                      QJsonArray { QJsonObject { { "type", "tool_result" },
                                                                 { "tool_use_id", id },
                                                                 { "content", output } } } } } } });
                ++c.lines;
            }
            c.bytes += compact(QJsonObject { { "type", "result" },
                                             { "subtype", "success" },
                                             { "result", "done" },
                                             { "total_cost_usd", 0.01 },
                                             { "is_error", false },
                                             { "num_turns", 1 } });
            ++c.lines;
        }
        return c;
    }();
    return built;
}

// The second field of statm is the resident size in pages, so it is scaled by the page size:
// 25,000 pages of 4,096 bytes give 100,000 KiB. An unreadable file or too few fields give 0.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

} // namespace

// The claude stream through the line splitter and the dispatcher, in 64 KiB pipe-sized chunks.
static void BM_ClaudeStreamParse(benchmark::State &state)
{
    // Fetched before the timed loop, so building the 50 MiB does not count.
    const Capture &c = capture();
    const int chunk = 64 * 1024;
    // One service takes all passes, so anything it keeps from pass to pass shows up in the memory
    // growth counter.
    ClaudeSDKService service;
    CountingDelegate delegate;
    service.setDelegate(&delegate);
    long rssAfterFirst = 0;
    int pass = 0;
    for (auto _ : state) {
        for (qsizetype offset = 0; offset < c.bytes.size(); offset += chunk) {
            // fromRawData wraps the capture without copying it, so copying chunks does not weigh
            // on the figures. Cuts fall at fixed byte offsets, often inside a line or even a UTF-8
            // character, which leaves the service to join the parts. The last chunk is only what
            // remains.
            service.processOutput(QByteArray::fromRawData(
                c.bytes.constData() + offset, int(std::min<qsizetype>(chunk, c.bytes.size() - offset))));
            // Delivery is asked for after each chunk because no event loop runs here; this also
            // keeps the callbacks inside the timed loop.
            service.deliverPendingCallbacks();
        }
        // The baseline is read after a full pass, so buffers that grow once during warm-up are not
        // reported as growth.
        if (++pass == 1)
            rssAfterFirst = residentKiB();
    }
    const double passes = double(state.iterations());
    state.SetBytesProcessed(qint64(c.bytes.size() * passes));
    state.counters["lines/s"] = benchmark::Counter(double(c.lines) * passes, benchmark::Counter::kIsRate);
    state.counters["callbacks/s"]
        = benchmark::Counter(double(delegate.callbacks), benchmark::Counter::kIsRate);
    // Counted in units of 1,048,576 bytes, unlike the long turns below, whose sizes are decimal.
    state.counters["MB"] = double(c.bytes.size()) / (1024 * 1024);
    // Growth of resident memory between the first and the last pass (flat: about 0).
    state.counters["rss_growth_KiB"] = double(residentKiB() - rssAfterFirst);
}
// The count is fixed at 6, which leaves five passes after the baseline in which growth could show.
BENCHMARK(BM_ClaudeStreamParse)->Unit(benchmark::kMillisecond)->Iterations(6);

namespace {
class CountingCodexDelegate final : public CodexOutputParserDelegate
{
public:
    qint64 events = 0;
    void parserDidEmit(CodexOutputParser &, const CodexEvent &) override { ++events; }
};
} // namespace

// The codex event stream through its parser.
static void BM_CodexStreamParse(benchmark::State &state)
{
    QByteArray stream;
    qint64 lines = 0;
    while (stream.size() < 8 * 1024 * 1024) {
        // Inside the raw literals a \n stays two characters, a JSON escape; only the ordinary "\n"
        // literal that follows ends the line.
        stream
            += R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"ls -la"}})"
               "\n";
        stream
            += R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","aggregated_output":"a\nb\nc\n","exit_code":0,"status":"completed"}})"
               "\n";
        stream
            += R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Done with the change."}})"
               "\n";
        lines += 3;
    }
    CodexOutputParser parser;
    CountingCodexDelegate delegate;
    parser.setDelegate(&delegate);
    for (auto _ : state) {
        for (qsizetype offset = 0; offset < stream.size(); offset += 65536)
            parser.feed(QByteArray::fromRawData(stream.constData() + offset,
                                                int(std::min<qsizetype>(65536, stream.size() - offset))));
        // Ends the pass, so that no input is left waiting when the next one starts. The stream
        // itself ends with a newline, so each pass begins on a line boundary.
        parser.flush();
    }
    state.SetBytesProcessed(qint64(stream.size()) * state.iterations());
    state.counters["events/s"] = benchmark::Counter(double(delegate.events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CodexStreamParse)->Unit(benchmark::kMillisecond);

// ---- The end of a long turn through the tools' real pipes.
//
// The fake tool streams a reply of 20 or 70 MB; the fake `claude` then writes the finished block
// and the result each as one line as long as the reply (past the bound at 70 MB: dropped where
// they are read), the fake `codex` the reply as one agent message line and the turn's end.
// Counters: the longest main-thread stretch (thread CPU, and wall) from the send to the turn's
// end; the memory in use 60 s after the turn (after malloc_trim) above what it was before the
// send, and its peak. Each case takes a while and runs once.

namespace {

// The environment variable wins; without it the folder is found relative to the executable. That
// needs a live QCoreApplication, so this is called from a running case and not while the cases are
// being registered.
QString fixturesDir()
{
    const QString configured = qEnvironmentVariable("CORVANE_FIXTURES_DIR");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tests/fixtures"));
}

// Pumps the event loop until `done` holds or the time is up, and tells which. The condition is
// tested first, so one that already holds returns true without handling an event. One long event
// handler can carry the wait past the limit.
template<class Done> bool spinUntil(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // WaitForMoreEvents sleeps until something arrives. This 5 ms tick wakes it, so the condition
    // and the time limit are still tested while the tool is silent.
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class CountingCodexServiceDelegate final : public CodexSDKServiceDelegate
{
public:
    // The long Codex turn reads its end from this count, not from `completed`.
    qint64 ready = 0;
    qint64 completed = 0;
    // Counted in UTF-16 units, which equal bytes only for ASCII text.
    qint64 textChars = 0;
    void didInitialize(const AgentSessionInfo &) override {}
    void agentDidBecomeReady() override { ++ready; }
    void didFail(const AgentError &) override {}
    void didChangeStatus(const std::optional<QString> &) override {}
    void didReceiveText(const QString &text) override { textChars += text.size(); }
    void didStartTool(const QString &, const QString &, const QJsonObject &) override {}
    void didReceiveToolResult(const QString &, const QString &) override {}
    void didComplete(const AgentResult &) override { ++completed; }
    void didStartThinking() override {}
    void didUpdateRetryState(const std::optional<QString> &) override {}
};

// The surroundings of one fake tool run: a temporary home, a locator that looks in the fixtures
// and the scenario file. It has to exist before the service launches and outlive it, since the
// service is given the bare locator pointer. `dir` is declared first, so the folder is removed
// after the locator is gone.
struct ToolRun {
    QTemporaryDir dir;
    std::unique_ptr<ToolLocator> locator;

    explicit ToolRun(const QJsonArray &steps)
    {
        ToolLocator::Configuration configuration;
        configuration.home = dir.path();
        configuration.appPath = QStringList { fixturesDir() + QStringLiteral("/bin") };
        // Answers with an empty list at once, so the machine's own login shell path has no part in
        // which tool is found.
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        locator = std::make_unique<ToolLocator>(configuration);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("scenario.json"));
        // The file closes when the constructor returns, so the scenario is fully written before a
        // tool can be launched.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(QJsonObject { { "steps", steps } }).toJson(QJsonDocument::Compact));
        qputenv("FAKE_AGENT_SCENARIO", path.toLocal8Bit());
    }
    // Takes the variable away again, so that processes started later do not inherit the path of a
    // deleted scenario.
    ~ToolRun() { qunsetenv("FAKE_AGENT_SCENARIO"); }
};

// The steps for the fake `claude`. The reply is rounded up to whole pieces: 20,000,000 bytes need
// 611 pieces of 32,768, so 20,021,248 are streamed.
QJsonArray claudeTurn(qint64 replyBytes)
{
    constexpr int kPiece = 32 * 1024;
    QJsonArray pieces;
    // Kept outside the loop because the result step below needs the length really streamed, not
    // the one asked for.
    qint64 streamed = 0;
    for (; streamed < replyBytes; streamed += kPiece) {
        pieces.append(QString(kPiece, QLatin1Char('w')));
        // A pause entry counts towards the size too, so each group of 20 entries is 19 pieces and
        // one 5 ms pause; 611 pieces get 32 pauses.
        if (pieces.size() % 20 == 19)
            pieces.append(QJsonObject { { "sleepMs", 5 } });
    }
    // QJsonObject does not keep the order in which keys were inserted, so the result step carries
    // the wanted order in a separate `keyOrder` list, with `type` last. Byte counts go in as
    // doubles, which hold whole numbers exactly up to 2^53.
    return QJsonArray {
        QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
        QJsonObject { { "out",
                        QJsonObject { { "type", "system" },
                                      { "subtype", "init" },
                                      { "session_id", "sess-long" },
                                      { "model", "opus" },
                                      { "tools", QJsonArray {} } } } },
        QJsonObject { { "claudeMessage",
                        QJsonObject { { "id", "msg_long" },
                                      { "blocks", QJsonArray { QJsonObject { { "text", pieces } } } } } } },
        QJsonObject { { "out",
                        QJsonObject { { "type", "result" },
                                      { "subtype", "success" },
                                      { "is_error", false },
                                      { "result", "" },
                                      { "session_id", "sess-long" },
                                      { "total_cost_usd", 0.75 } } },
                      { "keyOrder", QJsonArray { "subtype", "is_error", "result", "session_id", "total_cost_usd", "type" } },
                      { "bigText", QJsonObject { { "key", "result" }, { "bytes", double(streamed) } } } },
        QJsonObject { { "waitEof", true } },
    };
}

// The prefix ends with the quote that opens the text value, and the suffix closes the string, the
// item and the outer object, so whatever filler goes between has to be valid inside a JSON string.
QJsonArray codexTurn(qint64 replyBytes)
{
    return QJsonArray {
        QJsonObject { { "out", QJsonObject { { "type", "thread.started" }, { "thread_id", "th-long" } } } },
        QJsonObject { { "out", QJsonObject { { "type", "turn.started" } } } },
        QJsonObject { { "bigLine", double(replyBytes) },
                      { "prefix", R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":")" },
                      { "suffix", R"("}})" },
                      { "pauseMs", 1 } },
        QJsonObject { { "out", QJsonObject { { "type", "turn.completed" } } } },
    };
}

// Measures from the send to the turn's end, then the memory a minute on.
template<class Send, class Ended>
void measureTurn(benchmark::State &state, Send send, Ended ended)
{
    // Gives freed heap pages back to the system first, so that memory left from an earlier case
    // does not raise the baseline.
    malloc_trim(0);
    const double memoryBefore = bench::rssMb();
    // Without this the peak could be that of an earlier, larger case.
    bench::resetPeakRss();
    double longestCpu = 0;
    double longest = 0;
    {
        // The meter lives only in this block, so the minute of waiting further down is not part of
        // its figures.
        bench::StretchMeter stretch(1);
        // The send is called directly and not from an event, so its CPU time is taken by hand and
        // the larger value wins: 12 ms from the meter and 30 ms for the send report 30. The wall
        // figure comes from the meter alone.
        const double cpuAtSend = bench::threadCpuMs();
        send();
        const double sendCpu = bench::threadCpuMs() - cpuAtSend;
        // Gives up after ten minutes. The return leaves the counters of this case unset.
        if (!spinUntil(ended, 600'000)) {
            state.SkipWithError("the turn did not end");
            return;
        }
        longestCpu = std::max(stretch.longestCpuMs(), sendCpu);
        longest = stretch.longestMs();
    }
    state.counters["longest_cpu_ms"] = longestCpu;
    state.counters["longest_ms"] = longest;
    state.counters["peak_memory_mb"] = bench::peakRssMb() - memoryBefore;
    // The condition never holds, so this is a plain one-minute wait that still handles events,
    // letting timers and deferred deletions run before memory is read.
    spinUntil([] { return false; }, 60'000);
    // Trimmed as for the baseline, so the difference shows memory still in use and not pages the
    // allocator holds back.
    malloc_trim(0);
    state.counters["memory_60s_mb"] = bench::rssMb() - memoryBefore;
}

void claudeLongTurn(benchmark::State &state, qint64 replyBytes)
{
    // The loop's own time also takes in the tool's start and the minute of waiting, so the results
    // are in the counters.
    for (auto _ : state) {
        ToolRun run(claudeTurn(replyBytes));
        // Declared before the service, so it is destroyed after it and the pointer set below stays
        // valid for the service's whole life.
        CountingDelegate delegate;
        ClaudeSDKService service(AgentRuntimeOptions { nullptr, run.locator.get() });
        service.setDelegate(&delegate);
        service.launch(run.dir.path(), std::nullopt, std::nullopt, std::nullopt);
        if (!spinUntil([&] { return delegate.ready > 0; }, 60'000)) {
            state.SkipWithError("the fake claude did not start");
            return;
        }
        measureTurn(
            state, [&] { service.send(QStringLiteral("Write at length."), {}); },
            [&] { return delegate.completed > 0; });
        state.counters["failures"] = double(delegate.failures);
        service.detach();
    }
}

void codexLongTurn(benchmark::State &state, qint64 replyBytes)
{
    for (auto _ : state) {
        ToolRun run(codexTurn(replyBytes));
        CountingCodexServiceDelegate delegate;
        CodexSDKService service(AgentRuntimeOptions { nullptr, run.locator.get() });
        service.setDelegate(&delegate);
        service.launch(run.dir.path(), std::nullopt, std::nullopt, std::nullopt);
        spinUntil([&] { return delegate.ready > 0; }, 10'000);
        // The turn's end is recognised by a further ready callback, so the count at the send is
        // the mark to pass: 1 before, over at 2.
        const qint64 readyBefore = delegate.ready;
        measureTurn(
            state, [&] { service.send(QStringLiteral("Write at length."), {}); },
            [&] { return delegate.ready > readyBefore; });
        state.counters["text_mb"] = double(delegate.textChars) / 1e6;
        service.detach();
    }
}

void registerLongTurns()
{
    for (const int megabytes : { 20, 70 }) {
        // `bytes` is decimal and is captured by value, because the cases run long after this loop
        // has ended.
        const qint64 bytes = qint64(megabytes) * 1000 * 1000;
        benchmark::RegisterBenchmark(("toolLongTurn/claude" + std::to_string(megabytes) + "MB").c_str(),
                                     [bytes](benchmark::State &state) { claudeLongTurn(state, bytes); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("toolLongTurn/codex" + std::to_string(megabytes) + "MB").c_str(),
                                     [bytes](benchmark::State &state) { codexLongTurn(state, bytes); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

// The comma expression registers the cases during static initialisation, before main runs. Nothing
// reads the value, yet removing the variable would remove the four cases.
[[maybe_unused]] const bool longTurnsRegistered = (registerLongTurns(), true);

} // namespace
