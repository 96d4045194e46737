// The overview's hygiene scan of a large repository, and the process-table scan.

#include "StretchMeter.h"

#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/Coro.h"
#include "ui/overview/LingeringProcesses.h"
#include "ui/overview/ProjectOverviewViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Runs one git command in dir and blocks until it ends. The fixed author and committer let commits
// work on a machine with no git identity configured, and GIT_CONFIG_NOSYSTEM keeps the
// machine-wide git settings out.
void git(const QString &dir, const QStringList &arguments, const QByteArray &input = {},
         const QMap<QString, QString> &env = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_AUTHOR_NAME", "Bench");
    environment.insert("GIT_AUTHOR_EMAIL", "bench@example.com");
    environment.insert("GIT_COMMITTER_NAME", "Bench");
    environment.insert("GIT_COMMITTER_EMAIL", "bench@example.com");
    // Added after the defaults, so a key given by the caller replaces the one set above.
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start("/usr/bin/git", arguments);
    process.write(input);
    // Gives git its end of file. "update-ref --stdin" reads commands until then, and would
    // otherwise wait out the two minutes below.
    process.closeWriteChannel();
    process.waitForFinished(120000);
}

void BM_HygieneScanOfALargeRepository(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString repo = dir.path() + "/repo";
    QDir().mkpath(repo);
    git(repo, { "init", "-q", "-b", "main" });
    const QString old = QDateTime::currentDateTimeUtc().addDays(-200).toString(Qt::ISODate);
    // Both dates go 200 days back, and every branch made below points at this commit, so each has
    // an old tip.
    git(repo, { "commit", "-q", "--allow-empty", "-m", "old" }, {}, { { "GIT_COMMITTER_DATE", old }, { "GIT_AUTHOR_DATE", old } });
    QByteArray refs;
    // One git process creates all 300 branches from its standard input, which spares the set-up
    // 300 process starts.
    for (int i = 0; i < 300; ++i)
        refs += QStringLiteral("create refs/heads/stale-%1 HEAD\n").arg(i).toUtf8();
    git(repo, { "update-ref", "--stdin" }, refs);
    // The files are never added, so git sees 5,000 untracked files on top of the empty commit.
    for (int i = 0; i < 5000; ++i) {
        QFile file(QStringLiteral("%1/file-%2.txt").arg(repo).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("x\n");
    }
    QTemporaryDir storeDir;
    store::ContainerOptions options;
    auto container = openModelContainer(options).container;
    auto project = store::make<Project>("Bench", QUrl::fromLocalFile(repo), 0);
    container->mainContext().insert(project);
    ProjectOverviewViewModel vm;
    vm.load(project);
    // One scan before the loop, so the timed passes all repeat a scan on a view model that has
    // already loaded once.
    runBlocking(vm.loadHygiene(), 120000);
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        // A new meter for each pass; the counters keep the worst pass, not the average.
        bench::StretchMeter meter;
        runBlocking(vm.loadHygiene(), 120000);
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
    }
    state.counters["stale"] = double(vm.hygieneDetails()->staleBranches.size());
    state.counters["uncommitted"] = double(vm.hygieneDetails()->uncommittedFiles.size());
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_HygieneScanOfALargeRepository)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ProcessTableScan(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString proc = dir.path() + "/proc";
    const QString folder = dir.path() + "/project";
    QDir().mkpath(folder);
    for (int pid = 1000; pid < 1500; ++pid) {
        const QString base = QStringLiteral("%1/%2").arg(proc).arg(pid);
        QDir().mkpath(base + "/fd");
        // Pids 1000, 1050 and so on up to 1450 work in the project folder: 10 of the 500. The rest
        // point at /usr.
        QFile::link(pid % 50 == 0 ? folder : QStringLiteral("/usr"), base + "/cwd");
        for (int fd = 0; fd < 8; ++fd)
            QFile::link(QStringLiteral("/dev/null"), QStringLiteral("%1/fd/%2").arg(base).arg(fd));
        // This file and the stat file below are closed by their destructors at the end of each
        // pass, so their bytes are written before the scan starts.
        QFile comm(base + "/comm");
        comm.open(QIODevice::WriteOnly);
        comm.write("worker\n");
        QFile stat(base + "/stat");
        stat.open(QIODevice::WriteOnly);
        // Laid out like a Linux stat line: parent pid 1 is the fourth field, and the start time,
        // 42, is the 22nd.
        stat.write(QStringLiteral("%1 (worker) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 42 0 0").arg(pid).toUtf8());
    }
    qsizetype found = 0;
    for (auto _ : state)
        found = overview::findLingeringProcesses(folder, 1, proc).size();
    state.counters["found"] = double(found);
}
BENCHMARK(BM_ProcessTableScan)->Unit(benchmark::kMillisecond);

} // namespace
