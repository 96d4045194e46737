// The Agents tool (grid, empty, loading, editor with an error, create sheet with an error) and
// the run-agent panel (no flows, worktree, current branch, starting, failure).

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/AutomationFlow.h"
#include "model/Issue.h"
#include "model/Project.h"
#include "platform/AppPaths.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/CreateAgentSheet.h"
#include "ui/agents/RunAgentPanelModel.h"
#include "ui/agents/RunAgentPanelView.h"
#include "ui/foundation/WindowStateModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QListView>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Writes `folder/name.md`: a front matter block that opens with the name line, then the caller's
// own lines, then the body. `frontmatter` must be empty or end in a newline, because the closing
// "---" is joined straight onto it. With none, "scribe" becomes the lines "---", "name: scribe",
// "---", "Notes.". A file that cannot be opened is skipped silently.
void writeAgent(const QString &folder, const QString &name, const QString &frontmatter, const QString &body)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".md"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((QStringLiteral("---\nname: ") + name + QLatin1Char('\n') + frontmatter
                    + QStringLiteral("---\n") + body)
                       .toUtf8());
}

// The page over a private home holding a few varied definitions (or none); the home stays the
// seed's while the page lives.
AgentsOverviewToolView *agentsPage(GallerySeed &seed, bool withAgents, bool load = true)
{
    // The override is set before the page and its model exist, so that their first look at the
    // home already finds the seed's folder.
    const QString home = seed.folder() + QStringLiteral("/home");
    AppPaths::setHomeOverride(home);
    const QString project = seed.folder() + QStringLiteral("/webapp");
    if (!withAgents) {
        // No agents folder can be made: not even the built-in definitions are written.
        QDir().mkpath(home + QStringLiteral("/.claude"));
        // Opening the file for writing is what creates it. It can stay empty: a path that is a
        // regular file cannot also be made a directory.
        QFile blocker(home + QStringLiteral("/.claude/agents"));
        if (blocker.open(QIODevice::WriteOnly))
            blocker.write("");
    }
    if (withAgents) {
        const QString user = home + QStringLiteral("/.claude/agents");
        writeAgent(
            user, QStringLiteral("implementer"),
            QStringLiteral(
                "display-name: Implementer\ndescription: Writes the code for a planned change and keeps "
                "the tests green.\nmodel: claude-opus-4-6\ntools: Read, Edit, Bash\nicon: terminal\ncolor: "
                "#FF9500\n"),
            QStringLiteral("You implement.\n"));
        writeAgent(
            user, QStringLiteral("reviewer"),
            QStringLiteral(
                "display-name: Reviewer\ndescription: Reads the diff and gives a verdict.\ntools: Read\n"
                "icon: eye\ncolor: #34C759\n"),
            QStringLiteral("You review.\n"));
        // The barest definition: a name and a body, with no description, tools, icon or color for
        // its card to show.
        writeAgent(user, QStringLiteral("scribe"), QString(), QStringLiteral("Notes.\n"));
        // The only definition in the project's folder instead of the home's. Its icon and color
        // are deliberately not usable values, so the card has to cope with both.
        writeAgent(
            project + QStringLiteral("/.claude/agents"), QStringLiteral("db-migrator"),
            QStringLiteral(
                "description: Plans schema migrations with a long description that wraps onto a second "
                "line and is then cut short so the card keeps its height.\nicon: not.a.symbol\ncolor: "
                "purple-ish\n"),
            QStringLiteral("Migrate.\n"));
    }
    auto project_ = seed.context().insert(
        store::make<Project>(QStringLiteral("webapp"), QUrl::fromLocalFile(project), 99));
    seed.context().save();
    auto *windowState = new WindowStateModel;
    // The page's constructor needs the window state, so the state is made first without a parent
    // and handed to the page afterwards. Qt deletes children after the parent's own destructor has
    // run, so the state outlives the page's use of it.
    auto *page
        = new AgentsOverviewToolView(windowState, { project_->path() }, seed.container().shared_from_this());
    windowState->setParent(page);
    if (load) {
        page->model()->reload();
        // Waits for the scan without a time limit, sleeping between events. The end of the scan
        // has to arrive through this thread's event loop, so a plain blocking wait here would
        // never see it.
        while (page->model()->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // One more pass handles what was queued while the loading state ended.
        QCoreApplication::processEvents();
    }
    // Later scans (after a save or a create) stay in the seed's home too.
    QObject::connect(page, &QObject::destroyed, [] { AppPaths::setHomeOverride(QString()); });
    return page;
}

// Looks through the definitions the model holds now, so it finds something only once a scan has
// finished. The first match wins; an unknown name gives null.
store::Ref<AgentDefinition> agentNamed(AgentsOverviewToolView *page, const QString &name)
{
    for (const auto &agent : page->model()->agents())
        if (agent->name() == name)
            return agent;
    return nullptr;
}

// Lays the grid out at the picture's size before it is taken.
QWidget *laidOut(AgentsOverviewToolView *page, QSize size)
{
    // The size comes first, so that showing the page lays it out at that width. The grid is then
    // told to place its cards at once instead of at some later event. Hiding the page again keeps
    // the geometry, which agentsGrid relies on to find a card.
    page->resize(size);
    page->show();
    QCoreApplication::processEvents();
    page->grid()->doItemsLayout();
    page->hide();
    return page;
}

QWidget *agentsGrid(GallerySeed &seed, QSize size)
{
    auto *page = agentsPage(seed, true);
    laidOut(page, size);
    // One card under the pointer.
    QListView *grid = page->grid();
    page->show();
    // The second card. The four definitions written by agentsPage make sure that this row exists,
    // and its rectangle is right only because laidOut has already placed the items.
    const QModelIndex index = grid->model()->index(1, 0);
    const QPoint at = grid->visualRect(index).center();
    // The hover event is made by hand and sent straight to the viewport, so the picture does not
    // depend on where the real pointer is. The old position lies outside the grid.
    QHoverEvent hover(QEvent::HoverMove, at, QPoint(-1, -1));
    QApplication::sendEvent(grid->viewport(), &hover);
    page->hide();
    return page;
}

// Unlike agentsLoading, this lets the scan run to its end, so the page shows the result of finding
// nothing.
QWidget *agentsEmpty(GallerySeed &seed, QSize)
{
    return agentsPage(seed, false);
}

// agentsPage is told not to load, since its own load returns only after the scan has ended. Here
// the scan is started and the page returned without running the event loop in between.
QWidget *agentsLoading(GallerySeed &seed, QSize)
{
    auto *page = agentsPage(seed, false, false);
    // Shown while the first scan has not run yet.
    page->model()->reload();
    return page;
}

// Provokes the error through the model, as a user would: "implementer" is opened and renamed to
// "reviewer", a name already taken by another file in the same folder.
QWidget *agentsEditorError(GallerySeed &seed, QSize)
{
    auto *page = agentsPage(seed, true);
    page->model()->openEditor(agentNamed(page, QStringLiteral("implementer")));
    // This is a copy, so the new name reaches the model only through setEdit, which must come
    // before the save.
    AgentEditorValues values = page->model()->edit();
    values.name = QStringLiteral("reviewer");
    page->model()->setEdit(values);
    page->model()->save();
    return page;
}

// Asks for a new agent under a name that agentsPage has already written, so the create is refused
// and the sheet has an error to show.
QWidget *agentsCreateSheet(GallerySeed &seed, QSize size)
{
    auto *page = agentsPage(seed, true);
    page->model()->startCreate();
    page->model()->setCreateName(QStringLiteral("implementer"));
    page->model()->createAgent();
    // The sheet alone, as it shows over the page.
    auto *holder = new QWidget;
    holder->resize(size);
    auto *layout = new QHBoxLayout(holder);
    auto *sheet = new CreateAgentSheet(page->model(), holder);
    // Plain widget flags make the sheet an ordinary child that the layout can center, not a window
    // of its own.
    sheet->setWindowFlags(Qt::Widget);
    layout->addWidget(sheet, 0, Qt::AlignCenter);
    // The sheet works on the page's model, so the page stays alive as a hidden child of the
    // holder. It is deleted with the holder, which also clears the home override.
    page->setParent(holder);
    page->hide();
    return holder;
}

// The run-agent form for an issue of the seed's first project.
RunAgentPanelView *runAgentPanel(GallerySeed &seed, bool withFlows)
{
    // Needs a seed with at least one project: front() on an empty result is undefined.
    auto project = seed.context().fetch<Project>().front();
    auto issue = seed.context().insert(store::make<Issue>(QStringLiteral("Fix: Login fails (500)!"),
                                                          std::nullopt, IssueStatus::backlog, IssueType::bug,
                                                          IssuePriority::high, 0, std::nullopt));
    issue->setProject(project);
    if (withFlows) {
        auto add = [&](const QString &name, const QString &description, const QString &icon,
                       const QString &color, DefinitionScope scope) {
            // Only a flow of project scope is tied to the project; for user scope the project is
            // null. So "Build and test" belongs to it, while "Quick fix" and "Review only" do not.
            auto flow = AutomationFlow::create(name, description, icon, color, QString(), {}, std::nullopt,
                                               false, false, false, QStringLiteral("default"), scope,
                                               scope == DefinitionScope::project ? project : nullptr,
                                               QString(), true, false);
            seed.context().insert(flow);
        };
        add(QStringLiteral("Build and test"), QStringLiteral("Implement, run the gates, review."),
            QStringLiteral("bolt.fill"), QStringLiteral("#FF9500"), DefinitionScope::project);
        add(QStringLiteral("Quick fix"), QString(), QStringLiteral("terminal"), QStringLiteral("#0A84FF"),
            DefinitionScope::user);
        // "nope" is no color, so this row shows how the panel draws a flow whose color cannot be
        // read.
        add(QStringLiteral("Review only"), QStringLiteral("Skips implementation."), QStringLiteral("eye"),
            QStringLiteral("nope"), DefinitionScope::user);
    }
    seed.context().save();
    auto *model = new RunAgentPanelModel(issue, project, seed.context());
    auto *view = new RunAgentPanelView(model);
    // A start's worktrees folder goes into the seed's folder.
    AppPaths::setApplicationSupportOverride(seed.folder() + QStringLiteral("/support"));
    // The override holds for the whole process, so it is dropped with the view; otherwise later
    // pictures would still point into this seed's folder.
    QObject::connect(view, &QObject::destroyed, [] { AppPaths::setApplicationSupportOverride(QString()); });
    model->setParent(view);
    model->loadFlows();
    return view;
}

QWidget *runAgentNoFlows(GallerySeed &seed, QSize)
{
    return runAgentPanel(seed, false);
}

QWidget *runAgentWorktree(GallerySeed &seed, QSize)
{
    // The creation mode stays as the model sets it; runAgentCurrentBranch is the one that changes
    // it.
    return runAgentPanel(seed, true);
}

QWidget *runAgentCurrentBranch(GallerySeed &seed, QSize)
{
    RunAgentPanelView *view = runAgentPanel(seed, true);
    view->model()->setCreationMode(WorkspaceCreationMode::simple);
    return view;
}

QWidget *runAgentStarting(GallerySeed &seed, QSize)
{
    RunAgentPanelView *view = runAgentPanel(seed, true);
    // The seed's project folder does not exist: git would fail, but the picture is taken first.
    view->model()->start();
    return view;
}

QWidget *runAgentFailure(GallerySeed &seed, QSize)
{
    RunAgentPanelView *view = runAgentPanel(seed, true);
    view->model()->start();
    // Runs the event loop until the start has ended. It fails because the project's folder does
    // not exist, and the view is returned with that failure showing.
    while (view->model()->isStarting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return view;
}

// These sizes must stay above `registered`: objects in one source file are initialized in order of
// definition, and its initializer copies them.
const QSize kPage(900, 640);
const QSize kPanel(RunAgentPanelView::panelWidth, RunAgentPanelView::panelHeight);

// The initializer does the work, registering the pictures during static initialization. The calls
// are chained with &&, so an add that returns false keeps the ones after it from running.
const bool registered = GalleryRegistry::shared().add({ QStringLiteral("agents-grid"), kPage, &agentsGrid })
    && GalleryRegistry::shared().add({ QStringLiteral("agents-empty"), kPage, &agentsEmpty })
    && GalleryRegistry::shared().add({ QStringLiteral("agents-loading"), kPage, &agentsLoading })
    && GalleryRegistry::shared().add({ QStringLiteral("agents-editor-error"), kPage, &agentsEditorError })
    && GalleryRegistry::shared().add(
        { QStringLiteral("agents-create-sheet"), QSize(420, 300), &agentsCreateSheet })
    && GalleryRegistry::shared().add({ QStringLiteral("run-agent-no-flows"), kPanel, &runAgentNoFlows })
    && GalleryRegistry::shared().add({ QStringLiteral("run-agent-worktree"), kPanel, &runAgentWorktree })
    && GalleryRegistry::shared().add(
        { QStringLiteral("run-agent-current-branch"), kPanel, &runAgentCurrentBranch })
    && GalleryRegistry::shared().add({ QStringLiteral("run-agent-starting"), kPanel, &runAgentStarting })
    && GalleryRegistry::shared().add({ QStringLiteral("run-agent-failure"), kPanel, &runAgentFailure });

} // namespace
