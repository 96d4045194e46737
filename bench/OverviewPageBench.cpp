// The project overview page over a large project (500 workspaces, 50 worktrees, 5,000 branches),
// and one keystroke in a 1 MiB memory file with its save.

#include "StretchMeter.h"

#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Coro.h"
#include "platform/store/ModelContainer.h"
#include "ui/overview/OverviewMemoryEditor.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Runs one git command in dir and waits up to two minutes for it. The identity comes from the
// environment, so the commit in the set-up needs no configured user.
void git(const QString &dir, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_AUTHOR_NAME", "Bench");
    environment.insert("GIT_AUTHOR_EMAIL", "bench@example.com");
    environment.insert("GIT_COMMITTER_NAME", "Bench");
    environment.insert("GIT_COMMITTER_EMAIL", "bench@example.com");
    process.setProcessEnvironment(environment);
    process.start("/usr/bin/git", arguments);
    process.write(input);
    // Without this end of file, "update-ref --stdin" would go on waiting for more commands.
    process.closeWriteChannel();
    process.waitForFinished(120000);
}

// Members are destroyed in reverse order, so the project and the container let go before the
// temporary folder that holds the store is removed.
struct LargeProject {
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;
    store::Ref<Project> project;
    QString repo;
};

// Builds the repository and the store on the first call and hands the same ones to every later
// caller. What one benchmark writes to them is therefore there for the next.
LargeProject &largeProject()
{
    static LargeProject large;
    // The project is assigned only after the repository and the container are ready, so it doubles
    // as the mark that the set-up has run.
    if (large.project)
        return large;
    large.repo = large.dir.path() + "/repo";
    QDir().mkpath(large.repo);
    git(large.repo, { "init", "-q", "-b", "main" });
    QFile readme(large.repo + "/CLAUDE.md");
    readme.open(QIODevice::WriteOnly);
    // A 1 MiB memory file of markdown lines.
    QByteArray text;
    // Each line is 64 bytes, so the loop stops at exactly 1,048,576 bytes after 16,384 lines.
    while (text.size() < 1024 * 1024)
        text += "- A note about the build, with `code` and **bold** words in it.\n";
    readme.write(text);
    // Closing writes out what is still buffered; "git add" below must see the whole file.
    readme.close();
    git(large.repo, { "add", "." });
    git(large.repo, { "commit", "-q", "-m", "first" });
    QByteArray refs;
    // This comes after the first commit because HEAD must name a commit before a branch can be
    // created from it.
    for (int i = 0; i < 5000; ++i)
        refs += QStringLiteral("create refs/heads/branch-%1 HEAD\n").arg(i).toUtf8();
    git(large.repo, { "update-ref", "--stdin" }, refs);
    // Each worktree gets a branch of its own, because git refuses to check out one branch in two
    // worktrees. The memory file is committed, so every worktree also holds a copy of it.
    for (int i = 0; i < 50; ++i)
        git(large.repo,
            { "worktree", "add", "-q", large.dir.path() + QStringLiteral("/wt-%1").arg(i),
              QStringLiteral("branch-%1").arg(i) });
    store::StoreConfiguration configuration { QStringLiteral("Bench"), large.dir.path() };
    large.container = store::ModelContainer::open(modelSchema(), configuration);
    store::ModelContext &context = large.container->mainContext();
    large.project = store::make<Project>(QStringLiteral("Large"), QUrl::fromLocalFile(large.repo), 0);
    large.project->setId(QUuid::createUuid());
    context.insert(large.project);
    for (int w = 0; w < 500; ++w) {
        // Workspace w is dated w seconds back, so the 500 have distinct, falling times. The first
        // 50 match the worktrees made above: workspace 7 has branch-7 and the folder wt-7, while
        // workspace 50 has a branch but no folder.
        auto workspace = store::make<Workspace>(
            QUuid::createUuid(), QStringLiteral("workspace %1").arg(w),
            QDateTime::currentDateTimeUtc().addSecs(-w), QDateTime::currentDateTimeUtc().addSecs(-w), w,
            WorkspacePlanStatus::inProgress, QStringLiteral("branch-%1").arg(w), w < 50,
            w < 50 ? std::optional(large.dir.path() + QStringLiteral("/wt-%1").arg(w)) : std::nullopt,
            std::nullopt);
        context.insert(workspace);
        workspace->setProject(large.project);
    }
    // One save for the project and all its workspaces, not one for each insert.
    context.save();
    return large;
}

