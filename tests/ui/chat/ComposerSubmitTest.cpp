/*
 * Checks what leaves the composer when the user submits and what stays behind, and how its height
 * and mention tint follow the text. Keys and clicks make the composer hand a turn to the fixture's
 * delegate, which records it and decides through acceptsTurns whether it is taken. The composer
 * empties itself only for a turn that was taken, so the tests compare the recorded turns with the
 * text and attachments left over.
 */
#include "ChatTestSupport.h"

#include "session/AttachmentService.h"
#include "ui/chat/AttachmentStripView.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

class ComposerSubmitTest : public ComposerTest
{
protected:
    // An attachment as a paste of long text makes it: a real file.
    Attachment textAttachment(int length = 600)
    {
        return AttachmentService::createTextAttachment(QString(length, QLatin1Char('x')));
    }
};

TEST_F(ComposerSubmitTest, OnlySpacesSendNothing)
{
    auto composer = makeComposer();
    type(*composer, "   ");
    // The line break puts a newline among the spaces, so the text counts as blank only if newlines
    // are trimmed too; the blank text is kept, not cleared.
    key(*composer, Qt::Key_Return, Qt::ShiftModifier);
    type(*composer, "  ");
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    key(*composer, Qt::Key_Return);
    EXPECT_TRUE(delegate.turns.isEmpty());
    EXPECT_EQ(composer->text(), QString("   \n  "));
}

