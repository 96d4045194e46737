#include "ThreadCpu.h"
#include "git/GitService.h"
#include "platform/Coro.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/inspector/InspectorViewModel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

void git(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), QStringList { "-c", "user.name=b", "-c", "user.email=b@b" } + arguments);
    process.waitForFinished(-1);
}

// 20,000 files in 200 folders, 2,000 of them modified and 500 untracked files beside them.
QString makeRepository(const QString &root)
{
    git(root, { "init", "-q", "-b", "main" });
    for (int i = 0; i < 20000; ++i) {
        const QString folder = QStringLiteral("%1/d%2").arg(root).arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(folder);
        writeFile(QStringLiteral("%1/f%2.txt").arg(folder).arg(i), "line\nline\n");
    }
    git(root, { "add", "-A" });
    git(root, { "commit", "-q", "-m", "seed" });
    for (int i = 0; i < 20000; i += 10)
        writeFile(QStringLiteral("%1/d%2/f%3.txt").arg(root).arg(i / 100).arg(i), "changed\n");
    for (int i = 0; i < 500; ++i)
        writeFile(QStringLiteral("%1/d%2/new%3.txt").arg(root).arg(i % 200).arg(i), "a\nb\nc\n");
    return root;
}

} // namespace

// One status reload of a large repository: the main thread's own time (git and the line
// counting run elsewhere) as "main_ms".
static void BM_InspectorReload(benchmark::State &state)
{
    QTemporaryDir dir;
    makeRepository(dir.path());
    InspectorViewModel vm;
    vm.updateWorkingDirectory(QUrl::fromLocalFile(dir.path()));
    runBlocking(vm.refreshAndWait());
    double mainMs = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuMs();
        runBlocking(vm.refreshAndWait());
        mainMs += bench::threadCpuMs() - before;
    }
    state.counters["main_ms"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
    state.counters["files"] = double(vm.modifiedFiles().size());
}
BENCHMARK(BM_InspectorReload)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same reads through the git service alone, so that the view model's own share of the
// reload above is the difference of the two "main_ms".
static void BM_GitReadsOfAReload(benchmark::State &state)
{
    QTemporaryDir dir;
    makeRepository(dir.path());
    GitService git(QUrl::fromLocalFile(dir.path()));
    double mainMs = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuMs();
        runBlocking(git.statusSummary());
        runBlocking(git.listRemotes());
        runBlocking(git.diffStats());
        runBlocking(git.commitsAheadOfDefaultBranch());
        mainMs += bench::threadCpuMs() - before;
    }
    state.counters["main_ms"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GitReadsOfAReload)->Unit(benchmark::kMillisecond)->Iterations(5);

// A file tree reload of 10,000 entries with 50 open folders: wall time, and the main thread's
// own time as "main_ms".
static void BM_FileTreeReload(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int f = 0; f < 50; ++f) {
        const QString folder = QStringLiteral("%1/folder%2").arg(dir.path()).arg(f);
        QDir().mkpath(folder);
        for (int i = 0; i < 199; ++i)
            writeFile(QStringLiteral("%1/file%2.txt").arg(folder).arg(i), "");
    }
    FileTreeViewModel model;
    model.setRootURL(QUrl::fromLocalFile(dir.path()));
    runBlocking(model.reloadAndWait());
    for (const FileNodePtr &node : *model.rootNode()->children) {
        model.toggleExpansion(node);
    }
    while (model.runningOperations() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    double mainMs = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuMs();
        runBlocking(model.reloadAndWait());
        mainMs += bench::threadCpuMs() - before;
    }
    state.counters["main_ms"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
    state.counters["open"] = double(model.expandedPaths().size());
}
BENCHMARK(BM_FileTreeReload)->Unit(benchmark::kMillisecond)->Iterations(10);
