/*
 * Exercises the overview's sections apart from the page. A test hands a section its data through
 * setters, reads back rows, labels and panels, and catches its signals with spies, so a click on
 * "Drop" or "Delete" ends in a signal and no git command. The hygiene section redraws after a
 * change, which is why its test calls turn() before looking. The last test leaves the widgets
 * aside and checks how the view model sorts, restores and deletes workspaces.
 */
#include "OverviewTestSupport.h"

#include "session/SessionManager.h"
#include "ui/design/KestoButton.h"
#include "ui/overview/OverviewBranchesSection.h"
#include "ui/overview/OverviewChatsSection.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewHygieneSection.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::ui;

namespace {

// Delivers posted events without waiting for timers or input. Several passes let work that was
// posted by earlier work, such as a redraw after a change, arrive as well.
void turn()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

// The search goes through all descendants, including dialogs that are children of the section;
// that is how a confirmation's text can be found from the section itself.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// `index` counts among buttons of the same title, in the order findChildren() gives them:
// ("Apply", 1) is the button of the second stash. The result is null when there are too few.
design::KestoButton *button(QWidget *root, const QString &title, int index = 0)
{
    QList<design::KestoButton *> found;
    for (auto *b : root->findChildren<design::KestoButton *>())
        if (b->title() == title)
            found << b;
    return index < found.size() ? found.at(index) : nullptr;
}

void answer(QWidget *root, const QString &objectName, const QString &buttonText)
{
    // The open one: answered dialogs linger until deleted later.
    QMessageBox *box = nullptr;
    for (auto *candidate : root->findChildren<QMessageBox *>(objectName))
        if (candidate->isVisible())
            box = candidate;
    // Fails when no such box is open. As with any ASSERT in a helper, only the helper is left and
    // the test goes on.
    ASSERT_TRUE(box);
    // A button's text may hold an '&' for its shortcut, so that is taken out of the copy before
    // comparing.
    for (QAbstractButton *b : box->buttons())
        if (b->text().remove('&') == buttonText) {
            // Returns right after the click: the box has been answered and nothing more in it
            // needs a look.
            b->click();
            return;
        }
    FAIL() << "no button " << buttonText.toStdString();
}

} // namespace

