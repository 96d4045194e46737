/*
 * Checks how an assistant reply becomes a stack of block widgets, and how that stack is measured,
 * updated and copied. Text enters through setContent() and the width through applyWidth() or
 * place(); blocks are rendered once both are known. Many checks compare widget pointers from
 * before and after a change, since keeping a widget is part of the expected behavior. Dragged
 * column proportions, the text scale and the clipboard are shared beyond a single view, and the
 * check mark of a copy button runs on a test clock that is advanced by hand.
 */
#include "RowsTestSupport.h"

#include "ui/design/KestoNSButton.h"
#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/CodeBlockCardView.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/TableBlockView.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QClipboard>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::transcript;

namespace {

class AssistantRowsTest : public test::RowsTest
{
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        // Dragged proportions outlive the table they came from. Without this a drag in one test
        // would change the column widths of a table with the same texts in another.
        TableBlockView::columnFractionsByKey().clear();
    }

    // Takes a snapshot of the block widgets in display order. Two snapshots are equal only if the
    // very same widgets were kept, which equal content alone would not give.
    static QList<QWidget *> inners(const AssistantMessageBlockView &view)
    {
        QList<QWidget *> out;
        for (BlockWrapper *wrapper : view.wrappers())
            out.append(wrapper->inner());
        return out;
    }
};

const QString kTable = QStringLiteral("| A | B | C |\n|---|---|---|\n| one | two | three |\n| four | five | six |");

// Rendering is skipped for equal text and for width changes below half a pixel, and the render
// counter makes the skips visible.
TEST_F(AssistantRowsTest, TheRenderRuleSkipsSameTextAndSubPixelWidths)
{
    AssistantMessageBlockView view;
    view.setContent(QStringLiteral("Hello"));
    EXPECT_EQ(view.renderCount(), 0); // never placed: no width yet
    view.applyWidth(600);
    EXPECT_EQ(view.renderCount(), 1);
    view.setContent(QStringLiteral("Hello"));
    EXPECT_EQ(view.renderCount(), 1);
    view.applyWidth(600.4);
    EXPECT_EQ(view.renderCount(), 1);
    // The width is compared with the last one rendered, 600, and not with the skipped 600.4. From
    // there 600.5 would be only 0.1 away and nothing would render.
    view.applyWidth(600.5);
    EXPECT_EQ(view.renderCount(), 2);
    view.setStreaming(true); // alone: nothing
    view.applyWidth(600.5);
    EXPECT_EQ(view.renderCount(), 2);
    // A width of zero is ignored, so the last usable width stays in place.
    view.applyWidth(0);
    EXPECT_EQ(view.lastWidth(), 600.5);
}

// Blocks are matched by their position and kind: a matching block keeps its widget, and only what
// is new or of another kind is built.
TEST_F(AssistantRowsTest, UnchangedBlocksKeepTheirViews)
{
    AssistantMessageBlockView view;
    // The width comes first here, so each setContent() below renders at once and the snapshots can
    // be taken right after it.
    view.applyWidth(600);
    view.setContent(QStringLiteral("First paragraph\n\n```cpp\nint x;\n```\n\nSecond paragraph"));
    const QList<QWidget *> before = inners(view);
    ASSERT_EQ(before.size(), 3);
    const QList<BlockWrapper *> wrappers = view.wrappers();

    // A reply grown by a paragraph keeps every earlier block and its wrapper.
    view.setContent(view.content() + QStringLiteral("\n## Third"));
    ASSERT_EQ(view.wrappers().size(), 4);
    EXPECT_EQ(view.wrappers().mid(0, 3), wrappers);
    EXPECT_EQ(inners(view).mid(0, 3), before);

    // A language change updates the card in place.
    view.setContent(QStringLiteral("First paragraph\n\n```Python \nint x;\n```\n\nSecond paragraph\n## Third"));
    EXPECT_EQ(inners(view)[1], before[1]);
    // The fence says "Python " with a capital and a trailing space; the label is trimmed and put
    // in lower case. The cast relies on the code block being at index 1.
    EXPECT_EQ(static_cast<CodeBlockCardView *>(inners(view)[1])->languageText(), QStringLiteral("python"));

    // Five blocks shrinking to two keep the first two.
    view.setContent(QStringLiteral("A\n\nB\n\nC\n\nD\n\nE"));
    // Only the first two of these pointers are used once the reply has shrunk, because the other
    // three blocks are no longer shown.
    const QList<QWidget *> five = inners(view);
    view.setContent(QStringLiteral("A\n\nB"));
    EXPECT_EQ(inners(view), five.mid(0, 2));

    // A paragraph turned table is replaced at its index.
    view.setContent(QStringLiteral("A\n\n") + kTable);
    ASSERT_EQ(view.wrappers().size(), 2);
    EXPECT_EQ(view.wrappers()[0]->inner(), five[0]);
    EXPECT_EQ(view.wrappers()[1]->kind(), BlockWrapper::Kind::table);
    EXPECT_TRUE(qobject_cast<TableBlockView *>(view.wrappers()[1]->inner()));
}

