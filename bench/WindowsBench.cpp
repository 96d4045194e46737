// The windows of the preview and import subsystem:
// - quick search over 10,000 workspaces and 200,000 messages: the main thread's longest stretch
//   while a query is typed (target < 16 ms) and the hits of a rare query (target < 500 ms);
// - aligning a 10,000-line file with 1,000 changed lines (target < 50 ms) and opening that diff
//   (the main thread's longest stretch, target < 50 ms);
// - a 20,000-line rewrite: rows ready (target < 1 s) and the peak memory over the rows' inputs
//   (target < 100 MB);
// - quick search: closing and reopening the palette while searches run (target < 50 ms) and
//   keystroke to the hits of a rare word (target < 500 ms);
// - quick search over workspaces only, eight keystrokes 40 ms apart: the last keystroke to its
//   hits (target < 500 ms);
// - the file preview of 10 MB of JSON: first frame (target < 200 ms), the main thread's longest
//   stretch (target < 16 ms) and the peak memory over the idle app (target < 3x the file);
// - the import window with 2,000 sessions: filtering per keystroke (target < 5 ms);
// - the import preview of a session whose answer is 20 MB: first frame (target < 200 ms) and
//   the main thread's longest stretch (target < 50 ms), and the preview's read of that session
//   on its own beside a whole read.

#include "PeakRss.h"
#include "StretchMeter.h"
#include "ThreadCpu.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "session/ClaudeSessionImporter.h"
#include "session/ImportService.h"
#include "session/ImportableSession.h"
#include "ui/design/DesignTokens.h"
#include "ui/transcript/ReadOnlyMessageList.h"
#include "ui/windows/DiffRows.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/windows/FilePreviewWindowController.h"
#include "ui/windows/ImportPreviewView.h"
#include "ui/windows/ImportPreviewWindowController.h"
#include "ui/windows/ImportWindowViewModel.h"
#include "ui/windows/QuickSearchViewModel.h"
#include "ui/design/TextLinesView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr int kWorkspaces = 10'000;
constexpr int kChats = 2'000;
constexpr int kMessagesPerChat = 100; // 200,000 messages
const QString kRareWord = QStringLiteral("zanzibarquokka");

// Sleeps in the event loop (a tick wakes it) until `done`: the main thread's time stays its own.
void waitFor(const std::function<bool()> &done)
{
    QTimer tick;
    tick.start(2);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The store of the searches, made once for the program.
struct SearchStore {
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;

    SearchStore()
    {
        AppPaths::setApplicationSupportOverride(dir.path());
        container = openModelContainer().container;
        auto &context = container->mainContext();
        const QDateTime start = QDateTime::currentDateTime().addDays(-60);
        std::vector<store::Ref<Project>> projects;
        for (int p = 0; p < 10; ++p) {
            auto project
                = store::make<Project>(QStringLiteral("Project %1").arg(p),
                                       QUrl::fromLocalFile(dir.path() + QStringLiteral("/p%1").arg(p)), p);
            project->setId(QUuid::createUuid());
            context.insert(project);
            projects.push_back(project);
        }
        for (int w = 0; w < kWorkspaces; ++w) {
            const QDateTime at = start.addSecs(qint64(w) * 300);
            auto workspace = store::make<Workspace>(
                QUuid::createUuid(), QStringLiteral("Workspace %1 refactor").arg(w), at, at, w,
                WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt, std::nullopt);
            context.insert(workspace);
            workspace->setProject(projects[size_t(w % 10)]);
            if (w >= kChats)
                continue;
            auto chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Chat %1").arg(w), at, 0,
                                          std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
            context.insert(chat);
            chat->setProject(projects[size_t(w % 10)]);
            chat->setWorkspace(workspace);
            for (int m = 0; m < kMessagesPerChat; ++m) {
                const bool rare = w == kChats / 2 && m == kMessagesPerChat / 2;
                auto message = store::make<Message>(
                    QUuid::createUuid(), m % 2 ? MessageRole::assistant : MessageRole::user,
                    QStringLiteral("Message %1 of chat %2: we refactor the parser and keep the tests %3.")
                        .arg(m)
                        .arg(w)
                        .arg(rare ? kRareWord : QStringLiteral("green")),
                    MessageContentType::text, std::nullopt, at.addSecs(m * 60), std::nullopt, true);
                context.insert(message);
                message->setChat(chat);
            }
        }
        context.save();
    }

    static SearchStore &shared()
    {
        static SearchStore store;
        return store;
    }
};

} // namespace

