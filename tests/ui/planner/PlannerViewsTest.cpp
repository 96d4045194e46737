#include "model/ModelTestSupport.h"
#include "InkPixels.h"

#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/DesktopCompositing.h"
#include "platform/NotificationCenter.h"
#include "ui/design/Appearance.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/KestoButton.h"
#include "ui/planner/ChecklistRowsView.h"
#include "ui/planner/EditableChecklistRow.h"
#include "ui/planner/IssueCardRules.h"
#include "ui/planner/IssueCardView.h"
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/NewIssueForm.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/planner/PlannerColumnDrops.h"
#include "ui/planner/PlannerColumnView.h"
#include "ui/planner/PlannerService.h"
#include "ui/planner/RunAgentPresenter.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QMimeData>
#include <QTest>

using namespace corvane;
using namespace corvane::planner;
using corvane::test::ModelStoreTest;
using corvane::test::waitUntil;

namespace {

// Records what Run Agent asked to open.
class RecordingRunAgent : public RunAgentPresenter
{
public:
    // Keeps the issue and project and ignores the callback, so a test sees the request but no
    // workspace ever comes back from it.
    void showRunAgentPanel(const store::Ref<Issue> &issue, const store::Ref<Project> &project,
                           store::ModelContext &, QWidget *,
                           std::function<void(const store::Ref<Workspace> &, bool)>) override
    {
        asked.append({ issue, project });
    }
    QList<std::pair<store::Ref<Issue>, store::Ref<Project>>> asked;
};

// The issue is not in a store yet; insertIssue puts it there. Tests that depend on card order pass
// their own order value, since the default gives each issue 0.
store::Ref<Issue> makeIssue(const QString &title, IssueStatus status = IssueStatus::backlog, qint64 order = 0)
{
    return store::make<Issue>(title, std::nullopt, status, IssueType::task, IssuePriority::medium, order,
                              std::nullopt);
}

// The form without braces is the one the drag code works with: cardEntered takes it as the payload
// text, and draggedIssueId is compared with it.
QString idText(const store::Ref<Issue> &issue)
{
    return issue->id().toString(QUuid::WithoutBraces);
}

} // namespace

TEST(IssueCardRulesTest, DueToneMoveTargetsAndToggle)
{
    // A fixed UTC moment keeps the expected tones independent of the day and time zone the test
    // runs in.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct DueCase {
        qint64 offsetSeconds;
        DueTone tone;
    };
    // An issue due exactly now (offset 0) counts as soon, not overdue; a minute past is overdue.
    // Two days ahead (172800 s) is still soon and three days (259200 s) is normal, so the change
    // lies somewhere between those two.
    for (const DueCase &c : { DueCase { -60, DueTone::overdue }, DueCase { 2 * 86400, DueTone::soon },
                              DueCase { 3 * 86400, DueTone::normal }, DueCase { 0, DueTone::soon } })
        EXPECT_EQ(dueTone(now.addSecs(c.offsetSeconds), now), c.tone) << c.offsetSeconds;

    struct MoveCase {
        IssueStatus current;
        std::vector<IssueStatus> targets;
        IssueStatus toggle;
    };
    using S = IssueStatus;
    // The targets are the other three statuses in the fixed order backlog, planned, inProgress,
    // done; the vectors are compared in order, so a reordered menu fails too. The toggle leads to
    // done from each open status, and from done back to backlog rather than to where the issue was
    // before.
    for (const MoveCase &c : {
             MoveCase { S::backlog, { S::planned, S::inProgress, S::done }, S::done },
             MoveCase { S::planned, { S::backlog, S::inProgress, S::done }, S::done },
             MoveCase { S::inProgress, { S::backlog, S::planned, S::done }, S::done },
             MoveCase { S::done, { S::backlog, S::planned, S::inProgress }, S::backlog },
         }) {
        EXPECT_EQ(moveTargets(c.current), c.targets);
        EXPECT_EQ(completionTarget(c.current), c.toggle);
    }
}

class PlannerViewsTest : public ModelStoreTest
{
protected:
    // The project gets a folder URL below the test's temporary path, named after the project, so
    // two projects with different names get different URLs.
    store::Ref<Project> makeProject(const QString &name)
    {
        auto project = store::make<Project>(name, QUrl::fromLocalFile(tempPath(name)), 0);
        context().insert(project);
        return project;
    }
    // The issue is inserted before its project is set, so the relation is made between two records
    // already in the context. Leaving the project out gives an issue that belongs to none.
    store::Ref<Issue> insertIssue(const QString &title, IssueStatus status, qint64 order,
                                  const store::Ref<Project> &project = nullptr)
    {
        auto issue = makeIssue(title, status, order);
        context().insert(issue);
        if (project)
            issue->setProject(project);
        return issue;
    }
};