// Follows one section through its life: never checked, scanning, checked, then each panel in turn.
// The steps build on each other, since the open card and the details stay from one step to the
// next.
TEST_F(OverviewTest, HygieneSectionStatesPanelsAndConfirmations)
{
    // A plain folder will do, because the section gets its figures and details from setters and
    // runs no scan here.
    auto project = addProject(tempPath());
    OverviewHygieneSection section;
    section.setProject(project);
    section.setFigures(4, 2, 1);
    turn();
    // Never checked, not scanning: metric row and label, Health "...".
    auto *health = section.findChild<OverviewMetricCard *>("metric-Health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->value(), "...");
    EXPECT_FALSE(section.findChild<QWidget *>("hygiene-progress"));
    EXPECT_FALSE(section.findChild<QWidget *>("hygiene-card-Stashes"));
    // Scanning: the progress line.
    section.setLoading(true);
    turn();
    EXPECT_TRUE(section.findChild<QWidget *>("hygiene-progress"));
    EXPECT_TRUE(labelTexts(&section).contains("Checking project health..."));
    // Checked (the record changes and the section follows it): the grid, also while still loading.
    project->setHygieneCheckedAt(clock.now());
    // Two stashes and one lingering process are enough to bring the health value to "Poor".
    project->setHygieneStashCount(2);
    project->setHygieneZombieCount(1);
    turn();
    // setLoading(true) is still in force, so this shows that a finished check wins over the
    // progress line.
    EXPECT_FALSE(section.findChild<QWidget *>("hygiene-progress"));
    ASSERT_TRUE(section.findChild<QWidget *>("hygiene-card-Stashes"));
    EXPECT_EQ(section.findChild<OverviewMetricCard *>("metric-Health")->value(), "Poor");

    // A card opens without details: marked, no panel.
    section.tapCard("Stashes");
    turn();
    // Cards are tapped by title but reported by a short key: "Stashes" is "stashes", "Lingering
    // Processes" is "zombies" and "Outdated Deps" is "deps".
    EXPECT_EQ(section.expandedCard(), "stashes");
    EXPECT_FALSE(section.findChild<QWidget *>("hygiene-panel"));
    HygieneDetails details;
    details.stashes = { { 0, "WIP on main", "c0ffee" }, { 1, "second", "beef" } };
    details.zombieProcesses = { { 4242, "node", "node", 7 } };
    // The card is already open, so the details alone bring up the panel, with no second tap.
    section.setDetails(details);
    turn();
    ASSERT_TRUE(section.findChild<QWidget *>("hygiene-panel"));
    EXPECT_TRUE(labelTexts(&section).contains("stash@{0}"));
    QSignalSpy applied(&section, &OverviewHygieneSection::applyStash);
    QSignalSpy dropped(&section, &OverviewHygieneSection::dropStash);
    // The second "Apply" must report stash 1. Applying asks no question, so the signal is there
    // right after the click.
    button(&section, "Apply", 1)->click();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.at(0).at(0).toInt(), 1);
    // "Drop" asks first; Cancel drops nothing.
    button(&section, "Drop", 0)->click();
    // Still zero: the click has opened the question and nothing else.
    EXPECT_EQ(dropped.size(), 0);
    answer(&section, "hygiene-confirm", "Cancel");
    EXPECT_EQ(dropped.size(), 0);
    button(&section, "Drop", 0)->click();
    EXPECT_TRUE(
        labelTexts(&section).contains("The stashed changes of \u201cWIP on main\u201d will be lost."));
    answer(&section, "hygiene-confirm", "Drop");
    ASSERT_EQ(dropped.size(), 1);
    // The signal names the stash by index and by hash, here 0 and "c0ffee". Git renumbers stashes
    // when one is dropped, so the index alone could come to mean another entry.
    EXPECT_EQ(dropped.at(0).at(0).toInt(), 0);
    EXPECT_EQ(dropped.at(0).at(1).toString(), "c0ffee");

    // Another card moves the panel; the same card again closes it; empty lists show their state.
    section.tapCard("Lingering Processes");
    turn();
    EXPECT_EQ(section.expandedCard(), "zombies");
    EXPECT_TRUE(labelTexts(&section).contains("PID:4242"));
    QSignalSpy killed(&section, &OverviewHygieneSection::killProcess);
    button(&section, "Kill")->click();
    answer(&section, "hygiene-confirm", "Kill");
    ASSERT_EQ(killed.size(), 1);
    // The signal carries the process id given in the details, not the row's position.
    EXPECT_EQ(killed.at(0).at(0).toLongLong(), 4242);
    section.tapCard("Stale Branches");
    turn();
    // The details hold no stale branches, so the opened panel shows its empty text.
    EXPECT_TRUE(labelTexts(&section).contains("No Stale Branches"));
    section.tapCard("Stale Branches");
    turn();
    EXPECT_EQ(section.expandedCard(), std::nullopt);

    // Deps panel: not checked, checking, up to date.
    section.tapCard("Outdated Deps");
    turn();
    EXPECT_TRUE(labelTexts(&section).contains("Dependencies haven't been checked"));
    QSignalSpy check(&section, &OverviewHygieneSection::checkDependencies);
    button(&section, "Check Now")->click();
    // The section asks for a check by signal. The test then plays the owner's part and reports
    // first that the check runs and later what it found.
    EXPECT_EQ(check.size(), 1);
    section.setCheckingDependencies(true);
    turn();
    EXPECT_TRUE(labelTexts(&section).contains(QStringLiteral("Checking dependencies\u2026")));
    // An empty report counts as checked with nothing outdated, whereas the missing report before
    // it read as not checked.
    details.dependencyReport = DependencyReport {};
    section.setDetails(details);
    section.setCheckingDependencies(false);
    turn();
    EXPECT_TRUE(labelTexts(&section).contains("All Dependencies Up to Date"));

    // Disk usage never opens; it measures unless a measurement runs.
    QSignalSpy measure(&section, &OverviewHygieneSection::loadDiskUsage);
    section.tapCard("Disk Usage");
    EXPECT_EQ(measure.size(), 1);
    // The tap on "Disk Usage" leaves the dependency panel open, so this card takes no part in
    // which panel is shown.
    EXPECT_EQ(section.expandedCard(), "deps");
    section.setLoadingDiskUsage(true);
    section.tapCard("Disk Usage");
    // The count stays at 1, as the tap during a running measurement is ignored.
    EXPECT_EQ(measure.size(), 1);
}

