// Every text editor of the app takes a line of 500,000 characters (pasted with Ctrl+V, dropped, or
// set from an outside change) without laying the line out whole at each key: the keys typed into it
// cost the main thread little, and the text read back, copied and undone is exactly what the user
// made, no line break added.

#include "MainThreadWatch.h"
#include "TestSupport.h"

#include "ui/design/InsetlessTextEditor.h"
#include "ui/foundation/IncrementalBlockStyler.h"
#include "ui/foundation/LongLineBlocks.h"
#include "ui/foundation/LongLineReveal.h"
#include "ui/sourcecontrol/CommitTextInputView.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MarkdownStyler.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <ctime>
#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

double mainThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Words with spaces, as a pasted paragraph, and no markdown marker.
QString longLine(int length)
{
    QString line;
    line.reserve(length + 16);
    static const char *const words[] = { "lorem ", "ipsum ", "dolor ", "sit ", "amet, ", "consectetur " };
    for (int i = 0; line.size() < length; ++i)
        line += QLatin1String(words[i % 6]);
    line.truncate(length);
    return line;
}

enum class Kind { Markdown, CommitMessage, Description };
enum class Road { Paste, Drop, InputMethod, Insertion, OutsideChange };

// One editor as its pages hold it: the widget keys go to, the text it hands on, and its setter for
// a text changed elsewhere.
struct Editor {
    std::unique_ptr<QWidget> holder;
    QAbstractScrollArea *view = nullptr;
    std::function<QString()> text;
    std::function<void(const QString &)> setText;
};

Editor makeEditor(Kind kind)
{
    Editor editor;
    switch (kind) {
    case Kind::Markdown: {
        auto *markdown = new transcript::LiveMarkdownEditor;
        markdown->setMaxContentWidth(640);
        markdown->setContentInsets(QSizeF(16, 32));
        editor.holder.reset(markdown);
        editor.view = markdown->textView();
        editor.text = [markdown] { return markdown->text(); };
        editor.setText = [markdown](const QString &text) { markdown->setText(text); };
        break;
    }
    case Kind::CommitMessage: {
        auto *commit = new CommitTextInputView(QStringLiteral("Message"), QApplication::font(), 40, 200);
        editor.holder.reset(commit);
        editor.view = commit;
        editor.text = [commit] { return commit->text(); };
        editor.setText = [commit](const QString &text) { commit->setText(text); };
        break;
    }
    case Kind::Description: {
        auto *description = new design::InsetlessTextEditor;
        editor.holder.reset(description);
        editor.view = description;
        editor.text = [description] { return description->boundText(); };
        editor.setText = [description](const QString &text) { description->setBoundText(text); };
        break;
    }
    }
    editor.holder->resize(700, 400);
    editor.holder->show();
    return editor;
}

// The editor on screen holding `text`, with the keyboard focus, as a user finds it before typing.
::testing::AssertionResult focusHolding(Editor &editor, const QString &text)
{
    if (!QTest::qWaitForWindowExposed(editor.holder.get()))
        return ::testing::AssertionFailure() << "the editor never showed";
    editor.setText(text);
    editor.view->setFocus();
    if (!waitUntil([&] { return editor.view->hasFocus(); }))
        return ::testing::AssertionFailure() << "the editor never took the focus";
    return ::testing::AssertionSuccess();
}

void placeCaret(QAbstractScrollArea *view, int position)
{
    if (auto *rich = qobject_cast<QTextEdit *>(view)) {
        QTextCursor cursor = rich->textCursor();
        cursor.setPosition(position);
        rich->setTextCursor(cursor);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(view)) {
        QTextCursor cursor = plain->textCursor();
        cursor.setPosition(position);
        plain->setTextCursor(cursor);
    }
}

QTextDocument *documentOf(QAbstractScrollArea *view)
{
    if (auto *rich = qobject_cast<QTextEdit *>(view))
        return rich->document();
    return static_cast<QPlainTextEdit *>(view)->document();
}

QRect caretRect(QAbstractScrollArea *view)
{
    if (auto *rich = qobject_cast<QTextEdit *>(view))
        return rich->cursorRect();
    return static_cast<QPlainTextEdit *>(view)->cursorRect();
}

