// The activity feed over a long history: the first rows after the page shows, the main thread
// while pages load, and a rename patched into thousands of loaded rows.

#include "StretchMeter.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/store/ModelContainer.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/tools/PulseToolViewController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Runs the activity feed on the main thread against one large store, built by the first benchmark
// that asks for it and shared by the others. Each benchmark shows a controller and waits for its
// pages in a nested event loop, since a signal announces that a page has been applied. The
// first-rows and paging benchmarks make a new controller in each iteration, while the rename
// benchmark loads one feed before timing and patches it repeatedly. Longest stretches are the
// worst over the iterations, not averages.
constexpr int kChats = 10'000;
// Keep this a multiple of kChats: history() gives each chat kDays / kChats days by integer
// division, here 10.
constexpr int kDays = 100'000;

// 100,000 activity days over 10,000 chats in 100 workspaces, made once.
std::shared_ptr<store::ModelContainer> history()
{
    // Declared before the container, so at exit the container's reference is released first and
    // the directory is removed after it.
    static QTemporaryDir dir;
    static std::shared_ptr<store::ModelContainer> container;
    if (container)
        return container;
    store::StoreConfiguration configuration { QStringLiteral("Bench"), dir.path() };
    container = store::ModelContainer::open(modelSchema(), configuration);
    store::ModelContext &context = container->mainContext();
    auto project = store::make<Project>(QStringLiteral("Bench"), QUrl::fromLocalFile(dir.path()), 0);
    project->setId(QUuid::createUuid());
    context.insert(project);
    std::vector<store::Ref<Workspace>> workspaces;
    for (int w = 0; w < 100; ++w) {
        auto workspace = store::make<Workspace>(
            QUuid::createUuid(), QStringLiteral("workspace %1").arg(w), QDateTime::currentDateTimeUtc(),
            QDateTime::currentDateTimeUtc(), w, WorkspacePlanStatus::backlog, std::nullopt, false,
            std::nullopt, std::nullopt);
        context.insert(workspace);
        workspace->setProject(project);
        workspaces.push_back(workspace);
    }
    const QDate today = QDate::currentDate();
    for (int c = 0; c < kChats; ++c) {
        auto chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Chat %1").arg(c),
                                      QDateTime::currentDateTime(), c, std::nullopt, std::nullopt, false,
                                      std::nullopt, std::nullopt);
        context.insert(chat);
        chat->setProject(project);
        chat->setWorkspace(workspaces[size_t(c % 100)]);
        // One chat's ten offsets differ, because d * 37 reaches only 333 of 900: chat 3 gets 21,
        // 58, 95 and so on up to 354 days ago. Together the chats use all 900 days, about 111
        // times each.
        for (int d = 0; d < kDays / kChats; ++d)
            context.insert(ChatActivityDay::create(
                QUuid::createUuid(), today.addDays(-((c * 7 + d * 37) % 900)).startOfDay(), chat));
    }
    context.save();
    return container;
}

void waitForPage(PulseToolViewController &feed)
{
    // With nothing loading, no signal would end the loop below and it would sit until the timer
    // fires.
    if (!feed.isLoadingMore())
        return;
    QEventLoop loop;
    QObject::connect(&feed, &PulseToolViewController::pageApplied, &loop, &QEventLoop::quit);
    // Bounds the wait to 60 seconds, after which the caller goes on with the rows it has. The loop
    // is the timer's receiver, so a timer left from a finished wait does nothing.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_PulseFirstRows(benchmark::State &state)
{
    auto container = history();
    WindowStateModel windowState;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Made before the controller, so its construction counts towards the longest stretch.
        bench::StretchMeter meter;
        PulseToolViewController feed(container, &windowState);
        feed.resize(900, 700);
        feed.show();
        waitForPage(feed);
        // Manual time is in seconds. Reading the clock here leaves the controller's destruction
        // out of the result.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, meter.longestMs());
        benchmark::DoNotOptimize(feed.model()->rowCount());
    }
    state.counters["longest_main_ms"] = longest;
}
BENCHMARK(BM_PulseFirstRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Fifty pages read one after another while the list is shown: the longest time the main thread
// spent away from its event loop.
void BM_PulsePaging(benchmark::State &state)
{
    auto container = history();
    WindowStateModel windowState;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        PulseToolViewController feed(container, &windowState);
        feed.resize(900, 700);
        feed.show();
        waitForPage(feed);
        // Starts after the first page, so opening the feed stays out of the stretches, though the
        // iteration's real time includes it.
        bench::StretchMeter meter;
        for (int page = 0; page < 50; ++page) {
            feed.loadNextPage();
            waitForPage(feed);
            QCoreApplication::processEvents();
        }
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        state.counters["rows"] = double(feed.model()->rowCount());
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_PulsePaging)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A rename of one chat patched into 5,000 loaded rows, with the list on screen.
void BM_PulseRenamePatch(benchmark::State &state)
{
    auto container = history();
    WindowStateModel windowState;
    PulseToolViewController feed(container, &windowState);
    feed.resize(900, 700);
    feed.show();
    waitForPage(feed);
    // The second condition ends the loop if the history runs out before 5,000 rows.
    while (feed.model()->loadedEntries().size() < 5000 && !feed.allRowsLoaded()) {
        feed.loadNextPage();
        waitForPage(feed);
    }
    QCoreApplication::processEvents();
    const QUuid chatId = feed.model()->loadedEntries()[2500].chatId;
    int n = 0;
    for (auto _ : state) {
        // The counter makes every name new, so no iteration patches in the name the rows already
        // have.
        const QString name = QStringLiteral("Renamed %1").arg(n++);
        benchmark::DoNotOptimize(feed.model()->applyRename(chatId, name, QStringLiteral("workspace")));
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = double(feed.model()->rowCount());
}
BENCHMARK(BM_PulseRenamePatch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
