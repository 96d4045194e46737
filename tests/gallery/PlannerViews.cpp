// The planner's views: issue cards, board columns, both issue inspectors and the new-issue card.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/planner/IssueCardView.h"
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/planner/PlannerColumnView.h"
#include "ui/planner/PlannerService.h"
#include "ui/tools/PlannerToolView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the planner's gallery pages: cards, columns, both inspectors, the new-issue sheet and the
// whole board. Small helpers create a project, labels and issues in the seed's store, and
// fullIssue() joins them into one issue with nearly everything an issue can carry, which most
// pages start from. The project is looked up by name before it is made, so several calls within a
// page share one record. Helpers that make an issue leave its details to their callers, which
// change the record and then save once.
store::Ref<Project> plannerProject(GallerySeed &seed)
{
    auto &ctx = seed.context();
    for (const auto &project : ctx.fetch<Project>())
        if (project->name() == QStringLiteral("Planner"))
            return project;
    auto project = ctx.insert(
        store::make<Project>(QStringLiteral("Planner"), QUrl::fromLocalFile(seed.folder() + "/planner"), 20));
    project->setColorHex(QStringLiteral("7C3AED"));
    return project;
}

// The label belongs to the project but to no issue yet. The caller attaches it with
// PlannerService::addLabel, or leaves it free.
store::Ref<IssueLabel> label(GallerySeed &seed, const store::Ref<Project> &project, const QString &name,
                             const QString &hex)
{
    auto made = seed.context().insert(store::make<IssueLabel>(QUuid::createUuid(), name, hex));
    made->setProject(project);
    return made;
}

// Makes an issue with plain defaults, a task of medium priority with no project, and does not save
// it. Callers set what differs and then save.
store::Ref<Issue> issue(GallerySeed &seed, const QString &title, IssueStatus status, qint64 order)
{
    auto made = seed.context().insert(store::make<Issue>(title, std::nullopt, status, IssueType::task,
                                                         IssuePriority::medium, order, std::nullopt));
    made->setCreatedAt(GallerySeed::now());
    return made;
}

// A full issue: project, labels, due soon, checklist 2 of 3, an archived linked workspace.
store::Ref<Issue> fullIssue(GallerySeed &seed)
{
    auto project = plannerProject(seed);
    auto made = issue(seed, QStringLiteral("Reconnect the board after the store reloads its issues"),
                      IssueStatus::inProgress, 0);
    made->setProject(project);
    made->setType(IssueType::bug);
    made->setPriority(IssuePriority::high);
    made->setDueDate(GallerySeed::now().addDays(2));
    made->setDescriptionText(QStringLiteral("Columns keep the old order until the next notification."));
    // One colour is written with a leading # and the next without, so both spellings get drawn.
    PlannerService::addLabel(label(seed, project, QStringLiteral("board"), QStringLiteral("#2563EB")), made);
    PlannerService::addLabel(label(seed, project, QStringLiteral("regression"), QStringLiteral("DC2626")),
                             made);
    // This label is not added to the issue. It is there for places that list the project's labels,
    // and its colour text cannot be read as a colour.
    label(seed, project, QStringLiteral("docs"), QStringLiteral("not a colour"));
    int i = 0;
    for (const char *title :
         { "Reproduce with two windows", "Reload on issueDidChange", "Cover with a test" }) {
        auto item = PlannerService::addChecklistItem(made, QString(title), seed.context());
        // The counter is compared before it is raised, so items 0 and 1 are completed and item 2
        // stays open.
        item->setIsCompleted(i++ < 2);
    }
    const QDateTime t = GallerySeed::now();
    auto workspace = seed.context().insert(store::make<Workspace>(
        QUuid::createUuid(), QStringLiteral("Board reload"), t, t, 0, WorkspacePlanStatus::inProgress,
        QStringLiteral("fix/board-reload"), true, std::nullopt, std::nullopt));
    workspace->setProject(project);
    // The workspace is made with the plan status inProgress and then marked archived through its
    // raw status, a separate field.
    workspace->setStatusRaw(QStringLiteral("archived"));
    PlannerService::linkWorkspace(workspace, made);
    auto milestone
        = seed.context().insert(store::make<Milestone>(QStringLiteral("1.2"), std::nullopt, std::nullopt));
    milestone->setProject(project);
    made->setMilestone(milestone);
    // One save at the end covers the issue and all that was linked to it above.
    seed.context().save();
    return made;
}

// The counterpart of fullIssue(): no priority, project, labels, due date or checklist, so a view
// has to cope with each of them missing.
store::Ref<Issue> minimalIssue(GallerySeed &seed)
{
    auto made = issue(seed, QStringLiteral("Write the release notes"), IssueStatus::backlog, 1);
    made->setPriority(IssuePriority::none);
    seed.context().save();
    return made;
}

// Cards painted side by side: full, minimal, and the full one hovered.
class CardsStrip : public QWidget
{
public:
    // Each pair is an issue and whether its card is drawn as hovered. The strip holds references
    // to the issues, so they stay alive for as long as it can be painted.
    CardsStrip(std::vector<std::pair<store::Ref<Issue>, bool>> cards)
        : m_cards(std::move(cards))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const auto colors = design::DesignColors::of(this);
        p.fillRect(rect(), colors.windowBackground);
        // A card is 260 wide and the step is 272, which leaves a gap of 12. Three cards start at
        // 12, 284 and 556, and the last ends at 816; with a margin of 12 that makes 828, the width
        // this page is registered with.
        qreal x = 12;
        for (const auto &[issue, hovered] : m_cards) {
            const auto g = IssueCardView::layout(*issue, 260, hovered);
            // x is measured from the widget's edge, so the painter's state is restored after each
            // card. Otherwise the translations would add up.
            p.save();
            p.translate(x, 12);
            IssueCardView::paintCard(p, g, *issue, hovered, colors, GallerySeed::now());
            p.restore();
            x += 272;
        }
    }