// Typing "parser" with the debounce on the real clock, until the last query's hits are shown.
static void BM_QuickSearchTyping(benchmark::State &state)
{
    SearchStore &store = SearchStore::shared();
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        QuickSearchViewModel model(store.container);
        bench::StretchMeter meter;
        const QString typed = QStringLiteral("parser");
        for (int i = 1; i <= typed.size(); ++i) {
            model.setSearchText(typed.left(i));
            QCoreApplication::processEvents();
        }
        // The debounced search starts later: wait for the hits of the whole word.
        waitFor([&] { return !model.isSearching() && !model.results().empty(); });
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        state.counters["hits"] = double(model.results().size());
    }
    state.counters["stretch_ms"] = longest;
    state.counters["stretch_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_QuickSearchTyping)->Unit(benchmark::kMillisecond)->Iterations(3);

// A query that only one message holds walks every message: from the search to its hits.
static void BM_QuickSearchRareQuery(benchmark::State &state)
{
    SearchStore &store = SearchStore::shared();
    QuickSearchViewModel model(store.container);
    double mainMs = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuMs();
        model.setFilterMode(SearchFilterMode::messages);
        model.setSearchText(kRareWord);
        model.performSearch();
        waitFor([&] { return !model.isSearching() && !model.results().empty(); });
        mainMs += bench::threadCpuMs() - before;
        state.counters["hits"] = double(model.results().size());
        state.PauseTiming();
        model.setSearchText(QString());
        waitFor([&] { return !model.isSearching(); });
        state.ResumeTiming();
    }
    state.counters["main_cpu_ms"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QuickSearchRareQuery)->Unit(benchmark::kMillisecond)->Iterations(5);

// The palette closed and a fresh one made while the searches of every keystroke of a rare word
// run: how long the main thread is held, and from the last keystroke to its hits.
static void BM_QuickSearchReopenWhileSearching(benchmark::State &state)
{
    SearchStore &store = SearchStore::shared();
    double longestReopen = 0;
    double toHits = 0;
    for (auto _ : state) {
        auto model = std::make_unique<QuickSearchViewModel>(store.container);
        model->setFilterMode(SearchFilterMode::messages);
        for (int i = 1; i <= kRareWord.size(); ++i) {
            model->setSearchText(kRareWord.left(i));
            model->performSearch();
        }
        QElapsedTimer reopen;
        reopen.start();
        model = std::make_unique<QuickSearchViewModel>(store.container);
        longestReopen = std::max(longestReopen, double(reopen.nsecsElapsed()) / 1e6);
        model->setFilterMode(SearchFilterMode::messages);
        QElapsedTimer clock;
        for (int i = 1; i <= kRareWord.size(); ++i) {
            clock.start();
            model->setSearchText(kRareWord.left(i));
            model->performSearch();
        }
        waitFor([&] { return !model->isSearching() && !model->results().empty(); });
        toHits = std::max(toHits, double(clock.nsecsElapsed()) / 1e6);
        state.counters["hits"] = double(model->results().size());
    }
    state.counters["reopen_ms"] = longestReopen;
    state.counters["keystroke_to_hits_ms"] = toHits;
}
BENCHMARK(BM_QuickSearchReopenWhileSearching)->Unit(benchmark::kMillisecond)->Iterations(3);

// Eight keystrokes 40 ms apart with only workspaces searched (each one searches at once): from the
// last keystroke to its hits on screen (target < 500 ms), beside one search alone.
static void BM_QuickSearchWorkspacesBurst(benchmark::State &state)
{
    SearchStore &store = SearchStore::shared();
    const QString typed = QStringLiteral("refactor");
    double alone = 0;
    double toHits = 0;
    for (auto _ : state) {
        QuickSearchViewModel model(store.container);
        model.setFilterMode(SearchFilterMode::workspaces);
        waitFor([&] { return model.resultsAreCurrent(); });
        QElapsedTimer clock;
        clock.start();
        model.setSearchText(typed);
        waitFor([&] { return model.resultsAreCurrent(); });
        alone = std::max(alone, double(clock.nsecsElapsed()) / 1e6);
        model.setSearchText(QString());
        waitFor([&] { return model.resultsAreCurrent(); });

        for (int i = 1; i <= typed.size(); ++i) {
            if (i > 1) {
                QElapsedTimer gap;
                gap.start();
                waitFor([&] { return gap.elapsed() >= 40; });
            }
            clock.start();
            model.setSearchText(typed.left(i));
        }
        waitFor([&] { return model.resultsAreCurrent(); });
        toHits = std::max(toHits, double(clock.nsecsElapsed()) / 1e6);
        state.counters["hits"] = double(model.results().size());
    }
    state.counters["one_search_ms"] = alone;
    state.counters["last_keystroke_to_hits_ms"] = toHits;
}
BENCHMARK(BM_QuickSearchWorkspacesBurst)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// 10,000 lines, every tenth one changed in the working copy.
std::pair<QStringList, QStringList> changedFile()
{
    QStringList head;
    QStringList working;
    for (int i = 0; i < 10'000; ++i) {
        const QString line = QStringLiteral("    value_%1 = compute(%1, factor) + offset;").arg(i);
        head << line;
        working << (i % 10 == 5 ? line + QStringLiteral(" // adjusted") : line);
    }
    return { head, working };
}

} // namespace

