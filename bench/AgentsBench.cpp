// The Agents tool over 500 definitions (building the page, scrolling its grid) and the run-agent
// form's flow list over 500 flows.

#include "StretchMeter.h"

#include "model/AutomationFlow.h"
#include "model/Issue.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/AppPaths.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/RunAgentPanelModel.h"
#include "ui/foundation/WindowStateModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Both the number of agent definitions and the number of flows.
constexpr int kCount = 500;

// A private home with 500 definitions and support folder with a store.
struct AgentsFixture {
    // Declared before the container, so the folder is deleted last.
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;

    AgentsFixture()
    {
        // Both overrides apply to the whole process and must be set before the store is opened and
        // before a page scans for agents; otherwise the user's real folders would be used.
        AppPaths::setHomeOverride(dir.path() + QStringLiteral("/home"));
        AppPaths::setApplicationSupportOverride(dir.path() + QStringLiteral("/support"));
        const QString folder = dir.path() + QStringLiteral("/home/.claude/agents");
        QDir().mkpath(folder);
        for (int i = 0; i < kCount; ++i) {
            // Numbers are padded to three digits, so 7 becomes agent-007.md and names sort in
            // number order.
            QFile file(folder + QStringLiteral("/agent-%1.md").arg(i, 3, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                continue;
            // The single arg() fills all three %1 places with the same padded number.
            file.write(QStringLiteral(
                           "---\nname: agent-%1\ndescription: Agent number %1 does one narrow job and "
                           "reports back.\ntools: Read, Edit, Bash\nmodel: claude-opus-4-6\n---\nBody %1\n")
                           .arg(i, 3, 10, QLatin1Char('0'))
                           .toUtf8());
        }
        container = openModelContainer().container;
    }
    ~AgentsFixture()
    {
        // The container is let go while its folder and the overrides still stand.
        container.reset();
        AppPaths::setHomeOverride(QString());
        AppPaths::setApplicationSupportOverride(QString());
    }
};

// Pumps events until the first scan is in. Testing isLoading alone could pass before a scan has
// even begun, hence the second test. The wait sleeps between events, so it relies on the scan's
// end arriving as one.
void waitLoaded(AgentsOverviewToolView &page)
{
    while (page.model()->isLoading() || !page.model()->hasReloaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One more pass for what the finished scan has queued, such as layout.
    QCoreApplication::processEvents();
}

// The page from construction until its first scan is shown: the longest main-thread stretch.
void BM_BuildAgentsPage(benchmark::State &state)
{
    AgentsFixture fixture;
    // These keep the worst value over all iterations, while `build_ms` and `cards` are overwritten
    // and show the last one.
    double longest = 0, longestCpu = 0;
    for (auto _ : state) {
        WindowStateModel windowState;
        // Started before the page is made, so that construction falls within the measured span.
        bench::StretchMeter meter;
        QElapsedTimer build;
        build.start();
        AgentsOverviewToolView page(&windowState, {}, fixture.container);
        // Qt lays out and paints the page as if shown, but puts no window on the screen.
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(900, 700);
        page.show();
        QCoreApplication::processEvents();
        // Covers construction, show and one event pass; the wait for the scan comes after it.
        state.counters["build_ms"] = double(build.nsecsElapsed()) / 1e6;
        waitLoaded(page);
        // Renders the loaded page at once, so painting the cards is included before the meter is
        // read.
        page.grab();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        state.counters["cards"] = double(page.model()->agents().size());
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_BuildAgentsPage)->Iterations(3)->Unit(benchmark::kMillisecond);

// Scrolling the grid of 500 cards top to bottom a page at a time, painting each step.
void BM_ScrollAgentsGrid(benchmark::State &state)
{
    // Fixture and page are set up once, outside the loop, so only the scrolling is timed.
    AgentsFixture fixture;
    WindowStateModel windowState;
    AgentsOverviewToolView page(&windowState, {}, fixture.container);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(900, 700);
    page.show();
    waitLoaded(page);
    QScrollBar *bar = page.grid()->verticalScrollBar();
    double longestStep = 0;
    for (auto _ : state) {
        // Moves by a quarter of the page step: with a page step of 600 the values are 0, 150, 300
        // and so on up to the maximum. The lower bound of 1 keeps the loop moving when the quarter
        // rounds down to 0.
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep() / 4)) {
            QElapsedTimer step;
            step.start();
            bar->setValue(value);
            // repaint() paints before it returns, where update() would only queue the work and
            // leave it out of the step's time.
            page.grid()->viewport()->repaint();
            longestStep = std::max(longestStep, double(step.nsecsElapsed()) / 1e6);
        }
        bar->setValue(0);
    }
    state.counters["longest_step_ms"] = longestStep;
}
BENCHMARK(BM_ScrollAgentsGrid)->Iterations(5)->Unit(benchmark::kMillisecond);

// The run-agent form's flow list: fetch, scope filter and sort over 500 flows.
void BM_LoadFlows(benchmark::State &state)
{
    QTemporaryDir dir;
    // Set before the container is opened, so the store lands in the temporary folder.
    AppPaths::setApplicationSupportOverride(dir.path());
    auto container = openModelContainer().container;
    auto &context = container->mainContext();
    auto project
        = context.insert(store::make<Project>(QStringLiteral("P"), QUrl::fromLocalFile(dir.path()), 0));
    for (int i = 0; i < kCount; ++i) {
        // True for 0, 3, ... 498: 167 flows belong to the project and 333 have user scope, so the
        // filter meets both kinds.
        const bool own = i % 3 == 0;
        // Names run from "Flow 500" down to "Flow 1", so the flows are not inserted in rising
        // order and the sort has work to do.
        context.insert(AutomationFlow::create(QStringLiteral("Flow %1").arg(kCount - i), QStringLiteral("d"),
                                              QStringLiteral("bolt"), QStringLiteral("#FF9500"), QString(),
                                              {}, std::nullopt, false, false, false, QString(),
                                              own ? DefinitionScope::project : DefinitionScope::user,
                                              own ? project : nullptr, QString(), false, false));
    }
    auto issue
        = context.insert(store::make<Issue>(QStringLiteral("Fix it"), std::nullopt, IssueStatus::backlog,
                                            IssueType::bug, IssuePriority::none, 0, std::nullopt));
    context.save();
    // Made after the save and outside the loop, so the timed part is loadFlows alone.
    RunAgentPanelModel model(issue, project, context);
    for (auto _ : state) {
        model.loadFlows();
        benchmark::DoNotOptimize(model.flows().size());
    }
    // Shows how many flows passed the filter in the last load.
    state.counters["flows"] = double(model.flows().size());
    AppPaths::setApplicationSupportOverride(QString());
}
BENCHMARK(BM_LoadFlows)->Unit(benchmark::kMillisecond);

} // namespace
