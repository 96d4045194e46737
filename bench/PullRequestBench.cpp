// The branch picker with 5,000 local branches: its first frame once the list is read (target
// < 50 ms) and one filtering pass per keystroke (target < 2 ms); the connect panel with 100 pull
// requests: a keystroke's filter and redraw of the list (target < 16 ms).

#include "model/PRSummary.h"
#include "model/Workspace.h"
#include "ui/sourcecontrol/BranchPickerView.h"
#include "ui/sourcecontrol/ConnectPRPanelView.h"

#include <QCoreApplication>
#include <QListView>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr int kBranches = 5000;
constexpr int kPullRequests = 100;

QList<GitBranch> manyBranches()
{
    static const char *const areas[] = { "feature", "fix", "chore", "release", "spike" };
    QList<GitBranch> branches;
    for (int i = 0; i < kBranches; ++i) {
        const QString name = QStringLiteral("%1/ticket-%2-%3")
                                 .arg(QLatin1String(areas[i % 5]))
                                 .arg(i)
                                 .arg(i % 7 ? "ui" : "Login");
        branches.append({ name, name, i == 0, std::nullopt, false });
    }
    return branches;
}

void pickerFirstFrame(benchmark::State &state)
{
    const QList<GitBranch> branches = manyBranches();
    for (auto _ : state) {
        BranchPickerView picker(branches, branches.first().name);
        picker.setAttribute(Qt::WA_DontShowOnScreen);
        picker.show();
        // The first frame: laid out and painted into a pixmap.
        benchmark::DoNotOptimize(picker.grab());
    }
}
BENCHMARK(pickerFirstFrame)->Unit(benchmark::kMillisecond);

void pickerFilterPerKeystroke(benchmark::State &state)
{
    const QList<GitBranch> branches = manyBranches();
    const QString typed = QStringLiteral("login");
    int keystroke = 0;
    for (auto _ : state) {
        const QString search = typed.left(keystroke % typed.size() + 1);
        benchmark::DoNotOptimize(BranchPickerView::filterBranches(branches, search));
        ++keystroke;
    }
}
BENCHMARK(pickerFilterPerKeystroke)->Unit(benchmark::kMicrosecond);

void connectFilterPerKeystroke(benchmark::State &state)
{
    auto workspace
        = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("w"), QDateTime::currentDateTimeUtc(),
                                 QDateTime::currentDateTimeUtc(), 0, WorkspacePlanStatus::backlog,
                                 QString("feature/3"), false, std::nullopt, std::nullopt);
    QList<PRSummary> prs;
    for (int i = 0; i < kPullRequests; ++i) {
        PRSummary pr;
        pr.number = 1000 + i;
        pr.title = QStringLiteral("Change number %1 of the login form").arg(i);
        pr.headBranch = QStringLiteral("feature/%1").arg(i);
        pr.baseBranch = QStringLiteral("main");
        pr.state = QStringLiteral("open");
        pr.authorLogin = QStringLiteral("dev%1").arg(i % 9);
        prs.append(pr);
    }
    ConnectPRPanelView panel(workspace);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.setState(prs, prs.at(3), false, std::nullopt);
    panel.show();
    QCoreApplication::processEvents();
    const QString typed = QStringLiteral("login 1");
    int keystroke = 0;
    for (auto _ : state) {
        // A keystroke: the filter and the list drawn again.
        panel.setSearchText(typed.left(keystroke % typed.size() + 1));
        panel.listView()->viewport()->repaint();
        ++keystroke;
    }
}
BENCHMARK(connectFilterPerKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