TEST_F(AssistantRowsTest, TheStackIsAsHighAsMeasured)
{
    // Puts a heading, a wrapping paragraph, a code block and a table into one reply, so the
    // spacing between different kinds of blocks is part of the measured height.
    const QString reply = QStringLiteral("# Title\nSome text that wraps across a few lines when the width is narrow "
                                         "enough to make it wrap.\n\n```swift\nlet a = 1\nlet b = 2\n```\n\n")
        + kTable;
    for (double scale : { 1.0, 1.5 }) {
        design::DesignScale::shared().setTextSizeScale(scale);
        for (int width : { 200, 500, 900 }) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(width).arg(scale).toStdString());
            AssistantMessageBlockView view;
            view.setContent(reply);
            place(&view, width);
            // The static measurement works without a view and must agree with the placed one;
            // otherwise a row given the measured height would cut its content off or leave a gap.
            EXPECT_EQ(view.heightForWidth(width), AssistantMessageBlockView::measureHeight(reply, false, width));
            ASSERT_FALSE(view.wrappers().isEmpty());
            const QRect last = view.wrappers().last()->geometry();
            // QRect::bottom() is the last pixel row inside the rectangle, one less than top plus
            // height, hence the one added.
            EXPECT_EQ(last.bottom() + 1, view.heightForWidth(width));
        }
    }
    // An empty reply takes no height at all, not even padding.
    EXPECT_EQ(AssistantMessageBlockView::measureHeight(QString(), false, 500), 0);
}

TEST_F(AssistantRowsTest, TheScaleReachesBlocksAlreadyShown)
{
    AssistantMessageBlockView view;
    view.setContent(QStringLiteral("Some text"));
    place(&view, 500);
    // Kept to show that the new scale changes the existing widget and doesn't rebuild the block.
    QWidget *paragraph = view.wrappers().first()->inner();
    const int before = view.heightForWidth(500);
    design::DesignScale::shared().setTextSizeScale(2.0);
    // The change reaches the view through the event loop, so a few turns are run before measuring
    // again.
    test::processEvents(5);
    EXPECT_EQ(view.wrappers().first()->inner(), paragraph); // updated in place
    EXPECT_GT(view.heightForWidth(500), before);
}

TEST_F(AssistantRowsTest, EstimatesAndStructureTests)
{
    const qreal plain = AssistantMessageBlockView::estimateAssistantTextHeight(QStringLiteral("a\nb"), 500);
    // A closed fence adds about 50 to the estimate. The unclosed one on the next line adds
    // nothing, so it counts as plain text.
    EXPECT_NEAR(AssistantMessageBlockView::estimateAssistantTextHeight(QStringLiteral("a\nb```x```"), 500) - plain, 50, 1);
    EXPECT_NEAR(AssistantMessageBlockView::estimateAssistantTextHeight(QStringLiteral("a\nb```x"), 500), plain, 1);
    // A line that starts with a pipe counts as structure, and so do three backticks anywhere in
    // the text. A pipe in the middle of a line, as in the last case, is not enough.
    EXPECT_TRUE(AssistantMessageBlockView::hasStructuredMarkdown(QStringLiteral("| a |")));
    EXPECT_TRUE(AssistantMessageBlockView::hasStructuredMarkdown(QStringLiteral("x\n| a |")));
    EXPECT_TRUE(AssistantMessageBlockView::hasStructuredMarkdown(QStringLiteral("x ``` y")));
    EXPECT_FALSE(AssistantMessageBlockView::hasStructuredMarkdown(QStringLiteral("a | b")));
}

