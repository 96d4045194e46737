/*
 * Shows the whole skills view on real files and checks what its header, grid area and editors
 * display as the model and the disk change. The tests write files, call show(), wait for the scan
 * to end, then change the model or the inspector and call render() before they look at widgets.
 * The last test lets the view follow the disk by itself, so it waits for the editor text or the
 * conflict bar instead. The view keeps a raw pointer to the window state and must be destroyed
 * before it.
 */
#include "SkillsTestSupport.h"

#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/skills/PageEditorView.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsMetricCard.h"
#include "ui/skills/SkillsOverviewToolView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QLabel>

#include <QTest>
#include <QThread>
#include <functional>

namespace corvane::test {
namespace {

class SkillsOverviewToolViewTest : public SkillsPageTest
{
protected:
    void SetUp() override
    {
        SkillsPageTest::SetUp();
        windowState = std::make_unique<WindowStateModel>();
    }
    // The view goes first because it was built with a raw pointer to windowState, and both go
    // before the base fixture that owns the inspector and the container.
    void TearDown() override
    {
        view.reset();
        windowState.reset();
        SkillsPageTest::TearDown();
    }
    // Builds a fresh view and shows it, which starts the first scan. Files written before this
    // call can be waited for without a reload; files written later need one. The pointer returned
    // stays owned by the fixture and is valid until the next show() or TearDown.
    SkillsOverviewToolView *show()
    {
        view = std::make_unique<SkillsOverviewToolView>(windowState.get(), QList<QUrl>(), m_container,
                                                        inspector.get());
        view->resize(900, 600);
        view->show();
        return view.get();
    }
    // Brings the widgets up to date with the model at once. This lets a test look at a passing
    // state, such as loading, before the event loop has a chance to end it.
    void render() { view->renderer()->render(); }
    // The header's shown controls, by name, left to right.
    QStringList headerItems()
    {
        // The order of the result is the order of this list, not one measured on screen, so a new
        // header button has to be entered here at its proper place.
        QStringList names;
        for (const char *name :
             { "sidebarButton", "backButton", "newSkillButton", "importButton", "refreshButton", "saveButton",
               "restoreButton", "addPageButton", "revealButton" })
            if (view->headerButton(name)->isVisibleTo(view.get()))
                names << name;
        // The menu button has its own accessor and is not looked up by name, so it is added after
        // the loop, as the last item.
        if (view->moreMenuButton()->isVisibleTo(view.get()))
            names << "moreButton";
        return names;
    }

