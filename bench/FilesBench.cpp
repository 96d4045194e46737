#include "git/FileSystemMonitor.h"
#include "git/FileSystemService.h"
#include "platform/Coro.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// A workspace of `folders` folders, each holding a few files.
void makeTree(const QString &root, int folders)
{
    for (int i = 0; i < folders; ++i) {
        const QString folder = QStringLiteral("%1/pkg%2/src%3").arg(root).arg(i / 20).arg(i % 20);
        QDir().mkpath(folder);
        for (int f = 0; f < 3; ++f) {
            QFile file(QStringLiteral("%1/file%2.ts").arg(folder).arg(f));
            file.open(QIODevice::WriteOnly);
        }
    }
}

} // namespace

// Time on the main thread to start the folder monitor: the root is watched at once, the tree
// below by a background walk.
static void BM_FileSystemMonitorStart(benchmark::State &state)
{
    QTemporaryDir dir;
    makeTree(dir.path(), int(state.range(0)));
    FileSystemMonitor monitor(QUrl::fromLocalFile(dir.path()));
    for (auto _ : state) {
        monitor.start();
        state.PauseTiming();
        monitor.stop();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FileSystemMonitorStart)->Arg(10000)->Unit(benchmark::kMillisecond);

// Until every folder of the tree is watched (the background walk's whole run).
static void BM_FileSystemMonitorWatchWholeTree(benchmark::State &state)
{
    QTemporaryDir dir;
    makeTree(dir.path(), int(state.range(0)));
    const int expected = int(state.range(0)) + int(state.range(0)) / 20 + 1; // leaves, packages, root
    FileSystemMonitor monitor(QUrl::fromLocalFile(dir.path()));
    for (auto _ : state) {
        monitor.start();
        while (monitor.watchedFolderCount() < expected)
            QThread::yieldCurrentThread();
        state.PauseTiming();
        monitor.stop();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FileSystemMonitorWatchWholeTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Listing one large folder as the file tree does (not recursive), nodes made on the main thread.
static void BM_LoadChildrenLargeFolder(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int i = 0; i < state.range(0); ++i) {
        QFile file(QStringLiteral("%1/Item %2.txt").arg(dir.path()).arg(i));
        file.open(QIODevice::WriteOnly);
    }
    FileSystemService service(QUrl::fromLocalFile(dir.path()));
    for (auto _ : state) {
        auto nodes = runBlocking(service.loadChildren());
        benchmark::DoNotOptimize(nodes.size());
    }
}
BENCHMARK(BM_LoadChildrenLargeFolder)->Arg(5000)->Unit(benchmark::kMillisecond);

// A whole source tree in one recursive listing.
static void BM_LoadChildrenRecursive(benchmark::State &state)
{
    QTemporaryDir dir;
    makeTree(dir.path(), int(state.range(0)));
    FileSystemService service(QUrl::fromLocalFile(dir.path()));
    for (auto _ : state) {
        auto nodes = runBlocking(service.loadChildren(std::nullopt, true));
        benchmark::DoNotOptimize(nodes.size());
    }
}
BENCHMARK(BM_LoadChildrenRecursive)->Arg(1000)->Unit(benchmark::kMillisecond);