TEST_F(AssistantRowsTest, TheCodeCardLabelsAndCopiesTheRawCode)
{
    // A missing or blank language falls back to "text"; anything else is trimmed and put in lower
    // case.
    EXPECT_EQ(CodeBlockCardView::languageLabel(QStringLiteral("  ")), QStringLiteral("text"));
    EXPECT_EQ(CodeBlockCardView::languageLabel(QString()), QStringLiteral("text"));
    EXPECT_EQ(CodeBlockCardView::languageLabel(QStringLiteral(" Rust\t")), QStringLiteral("rust"));

    AssistantMessageBlockView view;
    view.applyWidth(600);
    view.setContent(QStringLiteral("```cpp\nint main() { return 0; }\n```"));
    auto *card = static_cast<CodeBlockCardView *>(view.wrappers().first()->inner());
    card->copyButton()->click();
    // The clipboard gets the code alone, without the fence lines and without a line break at the
    // end.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("int main() { return 0; }"));
    EXPECT_EQ(card->copyButton()->iconName(), QStringLiteral("checkmark"));
    // A second copy restarts the 1.5 s.
    clock.advance(1000);
    // The copies happen at 0 and 1000 ms. At 2000 ms the first would have run out 500 ms ago, but
    // the mark is still there because the second started the time again. It goes at 2500 ms, 1500
    // after the second copy.
    card->copyButton()->click();
    clock.advance(1000);
    EXPECT_EQ(card->copyButton()->iconName(), QStringLiteral("checkmark"));
    clock.advance(500);
    EXPECT_EQ(card->copyButton()->iconName(), QStringLiteral("doc.on.doc"));
}

TEST_F(AssistantRowsTest, ColumnsShareTheWidthByTheirWidestText)
{
    // Two columns leave 500 - 48 = 452 to share. The texts need 100 + 300 = 400, so each is scaled
    // by 452 / 400 = 1.13, giving 113 and 339.
    const QVector<qreal> two = TableBlockView::shareColumnWidths({ 100, 300 }, 500);
    EXPECT_EQ(two, (QVector<qreal> { 113, 339 }));
    // The sum of 120 is three times the 40 a column keeps at least, so the table becomes wider
    // than the 100 it was offered instead of squeezing its columns further.
    const QVector<qreal> three = TableBlockView::shareColumnWidths({ 10, 20, 30 }, 100);
    EXPECT_DOUBLE_EQ(three[0] + three[1] + three[2], 120);

    // Measured: the wider text gets the wider column.
    QVector<StyledText> headers { StyledText(QStringLiteral("a")), StyledText(QStringLiteral("a much longer header")) };
    const QVector<qreal> measured = TableBlockView::computeColumnWidths(headers, {}, 500);
    EXPECT_GT(measured[1], measured[0] * 3);
    // Scaling to fit leaves nothing over: both columns together fill the width less the same 48.
    EXPECT_DOUBLE_EQ(measured[0] + measured[1], 500 - 48);
}

