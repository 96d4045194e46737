/*
 * Measures what the inspector and the Files tab cost on large data: status reloads of a big
 * repository, reloads of a file tree, and a skill history of 1,000 versions. The reload benchmarks
 * build their files in a temporary directory, and those that go through a view model load it once
 * untimed, so that the loop sees repeated reloads. "main_ms" adds up this thread's CPU time around
 * each reload, which leaves out the time spent waiting for other threads and processes. The
 * history benchmarks draw into an image instead, and the last benchmark combines a live view with
 * a stretch meter and a check of the scroll position.
 */
#include "StretchMeter.h"
#include "ThreadCpu.h"
#include "git/GitService.h"
#include "model/ModelContainer.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Coro.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/files/FilesView.h"
#include "../tests/common/InspectorPresenterDouble.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillVersionHistoryView.h"
#include "ui/inspector/VersionRowView.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Replaces the file's content; the file closes on return, so a git command run next sees it
// complete.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

// Runs one git command and waits for it without a time limit. The "-c" settings come first because
// git accepts them only ahead of the subcommand; they give the commit an identity on machines that
// have none configured.
void git(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"),
                  QStringList { "-c", "user.name=b", "-c", "user.email=b@b" } + arguments);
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
        // Two lines per file, so that a later rewrite to the single line "changed" counts as one
        // line added and two removed.
        writeFile(QStringLiteral("%1/f%2.txt").arg(folder).arg(i), "line\nline\n");
    }
    git(root, { "add", "-A" });
    git(root, { "commit", "-q", "-m", "seed" });
    for (int i = 0; i < 20000; i += 10)
        writeFile(QStringLiteral("%1/d%2/f%3.txt").arg(root).arg(i / 100).arg(i), "changed\n");
    // i % 200 spreads the 500 new files over the folders: d0 to d99 get three each and d100 to
    // d199 two. None is added to git, so they stay untracked.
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
    // The first load fills the view model outside the loop; what is timed is a reload of data it
    // already holds.
    runBlocking(vm.refreshAndWait());
    double mainMs = 0;
    for (auto _ : state) {
        // This is CPU time of the calling thread, read on both sides of the wait, so sleeping
        // until git is done adds next to nothing.
        const double before = bench::threadCpuMs();
        runBlocking(vm.refreshAndWait());
        mainMs += bench::threadCpuMs() - before;
    }
    // kAvgIterations divides the sum by the number of iterations: 60 ms over 5 iterations is shown
    // as 12.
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
    // From here on `git` means this service and hides the helper function of the same name, so the
    // repository has to be finished by now.
    GitService git(QUrl::fromLocalFile(dir.path()));
    double mainMs = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuMs();
        // The four reads are awaited one after another, so their main-thread costs simply add up.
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
        // 199 files in each of 50 folders make 9,950, and with the folders themselves 10,000
        // entries.
        for (int i = 0; i < 199; ++i)
            writeFile(QStringLiteral("%1/file%2.txt").arg(folder).arg(i), "");
    }
    FileTreeViewModel model;
    model.setRootURL(QUrl::fromLocalFile(dir.path()));
    // This load has to finish first, because the loop below goes through the root's children.
    runBlocking(model.reloadAndWait());
    for (const FileNodePtr &node : *model.rootNode()->children) {
        model.toggleExpansion(node);
    }
    // Opening a folder starts work that ends by way of the event loop. Waiting until no operation
    // is left keeps that work out of the first timed reload.
    while (model.runningOperations() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    double mainMs = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuMs();
        runBlocking(model.reloadAndWait());
        mainMs += bench::threadCpuMs() - before;
    }
    state.counters["main_ms"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
    // Shows how many folders are still open after the reloads; 50 means that none was closed on
    // the way.
    state.counters["open"] = double(model.expandedPaths().size());
}
BENCHMARK(BM_FileTreeReload)->Unit(benchmark::kMillisecond)->Iterations(10);

// The skill history with 1,000 versions: building the page and drawing its first frame (target
// < 50 ms), and taking a rewritten list after a change ("refresh").
namespace {

// One skill with 1,000 saved versions and a view model that has it selected. The order of the
// members matters: the container and the view model are given the clock by address or reference,
// so the clock is declared before them and is destroyed after them, and the directory holding the
// store goes last.
struct BenchSkillHistory {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
    store::Ref<Skill> skill;
    std::unique_ptr<InspectorViewModel> vm;

