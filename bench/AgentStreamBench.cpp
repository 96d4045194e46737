#include "agent/ClaudeSDKService.h"
#include "agent/CodexOutputParser.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace corvane;

namespace {

// Counts callbacks; does nothing else, so the figures are the driver's own.
class CountingDelegate final : public ClaudeSDKServiceDelegate
{
public:
    qint64 callbacks = 0;
    void didInitialize(const QString &, const QString &, const QStringList &, const QString &) override
    {
        ++callbacks;
    }
    void agentDidBecomeReady() override { ++callbacks; }
    void didFail(const AgentError &) override { ++callbacks; }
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
    void didComplete(const SDKResult &) override { ++callbacks; }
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

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

struct Capture {
    QByteArray bytes;
    qint64 lines = 0;
};

// A stream-json capture of the shape the tool writes with partial messages: mostly small
// stream_event deltas, cumulative assistant messages, repeated tool_use blocks, tool results
// (some large) and a result per turn.
const Capture &capture()
{
    static const Capture built = [] {
        Capture c;
        const qsizetype target = 50 * 1024 * 1024;
        c.bytes.reserve(int(target + 1024 * 1024));
        const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog; ünïcødé ✓ text. ");
        const QString bigResult = QString(48 * 1024, QLatin1Char('r'));
        int turn = 0;
        while (c.bytes.size() < target) {
            ++turn;
            c.bytes += compact(
                QJsonObject { { "type", "system" }, { "subtype", "status" }, { "status", "thinking" } });
            ++c.lines;
            for (int tool = 0; tool < 4; ++tool) {
                QString text;
                for (int delta = 0; delta < 40; ++delta) {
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
    const Capture &c = capture();
    const int chunk = 64 * 1024;
    ClaudeSDKService service;
    CountingDelegate delegate;
    service.setDelegate(&delegate);
    long rssAfterFirst = 0;
    int pass = 0;
    for (auto _ : state) {
        for (qsizetype offset = 0; offset < c.bytes.size(); offset += chunk) {
            service.processOutput(QByteArray::fromRawData(
                c.bytes.constData() + offset, int(std::min<qsizetype>(chunk, c.bytes.size() - offset))));
            service.deliverPendingCallbacks();
        }
        if (++pass == 1)
            rssAfterFirst = residentKiB();
    }
    const double passes = double(state.iterations());
    state.SetBytesProcessed(qint64(c.bytes.size() * passes));
    state.counters["lines/s"] = benchmark::Counter(double(c.lines) * passes, benchmark::Counter::kIsRate);
    state.counters["callbacks/s"]
        = benchmark::Counter(double(delegate.callbacks), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(c.bytes.size()) / (1024 * 1024);
    // Growth of resident memory between the first and the last pass (flat: about 0).
    state.counters["rss_growth_KiB"] = double(residentKiB() - rssAfterFirst);
}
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
        parser.flush([] {});
    }
    state.SetBytesProcessed(qint64(stream.size()) * state.iterations());
    state.counters["events/s"] = benchmark::Counter(double(delegate.events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CodexStreamParse)->Unit(benchmark::kMillisecond);