// Runs what the key posted, lays out the caret's block and paints, as the window does before the
// next key (a large document's layout may otherwise wait for a later turn).
// Brings `line` in at the view's caret by the road a user takes; an insertion by a cursor goes only
// to a rich text view, the markdown editor's.
void bringIn(QAbstractScrollArea *view, Road road, const QString &line)
{
    switch (road) {
    case Road::Paste:
        QApplication::clipboard()->setText(line);
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        break;
    case Road::Drop: {
        const QPoint at = caretRect(view).center();
        QMimeData data;
        data.setText(line);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &drop);
        break;
    }
    case Road::InputMethod: {
        QInputMethodEvent commit;
        commit.setCommitString(line);
        QCoreApplication::sendEvent(view, &commit);
        break;
    }
    case Road::Insertion: {
        // As a tool that inserts text at the caret does, in one insertion.
        QTextCursor caret = static_cast<QTextEdit *>(view)->textCursor();
        caret.insertText(line);
        break;
    }
    case Road::OutsideChange:
        break;
    }
}

void settle(QWidget *window, QAbstractScrollArea *view)
{
    QCoreApplication::processEvents();
    QTextDocument *document = documentOf(view);
    const int caret = qobject_cast<QTextEdit *>(view)
        ? static_cast<QTextEdit *>(view)->textCursor().position()
        : static_cast<QPlainTextEdit *>(view)->textCursor().position();
    document->documentLayout()->blockBoundingRect(document->findBlock(caret));
    window->repaint();
    QCoreApplication::processEvents();
}

// Whether every block of the view's text is shown: a long line's pieces come in over a few turns.
bool allShown(QAbstractScrollArea *view)
{
    const QTextDocument *document = documentOf(view);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            return false;
    }
    return true;
}

class LongLineEditorsTest : public CorvaneTest
{
};

TEST_F(LongLineEditorsTest, ALongLineTakenAnyWayCostsLittleAKeyAndKeepsEveryCharacter)
{
    const QString line = longLine(500'000);
    const QString before = QStringLiteral("# Notes\ntail");
    const QString typed = QStringLiteral("0123456789");
    struct Case {
        const char *title;
        Kind kind;
        Road road;
    };
    const Case cases[] = {
        { "markdown editor, Ctrl+V", Kind::Markdown, Road::Paste },
        { "markdown editor, a drop", Kind::Markdown, Road::Drop },
        { "markdown editor, an input method's commit", Kind::Markdown, Road::InputMethod },
        { "markdown editor, one insertion of text", Kind::Markdown, Road::Insertion },
        { "markdown editor, an outside change", Kind::Markdown, Road::OutsideChange },
        { "commit message, Ctrl+V", Kind::CommitMessage, Road::Paste },
        { "commit message, a drop", Kind::CommitMessage, Road::Drop },
        { "commit message, an outside change", Kind::CommitMessage, Road::OutsideChange },
        { "description, Ctrl+V", Kind::Description, Road::Paste },
        { "description, a drop", Kind::Description, Road::Drop },
        { "description, an input method's commit", Kind::Description, Road::InputMethod },
        { "description, an outside change", Kind::Description, Road::OutsideChange },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Editor editor = makeEditor(c.kind);
        QAbstractScrollArea *view = editor.view;
        ASSERT_TRUE(focusHolding(editor, before));
        // The caret at the start of the second line: the long line goes in before "tail".
        const int lineStart = int(before.indexOf(QLatin1Char('\n'))) + 1;
        placeCaret(view, lineStart);

        QString expected = before.left(lineStart) + line + before.mid(lineStart);
        if (c.road == Road::OutsideChange) {
            editor.setText(expected);
            // The caret down to the start of the long line.
            QTest::keyClick(view, Qt::Key_Down);
        } else {
            bringIn(view, c.road, line);
        }
        const int typedAt = lineStart + (c.road == Road::OutsideChange ? 0 : int(line.size()));
        ASSERT_EQ(editor.text(), expected);
        settle(editor.holder.get(), view);
        ASSERT_TRUE(waitUntil([&] { return allShown(view); }));

        // Typed into the long line, one key and its paint at a time.
        const double start = mainThreadCpuMs();
        for (const QChar key : typed) {
            QTest::keyClick(view, key.toLatin1());
            settle(editor.holder.get(), view);
        }
        QTest::keyClick(view, Qt::Key_Backspace);
        settle(editor.holder.get(), view);
        const double spent = mainThreadCpuMs() - start;
        const QString edited = expected.left(typedAt) + typed.chopped(1) + expected.mid(typedAt);
        EXPECT_EQ(editor.text(), edited);
        // Laid out whole, a line of this length costs tens of milliseconds a key, hundreds once styled.
        EXPECT_LT(spent, MainThreadWatch::allowed(300))
            << "eleven keys took " << spent << " ms of the main thread";

        // Everything copied is the text as it is, the long line in one piece.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), edited);

        // Ctrl+Z takes the keys back, then the paste, drop, commit or insertion in one step; an
        // outside change is no edit to undo.
        for (int i = 0; i < 12 && editor.text() != expected; ++i)
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor.text(), expected);
        if (c.road != Road::OutsideChange) {
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(editor.text(), before);
        }
    }
}

