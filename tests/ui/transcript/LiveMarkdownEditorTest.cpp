/*
 * Checks an editor that shows Markdown source with its markers left in and styles it in place. A
 * MarkdownStyler, a child of the text view's document, puts the styles into the layout of each
 * line and not into the text, so styling adds no undo step and reports no edit. It styles the top
 * of a long text at once and the rest while the event loop is idle, so tests on long text wait for
 * it before they look at the end. The last tests cover the column width, the read-only preview and
 * the exact characters of a text.
 */
#include "TranscriptTestSupport.h"

#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownStyler.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

using namespace corvane;
using namespace corvane::transcript;

namespace {

class LiveMarkdownEditorTest : public test::TranscriptTest
{
protected:
    void SetUp() override
    {
        // The base class prepares first and cleans up last, so the editor exists only while that
        // environment is in place.
        TranscriptTest::SetUp();
        editor = std::make_unique<LiveMarkdownEditor>();
        editor->resize(600, 400);
        editor->show();
        // Lets the events from showing and resizing arrive, so that tests start with a settled
        // layout.
        test::processEvents(5);
    }
    void TearDown() override
    {
        editor.reset();
        TranscriptTest::TearDown();
    }

    // The styled format at a position of the text.
    QTextCharFormat formatAt(int position) const
    {
        // Styles are read from the layout of the line, where positions count from the start of
        // that line. The cursor's own character format would not show them.
        const QTextBlock block = editor->textView()->document()->findBlock(position);
        const int offset = position - block.position();
        const auto formats = block.layout()->formats();
        for (const auto &range : formats) {
            // The end of a range is exclusive: a range starting at 0 with length 2 covers
            // positions 0 and 1.
            if (offset >= range.start && offset < range.start + range.length)
                return range.format;
        }
        // A position without a style gives an empty format, which is how text not yet reached by
        // the styler looks.
        return {};
    }
    int pixelSizeAt(int position) const { return formatAt(position).font().pixelSize(); }
    QColor colorAt(int position) const { return formatAt(position).foreground().color(); }
    // Made anew at each call from the current size and palette. A copy kept from before a change
    // of either would hold the old fonts and colours.
    MarkdownSourceStyle style() const
    {
        return MarkdownSourceStyle::make(editor->baseFontSize(), editor->textView()->palette());
    }

    MarkdownStyler *styler() const
    {
        return editor->textView()->document()->findChild<MarkdownStyler *>(QString(),
                                                                           Qt::FindDirectChildrenOnly);
    }
    bool waitForStyling() const
    {
        // Runs the event loop while waiting, which the idle styling needs to get on. It returns
        // false after ten seconds, so callers assert on the result.
        return QTest::qWaitFor([this] { return !styler()->isStylingPending(); }, 10000);
    }
    // A heading, then more list lines than are styled at once, then a second-level heading.
    static QString longText()
    {
        QString text = QStringLiteral("# Head\n");
        // Ten times as many lines as are styled at once, so the closing heading is certain to be
        // left for later.
        for (int i = 0; i < MarkdownStyler::kEagerBlocks * 10; ++i)
            text += QStringLiteral("- item %1 with **bold** and `code`\n").arg(i);
        return text + QStringLiteral("## Tail");
    }

