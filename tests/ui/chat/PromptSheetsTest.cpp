// The permission, question and plan-approval sheets and the floating panels around them.

#include "ChatTestSupport.h"
#include "InkPixels.h"

#include "platform/DesktopCompositing.h"
#include "ui/design/FloatingPanel.h"
#include "ui/chat/MarkdownContentView.h"
#include "ui/chat/PermissionSheetView.h"
#include "ui/chat/PlanApprovalSheetView.h"
#include "ui/chat/PromptSheetParts.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/QuestionSheetView.h"
#include "ui/design/Appearance.h"
#include "ui/design/KestoButton.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/transcript/TableBlockView.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QScrollArea>
#include <QWindow>
#include <QSignalSpy>

#include <numeric>

using namespace corvane;
using namespace corvane::test;

namespace {

// Builds a question whose options have labels but no descriptions. A missing header and an empty
// one are different inputs: the sheet shows its default title for the first and an empty title for
// the second.
AgentQuestion question(const QString &text, const QStringList &labels, bool multiSelect = false,
                       std::optional<QString> header = std::nullopt)
{
    AgentQuestion q;
    q.question = text;
    q.header = std::move(header);
    q.multiSelect = multiSelect;
    for (const QString &label : labels)
        q.options.append({ label, std::nullopt });
    return q;
}

// The subject doubles as the id, so tasks in one list need different subjects if their ids are to
// differ.
PlanTask task(const QString &subject, PlanTask::Status status, std::optional<QString> activeForm = std::nullopt)
{
    PlanTask t;
    t.id = subject;
    t.subject = subject;
    t.status = status;
    t.activeForm = std::move(activeForm);
    return t;
}

// A widget in a window of its own, active, so that window keys reach it.
template<typename W> void showActive(W &widget)
{
    widget.show();
    QApplication::setActiveWindow(widget.window());
    processEvents(5);
}

} // namespace

// Adds to ComposerTest the clean-up that floating panels need, since they are windows of their own
// and some tests make them without a parent.
class PromptSheetsTest : public ComposerTest
{
protected:
    // Deletes the panels a test left alive, for example after a failed assertion, so that the next
    // test does not find them among the windows. This runs before the base class takes down its
    // own set-up.
    void TearDown() override
    {
        // topLevelWidgets() returns a list of its own, so deleting a panel inside the loop does
        // not disturb the iteration.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<FloatingPanel *>(w))
                delete w;
        ComposerTest::TearDown();
    }

    // `window` shown, and a question panel of one question made over it (not shown yet).
    static QuestionPanelWindowController *panelOver(QMainWindow &window)
    {
        // The window gets its place and is shown before the panel is made, so there is something
        // to centre on. The panel deletes itself after it has answered, so a caller that looks at
        // it later should hold a QPointer.
        window.setGeometry(200, 150, 900, 700);
        window.show();
        return new QuestionPanelWindowController({ question("Which?", { "A", "B" }) }, &window);
    }
};

// ---- question sheet

TEST_F(PromptSheetsTest, QuestionAnswerAndSubmitRule)
{
    const QList<AgentQuestion> abc { question("Which?", { "A", "B", "C" }, true) };
    struct Case {
        const char *name;
        QList<AgentQuestion> questions;
        QSet<int> selected;
        QString text;
        bool canSubmit;
        QString answer;
    };
    // The selection is a set without order, so the labels are joined in option order: { 2, 0 }
    // gives "A, C". Indices outside the options are dropped, so { 7, 1, -1 } gives "B". canSubmit
    // is not given the questions and cannot check the range, which is why { 9 } may be submitted
    // with an empty answer. Trimming takes spaces and tabs but leaves line breaks.
    const std::vector<Case> cases = {
        { "ticked C then A: option order", abc, { 2, 0 }, "", true, "A, C" },
        { "one selection: bare label", abc, { 1 }, "", true, "B" },
        { "typed text wins, trimmed of spaces and tabs", abc, { 0 }, " \tPostgres \t", true, "Postgres" },
        { "line breaks are not trimmed", abc, {}, "\nyes\n", true, "\nyes\n" },
        { "only spaces, nothing selected", abc, {}, "  \t ", false, "" },
        { "indices past the options are skipped", abc, { 7, 1, -1 }, "", true, "B" },
        { "only an index past the options", abc, { 9 }, "", true, "" },
        { "empty question list", {}, { 0 }, "", true, "" },
        { "empty question list with text", {}, {}, "fine", true, "fine" },
        { "second question neither shown nor answered",
          { question("First?", { "x", "y" }), question("Second?", { "p", "q", "r" }) },
          { 1, 2 },
          "",
          true,
          "y" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionSheetView::canSubmit(c.selected, c.text), c.canSubmit);
        EXPECT_EQ(QuestionSheetView::composedAnswer(c.questions, c.selected, c.text), c.answer);
    }
}

