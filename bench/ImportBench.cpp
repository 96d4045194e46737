// Importing one large claude session file into a real store: wall time, peak resident memory
// during the import and the CPU time the main thread spent on it; and listing it.
// CORVANE_IMPORT_BENCH_MB sets the file's size (default 20).

#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/AppPaths.h"
#include "platform/Coro.h"
#include "session/ClaudeSessionImporter.h"
#include "session/ImportService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include "PeakRss.h"
#include "ThreadCpu.h"

using namespace corvane;

namespace {

// The same path is used for the session's "cwd", for the folder the session file is put in and for
// the listing call. These have to agree for the session to be found under this project. The folder
// itself is not created here.
const QString kProject = QStringLiteral("/home/me/work/big.app");

using bench::peakRssMb;
using bench::resetPeakRss;

// Gives one entry of a JSON Lines file. The compact form matters: the indented form contains line
// breaks and would split one entry over several lines.
QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A session the way the tool writes it: prompts, answers, tool calls and their (long) results,
// each entry with the tool's bookkeeping members.
qint64 writeSession(const QString &path, qint64 targetBytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A return of 0 means the file could not be opened; it then shows up as a file_mb of 0.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    // The text is repeated with its %1 still in place, and a single arg(n) later fills all forty
    // markers. The result of step 7 is thus forty lines about file_7.cpp.
    const QString output = QString(QStringLiteral("src/module/file_%1.cpp:42: matched line of code\n")).repeated(40);
    const QString answer = QStringLiteral("Here is what I found in the code and what I changed. ").repeated(20);
    const QJsonObject common { { "cwd", kProject },
                               { "sessionId", "0f8fad5b-d9cb-469f-a165-70867728950e" },
                               { "version", "2.0.14" },
                               { "gitBranch", "main" },
                               { "userType", "external" },
                               { "isSidechain", false } };
    // Copies the common members and adds what differs, so `common` itself stays unchanged. Every
    // entry gets a fresh uuid, while n is shared by the three entries of a step.
    auto entry = [&](const char *type, const QJsonObject &message, int n) {
        QJsonObject o = common;
        o.insert("type", type);
        o.insert("uuid", QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The minute is n % 60, so n = 75 gives 10:15 again. Times repeat after sixty steps, and
        // only the position in the file gives the true order.
        o.insert("timestamp", QStringLiteral("2025-06-01T10:%1:00.000Z").arg(n % 60, 2, 10, QChar('0')));
        o.insert("message", message);
        return line(o);
    };
    qint64 written = 0;
    // Whole steps are written until the target is reached, so the file may exceed it by less than
    // one step, and a tool call is never left without its result. A target of 0 writes nothing.
    for (int n = 0; written < targetBytes; ++n) {
        QByteArray chunk;
        chunk += entry("user",
                       { { "role", "user" },
                         { "content", QJsonArray { QJsonObject { { "type", "text" },
                                                                 { "text", QStringLiteral("Step %1: look at the parser").arg(n) } } } } },
                       n);
        chunk += entry("assistant",
                       { { "role", "assistant" },
                         { "model", "claude-sonnet-4-5" },
                         { "content", QJsonArray { QJsonObject { { "type", "text" }, { "text", answer } },
                                                   QJsonObject { { "type", "tool_use" },
                                                                 { "id", QStringLiteral("toolu_%1").arg(n) },
                                                                 { "name", "Bash" },
                                                                 { "input", QJsonObject { { "command", "grep -rn parse src" } } } } } } },
                       n);
        // The result carries the same toolu_ number as the call just above, which is what ties the
        // two together.
        chunk += entry("user",
                       { { "role", "user" },
                         { "content", QJsonArray { QJsonObject { { "type", "tool_result" },
                                                                 { "tool_use_id", QStringLiteral("toolu_%1").arg(n) },
                                                                 { "content", output.arg(n) } } } } },
                       n);
        file.write(chunk);
        written += chunk.size();
    }
    // The real size, not the target, goes back to the caller for file_mb. The QFile flushes and
    // closes as the function returns, so a reader started afterwards sees the whole session.
    return written;
}

// Writes the session file once, then for each iteration opens a new store with one project,
// imports the session into it and records the counters. They are assigned, not summed, so they
// describe the latest import; the registration below asks for a single one.
void importLargeSession(benchmark::State &state)
{
    // A set variable that is not a number reads as 0 here, which produces an empty session file.
    const qint64 megabytes = qEnvironmentVariableIsSet("CORVANE_IMPORT_BENCH_MB")
        ? qEnvironmentVariableIntValue("CORVANE_IMPORT_BENCH_MB")
        : 20;
    QTemporaryDir dir;
    const QString claudeDir = dir.filePath(QStringLiteral("claude/projects"));
    // The importer's own projectFolderName() picks the folder, so that the file lies where the
    // importer looks for this project. The file name repeats the sessionId of the entries.
    const qint64 bytes = writeSession(QDir(claudeDir).filePath(ClaudeSessionImporter::projectFolderName(kProject)
                                                               + "/0f8fad5b-d9cb-469f-a165-70867728950e.jsonl"),
                                      megabytes * 1024 * 1024);
    std::vector<std::unique_ptr<SessionImporter>> importers;
    importers.push_back(std::make_unique<ClaudeSessionImporter>(claudeDir));
    ImportService service(std::move(importers));

    for (auto _ : state) {
        // Each iteration has its own store directory, so that an import never meets the sessions
        // of an earlier one. The override has to be in place before the container is opened.
        QTemporaryDir storeDir;
        AppPaths::setApplicationSupportOverride(storeDir.path());
        auto container = openModelContainer().container;
        store::ModelContext &main = container->mainContext();
        // With autosave off, the main context saves only where this code says so, which keeps
        // stray saves out of the main thread's CPU time.
        main.setAutosaveEnabled(false);
        auto project = main.insert(store::make<Project>(QStringLiteral("Big"), QUrl::fromLocalFile(kProject), 0));
        // The import receives just the project's id and the container, so the project has to be in
        // the store before the import starts.
        main.save();
        // Listing comes before the clocks start: wall_s leaves it out, although the library's own
        // time covers the whole loop body.
        const auto sessions = service.listSessions(kProject);

        resetPeakRss();
        // Read right after the reset, this is the base to subtract from peak_rss_mb to see what
        // the import itself added.
        const double rssBefore = peakRssMb();
        const double cpuBefore = bench::threadCpuMs() / 1e3;
        QElapsedTimer wall;
        wall.start();
        int fractions = 0;
        // The callback writes to a local variable by reference, which is sound only because
        // runBlocking() below waits for the task before `fractions` goes out of scope.
        auto task = service.importSessionsInBackground(sessions, project->id(), container,
                                                       [&fractions](double) { ++fractions; });
        const auto outcome = runBlocking(std::move(task));
        QCoreApplication::processEvents(); // the merge of the worker's saves
        // Taken after the events are processed, so that the merge on the main thread is part of
        // the wall time and of the CPU time read next.
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.counters["progress_reports"] = fractions;
        state.counters["main_thread_cpu_s"] = bench::threadCpuMs() / 1e3 - cpuBefore;
        state.counters["wall_s"] = seconds;
        state.counters["peak_rss_mb"] = peakRssMb();
        state.counters["rss_before_mb"] = rssBefore;
        state.counters["file_mb"] = double(bytes) / 1024.0 / 1024.0;
        state.counters["imported"] = double(outcome.workspaceIds.size());
        // The store is closed before the override is lifted and before storeDir removes its
        // directory at the end of the iteration.
        container.reset();
        AppPaths::setApplicationSupportOverride(QString());
    }
}

// Listing reads every session whole to count what its import makes: the time one large file
// adds to the list's discovery (off the main thread, on the service's worker).
void listLargeSession(benchmark::State &state)
{
    const qint64 megabytes = qEnvironmentVariableIsSet("CORVANE_IMPORT_BENCH_MB")
        ? qEnvironmentVariableIntValue("CORVANE_IMPORT_BENCH_MB")
        : 20;
    QTemporaryDir dir;
    const QString claudeDir = dir.filePath(QStringLiteral("claude/projects"));
    const qint64 bytes
        = writeSession(QDir(claudeDir).filePath(ClaudeSessionImporter::projectFolderName(kProject)
                                                + "/0f8fad5b-d9cb-469f-a165-70867728950e.jsonl"),
                       megabytes * 1024 * 1024);
    ClaudeSessionImporter importer(claudeDir);
    int count = 0;
    for (auto _ : state) {
        // The importer is called directly on this thread, so the time is that of the listing
        // alone, without the handover to a worker.
        const auto sessions = importer.listSessions(kProject);
        // The directory holds a single session, so the first entry is the one written above; an
        // empty list counts as 0 messages.
        count = sessions.isEmpty() ? 0 : sessions.first().messageCount;
        benchmark::DoNotOptimize(count);
    }
    state.counters["file_mb"] = double(bytes) / 1024.0 / 1024.0;
    state.counters["messages"] = count;
    // The value given is for one iteration; the library multiplies it by the iteration count and
    // divides by the elapsed time. With 20 MB and 10 iterations in 5 seconds it shows 20 * 10 / 5
    // = 40.
    state.counters["mb_per_s"]
        = benchmark::Counter(double(bytes) / 1024.0 / 1024.0, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(listLargeSession)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is needed since a worker does much of the import. A single iteration keeps the run
// short and lets the counters stand for exactly one import.
BENCHMARK(importLargeSession)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