// A long line comes into the markdown editor over a few turns, the pieces about the caret first:
// keys typed before the rest is shown land at the caret, the view stays on the caret as the pieces
// above it appear, and one Ctrl+Z after the keys' takes the whole insertion back.
TEST_F(LongLineEditorsTest, KeysTypedWhileALongLineIsShownLandAtTheCaret)
{
    const QString line = longLine(500'000);
    const QString before = QStringLiteral("# Notes\ntail");
    const int lineStart = int(before.indexOf(QLatin1Char('\n'))) + 1;
    const QString expected = before.left(lineStart) + line + before.mid(lineStart);
    const QString typed = QStringLiteral("xyz");
    const int lineEnd = lineStart + int(line.size());
    const QString edited = expected.left(lineEnd) + typed + expected.mid(lineEnd);
    for (const Road road : { Road::Paste, Road::Drop, Road::InputMethod, Road::Insertion }) {
        SCOPED_TRACE(int(road));
        Editor editor = makeEditor(Kind::Markdown);
        auto *view = static_cast<QTextEdit *>(editor.view);
        ASSERT_TRUE(focusHolding(editor, before));
        placeCaret(view, lineStart);
        bringIn(view, road, line);
        if (road == Road::Insertion) {
            // Made again in pieces on the next turn.
            const QTextDocument *document = view->document();
            ASSERT_TRUE(waitUntil([&] { return ui::LongLineBlocks::continuesLine(document->lastBlock()); }));
        }
        ASSERT_FALSE(allShown(view)) << "the whole line was laid out with its insertion";
        // The caret's own piece is laid out, and on screen where the caret was taken there.
        ASSERT_TRUE(view->textCursor().block().isVisible());
        if (road != Road::Insertion) {
            EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()));
        }

        QTest::keyClicks(view, typed);
        EXPECT_EQ(editor.text(), edited);
        const int caret = view->textCursor().position();
        const int top = view->cursorForPosition(QPoint(0, 0)).position();
        const int caretY = view->cursorRect().y();
        ASSERT_FALSE(allShown(view));
        ASSERT_TRUE(waitUntil([&] { return allShown(view); }));
        EXPECT_EQ(editor.text(), edited);
        EXPECT_EQ(view->textCursor().position(), caret);
        // The pieces came in above the text the view shows, which stays where it was.
        EXPECT_EQ(view->cursorForPosition(QPoint(0, 0)).position(), top);
        EXPECT_EQ(view->cursorRect().y(), caretY);

        for (int i = 0; i < 4 && editor.text() != expected; ++i)
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor.text(), expected);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor.text(), before);
    }
}

