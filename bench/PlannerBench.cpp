/*
 * Times the planner's column, card, text fields, new issue form and board over one store of 2,000
 * issues. The store is built in a temporary folder when the first benchmark asks for it, and the
 * others share it. Edits made by one benchmark stay in the store, so the ones that type into an
 * issue each take a different one. Most build their widget before the loop and time only the
 * action; the column and the new issue form are built anew in each pass.
 */
#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/planner/ChecklistRowsView.h"
#include "ui/planner/EditableChecklistRow.h"
#include "ui/planner/IssueCardView.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/NewIssueForm.h"
#include "ui/planner/PlannerColumnView.h"
#include "ui/planner/PlannerService.h"
#include "ui/tools/PlannerToolView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace corvane;
using store::Ref;

namespace {

constexpr int kProjects = 20;
constexpr int kIssues = 2000;

// 2,000 issues in 20 projects, 500 per status, each with two labels and three checklist items.
struct PlannerStore {
    PlannerStore()
    {
        store::StoreConfiguration configuration;
        configuration.name = QStringLiteral("Corvane");
        configuration.folder = dir.path();
        container = store::ModelContainer::open(modelSchema(), configuration);
        auto &context = container->mainContext();
        // With autosave off, the thousands of inserts below are written by the one save at the
        // end.
        context.setAutosaveEnabled(false);
        std::vector<Ref<Project>> projects;
        std::vector<std::vector<Ref<IssueLabel>>> labels;
        // labels[p] holds the labels of projects[p]; the issues below rely on the two lists
        // running in step.
        for (int p = 0; p < kProjects; ++p) {
            auto project = context.insert(
                store::make<Project>(QStringLiteral("Project %1").arg(p),
                                     QUrl::fromLocalFile(dir.filePath(QString::number(p))), p));
            projects.push_back(project);
            labels.emplace_back();
            for (int l = 0; l < 4; ++l) {
                auto label = context.insert(store::make<IssueLabel>(
                    QUuid::createUuid(), QStringLiteral("label %1").arg(l), QStringLiteral("#6366F1")));
                label->setProject(project);
                labels.back().push_back(label);
            }
        }
        for (int i = 0; i < kIssues; ++i) {
            // Issue 9 gets status 1 and number 2: i % 4 spreads the issues over the statuses, and
            // i / 4 numbers them from 0 to 499 within each.
            const auto status = IssueStatus(i % 4);
            auto issue = context.insert(store::make<Issue>(
                QStringLiteral("Issue %1 with a title long enough to wrap onto a second line").arg(i),
                std::nullopt, status, IssueType(i % 3), IssuePriority(i % 5), i / 4,
                QDateTime::currentDateTimeUtc().addDays(i % 9)));
            // Each project gets 100 issues. As 20 is a multiple of 4, they all share one status:
            // project 7 holds issues 7, 27, 47 and so on, all with status 3.
            issue->setProject(projects[size_t(i % kProjects)]);
            PlannerService::addLabel(labels[size_t(i % kProjects)][0], issue);
            // The index runs from 1 to 3, so it never repeats label 0 from the line above. Issue 5
            // gets labels 0 and 3, both from its own project.
            PlannerService::addLabel(labels[size_t(i % kProjects)][1 + i % 3], issue);
            for (int c = 0; c < 3; ++c)
                PlannerService::addChecklistItem(issue, QStringLiteral("step %1").arg(c), context)
                    ->setIsCompleted(c == 0);
            issues.push_back(issue);
        }
        context.save();
    }
    // Walks all the issues and keeps the order in which they were created. It reads the status
    // each has now, so a change made by an earlier benchmark shows.
    std::vector<Ref<Issue>> column(IssueStatus status) const
    {
        std::vector<Ref<Issue>> result;
        for (const auto &issue : issues)
            if (issue->status() == status)
                result.push_back(issue);
        return result;
    }