// Checks the small text and colour rules as plain functions, without a widget. Two statuses can
// share a tint, as renamed and copied do with blue, while the letters all differ.
TEST(HygieneRules, CardsAndLetters)
{
    const struct {
        GitFileStatus::GitStatus status;
        const char *letter;
        overview::Tint tint;
    } cases[] = {
        { GitFileStatus::GitStatus::added, "A", overview::Tint::green },
        { GitFileStatus::GitStatus::modified, "M", overview::Tint::orange },
        { GitFileStatus::GitStatus::deleted, "D", overview::Tint::red },
        { GitFileStatus::GitStatus::renamed, "R", overview::Tint::blue },
        { GitFileStatus::GitStatus::copied, "C", overview::Tint::blue },
        { GitFileStatus::GitStatus::untracked, "?", overview::Tint::green },
        { GitFileStatus::GitStatus::ignored, "!", overview::Tint::secondary },
        { GitFileStatus::GitStatus::unmerged, "U", overview::Tint::purple },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(overview::statusLetter(c.status), c.letter);
        EXPECT_EQ(overview::statusTint(c.status), c.tint);
    }
    EXPECT_EQ(overview::daysAgoText(1234), "1234d ago");
    EXPECT_EQ(overview::processIdText(4242), "PID:4242");
    EXPECT_EQ(overview::versionChangeText("1.0", "2.0"), QStringLiteral("1.0 \u2192 2.0"));
    // The first argument is the time of the check, the second is now. A result is fresh for under
    // 600 seconds: 599 still counts, 600 no longer does.
    EXPECT_EQ(overview::isHygieneFresh(QDateTime::fromSecsSinceEpoch(0), QDateTime::fromSecsSinceEpoch(599)),
              true);
    EXPECT_EQ(overview::isHygieneFresh(QDateTime::fromSecsSinceEpoch(0), QDateTime::fromSecsSinceEpoch(600)),
              false);
}