static void BM_DiffComputeRows(benchmark::State &state)
{
    const auto [head, working] = changedFile();
    for (auto _ : state) {
        auto rows = computeRows(head, working);
        benchmark::DoNotOptimize(rows.data());
        state.counters["rows"] = double(rows.size());
    }
}
BENCHMARK(BM_DiffComputeRows)->Unit(benchmark::kMillisecond);

// A module rewritten: every line of code changed, its braces, blank lines and returns kept, as a
// large refactoring leaves it.
static void BM_DiffRewrite(benchmark::State &state)
{
    QStringList head;
    QStringList working;
    for (int i = 0; i < 20'000; ++i) {
        switch (i % 8) {
        case 0:
            head << QStringLiteral("static int helper_%1(int value) {").arg(i);
            working << QStringLiteral("int Helper%1::apply(int input) const {").arg(i);
            break;
        case 5:
            head << QStringLiteral("    return result;");
            working << QStringLiteral("    return result;");
            break;
        case 6:
            head << QStringLiteral("}");
            working << QStringLiteral("}");
            break;
        case 7:
            head << QString();
            working << QString();
            break;
        default:
            head << QStringLiteral("    result += value * %1;").arg(i);
            working << QStringLiteral("    result = combine(result, input, %1);").arg(i * 3);
        }
    }
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeakRss();
        const double before = bench::rssMb();
        state.ResumeTiming();
        auto rows = computeRows(head, working);
        benchmark::DoNotOptimize(rows.data());
        state.counters["rows"] = double(rows.size());
        peak = std::max(peak, bench::peakRssMb() - before);
    }
    state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_DiffRewrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the diff window of that file in a real repository, until both panes are filled.
