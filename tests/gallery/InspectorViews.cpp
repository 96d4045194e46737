// The inspector panel: the workspace pages of a project folder, a skill, and a planner issue.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Issue.h"
#include "model/Project.h"
#include "model/Skill.h"
#include "model/Workspace.h"
#include "platform/Coro.h"
#include "services/AppSettings.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"

#include <QDir>
#include <QFile>

using namespace corvane;
using namespace corvane::gallery;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

// A project folder with a few files and folders, and a workspace on it.
store::Ref<Workspace> workspaceWithFolder(GallerySeed &seed)
{
    const QString root = seed.folder() + QStringLiteral("/corvane");
    for (const char *name :
         { "src/main.cpp", "src/app/Window.cpp", "src/app/Window.h", "tests/WindowTest.cpp", "docs/guide.md",
           "CMakeLists.txt", "README.md", ".gitignore" })
        writeFile(root + QLatin1Char('/') + QLatin1String(name), "text\n");
    auto &ctx = seed.context();
    auto project = ctx.insert(store::make<Project>(QStringLiteral("corvane"), QUrl::fromLocalFile(root), 9));
    const QDateTime t = GallerySeed::now();
    auto workspace = ctx.insert(store::make<Workspace>(QUuid::createUuid(), QStringLiteral("Inspector"), t, t,
                                                       0, WorkspacePlanStatus::inProgress, std::nullopt,
                                                       false, std::nullopt, std::nullopt));
    workspace->setProject(project);
    ctx.save();
    return workspace;
}

InspectorView *makePanel(GallerySeed &seed, const store::Ref<Workspace> &workspace)
{
    auto *vm = new InspectorViewModel(seed.clock());
    vm->setWorkspace(workspace);
    runBlocking(vm->fileTreeVM().reloadAndWait(), 10000);
    auto *view = new InspectorView(vm, nullptr, seed.container().shared_from_this(), nullptr);
    vm->setParent(view);
    return view;
}

QWidget *workspacePanel(GallerySeed &seed, QSize)
{
    AppSettings::shared().setEnableSourceControl(true);
    return makePanel(seed, workspaceWithFolder(seed));
}

QWidget *skillPanel(GallerySeed &seed, QSize)
{
    auto *view = makePanel(seed, workspaceWithFolder(seed));
    auto skill = seed.context().insert(
        store::make<Skill>(QUuid::createUuid(), QStringLiteral("review"), QStringLiteral("Reviews a change"),
                           std::nullopt, std::nullopt, QStringList(), SkillType::modelInvoked,
                           seed.folder() + QStringLiteral("/skills/review/SKILL.md"),
                           SkillSourceKind::personal, std::nullopt, GallerySeed::now(), 0));
    view->inspectorVM()->setSelectedSkill(skill);
    view->render();
    return view;
}

QWidget *issuePanel(GallerySeed &seed, QSize)
{
    auto *view = makePanel(seed, workspaceWithFolder(seed));
    auto issue = seed.context().insert(store::make<Issue>(QStringLiteral("Login fails"), std::nullopt,
                                                          IssueStatus::inProgress, IssueType::bug,
                                                          IssuePriority::urgent, 0, std::nullopt));
    view->inspectorVM()->setSelectedPlannerIssue(issue);
    view->render();
    return view;
}

const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("inspector-workspace"), QSize(375, 560), &workspacePanel })
    && GalleryRegistry::shared().add({ QStringLiteral("inspector-skill"), QSize(375, 560), &skillPanel })
    && GalleryRegistry::shared().add({ QStringLiteral("inspector-issue"), QSize(375, 560), &issuePanel });

} // namespace