TEST_F(AssistantRowsTest, DraggingABorderStopsAt40AndIsRememberedForTheSameTexts)
{
    const QVector<StyledText> headers { StyledText(QStringLiteral("Name")), StyledText(QStringLiteral("Value")) };
    const QVector<QVector<StyledText>> rows { { StyledText(QStringLiteral("a")), StyledText(QStringLiteral("b")) },
                                               { StyledText(QStringLiteral("c")), StyledText(QStringLiteral("d")) },
                                               { StyledText(QStringLiteral("e")), StyledText(QStringLiteral("f")) } };
    const QVector<TableAlignment> alignments { TableAlignment::leading, TableAlignment::trailing };
    TableBlockView table;
    table.configure(headers, rows, alignments, StyleColor::of(ColorRole::quaternaryLabel), 400);
    ASSERT_EQ(table.resizeHandles().size(), 1);
    // A drag only moves width from one neighbor to the other, so this sum must hold after each
    // step.
    const qreal total = table.columnWidths()[0] + table.columnWidths()[1];

    // Far beyond either end on purpose: the left column stops at 40, and in the other direction it
    // stops where the right one has 40 left.
    table.resizeColumn(0, -1000);
    EXPECT_EQ(table.columnWidths()[0], 40);
    table.resizeColumn(0, 5000);
    EXPECT_EQ(table.columnWidths()[1], 40);
    EXPECT_DOUBLE_EQ(table.columnWidths()[0] + table.columnWidths()[1], total);
    table.resizeColumn(0, -100);
    // Read back as a share of the total, because proportions are what is remembered. Pixel widths
    // would not fit a table of another width.
    const qreal fraction = table.columnWidths()[0] / total;

    // The same texts elsewhere, at another width, take the dragged proportions.
    TableBlockView again;
    // A new table without any drag of its own. It finds the proportions by its texts and applies
    // them to 700 - 48 = 652.
    again.configure(headers, rows, alignments, StyleColor::of(ColorRole::quaternaryLabel), 700);
    EXPECT_NEAR(again.columnWidths()[0] / (700 - 48), fraction, 1e-9);
    // The static measurement has to use the remembered columns as well, since other column widths
    // can wrap the text differently and change the height.
    EXPECT_EQ(TableBlockView::measureHeight(headers, rows, 700), again.heightForWidth(700));

    // The end of a drag asks the host to measure again.
    QSignalSpy finished(&table, &TableBlockView::columnDragFinished);
    table.show();
    // A press and a release without any movement already count as the end of a drag.
    QTest::mousePress(table.resizeHandles()[0], Qt::LeftButton);
    QTest::mouseRelease(table.resizeHandles()[0], Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);

    // Header bold and secondary; banding from the second body row.
    const auto header = table.cellsOfRow(0)[0]->styledText().formatAt(0);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->font.bold());
    EXPECT_EQ(header->color, StyleColor::of(ColorRole::secondaryLabel));
    // The header is row 0, so body rows start at 1. The first is plain, the second banded and the
    // third plain again.
    EXPECT_EQ(table.styleOfRow(0), TableBlockView::RowStyle::header);
    EXPECT_EQ(table.styleOfRow(1), TableBlockView::RowStyle::plain);
    EXPECT_EQ(table.styleOfRow(2), TableBlockView::RowStyle::banded);
    EXPECT_EQ(table.styleOfRow(3), TableBlockView::RowStyle::plain);

    TableBlockView single;
    single.configure({ StyledText(QStringLiteral("Only")) }, {}, { TableAlignment::leading }, {}, 400);
    // Handles sit on the borders between columns, so a table has one fewer than it has columns and
    // a single column has none.
    EXPECT_TRUE(single.resizeHandles().isEmpty());
    TableBlockView empty;
    empty.configure({}, {}, {}, {}, 400);
    // Without any text there is no key, so nothing can be remembered for an empty table.
    EXPECT_FALSE(empty.currentTableKey());
}

TEST_F(AssistantRowsTest, TableKeysAreTheTextsNotAHash)
{
    const QVector<StyledText> ab { StyledText(QStringLiteral("a")), StyledText(QStringLiteral("b")) };
    const QVector<StyledText> joined { StyledText(QStringLiteral("a\x1F" "b")) };
    // Two headers "a" and "b" must not match one header "ab": the borders between cells are part
    // of the key.
    EXPECT_NE(TableBlockView::tableKey(ab, {}), TableBlockView::tableKey({ StyledText(QStringLiteral("ab")) }, {}));
    // The same cell in the first body row or after an empty one gives different keys, so the row
    // borders count too.
    EXPECT_NE(TableBlockView::tableKey(ab, { { StyledText(QStringLiteral("x")) } }),
              TableBlockView::tableKey(ab, { {}, { StyledText(QStringLiteral("x")) } }));
    EXPECT_EQ(TableBlockView::tableKey(ab, {}), TableBlockView::tableKey(ab, {}));
}