TEST_F(ComposerSubmitTest, ReturnSendsTrimmedAndShiftReturnBreaksTheLine)
{
    auto composer = makeComposer();
    type(*composer, "  first");
    key(*composer, Qt::Key_Return, Qt::ShiftModifier);
    type(*composer, "second  ");
    EXPECT_TRUE(delegate.turns.isEmpty());
    EXPECT_EQ(composer->text(), QString("  first\nsecond  "));
    EXPECT_TRUE(composer->sendButton()->isEnabled());

    key(*composer, Qt::Key_Return);
    ASSERT_EQ(delegate.turns.size(), 1);
    // Only the ends are trimmed: "  first\nsecond  " goes out as "first\nsecond" with the break
    // inside it kept.
    EXPECT_EQ(delegate.turns[0].text, QString("first\nsecond"));
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_TRUE(composer->placeholderLabel()->isVisible());
    EXPECT_FALSE(composer->sendButton()->isEnabled());

    // The keypad's Enter sends too, also while a reply is awaited.
    composer->setWaitingForResponse(true);
    composer->updateSendButton();
    type(*composer, "more");
    key(*composer, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(delegate.turns.size(), 2);
    EXPECT_EQ(delegate.turns[1].text, QString("more"));
}

TEST_F(ComposerSubmitTest, AttachmentsAloneSendAnEmptyText)
{
    auto composer = makeComposer();
    composer->addFileAttachment(makePng("shot.png"));
    // Attaching a file may finish later than the call, so the list is read only after it has
    // settled.
    ASSERT_TRUE(attachmentsSettle(*composer));
    ASSERT_EQ(composer->attachments().size(), 1);
    EXPECT_TRUE(composer->sendButton()->isEnabled());

    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    ASSERT_EQ(delegate.turns.size(), 1);
    EXPECT_EQ(delegate.turns[0].text, QString());
    ASSERT_EQ(delegate.turns[0].attachments.size(), 1);
    EXPECT_EQ(delegate.turns[0].attachments[0].fileName, QString("shot.png"));
    EXPECT_TRUE(composer->attachments().isEmpty());
    EXPECT_TRUE(composer->attachmentStrip()->chips().isEmpty());
    EXPECT_EQ(composer->sizeHint().height(), ChatInputView::minHeight);
}

TEST_F(ComposerSubmitTest, ARefusedTurnStaysInTheComposer)
{
    auto composer = makeComposer();
    composer->addFileAttachment(makePng("shot.png"));
    ASSERT_TRUE(attachmentsSettle(*composer));
    type(*composer, "keep me");

    delegate.acceptsTurns = false;
    key(*composer, Qt::Key_Return);
    // The delegate records a turn even when it refuses it, so the count is 1 although nothing was
    // taken.
    EXPECT_EQ(delegate.turns.size(), 1);
    EXPECT_EQ(composer->text(), QString("keep me"));
    EXPECT_EQ(composer->attachments().size(), 1);

    // Without a delegate nobody can accept the turn, so the composer has to treat it like a
    // refusal and keep everything.
    composer->setDelegate(nullptr);
    key(*composer, Qt::Key_Return);
    EXPECT_EQ(composer->text(), QString("keep me"));
    EXPECT_EQ(composer->attachments().size(), 1);
}

TEST_F(ComposerSubmitTest, ALockedComposerIgnoresReturn)
{
    auto composer = makeComposer();
    type(*composer, "wait");
    composer->setDisabled(true, QString("Initializing agent..."));
    key(*composer, Qt::Key_Return);
    // Shift+Return would edit the text rather than send it, so this also checks that a locked
    // editor takes no line break.
    key(*composer, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(delegate.turns.isEmpty());
    EXPECT_EQ(composer->text(), QString("wait"));
}

TEST_F(ComposerSubmitTest, HeightFollowsTextAndAttachments)
{
    auto composer = makeComposer();
    type(*composer, "one line");
    EXPECT_EQ(composer->sizeHint().height(), 88);
    // sizeHint() is held between 88 and 400 while unclampedHeight() is the plain sum. With a
    // one-line sum of 50, for example, the strip would bring 86 and the hint would still be 88, so
    // growth is measured on the plain sum.
    const int oneLine = composer->unclampedHeight();

    composer->addFileAttachment(makePng("a.png"));
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(composer->unclampedHeight(), oneLine + 36);
    composer->addFileAttachment(makePng("b.png"));
    ASSERT_TRUE(attachmentsSettle(*composer));
    EXPECT_EQ(composer->unclampedHeight(), oneLine + 36); // once, not per attachment
    EXPECT_EQ(composer->attachmentStrip()->height(), 36);
    EXPECT_EQ(composer->sizeHint().height(), std::max(88, oneLine + 36));
    EXPECT_FALSE(composer->hasVerticalScroller());

    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("line %1").arg(i);
    composer->setText(lines.join(QLatin1Char('\n')));
    EXPECT_GT(composer->unclampedHeight(), 400);
    EXPECT_EQ(composer->sizeHint().height(), 400);
    EXPECT_TRUE(composer->hasVerticalScroller());

    // The attachments are still there; replacing the text alone brings the height back under the
    // limit, and the scroller has to go again.
    composer->setText(QStringLiteral("short"));
    EXPECT_FALSE(composer->hasVerticalScroller());
}

// Per block: the ranges carrying the indigo foreground.
QList<QPair<int, int>> tintedRanges(ChatInputView &composer)
{
    // Adjacent mentions read as one range.
    const QColor indigo = design::DesignColors::of(composer.textView()).indigo;
    QList<QPair<int, int>> ranges;
    // The tint is read from the layouts, where Qt keeps formats apart from the document's own, so
    // they change neither the text nor the undo history.
    for (QTextBlock b = composer.textView()->document()->begin(); b.isValid(); b = b.next()) {
        for (const QTextLayout::FormatRange &r : b.layout()->formats()) {
            if (r.format.foreground().color() == indigo) {
                EXPECT_EQ(r.format.background().color(), design::withAlpha(indigo, 0.12));
                // A format range starts relative to its block, so the block's position is added to
                // get a place in the whole document.
                ranges.append({ b.position() + r.start, r.length });
            }
        }
    }
    return ranges;
}

TEST_F(ComposerSubmitTest, TaskMentionsAreTintedWithoutUndoSteps)
{
    auto composer = makeComposer();
    composer->textView()->setUndoRedoEnabled(true);
    const int before = composer->textView()->document()->availableUndoSteps();
    composer->textView()->insertPlainText(QStringLiteral("see @task and @Task, then @task@task"));
    const int steps = composer->textView()->document()->availableUndoSteps() - before;
    // The first @task covers 4 to 8, giving { 4, 5 }. "@Task" at 14 is left out because case
    // counts, and the two joined mentions at 26 make one range of 10.
    EXPECT_EQ(tintedRanges(*composer), (QList<QPair<int, int>> { { 4, 5 }, { 26, 10 } }));
    // The tint is format only: one undo step for the insertion, none for the colours.
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(composer->text(), QString("see @task and @Task, then @task@task"));
    composer->textView()->undo();
    EXPECT_TRUE(composer->text().isEmpty());
}

} // namespace
