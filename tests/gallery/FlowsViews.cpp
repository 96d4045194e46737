// The Flows tool: grid (varied cards, one hovered), empty, editor with the gate filter on and a
// save error, create sheet with an error.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Project.h"
#include "model/QualityGate.h"
#include "platform/AppPaths.h"
#include "ui/agents/CreateFlowSheet.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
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

// Writes <folder>/<name>.md with `name:` as the first frontmatter line. `frontmatter` has to be
// whole lines, each ending in a newline, because the closing `---` is joined straight onto it; an
// empty `body` leaves just the header. Missing parent folders are made, an older file is
// overwritten, and a file that can't be opened is skipped without a word.
void writeFile(const QString &folder, const QString &name, const QString &frontmatter, const QString &body)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".md"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((QStringLiteral("---\nname: ") + name + QLatin1Char('\n') + frontmatter
                    + QStringLiteral("---\n") + body)
                       .toUtf8());
}

// The page over a private home holding a few varied flows and agents (or none); the home stays
// the seed's while the page lives.
FlowsOverviewToolView *flowsPage(GallerySeed &seed, bool withFlows)
{
    const QString home = seed.folder() + QStringLiteral("/home");
    // Process-wide, and set before the page exists, so that its first load already reads from this
    // home.
    AppPaths::setHomeOverride(home);
    const QString project = seed.folder() + QStringLiteral("/webapp");
    if (!withFlows) {
        // No flows folder can be made: not even the default flows are written.
        QDir().mkpath(home + QStringLiteral("/.claude"));
        // An empty file takes the very path the folder would need, and a directory can't be made
        // where a file stands. The parent folder has to exist first or this open fails.
        QFile blocker(home + QStringLiteral("/.claude/flows"));
        if (blocker.open(QIODevice::WriteOnly))
            blocker.write("");
    } else {
        const QString user = home + QStringLiteral("/.claude/flows");
        // The three flows differ in the keys they carry: Builder has them all, Quick fix has no
        // description, and Release train, kept in the project rather than the home, has neither
        // agents nor gates and gives its color as a word.
        writeFile(user, QStringLiteral("Builder"),
                  QStringLiteral("description: Implements the issue, runs the gates and asks for a "
                                 "review.\nagents: implementer, reviewer\ngates: build, lint\nicon: hammer\n"
                                 "color: #FF9500\n"),
                  QStringLiteral("Coordinate the build.\n"));
        writeFile(user, QStringLiteral("Quick fix"),
                  QStringLiteral("agents: implementer\ngates: build\nicon: bolt.fill\ncolor: #3D8BFF\n"),
                  QStringLiteral("Fix it.\n"));
        writeFile(project + QStringLiteral("/.corvane/flows"), QStringLiteral("Release train"),
                  QStringLiteral("description: Prepares a release branch, bumps versions and writes the "
                                 "changelog from the merged pull requests since the last tag.\nicon: "
                                 "not.a.symbol\ncolor: blue\n"),
                  QStringLiteral("Release.\n"));
        // Implementer and reviewer are the names used in the flows' `agents:` lines, so spellings
        // must agree. No flow names db-migrator, which belongs to the project.
        const QString agents = home + QStringLiteral("/.claude/agents");
        writeFile(agents, QStringLiteral("implementer"),
                  QStringLiteral("display-name: Implementer\nicon: terminal\ncolor: #FF9500\n"), QString());
        writeFile(agents, QStringLiteral("reviewer"), QStringLiteral("icon: eye\ncolor: #34C759\n"),
                  QString());
        writeFile(project + QStringLiteral("/.claude/agents"), QStringLiteral("db-migrator"),
                  QStringLiteral("display-name: DB migrator\n"), QString());
    }
    // The record points at the folder the project's files went into; its path is what the page is
    // given to look through.
    auto project_ = seed.context().insert(
        store::make<Project>(QStringLiteral("webapp"), QUrl::fromLocalFile(project), 99));
    if (withFlows) {
        // The flows ask for build and lint; test is a gate that none of them lists.
        for (const char *name : { "build", "lint", "test" }) {
            auto gate = seed.context().insert(store::make<QualityGate>(
                QString::fromLatin1(name), QStringLiteral("true"), 0, 60, true, 0, QString(), true));
            gate->setProject(project_);
        }
    }
    // The seed turns autosave off, so the project and its gates are saved by hand before the page
    // loads.
    seed.context().save();
    auto *windowState = new WindowStateModel;
    auto *page
        = new FlowsOverviewToolView(windowState, { project_->path() }, seed.container().shared_from_this());
    // The page's constructor needs the window state first, so it starts without a parent and is
    // handed to the page afterwards, to be deleted with it.
    windowState->setParent(page);
    page->model()->reloadServices();
    // Both the flows and the agents must be in before a caller looks up a flow or a card.
    // WaitForMoreEvents sleeps between events instead of spinning.
    while (page->model()->isLoading() || page->model()->agentsService().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One more pass handles what was still queued when the loading flags dropped.
    QCoreApplication::processEvents();
    // Tied to the page's destruction, not to this function's return, since callers go on driving
    // the model afterwards.
    QObject::connect(page, &QObject::destroyed, [] { AppPaths::setHomeOverride(QString()); });
    return page;
}

// Finds a loaded flow by its exact, case-sensitive name, or gives null. Useful only after
// flowsPage() has waited for the load.
store::Ref<AutomationFlow> flowNamed(FlowsOverviewToolView *page, const QString &name)
{
    for (const auto &flow : page->model()->flows())
        if (flow->name() == name)
            return flow;
    return nullptr;
}

QWidget *flowsGrid(GallerySeed &seed, QSize size)
{
    auto *page = flowsPage(seed, true);
    page->resize(size);
    page->show();
    QCoreApplication::processEvents();
    // Item views put off their layout; forcing it here, after the resize and show, gives
    // visualRect() real positions.
    page->grid()->doItemsLayout();
    // One card under the pointer.
    QListView *grid = page->grid();
    // Row 1 is the second card. visualRect() answers in viewport coordinates, which is why the
    // event goes to the viewport and not to the grid. The old position (-1, -1) lies outside, as
    // if the pointer had just come in.
    const QPoint at = grid->visualRect(grid->model()->index(1, 0)).center();
    QHoverEvent hover(QEvent::HoverMove, at, QPoint(-1, -1));
    QApplication::sendEvent(grid->viewport(), &hover);
    // Hidden again because the gallery shows the widget itself; the renderer first marks it not to
    // appear on screen.
    page->hide();
    return page;
}

QWidget *flowsEmpty(GallerySeed &seed, QSize)
{
    return flowsPage(seed, false);
}

QWidget *flowsEditor(GallerySeed &seed, QSize)
{
    auto *page = flowsPage(seed, true);
    // Builder is renamed to Quick fix, a flow already in the same folder, so the save ends in an
    // error and the editor stays to show it.
    page->model()->openEditor(flowNamed(page, QStringLiteral("Builder")));
    // A copy is changed and handed back whole, which keeps every field but the name as the editor
    // loaded it.
    FlowEditorValues values = page->model()->edit();
    values.name = QStringLiteral("Quick fix");
    page->model()->setEdit(values);
    page->model()->saveFlow();
    return page;
}

QWidget *flowsCreateSheet(GallerySeed &seed, QSize size)
{
    auto *page = flowsPage(seed, true);
    page->model()->openCreateSheet();
    // Builder exists already, so createFlow() fails and leaves its error for the sheet to show.
    page->model()->setCreateName(QStringLiteral("Builder"));
    page->model()->createFlow();
    // The sheet alone, as it shows over the page.
    auto *holder = new QWidget;
    holder->resize(size);
    auto *layout = new QHBoxLayout(holder);
    auto *sheet = new CreateFlowSheet(page->model(), holder);
    // Plain widget flags make the sheet part of the holder, so that it is laid out and grabbed
    // with it rather than opening as a window of its own.
    sheet->setWindowFlags(Qt::Widget);
    layout->addWidget(sheet, 0, Qt::AlignCenter);
    // The sheet works on the page's model, so the page must live as long as the holder. As a child
    // it is deleted with the holder, which also ends the home override.
    page->setParent(holder);
    // An explicit hide keeps the page out of the picture; otherwise showing the holder would show
    // this child too.
    page->hide();
    return holder;
}

const QSize kPage(900, 640);

// Runs during static initialisation. add() returns true each time, so the && chain reaches all
// four; a false would cut off the ones after it.
const bool registered = GalleryRegistry::shared().add({ QStringLiteral("flows-grid"), kPage, &flowsGrid })
    && GalleryRegistry::shared().add({ QStringLiteral("flows-empty"), kPage, &flowsEmpty })
    && GalleryRegistry::shared().add({ QStringLiteral("flows-editor"), QSize(900, 1300), &flowsEditor })
    && GalleryRegistry::shared().add(
        { QStringLiteral("flows-create-sheet"), QSize(420, 300), &flowsCreateSheet });

} // namespace
