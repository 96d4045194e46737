// The Flows tool over 500 flows (building the page, scrolling its grid) and the flow editor
// opened with 2,000 quality gates and 500 agents.

#include "StretchMeter.h"

#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/QualityGate.h"
#include "platform/AppPaths.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/foundation/WindowStateModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// The sizes are fixed here because the benchmarks' own descriptions and the names used in the
// fixture depend on them. All three stay below 10,000, so every generated number fits the
// four-digit padding.
constexpr int kFlows = 500;
constexpr int kAgents = 500;
constexpr int kGates = 2000;

// Writes `count` Markdown files into `folder`, creating it if needed. With stem "flow", i = 7
// gives flow-0007.md, whose header says "name: flow-0007". The `frontmatter` text is pasted
// between that name and the closing "---", so it must be empty or end in a newline, or the closing
// marker would join its last line.
void writeFiles(const QString &folder, const QString &stem, int count, const QString &frontmatter)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString name = stem + QStringLiteral("-%1").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".md"));
        if (file.open(QIODevice::WriteOnly))
            file.write((QStringLiteral("---\nname: ") + name + QLatin1Char('\n') + frontmatter
                        + QStringLiteral("---\nBody\n"))
                           .toUtf8());
    }
}

// A private home with 500 flows and 500 agents, and a store with 2,000 gates.
struct FlowsFixture {
    // Declared before the container, so it is destroyed after it: the support folder lies inside
    // this directory and has to outlive the open store.
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;

    FlowsFixture()
    {
        const QString home = dir.path() + QStringLiteral("/home");
        // Both overrides are set before the container is opened and before a page is built, so
        // code that asks AppPaths for these folders from here on is pointed into the temporary
        // directory.
        AppPaths::setHomeOverride(home);
        AppPaths::setApplicationSupportOverride(dir.path() + QStringLiteral("/support"));
        // The names listed here match generated ones: agents run from agent-0000 to agent-0499 and
        // the gates below from gate-0000 to gate-1999, with the same zero padding. Changing the
        // padding in one place would leave the flows pointing at names that do not exist.
        writeFiles(home + QStringLiteral("/.claude/flows"), QStringLiteral("flow"), kFlows,
                   QStringLiteral("description: Implements, runs the gates and reviews.\nagents: agent-0001, "
                                  "agent-0002\ngates: gate-0001\n"));
        writeFiles(home + QStringLiteral("/.claude/agents"), QStringLiteral("agent"), kAgents, QString());
        container = openModelContainer().container;
        auto &context = container->mainContext();
        for (int i = 0; i < kGates; ++i)
            context.insert(store::make<QualityGate>(QStringLiteral("gate-%1").arg(i, 4, 10, QLatin1Char('0')),
                                                    QStringLiteral("true"), 0, 60, true, i, QString(), true));
        // One save after the loop covers all 2,000 inserts, and it runs before a benchmark hands
        // the container to a page.
        context.save();
    }
    ~FlowsFixture()
    {
        // The container is released first, while the overrides still stand. The directory goes
        // last, since members are destroyed after this body has run.
        container.reset();
        AppPaths::setHomeOverride(QString());
        AppPaths::setApplicationSupportOverride(QString());
    }
};

// Runs the event loop until the page's first scan is complete. hasReloaded() covers the moment
// before loading has begun, when both isLoading() calls could already answer false; the agents
// service is checked as well because it has a loading state of its own.
void waitLoaded(FlowsOverviewToolView &page)
{
    // WaitForMoreEvents sleeps until an event arrives instead of spinning, so the end of a load
    // has to reach this thread as an event for the condition to be tested again.
    while (!page.model()->hasReloaded() || page.model()->isLoading()
           || page.model()->agentsService().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One more pass handles events that the last step of loading left in the queue, so that they
    // count as part of the load.
    QCoreApplication::processEvents();
}

// The page from construction until its first scan is shown: the longest main-thread stretch.
void BM_BuildFlowsPage(benchmark::State &state)
{
    FlowsFixture fixture;
    double longest = 0, longestCpu = 0;
    for (auto _ : state) {
        // Declared before the page, which is given a pointer to it, so that it is destroyed after
        // the page.
        WindowStateModel windowState;
        // Created before the page, so that the page's constructor falls within the measured span
        // too.
        bench::StretchMeter meter;
        FlowsOverviewToolView page(&windowState, {}, fixture.container);
        // show() still lays out and polishes the widgets with this attribute, but no window
        // appears on the screen.
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(900, 700);
        page.show();
        waitLoaded(page);
        // grab() paints the page into a pixmap at once, which puts the cost of drawing the loaded
        // cards inside the measurement.
        page.grab();
        // The counters keep the worst stretch of all iterations, while the time the benchmark
        // library reports is their average.
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        state.counters["cards"] = double(page.model()->flows().size());
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_BuildFlowsPage)->Iterations(3)->Unit(benchmark::kMillisecond);

// Scrolling the grid of 500 cards top to bottom a quarter page at a time, painting each step.
void BM_ScrollFlowsGrid(benchmark::State &state)
{
    FlowsFixture fixture;
    WindowStateModel windowState;
    FlowsOverviewToolView page(&windowState, {}, fixture.container);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(900, 700);
    page.show();
    waitLoaded(page);
    QScrollBar *bar = page.grid()->verticalScrollBar();
    double longestStep = 0;
    for (auto _ : state) {
        // The step is a quarter page but at least 1, since a page step below 4 would divide to 0
        // and the loop would never end. With a page step of 700 and a maximum of 1000 the values
        // are 0, 175, 350 and so on up to 875; the next, 1050, ends the loop.
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep() / 4)) {
            QElapsedTimer step;
            step.start();
            bar->setValue(value);
            // repaint() draws before it returns, where update() would only queue the drawing and
            // leave it out of this step's time.
            page.grid()->viewport()->repaint();
            longestStep = std::max(longestStep, double(step.nsecsElapsed()) / 1e6);
        }
        // Back to the top, so that each iteration covers the same distance. This jump is in the
        // iteration's time but not in the longest step.
        bar->setValue(0);
    }
    state.counters["longest_step_ms"] = longestStep;
}
BENCHMARK(BM_ScrollFlowsGrid)->Iterations(5)->Unit(benchmark::kMillisecond);

// Opening a flow in the editor with the gate filter on: 500 agent rows and 2,000 gate rows.
void BM_OpenFlowEditor(benchmark::State &state)
{
    FlowsFixture fixture;
    WindowStateModel windowState;
    FlowsOverviewToolView page(&windowState, {}, fixture.container);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(900, 700);
    page.show();
    waitLoaded(page);
    store::Ref<AutomationFlow> flow;
    // There is no break, so the last flow with enabledGateNames() set is the one opened.
    for (const auto &candidate : page.model()->flows())
        if (candidate->enabledGateNames())
            flow = candidate;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer open;
        open.start();
        page.model()->openEditor(flow);
        // Runs what openEditor() left in the event queue, so that deferred work counts as part of
        // opening.
        QCoreApplication::processEvents();
        longest = std::max(longest, double(open.nsecsElapsed()) / 1e6);
        // Going back to the grid is kept out of the timing, and makes every iteration open the
        // editor from the same state.
        state.PauseTiming();
        page.model()->showGrid();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_open_ms"] = longest;
    state.counters["agents"] = double(page.agentList()->count());
    state.counters["gates"] = double(page.gateList()->count());
}
BENCHMARK(BM_OpenFlowEditor)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