TEST_F(OverviewTest, BranchesSectionFilterMenuAndConfirmedDelete)
{
    OverviewBranchesSection section;
    // The last argument says whether a load is running; with an empty list it decides between the
    // two placeholder texts.
    section.setBranches({}, {}, true);
    EXPECT_EQ(section.placeholderText(), "Loading branches...");
    section.setBranches({}, {}, false);
    EXPECT_EQ(section.placeholderText(), "No branches found");

    QList<GitBranch> branches;
    // Names b0 to b7 have upstreams origin/up0 to origin/up7. The two differ on purpose, so that a
    // search can tell which of them it looks at.
    for (int i = 0; i < 8; ++i)
        branches.append(
            { QString("b%1").arg(i), QString("b%1").arg(i), false, QString("origin/up%1").arg(i), false });
    section.setBranches(branches, "b0", false);
    EXPECT_TRUE(section.placeholderText().isEmpty());
    // The section is never shown in this test, so isVisible() would be false in any case;
    // isHidden() tells whether the field itself was hidden.
    EXPECT_TRUE(section.filterField()->isHidden()) << "8 branches: no filter";
    branches.append({ "Feature", "Feature", false, std::nullopt, false });
    section.setBranches(branches, "b0", true);
    EXPECT_FALSE(section.filterField()->isHidden()) << "9 branches: the filter";
    EXPECT_EQ(section.rows().size(), 9) << "loading with a list shows the list";

    section.setSearchText("feat");
    // Lower-case "feat" finds "Feature", so the search ignores case, and none of b0 to b7 contains
    // it.
    ASSERT_EQ(section.rows().size(), 1);
    EXPECT_EQ(section.rows().at(0)->branch().name, "Feature");
    // The heading keeps the full count of 9 while the filter leaves one row.
    EXPECT_EQ(section.heading()->count(), 9);
    section.setSearchText("up1");
    EXPECT_TRUE(section.rows().isEmpty()) << "upstream names are not searched";
    // Clearing the search brings all nine rows back, so row 0 is b0, the current branch, and row 8
    // is "Feature".
    section.setSearchText("");

    OverviewBranchRow *current = section.rows().at(0);
    EXPECT_TRUE(current->isCurrent());
    EXPECT_EQ(current->menuItems(), QStringList({ "Current branch" }));
    OverviewBranchRow *other = section.rows().at(8);
    // The empty string stands for the separator between the harmless entries and the deletion.
    EXPECT_EQ(other->menuItems(),
              QStringList({ "Switch to Branch", "Merge into Current", "", "Delete Branch" }));

    QSignalSpy switched(&section, &OverviewBranchesSection::switchBranch);
    QSignalSpy merged(&section, &OverviewBranchesSection::mergeBranch);
    QSignalSpy deleted(&section, &OverviewBranchesSection::deleteBranch);
    other->triggerMenuItem("Switch to Branch");
    other->triggerMenuItem("Merge into Current");
    // value() gives a default when the spy is empty, so a missing signal fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(switched.value(0).value(0).toString(), "Feature");
    EXPECT_EQ(merged.value(0).value(0).toString(), "Feature");
    other->triggerMenuItem("Delete Branch");
    // Switching and merging were reported at once, but deletion waits for the answer to the
    // question.
    EXPECT_EQ(deleted.size(), 0);
    ASSERT_TRUE(other->deleteConfirmation());
    EXPECT_EQ(other->deleteConfirmation()->text(), overview::deleteBranchMessage());
    EXPECT_EQ(other->deleteConfirmation()->windowTitle(), "Delete \"Feature\"?");
    // The row keeps its dialog across a reload.
    section.setBranches(branches, "b0", false);
    // The very same row object must survive, because it holds the open question; a new row would
    // leave the user without the dialog being answered.
    EXPECT_EQ(section.rows().at(8), other);
    answer(&section, "delete-branch-confirm", "Cancel");
    EXPECT_EQ(deleted.size(), 0);
    // The cancelled question doesn't block a new one: choosing the entry again opens another box
    // to answer.
    other->triggerMenuItem("Delete Branch");
    answer(&section, "delete-branch-confirm", "Delete");
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), "Feature");
}

// Works with real pointer positions on the shown list, where the tests of menu entries above call
// the row directly. Row 0 is the current branch and row 1 another one, so their menus differ.
TEST_F(OverviewTest, BranchCardsShowTheMenuButtonUnderThePointerAndOpenTheirMenu)
{
    OverviewBranchesSection section;
    section.setBranches({ { "main", "main", false, QString("origin/main"), false },
                          { "feature", "feature", false, std::nullopt, false } },
                        "main", false);
    section.resize(400, 300);
    section.show();
    QListView *list = section.list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    // The list ends where its last card ends: the top of the second card plus the card height of
    // 44.
    EXPECT_EQ(list->height(), list->visualRect(list->model()->index(1, 0)).top() + 44)
        << "as tall as its cards";

    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseMove(list->viewport(), second.center());
    EXPECT_TRUE(section.rows().at(1)->isHovered());
    EXPECT_FALSE(section.rows().at(0)->isHovered());

    // The menu button sits at the card's trailing end, inside its padding.
    const QPoint button(second.right() - 12 - 14, second.top() + 22);
    // The point lies at half the card's height, 22 of 44, and near its right edge. The click goes
    // to the viewport, which is where a list view receives its mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button);
    QMenu *menu = section.rows().at(1)->menu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(section.rows().at(1)->menuItems(),
              QStringList({ "Switch to Branch", "Merge into Current", "", "Delete Branch" }));
    // Closed again so that the next check tells about the next click and not about this menu.
    menu->hide();

    // A click elsewhere on the card opens nothing; a context click opens that card's menu.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(menu->isVisible());
    const QRect first = list->visualRect(list->model()->index(0, 0));
    // A context event needs the position both within the viewport, which finds the card, and on
    // the screen.
    QContextMenuEvent context(QContextMenuEvent::Mouse, first.center(),
                              list->viewport()->mapToGlobal(first.center()));
    QApplication::sendEvent(list->viewport(), &context);
    QMenu *currentMenu = section.rows().at(0)->menu();
    ASSERT_TRUE(waitUntil([&] { return currentMenu->isVisible(); }));
    EXPECT_EQ(section.rows().at(0)->menuItems(), QStringList({ "Current branch" }));
    currentMenu->hide();

    // Leaving the list leaves no card hovered.
    QEvent leave(QEvent::Leave);
    // Sent by hand, because the test has no way to count on the real pointer leaving the window.
    QApplication::sendEvent(list->viewport(), &leave);
    EXPECT_FALSE(section.rows().at(1)->isHovered());
}