    std::unique_ptr<WindowStateModel> windowState;
    std::unique_ptr<SkillsOverviewToolView> view;
};

TEST_F(SkillsOverviewToolViewTest, TheGridAreaShowsLoadingEmptyOrCardsWithTheCountsOnlyForAList)
{
    show();
    // Shown: the scan runs, nothing is listed yet.
    ASSERT_TRUE(view->model()->isLoading());
    render();
    EXPECT_EQ(view->gridAreaState(), "loading");
    EXPECT_FALSE(view->countRow()->isVisibleTo(view.get()));
    ASSERT_TRUE(waitUntil([&] { return !view->model()->isLoading(); }));
    render();
    EXPECT_EQ(view->gridAreaState(), "empty");
    EXPECT_FALSE(view->countRow()->isVisibleTo(view.get()));

    write(skillsDir() + "/a/SKILL.md", "a");
    write(commandsDir() + "/b.md", "b");
    view->model()->reload();
    // Both conditions are needed: the end of loading alone does not say that the two new files are
    // in the list.
    ASSERT_TRUE(waitUntil([&] { return !view->model()->isLoading() && view->model()->cards().size() == 2; }));
    render();
    EXPECT_EQ(view->gridAreaState(), "cards");
    EXPECT_TRUE(view->countRow()->isVisibleTo(view.get()));
    // Neither entry comes from a project, so the figures are 2 in all, 2 outside projects and 0
    // inside.
    EXPECT_EQ(view->metric(0)->value(), "2");
    EXPECT_EQ(view->metric(1)->value(), "2");
    EXPECT_EQ(view->metric(2)->value(), "0");
    EXPECT_EQ(view->titleLabel()->text(), "Skills");
    EXPECT_EQ(headerItems(), (QStringList { "newSkillButton", "importButton", "refreshButton" }));

    // A reload keeps the cards; the spinner takes the refresh button's place.
    view->model()->reload();
    // Rendered with no wait after reload(), since the state to be seen lasts only while the scan
    // runs.
    render();
    EXPECT_EQ(view->gridAreaState(), "cards");
    EXPECT_EQ(headerItems(), (QStringList { "newSkillButton", "importButton" }));
    ASSERT_TRUE(waitUntil([&] { return !view->model()->isLoading(); }));

    // A failed delete from a card shows above the grid.
    QFile::remove(commandsDir() + "/b.md");
    view->model()->deleteSkill(named(*view->model(), "b"));
    render();
    EXPECT_TRUE(view->gridErrorLabel()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->gridErrorLabel()->text().contains("b.md"));
}

TEST_F(SkillsOverviewToolViewTest, TheHeaderFollowsTheOpenSkillItsChangesAndItsPage)
{
    write(skillsDir() + "/folder/SKILL.md", "body");
    write(skillsDir() + "/folder/ref.md", "r");
    // There is no name in this front matter, so the command is listed under its file name, "cmd".
    write(commandsDir() + "/cmd.md", "---\nargument-hint: <x>\n---\nc");
    show();
    ASSERT_TRUE(waitUntil([&] { return !view->model()->isLoading() && view->model()->cards().size() == 2; }));
    SkillsPageModel *model = view->model();

    model->setNavState(SkillsNavState::skillDetail(named(*model, "cmd")));
    render();
    EXPECT_EQ(view->titleLabel()->text(), "cmd");
    // A command has no pages to add.
    EXPECT_EQ(headerItems(), (QStringList { "backButton", "revealButton", "moreButton" }));
    model->back();

    model->setNavState(SkillsNavState::skillDetail(named(*model, "folder")));
    render();
    EXPECT_EQ(headerItems(), (QStringList { "backButton", "addPageButton", "revealButton", "moreButton" }));
    // An edit in the inspector alone, with the body untouched, is enough to count as a change and
    // bring up the save and restore buttons.
    inspector->setEditVersion("2");
    render();
    EXPECT_EQ(headerItems(),
              (QStringList { "backButton", "saveButton", "restoreButton", "addPageButton", "revealButton",
                             "moreButton" }));

    // An unchanged page: no trailing buttons at all; the sidebar button while the sidebar is collapsed.
    inspector->setSelectedSkillPage(inspector->skillPages()[0]);
    windowState->setIsSidebarCollapsed(true);
    render();
    EXPECT_EQ(view->titleLabel()->text(), "ref.md");
    EXPECT_EQ(headerItems(), (QStringList { "sidebarButton", "backButton" }));
    model->setPageEditText("changed");
    render();
    EXPECT_EQ(headerItems(), (QStringList { "sidebarButton", "backButton", "saveButton", "restoreButton" }));
}

// As an agent tool writes a file: emptied first, then the new text appended a moment later.
void writeInTwoSteps(const QString &path, const QByteArray &text)
{
    {
        // The inner scope closes the file, so it is really empty on disk before the pause. An
        // ASSERT in this helper leaves only the helper, not the test that called it.
        QFile emptied(path);
        ASSERT_TRUE(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    // The pause blocks the test's own thread, so none of its events are handled between the two
    // writes. Whatever the view does on this thread comes after the append.
    QThread::msleep(50);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(text);
}

// The skill's own file and one of its pages, each written by another program while open.
TEST_F(SkillsOverviewToolViewTest, AnOpenSkillFollowsItsFilesAndAsksBeforeSavingOverAChange)
{
    const QString path = skillsDir() + "/helper/SKILL.md";
    const QString pagePath = skillsDir() + "/helper/notes.md";
    // The description starts as "helps 3" and the first case writes "helps". The last check of the
    // test relies on that difference.
    write(path, "---\nname: helper\ndescription: helps 3\n---\nSkill body 3\n");
    write(pagePath, "Notes 3\n");
    show();
    SkillsPageModel *model = view->model();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->cards().size() == 1; }));
    model->setNavState(SkillsNavState::skillDetail(named(*model, "helper")));