// The model loaded first; then the page built over it and shown until it has rendered.
void BM_OverviewPageBuildAndShow(benchmark::State &state)
{
    LargeProject &large = largeProject();
    ProjectOverviewViewModel vm;
    vm.setModelContainer(large.container);
    vm.load(large.project);
    // All three loads finish before the loop, so the timed part holds the page's own work and not
    // the first reading of git data and files.
    runBlocking(vm.loadGitData(), 120000);
    runBlocking(vm.loadMemoryFiles(), 120000);
    runBlocking(vm.loadHygiene(), 120000);
    double longest = 0;
    for (auto _ : state) {
        // The meter is made before the page and read after the last turn of the event loop, so it
        // also sees work that the clock below leaves out.
        bench::StretchMeter meter;
        QElapsedTimer clock;
        clock.start();
        ui::ProjectOverviewView page(&vm);
        page.resize(1000, 800);
        page.show();
        QCoreApplication::processEvents();
        // Paints at once, while update() would only queue a paint that might fall after the clock
        // is read.
        page.repaint();
        // The library wants seconds. The time runs from the page's construction to the end of its
        // repaint; the events handled next and the page's destruction are not in it.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QCoreApplication::processEvents();
        longest = std::max(longest, meter.longestMs());
    }
    state.counters["worktrees"] = double(vm.worktrees().size());
    state.counters["branches"] = double(vm.branches().size());
    state.counters["workspaces"] = double(vm.recentWorkspaces().size());
    state.counters["memory_files"] = double(vm.memoryFiles().size());
    state.counters["longest_main_ms"] = longest;
}
BENCHMARK(BM_OverviewPageBuildAndShow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// One character typed into the open 1 MiB file: the edit, its restyling and its save.
void BM_MemoryFileKeystroke(benchmark::State &state)
{
    LargeProject &large = largeProject();
    ProjectOverviewViewModel vm;
    vm.setModelContainer(large.container);
    vm.load(large.project);
    runBlocking(vm.loadMemoryFiles(), 120000);
    MemoryFileInfo file;
    // The whole path is compared, because the worktrees have files of the same name. With no
    // match, file stays as it was default-constructed.
    for (const MemoryFileInfo &f : vm.memoryFiles())
        if (f.path == QUrl::fromLocalFile(large.repo + "/CLAUDE.md"))
            file = f;
    if (!runBlocking(vm.openMemoryFile(file), 120000)) {
        state.SkipWithError("the memory file did not open");
        return;
    }
    ui::ProjectOverviewView page(&vm);
    page.resize(1000, 800);
    page.show();
    QCoreApplication::processEvents();
    auto *text = page.memoryEditor()->editor()->textView();
    // The cursor edits the document directly, so no key event is part of the cost. It moves along
    // with its own insertions, so each character lands after the last one.
    QTextCursor cursor(text->document());
    cursor.movePosition(QTextCursor::End);
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("x"));
        // Runs what the insertion has queued before the pass ends, so that it counts towards this
        // keystroke.
        QCoreApplication::processEvents();
    }
    // 1 when nothing was left unsaved after the last keystroke, 0 otherwise.
    state.counters["saved"] = vm.hasUnsavedMemoryChanges() ? 0 : 1;
    state.counters["bytes"] = double(vm.memorySavedText().size());
}
// The fixed count keeps the growth of the text to 50 characters a run, too little to change what a
// keystroke costs.
BENCHMARK(BM_MemoryFileKeystroke)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

} // namespace
