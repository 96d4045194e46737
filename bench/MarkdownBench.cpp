// Rendering an assistant reply: cold, while it streams, and highlighting a long code block.
#include "ui/transcript/CodeHighlighter.h"
#include "ui/transcript/MarkdownRenderer.h"

#include <benchmark/benchmark.h>

using namespace corvane::transcript;

namespace {

QString codeBlock(const char *language, int lines)
{
    QString out = QStringLiteral("```%1\n").arg(QLatin1String(language));
    for (int i = 0; i < lines; ++i)
        out += QStringLiteral("    auto value%1 = compute(\"item %1\", %1); // step %1\n").arg(i);
    return out + QStringLiteral("```\n");
}

// About 20 KB: prose with inline markup and lists, two code blocks and a table.
QString reply()
{
    QString text = QStringLiteral("# Summary of the change\n\n");
    int paragraph = 0;
    // The paragraph counter is captured by reference and runs on across calls: the three calls
    // below number 0 to 29, 30 to 59 and 60 to 84, so no paragraph repeats within a reply.
    const auto prose = [&](int count) {
        for (int i = 0; i < count; ++i, ++paragraph)
            text += QStringLiteral("Paragraph %1 explains **why** the `parser` keeps its state per line, "
                                   "with *emphasis*, a [link](https://example.com/%1) and snake_case_names.\n"
                                   "- a bullet about item %1\n1. a numbered step %1\n\n")
                        .arg(paragraph);
    };
    prose(30);
    text += codeBlock("cpp", 40);
    prose(30);
    text += QStringLiteral("| Name | Count | State |\n|:---|---:|:---:|\n");
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("| row `%1` | %1 | **ok** |\n").arg(i);
    text += QLatin1Char('\n');
    text += codeBlock("python", 30);
    prose(25);
    return text;
}

// Both results are dropped; the calls matter for the loading they trigger. The later highlighting
// and rendering benchmarks call this before their timed loops, so each can also run alone through
// a filter without charging that start-up cost to its first pass.
void warmHighlighter()
{
    CodeHighlighter::themeBackground();
    MarkdownRenderer(14).highlightCode(QStringLiteral("x"), QStringLiteral("cpp"));
}

// Runs first: loading the syntax definitions and the theme, once per process.
void BM_FirstHighlighterUse(benchmark::State &state)
{
    for (auto _ : state)
        warmHighlighter();
}
// A second iteration would find everything loaded and pull the average down, hence exactly one.
// Benchmarks run in registration order, so this must stay the first one registered.
BENCHMARK(BM_FirstHighlighterUse)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ColdRender20KB(benchmark::State &state)
{
    warmHighlighter();
    const QString text = reply();
    for (auto _ : state) {
        // Emptied before every pass with the clock stopped; otherwise later passes could reuse
        // what the first one left behind.
        state.PauseTiming();
        MarkdownRenderer::clearAllCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(MarkdownRenderer::renderMarkdownBlocks(text, 14, false));
    }
    state.counters["bytes"] = double(text.toUtf8().size());
}
BENCHMARK(BM_ColdRender20KB)->Unit(benchmark::kMillisecond);

// The streaming case: the reply grew by 50 characters since the last render.
void BM_StreamingAppend50(benchmark::State &state)
{
    warmHighlighter();
    QString text = reply();
    // This untimed render of the whole reply makes the first timed pass an append too.
    MarkdownRenderer::renderMarkdownBlocks(text, 14, true);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Padding keeps the growth constant: "streamed words 7 " has 17 characters and gets 33
        // dots. No newline is added, so the appends all extend one last line.
        text += QStringLiteral("streamed words %1 ").arg(step++).leftJustified(50, QLatin1Char('.'));
        state.ResumeTiming();
        benchmark::DoNotOptimize(MarkdownRenderer::renderMarkdownBlocks(text, 14, true));
    }
}
// The text never shrinks during a run, so the fixed count caps its growth at 200 × 50 = 10,000
// characters.
BENCHMARK(BM_StreamingAppend50)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_Highlight200LinesCold(benchmark::State &state)
{
    warmHighlighter();
    QString code;
    for (int i = 0; i < 200; ++i)
        code += QStringLiteral("int f%1(int x) { return x * %1 + g(\"s%1\"); } /* %1 */\n").arg(i);
    const MarkdownRenderer renderer(14);
    for (auto _ : state) {
        state.PauseTiming();
        MarkdownRenderer::clearCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.highlightCode(code, QStringLiteral("cpp")));
    }
}
BENCHMARK(BM_Highlight200LinesCold)->Unit(benchmark::kMillisecond);

// Outlining a long reply into the stretches it is parsed by as they show: reply() repeated to
// about 3 MB, 20 MB and 70 MB.
void BM_OutlineLongReply(benchmark::State &state)
{
    const QString one = reply();
    QString text;
    // The loop overshoots the target by less than one reply, so this slack avoids any reallocation
    // while appending.
    text.reserve(int(state.range(0)) + one.size());
    while (text.size() < state.range(0))
        text += one;
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownRenderer::outline(text).size());
    // Outlines once more after the timed loop, just for the counter.
    state.counters["chunks"] = double(MarkdownRenderer::outline(text).size());
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_OutlineLongReply)
    ->Arg(3'000'000)
    ->Arg(20'000'000)
    ->Arg(70'000'000)
    ->Unit(benchmark::kMillisecond);

} // namespace
