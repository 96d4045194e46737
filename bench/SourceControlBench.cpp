#include "ui/inspector/InspectorViewModel.h"
#include "ui/sourcecontrol/BranchSelectSheetView.h"
#include "ui/sourcecontrol/CommitTextInputView.h"
#include "ui/sourcecontrol/ModifiedFilesList.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"
#include "ui/sourcecontrol/ModifiedView.h"
#include "ui/sourcecontrol/SourceControlRules.h"

#include <QElapsedTimer>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

using S = GitFileStatus::GitStatus;

QList<GitFileStatus> changedFiles(int count, int generation = 0)
{
    QList<GitFileStatus> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        const S status = i % 3 == 0 ? S::modified : i % 3 == 1 ? S::added : S::untracked;
        files.append({ QStringLiteral("src/folder%1/file%2.cpp").arg(i / 50).arg(i), status, true });
    }
    // Ten entries differ per generation: five change status, five are replaced by others.
    for (int k = 0; k < 5 && generation > 0; ++k) {
        const int at = 100 + k * 300;
        files[at].status = generation % 2 ? S::deleted : S::modified;
        files[at + 1].path = QStringLiteral("src/renamed/g%1-%2.cpp").arg(generation).arg(k);
    }
    return files;
}

InspectorViewModel::DiffStats statsFor(const QList<GitFileStatus> &files)
{
    InspectorViewModel::DiffStats stats;
    for (int i = 0; i < files.size(); ++i)
        stats.insert(files.at(i).path, { i % 40, i % 7 });
    return stats;
}

void prepare(InspectorViewModel &vm, const QList<GitFileStatus> &files)
{
    vm.setRemotes({ { QStringLiteral("origin"), QStringLiteral("u") } });
    vm.setCurrentBranch(QStringLiteral("main"));
    vm.setHasUpstream(true);
    vm.setModifiedFiles(files);
    vm.setDiffStats(statsFor(files));
}

} // namespace

// 2,000 changed files: the tab made, laid out and painted once.
static void BM_ModifiedViewFirstFrame(benchmark::State &state)
{
    InspectorViewModel vm;
    prepare(vm, changedFiles(2000));
    for (auto _ : state) {
        ModifiedView view(vm, nullptr);
        view.setAnimationDuration(0);
        view.resize(375, 700);
        view.show();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_ModifiedViewFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// A refresh that changes 10 of 2,000 entries while the list is scrolled: the render and the
// repaint that follow, and whether the scroll position held.
static void BM_ModifiedViewRefreshTenEntries(benchmark::State &state)
{
    InspectorViewModel vm;
    prepare(vm, changedFiles(2000));
    ModifiedView view(vm, nullptr);
    view.setAnimationDuration(0);
    view.resize(375, 700);
    view.show();
    view.grab();
    QScrollBar *bar = view.filesList()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    int generation = 0;
    double longest = 0;
    bool kept = true;
    for (auto _ : state) {
        const QList<GitFileStatus> files = changedFiles(2000, ++generation);
        QElapsedTimer timer;
        timer.start();
        vm.setModifiedFiles(files);
        vm.setDiffStats(statsFor(files));
        view.render();
        benchmark::DoNotOptimize(view.grab());
        longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
        kept = kept && bar->value() == scrolled;
    }
    state.counters["longest_ms"] = longest;
    state.counters["scroll_kept"] = kept ? 1 : 0;
}
BENCHMARK(BM_ModifiedViewRefreshTenEntries)->Unit(benchmark::kMillisecond)->Iterations(20);

// One keystroke in the branch sheet's search over 5,000 branches: the filter and the list it feeds.
static void BM_FilteredBranchesKeystroke(benchmark::State &state)
{
    QList<GitBranch> branches;
    for (int i = 0; i < 5000; ++i) {
        const QString name = QStringLiteral("%1/topic-%2").arg(i % 3 ? "feature" : "fix").arg(i);
        branches.append({ name, name, false, std::nullopt, false });
    }
    BranchSelectSheetView sheet(QStringLiteral("Merge Branch"), QStringLiteral("Merge"), branches);
    const QStringList searches { "f", "fe", "fea", "feat", "featu", "feature/topic-1", "" };
    int at = 0;
    for (auto _ : state)
        sheet.setSearchText(searches.at(at++ % searches.size()));
    benchmark::DoNotOptimize(sheet.filteredBranches().size());
}
BENCHMARK(BM_FilteredBranchesKeystroke)->Unit(benchmark::kMicrosecond);

// One typed character in a 300-line commit message: the edit, the measure and the tab's render.
static void BM_CommitInputKeystroke(benchmark::State &state)
{
    InspectorViewModel vm;
    QString message;
    for (int line = 0; line < 300; ++line)
        message += QStringLiteral("Line %1 of a long commit message body with some words in it\n").arg(line);
    vm.setCommitMessage(message);
    ModifiedView view(vm, nullptr);
    view.setAnimationDuration(0);
    view.resize(375, 700);
    view.show();
    view.grab();
    CommitTextInputView *input = view.commitInput();
    input->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        input->insertPlainText(QStringLiteral("x"));
        view.render();
    }
}
BENCHMARK(BM_CommitInputKeystroke)->Unit(benchmark::kMillisecond);