// A list of cards is as tall as its rows: every row lies inside it and it never scrolls by itself,
// with a few rows and with more than the page shows (the page scrolls instead), also after a reload.
TEST_F(OverviewTest, OverviewListsHoldEveryRowWithTwoAndManyRows)
{
    auto project = addProject(tempPath());
    // A scroll bar maximum of 0 means there is nothing to scroll to. visualRect() is given in
    // viewport coordinates, so it can be compared with the viewport's own rectangle. A wrong row
    // count ends this check early, before rows that don't exist are asked for.
    const auto expectEveryRowInside = [](QListView *list, int rows) {
        ASSERT_EQ(list->model()->rowCount(), rows);
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "the list scrolls inside itself";
        const QRect inside = list->viewport()->rect();
        for (int row = 0; row < rows; ++row) {
            EXPECT_TRUE(inside.contains(list->visualRect(list->model()->index(row, 0))))
                << "row " << row << " of " << rows;
        }
    };
    // 25 cards of 44 pixels need at least 1100, far more than the page height of 400, while 2 and
    // 3 cover short lists.
    for (const int count : { 2, 3, 25 }) {
        SCOPED_TRACE(count);
        // The page owns the column and the column owns both sections, so one round's widgets are
        // gone before the next begins.
        QScrollArea page;
        page.setWidgetResizable(true);
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        auto *branchesSection = new OverviewBranchesSection;
        auto *chatsSection = new OverviewChatsSection;
        chatsSection->setNotificationCenter(&center);
        chatsSection->setClock(&clock);
        layout->addWidget(chatsSection);
        layout->addWidget(branchesSection);
        page.setWidget(column);
        page.resize(500, 400);
        page.show();

        QList<GitBranch> branches;
        std::vector<store::Ref<Workspace>> workspaces;
        for (int i = 0; i < count; ++i) {
            branches.append({ QString("b%1").arg(i), QString("b%1").arg(i), false, QString("origin/b%1").arg(i), false });
            auto w = store::make<Workspace>(QUuid::createUuid(), QString("w%1").arg(i), clock.now(), clock.now(), i,
                                            WorkspacePlanStatus {}, QString("b%1").arg(i), i % 2 == 1, std::nullopt,
                                            std::nullopt);
            // Workspaces from earlier rounds stay in the context, but the section shows the vector
            // it is given, so each round still sees exactly `count` rows. Every second one is a
            // worktree, which mixes both kinds of row.
            context().insert(w);
            w->setProject(project);
            workspaces.push_back(w);
        }
        branchesSection->setBranches(branches, "b0", false);
        // One archived workspace is reported too, so the list is measured with the archived card
        // present.
        chatsSection->setWorkspaces(workspaces, 1);
        QApplication::processEvents();
        expectEveryRowInside(branchesSection->list(), count);
        expectEveryRowInside(chatsSection->list(), count);
        // A switch reloads the branches with another current one.
        branchesSection->setBranches(branches, QString("b%1").arg(count - 1), false);
        // The current branch has moved from b0 to the last one, b24 in the long round; the heights
        // must still fit after that.
        QApplication::processEvents();
        expectEveryRowInside(branchesSection->list(), count);
        // Scrolling of the page is asked for only in the long round, where the content surely
        // exceeds 400 pixels.
        if (count > 10) {
            EXPECT_GT(page.verticalScrollBar()->maximum(), 0) << "the page scrolls";
        }
    }
}