// While a long line's pieces come in, the view is asked for a layout pass only when a slice of them
// shows: pieces still waiting, styled ahead of their slice, cost no layout and no paint, and the
// line is laid out in as many passes as it has slices. Pasted at the end of the text and
// again at the end of the grown text, at a caret the view follows (the slices come in above it).
TEST_F(LongLineEditorsTest, ALongLinesPiecesAskForALayoutOnlyAsTheyShow)
{
    const QString line = longLine(500'000);
    Editor editor = makeEditor(Kind::Markdown);
    auto *view = static_cast<QTextEdit *>(editor.view);
    ASSERT_TRUE(focusHolding(editor, QStringLiteral("# Notes\n")));
    QTextDocument *document = view->document();
    const auto shownCharacters = [document] {
        int shown = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            shown += block.isVisible() ? block.length() : 0;
        return shown;
    };
    // Each layout pass of the view, with the characters shown when it ran.
    QVector<int> passes;
    QObject::connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, view,
                     [&] { passes.append(shownCharacters()); });
    QApplication::clipboard()->setText(line);
    for (const char *paste : { "pasted once", "pasted again into the grown text" }) {
        SCOPED_TRACE(paste);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        ASSERT_FALSE(allShown(view)) << "the whole line was laid out with the paste";
        passes.clear();
        ASSERT_TRUE(waitUntil([&] { return allShown(view); }));
        // The styling still to do after the last slice is done too.
        auto *styler = document->findChild<ui::IncrementalBlockStyler *>();
        ASSERT_TRUE(styler);
        ASSERT_TRUE(waitUntil([&] { return !styler->isStylingPending(); }));
        QCoreApplication::processEvents();

        // One pass may show nothing new: the screenful the paste showed, laid out before the
        // styling coming down from the top reached it, is laid out again once styled.
        int repeated = 0;
        for (int i = 1; i < passes.size(); ++i)
            repeated += passes[i] <= passes[i - 1] ? 1 : 0;
        EXPECT_LE(repeated, 1) << passes.size() << " layout passes while " << line.size()
                               << " characters came in; " << repeated << " of them showed nothing new";
        const int slices = int(line.size()) / ui::LongLineReveal::kSliceChars + 1;
        EXPECT_LE(passes.size(), slices + 1);
    }
    EXPECT_EQ(editor.text(), QStringLiteral("# Notes\n") + line + line);
}

// Ctrl+Z right after a long line came in, before its pieces are all shown, takes it back in one
// step; Ctrl+Shift+Z brings it back, its pieces again shown over a few turns, and the text copies
// whole meanwhile.
TEST_F(LongLineEditorsTest, ALongLineUndoneWhileItIsShownGoesInOneStep)
{
    const QString line = longLine(500'000);
    const QString before = QStringLiteral("# Notes\ntail");
    const int lineStart = int(before.indexOf(QLatin1Char('\n'))) + 1;
    Editor editor = makeEditor(Kind::Markdown);
    auto *view = static_cast<QTextEdit *>(editor.view);
    ASSERT_TRUE(focusHolding(editor, before));
    placeCaret(view, lineStart);
    QApplication::clipboard()->setText(line);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_FALSE(allShown(view));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), before);
    ASSERT_TRUE(waitUntil([&] { return allShown(view); }));

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    const QString expected = before.left(lineStart) + line + before.mid(lineStart);
    EXPECT_EQ(editor.text(), expected);
    EXPECT_FALSE(allShown(view)) << "the line came back laid out whole";
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    ASSERT_TRUE(waitUntil([&] { return allShown(view); }));
    EXPECT_EQ(editor.text(), expected);
}

