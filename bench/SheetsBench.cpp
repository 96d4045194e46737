// The new-branch sheet with 5,000 branches: one filtering pass per keystroke (target < 2 ms) and
// opening the sheet on a repository with 5,000 local branches until its list is usable
// (target < 200 ms).

#include "model/Project.h"
#include "platform/AppPaths.h"
#include "ui/design/DesignTokens.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr int kBranches = 5000;

QString branchName(int i)
{
    static const char *const areas[] = { "feature", "fix", "chore", "release", "spike" };
    return QStringLiteral("%1/ticket-%2-%3").arg(QLatin1String(areas[i % 5])).arg(i).arg(i % 7 ? "ui" : "Login");
}

void filterPerKeystroke(benchmark::State &state)
{
    QList<GitBranch> branches;
    for (int i = 0; i < kBranches; ++i)
        branches.append({ branchName(i), branchName(i), i == 0, std::nullopt, false });
    const QString typed = QStringLiteral("login");
    int keystroke = 0;
    for (auto _ : state) {
        // Each keystroke filters with the text typed so far.
        const QString search = typed.left(keystroke % typed.size() + 1);
        benchmark::DoNotOptimize(NewChatSheetModel::filteredBranches(branches, search));
        ++keystroke;
    }
}
BENCHMARK(filterPerKeystroke)->Unit(benchmark::kMicrosecond);

int git(const QString &dir, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    process.waitForFinished(120000);
    return process.exitCode();
}

void openSheetOnManyBranches(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    QDir().mkpath(repo);
    git(repo, { "init", "-q", "-b", "main" });
    git(repo, { "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "--allow-empty", "-m", "first" });
    QProcess rev;
    rev.setWorkingDirectory(repo);
    rev.start(QStringLiteral("git"), { "rev-parse", "HEAD" });
    rev.waitForFinished();
    const QByteArray commit = rev.readAllStandardOutput().trimmed();
    QByteArray updates;
    for (int i = 0; i < kBranches - 1; ++i)
        updates += "create refs/heads/" + branchName(i).toUtf8() + ' ' + commit + '\n';
    git(repo, { "update-ref", "--stdin" }, updates);
    design::Timing::setAnimationsEnabled(false);
    auto project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0);

    for (auto _ : state) {
        NewChatSheetView view(NewChatSheetModel::create(project, WorkspaceCreationMode::newBranch));
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        // Usable: the branches are listed and the base picker offers them.
        while (view.basePicker()->count() < kBranches)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}
BENCHMARK(openSheetOnManyBranches)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sheet's own share of opening: the listed branches reach the base picker.
void showListedBranches(benchmark::State &state)
{
    QList<GitBranch> branches;
    for (int i = 0; i < kBranches; ++i)
        branches.append({ branchName(i), branchName(i), i == 0, std::nullopt, false });
    design::Timing::setAnimationsEnabled(false);
    auto project = store::make<Project>(QStringLiteral("none"), QUrl::fromLocalFile(QStringLiteral("/nonexistent")), 0);
    for (auto _ : state) {
        auto model = NewChatSheetModel::create(project, WorkspaceCreationMode::newBranch);
        NewChatSheetView view(model);
        model->applyLoadedBranches(branches);
        while (view.basePicker()->count() < kBranches)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}
BENCHMARK(showListedBranches)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