TEST_F(OverviewTest, ChatsSectionRowsCountsArchivedCardAndLiveIndicator)
{
    auto project = addProject(tempPath());
    // Builds a workspace dated one hour before the manual clock, which is why the rows read "1 hr
    // ago". Chats get ascending order numbers, so the first one created is also first in stored
    // order.
    const auto workspace = [&](const QString &name, bool worktree, std::optional<QString> branch, int chats) {
        auto w = store::make<Workspace>(QUuid::createUuid(), name, clock.now().addSecs(-3600),
                                        clock.now().addSecs(-3600), 0, WorkspacePlanStatus {}, branch,
                                        worktree, std::nullopt, std::nullopt);
        context().insert(w);
        w->setProject(project);
        for (int i = 0; i < chats; ++i) {
            auto c = store::make<Chat>(QUuid::createUuid(), "c", clock.now(), i, std::nullopt, std::nullopt,
                                       false, std::nullopt, std::nullopt);
            context().insert(c);
            c->setWorkspace(w);
        }
        return w;
    };
    OverviewChatsSection section;
    section.setNotificationCenter(&center);
    section.setClock(&clock);
    section.setWorkspaces({}, 3);
    // No workspaces but three archived: the empty line and the archived card appear together. With
    // zero archived the card goes away.
    EXPECT_TRUE(section.showsEmptyLine());
    ASSERT_TRUE(section.archivedCard());
    section.setWorkspaces({}, 0);
    EXPECT_FALSE(section.archivedCard());

    auto one = workspace("one", false, std::nullopt, 1);
    auto two = workspace("two", true, QString("feature"), 2);
    QHash<QUuid, ChatActivityState> states;
    QSet<QUuid> live;
    // Both functions refer to the local sets, so later changes to `live` and `states` are seen
    // without setting the query again. A chat that is not listed counts as idle.
    section.setActivityQuery({ [&](const QUuid &id) { return live.contains(id); },
                               [&](const QUuid &id) { return states.value(id, ChatActivityState::idle); } });
    // Active from the start: coloured rays standing still.
    states[two->chats().at(1)->id()] = ChatActivityState::waitingForPermission;
    // The states are in place before the rows are made, so the second row meets them on its first
    // drawing. Its two chats differ to show which of them the row follows.
    states[two->chats().at(0)->id()] = ChatActivityState::processing;
    section.setWorkspaces({ one, two }, 2);
    ASSERT_EQ(section.rows().size(), 2);
    EXPECT_EQ(section.heading()->count(), 2);
    OverviewWorkspaceRow *first = section.rows().at(0);
    OverviewWorkspaceRow *second = section.rows().at(1);
    // A single chat is not counted in the line, and without a branch only the age is left.
    EXPECT_EQ(first->detailParts(), QStringList({ "1 hr ago" }));
    EXPECT_FALSE(first->showsWorktreeMark());
    EXPECT_EQ(second->detailParts(), QStringList({ "feature", "2 chats", "1 hr ago" }));
    EXPECT_TRUE(second->showsWorktreeMark());
    EXPECT_EQ(second->activityState(), ChatActivityState::processing)
        << "the first chat in stored order decides";
    // Processing alone doesn't make it spin: the row was already active when drawn. The first row
    // below does spin, because it changes from idle to processing while shown.
    EXPECT_FALSE(second->isSpinning());
    EXPECT_EQ(first->activityState(), ChatActivityState::idle);
    EXPECT_FALSE(first->hasLiveSession());

    // After a notification the row follows the registry without a redraw of the section.
    live.insert(one->chats().at(0)->id());
    states[one->chats().at(0)->id()] = ChatActivityState::processing;
    // The row reads the query again while post() runs; the checks follow without a turn of the
    // event loop.
    center.post(SessionManager::chatActivityStateDidChange);
    EXPECT_EQ(first->activityState(), ChatActivityState::processing);
    EXPECT_TRUE(first->isSpinning());
    EXPECT_TRUE(first->hasLiveSession());
    states[one->chats().at(0)->id()] = ChatActivityState::completed;
    center.post(SessionManager::chatSessionDidChange);
    // A completed chat shows as idle in the row and stops the spinning. This comes through the
    // other notification, so both of them refresh the row. The session stays live because its id
    // is still in the set.
    EXPECT_EQ(first->activityState(), ChatActivityState::idle);
    EXPECT_FALSE(first->isSpinning());
    EXPECT_TRUE(first->hasLiveSession());

    QSignalSpy selected(&section, &OverviewChatsSection::selectWorkspace);
    QSignalSpy archived(&section, &OverviewChatsSection::showArchived);
    second->click();
    ASSERT_EQ(selected.size(), 1);
    // The click reports the workspace's own id, not that of one of its chats.
    EXPECT_EQ(selected.at(0).at(0).toUuid(), two->id());
    Q_EMIT section.archivedCard()->clicked();
    EXPECT_EQ(archived.size(), 1);
    // The card shows the archived count handed over with the workspaces, 2 here.
    EXPECT_EQ(section.archivedCard()->findChild<QLabel *>("archived-count")->text(), "2");
}