TEST_F(PlannerViewsTest, ResolveIssueFallsBackToTheBoardThenTheFirstIssuesProject)
{
    // The sibling shares the project but has another status, so it could not be found among a
    // planned column's own cards. The third issue has no project and can be reached through the
    // board lookup alone.
    auto project = makeProject("P");
    auto own = insertIssue("own", IssueStatus::planned, 0, project);
    auto sibling = insertIssue("sibling", IssueStatus::done, 0, project);
    auto elsewhere = insertIssue("elsewhere", IssueStatus::done, 1);
    // This board knows one issue. For any other id it returns null, which makes the column go on
    // to its next source.
    const IssueLookup board = [&](const QUuid &id) { return id == elsewhere->id() ? elsewhere : nullptr; };
    struct Case {
        const char *name;
        std::vector<store::Ref<Issue>> column;
        bool withBoard;
        store::Ref<Issue> asked;
        store::Ref<Issue> expected;
    };
    // The expected order of sources is the column's cards, then the board, then the issues in the
    // first card's project. With an empty column there is no first card to supply a project, so
    // the sibling stays unresolved although it exists in the store.
    const std::vector<Case> cases {
        { "own column", { own }, true, own, own },
        { "board lookup", { own }, true, elsewhere, elsewhere },
        { "board misses, first issue's project", { own }, true, sibling, sibling },
        { "empty column asks only the board", {}, true, sibling, nullptr },
        { "no board, empty column", {}, false, own, nullptr },
        { "no board, project of the first issue", { own }, false, sibling, sibling },
        { "no board, other project", { own }, false, elsewhere, nullptr },
    };
    for (const Case &c : cases) {
        // A default-constructed IssueLookup is an empty function and stands for a column without a
        // board, so the column has to test it before calling.
        PlannerColumnDrops drops(IssueStatus::planned, c.column, c.withBoard ? board : IssueLookup());
        // Comparing the pointers checks that the very same record comes back, not just one with an
        // equal id.
        EXPECT_EQ(drops.resolveIssue(c.asked->id()).get(), c.expected.get()) << c.name;
    }
}

TEST_F(PlannerViewsTest, LiveMoveTargets)
{
    std::vector<store::Ref<Issue>> todo, done;
    for (int i = 0; i < 3; ++i)
        todo.push_back(insertIssue(QString("t%1").arg(i), IssueStatus::backlog, i));
    done.push_back(insertIssue("d0", IssueStatus::done, 0));
    std::vector<store::Ref<Issue>> all = todo;
    all.insert(all.end(), done.begin(), done.end());
    // The lookup covers both lists, as a column must be able to resolve a card dragged in from
    // another one.
    const IssueLookup board = [&](const QUuid &id) {
        for (const auto &issue : all)
            if (issue->id() == id)
                return issue;
        return store::Ref<Issue>();
    };
    PlannerColumnDrops backlog(IssueStatus::backlog, todo, board);
    PlannerColumnDrops doneColumn(IssueStatus::done, done, board);
    PlannerColumnDrops empty(IssueStatus::planned, {}, board);
    struct Case {
        const char *name;
        std::optional<IssueMove> move;
        store::Ref<Issue> issue;
        IssueStatus status;
        int position;
    };
    // The moves are worked out while this list is built and none is applied, so each case starts
    // from the same order t0, t1, t2. A position is the index of the card hovered over: t0 over t2
    // gives 2, and once t0 is taken out, inserting at 2 puts it after t2. The free zone gives the
    // column's length, which is 1 for the done column holding d0.
    const std::vector<Case> cases {
        { "top over third", backlog.cardEntered(idText(todo[0]), todo[2]), todo[0], IssueStatus::backlog, 2 },
        { "bottom over first", backlog.cardEntered(idText(todo[2]), todo[0]), todo[2], IssueStatus::backlog,
          0 },
        { "into another column's card", doneColumn.cardEntered(idText(todo[1]), done[0]), todo[1],
          IssueStatus::done, 0 },
        { "into another column's free zone", doneColumn.columnEntered(idText(todo[1])), todo[1],
          IssueStatus::done, 1 },
        { "onto an empty column", empty.columnEntered(idText(done[0])), done[0], IssueStatus::planned, 0 },
        { "drop after a live move across", doneColumn.cardDropped(idText(todo[0]), done[0]), todo[0],
          IssueStatus::done, 0 },
    };
    for (const Case &c : cases) {
        // The fatal check comes first because the lines below dereference the optional.
        ASSERT_TRUE(c.move) << c.name;
        EXPECT_EQ(c.move->issue.get(), c.issue.get()) << c.name;
        EXPECT_EQ(c.move->status, c.status) << c.name;
        EXPECT_EQ(c.move->position, c.position) << c.name;
    }
    // Nothing moves: own empty area, the dragged card itself, no drag, a payload that is no UUID or no
    // issue, and a drop once the live moves already brought the issue here.
    EXPECT_FALSE(backlog.columnEntered(idText(todo[0])));
    EXPECT_FALSE(backlog.cardEntered(idText(todo[1]), todo[1]));
    EXPECT_FALSE(backlog.cardEntered(std::nullopt, todo[1]));
    EXPECT_FALSE(backlog.cardEntered(QStringLiteral("not-a-uuid"), todo[1]));
    // This is a well-formed id that neither the column, the board nor the first card's project
    // knows, so parsing succeeds and the lookup is what stops the move.
    EXPECT_FALSE(backlog.cardEntered(QUuid::createUuid().toString(QUuid::WithoutBraces), todo[1]));
    EXPECT_FALSE(backlog.cardDropped(idText(todo[0]), todo[1]));
    EXPECT_FALSE(backlog.cardEntered(idText(todo[0]), done[0])) << "a card the column does not show";
}

