/*
 * Times a git status of a large generated repository at three levels: the git command alone, the
 * parsing of its output, and the complete service call. The three benchmarks share one repository,
 * built on first use and kept until the program exits. Its constructor also stores one status
 * output, which the parsing benchmark reads again and again without starting git. Nothing here
 * changes the repository once it is built, so the benchmarks can run in any order or alone, and
 * their times can be set against each other.
 */
#include "StretchMeter.h"

#include "git/GitOutputParser.h"
#include "git/GitService.h"
#include "platform/Coro.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvane;

namespace {

constexpr int trackedFiles = 20000;
constexpr int changedFiles = 2000;

// Runs git in `dir`, waits for it to end and returns its standard output. A nonzero exit code ends
// the whole program with git's error text, so that no benchmark runs on a half-built repository.
QByteArray runGit(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // With the null device as input, a git command that tries to read gets end of file instead of
    // waiting on the terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    // -1 means no time limit. The default of 30 seconds could run out while 20,000 files are added
    // on a slow disk.
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        qFatal("git %s failed: %s", qPrintable(arguments.join(' ')),
               process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// Replaces the file's whole content. The QFile closes on return, so the bytes have reached the
// file before a following git command looks at it.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

// A repository with 20,000 tracked files in 200 folders, then 2,000 changes of every kind:
// modified, staged, deleted, renamed, untracked, some with names git quotes.
struct Repository {
    QTemporaryDir root;
    QString path;
    QByteArray statusOutput;

    Repository()
    {
        // Set in this process's environment, these reach every git process it starts later,
        // including the plain runGit() calls of the benchmarks. The first two keep system and user
        // settings from changing the results; with those gone, the names and addresses give the
        // commit below the identity it needs.
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
        qputenv("GIT_AUTHOR_NAME", "Bench");
        qputenv("GIT_AUTHOR_EMAIL", "bench@example.com");
        qputenv("GIT_COMMITTER_NAME", "Bench");
        qputenv("GIT_COMMITTER_EMAIL", "bench@example.com");
        path = root.filePath(QStringLiteral("repo"));
        QDir().mkpath(path);
        runGit(path, { "init", "-q", "-b", "main" });
        // Gives the path of tracked file i relative to the repository. Each folder takes a hundred
        // files, and every tenth name has spaces and a non-ASCII letter: 1234 gives
        // "d12/file1234.txt" and 30 gives "d0/file ü 30.txt".
        auto fileName = [](int i) {
            const QString name
                = i % 10 == 0 ? QStringLiteral("d%1/file ü %2.txt") : QStringLiteral("d%1/file%2.txt");
            return name.arg(i / 100).arg(i);
        };
        for (int i = 0; i < trackedFiles; ++i) {
            // The first file of each hundred creates the folder for all of them, which makes 20000
            // / 100 = 200 folders.
            if (i % 100 == 0)
                QDir(path).mkpath(QStringLiteral("d%1").arg(i / 100));
            write(QDir(path).filePath(fileName(i)), QByteArray::number(i) + "\n");
        }
        runGit(path, { "add", "-A" });
        runGit(path, { "commit", "-q", "-m", "initial" });

        for (int n = 0; n < changedFiles; ++n) {
            // The step is 20000 / 2000 = 10, so i runs 1, 11, 21 and so on up to 19991. No file is
            // picked twice, and the changes spread over all the folders.
            const int i = n * (trackedFiles / changedFiles) + 1;
            const QString file = QDir(path).filePath(fileName(i));
            // Of every five changes two are plain modifications and one each is staged, deleted
            // and untracked: 800, 400, 400 and 400 in all.
            switch (n % 5) {
            case 0: // modified in the working tree
            case 1:
                write(file, "changed\n");
                break;
            case 2: // staged
                write(file, "staged\n");
                // This starts one git process per staged file, 400 in total, which is a good part
                // of the setup time. The "--" makes git take what follows as a path.
                runGit(path, { "add", "--", fileName(i) });
                break;
            case 3: // deleted
                // Only the working copy goes; the index still lists the file, so git reports an
                // unstaged deletion.
                QFile::remove(file);
                break;
            case 4: // untracked
                // Here the tracked file i stays as it was and a new one appears beside it: n = 4
                // gives i = 41 and "d0/new 41.txt".
                write(QDir(path).filePath(QStringLiteral("d%1/new %2.txt").arg(i / 100).arg(i)), "new\n");
                break;
            }
        }
        statusOutput = runGit(path, { "status", "--porcelain=v2", "--branch" }); // refreshes the index too
    }
};

// The function-local static builds the repository on the first call, so the cost is paid only if
// one of these benchmarks runs. The benchmarks call it ahead of their loops, which keeps the build
// out of the timing.
Repository &repository()
{
    static std::unique_ptr<Repository> repo = std::make_unique<Repository>();
    return *repo;
}

} // namespace

// git's own time for the command the status summary runs.
static void BM_GitStatusCommand(benchmark::State &state)
{
    Repository &repo = repository();
    for (auto _ : state)
        benchmark::DoNotOptimize(runGit(repo.path, { "status", "--porcelain=v2", "--branch" }));
}
// Git works in a child process, whose effort this thread's CPU time would miss, so the wall clock
// decides both the result and the number of iterations.
BENCHMARK(BM_GitStatusCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// What we add on top: decoding and parsing its output.
static void BM_ParseStatusOutput(benchmark::State &state)
{
    Repository &repo = repository();
    std::size_t files = 0;
    for (auto _ : state) {
        const GitStatusSummary summary = GitOutputParser::statusSummary(
            decodeUtf8(repo.statusOutput).value_or(QString()));
        // Copied out because the summary lives for one iteration only, while the counter is set
        // after the loop.
        files = std::size_t(summary.files.size());
        benchmark::DoNotOptimize(summary);
    }
    state.counters["files"] = double(files);
    state.counters["bytes"] = double(repo.statusOutput.size());
}
BENCHMARK(BM_ParseStatusOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole operation as callers await it, and the longest the main thread was held meanwhile.
static void BM_StatusSummary(benchmark::State &state)
{
    Repository &repo = repository();
    GitService service(QUrl::fromLocalFile(repo.path));
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        // A new meter for each iteration keeps the pauses between iterations out; the counters
        // then hold the worst iteration, not an average.
        bench::StretchMeter meter;
        benchmark::DoNotOptimize(runBlocking(service.statusSummary()));
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_StatusSummary)->Unit(benchmark::kMillisecond)->UseRealTime();