TEST_F(PromptSheetsTest, QuestionSheetShowsTheFirstQuestionOnly)
{
    struct Case {
        const char *name;
        QList<AgentQuestion> questions;
        QString title;
        bool hasQuestionLine;
        int options;
        bool hasOther;
        QString placeholder;
    };
    // "Type your answer..." appears only for a question without options; an empty list gets the
    // custom answer text although it has no options either. In the last case the title, the two
    // options and the question line all come from the first question.
    const std::vector<Case> cases = {
        { "empty list", {}, "Claude has a question", false, 0, false, "Type a custom answer..." },
        { "no options", { question("Name?", {}) }, "Claude has a question", true, 0, false, "Type your answer..." },
        { "empty header", { question("Name?", { "a" }, false, QString()) }, "", true, 1, true, "Type a custom answer..." },
        { "two questions", { question("First?", { "x", "y" }, false, "Storage"), question("Second?", { "p" }) },
          "Storage", true, 2, true, "Type a custom answer..." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuestionSheetView sheet(c.questions);
        EXPECT_EQ(sheet.titleLabel()->text(), c.title);
        // A part that does not apply is not built at all, so its accessor returns null rather than
        // a hidden label.
        EXPECT_EQ(sheet.questionLabel() != nullptr, c.hasQuestionLine);
        EXPECT_EQ(sheet.optionCount(), c.options);
        EXPECT_EQ(sheet.otherLabel() != nullptr, c.hasOther);
        EXPECT_EQ(sheet.textField()->placeholderText(), c.placeholder);
        EXPECT_EQ(sheet.width(), QuestionSheetView::sheetWidth);
        // Nothing is selected or typed in a new sheet, so it cannot be submitted yet, whatever the
        // questions are.
        EXPECT_FALSE(sheet.submitButton()->isEnabled());
    }
}

TEST_F(PromptSheetsTest, SingleChoiceClicksKeepOneAndMultipleChoiceToggles)
{
    QuestionSheetView single({ question("Which?", { "A", "B", "C" }) });
    showActive(single);
    // Row 1 is clicked, then row 2 twice. The new choice has to push out the old one, and the
    // second click on row 2 has to keep it, where a check box would clear it.
    QTest::mouseClick(single.optionRow(1), Qt::LeftButton, {}, QPoint(30, 5));
    QTest::mouseClick(single.optionRow(2), Qt::LeftButton, {}, QPoint(30, 5));
    QTest::mouseClick(single.optionRow(2), Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_EQ(single.selectedIndices(), QSet<int>({ 2 }));
    EXPECT_TRUE(single.submitButton()->isEnabled());
    EXPECT_EQ(single.composedAnswer(), QString("C"));
    // Rows of a single choice question are QuestionRadioRow and those of a multiple choice
    // question are check boxes, so this unchecked cast holds only because the question was made
    // without multiSelect.
    EXPECT_TRUE(static_cast<QuestionRadioRow *>(single.optionRow(2))->isSelected());
    EXPECT_FALSE(static_cast<QuestionRadioRow *>(single.optionRow(1))->isSelected());

    QuestionSheetView multiple({ question("Which?", { "A", "B", "C" }, true) });
    showActive(multiple);
    auto *c = qobject_cast<QCheckBox *>(multiple.optionRow(2));
    auto *a = qobject_cast<QCheckBox *>(multiple.optionRow(0));
    // qobject_cast gives null for a row of another type, so the test stops here instead of
    // clicking through a null pointer.
    ASSERT_TRUE(c && a);
    // C is ticked before A, yet the answer reads "A, C": the order of the clicks does not count.
    c->click();
    a->click();
    EXPECT_EQ(multiple.composedAnswer(), QString("A, C"));
    c->click();
    EXPECT_EQ(multiple.composedAnswer(), QString("A"));
}

TEST_F(PromptSheetsTest, QuestionSheetKeys)
{
    QuestionSheetView sheet({ question("Which database?", { "SQLite", "Postgres" }) });
    QSignalSpy answers(&sheet, &QuestionSheetView::answered);
    QSignalSpy cancels(&sheet, &QuestionSheetView::cancelled);
    showActive(sheet);
    sheet.textField()->setFocus();

    // Return with nothing to send does nothing; Escape cancels whatever the state.
    QTest::keyClick(sheet.textField(), Qt::Key_Return);
    EXPECT_EQ(answers.count(), 0);
    QTest::keyClicks(sheet.textField(), "  ");
    QTest::keyClick(sheet.textField(), Qt::Key_Return);
    EXPECT_EQ(answers.count(), 0);
    QTest::keyClick(sheet.textField(), Qt::Key_Escape);
    EXPECT_EQ(cancels.count(), 1);

    // Postgres is selected first to show that typed text wins over a selection, and the space
    // after "MySQL" is cut before the signal is sent.
    sheet.clickOption(1);
    QTest::keyClicks(sheet.textField(), "MySQL ");
    QTest::keyClick(sheet.textField(), Qt::Key_Return);
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(0).toString(), QString("MySQL"));
}

// ---- permission sheet

TEST_F(PromptSheetsTest, PermissionSheetTextsAndKeyHints)
{
    // For a tool the request knows, the text and symbol are compared with what the request itself
    // gives, so a change of wording there does not break this test. The plain sentence passed as
    // the third value is not what is expected here.
    PermissionSheetView known({ "Bash", QJsonObject { { "command", "ls -la" } }, "Claude needs permission to use this tool" });
    EXPECT_EQ(known.titleLabel()->text(), QString("Permission Required"));
    EXPECT_EQ(known.toolLabel()->text(), QString("Claude wants to use: Bash"));
    EXPECT_EQ(known.descriptionView()->plainText(), known.request().displayDescription());
    EXPECT_EQ(known.toolSymbol()->symbol(), known.request().iconName());
    EXPECT_EQ(known.denyButton()->title(), QString("Deny (Ctrl+D)"));
    EXPECT_EQ(known.allowOnceButton()->title(), QString("Allow Once (Ctrl+Y)"));
    EXPECT_EQ(known.allowForSessionButton()->title(), QString("Allow for Session (Ctrl+Shift+Y)"));
    EXPECT_EQ(known.width(), PermissionSheetView::sheetWidth);

    // A tool the request does not know falls back to the sentence passed with it and to the gear
    // symbol.
    PermissionSheetView unknown({ "Teleport", QJsonObject { { "where", "moon" } }, "Wants to teleport" });
    EXPECT_EQ(unknown.descriptionView()->plainText(), QString("Wants to teleport"));
    EXPECT_EQ(unknown.toolSymbol()->symbol(), QString("gear"));
}

TEST_F(PromptSheetsTest, LongCommandIsCutAtThreeLinesAndButtonsStay)
{
    // "echo " and 400 times "word " make 2005 characters, far more than three lines of the sheet
    // can hold.
    const QString command = QString("echo %1").arg(QString("word ").repeated(400));
    PermissionSheetView sheet({ "Bash", QJsonObject { { "command", command } }, QString() });
    sheet.adjustSize();
    show(&sheet);
    const int lineHeight = QFontMetrics(design::designFont(12, QFont::Normal, true, true)).lineSpacing();
    // The height is bounded in lines rather than pixels: more than two and fewer than four leaves
    // three, with some room for margins and rounding.
    EXPECT_LT(sheet.descriptionView()->height(), 4 * lineHeight);
    EXPECT_GT(sheet.descriptionView()->height(), 2 * lineHeight);
    EXPECT_TRUE(sheet.rect().contains(sheet.allowForSessionButton()->geometry()));
    EXPECT_TRUE(sheet.allowForSessionButton()->isVisible());
}

// ---- plan sheet

TEST_F(PromptSheetsTest, PlanSheetSectionsAndProgress)
{
    const QList<PlanTask> three { task("Write tests", PlanTask::Status::completed),
                                  task("Fix login", PlanTask::Status::inProgress, QString("Fixing login")),
                                  task("Ship", PlanTask::Status::pending) };
    struct Case {
        const char *name;
        QList<PlanTask> tasks;
        std::optional<QString> plan;
        std::optional<QString> notes;
        QString progress; // empty: no progress text
        QStringList sections;
    };
    // The notes bring a divider after them and the tasks one before them, while the plan brings
    // none. So notes and tasks around an empty plan leave two dividers in a row, and tasks alone
    // still start with one. Empty notes count as no notes.
    const std::vector<Case> cases = {
        { "everything", three, QString("# Plan\n1. Add tests"), QString("Changed step 2"), "1/3",
          { "notes", "divider", "plan", "divider", "tasks" } },
        { "no tasks", {}, QString("# Plan"), QString("Notes"), "", { "notes", "divider", "plan" } },
        { "only tasks", three, std::nullopt, std::nullopt, "1/3", { "divider", "tasks" } },
        { "notes with an empty plan", three, QString(), QString("Notes"), "1/3", { "notes", "divider", "divider", "tasks" } },
        { "empty notes, no plan", {}, std::nullopt, QString(), "", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlanApprovalSheetView sheet(c.tasks, c.plan, c.notes);
        EXPECT_EQ(PlanApprovalSheetView::progressText(c.tasks), c.progress);
        // A sheet without tasks has no progress label, and the null is read as the empty text that
        // the table expects.
        EXPECT_EQ(sheet.progressLabel() ? sheet.progressLabel()->text() : QString(), c.progress);
        EXPECT_EQ(sheet.sections(), c.sections);
        EXPECT_EQ(sheet.width(), PlanApprovalSheetView::sheetWidth);
    }
    // Only completed tasks count towards the first number: two of the five are done, and the one
    // in progress adds nothing, so the text is "2/5".
    EXPECT_EQ(PlanApprovalSheetView::progressText({ task("a", PlanTask::Status::completed), task("b", PlanTask::Status::completed),
                                                    task("c", PlanTask::Status::pending), task("d", PlanTask::Status::pending),
                                                    task("e", PlanTask::Status::inProgress) }),
              QString("2/5"));
}

TEST_F(PromptSheetsTest, PlanTaskRowsShowTheirStatus)
{
    // The last task has an active form but is still pending; its row must not show it, since that
    // line is for the task in progress.
    PlanApprovalSheetView sheet({ task("Write tests", PlanTask::Status::completed),
                                  task("Fix login", PlanTask::Status::inProgress, QString("Fixing login")),
                                  task("Ship", PlanTask::Status::pending, QString("Shipping")) },
                                std::nullopt, std::nullopt);
    const QList<PlanTaskRow *> rows = sheet.taskRows();
    ASSERT_EQ(rows.size(), 3);
    struct Expected {
        QString symbol;
        PromptTone symbolTone;
        QFont::Weight weight;
        PromptTone textTone;
        bool struck;
        bool activeForm;
    };
    // Listed in the order of the tasks above, because the loop matches rows and expectations by
    // index.
    const Expected expected[] = {
        { "checkmark.circle.fill", PromptTone::green, QFont::Normal, PromptTone::secondary, true, false },
        { "circle.dotted", PromptTone::orange, QFont::DemiBold, PromptTone::primary, false, true },
        { "circle", PromptTone::secondary, QFont::Normal, PromptTone::primary, false, false },
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->symbol()->symbol(), expected[i].symbol);
        EXPECT_EQ(rows[i]->symbol()->tone(), expected[i].symbolTone);
        EXPECT_EQ(rows[i]->subjectLabel()->weight(), expected[i].weight);
        EXPECT_EQ(rows[i]->subjectLabel()->tone(), expected[i].textTone);
        EXPECT_EQ(rows[i]->subjectLabel()->font().strikeOut(), expected[i].struck);
        EXPECT_EQ(rows[i]->activeFormLabel() != nullptr, expected[i].activeForm);
    }
    EXPECT_EQ(rows[1]->activeFormLabel()->text(), QString("Fixing login"));
}

TEST_F(PromptSheetsTest, LongPlanScrollsWithinTheLimit)
{
    // arg() fills both places marked %1 with the same number, and the blank lines put between the
    // steps spread the plan out, so it is much taller than the scroll limit.
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QString("%1. Step number %1 of the plan").arg(i);
    PlanApprovalSheetView sheet({}, lines.join("\n\n"), std::nullopt);
    sheet.adjustSize();
    show(&sheet);
    EXPECT_EQ(sheet.scrollArea()->height(), PlanApprovalSheetView::maxScrollHeight);
    // A button's geometry is relative to its parent, so the parent's position is added to get
    // sheet coordinates. This holds only while that parent lies directly in the sheet.
    EXPECT_TRUE(sheet.rect().contains(sheet.approveButton()->geometry().translated(sheet.approveButton()->parentWidget()->pos())));
    // The plan keeps its full height inside the scroll area, so the part past the limit can be
    // scrolled to rather than being cut off.
    EXPECT_GT(sheet.planView()->height(), PlanApprovalSheetView::maxScrollHeight);

    PlanApprovalSheetView shortPlan({}, QString("Just one line"), std::nullopt);
    shortPlan.adjustSize();
    EXPECT_LT(shortPlan.scrollArea()->height(), PlanApprovalSheetView::maxScrollHeight);
    // A short plan gets an area at least as tall as its text needs at that width, so it has
    // nothing to scroll.
    EXPECT_GE(shortPlan.scrollArea()->height(), shortPlan.planView()->heightForWidth(PlanApprovalSheetView::sheetWidth - 24));
}

TEST_F(PromptSheetsTest, PlanSheetKeys)
{
    PlanApprovalSheetView sheet({ task("Ship", PlanTask::Status::pending) }, QString("# Plan"), std::nullopt);
    QSignalSpy approvals(&sheet, &PlanApprovalSheetView::approved);
    QSignalSpy rejections(&sheet, &PlanApprovalSheetView::rejected);
    showActive(sheet);
    EXPECT_EQ(sheet.rejectButton()->staticShortcut(), QString("Esc"));
    EXPECT_EQ(sheet.approveButton()->staticShortcut(), QString("Ctrl+Return"));

    // Return alone must not approve: approval takes Ctrl+Return, so a Return pressed by habit does
    // not start the plan.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(approvals.count(), 0);
    QTest::keyClick(&sheet, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(approvals.count(), 1);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(rejections.count(), 1);
}

TEST_F(PromptSheetsTest, MarkdownContentTakesItsContentHeight)
{
    MarkdownContentView view("# Title\n\nSome text.\n\n```cpp\nint x = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |", 12);
    // The heading, the paragraph, the code and the table make one block each.
    EXPECT_EQ(view.blockCount(), 4);
    view.resize(400, view.heightForWidth(400));
    view.show();
    processEvents(5);
    int bottom = 0;
    // QRect::bottom() is the last row inside a block, hence the + 1: a block at 10 with a height
    // of 20 has its bottom at 29 and ends at 30. The lowest end must equal the height the view
    // asks for, so no block is cut and no empty space is left below.
    for (int i = 0; i < view.blockCount(); ++i)
        bottom = std::max(bottom, view.blockView(i)->geometry().bottom() + 1);
    EXPECT_EQ(bottom, view.heightForWidth(400));
    // Narrower: the text wraps and the view grows.
    MarkdownContentView prose(QString("word ").repeated(60), 12);
    EXPECT_GT(prose.heightForWidth(200), prose.heightForWidth(600));
}

TEST_F(PromptSheetsTest, MarkdownContentKeepsItsBlocksWhenOnlyTheWidthChanges)
{
    MarkdownContentView view("# Title\n\nSome text.\n\n| a | b |\n|---|---|\n| 1 | 2 |", 12);
    view.resize(400, view.heightForWidth(400));
    view.show();
    processEvents(5);
    ASSERT_EQ(view.blockCount(), 3);
    // QPointers turn null when a block is deleted, so a new block that happens to get the old
    // address is not taken for the old one.
    QList<QPointer<QWidget>> before;
    for (int i = 0; i < view.blockCount(); ++i)
        before << view.blockView(i);
    auto *table = qobject_cast<transcript::TableBlockView *>(view.blockView(2));
    ASSERT_TRUE(table);
    // Taken before the view is resized, as the table is expected to stay the same object and
    // change its widths in place.
    const QVector<qreal> narrow = table->columnWidths();

    view.resize(700, view.heightForWidth(700));
    processEvents(5);
    for (int i = 0; i < view.blockCount(); ++i)
        EXPECT_EQ(view.blockView(i), before[i].data()) << "block " << i << " was made again";
    // The table shares out the new width.
    EXPECT_GT(std::accumulate(table->columnWidths().begin(), table->columnWidths().end(), 0.0),
              std::accumulate(narrow.begin(), narrow.end(), 0.0));
    EXPECT_EQ(view.blockView(2)->width(), 700);
}

// The plan's text shown while the appearance flips: its blocks are made again for the code
// colours of the new appearance, and the ones they replace stay alive while Qt hands every widget
// the new palette (the sanitizer run catches a read of one deleted then).
TEST_F(PromptSheetsTest, MarkdownContentFollowsTheAppearanceWithoutDeletingDuringTheFlip)
{
    MarkdownContentView view(
        "# Title\n\nSome text.\n\n```cpp\nint x = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |"
        "\n\nMore text.\n\n```sh\nls\n```",
        12);
    view.resize(400, view.heightForWidth(400));
    view.show();
    processEvents(5);
    // Two code blocks are among the six, and index 2 is the first of them, the block watched
    // below.
    ASSERT_EQ(view.blockCount(), 6);
    // Going through two modes makes the second pass a real change, whatever appearance the test
    // started in.
    for (const auto mode : { AppSettings::AppearanceMode::dark, AppSettings::AppearanceMode::light }) {
        SCOPED_TRACE(int(mode));
        QList<QPointer<QWidget>> before;
        for (int i = 0; i < view.blockCount(); ++i)
            before << view.blockView(i);
        design::applyAppearance(mode);
        // The blocks may be replaced later than the flip, so the change is waited for. If the old
        // card has been deleted by then, its QPointer reads null and still differs from the new
        // one.
        EXPECT_TRUE(waitUntil([&] { return view.blockView(2) != before[2].data(); }))
            << "the code card follows";
        EXPECT_EQ(view.blockCount(), 6);
        int bottom = 0;
        for (int i = 0; i < view.blockCount(); ++i)
            bottom = std::max(bottom, view.blockView(i)->geometry().bottom() + 1);
        // The new blocks have to be laid out as well as made: their lowest end must again match
        // the height for the width.
        EXPECT_EQ(bottom, view.heightForWidth(400));
    }
}

TEST_F(PromptSheetsTest, FontsFollowTheTextScaleAndWidthsStay)
{
    // The three sheets are made once, before the loop, so each scale reaches them as a live change
    // and not through their constructors.
    PermissionSheetView permission({ "Bash", QJsonObject { { "command", "ls" } }, QString() });
    QuestionSheetView questionSheet({ question("Which?", { "A" }) });
    PlanApprovalSheetView plan({}, QString("# Plan"), std::nullopt);
    for (const double scale : { 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        design::DesignScale::shared().setTextSizeScale(scale);
        processEvents(5);
        // At 1.5 a title of 16 becomes 24 and at 2.0 it becomes 32, while the plan's title of 14
        // becomes 21 and 28. The sheet widths are fixed, so the larger text has to find its room
        // in height.
        EXPECT_EQ(permission.titleLabel()->font().pixelSize(), qRound(16 * scale));
        EXPECT_EQ(questionSheet.titleLabel()->font().pixelSize(), qRound(16 * scale));
        EXPECT_DOUBLE_EQ(questionSheet.symbol()->pointSize(), 28 * scale);
        EXPECT_EQ(plan.titleLabel()->font().pixelSize(), qRound(14 * scale));
        EXPECT_EQ(permission.width(), PermissionSheetView::sheetWidth);
        // Long answers stand one under the other rather than leave the sheet.
        permission.adjustSize();
        permission.show();
        processEvents(5);
        for (QWidget *button : { static_cast<QWidget *>(permission.denyButton()), static_cast<QWidget *>(permission.allowOnceButton()),
                                 static_cast<QWidget *>(permission.allowForSessionButton()) }) {
            // mapTo gives the button's place in the sheet however deeply it is nested, so the
            // check holds whether the buttons stand side by side or in a column.
            const QRect inSheet(button->mapTo(&permission, QPoint(0, 0)), button->size());
            EXPECT_TRUE(permission.rect().contains(inSheet));
            // Lying inside the sheet is not enough, as a squeezed button would too; it must also
            // be as wide as its title asks.
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
        EXPECT_EQ(questionSheet.width(), QuestionSheetView::sheetWidth);
        EXPECT_EQ(plan.width(), PlanApprovalSheetView::sheetWidth);
        EXPECT_LE(plan.scrollArea()->height(), PlanApprovalSheetView::maxScrollHeight);
    }
}

// ---- panels

TEST_F(PromptSheetsTest, PanelsCentreOnTheParentElseTheScreenElseStay)
{
    const QSize panel(200, 100);
    // The parent's centre is (500, 400), and half the panel, (100, 50), is taken off to give (400,
    // 350). Without a parent the screen's centre (960, 540) gives (860, 490), and with neither
    // there is no origin, so the panel stays where it is.
    EXPECT_EQ(centredPanelOrigin(panel, QRect(100, 100, 800, 600), QRect(0, 0, 1920, 1080)), QPoint(400, 350));
    EXPECT_EQ(centredPanelOrigin(panel, std::nullopt, QRect(0, 0, 1920, 1080)), QPoint(860, 490));
    EXPECT_EQ(centredPanelOrigin(panel, std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(PromptSheetsTest, QuestionPanelCentresOverItsWindowAndClosesBeforeAnswering)
{
    QMainWindow window;
    auto *panel = panelOver(window);
    QPointer<QuestionPanelWindowController> guard(panel);
    // The panel already has a height before it is shown, which centring needs to work out the
    // origin.
    EXPECT_GT(panel->height(), 0);
    panel->centerOnParentWindow();
    panel->showInFront();
    processEvents(5);
    // One pixel of difference is allowed, because the centre of an odd size is rounded to a whole
    // pixel.
    EXPECT_LE((panel->frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 1);
    EXPECT_TRUE(panel->windowFlags() & Qt::Tool);
    // A transient window of its main window: above that one, not above the settings window or a
    // dialog.
    ASSERT_TRUE(panel->windowHandle());
    EXPECT_EQ(panel->windowHandle()->transientParent(), window.windowHandle());
    EXPECT_FALSE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);

    // Starts as true so that the test fails if the signal never comes, not only if the panel is
    // still open when it does.
    bool visibleWhenAnswered = true;
    QString answer;
    QObject::connect(panel, &QuestionPanelWindowController::answered, [&](const QString &a) {
        visibleWhenAnswered = guard && guard->isVisible();
        answer = a;
    });
    panel->sheetView()->clickOption(0);
    // The key goes to the panel and not to the text field, so the panel has to pass Return on to
    // its sheet.
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_EQ(answer, QString("A"));
    EXPECT_FALSE(visibleWhenAnswered);
    // Pressed again before it is gone: nothing more is passed on, and then it is deleted.
    answer.clear();
    panel->sheetView()->submit();
    EXPECT_TRUE(answer.isEmpty());
    processEvents(5);
    EXPECT_TRUE(guard.isNull());
}

// A dialog over the panel's window (a save question, an alert) is never hidden under the panel:
// the panel steps aside while the dialog is up and comes back as it was; a dialog opened over the
// panel itself stands above it and leaves it shown.
TEST_F(PromptSheetsTest, APanelStepsAsideWhileADialogHoldsItsWindow)
{
    QMainWindow window;
    auto *panel = panelOver(window);
    QPointer<QuestionPanelWindowController> guard(panel);
    panel->centerOnParentWindow();
    panel->showInFront();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    const QPoint place = panel->pos();
    QString answer;
    QObject::connect(panel, &QuestionPanelWindowController::answered, [&](const QString &a) { answer = a; });

    // A dialog may hold only its own window or the whole application, and the panel has to step
    // aside for both. One panel goes through both passes, so it also has to come back more than
    // once.
    for (const Qt::WindowModality modality : { Qt::WindowModal, Qt::ApplicationModal }) {
        SCOPED_TRACE(modality);
        auto *box = new QMessageBox(QMessageBox::Warning, "Save?", "Unsaved", QMessageBox::Cancel, &window);
        // The box deletes itself once closed, so it must not be used after reject().
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(modality);
        box->open();
        EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); })) << "the panel covers the dialog";
        box->reject();
        EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); })) << "the panel does not come back";
        EXPECT_EQ(panel->pos(), place);
    }

    // The panel's own dialog.
    auto *own = new QMessageBox(QMessageBox::Information, "Note", "About the answer", QMessageBox::Ok, panel);
    own->setAttribute(Qt::WA_DeleteOnClose);
    own->setWindowModality(Qt::WindowModal);
    own->open();
    ASSERT_TRUE(waitUntil([&] { return own->isVisible(); }));
    // Delivers what the dialog's opening may have queued for the panel; without it the panel could
    // still look visible just because its hiding had not run yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(panel->isVisible());
    own->accept();

    // Still the same panel: it answers once and closes.
    panel->sheetView()->clickOption(1);
    // Option 1 is B. Getting exactly this answer shows that the panel still works after being
    // hidden and brought back twice.
    panel->sheetView()->submit();
    EXPECT_EQ(answer, QString("B"));
    EXPECT_TRUE(waitUntil([&] {
        // Deferred deletions are sent explicitly, as plain event processing outside an event loop
        // can leave them queued and the guard would then never turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));
}

// Where the desktop does not composite, clear pixels show black: the panel is the square sheet.
TEST_F(PromptSheetsTest, PanelsAreSquareAndOpaqueWithoutCompositing)
{
    QList<AgentQuestion> questions { question("Which?", { "A", "B" }) };
    for (const bool compositing : { true, false }) {
        SCOPED_TRACE(compositing);
        // Set before the panel is made, so that its window attribute and its margins are both
        // worked out under this setting.
        DesktopCompositing::setOverride(compositing);
        auto *panel = new QuestionPanelWindowController(questions, nullptr);
        QPointer<QuestionPanelWindowController> guard(panel);
        panel->showInFront();
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
        EXPECT_EQ(panel->testAttribute(Qt::WA_TranslucentBackground), compositing);
        const QImage picture = panel->grab().toImage();
        const QColor corner = picture.pixelColor(0, 0);
        if (compositing) {
            // With compositing the sheet starts one shadow margin in from the left and top, and
            // that strip of the window holds the shadow.
            EXPECT_EQ(panel->sheetView()->geometry().topLeft(),
                      QPoint(FloatingPanel::shadowMargin, FloatingPanel::shadowMargin));
            EXPECT_LT(corner.alpha(), 255) << "the shadow's edge is clear";
        } else {
            EXPECT_EQ(panel->sheetView()->geometry().topLeft(), QPoint(0, 0)) << "no room for a shadow";
            EXPECT_EQ(corner.alpha(), 255);
            // Inside the frame line, outside the sheet's rounded corner: the panel's own fill.
            EXPECT_EQ(picture.pixelColor(2, 2).rgb(),
                      design::VisualEffectBackground::fillColor(
                          design::VisualEffectBackground::Material::popover, panel->palette())
                          .rgb());
        }
        panel->close();
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return guard.isNull();
        }));
    }
    // The override outlives the panels, so it is taken back for the tests that run after this one.
    DesktopCompositing::setOverride(std::nullopt);
}