    std::unique_ptr<LiveMarkdownEditor> editor;
};

TEST_F(LiveMarkdownEditorTest, SourceKeepsItsMarkersAndTakesTheirStyles)
{
    const MarkdownSourceStyle s = style();
    // One line per case: the text, a position and what it should look like there.
    const QString text
        = QStringLiteral("# Title\n#### Deep\n**bold** *it* `code`\n**\n1. item\n- dash\n* star\n"
                         "\u2022 dot\n```\nin code\n```\nafter\n```\nopen fence");
    editor->setText(text);
    EXPECT_EQ(editor->textView()->toPlainText(), text);
    // Finds the first occurrence, so each needle carries enough of its surroundings to be the
    // right one: "bold**" lands on the word behind the opening stars, and "bold** " with an offset
    // of 4 on the first closing star.
    const auto at = [&](const char *needle, int offset = 0) {
        return int(text.indexOf(QString::fromUtf8(needle))) + offset;
    };

    // A first-level heading is 4 pixels larger than the body, and a fourth-level one looks like
    // the body. The blank after the signs is dimmed along with them.
    EXPECT_EQ(pixelSizeAt(at("Title")), s.body.pixelSize() + 4);
    EXPECT_EQ(formatAt(at("Title")).font().weight(), QFont::Bold);
    EXPECT_EQ(colorAt(at("# Title")), s.marker);
    EXPECT_EQ(colorAt(at("# Title", 1)), s.marker);
    EXPECT_EQ(colorAt(at("Title")), s.text);
    EXPECT_EQ(formatAt(at("Deep")).font(), s.body);

    // Markers take the font of what they enclose and differ from it in colour alone.
    EXPECT_EQ(formatAt(at("**bold**")).font(), s.bold);
    EXPECT_EQ(colorAt(at("**bold**")), s.marker);
    EXPECT_EQ(formatAt(at("bold**")).font(), s.bold);
    EXPECT_EQ(colorAt(at("bold**")), s.text);
    EXPECT_EQ(colorAt(at("bold** ", 4)), s.marker);
    EXPECT_TRUE(formatAt(at("*it*")).font().italic());
    EXPECT_EQ(colorAt(at("*it*")), s.marker);
    EXPECT_EQ(colorAt(at("it*")), s.text);
    EXPECT_EQ(formatAt(at("`code`")).font(), s.code);
    EXPECT_EQ(colorAt(at("`code`")), s.marker);
    EXPECT_EQ(colorAt(at("code`")), s.text);
    // A pair of stars alone on its line encloses nothing and stays ordinary text.
    EXPECT_EQ(formatAt(at("**\n1.")).font(), s.body);
    EXPECT_EQ(colorAt(at("**\n1.")), s.text);

    EXPECT_EQ(colorAt(at("1. item", 2)), s.marker);
    // The marker of a list item includes the blank after it, so the item's text starts at offset 3
    // of "1. item".
    EXPECT_EQ(colorAt(at("1. item", 3)), s.text);
    EXPECT_EQ(colorAt(at("- dash", 1)), s.marker);
    EXPECT_EQ(colorAt(at("* star", 1)), s.marker);
    // A typed bullet character is not Markdown and is not dimmed.
    EXPECT_EQ(colorAt(at("\u2022 dot")), s.text);

    // Fences are dimmed code without background; the lines between have the faint background.
    const int fence = at("```\nin code");
    EXPECT_EQ(formatAt(fence).font(), s.code);
    EXPECT_EQ(colorAt(fence), s.marker);
    EXPECT_EQ(formatAt(fence).background().style(), Qt::NoBrush);
    EXPECT_EQ(formatAt(at("in code")).font(), s.code);
    EXPECT_EQ(formatAt(at("in code")).background().color(), s.codeBackground);
    EXPECT_EQ(formatAt(at("after")).font(), s.body);
    // A fence never closed styles every following line as code.
    EXPECT_EQ(formatAt(at("open fence")).font(), s.code);
}

TEST_F(LiveMarkdownEditorTest, OutsideTextRestylesWithoutEchoAndTypingEmitsOnce)
{
    QSignalSpy edits(editor.get(), &LiveMarkdownEditor::textChanged);
    editor->setText(QStringLiteral("# A\nplain"));
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(pixelSizeAt(2), style().body.pixelSize() + 4);
    // An undo here would take the user back to a text that was replaced from outside.
    EXPECT_FALSE(editor->textView()->document()->isUndoAvailable());

    QTextCursor cursor = editor->textView()->textCursor();
    cursor.setPosition(3);
    // textCursor() gives a copy, so moving it has no effect on the view until it is set again.
    editor->textView()->setTextCursor(cursor);
    QTest::keyClick(editor->textView(), Qt::Key_B);
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).toString(), QStringLiteral("# Ab\nplain"));
    EXPECT_EQ(editor->text(), QStringLiteral("# Ab\nplain"));
    EXPECT_EQ(editor->textView()->textCursor().position(), 4);
    EXPECT_EQ(pixelSizeAt(3), style().body.pixelSize() + 4);
    // The styling added no undo step of its own.
    EXPECT_EQ(editor->textView()->document()->availableUndoSteps(), 1);

    // Typing a heading marker restyles the line.
    cursor.setPosition(int(editor->text().indexOf(QLatin1String("plain"))));
    editor->textView()->setTextCursor(cursor);
    QTest::keyClicks(editor->textView(), QStringLiteral("## "));
    // Three keys give three more signals, one for each. The line becomes a second-level heading, 2
    // pixels larger than the body.
    EXPECT_EQ(edits.count(), 4);
    EXPECT_EQ(pixelSizeAt(int(editor->text().indexOf(QLatin1String("plain")))), style().body.pixelSize() + 2);

    // Setting the same text again changes nothing.
    editor->setText(editor->text());
    EXPECT_EQ(edits.count(), 4);
    // The cursor still stands at 8, behind the typed "## ". Replacing the text would have moved
    // it.
    EXPECT_EQ(editor->textView()->textCursor().position(),
              int(editor->text().indexOf(QLatin1String("plain"))));
}

