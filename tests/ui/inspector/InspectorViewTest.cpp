/*
 * Tests the inspector panel twice over: its static rules are called with plain values, then a live
 * view is driven through its widgets and its view model. The view model holds a selected tab and a
 * scrolled tab, and the tests check that both agree with the tab bar and the page in the pager,
 * whichever side the change came from. Switches of mode and page are awaited with waitUntil
 * because they may arrive after the call that caused them. The source control setting is shared
 * state, so the fixture sets it before each test and puts it back afterwards.
 */
#include "InspectorTestSupport.h"

#include "InspectorPresenterDouble.h"
#include "model/Issue.h"
#include "model/Skill.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/inspector/InspectorView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QWheelEvent>

using namespace corvane;
using namespace corvane::test;

namespace {

using Items = QList<design::KestoTabBar::TabItem>;

// Flattens each item into one string, such as "0 doc.on.doc Files", so that a whole bar is
// compared as a QStringList. The id is filled in first; the two-argument arg() then replaces both
// remaining markers in one pass, so a percent sign in the symbol name cannot swallow the tooltip.
QStringList describe(const Items &items)
{
    QStringList out;
    for (const auto &item : items)
        out << QStringLiteral("%1 %2 %3").arg(item.id).arg(item.symbolName, item.tooltip);
    return out;
}

TEST(InspectorPanelRules, TabItemsFollowTheLinkedIssueAndTheSetting)
{
    const QString files = QStringLiteral("0 doc.on.doc Files");
    const QString plan = QStringLiteral("1 checklist Plan");
    const QString modified = QStringLiteral("2 pencil.and.list.clipboard Modified");
    // The four rows cover both flags in each combination. Ids belong to tabs and not to positions:
    // without an issue, Modified keeps id 2 although it is the second item.
    struct Case {
        bool issue;
        bool sourceControl;
        QStringList items;
        QList<InspectorTab> tabs;
    } const cases[] = {
        { false, false, { files }, { InspectorTab::files } },
        { false, true, { files, modified }, { InspectorTab::files, InspectorTab::modified } },
        { true, false, { files, plan }, { InspectorTab::files, InspectorTab::plan } },
        { true,
          true,
          { files, plan, modified },
          { InspectorTab::files, InspectorTab::plan, InspectorTab::modified } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.issue << c.sourceControl);
        EXPECT_EQ(describe(InspectorView::tabItems(c.issue, c.sourceControl)), c.items);
        EXPECT_EQ(InspectorView::availableTabs(c.issue, c.sourceControl), c.tabs);
    }
    EXPECT_EQ(
        describe(InspectorView::skillTabItems()),
        QStringList({ "0 info.circle Info", "1 doc.on.doc Files", "2 clock.arrow.circlepath History" }));
}

TEST(InspectorPanelRules, IdsSelectTabsAndSelectionsChooseTheMode)
{
    // Ids 0 to 2 map to their tabs, while the neighbours on both sides, 3 and -1, fall back to
    // Files, so an unexpected stored id still gives a usable tab.
    for (const auto &[id, tab] :
         { std::pair { 0, InspectorTab::files }, std::pair { 1, InspectorTab::plan },
           std::pair { 2, InspectorTab::modified }, std::pair { 3, InspectorTab::files },
           std::pair { -1, InspectorTab::files } })
        EXPECT_EQ(InspectorView::tabForId(id), tab) << id;
    // The first flag wins: with both set the mode is issue, and the second flag counts only when
    // the first is false.
    EXPECT_EQ(InspectorView::modeFor(true, true), InspectorMode::issue);
    EXPECT_EQ(InspectorView::modeFor(true, false), InspectorMode::issue);
    EXPECT_EQ(InspectorView::modeFor(false, true), InspectorMode::skill);
    EXPECT_EQ(InspectorView::modeFor(false, false), InspectorMode::workspace);
}

// Gives each test a view over a workspace in a fresh repository, with source control on. The
// workspace tab bar therefore starts with two tabs, Files and Modified, until a test links an
// issue.
class InspectorViewTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        // The setting and the workspace are in place before the view is built, so its first state
        // already has the Modified tab.
        AppSettings::shared().setEnableSourceControl(true);
        design::Timing::setAnimationsEnabled(false);
        workspace = workspaceAt(makeRepo("repo"));
        vm->setWorkspace(workspace);
        view = std::make_unique<InspectorView>(vm.get(), nullptr, container,
                                               std::make_shared<test::InspectorPresenterDouble>());
        view->resize(375, 600);
    }
    void TearDown() override
    {
        // The view was given a raw pointer to the view model, so it goes before the base class
        // takes its own state down.
        view.reset();
        AppSettings::shared().setEnableSourceControl(true);
        InspectorTest::TearDown();
    }
    // Takes a position in the bar, not a tab id. With Files and Modified shown, position 1 is the
    // tab with id 2.
    void click(design::KestoTabBar *bar, int position)
    {
        const QPoint at = bar->tabRect(position).center().toPoint();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // A release reports the buttons still held afterwards, hence Qt::NoButton here where the
        // press has Qt::LeftButton.
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &press);
        QCoreApplication::sendEvent(bar, &release);
    }
    // Sends one horizontal wheel event with dx as its angle delta and no pixel delta. A notch is
    // 120: positive values go to the previous page, negative ones to the next.
    void swipe(int dx)
    {
        const QPointF at(100, 300);
        QWheelEvent wheel(at, view->mapToGlobal(at.toPoint()), QPoint(), QPoint(dx, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Pages leave horizontal wheels to the panel (a sent event is not passed up by Qt).
        QCoreApplication::sendEvent(view.get(), &wheel);
    }
    QString shownText(QStackedWidget *pages)
    {
        // Looks only inside the current page, so text on a hidden page cannot satisfy a check. A
        // page without the label gives an empty string.
        auto *label = pages->currentWidget()->findChild<QLabel *>(QStringLiteral("presentedPage"));
        return label ? label->text() : QString();
    }
    store::Ref<Issue> newIssue()
    {
        return context().insert(store::make<Issue>("Login", std::nullopt, IssueStatus::backlog,
                                                   IssueType::task, IssuePriority::medium, 0, std::nullopt));
    }

    store::Ref<Workspace> workspace;
    std::unique_ptr<InspectorView> view;
};

TEST_F(InspectorViewTest, TabBarSwipesAndTheSettingKeepThePagerAndTheStateInStep)
{
    view->show();
    EXPECT_EQ(view->header()->height(), InspectorView::headerHeight);
    EXPECT_EQ(view->mode(), InspectorMode::workspace);
    EXPECT_TRUE(view->workspaceTabBar()->isVisible());
    EXPECT_FALSE(view->skillTabBar()->isVisible());
    // Each tab is 50 wide: two make 100 here, three make 150 once an issue is linked, and one
    // makes 50 with source control off.
    EXPECT_EQ(view->workspaceTabBar()->width(), 100);
    EXPECT_EQ(view->workspacePages()->currentWidget(), view->workspacePage(InspectorTab::files));

    // The tab bar selects by id: the second segment is Modified (id 2).
    click(view->workspaceTabBar(), 1);
    EXPECT_EQ(vm->selectedTab(), InspectorTab::modified);
    ASSERT_TRUE(waitUntil([&] { return vm->scrolledTab() == InspectorTab::modified; }));
    ASSERT_TRUE(waitUntil([&] {
        return view->workspacePages()->currentWidget() == view->workspacePage(InspectorTab::modified);
    }));
    EXPECT_EQ(shownText(view->workspacePages()), "modified page");
    // The choice also reaches the workspace, as the tab's id and not as its position 1.
    EXPECT_EQ(workspace->inspectorTabRaw(), 2);

    // A swipe back moves one page and writes both fields.
    swipe(120);
    EXPECT_EQ(vm->scrolledTab(), InspectorTab::files);
    EXPECT_EQ(vm->selectedTab(), InspectorTab::files);
    ASSERT_TRUE(waitUntil(
        [&] { return view->workspacePages()->currentWidget() == view->workspacePage(InspectorTab::files); }));
    swipe(-60); // half a notch is not yet a page
    EXPECT_EQ(vm->scrolledTab(), InspectorTab::files);
    // The two halves add up, -60 and -60 making -120, so the page turns on this event.
    swipe(-60);
    EXPECT_EQ(vm->scrolledTab(), InspectorTab::modified);
    swipe(-120); // nothing after the last page
    EXPECT_EQ(vm->scrolledTab(), InspectorTab::modified);

    // The setting goes while Modified is shown: back to Files, one tab 50 wide.
    AppSettings::shared().setEnableSourceControl(false);
    ASSERT_TRUE(waitUntil([&] { return vm->selectedTab() == InspectorTab::files; }));
    EXPECT_EQ(vm->scrolledTab(), InspectorTab::files);
    ASSERT_TRUE(waitUntil([&] { return view->workspaceTabBar()->width() == 50; }));
    EXPECT_EQ(view->workspacePages()->currentWidget(), view->workspacePage(InspectorTab::files));
}

TEST_F(InspectorViewTest, ThePlanPageComesWithTheIssueAndItsDisconnectReturnsToFiles)
{
    view->show();
    const auto issue = newIssue();
    vm->setLinkedIssue(issue);
    // The Plan page does not exist until an issue is linked, and the lookup gives null until then.
    ASSERT_TRUE(waitUntil([&] { return view->workspacePage(InspectorTab::plan) != nullptr; }));
    EXPECT_EQ(view->workspaceTabBar()->width(), 150);
    vm->setSelectedTab(InspectorTab::plan);
    ASSERT_TRUE(waitUntil(
        [&] { return view->workspacePages()->currentWidget() == view->workspacePage(InspectorTab::plan); }));
    EXPECT_EQ(vm->scrolledTab(), InspectorTab::plan);
    EXPECT_EQ(shownText(view->workspacePages()), "issue plan page");

    // Emits the page's signal directly in place of a click on a control. The view model is checked
    // at once after it, but the removal of the page is awaited.
    emit static_cast<InspectorIssuePage *>(view->workspacePage(InspectorTab::plan))->onDisconnect();
    EXPECT_FALSE(vm->linkedIssue());
    EXPECT_EQ(vm->selectedTab(), InspectorTab::files);
    EXPECT_EQ(vm->scrolledTab(), InspectorTab::files);
    ASSERT_TRUE(waitUntil([&] { return view->workspacePage(InspectorTab::plan) == nullptr; }));
    EXPECT_EQ(view->workspaceTabBar()->width(), 100);
    EXPECT_EQ(view->workspacePages()->currentWidget(), view->workspacePage(InspectorTab::files));
}

// Covers the order of the modes in a live view: a planner issue covers the skill pages, and
// clearing it brings them back because the skill selection was kept.
TEST_F(InspectorViewTest, APlannerIssueHidesTheSkillPagesUntilItIsCleared)
{
    view->show();
    auto skill = context().insert(
        store::make<Skill>(QUuid::createUuid(), "review", std::nullopt, std::nullopt, std::nullopt,
                           QStringList(), SkillType::modelInvoked, "/s/SKILL.md", SkillSourceKind::personal,
                           std::nullopt, QDateTime::currentDateTimeUtc(), 0));
    vm->setSelectedSkill(skill);
    ASSERT_TRUE(waitUntil([&] { return view->mode() == InspectorMode::skill; }));
    EXPECT_TRUE(view->skillTabBar()->isVisible());
    EXPECT_FALSE(view->workspaceTabBar()->isVisible());
    EXPECT_EQ(view->skillTabBar()->width(), InspectorView::skillTabBarWidth);

    // The skill tab bar writes the skill tab; the pager follows; a swipe moves both.
    click(view->skillTabBar(), 2);
    EXPECT_EQ(vm->skillInspectorTab(), 2);
    ASSERT_TRUE(waitUntil([&] { return vm->scrolledSkillTab() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return view->skillPages()->currentIndex() == 2; }));
    // The swipe starts at page 2, the last one, and one notch back leads to 1 in both fields.
    swipe(120);
    EXPECT_EQ(vm->scrolledSkillTab(), 1);
    EXPECT_EQ(vm->skillInspectorTab(), 1);

    const auto issue = newIssue();
    vm->setSelectedPlannerIssue(issue);
    ASSERT_TRUE(waitUntil([&] { return view->mode() == InspectorMode::issue; }));
    EXPECT_TRUE(view->titleLabel()->isVisible());
    EXPECT_EQ(view->titleLabel()->text(), "Issue Detail");
    EXPECT_FALSE(view->skillTabBar()->isVisible());
    ASSERT_NE(view->issuePage(), nullptr);
    EXPECT_TRUE(view->issuePage()->isVisible());
    EXPECT_TRUE(vm->selectedSkill()); // hidden, not cleared

    vm->setSelectedPlannerIssue(nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->mode() == InspectorMode::skill; }));
    EXPECT_TRUE(view->skillTabBar()->isVisible());

    // A page id outside the three gives an empty page.
    view->setSkillTabIds({ 0, 7 });
    ASSERT_EQ(view->skillPages()->count(), 2);
    EXPECT_EQ(view->skillPages()->widget(1)->findChildren<QWidget *>().size(), 0);
}

TEST_F(InspectorViewTest, ComingOnScreenRefreshesOnceAndTheToggleAsksTheHost)
{
    // Refreshes before reading the counter, so that the numbers below are measured from a known
    // start.
    refreshNow();
    const qint64 before = vm->refreshGeneration();
    view->show();
    ASSERT_TRUE(waitUntil([&] { return vm->refreshGeneration() == before + 1; }));
    // Hiding and showing again must add exactly one more refresh, which shows that the trigger is
    // each appearance and not just the first.
    view->hide();
    view->show();
    ASSERT_TRUE(waitUntil([&] { return vm->refreshGeneration() == before + 2; }));

    int toggles = 0;
    // The button only has to emit the signal once; the view itself is not expected to hide.
    QObject::connect(view.get(), &InspectorView::onToggleInspector, [&] { ++toggles; });
    view->toggleButton()->click();
    EXPECT_EQ(toggles, 1);
}

} // namespace
