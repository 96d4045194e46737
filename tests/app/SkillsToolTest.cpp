// The Skills tool through the real window: the pinned grid's tab, the page's grid, the inspector
// opened on the chosen skill, a save with its stored version, a new skill and a delete.

#include "MenuTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/SplitItem.h"
#include "model/SkillVersion.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/skills/SkillCardListModel.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsGridView.h"
#include "ui/skills/SkillsMetricCard.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/tools/PinnedToolTab.h"
#include "ui/tools/PinnedToolsGridView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Makes the missing parent folders and replaces an existing file. A failed open ends only this
// helper, while the test that called it runs on.
void writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A file that cannot be opened gives "<missing>", so a comparison tells it apart from an empty
// file.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Names come in the card model's order, so comparing the list checks the sorting too.
QStringList cardNames(SkillsOverviewToolView *page)
{
    QStringList names;
    for (const SkillCardData &card : page->grid()->cardModel()->cards())
        names << card.name;
    return names;
}

// Gives -1 for a name without a card; the result is used as a row of the card model.
int rowOf(SkillsOverviewToolView *page, const QString &name)
{
    return int(cardNames(page).indexOf(name));
}

class SkillsToolTest : public MenuTest
{
};

TEST_F(SkillsToolTest, TheSkillsTabListsOpensSavesCreatesAndDeletesSkills)
{
    // One skill of each sort: a personal one in its own folder, and a project command in a single
    // file. The command has no name in its front matter and is listed as "deploy", after its file.
    const QString personal = homePath() + "/.claude/skills/helper/SKILL.md";
    writeFile(personal, "---\nname: helper\ndescription: Helps\n---\n\nOld body\n");
    const QString projectFolder = project->path().toLocalFile();
    writeFile(projectFolder + "/.claude/commands/deploy.md", "---\nargument-hint: <env>\n---\nDeploy it");

    MainSplitViewController *split = newWindow()->splitViewController();
    InspectorViewModel *inspector = split->inspectorModel();
    auto *tools = qobject_cast<PinnedToolsGridView *>(split->sidebarView()->pinnedTools());
    ASSERT_TRUE(tools);
    QTest::mouseClick(tools->tab(QStringLiteral("skills")), Qt::LeftButton);
    auto *page = qobject_cast<SkillsOverviewToolView *>(split->toolPage(QStringLiteral("skills")));
    ASSERT_TRUE(page);
    EXPECT_EQ(split->contentController(), page);
    // Waiting for the end of loading as well keeps a reload from changing the cards during the
    // checks.
    ASSERT_TRUE(waitUntil([&] { return cardNames(page).size() == 2 && !page->model()->isLoading(); }));
    EXPECT_EQ(cardNames(page), (QStringList { "deploy", "helper" }));
    // Brings the widgets up to date with the model now; the states read below are those of the
    // last render.
    page->renderer()->render();
    EXPECT_EQ(page->gridAreaState(), "cards");
    EXPECT_EQ(page->metric(0)->value(), "2");
    EXPECT_EQ(page->metric(2)->value(), "1");

    // Opening a card: the inspector has the skill and is open.
    SkillsGridView *grid = page->grid();
    // The rectangle is in the viewport's coordinates, so the click goes to the viewport and not to
    // the grid itself.
    const QRect helperRect = grid->visualRect(grid->cardModel()->index(rowOf(page, "helper")));
    ASSERT_FALSE(helperRect.isEmpty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, helperRect.center());
    ASSERT_TRUE(inspector->selectedSkill());
    EXPECT_EQ(inspector->selectedSkill()->name(), "helper");
    EXPECT_FALSE(split->inspectorItem()->isCollapsed());
    page->renderer()->render();
    EXPECT_EQ(page->titleLabel()->text(), "helper");
    // The editor holds the body alone: front matter, the blank line after it and the final newline
    // are left out.
    EXPECT_TRUE(waitUntil([&] { return page->detailView()->editor()->text() == "Old body"; }));
    // Asks whether the button would show within the page, so the answer does not depend on the
    // window. Nothing has been edited, so there is nothing to save.
    EXPECT_FALSE(page->headerButton("saveButton")->isVisibleTo(page));

    // Typing into the body, then Save.
    transcript::MarkdownTextView *text = page->detailView()->editor()->textView();
    text->setFocus();
    // Typing has to append: "Old body" and " and new" make the text expected below.
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, " and new");
    EXPECT_EQ(page->model()->editText(), "Old body and new");
    page->renderer()->render();
    design::KestoButton *save = page->headerButton("saveButton");
    ASSERT_TRUE(save->isVisibleTo(page));
    save->click();
    // Only the body has changed on disk. The front matter, the blank line and the final newline
    // are written back although the editor never showed them.
    EXPECT_EQ(readFile(personal), "---\nname: helper\ndescription: Helps\n---\n\nOld body and new\n");
    page->renderer()->render();
    EXPECT_FALSE(save->isVisibleTo(page));

    // Back to the grid: the inspector closes; a new skill from the sheet is listed.
    page->headerButton("backButton")->click();
    EXPECT_FALSE(inspector->selectedSkill());
    EXPECT_TRUE(split->inspectorItem()->isCollapsed());
    page->headerButton("newSkillButton")->click();
    page->renderer()->render();
    CreateSkillSheet *sheet = page->createSheet();
    ASSERT_TRUE(sheet);
    // The blanks around the name must not reach the disk: the folder checked below is "fresh".
    QTest::keyClicks(sheet->nameField(), "  fresh ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(page->model()->showCreateSkillSheet());
    EXPECT_TRUE(QFileInfo::exists(homePath() + "/.claude/skills/fresh/SKILL.md"));
    ASSERT_TRUE(waitUntil([&] { return cardNames(page).contains("fresh") && !page->model()->isLoading(); }));

    // Delete from the card's menu: gone from the grid, in the trash.
    std::unique_ptr<QMenu> menu(grid->makeMenu(rowOf(page, "deploy"), nullptr));
    for (QAction *action : menu->actions())
        if (action->text() == "Delete Skill")
            action->trigger();
    EXPECT_FALSE(QFileInfo::exists(projectFolder + "/.claude/commands/deploy.md"));
    // Files put in the desktop's trash lie under Trash/files in the user's data folder. Comparing
    // the text shows that the file was moved there whole.
    const QString trash
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_EQ(readFile(trash + "/deploy.md"), "---\nargument-hint: <env>\n---\nDeploy it");
    ASSERT_TRUE(
        waitUntil([&] { return !cardNames(page).contains("deploy") && !page->model()->isLoading(); }));
    EXPECT_EQ(cardNames(page), (QStringList { "fresh", "helper" }));

    // The version stored by the save is in the store file.
    windows.clear();
    // Objects given to deleteLater would otherwise wait for an event loop; they have to go before
    // the store under them is reopened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The old sessions end and leave the shared pointer before their manager is replaced, and the
    // new manager is shared only once the store is open again.
    sessions->closeAll();
    SessionManager::setShared(nullptr);
    sessions = std::make_unique<SessionManager>();
    reopen();
    SessionManager::setShared(sessions.get());
    const auto versions = context().fetch<SkillVersion>();
    // One version in all: the save made it, while creating "fresh" and deleting "deploy" left
    // none.
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0]->versionNumber(), 1);
    // The version holds the text from before the save, "Old body", so the overwritten skill can be
    // had back.
    EXPECT_EQ(versions[0]->files().value("SKILL.md"),
              "---\nname: helper\ndescription: Helps\n---\n\nOld body\n");
}

} // namespace