private:
    std::vector<std::pair<store::Ref<Issue>, bool>> m_cards;
};

QWidget *cards(GallerySeed &seed, QSize)
{
    auto full = fullIssue(seed);
    auto minimal = minimalIssue(seed);
    // The full issue is passed twice, so its first and last card differ in nothing but the hover.
    return new CardsStrip({ { full, false }, { minimal, false }, { full, true } });
}

QWidget *columns(GallerySeed &seed, QSize)
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    // Both columns get the same drag state, as columns of one board would. The holder owns it, so
    // it goes when the page does.
    auto *drag = new PlannerDragState(holder);
    auto full = fullIssue(seed);
    auto minimal = minimalIssue(seed);
    auto third = issue(seed, QStringLiteral("Sort labels by name"), IssueStatus::inProgress, 1);
    third->setType(IssueType::feature);
    third->setPriority(IssuePriority::urgent);
    // A minute in the past, so this issue is overdue, while the full one is due in two days.
    third->setDueDate(GallerySeed::now().addSecs(-60));
    seed.context().save();
    auto *progress = new PlannerColumnView(IssueStatus::inProgress, drag, holder);
    progress->cards()->setClock(&seed.clock());
    progress->setIssues({ full, third });
    // This column is given no issues, to show how an empty one looks beside a filled one.
    auto *empty = new PlannerColumnView(IssueStatus::planned, drag, holder);
    row->addWidget(progress);
    row->addWidget(empty);
    return holder;
}

QWidget *issueInspector(GallerySeed &seed, QSize)
{
    auto full = fullIssue(seed);
    auto *vm = new IssueDetailViewModel;
    vm->load(full, full->project(), &seed.context());
    // The label creator is opened, with a name already typed, before the view is made, so the view
    // finds it open when it is built.
    vm->setShowingLabelCreator(true);
    vm->setNewLabelName(QStringLiteral("perf"));
    auto *view = new IssueDetailInspectorView(*vm, full, seed.container().shared_from_this());
    // The view works on the model by reference. As a child the model is deleted only after the
    // view's own destructor has run, so the reference stays good until then.
    vm->setParent(view);
    return view;
}

QWidget *planInspector(GallerySeed &seed, QSize)
{
    return new IssuePlanInspectorView(fullIssue(seed));
}

QWidget *newIssueEmpty(GallerySeed &seed, QSize)
{
    // The result is dropped on purpose: the call is there to make sure the store has this project.
    // The sheet itself gets no project, unlike the one in newIssueDueAndFlash.
    plannerProject(seed);
    return new NewIssueSheetView(seed.container().shared_from_this(), IssueStatus::backlog, nullptr,
                                 seed.clock());
}

QWidget *newIssueDueAndFlash(GallerySeed &seed, QSize)
{
    auto project = plannerProject(seed);
    auto *sheet = new NewIssueSheetView(seed.container().shared_from_this(), IssueStatus::planned, project,
                                        seed.clock());
    sheet->titleField()->setText(QStringLiteral("Centre the panel on its window"));
    // The title is copied into the form by hand, so that field and form agree even if setting the
    // text from code does not update the form.
    sheet->form().title = sheet->titleField()->text();
    sheet->form().hasDueDate = true;
    sheet->form().cyclePriority();
    return sheet;
}

// The pages are joined with &&, so an add that returned false would leave out the ones after it.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("planner-cards"), QSize(828, 200), &cards })
    && GalleryRegistry::shared().add({ QStringLiteral("planner-columns"), QSize(600, 420), &columns })
    && GalleryRegistry::shared().add(
        { QStringLiteral("planner-issue-inspector"), QSize(320, 1100), &issueInspector })
    && GalleryRegistry::shared().add(
        { QStringLiteral("planner-plan-inspector"), QSize(320, 760), &planInspector })
    && GalleryRegistry::shared().add({ QStringLiteral("planner-new-issue"), QSize(480, 260), &newIssueEmpty })
    && GalleryRegistry::shared().add(
        { QStringLiteral("planner-new-issue-due-flash"), QSize(480, 260), &newIssueDueAndFlash });

} // namespace

namespace {

QWidget *board(GallerySeed &seed, QSize size)
{
    fullIssue(seed);
    minimalIssue(seed);
    auto extra = issue(seed, QStringLiteral("Search the board by title"), IssueStatus::planned, 0);
    extra->setType(IssueType::feature);
    // This finds the project that fullIssue() made, so both issues are on the same board. The
    // minimal issue belongs to no project.
    extra->setProject(plannerProject(seed));
    seed.context().save();
    auto *view = new PlannerToolView(nullptr, seed.container().shared_from_this());
    PlannerFilters filters;
    // The filter uses the project's id, so issues the seed has for other projects are not what
    // this page is about.
    filters.projectId = plannerProject(seed)->id();
    view->setFilters(filters);
    view->resize(size);
    // The columns belong to the view and exist only once it does, so their clocks are set
    // afterwards, one status at a time. Due dates on the cards are then judged by the seed's
    // clock.
    for (IssueStatus status :
         { IssueStatus::backlog, IssueStatus::planned, IssueStatus::inProgress, IssueStatus::done })
        view->column(status)->cards()->setClock(&seed.clock());
    return view;
}

const bool boardRegistered
    = GalleryRegistry::shared().add({ QStringLiteral("planner-board"), QSize(1000, 460), &board });

} // namespace