// The question card over a transcript reads as a card, light and dark, with or without a
// compositing desktop: opaque in the card colour behind its text, and framed.
TEST_F(PromptSheetsTest, TheQuestionCardIsOpaqueAndFramedOverAnyTranscript)
{
    QList<AgentQuestion> questions { question("Which database should the service use?", { "SQLite", "Postgres" }) };
    for (const bool dark : { false, true }) {
        // The palette is set before the panel is made, and the expected card colour is resolved
        // from the same palette, so light and dark are each judged by their own colours.
        QApplication::setPalette(dark ? design::darkPalette() : design::lightPalette());
        for (const bool compositing : { true, false }) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (compositing ? ", compositing" : ", no compositing"));
            DesktopCompositing::setOverride(compositing);
            auto *panel = new QuestionPanelWindowController(questions, nullptr);
            QPointer<QuestionPanelWindowController> guard(panel);
            panel->showInFront();
            ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
            const QColor card = design::DesignColors::resolve(QApplication::palette()).contentBackground;
            // cardFaults returns a text, and an empty one means that nothing was found, so a
            // failing check prints what is wrong with the card.
            EXPECT_EQ(test::cardFaults(panel, panel->sheetView(), card, int(sheetCornerRadius)), QString());
            panel->close();
            EXPECT_TRUE(waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return guard.isNull();
            }));
        }
    }
    DesktopCompositing::setOverride(std::nullopt);
    // The palette belongs to the whole application, so the light one is set for the tests that
    // follow.
    QApplication::setPalette(design::lightPalette());
}

TEST_F(PromptSheetsTest, PanelWithoutParentCentresOnTheScreenAndGrowsToItsSheet)
{
    // Eight options, each with a long description, make the sheet taller than the panel's initial
    // content size, so the panel has to grow.
    QList<AgentQuestion> many { question("Which?", { "A", "B", "C", "D", "E", "F", "G", "H" }) };
    for (auto &option : many[0].options)
        option.description = QString("A longer explanation of this option that wraps onto a second line");
    auto *panel = new QuestionPanelWindowController(many, nullptr);
    EXPECT_GT(panel->sheetView()->height(), QuestionPanelWindowController::initialContentSize.height());
    // With no parent window the centring falls back to the screen. It has to use the grown size,
    // since the initial one would put the centre too low.
    panel->centerOnParentWindow();
    const QRect screen = *mainScreenFrame();
    EXPECT_LE((panel->geometry().center() - screen.center()).manhattanLength(), 1);
    panel->close();
}