TEST_F(PlannerViewsTest, NewIssueFormCyclesFlashesAndNumbers)
{
    // Time moves here by calls to advance alone, so the flash checks need no real waiting.
    ManualClock clock;
    // No projects: Ctrl+P does nothing and flashes nothing.
    {
        NewIssueForm form(context(), IssueStatus::backlog, nullptr, clock);
        form.cycleProject();
        EXPECT_FALSE(form.selectedProjectId);
        EXPECT_FALSE(form.flashField());
    }
    // Item 10 is created first and would also come first in a plain text sort, since '1' is below
    // '9'. The cycle below expects Item 9 first, so numbers inside names must be compared as
    // numbers.
    auto b = makeProject("Item 10");
    auto a = makeProject("Item 9");
    NewIssueForm form(context(), IssueStatus::planned, nullptr, clock);
    std::vector<std::optional<QUuid>> seen;
    for (int i = 0; i < 4; ++i) {
        form.cycleProject();
        seen.push_back(form.selectedProjectId);
    }
    // Starting from no project, the cycle is Item 9, Item 10, none, and Item 9 again. The fourth
    // step is there to show that it wraps through none.
    EXPECT_EQ(seen, (std::vector<std::optional<QUuid>> { a->id(), b->id(), std::nullopt, a->id() }));
    // Urgent is the last step of the priority cycle, so the next one wraps round to none.
    form.priority = IssuePriority::urgent;
    form.cyclePriority();
    EXPECT_EQ(form.priority, IssuePriority::none);
    form.cycleType();
    EXPECT_EQ(form.type, IssueType::feature);
    form.cycleType();
    form.cycleType();
    EXPECT_EQ(form.type, IssueType::task);

    // A newer flash wins: the older one's check leaves it alone.
    form.flash(NewIssueForm::FlashField::priority);
    // The priority flash is 200 old when the due date flash replaces it. After another 150 the
    // first is 350 old and the second 150, and the second must still show. At 300 it is gone, so a
    // flash lasts longer than 150 and at most 300 on this clock.
    clock.advance(200);
    form.toggleDueDate();
    EXPECT_EQ(form.flashField(), NewIssueForm::FlashField::dueDate);
    clock.advance(150);
    EXPECT_EQ(form.flashField(), NewIssueForm::FlashField::dueDate);
    clock.advance(150);
    EXPECT_FALSE(form.flashField());

    // Sort order: the first of its status gets 0; then max + 1 over every project.
    NewIssueForm first(context(), IssueStatus::inProgress, nullptr, clock);
    // Spaces count as a title and are stored untrimmed; the form with an empty title further down
    // is the one that gets refused.
    first.title = QStringLiteral("   ");
    auto created = first.submit();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->sortOrder(), 0);
    EXPECT_EQ(created->title(), QStringLiteral("   "));
    // The highest order among done issues, 7, sits in the other project. The new issue goes to b
    // and still gets 7 + 1 = 8; counting within b alone would give 3 + 1 = 4.
    insertIssue("x", IssueStatus::done, 7, a);
    insertIssue("y", IssueStatus::done, 3, b);
    NewIssueForm next(context(), IssueStatus::done, b, clock);
    next.title = QStringLiteral("Ship it");
    // An empty description must end up as no value on the record rather than as an empty string.
    next.descriptionText = QString();
    int posts = 0;
    // The counter starts just before the submit it measures and is compared right after it, so the
    // posts of later submits do not disturb the result.
    auto token = NotificationCenter::shared().addObserver(
        PlannerService::issueDidChange(), qApp, [&](const QString &, const QVariantMap &) { ++posts; });
    auto shipped = next.submit();
    EXPECT_EQ(shipped->sortOrder(), 8);
    EXPECT_EQ(shipped->project().get(), b.get());
    EXPECT_FALSE(shipped->descriptionText());
    EXPECT_EQ(posts, 1);
    // A deleted project: the issue is made without one.
    NewIssueForm orphan(context(), IssueStatus::done, nullptr, clock);
    // The form keeps an id rather than the project itself, so it has to look the project up on
    // submit. A random id finds nothing, just as the id of a deleted project would.
    orphan.selectedProjectId = QUuid::createUuid();
    orphan.title = QStringLiteral("orphan");
    EXPECT_FALSE(orphan.submit()->project());
    NewIssueForm emptyTitle(context(), IssueStatus::done, nullptr, clock);
    // A refused submit returns null and must leave nothing behind in the store, which the final
    // count confirms.
    EXPECT_FALSE(emptyTitle.submit());
    reopen();
    auto stored = context().fetch<Issue>();
    // The five are the title of spaces, x, y, Ship it and orphan. The form with the empty title
    // added none.
    EXPECT_EQ(stored.size(), 5u);
}

// Rows of a shown, active window, so focus and carets behave as for the user.
// The new-issue card (Ctrl+I) reads as a card over whatever it stands on, light and dark, with or
// without a compositing desktop: opaque in the card colour behind its fields, and framed.
TEST_F(PlannerViewsTest, TheNewIssueCardIsOpaqueAndFramed)
{
    for (const bool dark : { false, true }) {
        // The palette is set before the panel is built, and the expected card colour is resolved
        // from the same palette further down, so both follow the theme under test.
        QApplication::setPalette(dark ? design::darkPalette() : design::lightPalette());
        for (const bool compositing : { true, false }) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (compositing ? ", compositing" : ", no compositing"));
            // The override replaces what the desktop would report, so both ways of drawing are
            // covered on whatever machine runs the test.
            DesktopCompositing::setOverride(compositing);
            auto *panel = new NewIssueWindowController(m_container, nullptr, IssueStatus::backlog, nullptr, m_clock);
            // The test does not delete the panel itself. The guard turns null when the panel is
            // destroyed, which is how the wait below learns that closing it also disposed of it.
            QPointer<NewIssueWindowController> guard(panel);
            panel->showInFront();
            ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
            const QColor card = design::DesignColors::resolve(QApplication::palette()).contentBackground;
            // The helper returns a text describing what is wrong with the drawn card, so an empty
            // string is the passing result and a failure prints its reason.
            EXPECT_EQ(test::cardFaults(panel, panel->sheetView(), card, int(sheetCornerRadius)), QString());
            panel->close();
            EXPECT_TRUE(waitUntil([&] {
                // Qt holds deferred deletes back until control returns to the event loop they were
                // posted from. The test body runs outside such a loop, so they are delivered by
                // hand.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return guard.isNull();
            }));
        }
    }
    // Both settings belong to the process. Without this, later tests would run with the last
    // combination, dark and without compositing.
    DesktopCompositing::setOverride(std::nullopt);
    QApplication::setPalette(design::lightPalette());
}