// Checks the view model's two workspace lists against a real repository: how they are split and
// ordered, and how restoring and deleting move entries between them or take them out.
TEST_F(OverviewTest, WorkspaceListsRestoreAndDelete)
{
    auto project = addProject(makeCommittedRepo("ws"));
    const auto add = [&](const QString &name, std::optional<QString> status, qint64 createdOffset,
                         std::optional<qint64> updatedOffset) {
        auto w = store::make<Workspace>(QUuid::createUuid(), name, clock.now().addSecs(createdOffset),
                                        clock.now().addSecs(createdOffset), 0, WorkspacePlanStatus {},
                                        std::nullopt, false, std::nullopt, std::nullopt);
        context().insert(w);
        // Overwrites the update date after creation, so a test entry can have none at all and must
        // then be sorted by its creation date.
        w->setUpdatedAtStorage(updatedOffset ? std::optional(clock.now().addSecs(*updatedOffset))
                                             : std::nullopt);
        w->setStatusRaw(status);
        w->setProject(project);
        return w;
    };
    auto a = add("a", std::nullopt, -100, std::nullopt);
    auto b = add("b", QString("weird"), -500, -100);
    auto c = add("c", QString("active"), -50, std::nullopt);
    auto d = add("d", QString("archived"), -10, std::nullopt);
    auto e = add("e", QString("archived"), -20, std::nullopt);
    // The entries are saved before load(), so the lists start from stored workspaces.
    context().save();
    vm->load(project);
    waitIdle();
    const auto names = [](const std::vector<store::Ref<Workspace>> &list) {
        QStringList out;
        for (const auto &w : list)
            out << w->name();
        return out;
    };
    // c sorts at -50. a has no update date and falls back to its creation at -100; b was created
    // at -500 but updated at -100, so the two tie. A missing or unknown status counts as not
    // archived.
    EXPECT_EQ(names(vm->recentWorkspaces()), QStringList({ "c", "a", "b" }))
        << "equal dates keep their order";
    // Only the status "archived" leads here, and the newer entry comes first: -10 before -20.
    EXPECT_EQ(names(vm->archivedWorkspaces()), QStringList({ "d", "e" }));

    vm->restoreWorkspace(d);
    // d sorts at -10 or later, ahead of c at -50, so it enters at the top.
    EXPECT_EQ(names(vm->recentWorkspaces()), QStringList({ "d", "c", "a", "b" }));
    vm->setShowingArchivedChats(true);
    // d has been restored, so e is the one entry left to delete. Emptying the list also leaves the
    // archived view, as the flag below shows.
    runBlocking(vm->deleteArchivedWorkspaces(), 30000);
    EXPECT_TRUE(vm->archivedWorkspaces().empty());
    EXPECT_FALSE(vm->showingArchivedChats());
    EXPECT_FALSE(context().fetchFirst<Workspace>(Workspace::Keys::name == QString("e")));
    // Deleting a single workspace works on one that was never archived too, and the order of the
    // others stays.
    runBlocking(vm->deleteWorkspace(a), 30000);
    EXPECT_EQ(names(vm->recentWorkspaces()), QStringList({ "d", "c", "b" }));
}