static void BM_DiffWindowOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto [head, working] = changedFile();
    const auto git = [&](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral("git"),
                      QStringList { "-c", "user.name=b", "-c", "user.email=b@b" } + arguments);
        process.waitForFinished(-1);
    };
    const auto write = [&](const QStringList &lines) {
        QFile file(dir.path() + QStringLiteral("/values.py"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    };
    git({ "init", "-q", "-b", "main" });
    write(head);
    git({ "add", "-A" });
    git({ "commit", "-q", "-m", "seed" });
    write(working);
    double longest = 0;
    double longestCpu = 0;
    double longestAfterFirst = 0;
    double longestCpuAfterFirst = 0;
    int opened = 0;
    for (auto _ : state) {
        bench::StretchMeter meter;
        DiffWindowController *controller
            = DiffWindowController::open(QUrl::fromLocalFile(dir.path()), QStringLiteral("values.py"),
                                         QUrl::fromLocalFile(dir.path() + QStringLiteral("/values.py")));
        waitFor([&] { return controller->layout() != DiffView::Layout::loading; });
        QCoreApplication::processEvents();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        // The first open of the program also loads fonts and builds the views' caches.
        if (opened++ > 0) {
            longestAfterFirst = std::max(longestAfterFirst, meter.longestMs());
            longestCpuAfterFirst = std::max(longestCpuAfterFirst, meter.longestCpuMs());
        }
        state.PauseTiming();
        controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["stretch_ms"] = longest;
    state.counters["stretch_cpu_ms"] = longestCpu;
    state.counters["stretch_after_first_ms"] = longestAfterFirst;
    state.counters["stretch_cpu_after_first_ms"] = longestCpuAfterFirst;
}
BENCHMARK(BM_DiffWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 10 MB JSON file in the preview window: from the request to the first frame with the text,
// the main thread's longest stretch until the window is idle, and the memory it took.
static void BM_FilePreviewLargeJson(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data.json");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray out = "[\n";
        for (int i = 0; out.size() < 10 * 1024 * 1024; ++i)
            out += "  {\"id\": " + QByteArray::number(i) + ", \"name\": \"item " + QByteArray::number(i)
                + "\", \"on\": true, \"tags\": [\"a\", \"b\", null]},\n";
        file.write(out + "  {}\n]\n");
    }
    // The app is running: its first window has set up the style and fonts already.
    {
        const QString small = dir.path() + QStringLiteral("/small.json");
        QFile file(small);
        file.open(QIODevice::WriteOnly);
        file.write("{\"warm\": [1, 2.5, true, null, \"text\"]}\n");
        file.close();
        auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(small));
        waitFor([&] { return !controller->isLoading(); });
        controller->textView()->viewport()->repaint();
        controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    double firstFrame = 0;
    double longest = 0;
    double longestCpu = 0;
    double peak = 0;
    double loading = 0;
    double loadingCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The worker's part alone: read, check and index.
        {
            QElapsedTimer load;
            load.start();
            const qint64 cpu = bench::threadCpuNs();
            FilePreviewWindowController::load(path, design::DesignColors::resolve(QPalette()));
            loading = std::max(loading, double(load.nsecsElapsed()) / 1e6);
            loadingCpu = std::max(loadingCpu, double(bench::threadCpuNs() - cpu) / 1e6);
        }
        state.ResumeTiming();
        bench::resetPeakRss();
        const double idle = bench::rssMb();
        bench::StretchMeter meter;
        QElapsedTimer clock;
        clock.start();
        auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
        waitFor([&] { return !controller->isLoading(); });
        controller->textView()->viewport()->repaint();
        firstFrame = std::max(firstFrame, double(clock.nsecsElapsed()) / 1e6);
        // Idle a moment: whatever runs after the first frame counts as well.
        QElapsedTimer settle;
        settle.start();
        waitFor([&] { return settle.elapsed() > 300; });
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        peak = std::max(peak, bench::peakRssMb() - idle);
        state.PauseTiming();
        controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["stretch_ms"] = longest;
    state.counters["stretch_cpu_ms"] = longestCpu;
    state.counters["load_ms"] = loading;
    state.counters["load_cpu_ms"] = loadingCpu;
    state.counters["peak_mb"] = peak;
    state.counters["file_mb"] = 10;
}
BENCHMARK(BM_FilePreviewLargeJson)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke in the import window's search over 2,000 sessions: the filtered and grouped list.
static void BM_ImportFilterKeystroke(benchmark::State &state)
{
    QTemporaryDir dir;
    AppPaths::setApplicationSupportOverride(dir.path());
    auto container = openModelContainer().container;
    ImportWindowViewModel model(QUuid::createUuid(), dir.path(), container);
    QList<ImportableSession> sessions;
    // Discovery stamps sessions in UTC.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 2'000; ++i) {
        ImportableSession session;
        session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        session.firstPrompt
            = QStringLiteral("Session %1: fix the login flow and add tests for case %2").arg(i).arg(i % 97);
        session.summary = QStringLiteral("Summary %1").arg(i);
        session.messageCount = 10 + i % 50;
        session.created = now.addSecs(-qint64(i) * 3600);
        session.modified = session.created;
        session.model = i % 2 ? QStringLiteral("claude-sonnet") : QStringLiteral("claude-opus");
        sessions << session;
    }
    model.setSessions(sessions);
    const QString typed = QStringLiteral("login flow case 42");
    int keystroke = 0;
    for (auto _ : state) {
        model.setSearchText(typed.left(keystroke % typed.size() + 1));
        auto groups = model.groupedSessions();
        benchmark::DoNotOptimize(groups.data());
        ++keystroke;
    }
}
BENCHMARK(BM_ImportFilterKeystroke)->Unit(benchmark::kMicrosecond);

namespace {

// A Claude session under `root` whose answer is 20 MB of text; its project path.
QString writeLargeAnswerSession(const QString &root)
{
    const QString project = root + QStringLiteral("/work/app");
    const QString claudeDir = root + QStringLiteral("/claude/projects");
    const QString folder = claudeDir + QLatin1Char('/') + ClaudeSessionImporter::projectFolderName(project);
    QDir().mkpath(folder);
    QString answer;
    answer.reserve(20 * 1024 * 1024 + 200);
    for (int i = 0; answer.size() < 20 * 1024 * 1024; ++i)
        answer
            += QStringLiteral("Line %1 of the generated report: every value checked, none missing.\n").arg(i);
    const auto line = [](const QString &role, const QString &type, const QString &text) {
        return QJsonDocument(
                   QJsonObject { { "type", type },
                                 { "message",
                                   QJsonObject { { "role", role },
                                                 { "content",
                                                   QJsonArray { QJsonObject { { "type", "text" },
                                                                              { "text", text } } } } } } })
                   .toJson(QJsonDocument::Compact)
            + '\n';
    };
    QFile file(folder + QStringLiteral("/0f8fad5b-d9cb-469f-a165-70867728950e.jsonl"));
    file.open(QIODevice::WriteOnly);
    file.write(line(QStringLiteral("user"), QStringLiteral("user"), QStringLiteral("Write the full report")));
    file.write(line(QStringLiteral("assistant"), QStringLiteral("assistant"), answer));
    return project;
}

} // namespace

// Reading that session for the preview (only the beginning of each text), on this thread: the
// part of the first frame spent off the main thread. With the argument 0, read whole as an
// import does, for comparison.
static void BM_ImportPreviewRead(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString project = writeLargeAnswerSession(dir.path());
    const ClaudeSessionImporter importer(dir.path() + QStringLiteral("/claude/projects"));
    const auto sessions = importer.listSessions(project);
    if (sessions.isEmpty()) {
        state.SkipWithError("the session was not found");
        return;
    }
    const qsizetype limit = state.range(0) ? ImportPreviewView::readLength : -1;
    for (auto _ : state) {
        auto messages = importer.parseMessages(sessions.front(), limit);
        benchmark::DoNotOptimize(messages.data());
    }
}
BENCHMARK(BM_ImportPreviewRead)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// A session whose answer is 20 MB of text in the import preview: from the request to the first
// frame with the messages (the file is read off the main thread), and the main thread's longest
// stretch until the window is idle.
static void BM_ImportPreviewLargeMessage(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString project = writeLargeAnswerSession(dir.path());
    const QString claudeDir = dir.path() + QStringLiteral("/claude/projects");
    std::vector<std::unique_ptr<SessionImporter>> importers;
    importers.push_back(std::make_unique<ClaudeSessionImporter>(claudeDir));
    ImportService service(std::move(importers));
    ImportService::setShared(&service);
    const auto sessions = service.listSessions(project);
    if (sessions.isEmpty()) {
        state.SkipWithError("the session was not found");
        ImportService::setShared(nullptr);
        return;
    }
    double firstFrame = 0;
    double readMs = 0;
    double shownMs = 0;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        bench::StretchMeter meter;
        QElapsedTimer clock;
        clock.start();
        auto *controller = ImportPreviewWindowController::open(sessions.front(), {});
        controller->window()->show();
        waitFor([&] { return !controller->view()->isLoading(); });
        const qint64 read = clock.nsecsElapsed();
        controller->view()->messageList()->viewport()->repaint();
        firstFrame = std::max(firstFrame, double(clock.nsecsElapsed()) / 1e6);
        readMs = std::max(readMs, double(read) / 1e6);
        shownMs = std::max(shownMs, double(clock.nsecsElapsed() - read) / 1e6);
        // Idle a moment: whatever runs after the first frame counts as well.
        QElapsedTimer settle;
        settle.start();
        waitFor([&] { return settle.elapsed() > 300; });
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        state.PauseTiming();
        controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    ImportService::setShared(nullptr);
    state.counters["first_frame_ms"] = firstFrame;
    // The first frame's parts: the file read off the main thread, then the rows laid out and painted.
    state.counters["read_ms"] = readMs;
    state.counters["shown_ms"] = shownMs;
    state.counters["stretch_ms"] = longest;
    state.counters["stretch_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_ImportPreviewLargeMessage)->Unit(benchmark::kMillisecond)->Iterations(3);