    // Declared before the container, so the folder is removed only after the store in it has been
    // released.
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;
    std::vector<Ref<Issue>> issues;
};

// A static inside the function is built on the first call, so a run that filters out these
// benchmarks never pays for the store.
PlannerStore &sharedStore()
{
    static PlannerStore store;
    return store;
}

void BM_ColumnModelAndFirstPaint(benchmark::State &state)
{
    auto &store = sharedStore();
    const auto issues = store.column(IssueStatus::backlog);
    for (auto _ : state) {
        // The column keeps a pointer to the drag state, so the state is declared first and
        // destroyed last.
        PlannerDragState drag;
        PlannerColumnView column(IssueStatus::backlog, &drag);
        column.resize(300, 900);
        column.setIssues(issues);
        QImage image(column.size(), QImage::Format_ARGB32_Premultiplied);
        // Draws straight into the image without showing a window, so no window system is involved
        // in the time.
        column.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["cards"] = double(issues.size());
}
BENCHMARK(BM_ColumnModelAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_HoverRepaint(benchmark::State &state)
{
    auto &store = sharedStore();
    const auto issue = store.issues.front();
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    const auto colors = design::DesignColors::resolve(design::lightPalette());
    for (auto _ : state) {
        QPainter p(&image);
        // The layout is worked out again in each pass, so the figure covers measuring the card as
        // well as painting it.
        const auto g = IssueCardView::layout(*issue, 280, true);
        IssueCardView::paintCard(p, g, *issue, true, colors, QDateTime::currentDateTimeUtc());
    }
}
BENCHMARK(BM_HoverRepaint)->Unit(benchmark::kMicrosecond);

void BM_ChecklistKeystroke(benchmark::State &state)
{
    auto &store = sharedStore();
    const auto issue = store.issues[1];
    auto item = issue->checklistItems().toVector().front();
    ChecklistFocusState focus;
    EditableChecklistRow row(item, &focus, 11);
    row.resize(280, 24);
    row.show();
    for (auto _ : state) {
        QTest::keyClick(row.titleField(), Qt::Key_A);
        // Takes the character out again, so the title is the same length at the start of every
        // pass. That makes two keys a pass, which is what the item count below reports.
        QTest::keyClick(row.titleField(), Qt::Key_Backspace);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ChecklistKeystroke)->Unit(benchmark::kMicrosecond);

void BM_PlanDescriptionKeystroke(benchmark::State &state)
{
    auto &store = sharedStore();
    IssuePlanInspectorView page(store.issues[2]);
    page.resize(320, 800);
    page.show();
    // Nothing is deleted here, so the description grows by one character with each pass.
    for (auto _ : state)
        QTest::keyClick(page.descriptionField(), Qt::Key_A);
}
BENCHMARK(BM_PlanDescriptionKeystroke)->Unit(benchmark::kMillisecond);

void BM_CreateIssue(benchmark::State &state)
{
    auto &store = sharedStore();
    for (auto _ : state) {
        NewIssueForm form(store.container->mainContext(), IssueStatus::planned, nullptr);
        form.title = QStringLiteral("New issue");
        benchmark::DoNotOptimize(form.createIssue());
    }
}
BENCHMARK(BM_CreateIssue)->Unit(benchmark::kMillisecond);

void BM_BoardLoadAndFill(benchmark::State &state)
{
    auto &store = sharedStore();
    PlannerToolView board(nullptr, store.container);
    board.resize(1400, 900);
    // The board stays the same, so every pass after the first loads over a board that is already
    // filled.
    for (auto _ : state)
        board.loadIssues();
}
BENCHMARK(BM_BoardLoadAndFill)->Unit(benchmark::kMillisecond);

void BM_BoardFilterKeystroke(benchmark::State &state)
{
    auto &store = sharedStore();
    PlannerToolView board(nullptr, store.container);
    board.resize(1400, 900);
    int i = 0;
    for (auto _ : state) {
        PlannerFilters filters;
        // Alternates the two texts, beginning with "issue 12", so no pass sets the filter that is
        // already there. Every title that contains "issue 12" also contains "issue 1", so the
        // matches widen and narrow in turn.
        filters.searchText = (i++ % 2) ? QStringLiteral("issue 1") : QStringLiteral("issue 12");
        board.setFilters(filters);
    }
}
BENCHMARK(BM_BoardFilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_BoardLiveMove(benchmark::State &state)
{
    auto &store = sharedStore();
    PlannerToolView board(nullptr, store.container);
    board.resize(1400, 900);
    int i = 0;
    for (auto _ : state) {
        // Read again in each pass, because the move before it changed the order.
        const auto column = board.column(IssueStatus::done)->issues();
        // Takes the cards at places 0 to 49 in turn and sends each to place 250 of its own column.
        // The column must hold at least 50 issues for the index to be valid.
        board.moveIssue(column[size_t(i++ % 50)], IssueStatus::done, 250);
    }
}
BENCHMARK(BM_BoardLiveMove)->Unit(benchmark::kMillisecond);

} // namespace