// Owns the top-level window that the widgets of a test are parented to. Tests create their widgets
// first and call show() afterwards, because a child added to a window that is already visible
// stays hidden until it is shown itself.
class ChecklistRowsTest : public PlannerViewsTest
{
protected:
    void SetUp() override
    {
        PlannerViewsTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
    }
    void TearDown() override
    {
        // Destroying the window also destroys its child widgets, which display records, so this
        // happens before the base class takes the store down.
        window.reset();
        PlannerViewsTest::TearDown();
    }
    // Key and focus behaviour depends on the window being active, not just visible, hence the
    // wait. A failed ASSERT leaves this helper alone; the calling test is marked as failed but
    // carries on.
    void show()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(ChecklistRowsTest, KeysCallTheirCallbacksOnlyWhereTheTableSays)
{
    auto issue = insertIssue("i", IssueStatus::backlog, 0);
    auto item = PlannerService::addChecklistItem(issue, QString(), context());
    ChecklistFocusState focus;
    auto *row = new EditableChecklistRow(item, &focus, 11, window.get());
    row->resize(280, 24);
    show();
    EditableChecklistTitleField *field = row->titleField();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QStringList calls;
    // The signals share one signature, so a table can connect them all. The name is copied into
    // each lambda, as a structured binding cannot be captured directly in C++17 and the slot
    // outlives this loop.
    for (auto [signal, name] :
         std::initializer_list<std::pair<void (EditableChecklistRow::*)(), const char *>> {
             { &EditableChecklistRow::submit, "submit" },
             { &EditableChecklistRow::moveUp, "up" },
             { &EditableChecklistRow::moveDown, "down" },
             { &EditableChecklistRow::moveLeftAtStart, "left" },
             { &EditableChecklistRow::moveRightAtEnd, "right" },
             { &EditableChecklistRow::deleteEmpty, "deleteEmpty" } })
        QObject::connect(row, signal, row, [&calls, name = QString(name)] { calls << name; });
    // The caret is where a selection starts when there is one, and a negative length selects
    // leftwards: caret 2 with length -2 selects "ab" and leaves the caret at 0.
    struct Case {
        const char *name;
        QString text;
        int caret;
        int selectionLength;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString call; // empty: handled as usual
        QString textAfter;
    };
    // The emoji takes two UTF-16 units, so the text has size 4 although it shows three characters.
    // Caret positions count units, so the end is 4.
    const QString nonBmp = QStringLiteral("ab\U0001F600");
    // Left and Right leave the row just at the outer edge with nothing selected; with a selection,
    // Left keeps its usual meaning of collapsing it. Backspace asks for deletion of an empty row
    // while Delete does not, and on "abc" Backspace simply gives "ab".
    const std::vector<Case> cases {
        { "Return", "abc", 1, 0, Qt::Key_Return, Qt::NoModifier, "submit", "abc" },
        { "Alt+Return", "abc", 1, 0, Qt::Key_Return, Qt::AltModifier, "submit", "abc" },
        { "Up anywhere", "abc", 2, 0, Qt::Key_Up, Qt::NoModifier, "up", "abc" },
        { "Down anywhere", "abc", 0, 0, Qt::Key_Down, Qt::NoModifier, "down", "abc" },
        { "Left at start", "abc", 0, 0, Qt::Key_Left, Qt::NoModifier, "left", "abc" },
        { "Left at start with a selection", "abc", 2, -2, Qt::Key_Left, Qt::NoModifier, "", "abc" },
        { "Left inside", "abc", 2, 0, Qt::Key_Left, Qt::NoModifier, "", "abc" },
        { "Right at end", "abc", 3, 0, Qt::Key_Right, Qt::NoModifier, "right", "abc" },
        { "Right at the UTF-16 end", nonBmp, int(nonBmp.size()), 0, Qt::Key_Right, Qt::NoModifier, "right",
          nonBmp },
        { "Right inside", "abc", 1, 0, Qt::Key_Right, Qt::NoModifier, "", "abc" },
        { "Backspace on empty", "", 0, 0, Qt::Key_Backspace, Qt::NoModifier, "deleteEmpty", "" },
        { "Backspace on text", "abc", 3, 0, Qt::Key_Backspace, Qt::NoModifier, "", "ab" },
        { "Delete on empty", "", 0, 0, Qt::Key_Delete, Qt::NoModifier, "", "" },
    };
    for (const Case &c : cases) {
        // Calls are cleared for each case, and the whole list is compared, so a key that fires
        // twice or also triggers a second callback fails.
        calls.clear();
        field->setText(c.text);
        if (c.selectionLength != 0)
            field->setSelection(c.caret, c.selectionLength);
        else
            field->setCursorPosition(c.caret);
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(calls, c.call.isEmpty() ? QStringList() : QStringList { c.call }) << c.name;
        EXPECT_EQ(field->text(), c.textAfter) << c.name;
    }
    // Typing writes the record on every keystroke; the field's own text is never re-set.
    field->setText(QString());
    QTest::keyClicks(field, "hi");
    EXPECT_EQ(item->title(), QStringLiteral("hi"));
    EXPECT_EQ(field->cursorPosition(), 2);
}

TEST_F(ChecklistRowsTest, FocusRequestsClampTheCaretAndClearOnce)
{
    auto issue = insertIssue("i", IssueStatus::backlog, 0);
    auto first = PlannerService::addChecklistItem(issue, QStringLiteral("hello"), context());
    auto second = PlannerService::addChecklistItem(issue, QStringLiteral("world"), context());
    auto *rows = new ChecklistRowsView(11, window.get());
    rows->resize(280, 60);
    rows->setItems({ first, second });
    const QString nonBmp = QStringLiteral("hi\U0001F600");
    // Offsets are clamped to the text: in "hello" 99 becomes 5 and -3 becomes 0. The end of the
    // second text is 2 letters plus 2 units for the emoji, so 4.
    EXPECT_EQ(ChecklistCaret::position(99).offsetIn(QStringLiteral("hello")), 5);
    EXPECT_EQ(ChecklistCaret::position(-3).offsetIn(QStringLiteral("hello")), 0);
    EXPECT_EQ(ChecklistCaret::end().offsetIn(nonBmp), 4) << "UTF-16 positions";
    int changes = 0;
    QObject::connect(rows->focusState(), &ChecklistFocusState::requestChanged, [&] { ++changes; });
    // Not yet in a shown window: the request waits.
    rows->requestFocus(second, ChecklistCaret::position(99));
    // Gives the view a chance to act on the request, so finding it still set means it was held
    // back and not merely not processed yet.
    QApplication::processEvents();
    EXPECT_TRUE(rows->focusState()->request());
    show();
    ASSERT_TRUE(waitUntil([&] { return rows->rowAt(1)->titleField()->hasFocus(); }));
    // The requested 99 is cut to the length of "world", 5, when the focus is applied.
    EXPECT_EQ(rows->rowAt(1)->titleField()->cursorPosition(), 5);
    EXPECT_FALSE(rows->focusState()->request());
    EXPECT_EQ(changes, 2) << "set once, cleared once";
    // This request goes straight to the shared focus state instead of through the view, and the
    // row must react to it in the same way.
    rows->focusState()->setRequest(ChecklistFocus { first->id(), ChecklistCaret::position(-3) });
    ASSERT_TRUE(waitUntil([&] { return rows->rowAt(0)->titleField()->hasFocus(); }));
    EXPECT_EQ(rows->rowAt(0)->titleField()->cursorPosition(), 0);
    // A request for an item with no row stays pending, harmlessly.
    rows->focusState()->setRequest(ChecklistFocus { QUuid::createUuid(), ChecklistCaret::end() });
    QApplication::processEvents();
    EXPECT_TRUE(rows->focusState()->request());
    // The unmatched request must not take focus away from the row that has it.
    EXPECT_TRUE(rows->rowAt(0)->titleField()->hasFocus());
}

TEST_F(ChecklistRowsTest, WorkspaceInspectorEditsSavesAndDisconnects)
{
    auto project = makeProject("P");
    auto issue = insertIssue("Plan", IssueStatus::planned, 0, project);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("W"), now, now, 0,
                                            WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt,
                                            std::nullopt);
    context().insert(workspace);
    PlannerService::linkWorkspace(workspace, issue);
    std::vector<store::Ref<ChecklistItem>> items;
    for (const char *title : { "one", "two", "three" })
        items.push_back(PlannerService::addChecklistItem(issue, QString(title), context()));
    context().save();
    int posts = 0;
    // The observer is added after the linking, the checklist items and the save above, so both
    // counters describe what the page does from here on.
    auto token = NotificationCenter::shared().addObserver(
        PlannerService::issueDidChange(), qApp, [&](const QString &, const QVariantMap &) { ++posts; });
    auto *page = new IssuePlanInspectorView(issue, window.get());
    page->resize(300, 600);
    window->resize(300, 600);
    int disconnects = 0;
    QObject::connect(page, &IssuePlanInspectorView::onDisconnect, [&] { ++disconnects; });
    show();