TEST_F(LiveMarkdownEditorTest, RestylingKeepsTheSelection)
{
    editor->setText(QStringLiteral("some **text** here"));
    QTextCursor cursor = editor->textView()->textCursor();
    cursor.setPosition(2);
    // The selection starts in a word and ends inside the bold text, so it crosses the marker "**"
    // whose format changes.
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    editor->textView()->setTextCursor(cursor);

    editor->setBaseFontSize(20);
    design::DesignScale::shared().setTextSizeScale(1.25);
    useDarkAppearance(true);
    editor->textView()->setPalette(design::darkPalette());
    test::processEvents(5);

    const QTextCursor after = editor->textView()->textCursor();
    // Anchor and position are compared one by one, because a selection turned round would cover
    // the same text.
    EXPECT_EQ(after.anchor(), 2);
    EXPECT_EQ(after.position(), 9);
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("some **text** here"));
    // The base size of 20 times the scale of 1.25.
    EXPECT_EQ(pixelSizeAt(0), 25);
    EXPECT_EQ(colorAt(0), design::DesignColors::resolve(design::darkPalette()).primary);
    EXPECT_FALSE(editor->textView()->document()->isUndoAvailable());
}

TEST_F(LiveMarkdownEditorTest, LongTextIsStyledFromTheTopAndTheRestWhileIdle)
{
    const QString text = longText();
    const int tail = int(text.indexOf(QLatin1String("Tail")));
    editor->setText(text);
    // The first screenful is styled at once, the end of the text later.
    EXPECT_EQ(pixelSizeAt(2), style().body.pixelSize() + 4);
    EXPECT_EQ(colorAt(int(text.indexOf(QLatin1String("- item 1 ")))), style().marker);
    // Checked before any event is processed, since the idle styling would otherwise have moved on.
    EXPECT_TRUE(styler()->isStylingPending());
    EXPECT_NE(pixelSizeAt(tail), style().body.pixelSize() + 2);

    ASSERT_TRUE(waitForStyling());
    EXPECT_EQ(pixelSizeAt(tail), style().body.pixelSize() + 2);
    EXPECT_EQ(formatAt(int(text.lastIndexOf(QLatin1String("code")))).font(), style().code);
    EXPECT_FALSE(editor->textView()->document()->isUndoAvailable());
}

TEST_F(LiveMarkdownEditorTest, EditsRestyleOnlyWhatTheyChangeUntilAFenceMovesTheRest)
{
    editor->setText(longText());
    ASSERT_TRUE(waitForStyling());
    // Looked up at each use, because the edits below shift the end of the text.
    const auto tail = [&] { return int(editor->text().indexOf(QLatin1String("Tail"))); };

    // Typing inside a line leaves the lines after it as they are.
    QTextCursor cursor(editor->textView()->document());
    cursor.setPosition(int(editor->text().indexOf(QLatin1String("item 3 "))));
    cursor.insertText(QStringLiteral("**new** "));
    // The line is restyled within the edit. It leaves the following lines outside a fence as
    // before, so nothing is queued for them.
    EXPECT_FALSE(styler()->isStylingPending());
    EXPECT_EQ(formatAt(int(editor->text().indexOf(QLatin1String("new")))).font(), style().bold);
    EXPECT_EQ(pixelSizeAt(tail()), style().body.pixelSize() + 2);

    // Opening a fence near the top makes every later line code, in time; closing it undoes that.
    cursor.setPosition(int(editor->text().indexOf(QLatin1String("- item 5 "))));
    cursor.insertText(QStringLiteral("```\n"));
    // Every line after the fence changes from text to code, which is too much to do at once, so
    // the rest is left to the idle styling.
    ASSERT_TRUE(waitForStyling());
    EXPECT_EQ(formatAt(tail()).font(), style().code);
    EXPECT_EQ(formatAt(tail()).background().color(), style().codeBackground);
    cursor.movePosition(QTextCursor::StartOfBlock);
    // The cursor stands at the start of the line behind the fence. Four characters back are its
    // three backticks and the line break, so removing them restores the earlier text.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 4);
    cursor.removeSelectedText();
    ASSERT_TRUE(waitForStyling());
    EXPECT_EQ(pixelSizeAt(tail()), style().body.pixelSize() + 2);
    EXPECT_EQ(formatAt(tail()).background().style(), Qt::NoBrush);
}

TEST_F(LiveMarkdownEditorTest, ScrollingAheadOfTheIdleStylingStylesWhatIsShown)
{
    const QString text = longText();
    editor->setText(text);
    ASSERT_TRUE(styler()->isStylingPending());
    // No event is processed between this jump and the check, so the styling has to happen as part
    // of the scrolling and cannot be the idle work.
    editor->textView()->moveCursor(QTextCursor::End);
    editor->textView()->ensureCursorVisible();
    EXPECT_EQ(pixelSizeAt(int(text.indexOf(QLatin1String("Tail")))), style().body.pixelSize() + 2);
}