    BenchSkillHistory()
    {
        // Must come before openModelContainer(), so that the store is opened under the temporary
        // directory.
        AppPaths::setApplicationSupportOverride(dir.path());
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
        store::ModelContext &context = container->mainContext();
        skill = context.insert(store::make<Skill>(
            QUuid::createUuid(), QStringLiteral("review"), std::nullopt, std::nullopt, std::nullopt,
            QStringList(), SkillType::modelInvoked, dir.path() + QStringLiteral("/review/SKILL.md"),
            SkillSourceKind::personal, std::nullopt, clock.now(), 0));
        // Versions are dated one minute apart and end at the clock's present: version 1000 is
        // dated now and version 1 is 999 minutes older, so numbers and dates rise together.
        for (int i = 1; i <= 1000; ++i) {
            store::StringMap files { { QStringLiteral("SKILL.md"), QStringLiteral("version %1").arg(i) } };
            auto version = context.insert(store::make<SkillVersion>(QUuid::createUuid(), i, files,
                                                                    clock.now().addSecs(-60 * (1000 - i))));
            // Every tenth version has a label, 100 in all, so the page has to deal with rows of
            // both kinds.
            if (i % 10 == 0)
                version->setLabel(QStringLiteral("label %1").arg(i));
            version->setSkill(skill);
        }
        skill->setCurrentVersionNumber(1000);
        // Saved in one go, and before the view model is given the skill.
        context.save();
        vm = std::make_unique<InspectorViewModel>(clock);
        vm->setSelectedSkill(skill);
    }
};

} // namespace

static void BM_SkillHistoryOpen(benchmark::State &state)
{
    BenchSkillHistory bench;
    auto presenter = std::make_shared<test::InspectorPresenterDouble>();
    for (auto _ : state) {
        // Empties the list left in the shared view model, so that every iteration opens its page
        // from the same starting state.
        bench.vm->setSkillVersions({});
        SkillVersionHistoryView page(bench.skill, bench.vm.get(), bench.container, presenter);
        // The page gets the same manual clock that dated the versions, not the real time.
        page.setClock(&bench.clock);
        page.resize(375, 700);
        page.show();
        // The first frame, drawn as the window system would ask for it.
        QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
        // The qualified name is needed because the page has a render() of its own, which hides the
        // one of QWidget that paints into an image.
        page.QWidget::render(&frame);
        benchmark::DoNotOptimize(frame.bits());
        // Read inside the loop, since the page exists for one iteration only.
        state.counters["rows"] = page.model()->rowCount();
    }
}
BENCHMARK(BM_SkillHistoryOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

// Keeps one page open and changes its list. Each iteration applies two lists, of 999 and then
// 1,000 versions, and draws a frame after each, so the reported time covers two refreshes.
static void BM_SkillHistoryRefresh(benchmark::State &state)
{
    BenchSkillHistory bench;
    SkillVersionHistoryView page(bench.skill, bench.vm.get(), bench.container,
                                 std::make_shared<test::InspectorPresenterDouble>());
    page.resize(375, 700);
    page.show();
    QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A rewritten list (one version fewer, then all again) and the frame that shows it.
        auto versions = bench.skill->sortedVersions();
        // `versions` is a local copy, so dropping its last entry leaves the skill's own versions
        // as they are.
        versions.pop_back();
        bench.vm->setSkillVersions(versions);
        // The page's own render() comes before the painting, so that the frame is drawn after the
        // page has dealt with the new list.
        page.render();
        page.QWidget::render(&frame);
        bench.vm->setSkillVersions(bench.skill->sortedVersions());
        page.render();
        page.QWidget::render(&frame);
    }
}
BENCHMARK(BM_SkillHistoryRefresh)->Unit(benchmark::kMillisecond)->Iterations(20);

// The Files tab over 10,000 entries with 50 open folders, scrolled down: applying a reload keeps
// every main-thread stretch short (target < 16 ms; "stretch_ms" wall, "stretch_cpu_ms" own work)
// and the scroll position ("scroll_kept" 1).
static void BM_FilesTabReloadStretch(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int f = 0; f < 50; ++f) {
        // Two-digit numbers make the order by name the same as the order by number, from folder00
        // to folder49.
        const QString folder = QStringLiteral("%1/folder%2").arg(dir.path()).arg(f, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < 199; ++i)
            writeFile(QStringLiteral("%1/file%2.txt").arg(folder).arg(i), "");
    }
    FileTreeViewModel model;
    model.setRootURL(QUrl::fromLocalFile(dir.path()));
    runBlocking(model.reloadAndWait());
    for (const FileNodePtr &node : *model.rootNode()->children)
        model.toggleExpansion(node);
    while (model.runningOperations() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    FilesView view(&model);
    view.resize(350, 800);
    view.show();
    // The pending layout has to run before the scroll bar is used, as its range depends on the
    // rows and the view's height.
    QCoreApplication::processEvents();
    QScrollBar *bar = view.treeView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    // The value is read back instead of assumed, because the bar limits what it is given to its
    // range.
    const int scrolled = bar->value();
    double longest = 0;
    double longestCpu = 0;
    bool kept = true;
    for (auto _ : state) {
        // A new meter for each reload leaves the setup and the gaps between iterations out of the
        // stretches.
        bench::StretchMeter meter;
        runBlocking(model.reloadAndWait());
        // Lets queued updates of the view run before the stretches and the scroll position are
        // read, so that both reflect the finished reload.
        QCoreApplication::processEvents();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        // Once a reload has moved the position this stays false, even if a later one happens to
        // restore it.
        kept = kept && bar->value() == scrolled;
    }
    state.counters["stretch_ms"] = longest;
    state.counters["stretch_cpu_ms"] = longestCpu;
    state.counters["scroll_kept"] = kept ? 1 : 0;
}
BENCHMARK(BM_FilesTabReloadStretch)->Unit(benchmark::kMillisecond)->Iterations(10);
