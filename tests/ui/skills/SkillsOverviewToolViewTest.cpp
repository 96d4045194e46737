#include "SkillsTestSupport.h"

#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/skills/SkillsMetricCard.h"
#include "ui/skills/SkillsOverviewToolView.h"

#include <QLabel>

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
    void TearDown() override
    {
        view.reset();
        windowState.reset();
        SkillsPageTest::TearDown();
    }
    SkillsOverviewToolView *show()
    {
        view = std::make_unique<SkillsOverviewToolView>(windowState.get(), QList<QUrl>(), m_container,
                                                        inspector.get());
        view->resize(900, 600);
        view->show();
        return view.get();
    }
    void render() { view->renderer()->render(); }
    // The header's shown controls, by name, left to right.
    QStringList headerItems()
    {
        QStringList names;
        for (const char *name :
             { "sidebarButton", "backButton", "newSkillButton", "importButton", "refreshButton", "saveButton",
               "restoreButton", "addPageButton", "revealButton" })
            if (view->headerButton(name)->isVisibleTo(view.get()))
                names << name;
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
    ASSERT_TRUE(waitUntil([&] { return !view->model()->isLoading() && view->model()->cards().size() == 2; }));
    render();
    EXPECT_EQ(view->gridAreaState(), "cards");
    EXPECT_TRUE(view->countRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->metric(0)->value(), "2");
    EXPECT_EQ(view->metric(1)->value(), "2");
    EXPECT_EQ(view->metric(2)->value(), "0");
    EXPECT_EQ(view->titleLabel()->text(), "Skills");
    EXPECT_EQ(headerItems(), (QStringList { "newSkillButton", "importButton", "refreshButton" }));

    // A reload keeps the cards; the spinner takes the refresh button's place.
    view->model()->reload();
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

} // namespace
} // namespace corvane::test
