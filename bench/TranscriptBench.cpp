// The virtualized transcript over 10,000 rows: grouping and reload, opening, a streaming tick,
// scroll steps, a width change, and row heights per kind (cold and warm); RSS once built.
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/ChatDisplayItem.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/TranscriptView.h"

#include <QApplication>
#include <QScrollBar>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace corvane;
using namespace corvane::transcript;

namespace {

// Times the transcript's path from synthetic messages through grouping and ChatTranscriptSource to
// a TranscriptView that is laid out and painted without appearing on screen. Most view benchmarks
// start from a Fixture, which has done all of that before timing begins; the opening benchmark
// repeats the steps itself because they are what it times. The single reply row and the per-kind
// heights are measured without a view. Heights are cached behind static calls, so the cache
// outlives each benchmark, and those that need cold heights clear it with the timer paused.
constexpr int kRows = 10'000;

store::Ref<Message> make(MessageRole role, MessageContentType type, const QString &content,
                         std::optional<QString> tool = std::nullopt, bool complete = true)
{
    return store::make<Message>(QUuid::createUuid(), role, content, type, tool, QDateTime::currentDateTimeUtc(),
                                std::nullopt, complete);
}

QString codeReply(int i)
{
    return QStringLiteral("Here is the change for step %1:\n\n```cpp\nauto value = compute(%1);\nreturn value * 2;\n```\n\n"
                          "It keeps the old behaviour.")
        .arg(i);
}

QString tableReply(int i)
{
    return QStringLiteral("Results of run %1:\n\n| File | Lines |\n|---|---:|\n| a.cpp | %1 |\n| b.cpp | 12 |\n").arg(i);
}

// About 20 KB of prose and a code block, still streaming.
QString longReply()
{
    QString text;
    for (int i = 0; text.size() < 20'000; ++i) {
        text += QStringLiteral("Paragraph %1 explains why the parser keeps its state per line, with **bold** and `code`.\n\n").arg(i);
        // Puts one code block after the 41st paragraph. At about 90 characters a paragraph that is
        // near character 3,700, so most of the text follows it.
        if (i == 40)
            text += QStringLiteral("```cpp\nint main() { return 0; }\n```\n\n");
    }
    return text;
}

// Mixed kinds: user turns, replies (one in ten with code or a table), runs of tool calls, notes.
std::vector<store::Ref<Message>> chat(int rows)
{
    std::vector<store::Ref<Message>> messages;
    for (int i = 0; messages.size() < size_t(rows); ++i) {
        // Each pass of the loop adds one message, so i is also its index. Cases 2 to 4 put three
        // tool messages in a row, two Read and one Bash, between a reply and a system note.
        switch (i % 6) {
        case 0:
            messages.push_back(make(MessageRole::user, MessageContentType::text,
                                    QStringLiteral("Please look at issue %1 and fix the login flow.").arg(i)));
            break;
        case 1:
            // Only indexes with i % 6 == 1 get here, so i % 10 == 1 holds for 1, 31, 61 and so on,
            // one reply in five. Of these, 1 and 61 give code (i % 20 is 1) and 31 gives a table
            // (i % 20 is 11).
            messages.push_back(make(MessageRole::assistant, MessageContentType::text,
                                    i % 10 == 1 ? (i % 20 == 1 ? codeReply(i) : tableReply(i))
                                                : QStringLiteral("I will read the files first, then change the "
                                                                 "refresh order so the token is fresh (%1).")
                                                      .arg(i)));
            break;
        case 2:
        case 3:
            messages.push_back(make(MessageRole::tool, MessageContentType::toolComplete,
                                    QStringLiteral("Read src/file%1.cpp").arg(i), QStringLiteral("Read")));
            break;
        case 4:
            messages.push_back(make(MessageRole::tool, MessageContentType::toolComplete,
                                    QStringLiteral("Bash: make test\nok"), QStringLiteral("Bash")));
            break;
        default:
            messages.push_back(make(MessageRole::system, MessageContentType::text, QStringLiteral("Turn %1 done.").arg(i)));
            break;
        }
    }
    return messages;
}

// A filled and shown transcript. The order of the members matters: they are destroyed in reverse,
// so the view goes before the source attached to it, and the source before the messages.
struct Fixture {
    std::vector<store::Ref<Message>> messages;
    ChatTranscriptSource source;
    TranscriptView view;