TEST_F(AssistantRowsTest, CoordinatorMarkersAreTakenOut)
{
    struct Case {
        const char *text;
        const char *shown;
    };
    // Text without a marker keeps even its outer blank lines; once a marker is taken out, the
    // edges are trimmed. A marker must stand alone on its line, with spaces or tabs around it
    // allowed, and in the exact case. The last verdict wins. A feedback block goes with everything
    // inside, including a verdict, and one that never ends takes the rest of the text: "a" is all
    // that remains of that case.
    const Case cases[] = {
        { "\n\nplain text\n\n", "\n\nplain text\n\n" },
        { "Done.\n[CORVANE:READY_FOR_VALIDATION]", "Done." },
        { "\n[CORVANE:REVIEW_VERDICT=approved]\n\n",
          "_Reviewer approved \xE2\x80\x94 awaiting your final decision in the inspector._" },
        { "[CORVANE:SOMETHING_ELSE]", "" },
        { "[CORVANE:REVIEW_FEEDBACK_BEGIN]\nfix it\n[CORVANE:REVIEW_FEEDBACK_END]", "" },
        { "[CORVANE:REVIEW_VERDICT=approved]\n[CORVANE:REVIEW_VERDICT=rejected]", "_Reviewer rejected the changes._" },
        { "One\n\nTwo\n[CORVANE:REVIEW_FEEDBACK_BEGIN]\n[CORVANE:REVIEW_VERDICT=approved]\n[CORVANE:REVIEW_FEEDBACK_END]\n\nThree",
          "One\n\nTwo\n\nThree" },
        { "a\n[CORVANE:REVIEW_FEEDBACK_BEGIN]\nnever ends\nb", "a" },
        { " \t[CORVANE:READY_FOR_VALIDATION]\t\nkept", "kept" },
        { "[CORVANE:READY_FOR_VALIDATION] and more", "[CORVANE:READY_FOR_VALIDATION] and more" },
        { "[corvane:READY_FOR_VALIDATION]", "[corvane:READY_FOR_VALIDATION]" },
    };
    // The texts go through fromUtf8() because one expected result holds a dash written as UTF-8
    // bytes.
    for (const Case &c : cases)
        EXPECT_EQ(AssistantMessageRowView::stripCoordinatorMarkers(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown))
            << c.text;
    // A verdict written in lower case is not recognized. The result then tests as false, which
    // lets a caller tell "nothing replaced" from a text that became empty.
    EXPECT_FALSE(AssistantMessageRowView::replaceCoordinatorMarkers(QStringLiteral("[CORVANE:review_verdict=approved]")));
}

TEST_F(AssistantRowsTest, TheRowCopiesWhatItShowsAndAReconfigurationEndsTheCheckMark)
{
    auto m = live(message(MessageRole::assistant, MessageContentType::text, QStringLiteral("[CORVANE:REVIEW_VERDICT=rejected]")));
    // An incomplete message is shown as streaming, which the row passes on to its block view.
    m->setIsComplete(false);
    AssistantMessageRowView row;
    row.setMessage(m);
    place(&row, 600);
    EXPECT_TRUE(row.blockView()->isStreaming());
    // The row adds a fixed 38 to the height of its blocks, whatever they contain.
    EXPECT_EQ(row.heightForWidth(600), row.blockView()->heightForWidth(600) + 38);
    EXPECT_FALSE(isFadedIn(row.copyButton()));
    enter(&row);
    EXPECT_TRUE(isFadedIn(row.copyButton()));

    row.copyButton()->click();
    // The copy holds the sentence on screen and not the marker stored in the message.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("_Reviewer rejected the changes._"));
    EXPECT_EQ(row.copyButton()->iconName(), QStringLiteral("checkmark"));

    // The message grows and completes: the row follows it and drops the copied state at once.
    m->setContent(QStringLiteral("All done"));
    m->setIsComplete(true);
    // The row was not given the message again. It follows the changes by itself, but only once the
    // event loop has run.
    test::processEvents(5);
    EXPECT_EQ(row.currentContent(), QStringLiteral("All done"));
    EXPECT_FALSE(row.blockView()->isStreaming());
    // The clock has not moved since the copy, so it is the new content that ended the check mark
    // and not the 1.5 s. The button fades out again as well, although no leave was sent to the
    // row.
    EXPECT_EQ(row.copyButton()->iconName(), QStringLiteral("doc.on.doc"));
    EXPECT_FALSE(isFadedIn(row.copyButton()));
    // The cancelled reset does not run later.
    QSignalSpy changes(row.copyFeedback(), &CopyFeedback::copiedChanged);
    // 2000 ms is past the 1.5 s, so a reset still pending would have fired by now and been
    // counted.
    clock.advance(2000);
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