    // One way to edit a file in the view. The functions are called only after the case has been
    // opened, because the page's editor is looked up once its page is on show.
    struct Case {
        const char *title;
        QString path;
        std::function<void()> open;
        std::function<transcript::LiveMarkdownEditor *()> editor;
        std::function<design::ChangedOnDiskBar *()> bar;
        QString before, after; // the file's text around the part shown
    };
    const Case cases[] = {
        { "SKILL.md", path, [] {}, [&] { return view->detailView()->editor(); },
          [&] { return view->detailView()->changedOnDiskBar(); },
          "---\nname: helper\ndescription: helps\n---\n", "\n" },
        { "a page", pagePath,
          [&] {
              // The page is picked by name and chosen in the inspector, which is how the view
              // learns which page to open.
              for (const SkillPage &page : inspector->skillPages())
                  if (page.name == "notes.md")
                      inspector->setSelectedSkillPage(page);
          },
          [&] { return view->pageEditor()->editor(); },
          [&] { return view->pageEditor()->changedOnDiskBar(); }, "", "\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        c.open();
        render();
        transcript::LiveMarkdownEditor *editor = c.editor();
        design::ChangedOnDiskBar *bar = c.bar();
        // Gives the whole file for a body. For SKILL.md, "4" becomes the front matter, then "Skill
        // body outside 4" and a newline; for the page there is no front matter.
        const auto text = [&](const QString &n) { return c.before + "Skill body outside " + n + c.after; };
        // Types behind the last visible character. When the editor's text ends in a newline the
        // cursor steps back over it, so that " typed" joins "4" on its line instead of starting a
        // new one.
        const auto typeAtTheEnd = [&](const QString &typed) {
            editor->textView()->moveCursor(QTextCursor::End);
            if (c.after == "\n" && editor->text().endsWith('\n'))
                editor->textView()->moveCursor(QTextCursor::PreviousCharacter);
            QTest::keyClicks(editor->textView(), typed);
        };
        const auto save = [&] { QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier); };

        // Untouched, the page takes the file once its writes have settled.
        writeInTwoSteps(c.path, text("4").toUtf8());
        // Only the start is compared, because the editor's text may or may not carry the final
        // newline of the file.
        ASSERT_TRUE(waitUntil([&] { return editor->text().startsWith("Skill body outside 4"); }));
        EXPECT_FALSE(bar->isVisibleTo(view.get()));

        // A save changes only what was typed: no line is added after the block.
        typeAtTheEnd(" typed");
        save();
        // The front matter and the final newline have to come through the save byte for byte, so
        // the whole file is compared.
        EXPECT_EQ(read(c.path), text("4 typed"));

        // With typing, a change on disk is asked about; a save meanwhile writes nothing.
        typeAtTheEnd(" again");
        writeInTwoSteps(c.path, text("5").toUtf8());
        // The save comes before the wait for the bar, so it must be held back even if the user has
        // not yet been shown that the file changed.
        save();
        ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(view.get()); }));
        EXPECT_EQ(read(c.path), text("5"));
        EXPECT_TRUE(editor->text().startsWith("Skill body outside 4 typed again"));

        // Use the File: the page shows the file, with nothing left to save.
        bar->useFileButton()->click();
        ASSERT_TRUE(waitUntil([&] {
            return editor->text().startsWith("Skill body outside 5") && !bar->isVisibleTo(view.get());
        }));
        // Both flags are checked so that one line serves both cases: the first belongs to the
        // skill, the second to its open page.
        EXPECT_FALSE(model->hasUnsavedChanges() || model->hasUnsavedPageChanges());
        EXPECT_EQ(read(c.path), text("5"));

        // Keep My Text: the page's text is written over the file's.
        typeAtTheEnd(" mine");
        writeInTwoSteps(c.path, text("6").toUtf8());
        ASSERT_TRUE(waitUntil([&] { return bar->isVisibleTo(view.get()); }));
        bar->keepButton()->click();
        // The editor held "5 mine" when the file became "6". Keeping the text overwrites the "6",
        // and the file's own frame around the body stays whole.
        EXPECT_EQ(read(c.path), text("5 mine"));
        EXPECT_TRUE(waitUntil([&] { return !bar->isVisibleTo(view.get()); }));
        EXPECT_FALSE(model->hasUnsavedChanges() || model->hasUnsavedPageChanges());
    }
    // The skill's keys followed the file too.
    EXPECT_EQ(inspector->editDescription(), "helps");
}

} // namespace
} // namespace corvane::test
