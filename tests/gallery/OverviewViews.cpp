// The project overview's sections, with data and empty.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/overview/OverviewBranchesSection.h"
#include "ui/overview/OverviewChatsSection.h"
#include "ui/overview/OverviewHygieneSection.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"

#include <QScrollArea>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the project overview's hygiene, branches and chats sections, each with data and without,
// and the whole overview page in several modes. The section builders take a flag for the data,
// fill the section through its setters and return it in this padded frame. The page builder adds
// any archived workspaces to the seed's store first, then lets a view model load the project from
// it. The lambdas at the end turn these flags into named gallery pages.
QWidget *padded(QWidget *content)
{
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    layout->addStretch();
    return frame;
}

// Returns null when the store has no project. The filled pages use the result without a check, so
// they need a seed with at least one.
store::Ref<Project> firstProject(GallerySeed &seed)
{
    auto projects = seed.context().fetch<Project>();
    return projects.empty() ? nullptr : projects.front();
}

// The length of each list must match the count that hygiene() sets on the project: two stashes,
// three uncommitted files, one stale branch and one process.
HygieneDetails sampleDetails()
{
    HygieneDetails details;
    details.stashes = { { 0, QStringLiteral("WIP on main: 1a2b3c4 Tidy the sidebar") },
                        { 1, QStringLiteral("On feature/login: half-done form validation") } };
    details.uncommittedFiles = { { QStringLiteral("src/app/MainWindow.cpp"), GitFileStatus::GitStatus::modified, true },
                                 { QStringLiteral("docs/notes.md"), GitFileStatus::GitStatus::untracked, true },
                                 { QStringLiteral("old/Legacy.h"), GitFileStatus::GitStatus::deleted, true } };
    details.staleBranches = { { QStringLiteral("spike/old-parser"), QStringLiteral("spike/old-parser"), {}, 184 } };
    details.zombieProcesses = { { 4242, QStringLiteral("node"), QStringLiteral("node"), 1 } };
    return details;
}

QWidget *hygiene(GallerySeed &seed, bool withData, const QString &card)
{
    auto project = firstProject(seed);
    auto *section = new ui::OverviewHygieneSection;
    if (withData) {
        // The cards' numbers come from the project, while the rows come from the details set
        // below. The two are kept equal by hand, so a change to sampleDetails() needs one here
        // too.
        project->setHygieneStashCount(2);
        project->setHygieneUncommittedCount(3);
        project->setHygieneStaleBranchCount(1);
        project->setHygieneZombieCount(1);
        // Zero here, with no matching list in the details, gives the "Outdated Deps" page an
        // opened card with nothing to report.
        project->setHygieneOutdatedDepsCount(0);
        project->setHygieneDiskUsage(QStringLiteral("245M"));
        project->setHygieneCheckedAt(GallerySeed::now());
        section->setDetails(sampleDetails());
    }
    section->setProject(project);
    section->setFigures(12, 5, 3);
    // The page without data is a section still loading: it has the project and the figures, but no
    // details have been set on it.
    section->setLoading(!withData);
    // The card is opened last, once the project, details and loading state it depends on are in
    // place.
    if (!card.isEmpty())
        section->tapCard(card);
    return padded(section);
}

QWidget *branches(GallerySeed &, bool withData)
{
    auto *section = new ui::OverviewBranchesSection;
    QList<GitBranch> list;
    if (withData) {
        // Nine branches, so that the list is longer than a handful and includes names both with
        // and without a slash.
        for (const char *name : { "main", "feature/login", "fix/crash-on-quit", "spike/old-parser", "release/1.2",
                                  "docs", "refactor/store", "chore/deps", "ui/overview" }) {
            const QString n = QString::fromLatin1(name);
            // Only main has the flag and an upstream. The other eight have neither, so both kinds
            // of row appear.
            list.append({ n, n, n == QLatin1String("main"), n == QLatin1String("main") ? std::optional<QString>("origin/main") : std::nullopt, false });
        }
    }
    section->setBranches(list, QStringLiteral("main"), false);
    return padded(section);
}

QWidget *chats(GallerySeed &seed, bool withData)
{
    auto *section = new ui::OverviewChatsSection;
    section->setClock(&seed.clock());
    std::vector<store::Ref<Workspace>> recent;
    std::vector<store::Ref<Workspace>> archived;
    if (withData) {
        // Each workspace of the project goes into exactly one of the two lists, in the order the
        // project gives them.
        for (const auto &workspace : firstProject(seed)->workspaces().toVector())
            (workspace->isArchived() ? archived : recent).push_back(workspace);
        // at(0) needs a chat to exist. Without one no activity query is set, and the section is
        // still built.
        if (!recent.empty() && !recent.front()->chats().isEmpty()) {
            const QUuid first = recent.front()->chats().at(0)->id();
            // The lambdas are kept by the section and called after this function has returned, so
            // they hold a copy of the id and not a reference. That one chat is processing and
            // every other is idle.
            section->setActivityQuery({ [first](const QUuid &id) { return id == first; },
                                        [first](const QUuid &id) {
                                            return id == first ? ChatActivityState::processing : ChatActivityState::idle;
                                        } });
        }
    }
    // The archived count is at least 3 when there is data: none archived gives 3, five archived
    // gives 5. The page without data passes 0. Both arguments of max must have the same type,
    // hence the cast of the unsigned size.
    section->setWorkspaces(recent, withData ? std::max<qint64>(3, qint64(archived.size())) : 0);
    return padded(section);
}