TEST_F(LiveMarkdownEditorTest, ContentColumnIsCentredWithinItsLimit)
{
    MarkdownTextView *view = editor->textView();
    editor->setContentInsets(QSizeF(20, 12));
    EXPECT_EQ(view->contentInsets(), QSizeF(20, 12));
    editor->setMaxContentWidth(700);

    // The space beside the column is halved: (1000 - 700) / 2 = 150 and (1004 - 700) / 2 = 152. At
    // 720 that would be 10, but the inset does not go below 16. At 1001 it would be 150.5, and the
    // inset stays at 150. The rows run in order on one editor, and the last one sets up the check
    // after the loop.
    const struct {
        int width;
        qreal inset;
    } table[] = { { 1000, 150 }, { 720, 16 }, { 1000, 150 }, { 1001, 150 }, { 1004, 152 } };
    for (const auto &row : table) {
        editor->resize(row.width, 400);
        test::processEvents(5);
        EXPECT_EQ(view->horizontalInset(), row.inset) << row.width;
        // The viewport sits on whole pixels, so the inset is rounded for it, while the 12 above it
        // come from the content insets.
        EXPECT_EQ(view->viewport()->geometry().x(), int(std::lround(row.inset))) << row.width;
        EXPECT_EQ(view->viewport()->geometry().y(), 12);
    }

    editor->setMaxContentWidth(std::nullopt);
    editor->resize(500, 400);
    test::processEvents(5);
    // Without a limit the column is no longer centred, and the inset keeps the 152 of the last
    // row, even at half the width.
    EXPECT_EQ(view->horizontalInset(), 152);
}

TEST_F(LiveMarkdownEditorTest, ReadOnlyPreviewUsesTheSmallerBase)
{
    // The caller owns the editor that is returned, so it is held in a smart pointer.
    std::unique_ptr<LiveMarkdownEditor> preview(
        LiveMarkdownEditor::makeReadOnly(QStringLiteral("# Skill\nbody")));
    EXPECT_TRUE(preview->isReadOnly());
    EXPECT_EQ(preview->baseFontSize(), 12);
    EXPECT_EQ(preview->text(), QStringLiteral("# Skill\nbody"));
    const QTextBlock heading = preview->textView()->document()->firstBlock();
    // The last range of the line is the title behind its marker: 12 + 4 = 16. The styles are there
    // before the preview is shown.
    EXPECT_EQ(heading.layout()->formats().constLast().format.font().pixelSize(), 16);

    QSignalSpy edits(preview.get(), &LiveMarkdownEditor::textChanged);
    preview->show();
    QTest::keyClick(preview->textView(), Qt::Key_X);
    // The key is ignored altogether: no signal, and the text below is unchanged.
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(preview->textView()->toPlainText(), QStringLiteral("# Skill\nbody"));
}

// Texts a skill body or memory file may hold: shown as they are, no edit reported for them, and
// one typed character changes nothing else.
TEST_F(LiveMarkdownEditorTest, ATextKeepsItsOwnCharactersAndLineEndings)
{
    struct Case {
        const char *name;
        QString text;
        QString afterTyping; // "x" typed at the start
    };
    const QString nbsp = QString(QChar(0x00A0));
    const QString lineSeparator = QString(QChar(0x2028));
    // A QTextDocument turns such characters into plain blanks and line breaks when it gives back
    // its text. The editor therefore has to keep track of the original ones, and of the kind of
    // line ending, to return what it was given.
    const Case cases[] = {
        { "no-break space", "# Skill\nuse" + nbsp + "this\n", "x# Skill\nuse" + nbsp + "this\n" },
        { "CRLF", "# Skill\r\n\r\n- one\r\n", "x# Skill\r\n\r\n- one\r\n" },
        { "lone CR", "a\rb\r", "xa\rb\r" },
        { "line separator", "a" + lineSeparator + "b", "xa" + lineSeparator + "b" },
        { "no final newline", "**bold**\r\nend", "x**bold**\r\nend" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case starts its count at zero, so edits of the case before do not add
        // to it.
        QSignalSpy edits(editor.get(), &LiveMarkdownEditor::textChanged);
        editor->setText(c.text);
        test::processEvents(5);
        EXPECT_EQ(editor->text(), c.text);
        EXPECT_EQ(edits.count(), 0) << "showing a text is no edit";
        editor->textView()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(editor->textView(), "x");
        // Compared through the editor's text() and not the view's toPlainText(), which would
        // return the converted characters.
        EXPECT_EQ(editor->text(), c.afterTyping);
        ASSERT_EQ(edits.count(), 1);
        // The signal carries the whole text with its original characters, so a receiver that saves
        // it alters nothing but the typed letter.
        EXPECT_EQ(edits[0][0].toString(), c.afterTyping);
    }
}

} // namespace
