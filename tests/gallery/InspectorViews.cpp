// The inspector panel: the workspace pages of a project folder, a skill, and a planner issue.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "app/AppInspectorPresenter.h"
#include "model/Issue.h"
#include "model/Project.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"
#include "model/Workspace.h"
#include "platform/Coro.h"
#include "services/AppSettings.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillFilesInspectorView.h"
#include "ui/inspector/SkillInfoInspectorView.h"
#include "ui/inspector/SkillVersionHistoryView.h"
#include "ui/planner/IssueDetailViewModel.h"

#include <QLineEdit>

#include <QDir>
#include <QFile>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the gallery's inspector pages: whole panels over a workspace, and single skill pages set
// on the panel's background. A builder puts files under the seed's folder and records in its
// store, prepares a view model, and only then makes the view, so that the first drawing has its
// data. The view model starts without a parent and is handed to the view or page, which then
// deletes it along with itself. Registration at static initialisation ties a name and a size to
// each builder, and the gallery calls the builder through that entry.
void writeFile(const QString &path, const QByteArray &text)
{
    // QFile creates a missing file but not missing folders, so the parents come first: for
    // "src/app/Window.cpp" this makes "src/app" under the root.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Opening for writing truncates, so a second call with the same path replaces the text. If the
    // file cannot be opened nothing is written, and the caller is not told.
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

// A project folder with a few files and folders, and a workspace on it.
store::Ref<Workspace> workspaceWithFolder(GallerySeed &seed)
{
    // The list mixes nested folders, files at the root and a dotfile, so the tree has more than
    // one level and more than one kind of row.
    const QString root = seed.folder() + QStringLiteral("/corvane");
    for (const char *name :
         { "src/main.cpp", "src/app/Window.cpp", "src/app/Window.h", "tests/WindowTest.cpp", "docs/guide.md",
           "CMakeLists.txt", "README.md", ".gitignore" })
        writeFile(root + QLatin1Char('/') + QLatin1String(name), "text\n");
    auto &ctx = seed.context();
    auto project = ctx.insert(store::make<Project>(QStringLiteral("corvane"), QUrl::fromLocalFile(root), 9));
    // One value serves both time arguments of the workspace below, so the two cannot differ.
    const QDateTime t = GallerySeed::now();
    auto workspace = ctx.insert(store::make<Workspace>(QUuid::createUuid(), QStringLiteral("Inspector"), t, t,
                                                       0, WorkspacePlanStatus::inProgress, std::nullopt,
                                                       false, std::nullopt, std::nullopt));
    // The project is linked before the save, so both records and their relation are written
    // together.
    workspace->setProject(project);
    ctx.save();
    return workspace;
}

// Makes the panel shared by the workspace, skill and issue pages. It returns with no skill or
// issue selected; callers that want one set it on the view's model afterwards and render again.
InspectorView *makePanel(GallerySeed &seed, const store::Ref<Workspace> &workspace)
{
    auto *vm = new InspectorViewModel(seed.clock());
    vm->setWorkspace(workspace);
    // The file tree is read to its end here, before the view is made. Without the wait the page
    // could be drawn while the tree is still loading.
    runBlocking(vm->fileTreeVM().reloadAndWait(), 10000);
    auto *view = new InspectorView(vm, nullptr, seed.container().shared_from_this(),
                                   std::make_shared<AppInspectorPresenter>());
    // From here the caller has only the view to look after, since Qt deletes children with their
    // parent.
    vm->setParent(view);
    return view;
}

QWidget *workspacePanel(GallerySeed &seed, QSize)
{
    // This is set on the shared settings object and not put back here, so it also holds for pages
    // built later in the same process. It has to come before the panel is made, as the panel may
    // read it while it is built.
    AppSettings::shared().setEnableSourceControl(true);
    return makePanel(seed, workspaceWithFolder(seed));
}

QWidget *skillPanel(GallerySeed &seed, QSize)
{
    auto *view = makePanel(seed, workspaceWithFolder(seed));
    // Only the record is made here. Unlike skillScene, this builder does not write the SKILL.md
    // that the record's path names.
    auto skill = seed.context().insert(
        store::make<Skill>(QUuid::createUuid(), QStringLiteral("review"), QStringLiteral("Reviews a change"),
                           std::nullopt, std::nullopt, QStringList(), SkillType::modelInvoked,
                           seed.folder() + QStringLiteral("/skills/review/SKILL.md"),
                           SkillSourceKind::personal, std::nullopt, GallerySeed::now(), 0));
    view->inspectorVM()->setSelectedSkill(skill);
    // The view was built before the skill was selected, so it is rendered once more to show the
    // selection by the time it is returned.
    view->render();
    return view;
}

QWidget *issuePanel(GallerySeed &seed, QSize)
{
    const auto workspace = workspaceWithFolder(seed);
    auto *view = makePanel(seed, workspace);
    auto issue = seed.context().insert(store::make<Issue>(QStringLiteral("Login fails"), std::nullopt,
                                                          IssueStatus::inProgress, IssueType::bug,
                                                          IssuePriority::urgent, 0, std::nullopt));
    // The project must be set before the load below, which passes issue->project() on to the
    // editor.
    issue->setProject(workspace->project());
    seed.context().save();
    // As the window does: the editor holds the issue before the inspector shows it.
    view->inspectorVM()->issueDetailVM().load(issue, issue->project(), &seed.context());
    view->inspectorVM()->setSelectedPlannerIssue(issue);
    view->render();
    return view;
}

// A skill folder with two pages, its record selected and loaded in a fresh inspector state.
struct SkillScene {
    // The model has no parent when it is returned. Each caller must give it to its page, or
    // nothing will delete it.
    InspectorViewModel *vm;
    store::Ref<Skill> skill;
};

SkillScene skillScene(GallerySeed &seed, bool command = false)
{
    const QString dir = seed.folder() + QStringLiteral("/skills/review");
    const QString path
        = command ? seed.folder() + QStringLiteral("/commands/deploy.md") : dir + QStringLiteral("/SKILL.md");
    writeFile(path, "---\nname: review\n---\n\nReview the change.\n");
    // A command is one file with no folder of its own, so it gets no sibling pages.
    if (!command) {
        writeFile(dir + QStringLiteral("/checklist.md"), "- tests\n");
        writeFile(dir + QStringLiteral("/style-guide.md"), "Style\n");
    }
    auto skill = seed.context().insert(store::make<Skill>(
        QUuid::createUuid(), command ? QStringLiteral("deploy") : QStringLiteral("review"),
        QStringLiteral("Reviews a change before it lands"), QStringLiteral("1.2"), std::nullopt,
        QStringList { QStringLiteral("Read"), QStringLiteral("Grep"), QStringLiteral("Bash(git diff)") },
        command ? SkillType::userInvoked : SkillType::modelInvoked, path, SkillSourceKind::personal,
        std::nullopt, GallerySeed::now(), 0));
    auto *vm = new InspectorViewModel(seed.clock());
    vm->setSelectedSkill(skill);
    vm->loadSkill(skill);
    return { vm, skill };
}

// A page on the inspector's background, as the panel shows it.
QWidget *onPanel(QWidget *page)
{
    // The panel is the widget handed to the gallery. It owns the page, and the page owns its view
    // model, so deleting the panel frees all three.
    auto *panel = new design::VisualEffectBackground(design::VisualEffectBackground::Material::sidebar);
    auto *layout = new QVBoxLayout(panel);
    // Without the layout's default margins the page reaches the panel's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    page->setParent(panel);
    layout->addWidget(page);
    return panel;
}

QWidget *skillInfoPage(GallerySeed &seed, QSize)
{
    const SkillScene scene = skillScene(seed);
    auto *page = new SkillInfoInspectorView(scene.skill, scene.vm);
    scene.vm->setParent(page);
    return onPanel(page);
}

QWidget *skillFilesPage(GallerySeed &seed, QSize)
{
    const SkillScene scene = skillScene(seed);
    auto *page = new SkillFilesInspectorView(scene.skill, scene.vm);
    scene.vm->setParent(page);
    return onPanel(page);
}

// Shows the files page for a skill that is a single file, where skillFilesPage shows one with a
// folder of three.
QWidget *skillFilesCommand(GallerySeed &seed, QSize)
{
    const SkillScene scene = skillScene(seed, true);
    auto *page = new SkillFilesInspectorView(scene.skill, scene.vm);
    scene.vm->setParent(page);
    return onPanel(page);
}

QWidget *newPageError(GallerySeed &, QSize)
{
    // The dialog is its own top-level widget and needs neither the seed nor a panel. The error is
    // set directly, so no skill has to exist under that name; the name in the message repeats the
    // field's text by hand.
    auto *sheet = new NewPageDialog;
    sheet->nameField()->setText(QStringLiteral("checklist.md"));
    sheet->setError(QStringLiteral("A skill named 'checklist.md' already exists"));
    return sheet;
}

QWidget *skillHistory(GallerySeed &seed, QSize)
{
    const SkillScene scene = skillScene(seed);
    // The rows run from oldest to newest, and their place gives the version number. The ages come
    // to three days (4320 minutes), five hours, twelve minutes and none. A null label means the
    // version gets none.
    const struct {
        int minutesAgo;
        int files;
        const char *label;
    } versions[] = { { 60 * 24 * 3, 1, nullptr },
                     { 60 * 5, 2, "before refactor" },
                     { 12, 3, nullptr },
                     { 0, 3, "Restored to v2" } };
    qint64 number = 0;
    for (const auto &v : versions) {
        store::StringMap files;
        // The first file is SKILL.md and the rest are numbered from 1, so a version with 3 files
        // holds SKILL.md, page1.md and page2.md.
        for (int i = 0; i < v.files; ++i)
            files.insert(i == 0 ? QStringLiteral("SKILL.md") : QStringLiteral("page%1.md").arg(i),
                         QStringLiteral("x"));
        // The number is raised before it is used, so versions run from 1 to 4. The age goes from
        // minutes to seconds: 12 minutes ago is addSecs(-720).
        auto version = seed.context().insert(store::make<SkillVersion>(
            QUuid::createUuid(), ++number, files, GallerySeed::now().addSecs(-60 * v.minutesAgo)));
        if (v.label)
            version->setLabel(QString::fromLatin1(v.label));
        version->setSkill(scene.skill);
    }
    // After the loop the number is 4, so the newest version, the one labelled as restored, is the
    // current one.
    scene.skill->setCurrentVersionNumber(number);
    // The list is read back from the skill, so this has to follow the loop that links each version
    // to it.
    scene.vm->setSkillVersions(scene.skill->sortedVersions());
    auto *page = new SkillVersionHistoryView(scene.skill, scene.vm, seed.container().shared_from_this(),
                                             std::make_shared<AppInspectorPresenter>());
    page->setClock(&seed.clock());
    // The message is put in place directly; no restore is tried and no file is touched.
    page->setRestoreError(QStringLiteral("Could not write SKILL.md: Permission denied"));
    scene.vm->setParent(page);
    return onPanel(page);
}

// The same skill as in skillHistory, but no version is inserted or handed to the model, so the
// page has nothing to list.
QWidget *skillHistoryEmpty(GallerySeed &seed, QSize)
{
    const SkillScene scene = skillScene(seed);
    auto *page = new SkillVersionHistoryView(scene.skill, scene.vm, seed.container().shared_from_this(),
                                             std::make_shared<AppInspectorPresenter>());
    scene.vm->setParent(page);
    return onPanel(page);
}

// The flag exists so that its initialiser runs. The calls are joined with &&, so if one add
// returned false, the pages after it would not be registered.
const bool skillPagesRegistered = GalleryRegistry::shared().add({ QStringLiteral("inspector-skill-info"),
                                                                  QSize(375, 560), &skillInfoPage })
    && GalleryRegistry::shared().add(
        { QStringLiteral("inspector-skill-files"), QSize(375, 400), &skillFilesPage })
    && GalleryRegistry::shared().add(
        { QStringLiteral("inspector-skill-files-command"), QSize(375, 400), &skillFilesCommand })
    && GalleryRegistry::shared().add(
        { QStringLiteral("inspector-skill-new-page-error"), QSize(320, 200), &newPageError })
    && GalleryRegistry::shared().add(
        { QStringLiteral("inspector-skill-history"), QSize(375, 400), &skillHistory })
    && GalleryRegistry::shared().add(
        { QStringLiteral("inspector-skill-history-empty"), QSize(375, 400), &skillHistoryEmpty });

// A separate chain from the one above, so a false result there does not keep these three pages
// out.
const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("inspector-workspace"), QSize(375, 560), &workspacePanel })
    && GalleryRegistry::shared().add({ QStringLiteral("inspector-skill"), QSize(375, 560), &skillPanel })
    && GalleryRegistry::shared().add({ QStringLiteral("inspector-issue"), QSize(375, 560), &issuePanel });

} // namespace
