// The Skills tool page: the grid with its counts, empty, loading; the open skill with an error and
// an open page; each sheet (the new-skill sheet with an error). Skill files live in a home folder
// inside the seed's folder, so the gallery never reads the user's own.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "platform/AppPaths.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/skills/SkillSheets.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"

#include <QDir>
#include <QFile>
#include <QTimer>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the Skills page and its sheets over real files written into the seed's folder. A home
// override is put in place first, then the skill files, then the models, so a scan finds only this
// sample data. Page builders go through makePage() and, where a skill must be open, scanAndFind();
// sheet builders go through sheetView(), which gives each sheet its own page model. Everything
// hangs off the returned widget, so deleting it also removes the override.
void write(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

// Points the home folder into the seed while the view lives.
class HomeInSeed : public QObject
{
public:
    // The folder is created before the override is set, so the new home exists from the first
    // lookup on.
    HomeInSeed(const QString &home, QObject *parent)
        : QObject(parent)
    {
        QDir().mkpath(home);
        AppPaths::setHomeOverride(home);
    }
    // The override is global to the process and is cleared here, not set back to an earlier value.
    // Keep one of these alive at a time, or the first to go clears it for the other.
    ~HomeInSeed() override { AppPaths::setHomeOverride(QString()); }
};

// Shared by the override and writeSkills(), which must agree on the path or the scan would miss
// the files.
QString homeOf(GallerySeed &seed)
{
    return seed.folder() + QStringLiteral("/home");
}

QString projectOf(GallerySeed &seed)
{
    return seed.folder() + QStringLiteral("/web-app");
}

// Writes two skills and one command into the home folder and one skill into the project, so both
// places have something to count. Other builders look for "code-review" by name, and its two extra
// files are the pages skillsPageOpen() can open.
void writeSkills(GallerySeed &seed)
{
    const QString skills = homeOf(seed) + QStringLiteral("/.claude/skills");
    write(
        skills + "/code-review/SKILL.md",
        "---\nname: code-review\ndescription: Reviews a diff for bugs, style and missing tests before it is "
        "committed.\n---\n\n# Code review\n\nRead the diff. List **bugs** first, then style.\n");
    write(skills + "/code-review/checklist.md", "- tests\n- names\n");
    write(skills + "/code-review/examples.md", "# Examples\n");
    // A long name and no description, to show how a card copes with both.
    write(skills + "/release-notes-writer-for-long-product-names/SKILL.md",
          "---\nname: release-notes-writer-for-long-product-names\n---\nWrite the notes.\n");
    write(homeOf(seed) + "/.claude/commands/commit.md",
          "---\ndescription: Commit the staged changes with a message\nargument-hint: "
          "<message>\n---\nCommit.\n");
    // Lies outside the home folder, so it is found only because makePage() passes this project's
    // folder to the view.
    write(projectOf(seed) + "/.claude/skills/deploy/SKILL.md",
          "---\nname: deploy\ndescription: Deploys the web app to staging\n---\nRun the deploy script.\n");
}

// Plain pointers without ownership: the view and inspector are children of root and live as long
// as it does.
struct Page {
    QWidget *root;
    SkillsOverviewToolView *view;
    InspectorViewModel *inspector;
};

Page makePage(GallerySeed &seed, QSize size, bool withSkills)
{
    auto *root = new QWidget;
    root->resize(size);
    // Comes before the models, so none of them can look at the user's own home. Being a child of
    // root, it lasts as long as the page.
    new HomeInSeed(homeOf(seed), root);
    if (withSkills)
        writeSkills(seed);
    auto *windowState = new WindowStateModel(root);
    auto *inspector = new InspectorViewModel(seed.clock(), root);
    auto *view = new SkillsOverviewToolView(windowState, { QUrl::fromLocalFile(projectOf(seed)) },
                                            seed.container().shared_from_this(), inspector, root);
    // Root has no layout, so the view would not follow its size without this.
    view->resize(size);
    return { root, view, inspector };
}

// The scan runs synchronously within the turns the renderer gives; this opens the skill at once.
store::Ref<Skill> scanAndFind(Page &page, const QString &name)
{
    page.view->model()->reload();
    // Gives the scan at most ten turns of the event loop, so a scan that never ends cannot hang
    // the gallery. If no card has the name, the result is null and callers return the page without
    // opening a skill.
    for (int i = 0; i < 10 && page.view->model()->isLoading(); ++i)
        QCoreApplication::processEvents();
    for (const SkillCardData &card : page.view->model()->cards())
        if (card.name == name)
            return card.skill;
    return nullptr;
}

QWidget *skillsGrid(GallerySeed &seed, QSize size)
{
    return makePage(seed, size, true).root;
}

QWidget *skillsEmpty(GallerySeed &seed, QSize size)
{
    return makePage(seed, size, false).root;
}

QWidget *skillsLoading(GallerySeed &seed, QSize size)
{
    Page page = makePage(seed, size, false);
    // Asking again every turn keeps a scan running while the picture is taken.
    auto *again = new QTimer(page.root);
    SkillsPageModel *model = page.view->model();
    // The model is the context object, so the connection ends with it and the lambda never uses a
    // deleted model.
    QObject::connect(again, &QTimer::timeout, model, [model] { model->reload(); });
    // An interval of zero fires on each turn of the event loop.
    again->start(0);
    return page.root;
}

QWidget *skillsDetailError(GallerySeed &seed, QSize size)
{
    Page page = makePage(seed, size, true);
    if (const auto skill = scanAndFind(page, QStringLiteral("code-review"))) {
        // The skill is opened first, because the next step reads back its text and appends a line,
        // leaving an unsaved edit under the error.
        page.view->model()->setNavState(SkillsNavState::skillDetail(skill));
        page.view->model()->setEditText(page.view->model()->editText()
                                        + QStringLiteral("\nAn unsaved line.\n"));
        // The message is written by hand with the skill's real path, so no file permission has to
        // be changed to show it.
        page.view->model()->setSaveError(QStringLiteral("Could not write \u201C") + skill->filePath()
                                         + QStringLiteral("\u201D: Permission denied"));
    }
    return page.root;
}

QWidget *skillsPageOpen(GallerySeed &seed, QSize size)
{
    Page page = makePage(seed, size, true);
    if (const auto skill = scanAndFind(page, QStringLiteral("code-review"))) {
        page.view->model()->setNavState(SkillsNavState::skillDetail(skill));
        // Opening the skill comes first so that its pages can be listed; first() must not be
        // called on an empty list.
        if (!page.inspector->skillPages().isEmpty())
            page.inspector->setSelectedSkillPage(page.inspector->skillPages().first());
    }
    return page.root;
}

// A sheet alone, over a page model of its own.
template<class Make> QWidget *sheetView(GallerySeed &seed, Make make)
{
    // The models are needed to build the sheet, so they start under a temporary owner that has no
    // parent yet.
    auto *holder = new QObject;
    new HomeInSeed(homeOf(seed), holder);
    writeSkills(seed);
    auto *inspector = new InspectorViewModel(seed.clock(), holder);
    // This model gets no projects of its own; the list below goes to the sheet through make.
    auto *model = new SkillsPageModel(seed.container().shared_from_this(), inspector, {}, holder);
    const QList<QUrl> projects { QUrl::fromLocalFile(projectOf(seed)),
                                 QUrl::fromLocalFile(seed.folder() + QStringLiteral("/api")) };
    QDialog *sheet = make(model, projects);
    // From here the sheet owns the models and the home override, and deleting it frees them
    // together.
    holder->setParent(sheet);
    return sheet;
}

QWidget *createSheetWithError(GallerySeed &seed, QSize)
{
    return sheetView(seed, [](SkillsPageModel *model, const QList<QUrl> &projects) {
        // Starting the new skill comes before the name and error, so that any reset it does cannot
        // wipe them.
        model->beginNewSkill();
        model->setCreateName(QStringLiteral("code-review"));
        // The name matches a skill writeSkills() has written, but the error is set directly and
        // nothing is created.
        model->setCreateError(QStringLiteral("A skill named 'code-review' already exists"));
        return new CreateSkillSheet(model, projects, nullptr);
    });
}

QWidget *cloneSheet(GallerySeed &seed, QSize)
{
    return sheetView(seed, [](SkillsPageModel *model, const QList<QUrl> &projects) {
        // The first project is the web-app folder, so the clone sheet opens with a project as its
        // target and not the home folder.
        model->setCloneLocation(SkillLocation::inProject(projects.first()));
        return new CloneSkillSheet(model, QStringLiteral("code-review"), projects, nullptr);
    });
}

QWidget *importSheet(GallerySeed &seed, QSize)
{
    // Capturing the seed by reference works because sheetView() calls the lambda before it
    // returns.
    return sheetView(seed, [&seed](SkillsPageModel *model, const QList<QUrl> &projects) {
        model->beginImport();
        model->setImportSelectedURL(
            QUrl::fromLocalFile(seed.folder() + QStringLiteral("/downloads/pdf-tools")));
        return new ImportSkillSheet(model, projects, nullptr);
    });
}

QWidget *createPageSheet(GallerySeed &seed, QSize)
{
    return sheetView(seed, [](SkillsPageModel *model, const QList<QUrl> &) {
        model->setCreatePageName(QStringLiteral("reference.md"));
        return new CreatePageSheet(model, nullptr);
    });
}

// Runs at static initialization and ignores what add() returns, so each entry is attempted
// whatever happened to the one before.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("skills-grid"), QSize(900, 560), &skillsGrid });
    registry.add({ QStringLiteral("skills-empty"), QSize(900, 420), &skillsEmpty });
    registry.add({ QStringLiteral("skills-loading"), QSize(900, 420), &skillsLoading });
    registry.add({ QStringLiteral("skills-detail-error"), QSize(900, 480), &skillsDetailError });
    registry.add({ QStringLiteral("skills-page-open"), QSize(900, 420), &skillsPageOpen });
    registry.add({ QStringLiteral("skills-sheet-create-error"), QSize(340, 260), &createSheetWithError });
    registry.add({ QStringLiteral("skills-sheet-clone"), QSize(340, 200), &cloneSheet });
    registry.add({ QStringLiteral("skills-sheet-import"), QSize(340, 260), &importSheet });
    registry.add({ QStringLiteral("skills-sheet-new-page"), QSize(320, 160), &createPageSheet });
    return true;
}();

} // namespace