    // Typing in the title saves nothing until Return.
    page->titleField()->setFocus();
    QTest::keyClicks(page->titleField(), "!");
    // The record follows the typing at once; what waits for Return is the save.
    EXPECT_EQ(issue->title(), QStringLiteral("Plan!"));
    EXPECT_EQ(page->saveCount(), 0);
    QTest::keyClick(page->titleField(), Qt::Key_Return);
    EXPECT_EQ(page->saveCount(), 1);
    // Every description keystroke saves and posts once.
    page->descriptionField()->setFocus();
    QTest::keyClicks(page->descriptionField(), "ab");
    // One save from Return in the title plus one for each of the letters "a" and "b" makes 3. The
    // post count matches, so typing the title posted nothing by itself.
    EXPECT_EQ(page->saveCount(), 3);
    EXPECT_EQ(posts, 3);
    page->descriptionField()->selectAll();
    QTest::keyClick(page->descriptionField(), Qt::Key_Backspace);
    EXPECT_FALSE(issue->descriptionText()) << "an empty description is stored as none";

    // Return in the first of three rows puts the new row second, focused.
    QApplication::processEvents();
    ASSERT_EQ(page->checklist()->rowCount(), 3);
    page->checklist()->rowAt(0)->titleField()->setFocus();
    QTest::keyClick(page->checklist()->rowAt(0)->titleField(), Qt::Key_Return);
    // The new row appears after events have run, so the row is looked up once the count is right
    // rather than straight after the key.
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 4; }));
    auto *inserted = page->checklist()->rowAt(1);
    EXPECT_TRUE(inserted->item()->title().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return inserted->titleField()->hasFocus(); }));
    QTest::keyClicks(inserted->titleField(), "between");
    // Down to the last row, empty it, Backspace: it goes and the caret ends the row before it.
    auto *last = page->checklist()->rowAt(3);
    last->titleField()->setFocus();
    last->titleField()->selectAll();
    // The first Backspace removes the selected text and leaves an empty row standing; it takes the
    // second, pressed on the empty field, to remove the row.
    QTest::keyClick(last->titleField(), Qt::Key_Backspace);
    EXPECT_TRUE(last->item()->title().isEmpty());
    QTest::keyClick(last->titleField(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowCount() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return page->checklist()->rowAt(2)->titleField()->hasFocus(); }));
    // The rows are now "one", "between" and "two", so the caret at 3 is the end of "two". The
    // pointer to the removed row is not used again.
    EXPECT_EQ(page->checklist()->rowAt(2)->titleField()->cursorPosition(), 3);

    // Disconnect: unlinks, saves, then tells the host; a second one has nothing to disconnect.
    const int saves = page->saveCount();
    page->disconnectIssue();
    EXPECT_FALSE(issue->workspace());
    EXPECT_EQ(page->saveCount(), saves + 1);
    EXPECT_EQ(disconnects, 1);
    page->disconnectIssue();
    EXPECT_EQ(page->saveCount(), saves + 1);
    EXPECT_EQ(disconnects, 1);

    reopen();
    auto stored = context().fetch<Issue>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->title(), QStringLiteral("Plan!"));
    EXPECT_FALSE(stored[0]->workspace());
    QStringList titles;
    // The items are copied and sorted by their stored order here, so the comparison below checks
    // the saved sort orders and not the order in which the relation happens to list them.
    auto storedItems = stored[0]->checklistItems().toVector();
    std::sort(storedItems.begin(), storedItems.end(),
              [](const auto &x, const auto &y) { return x->sortOrder() < y->sortOrder(); });
    for (const auto &item : storedItems)
        titles << item->title();
    EXPECT_EQ(titles, (QStringList { "one", "between", "two" }));
}

