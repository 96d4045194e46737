/*
 * Exercises the planner board on a temporary model store. Table-driven cases call the board's
 * static functions for column contents and widths directly, while the remaining tests build a live
 * view and move, delete or edit issues through it. Fixture helpers only insert records, so a test
 * saves the context before it builds a board. Where the stored result matters, the board is
 * destroyed and the store reopened first, so the checks read what was saved and not objects still
 * in memory.
 */
#include "model/ModelTestSupport.h"

#include "model/Issue.h"
#include "model/Project.h"
#include "platform/NotificationCenter.h"
#include "ui/planner/PlannerColumnView.h"
#include "ui/planner/PlannerService.h"
#include "ui/tools/PlannerToolView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

using namespace corvane;
using corvane::test::ModelStoreTest;

namespace {

class PlannerBoardTest : public ModelStoreTest
{
protected:
    // The project's folder is derived from its name, so two projects in one test need different
    // names to get different folders. The record is inserted but not saved.
    store::Ref<Project> addProject(const QString &name)
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), 0);
        context().insert(project);
        return project;
    }
    // Inserts an unsaved issue; the caller saves. A null project leaves it belonging to none, and
    // minutesAgo matters only where two issues share an order and age has to separate them.
    store::Ref<Issue> addIssue(const QString &title, IssueStatus status, qint64 order,
                               const store::Ref<Project> &project = nullptr, IssueType type = IssueType::task,
                               int minutesAgo = 0)
    {
        auto issue = store::make<Issue>(title, std::nullopt, status, type, IssuePriority::medium, order,
                                        std::nullopt);
        // Counting back from a fixed instant keeps age comparisons independent of the clock:
        // minutesAgo 10 gives a time 600 seconds before the base. Issues left at the default 0
        // share one creation time.
        issue->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC).addSecs(-60 * minutesAgo));
        context().insert(issue);
        if (project)
            issue->setProject(project);
        return issue;
    }
    // Keeps the input order, so comparing the result checks sorting as well as membership.
    static QStringList titles(const std::vector<store::Ref<Issue>> &issues)
    {
        QStringList result;
        for (const auto &issue : issues)
            result << issue->title();
        return result;
    }
};

} // namespace