// Where the long line's pieces meet, the keys act on the text: Backspace and Delete remove a
// character, Return starts a new line, and typing a line past the length that is cut keeps it one
// line.
TEST_F(LongLineEditorsTest, KeysWhereALongLinesPiecesMeetEditTheTextAsTyped)
{
    const int length = ui::LongLineBlocks::kLongLineChars + 10;
    const QString line = QString(length, QLatin1Char('x'));
    for (const Kind kind : { Kind::Markdown, Kind::CommitMessage, Kind::Description }) {
        SCOPED_TRACE(int(kind));
        Editor editor = makeEditor(kind);
        QAbstractScrollArea *view = editor.view;
        ASSERT_TRUE(focusHolding(editor, line));
        const QTextDocument *document = documentOf(view);
        const QTextBlock second = document->firstBlock().next();
        ASSERT_TRUE(ui::LongLineBlocks::continuesLine(second)) << "the line is held in one piece";
        const int meet = second.position();
        const int cut = second.position() - 1; // the text offset where the pieces meet

        placeCaret(view, meet);
        QTest::keyClick(view, Qt::Key_Backspace);
        QString expected = line;
        expected.remove(cut - 1, 1);
        EXPECT_EQ(editor.text(), expected);

        placeCaret(view, document->firstBlock().next().position() - 1);
        QTest::keyClick(view, Qt::Key_Delete);
        expected.remove(cut - 1, 1);
        EXPECT_EQ(editor.text(), expected);

        // Return inside a later piece: two lines, the second no longer part of the first.
        const QTextBlock third = document->firstBlock().next();
        placeCaret(view, third.position() + 3);
        QTest::keyClick(view, Qt::Key_Return);
        const int breakAt = (third.position() - 1) + 3;
        expected.insert(breakAt, QLatin1Char('\n'));
        EXPECT_EQ(editor.text(), expected);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        expected.remove(breakAt, 1);
        EXPECT_EQ(editor.text(), expected);
    }
}

// A line typed past the length that is cut stays one line and keeps every key.
TEST_F(LongLineEditorsTest, ALineTypedPastTheCutStaysOneLine)
{
    const QString start = QString(ui::LongLineBlocks::kLongLineChars - 2, QLatin1Char('y'));
    for (const Kind kind : { Kind::Markdown, Kind::CommitMessage, Kind::Description }) {
        SCOPED_TRACE(int(kind));
        Editor editor = makeEditor(kind);
        QAbstractScrollArea *view = editor.view;
        ASSERT_TRUE(focusHolding(editor, start + QStringLiteral("\nend")));
        placeCaret(view, int(start.size()));
        QTest::keyClicks(view, QStringLiteral("abcdef"));
        const QTextDocument *document = documentOf(view);
        EXPECT_TRUE(ui::LongLineBlocks::continuesLine(document->firstBlock().next()));
        EXPECT_EQ(editor.text(), start + QStringLiteral("abcdef\nend"));
        QTest::keyClicks(view, QStringLiteral("gh"));
        EXPECT_EQ(editor.text(), start + QStringLiteral("abcdefgh\nend"));
    }
}

// A long line pasted into a markdown editor, its column centred or not, is laid out at the width it
// keeps: the scroll bar it brings narrows the text before the line is in, not after, and stays
// while its pieces come in, which would otherwise lay them out a second time.
TEST_F(LongLineEditorsTest, ALongPasteIsLaidOutAtTheWidthItKeeps)
{
    const QString line = longLine(100'000);
    for (const bool centred : { true, false }) {
        SCOPED_TRACE(centred ? "centred column" : "full width");
        transcript::LiveMarkdownEditor editor;
        editor.setMaxContentWidth(centred ? std::optional<qreal>(400) : std::nullopt);
        editor.setContentInsets(QSizeF(16, 32));
        editor.setText(QStringLiteral("# Notes\n"));
        editor.resize(700, 400);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        transcript::MarkdownTextView *view = editor.textView();
        view->setFocus();
        placeCaret(view, int(view->document()->characterCount()) - 1);
        QCoreApplication::processEvents();

        // The widths the text is laid out at once the line is in the document.
        QVector<qreal> widths;
        bool lineIn = false;
        QObject::connect(view->document(), &QTextDocument::contentsChange, view,
                         [&](int, int, int added) { lineIn = lineIn || added >= line.size(); });
        QObject::connect(view->document()->documentLayout(), &QAbstractTextDocumentLayout::update, view, [&] {
            if (lineIn && (widths.isEmpty() || widths.last() != view->document()->pageSize().width()))
                widths.append(view->document()->pageSize().width());
        });
        QApplication::clipboard()->setText(line);
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        settle(&editor, view);
        // Its pieces come in over a few turns, all at the one width.
        ASSERT_TRUE(waitUntil([&] { return allShown(view); }));
        EXPECT_EQ(editor.text(), QStringLiteral("# Notes\n") + line);
        EXPECT_TRUE(view->verticalScrollBar()->isVisible());
        EXPECT_EQ(widths.size(), 1) << "the line was laid out at " << widths.size() << " widths";
    }
}

} // namespace