TEST_F(ChecklistRowsTest, WorkspaceInspectorDisconnectWithoutAHostStillSaves)
{
    auto issue = insertIssue("Plan", IssueStatus::done, 0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("W"), now, now, 0,
                                            WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt,
                                            std::nullopt);
    context().insert(workspace);
    PlannerService::linkWorkspace(workspace, issue);
    context().save();
    // The page has no parent, is not shown and has nothing connected to its disconnect signal, so
    // saving must not depend on a host answering.
    IssuePlanInspectorView page(issue);
    page.toggleCompletion();
    EXPECT_EQ(issue->status(), IssueStatus::backlog);
    page.disconnectIssue();
    // One save comes from toggling done back to backlog and the second from disconnecting.
    EXPECT_EQ(page.saveCount(), 2);
    reopen();
    auto stored = context().fetch<Issue>();
    EXPECT_FALSE(stored[0]->workspace());
    EXPECT_EQ(stored[0]->status(), IssueStatus::backlog);
}

// A board of two columns wired as the board does it: moves renumber the target status and reload.
class ColumnDragTest : public ChecklistRowsTest
{
protected:
    void SetUp() override
    {
        ChecklistRowsTest::SetUp();
        // Both columns share one drag state, which lets the done column recognise a card whose
        // drag began in the backlog.
        drag = new PlannerDragState(window.get());
        backlog = new PlannerColumnView(IssueStatus::backlog, drag, window.get());
        done = new PlannerColumnView(IssueStatus::done, drag, window.get());
        backlog->setGeometry(0, 0, 280, 500);
        done->setGeometry(290, 0, 280, 500);
        window->resize(580, 500);
        // The issues start as b0, b1, b2 in the backlog with orders 0 to 2, and the done column
        // starts empty.
        for (int i = 0; i < 3; ++i)
            issues.push_back(insertIssue(QString("b%1").arg(i), IssueStatus::backlog, i));
        for (auto *column : { backlog, done }) {
            // The search covers the issues of both columns, so a column can resolve a card it does
            // not show itself.
            column->setFindIssueById([this](const QUuid &id) {
                for (const auto &issue : issues)
                    if (issue->id() == id)
                        return issue;
                return store::Ref<Issue>();
            });
            // Plays the board's part in a move. The moved issue is left out of the target list
            // first, and the position then counts in the list without it. For b0 moved to position
            // 2 the list is b1, b2, and inserting at 2 gives b1, b2, b0, renumbered 0, 1, 2.
            QObject::connect(column, &PlannerColumnView::moveIssue, column,
                             [this](const store::Ref<Issue> &issue, IssueStatus status, int position) {
                                 ++moves;
                                 std::vector<store::Ref<Issue>> list;
                                 for (const auto &other : ordered(status))
                                     if (other.get() != issue.get())
                                         list.push_back(other);
                                 issue->setStatus(status);
                                 // The position is capped at the list's length, so one beyond the
                                 // end appends instead of inserting out of range.
                                 list.insert(list.begin() + std::min<size_t>(size_t(position), list.size()),
                                             issue);
                                 for (size_t i = 0; i < list.size(); ++i)
                                     list[i]->setSortOrder(qint64(i));
                                 reload();
                             });
        }
        reload();
        show();
    }
    // The sort is stable, so issues with equal order values keep the order in which they were
    // created.
    std::vector<store::Ref<Issue>> ordered(IssueStatus status)
    {
        std::vector<store::Ref<Issue>> list;
        for (const auto &issue : issues)
            if (issue->status() == status)
                list.push_back(issue);
        std::stable_sort(list.begin(), list.end(),
                         [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
        return list;
    }
    // Both columns are refilled because a move across changes the source as well as the target.
    void reload()
    {
        backlog->setIssues(ordered(IssueStatus::backlog));
        done->setIssues(ordered(IssueStatus::done));
    }
    QStringList titles(PlannerColumnView *column)
    {
        QStringList result;
        for (const auto &issue : column->issues())
            result << issue->title();
        return result;
    }
    // The events go to the viewport because that is the widget of an item view that receives
    // drags; positions are in its coordinates. sendEvent delivers synchronously, so the effect can
    // be checked on the next line.
    template<class Event> void send(PlannerColumnView *column, QPoint pos, QMimeData *data)
    {
        QWidget *target = column->listView()->viewport();
        Event event(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // The card is looked up in what the column shows now, so after a live move the same row number
    // refers to whichever card has taken that place.
    QPoint centreOf(PlannerColumnView *column, int row)
    {
        return column->cardRectOf(column->issues()[size_t(row)]).center();
    }
    // A point halfway across the 280 pixel column and 5 pixels above its bottom edge, below the
    // few cards used here.
    QPoint zoneOf(PlannerColumnView *column)
    {
        return QPoint(140, column->listView()->viewport()->height() - 5);
    }

    PlannerDragState *drag = nullptr;
    PlannerColumnView *backlog = nullptr;
    PlannerColumnView *done = nullptr;
    std::vector<store::Ref<Issue>> issues;
    int moves = 0;
};

TEST_F(ColumnDragTest, SynthesizedDragsMoveLiveAndClearTheDraggedIssue)
{
    std::unique_ptr<QMimeData> data(PlannerDragState::mimeData(*issues[0]));
    // Within a column: the top card over the third takes its place.
    backlog->beginDrag(issues[0]);
    EXPECT_EQ(drag->draggedIssueId(), idText(issues[0]));
    send<QDragEnterEvent>(backlog, centreOf(backlog, 0), data.get());
    EXPECT_EQ(moves, 0) << "entering one's own card and column moves nothing";
    // Hovering already reorders the cards, before any drop: b0 over b2 gets position 2 and lands
    // last.
    send<QDragMoveEvent>(backlog, centreOf(backlog, 2), data.get());
    EXPECT_EQ(titles(backlog), (QStringList { "b1", "b2", "b0" }));
    // By now b0 itself lies at the third place, so this drop lands on the dragged card. Its task
    // is to clear the dragged id, which is checked before endDrag could do so.
    send<QDropEvent>(backlog, centreOf(backlog, 2), data.get());
    EXPECT_FALSE(drag->draggedIssueId());
    backlog->endDrag();

    // Across onto an empty column: entering it appends; dropping moves nothing more.
    std::unique_ptr<QMimeData> second(PlannerDragState::mimeData(*issues[1]));
    backlog->beginDrag(issues[1]);
    send<QDragEnterEvent>(done, zoneOf(done), second.get());
    EXPECT_EQ(titles(done), (QStringList { "b1" }));
    EXPECT_EQ(issues[1]->status(), IssueStatus::done);
    const int before = moves;
    // The card was moved when it entered the column, so the drop finds it already there and the
    // move counter must stay the same.
    send<QDropEvent>(done, centreOf(done, 0), second.get());
    EXPECT_EQ(moves, before);
    EXPECT_FALSE(drag->draggedIssueId());

    // Across onto a card: inserted before it.
    std::unique_ptr<QMimeData> third(PlannerDragState::mimeData(*issues[2]));
    backlog->beginDrag(issues[2]);
    send<QDragEnterEvent>(done, centreOf(done, 0), third.get());
    EXPECT_EQ(titles(done), (QStringList { "b2", "b1" }));
    // After the insertion b2 is under the pointer at row 0. Without ignoring the dragged card,
    // hovering in place could keep causing moves.
    send<QDragMoveEvent>(done, centreOf(done, 0), third.get());
    EXPECT_EQ(titles(done), (QStringList { "b2", "b1" })) << "hovering the dragged card itself";
    // Released outside every column: exec returns and nothing stays dragged.
    backlog->endDrag();
    EXPECT_FALSE(drag->draggedIssueId());

    // A foreign payload is refused and moves nothing.
    QMimeData foreign;
    // The text is a valid issue id and a drag is in progress, so it is the missing payload format
    // of the planner's own drags that must lead to the refusal.
    foreign.setText(idText(issues[0]));
    backlog->beginDrag(issues[0]);
    // This event is built by hand instead of through send, as the test has to read its accepted
    // flag afterwards.
    QDragEnterEvent enter(zoneOf(done), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(done->listView()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(titles(backlog), (QStringList { "b0" }));
    backlog->endDrag();
}

// An empty column's "No issues" reads at 4.5:1 in light and dark (measured on the drawn pixels).
TEST_F(ColumnDragTest, AnEmptyColumnSaysSoReadably)
{
    ASSERT_TRUE(done->issues().empty());
    for (const QPalette &palette : { design::lightPalette(), design::darkPalette() }) {
        window->setPalette(palette);
        test::processEvents(5);
        QWidget *viewport = done->listView()->viewport();
        const QImage image = viewport->grab().toImage();
        // A pixel near the corner, away from the text, serves as the background colour for the
        // comparison.
        const QColor ground = image.pixelColor(2, 2);
        // Contrast starts at 1, the ratio of a colour with itself. The highest value found is used
        // because smoothed glyph edges blend into the background, and the strongest pixels come
        // closest to the real text colour.
        qreal best = 1;
        for (int y = 0; y < std::min(image.height(), PlannerColumnView::emptyZone); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, design::contrastRatio(image.pixelColor(x, y), ground));
        EXPECT_GE(best, 4.5) << (design::isDarkPalette(palette) ? "dark" : "light");
    }
}

TEST_F(ChecklistRowsTest, IssueInspectorLabelsColoursAndRunAgent)
{
    auto project = makeProject("P");
    auto issue = insertIssue("Plan", IssueStatus::backlog, 0, project);
    // Belongs to the project but is not assigned to the issue, and its colour text cannot be
    // parsed. It counts in the project's labels below and not in the issue's.
    auto odd
        = store::make<IssueLabel>(QUuid::createUuid(), QStringLiteral("odd"), QStringLiteral("not a colour"));
    context().insert(odd);
    odd->setProject(project);
    context().save();
    IssueDetailViewModel vm;
    vm.load(issue, project, &context());
    auto *page = new IssueDetailInspectorView(vm, issue, m_container, window.get());
    RecordingRunAgent runAgent;
    page->setRunAgentPresenter(&runAgent);
    window->resize(320, 900);
    page->resize(320, 900);
    show();

    // A colour text that is no colour: a grey chip, left as written.
    EXPECT_EQ(odd->color(), IssueLabel(QUuid(), QString(), QStringLiteral("zz")).color());
    // The creator: default colour with "#", a picked one as six upper-case digits without it.
    vm.setShowingLabelCreator(true);
    vm.setNewLabelName(QStringLiteral("first"));
    // The view model was changed directly, and the page catches up when events run.
    QApplication::processEvents();
    EXPECT_TRUE(page->labelCreator()->isVisible());
    page->addLabelButton()->click();
    page->labelSwatch()->click();
    // The dialog is open while the click has already returned, so the test can find it by object
    // name, choose a colour and accept it.
    auto *dialog = window->findChild<QColorDialog *>(QStringLiteral("labelColorDialog"));
    ASSERT_TRUE(dialog);
    dialog->setCurrentColor(QColor(0x12, 0xab, 0xef));
    dialog->accept();
    EXPECT_EQ(vm.newLabelColorHex(), QStringLiteral("12ABEF"));
    vm.setShowingLabelCreator(true);
    vm.setNewLabelName(QStringLiteral("   "));
    QApplication::processEvents();
    EXPECT_TRUE(page->addLabelButton()->isEnabled()) << "a name of spaces is a name";
    page->addLabelButton()->click();
    std::map<QString, QString> colours;
    // Collected by name because the order of the project's labels is not what is being tested.
    // "first" was added before a colour was picked, so it has the default.
    for (const auto &label : project->issueLabels())
        colours[label->name()] = label->colorHex();
    EXPECT_EQ(colours["first"], QStringLiteral("#6366F1"));
    EXPECT_EQ(colours["   "], QStringLiteral("12ABEF"));
    EXPECT_EQ(issue->labels().size(), 2) << "new labels are assigned at once";
    // Clicking an assigned chip removes it from the issue, not from the project.
    QApplication::processEvents();
    LabelToggleChip *chip = nullptr;
    for (auto *each : page->labelChips())
        if (each->label()->name() == QStringLiteral("first"))
            chip = each;
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isAssigned());
    chip->click();
    EXPECT_EQ(issue->labels().size(), 1);
    // The three are "odd", "first" and the one named with spaces; the issue itself keeps just the
    // last of them.
    EXPECT_EQ(project->issueLabels().size(), 3);

    // Run Agent asks for the panel of this issue in its project.
    page->findChild<QAbstractButton *>(QStringLiteral("runAgent"))->click();
    // The size is checked fatally first, since the next lines read the first entry.
    ASSERT_EQ(runAgent.asked.size(), 1);
    EXPECT_EQ(runAgent.asked[0].first, issue);
    EXPECT_EQ(runAgent.asked[0].second, project);

    // Without a project: the hint, no automation card, no creation buttons.
    vm.setProject(nullptr);
    QApplication::processEvents();
    // Widgets replaced when the project went away may still be waiting for deletion. Flushing them
    // keeps findChild below from finding an old creation button.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page->workspaceHint());
    EXPECT_EQ(page->workspaceHint()->text(), QStringLiteral("Add to a project to create a workspace"));
    EXPECT_FALSE(page->automationCard()->isVisible());
    EXPECT_FALSE(page->findChild<QAbstractButton *>(QStringLiteral("createWorkspace")));
}
