// The project and workspace sheets: new branch or worktree, actions and their editor, project
// settings, and the sidebar's add-project row.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Project.h"
#include "model/ProjectAction.h"
#include "platform/store/ModelContext.h"
#include "ui/sheets/ActionSettingsModel.h"
#include "ui/sheets/ActionSettingsSheetView.h"
#include "ui/sheets/AddActionSheetModel.h"
#include "ui/sheets/AddActionSheetView.h"
#include "ui/sheets/AddProjectRow.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/sheets/ProjectSettingsModel.h"
#include "ui/sheets/ProjectSettingsSheetView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the project and workspace sheets for the gallery, each over the seeded project with the
// lowest sort order, so the seed must hold at least one project. Builders prepare a model or
// change that project first and then construct the view, so the view starts from finished data.
// Only the project settings wait for a real load, by running the event loop until it ends. The
// lambdas at the end bind each variant's flags and register them at static initialization.
store::Ref<Project> firstProject(GallerySeed &seed)
{
    return seed.context()
        .fetch<Project>(store::FetchDescriptor<Project>({}, { Project::Keys::sortOrder.ascending() }))
        .front();
}

// Only "main" gets true in the third field. Order matters to newChat(), which picks index 1,
// "feature/login", as the existing branch.
QList<GitBranch> sampleBranches()
{
    QList<GitBranch> out;
    for (const char *name : { "main", "feature/login", "feature/settings-sheet", "fix/crash-on-quit", "release/2026-03" })
        out.append({ QString::fromLatin1(name), QString::fromLatin1(name), QLatin1String(name) == QLatin1String("main"),
                     std::nullopt, false });
    return out;
}

// The existing flag selects a listed branch instead of typing a new name, and the error flag goes
// on to attempt creation. No registered view sets both.
QWidget *newChat(GallerySeed &seed, WorkspaceCreationMode mode, bool existing, bool error)
{
    auto model = NewChatSheetModel::create(firstProject(seed), mode);
    // Branches are handed over directly, so the sheet needs no git listing. This precedes the
    // selection below, which refers to one of them.
    model->applyLoadedBranches(sampleBranches());
    if (existing) {
        model->setWorktreeSource(NewChatSheetModel::WorktreeSource::existing);
        model->setSelectedExistingBranch(sampleBranches().at(1));
    } else {
        model->setBranchName(error ? QStringLiteral("release/1.2") : QStringLiteral("feature/gallery"));
    }
    // Creation is attempted only for the error picture, and only once the name is in place, so the
    // sheet shows what came of a filled-in form.
    if (error)
        model->createChat();
    return new NewChatSheetView(model);
}

void addActions(GallerySeed &seed, const store::Ref<Project> &project)
{
    const struct {
        const char *name, *symbol, *script;
    } actions[] = {
        { "Dev", "play.fill", "npm run dev" },
        { "Build", "hammer.fill", "npm run build -- --mode production" },
        { "Test", "testtube.2", "npm test" },
    };
    // Counts up through the loop, giving Dev 0, Build 1 and Test 2, so the sort order follows the
    // table.
    qint64 order = 0;
    for (const auto &a : actions) {
        auto action = store::make<ProjectAction>(QString::fromLatin1(a.name), QString::fromLatin1(a.symbol),
                                                 QString::fromLatin1(a.script), order++);
        // The project is set before insertion, so the context never receives an action without
        // one.
        action->setProject(project);
        seed.context().insert(action);
    }
}

// Editing passes the name, symbol and script of an existing action; without those three arguments
// the form starts as a new one. The edited values match the "Build" preset's name and command.
QWidget *actionEditor(bool editing)
{
    const QList<RunCommandPreset> presets { { "Dev", "npm run dev", "package.json" },
                                            { "Build", "npm run build", "package.json" },
                                            { "Test", "npm test", "package.json" },
                                            { "make", "make", "Makefile" } };
    auto *model = editing ? new AddActionSheetModel(presets, ActionSettingsModel::offeredSymbols(),
                                                    QStringLiteral("Build"), QStringLiteral("hammer.fill"),
                                                    QStringLiteral("npm run build"))
                          : new AddActionSheetModel(presets, ActionSettingsModel::offeredSymbols());
    return new AddActionSheetView(model);
}

QWidget *projectSettings(GallerySeed &seed)
{
    auto project = firstProject(seed);
    project->setIconName(QStringLiteral("terminal.fill"));
    project->setColorHex(QStringLiteral("FF9500"));
    auto *view = new ProjectSettingsSheetView(project, seed.context());
    // The seeded folder is not a repository: the listing fails at once and the pickers stay empty.
    view->model().loadSettings();
    // Turns the event loop by hand so the load can finish before the view is returned. Each pass
    // handles events for up to 10 ms, and the ten-second cap lets the builder go on even if
    // loading never ends.
    QElapsedTimer timer;
    timer.start();
    while (view->model().isLoading() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Set after the wait, because a load finishing later could replace the address with what it
    // found.
    view->model().setRemoteOriginURL(QStringLiteral("https://github.com/corvane/demo.git"));
    return view;
}

QWidget *addProjectRows()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(new AddProjectRow);
    auto *hovered = new AddProjectRow;
    // Forces the hover look, since no pointer is over the row when the picture is taken. The row
    // above stays plain for comparison.
    hovered->setHovered(true);
    layout->addWidget(hovered);
    layout->addStretch();
    return box;
}

// A lambda called on the spot, so the registrations run during static initialization. Results of
// add() are not looked at, so one refused entry does not stop the rest.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ "sheets-new-branch", { 360, 170 },
                   [](GallerySeed &seed, QSize) { return newChat(seed, WorkspaceCreationMode::newBranch, false, false); } });
    registry.add({ "sheets-new-branch-error", { 360, 190 },
                   [](GallerySeed &seed, QSize) { return newChat(seed, WorkspaceCreationMode::newBranch, false, true); } });
    registry.add({ "sheets-new-worktree", { 360, 200 },
                   [](GallerySeed &seed, QSize) { return newChat(seed, WorkspaceCreationMode::worktree, false, false); } });
    registry.add({ "sheets-new-worktree-existing", { 360, 420 },
                   [](GallerySeed &seed, QSize) { return newChat(seed, WorkspaceCreationMode::worktree, true, false); } });
    // Uses the project as seeded, without addActions(). The return type is spelled out because the
    // lambda would otherwise return the sheet's own pointer type.
    registry.add({ "sheets-actions-empty", { 480, 260 }, [](GallerySeed &seed, QSize) -> QWidget * {
                      return new ActionSettingsSheetView(firstProject(seed), seed.context());
                  } });
    registry.add({ "sheets-actions", { 480, 330 }, [](GallerySeed &seed, QSize) -> QWidget * {
                      auto project = firstProject(seed);
                      // The actions go in before the sheet is built, so its constructor can
                      // already find them.
                      addActions(seed, project);
                      return new ActionSettingsSheetView(project, seed.context());
                  } });
    registry.add({ "sheets-action-editor", { 400, 330 }, [](GallerySeed &, QSize) { return actionEditor(false); } });
    registry.add({ "sheets-action-editor-edit", { 400, 270 }, [](GallerySeed &, QSize) { return actionEditor(true); } });
    registry.add({ "sheets-project-settings", { 480, 760 },
                   [](GallerySeed &seed, QSize) { return projectSettings(seed); } });
    registry.add({ "sheets-add-project-row", { 260, 90 }, [](GallerySeed &, QSize) { return addProjectRows(); } });
    return true;
}();

} // namespace