    explicit Fixture(int rows = kRows)
        : messages(chat(rows))
    {
        // Qt treats the widget as shown and lays it out, but no window appears.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(760, 900);
        source.attach(&view);
        source.setItems(groupMessagesIntoDisplayItems(messages));
        view.show();
        // Handles the events queued by filling and showing the view, so that they don't fall into
        // the first timed iteration.
        QApplication::processEvents();
    }
    // Runs the view's refinement to its end at once. Steps left over from opening would otherwise
    // mix with what a benchmark measures or counts afterwards.
    void refineAll()
    {
        while (view.refineStep()) {
        }
    }
};

// Resident memory in KB from the Linux proc file system, or 0 if the file can't be opened or has
// no such line. A line such as "VmRSS:   2048 kB" loses its six-character label, is trimmed and
// split at spaces, and gives 2048.
qint64 rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void BM_GroupingAndReload(benchmark::State &state)
{
    Fixture f;
    // The view already holds these rows, so this times a reload, not a first fill. No events are
    // processed here, which leaves out any work queued for later.
    for (auto _ : state) {
        f.source.setItems(groupMessagesIntoDisplayItems(f.messages));
    }
    state.counters["rows"] = double(f.view.rowCount());
}
BENCHMARK(BM_GroupingAndReload)->Unit(benchmark::kMillisecond);

void BM_OpenToFirstPaint(benchmark::State &state)
{
    const auto messages = chat(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        MessageHeightCalculator::clearCache();
        state.ResumeTiming();
        ChatTranscriptSource source;
        TranscriptView view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(760, 900);
        source.attach(&view);
        source.setItems(groupMessagesIntoDisplayItems(messages));
        view.show();
        // grab() renders the viewport at once, so the first paint falls inside the timing without
        // waiting for a paint event.
        benchmark::DoNotOptimize(view.viewport()->grab());
        state.PauseTiming();
        // Detaches the view with the timer paused. The timer has to run again before the iteration
        // ends, so the destructors of the view and the source are part of the time.
        view.setDataSource(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StreamingTick(benchmark::State &state)
{
    Fixture f;
    auto reply = make(MessageRole::assistant, MessageContentType::text, longReply(), std::nullopt, false);
    f.messages.push_back(reply);
    f.source.setItems(groupMessagesIntoDisplayItems(f.messages));
    f.view.scrollToBottom();
    f.refineAll();
    // Taken after refineAll(), so the counter holds only measures made during the ticks: 100 more
    // over 50 ticks would show as 2.
    const qint64 before = f.view.exactMeasureCount();
    for (auto _ : state) {
        // Changes the message in place, without another setItems(); processEvents() then runs what
        // the view has queued for it.
        reply->appendContent(QStringLiteral("and then the refresh finished before the first call. "));
        QApplication::processEvents();
    }
    state.counters["measures/tick"] = double(f.view.exactMeasureCount() - before) / double(state.iterations());
    state.counters["KB"] = reply->content().size() / 1024.0;
}
// The fixed count bounds the growth: 50 ticks of 53 characters add 2,650 to about 20,000, so the
// last tick works on a row about 13% longer than the first.
BENCHMARK(BM_StreamingTick)->Unit(benchmark::kMillisecond)->Iterations(50);

// The reply row alone taking the same tick: its render and layout, which the view cannot avoid.
void BM_ReplyRowTick(benchmark::State &state)
{
    AssistantMessageRowView row;
    QString text = longReply();
    // The first render and layout happen before timing, so each tick measures an update of a row
    // already built.
    row.configure(text, true);
    row.heightForWidth(760);
    for (auto _ : state) {
        text += QStringLiteral("and then the refresh finished before the first call. ");
        row.configure(text, true);
        benchmark::DoNotOptimize(row.heightForWidth(760));
    }
}
BENCHMARK(BM_ReplyRowTick)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ScrollStep(benchmark::State &state)
{
    Fixture f;
    f.view.setScrollOffset(0);
    int maxPooled = 0;
    int maxLive = 0;
    int maxOverscan = 0;
    for (auto _ : state) {
        int next = f.view.scrollOffset() + 100;
        // Starts again from the top instead of staying at the end, where a further step would move
        // nothing.
        if (next >= f.view.verticalScrollBar()->maximum())
            next = 0;
        f.view.setScrollOffset(next);
        benchmark::DoNotOptimize(f.view.viewport()->grab());
        const auto [first, last] = f.view.overscanRange();
        // Both ends of the range are included: rows 10 to 24 make 15.
        maxOverscan = std::max(maxOverscan, last - first + 1);
        maxPooled = std::max(maxPooled, f.view.pooledWidgetCount());
        maxLive = std::max(maxLive, f.view.liveWidgetCount());
    }
    state.counters["pooled max"] = maxPooled;
    state.counters["widgets max"] = maxLive;
    state.counters["overscan rows max"] = maxOverscan;
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_WidthChange(benchmark::State &state)
{
    Fixture f;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        // The fixture starts at 760 and the first pass asks for 820, so each iteration really
        // changes the width.
        f.view.resize(wide ? 820 : 760, 900);
        benchmark::DoNotOptimize(f.view.viewport()->grab());
    }
}
BENCHMARK(BM_WidthChange)->Unit(benchmark::kMillisecond)->Iterations(20);

// Heights of 500 rows of one kind at 700 px: cold (empty cache) or warm.
void BM_HeightPerRow(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const bool warm = state.range(1) != 0;
    std::vector<store::Ref<Message>> messages;
    for (int i = 0; i < 500; ++i) {
        switch (kind) {
        case 0:
            messages.push_back(make(MessageRole::user, MessageContentType::text, QStringLiteral("Fix the login flow %1").arg(i)));
            break;
        case 1:
            messages.push_back(make(MessageRole::assistant, MessageContentType::text,
                                    QStringLiteral("A short reply about step %1 of the change.").arg(i)));
            break;
        case 2:
            messages.push_back(make(MessageRole::assistant, MessageContentType::text, codeReply(i)));
            break;
        case 3:
            messages.push_back(make(MessageRole::assistant, MessageContentType::text, tableReply(i)));
            break;
        case 4:
            messages.push_back(make(MessageRole::tool, MessageContentType::toolComplete,
                                    QStringLiteral("Read src/a%1.cpp").arg(i), QStringLiteral("Read")));
            break;
        default:
            messages.push_back(make(MessageRole::system, MessageContentType::text, QStringLiteral("Turn %1 done.").arg(i)));
            break;
        }
    }
    std::vector<ChatDisplayItem> items;
    // Wraps each message by itself instead of grouping, so tool calls can't merge and there are
    // exactly 500 rows.
    for (const auto &m : messages)
        items.push_back(ChatDisplayItem::single(m));
    if (warm) {
        for (const auto &item : items)
            MessageHeightCalculator::heightForDisplayItem(item, 700);
    }
    for (auto _ : state) {
        // A cold run clears the cache before every pass; otherwise the first pass would fill it
        // for the rest.
        if (!warm) {
            state.PauseTiming();
            MessageHeightCalculator::clearCache();
            state.ResumeTiming();
        }
        for (const auto &item : items)
            benchmark::DoNotOptimize(MessageHeightCalculator::heightForDisplayItem(item, 700));
    }
    state.SetItemsProcessed(state.iterations() * qint64(items.size()));
    // The library multiplies the value by the iterations, divides by the time and then inverts the
    // result, which gives microseconds per row. For 500 rows in 2 ms: 0.0005 / 0.002 = 0.25,
    // inverted 4.
    state.counters["us/row"] = benchmark::Counter(double(items.size()) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate
                                                      | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeightPerRow)
    ->ArgNames({ "kind", "warm" })
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

void BM_RSS(benchmark::State &state)
{
    // Read before the fixture exists, so the growth covers the messages as well as the source and
    // the view. Memory kept from benchmarks run earlier in the same process can make it smaller.
    const qint64 start = rssKb();
    Fixture f;
    f.refineAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.view.contentHeight());
    state.counters["RSS MB"] = rssKb() / 1024.0;
    state.counters["growth MB"] = (rssKb() - start) / 1024.0;
}
// One fixed iteration keeps the library from calling the function again to find a count, which
// would build the fixture each time. The counters are the result here, not the time.
BENCHMARK(BM_RSS)->Iterations(1);

} // namespace