TEST_F(PlannerBoardTest, ColumnContentsFollowOrderAndFilters)
{
    auto alpha = addProject("alpha");
    auto gone = addProject("gone");
    // The two ties share order 1 and are inserted oldest first, the reverse of the expected
    // result, so insertion order cannot pass for sorting by creation time.
    addIssue("older tie", IssueStatus::backlog, 1, alpha, IssueType::bug, 10);
    addIssue("newer tie", IssueStatus::backlog, 1, nullptr, IssueType::task, 5);
    addIssue("first", IssueStatus::backlog, 0, alpha, IssueType::feature, 1);
    addIssue("three   blanks", IssueStatus::backlog, 2, alpha, IssueType::task, 2);
    // Shares project and order 0 with "first"; it must stay out of the backlog results because of
    // its status alone.
    addIssue("done", IssueStatus::done, 0, alpha);
    // The id is read before the removal, so the filter below can still name a project that no
    // longer exists.
    const QUuid goneId = gone->id();
    context().remove(gone);
    context().save();
    PlannerToolView board(nullptr, m_container);
    const auto projects = board.availableProjects();
    const auto &all = board.allIssues();
    struct Case {
        const char *name;
        PlannerFilters filters;
        QStringList expected;
    };
    // Filters are given as type, project id and search text, and an unset one lets everything
    // through. Three blanks must match literally: trimmed, they would become the empty text of the
    // first case and return four titles, not one.
    const std::vector<Case> cases {
        { "ties keep newest first", {}, { "first", "newer tie", "older tie", "three   blanks" } },
        { "a project", { std::nullopt, alpha->id(), {} }, { "first", "older tie", "three   blanks" } },
        { "no project", { std::nullopt, PlannerToolView::noProjectFilterId(), {} }, { "newer tie" } },
        { "a deleted project reads as no project", { std::nullopt, goneId, {} }, { "newer tie" } },
        { "type", { IssueType::bug, std::nullopt, {} }, { "older tie" } },
        { "title, any case", { std::nullopt, std::nullopt, "TIE" }, { "newer tie", "older tie" } },
        { "three blanks, untrimmed", { std::nullopt, std::nullopt, "   " }, { "three   blanks" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(titles(PlannerToolView::issuesForColumn(all, IssueStatus::backlog, c.filters, projects)),
                  c.expected)
            << c.name;
}

// The done column starts as d, e. Moving a to 99 gives d, e, a; moving c to -4 gives c, d, e, a;
// moving e to 0 gives e, c, d, a. The column is renumbered from 0, whichever project an issue
// belongs to, and b is then added at the end as 4.
TEST_F(PlannerBoardTest, MovesRenumberTheTargetColumnAcrossProjectsAndKeepTheOtherGaps)
{
    auto alpha = addProject("alpha");
    auto beta = addProject("beta");
    auto a = addIssue("a", IssueStatus::backlog, 0, alpha);
    auto b = addIssue("b", IssueStatus::backlog, 5, beta);
    auto c = addIssue("c", IssueStatus::backlog, 9, alpha);
    auto d = addIssue("d", IssueStatus::done, 3, beta);
    auto e = addIssue("e", IssueStatus::done, 7, alpha);
    context().save();
    auto board = std::make_unique<PlannerToolView>(nullptr, m_container);
    // Counts change notifications so that a move announcing itself twice, or not at all, is
    // noticed.
    int posts = 0;
    auto token = NotificationCenter::shared().addObserver(
        PlannerService::issueDidChange(), qApp, [&](const QString &, const QVariantMap &) { ++posts; });
    struct Step {
        const char *name;
        store::Ref<Issue> issue;
        IssueStatus status;
        int position;
    };
    for (const Step &step : { Step { "past the end", a, IssueStatus::done, 99 },
                              Step { "negative is the top", c, IssueStatus::done, -4 },
                              Step { "within the column", e, IssueStatus::done, 0 } }) {
        board->moveIssue(board->findIssue(step.issue->id()), step.status, step.position);
        // Checked after the first step only, since the next one moves c itself. With a gone, the
        // backlog must not be closed up to 0 and 1.
        if (step.issue == a) {
            EXPECT_EQ(c->sortOrder(), 9) << "the column left keeps its gaps";
        }
    }
    // Read before changeStatus, so the total covers the three moves alone: one notification for
    // each.
    EXPECT_EQ(posts, 3);
    // No position is given here, and b must land after the four issues already in the column.
    board->changeStatus(board->findIssue(b->id()), IssueStatus::done);
    board.reset();
    reopen();
    // Keyed by title, which works because the five titles differ.
    std::map<QString, std::pair<IssueStatus, qint64>> stored;
    for (const auto &issue : context().fetch<Issue>())
        stored[issue->title()] = { issue->status(), issue->sortOrder() };
    EXPECT_EQ(stored["e"], std::make_pair(IssueStatus::done, qint64(0)));
    EXPECT_EQ(stored["c"], std::make_pair(IssueStatus::done, qint64(1)));
    EXPECT_EQ(stored["d"], std::make_pair(IssueStatus::done, qint64(2)));
    EXPECT_EQ(stored["a"], std::make_pair(IssueStatus::done, qint64(3)));
    EXPECT_EQ(stored["b"], std::make_pair(IssueStatus::done, qint64(4)));
    (void)d;
}

// 1169 and 1170 sit on either side of the point where scrolling stops. Above it the columns grow:
// 1590 is 420 wider than 1170 and a column gains 105, a quarter of the extra width.
TEST_F(PlannerBoardTest, ColumnWidthsAndScrolling)
{
    struct Case {
        int width;
        int column;
        bool scrolls;
    };
    for (const Case &c : { Case { 800, 280, true }, Case { 1169, 280, true }, Case { 1170, 280, false },
                           Case { 1590, 385, false } }) {
        const auto [column, scrolls] = PlannerToolView::columnWidth(c.width);
        EXPECT_EQ(column, c.column) << c.width;
        EXPECT_EQ(scrolls, c.scrolls) << c.width;
    }
}

TEST_F(PlannerBoardTest, AHiddenBoardReloadsWhenShownNotOnEveryNotification)
{
    addIssue("a", IssueStatus::backlog, 0);
    context().save();
    PlannerToolView board(nullptr, m_container);
    board.resize(1200, 600);
    // Taken after construction, so loads made while building the board do not count.
    const int loads = board.loadCount();
    for (int i = 0; i < 3; ++i)
        NotificationCenter::shared().post(PlannerService::issueDidChange());
    // Gives a reload queued by the notifications the chance to run; without this the unchanged
    // count would prove little.
    QApplication::processEvents();
    EXPECT_EQ(board.loadCount(), loads);
    board.show();
    // The three notifications missed while hidden cost a single reload, which has happened by the
    // time show() returns.
    EXPECT_EQ(board.loadCount(), loads + 1);
    NotificationCenter::shared().post(PlannerService::issueDidChange());
    QApplication::processEvents();
    EXPECT_EQ(board.loadCount(), loads + 2);
}

TEST_F(PlannerBoardTest, DeleteAsksFirstAndCancelKeepsTheIssue)
{
    auto issue = addIssue("doomed", IssueStatus::backlog, 0);
    context().save();
    auto board = std::make_unique<PlannerToolView>(nullptr, m_container);
    board->show();
    // Plays one round of the dialog: raises the column's delete signal, finds the open box by
    // object name and clicks a button. A failed ASSERT leaves just this lambda, not the test.
    auto answer = [&](bool confirm) {
        Q_EMIT board->column(IssueStatus::backlog)->deleteIssue(board->findIssue(issue->id()));
        auto *box = board->findChild<QMessageBox *>(QStringLiteral("plannerDeleteConfirmation"));
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->text().contains(QStringLiteral("doomed")));
        QAbstractButton *button = nullptr;
        // With confirm true this picks the destructive button; with false it picks one that has
        // another role, which stands for cancelling.
        for (QAbstractButton *each : box->buttons())
            if ((box->buttonRole(each) == QMessageBox::DestructiveRole) == confirm)
                button = each;
        ASSERT_TRUE(button);
        button->click();
        // Carries out pending deleteLater calls now, so the second round cannot find the first
        // round's box again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    answer(false);
    EXPECT_EQ(context().fetch<Issue>().size(), 1u);
    answer(true);
    EXPECT_EQ(context().fetch<Issue>().size(), 0u);
    board.reset();
    // The count above comes from the live context; reopening shows that the deletion was saved
    // too.
    reopen();
    EXPECT_EQ(context().fetch<Issue>().size(), 0u);
}

TEST_F(PlannerBoardTest, TheDeleteQuestionNamesAPlanFileOnlyWhenThereIsOne)
{
    auto plain = addIssue("plain", IssueStatus::backlog, 0);
    auto planned = addIssue("planned", IssueStatus::backlog, 1);
    // Setting the path is enough to change the question; the test creates no such file.
    planned->setPlanFilePath(QStringLiteral("plans/planned.md"));
    context().save();
    PlannerToolView board(nullptr, m_container);
    board.show();
    for (const auto &[issue, text] :
         { std::pair { plain, QStringLiteral("Delete \u201cplain\u201d?") },
           std::pair { planned, QStringLiteral("Delete \u201cplanned\u201d? Its plan file is deleted with it.") } }) {
        board.confirmDelete(board.findIssue(issue->id()));
        auto *box = board.findChild<QMessageBox *>(QStringLiteral("plannerDeleteConfirmation"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), text);
        box->button(QMessageBox::Cancel)->click();
        // Clears a box waiting for deletion before the next pass looks one up under the same
        // object name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Both questions were cancelled, so both issues must remain.
    EXPECT_EQ(context().fetch<Issue>().size(), 2u);
}

TEST_F(PlannerBoardTest, TheBoardFollowsSavesMadeAnywhere)
{
    auto issue = addIssue("first", IssueStatus::backlog, 0);
    context().save();
    PlannerToolView board(nullptr, m_container);
    board.resize(1300, 600);
    board.show();
    ASSERT_EQ(board.column(IssueStatus::backlog)->issues().size(), 1u);
    // Saved by another editor, with no word to the board.
    issue->setStatus(IssueStatus::done);
    issue->setTitle(QStringLiteral("renamed"));
    context().save();
    // The save is not followed by a call to the board, so the test waits for the change to reach
    // it.
    EXPECT_TRUE(test::waitUntil([&] { return board.column(IssueStatus::done)->issues().size() == 1; }));
    // The issue must leave its old column, not appear in both.
    EXPECT_TRUE(board.column(IssueStatus::backlog)->issues().empty());
    // A new issue and a deleted one, too.
    auto added = addIssue("added", IssueStatus::planned, 0);
    context().save();
    EXPECT_TRUE(test::waitUntil([&] { return board.column(IssueStatus::planned)->issues().size() == 1; }));
    context().remove(added);
    context().save();
    EXPECT_TRUE(test::waitUntil([&] { return board.column(IssueStatus::planned)->issues().empty(); }));
}