// The whole page over a model showing the seeded project (or none), in a given mode.
QWidget *page(GallerySeed &seed, bool withProject, bool archived, bool sidebarCollapsed, int archivedRows = 0)
{
    const auto project = firstProject(seed);
    // Adds the asked number of archived workspaces to the seeded project. Names repeat after three
    // rows, because the index is taken modulo 3.
    for (int i = 0; i < archivedRows; ++i) {
        const QString names[] = { QStringLiteral("spike/old-parser"), QStringLiteral("fix/crash-on-quit"),
                                  QStringLiteral("docs") };
        auto w = store::make<Workspace>(QUuid::createUuid(), names[i % 3], GallerySeed::now().addDays(-30),
                                        GallerySeed::now().addDays(-30), 0, WorkspacePlanStatus::done, std::nullopt,
                                        false, std::nullopt, std::nullopt);
        seed.context().insert(w);
        w->setStatusRaw(QStringLiteral("archived"));
        // Archive times are spread so that the rows differ in age: row 0 is 3 hours old, row 1 is
        // 23 hours and row 2 is 43. All of them lie after the creation date of 30 days ago.
        w->setArchivedAt(GallerySeed::now().addSecs(-3600 * (i * 20 + 3)));
        w->setProject(project);
    }
    // The rows are saved before the view model is made and loads the project.
    seed.context().save();
    auto *vm = new ProjectOverviewViewModel;
    vm->setClock(&seed.clock());
    // The seed outlives the rendered page; the model only borrows its store.
    vm->setModelContainer(std::shared_ptr<store::ModelContainer>(&seed.container(), [](store::ModelContainer *) {}));
    // Without this call the model has no project, even though the store still holds one. That is
    // how the page without a project is made.
    if (withProject)
        vm->load(firstProject(seed));
    vm->setShowingArchivedChats(archived);
    auto *view = new ui::ProjectOverviewView(vm);
    view->setClock(&seed.clock());
    // The view takes the model over, so the caller gets one widget to delete.
    vm->setParent(view);
    view->setSidebarCollapsed(sidebarCollapsed);
    return view;
}

const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("overview-hygiene"), QSize(560, 300), [](GallerySeed &s, QSize) { return hygiene(s, true, {}); } });
    // The card is named by its text, so this string has to match the card's name in the hygiene
    // section.
    registry.add({ QStringLiteral("overview-hygiene-stashes"), QSize(560, 420),
                   [](GallerySeed &s, QSize) { return hygiene(s, true, QStringLiteral("Stashes")); } });
    registry.add({ QStringLiteral("overview-hygiene-deps"), QSize(560, 420),
                   [](GallerySeed &s, QSize) { return hygiene(s, true, QStringLiteral("Outdated Deps")); } });
    registry.add({ QStringLiteral("overview-hygiene-empty"), QSize(560, 200), [](GallerySeed &s, QSize) { return hygiene(s, false, {}); } });
    registry.add({ QStringLiteral("overview-branches"), QSize(420, 520), [](GallerySeed &s, QSize) { return branches(s, true); } });
    registry.add({ QStringLiteral("overview-branches-empty"), QSize(420, 120), [](GallerySeed &s, QSize) { return branches(s, false); } });
    registry.add({ QStringLiteral("overview-chats"), QSize(420, 360), [](GallerySeed &s, QSize) { return chats(s, true); } });
    registry.add({ QStringLiteral("overview-chats-empty"), QSize(420, 120), [](GallerySeed &s, QSize) { return chats(s, false); } });
    registry.add({ QStringLiteral("overview-page"), QSize(1000, 760), [](GallerySeed &s, QSize) { return page(s, true, false, false); } });
    registry.add({ QStringLiteral("overview-page-sidebar-collapsed"), QSize(1000, 300),
                   [](GallerySeed &s, QSize) { return page(s, true, false, true); } });
    registry.add({ QStringLiteral("overview-page-archived"), QSize(800, 320), [](GallerySeed &s, QSize) { return page(s, true, true, false, 3); } });
    // The row count is left at 0, so this page adds no archived workspace; it is empty as long as
    // the seed has none itself.
    registry.add({ QStringLiteral("overview-page-archived-empty"), QSize(800, 260), [](GallerySeed &s, QSize) { return page(s, true, true, false); } });
    registry.add({ QStringLiteral("overview-page-no-project"), QSize(800, 200), [](GallerySeed &s, QSize) { return page(s, false, false, false); } });
    return true;
}();

} // namespace
