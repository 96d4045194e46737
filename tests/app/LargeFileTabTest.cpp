// Files of megabytes in the real window's editor, opened from the Files tab, switched away from
// and back, typed into and left with the caret blinking. A line too long to edit is shown read-only
// in rows and never laid out whole; a file of ordinary lines is edited; either comes back from
// another tab, another workspace or the overview as it was left, without being loaded or laid out
// again.

#include "ChatWindowFixture.h"
#include "MainThreadWatch.h"

#include "git/OpenFileService.h"
#include "ui/design/TextLinesView.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FilesView.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/inspector/InspectorView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewState.h"
#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/FileTabPill.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <ostream>

using namespace corvane;
using namespace corvane::test;

namespace {

using Editor = WorkspaceFileEditorViewController;

// One line of JSON of about `bytes` bytes, as tools write them.
QByteArray oneLineJson(int bytes)
{
    QByteArray json = "{\"items\":[";
    for (int i = 0; json.size() < bytes; ++i)
        json += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"entry " + QByteArray::number(i) + "\"},";
    json += "{}]}";
    return json;
}

// Counts the paints of a widget: the caret's blink repaints the text.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class LargeFileTabTest : public ChatWindowTest
{
protected:
    LargeFileTabTest()
        : ChatWindowTest(QStringLiteral("other"))
    {
    }

    void SetUp() override
    {
        ChatWindowTest::SetUp();
        chat->workspace()->setActiveChatId(chat->id());
        other = addWorkspace(QStringLiteral("Second"), project);
        otherChat = addChat(QStringLiteral("Next"), project);
        otherChat->setWorkspace(other);
        other->setActiveChatId(otherChat->id());
        context().save();
    }

    void TearDown() override
    {
        for (const store::Ref<Workspace> &workspace : { chat->workspace(), other }) {
            for (const OpenFilePtr &file : OpenFileService::shared().openFiles(workspace->id()))
                OpenFileService::shared().close(file->url, workspace->id(), false);
        }
        ChatWindowTest::TearDown();
    }

    ui::ChatViewController *chatView() { return window->splitViewController()->chatViewController(); }
    Editor *editor() { return static_cast<Editor *>(chatView()->fileEditorOverlay()); }
    OpenFilePtr activeFile() { return OpenFileService::shared().activeFile(chat->workspace()->id()); }

    QUrl write(const QString &name, const QByteArray &bytes)
    {
        QFile file(repo + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(repo + "/" + name);
    }
    QByteArray onDisk(const QUrl &url)
    {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Clicks the file in the Files tab; its editor covers the chat and all of the file is read.
    void openFromTheFilesTab(const QUrl &url)
    {
        FilesView *files = window->splitViewController()->inspectorView()->filesView();
        ASSERT_TRUE(waitUntil([&] { return files->itemModel()->indexOf(url).isValid(); }, 10000));
        files->clickRow(files->itemModel()->indexOf(url));
        ASSERT_TRUE(editor());
        ASSERT_TRUE(waitUntil(
            [&] { return activeFile() && activeFile()->url == url && !activeFile()->isLoading() && editor()->isTextComplete(); },
            60000));
    }

    void clickChatTab()
    {
        design::TabPillButton *pill = chatView()->header()->tabBar()->pill(chat->id());
        ASSERT_TRUE(pill);
        QTest::mouseClick(pill, Qt::LeftButton, {}, pill->titleRect().center());
        ASSERT_TRUE(waitUntil([&] { return !editor(); }));
    }

    void clickFileTab(const QUrl &url)
    {
        design::FileTabPillButton *pill = chatView()->header()->tabBar()->filePill(url);
        ASSERT_TRUE(pill);
        QTest::mouseClick(pill, Qt::LeftButton, {}, pill->titleRect().center());
        ASSERT_TRUE(editor());
        ASSERT_TRUE(activeFile() && activeFile()->url == url);
    }

    // A road away from a file's tab and back to it.
    struct Road {
        const char *name;
        std::function<void()> away;
        std::function<void()> back;
    };
    // Every road that shows something else and then the file's tab again: a chat's tab, another
    // file's tab, another workspace, the project's overview.
    QList<Road> roadsAwayAndBack(const QUrl &url, const QUrl &otherFileURL)
    {
        SidebarViewState *sidebar = window->splitViewController()->sidebarView()->state();
        const store::Ref<Workspace> first = chat->workspace();
        // The workspace shown again shows its active file.
        const auto backToTheWorkspace = [this, sidebar, first, url] {
            sidebar->selectWorkspace(first);
            ASSERT_TRUE(waitUntil([&] {
                return editor() && editor()->isVisible() && editor()->boundFileURL() == url
                    && editor()->isTextComplete();
            }));
        };
        return {
            { "a chat's tab", [this] { clickChatTab(); }, [this, url] { clickFileTab(url); } },
            { "another file's tab", [this, otherFileURL] { openFromTheFilesTab(otherFileURL); },
              [this, url] { clickFileTab(url); } },
            { "another workspace",
              [this, sidebar] {
                  sidebar->selectWorkspace(other);
                  ASSERT_TRUE(waitUntil([&] {
                      return !editor() && chatView()->currentChat()
                          && chatView()->currentChat()->id() == otherChat->id();
                  }));
              },
              backToTheWorkspace },
            { "the overview",
              [this, sidebar] {
                  sidebar->showOverview(project);
                  ASSERT_TRUE(waitUntil([&] {
                      QWidget *page = window->splitViewController()->projectInfoView();
                      return page && page->isVisible() && (!editor() || !editor()->isVisible());
                  }));
              },
              backToTheWorkspace },
        };
    }

    // What the editor shows is shown read-only in rows, none of them past the bound, and the text
    // view (whose caret blinks) holds nothing of the text.
    void expectShownInShortRows()
    {
        Editor *shown = editor();
        ASSERT_TRUE(shown);
        int longestBlock = 0;
        const QTextDocument *document = shown->textView()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            longestBlock = std::max(longestBlock, block.length());
        EXPECT_LE(longestBlock, Editor::longestEditableLine) << "the text view holds the long line";
        EXPECT_TRUE(shown->noteText().contains("read-only")) << shown->noteText().toStdString();
        ASSERT_TRUE(shown->linesView()->isVisible());
        TextLinesView *rows = shown->linesView();
        ASSERT_TRUE(waitUntil([&] { return rows->laidOutRowCount() > 0; }));
        for (int row = 0; row < rows->lines()->rowCount(); ++row) {
            if (const QTextLayout *layout = rows->rowLayout(row)) {
                EXPECT_LE(layout->text().size(), TextLines::maxRowChars) << row;
            }
        }
        EXPECT_LE(rows->laidOutRowCount(), 3 * std::max(rows->visibleRowCount(), 16) + 1);
    }

    // A place inside the rows: three pages down, a click, then a selection by Shift+Down and
    // Shift+Right.
    void selectInRows(TextLinesView *rows)
    {
        rows->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(rows, Qt::Key_PageDown);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
        QTest::keyClick(rows, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(rows, Qt::Key_Right, Qt::ShiftModifier);
    }
    // The rows' place: top, first row shown, the selection's anchor and caret (row, column).
    std::vector<int> rowsPlace()
    {
        const TextLinesView::Place place = editor()->linesView()->place();
        return std::vector<int> { place.top, editor()->linesView()->firstVisibleRow(), place.anchor.row,
                                  place.anchor.column, place.caret.row, place.caret.column };
    }

    store::Ref<Workspace> other;
    store::Ref<Chat> otherChat;
};

// What the editor shows, read off the screen: the line at the top of the text and which of its
// wrapped rows is on top; the caret and the selection's other end.
struct ShownPlace {
    int line = -1;
    int row = -1;
    int anchor = -1;
    int position = -1;
    bool operator==(const ShownPlace &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ShownPlace &place)
{
    return out << "top line " << place.line << " row " << place.row << ", selection " << place.anchor << ".."
               << place.position;
}

ShownPlace shownPlace(Editor *editor)
{
    if (!editor || !editor->textView()->isVisible())
        return {};
    SaveableTextView *view = editor->textView();
    // Half a row below the top edge, halfway across: well inside the first row shown.
    const QPoint top(view->viewport()->width() / 2, view->fontMetrics().height() / 2);
    const QTextCursor at = view->cursorForPosition(top);
    const QTextBlock block = at.block();
    const QTextLine line
        = block.layout() ? block.layout()->lineForTextPosition(at.positionInBlock()) : QTextLine();
    const QTextCursor caret = view->textCursor();
    return { block.blockNumber(), line.isValid() ? line.lineNumber() : -1, caret.anchor(), caret.position() };
}

// 200-character lines, wrapped at the editor's width.
QByteArray wrappedLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(190, 'x') + '\n';
    return lines;
}

TEST_F(LargeFileTabTest, ALineTooLongToEditIsShownInRowsAndComesBackFromAnotherTabAsItWasLeft)
{
    const QByteArray big = oneLineJson(4 * 1024 * 1024);
    const QByteArray other = "[\n" + oneLineJson(600 * 1024) + "\n]\n";
    const QUrl bigURL = write("data.json", big);
    const QUrl otherURL = write("other.json", other);
    ASSERT_TRUE(showChatInWindow());

    openFromTheFilesTab(bigURL);
    ASSERT_FALSE(HasFatalFailure());
    const OpenFilePtr file = activeFile();
    EXPECT_EQ(file->text().size(), big.size());
    expectShownInShortRows();
    ASSERT_FALSE(HasFatalFailure());
    const TextLines *rows = editor()->linesView()->lines().get();

    // Typed into, Ctrl+Z, Ctrl+S: nothing changes and the file keeps every byte.
    TextLinesView *view = editor()->linesView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 20));
    QTest::keyClicks(view, "abc");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(file->isDirty());
    EXPECT_TRUE(onDisk(bigURL) == big);

    // Another file's tab and back, then the chat's tab and back: shown at once as it was left,
    // never loaded or cut into rows again.
    openFromTheFilesTab(otherURL);
    ASSERT_FALSE(HasFatalFailure());
    expectShownInShortRows();
    ASSERT_FALSE(HasFatalFailure());
    const TextLines *otherRows = editor()->linesView()->lines().get();
    clickFileTab(bigURL);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(editor()->isTextComplete()) << editor()->noteText().toStdString();
    EXPECT_EQ(editor()->linesView()->lines().get(), rows);
    expectShownInShortRows();

    clickChatTab();
    ASSERT_FALSE(HasFatalFailure());
    clickFileTab(otherURL);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(editor()->isTextComplete()) << editor()->noteText().toStdString();
    EXPECT_EQ(editor()->linesView()->lines().get(), otherRows);
    clickChatTab();
    ASSERT_FALSE(HasFatalFailure());
    clickFileTab(bigURL);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(editor()->noteText().contains("Loading")) << editor()->noteText().toStdString();
    EXPECT_EQ(editor()->linesView()->lines().get(), rows);
    expectShownInShortRows();
    EXPECT_EQ(activeFile(), file);
    EXPECT_TRUE(onDisk(bigURL) == big);
}

TEST_F(LargeFileTabTest, AFileOfOrdinaryLinesIsEditedAndComesBackFromAnotherTabWithItsEditsAndUndo)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i)
        bytes += QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(190, 'x') + '\n';
    const QUrl url = write("log.txt", bytes);
    ASSERT_TRUE(showChatInWindow());
    openFromTheFilesTab(url);
    ASSERT_FALSE(HasFatalFailure());
    const OpenFilePtr file = activeFile();
    SaveableTextView *text = editor()->textView();
    ASSERT_FALSE(text->isReadOnly());
    QTextDocument *document = text->document();
    EXPECT_EQ(document->characterCount() - 1, bytes.size());

    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(text, "abc");
    EXPECT_TRUE(file->text().startsWith("abc00000000 x"));

    clickChatTab();
    ASSERT_FALSE(HasFatalFailure());
    clickFileTab(url);
    ASSERT_FALSE(HasFatalFailure());
    // The same document at once, editable, the caret where it was.
    text = editor()->textView();
    EXPECT_TRUE(editor()->isTextComplete()) << editor()->noteText().toStdString();
    EXPECT_EQ(text->document(), document);
    EXPECT_FALSE(text->isReadOnly());
    text->setFocus();
    QTest::keyClicks(text, "d");
    EXPECT_TRUE(file->text().startsWith("abcd00000000 x"));

    // Left idle with the caret blinking: it stays the same document, its text the file's.
    PaintCounter paints;
    text->viewport()->installEventFilter(&paints);
    EXPECT_TRUE(waitUntil([&] { return paints.paints >= 2; }, 10000));
    text->viewport()->removeEventFilter(&paints);
    EXPECT_EQ(editor()->textView()->document(), document);

    // Undo reaches the typing made before the switch.
    for (int i = 0; i < 4 && file->isDirty(); ++i)
        QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(file->isDirty());
    QTest::keyClicks(text, "x");
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(onDisk(url) == "x" + bytes);
}

// A line of 500,000 characters pasted into a small file: the paste, the keys after it and the
// switches away and back never hold the window; the file takes the line and keeps what was typed
// before, Ctrl+S writes exactly that, and Ctrl+Z (also after the switches) takes the paste back to
// an editable text.
TEST_F(LargeFileTabTest, ALongLinePastedIntoASmallFileNeverHoldsTheWindowAndKeepsEveryByte)
{
    const QUrl url = write("notes.txt", "first line\nsecond line\n");
    const QUrl otherURL = write("other.txt", "other\n");
    ASSERT_TRUE(showChatInWindow());
    openFromTheFilesTab(url);
    ASSERT_FALSE(HasFatalFailure());
    const OpenFilePtr file = activeFile();
    SaveableTextView *text = editor()->textView();
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(text, "abc");
    QTest::keyClick(text, Qt::Key_End);
    const QString line = QString::fromUtf8(oneLineJson(500'000)).left(500'000);
    QApplication::clipboard()->setText(line);

    MainThreadWatch watch;
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return editor()->isShownByLines() && editor()->isTextComplete(); }, 10000));
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000)) << "the paste held the window";
    const QString pasted = "abcfirst line" + line + "\nsecond line\n";
    EXPECT_EQ(file->text(), pasted);
    EXPECT_TRUE(editor()->noteText().contains("Ctrl+Z")) << editor()->noteText().toStdString();
    TextLinesView *rows = editor()->linesView();
    EXPECT_TRUE(rows->hasFocus());

    // Typed after: each key is turned away at once, the text stays as it is.
    watch.reset();
    QTest::keyClicks(rows, "xyz");
    QTest::keyClick(rows, Qt::Key_Return);
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000)) << "a key held the window";
    EXPECT_EQ(file->text(), pasted);

    // Away to another file's tab and to the chat's tab, and back each time: the rows on screen come
    // back as they were laid out, none laid out again.
    ASSERT_TRUE(waitUntil([&] { return rows->laidOutRowCount() >= rows->visibleRowCount(); }));
    const auto paintedWithoutLayingOut = [&](int madeBefore) {
        PaintCounter counter;
        TextLinesView *shown = editor()->linesView();
        shown->viewport()->installEventFilter(&counter);
        shown->viewport()->update();
        EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
        shown->viewport()->removeEventFilter(&counter);
        EXPECT_EQ(shown->layoutsMade(), madeBefore) << "rows laid out again";
    };
    watch.reset();
    const int madeBefore = rows->layoutsMade();
    openFromTheFilesTab(otherURL);
    ASSERT_FALSE(HasFatalFailure());
    clickFileTab(url);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(editor()->isShownByLines());
    paintedWithoutLayingOut(madeBefore);
    clickChatTab();
    ASSERT_FALSE(HasFatalFailure());
    clickFileTab(url);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return editor()->isShownByLines() && editor()->isTextComplete(); }, 10000));
    paintedWithoutLayingOut(0);
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000)) << "switching back held the window";
    expectShownInShortRows();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(file->text(), pasted);

    QTest::keyClick(editor()->linesView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(file->isDirty());
    EXPECT_TRUE(onDisk(url) == pasted.toUtf8());

    // Ctrl+Z takes the paste back: the text as typed before it, edited again, its undo intact.
    QTest::keyClick(editor()->linesView(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !editor()->isShownByLines(); }));
    text = editor()->textView();
    EXPECT_FALSE(text->isReadOnly()) << editor()->noteText().toStdString();
    EXPECT_EQ(file->text(), "abcfirst line\nsecond line\n");
    EXPECT_EQ(text->textCursor().position(), 13);
    QTest::keyClicks(text, "!");
    EXPECT_EQ(file->text(), "abcfirst line!\nsecond line\n");
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(onDisk(url) == "abcfirst line!\nsecond line\n");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(file->text(), "first line\nsecond line\n");
}

// Each tab comes back from other tabs with the same first line on screen, caret and selection: a
// file edited in the text view and one shown read-only by lines.
TEST_F(LargeFileTabTest, EveryFileTabComesBackWhereItWasLeft)
{
    QByteArray lines;
    for (int i = 0; i < 3000; ++i)
        lines += QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(191, 'x') + '\n';
    const QUrl textURL = write("log.txt", lines);
    const QUrl rowsURL = write("data.json", "[\n" + oneLineJson(1'000'000) + "\n]\n");
    const QUrl otherURL = write("other.txt", "other\n");
    ASSERT_TRUE(showChatInWindow());

    // Away to another file's tab and back, then to the chat's tab and back, three times.
    const auto switchAwayAndBack = [&](const QUrl &url) {
        openFromTheFilesTab(otherURL);
        ASSERT_FALSE(HasFatalFailure());
        clickFileTab(url);
        ASSERT_FALSE(HasFatalFailure());
        clickChatTab();
        ASSERT_FALSE(HasFatalFailure());
        clickFileTab(url);
    };

    openFromTheFilesTab(textURL);
    ASSERT_FALSE(HasFatalFailure());
    SaveableTextView *text = editor()->textView();
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(text, Qt::Key_PageDown);
    QTest::keyClick(text, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(text, Qt::Key_Right, Qt::ShiftModifier);
    const auto textPlace = [&] {
        SaveableTextView *view = editor()->textView();
        const QTextCursor cursor = view->textCursor();
        // The first line shown, and which of its rows is on top.
        const QTextBlock top = view->firstShownBlock();
        return std::vector<int> { top.blockNumber(), view->verticalScrollBar()->value() - top.firstLineNumber(),
                                  cursor.anchor(), cursor.position() };
    };
    const std::vector<int> leftText = textPlace();
    ASSERT_GT(leftText[0], 10);
    ASSERT_NE(leftText[2], leftText[3]);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        switchAwayAndBack(textURL);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return editor()->textView()->isVisible() && textPlace() == leftText; }))
            << "top line " << textPlace()[0] << " instead of " << leftText[0] << ", its row "
            << textPlace()[1] << " instead of " << leftText[1];
        EXPECT_EQ(textPlace()[2], leftText[2]);
        EXPECT_EQ(textPlace()[3], leftText[3]);
    }

    openFromTheFilesTab(rowsURL);
    ASSERT_FALSE(HasFatalFailure());
    TextLinesView *rows = editor()->linesView();
    ASSERT_TRUE(rows->isVisible());
    selectInRows(rows);
    const std::vector<int> leftRows = rowsPlace();
    ASSERT_GT(leftRows[0], 0);
    ASSERT_TRUE(editor()->linesView()->hasSelection());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        switchAwayAndBack(rowsURL);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return editor()->linesView()->isVisible() && rowsPlace() == leftRows; }))
            << "top row " << rowsPlace()[1] << " instead of " << leftRows[1];
        EXPECT_TRUE(editor()->linesView()->hasSelection());
    }
    // The text tab too, after the rows were shown.
    clickFileTab(textURL);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitUntil([&] { return editor()->textView()->isVisible() && textPlace() == leftText; }));
}

// Caret and selection set by keys in a file of wrapped lines (one laid in on a worker, one at once);
// shown something else by every road and back, the file shows the same first line and row on
// screen, caret and selection, the first time back as every time after.
TEST_F(LargeFileTabTest, EveryRoadBackToAFileTabShowsTheSameFirstLineCaretAndSelection)
{
    const QUrl otherURL = write("other.txt", "other\n");
    ASSERT_TRUE(showChatInWindow());
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    struct File {
        const char *name;
        int lines;
    };
    for (const File &kind : { File { "wrapped.log", 2000 }, File { "short.log", 400 } }) {
        SCOPED_TRACE(kind.name);
        const QByteArray bytes = wrappedLines(kind.lines);
        const QUrl url = write(kind.name, bytes);
        openFromTheFilesTab(url);
        ASSERT_FALSE(HasFatalFailure());
        for (const Road &road : roadsAwayAndBack(url, otherURL)) {
            SCOPED_TRACE(road.name);
            SaveableTextView *text = editor()->textView();
            ASSERT_TRUE(waitUntil([&] { return text->isVisible() && !text->isReadOnly(); }));
            QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
            ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            for (int i = 0; i < 2; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
            for (int i = 0; i < 2; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
            const ShownPlace left = shownPlace(editor());
            ASSERT_GT(left.line, 10) << left;
            ASSERT_GT(text->document()->findBlockByNumber(left.line).layout()->lineCount(), 1)
                << "lines wrap";
            ASSERT_NE(left.anchor, left.position);

            road.away();
            ASSERT_FALSE(HasFatalFailure());
            road.back();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(waitUntil([&] { return shownPlace(editor()) == left; }))
                << shownPlace(editor()) << " instead of " << left;
            EXPECT_EQ(OpenFileService::shared().activeFile(chat->workspace()->id())->text().toUtf8(), bytes);
        }
    }
}

// The file's lines with `removed` lines at `line` (counted from 0) taken out and `added` put there.
QByteArray withLinesChanged(const QByteArray &bytes, int line, int removed, const QByteArray &added)
{
    QList<QByteArray> lines = bytes.split('\n');
    QByteArray changed;
    for (int i = 0; i < lines.size(); ++i) {
        if (i == line)
            changed += added;
        if (i >= line && i < line + removed)
            continue;
        changed += lines.at(i);
        if (i + 1 < lines.size())
            changed += '\n';
    }
    return changed;
}

// A file of wrapped lines left with a selection set by keys, then changed from outside while its
// tab is shown or another file's tab is: by a write on disk (as `sed -i` does), by a second window
// on the same workspace editing and saving it, or by a second window on another workspace of the
// folder saving it. Lines changed below the view or added, removed or rewrapped above it: the same
// text stays on top (the same row of it), the caret and the selection on the same characters.
TEST_F(LargeFileTabTest, AChangeOnDiskKeepsTheFirstLineCaretAndSelectionWhereTheirTextIs)
{
    const QUrl otherURL = write("other.txt", "other\n");
    ASSERT_TRUE(showChatInWindow());
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    struct Change {
        const char *name;
        int line;
        int removed;
        QByteArray added;
    };
    const QByteArray longLine = "changed from outside " + QByteArray(230, 'y') + '\n';
    const QList<Change> changes {
        { "line 1,800 changed", 1799, 1, longLine },
        { "three wrapped lines added above", 4, 0, longLine + longLine + longLine },
        { "two lines removed above", 4, 2, {} },
        { "a line above rewrapped longer", 4, 1, "longer " + QByteArray(600, 'z') + '\n' },
    };
    enum class By { disk, windowOnTheWorkspace, windowOnAnotherWorkspace };
    // What the first window shows meanwhile: the file's tab, another file's tab, or a tool (the
    // workspace, its file included, is then free to show in a second window).
    enum class Away { no, anotherTab, tool };
    struct Road {
        const char *name;
        By by;
        Away away;
    };
    const QList<Road> roads {
        { "written on disk, the tab shown", By::disk, Away::no },
        { "written on disk, another tab shown", By::disk, Away::anotherTab },
        { "saved by a second window on the workspace, a tool shown", By::windowOnTheWorkspace, Away::tool },
        { "saved by a second window on another workspace, the tab shown", By::windowOnAnotherWorkspace, Away::no },
        { "saved by a second window on another workspace, another tab shown", By::windowOnAnotherWorkspace,
          Away::anotherTab },
    };
    const auto editorOf = [](MainWindowController *shown) {
        return static_cast<Editor *>(shown->splitViewController()->chatViewController()->fileEditorOverlay());
    };
    int index = 0;
    for (const Road &road : roads) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(change.name) + ", " + road.name);
            const QByteArray bytes = wrappedLines(2000);
            const QUrl url = write(QStringLiteral("wrapped%1.log").arg(index++), bytes);
            openFromTheFilesTab(url);
            ASSERT_FALSE(HasFatalFailure());
            const OpenFilePtr file = activeFile();
            SaveableTextView *text = editor()->textView();
            ASSERT_TRUE(waitUntil([&] { return text->isVisible() && !text->isReadOnly(); }));
            window->bringToFront();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
            QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
            ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            for (int i = 0; i < 2; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
            for (int i = 0; i < 2; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
            const ShownPlace left = shownPlace(editor());
            ASSERT_GT(left.line, 20) << left;
            ASSERT_GT(text->document()->findBlockByNumber(left.line).layout()->lineCount(), 1) << "lines wrap";
            ASSERT_GT(left.row, 0) << "a wrapped row of the line on top";
            ASSERT_NE(left.anchor, left.position);

            if (road.away == Away::anotherTab) {
                openFromTheFilesTab(otherURL);
                ASSERT_FALSE(HasFatalFailure());
            } else if (road.away == Away::tool) {
                window->splitViewController()->showTool(QStringLiteral("ports"));
                ASSERT_TRUE(waitUntil([&] { return !editor() || !editor()->isVisible(); }));
            }
            const QByteArray changed = withLinesChanged(bytes, change.line, change.removed, change.added);
            if (road.by == By::disk) {
                write(url.fileName(), changed);
            } else {
                // The lines selected in the second window's editor, pasted over or deleted, saved.
                const bool sameWorkspace = road.by == By::windowOnTheWorkspace;
                const store::Ref<Workspace> workspace = sameWorkspace ? chat->workspace() : other;
                if (!sameWorkspace) {
                    ASSERT_TRUE(OpenFileService::shared().open(url, workspace->id()));
                }
                auto second = std::make_unique<MainWindowController>(m_container, 2);
                second->splitViewController()->setAnimationDuration(0);
                second->showWindow();
                second->splitViewController()->showWorkspace(workspace);
                const auto secondEditor = [&] { return editorOf(second.get()); };
                ASSERT_TRUE(waitUntil(
                    [&] {
                        Editor *shown = secondEditor();
                        return shown && shown->isVisible() && shown->isTextComplete()
                            && shown->textView()->isVisible() && !shown->textView()->isReadOnly()
                            && shown->textView()->toPlainText().toUtf8() == bytes;
                    },
                    60000));
                SaveableTextView *secondText = secondEditor()->textView();
                const QTextDocument *document = secondText->document();
                QTextCursor lines(secondText->document());
                lines.setPosition(document->findBlockByNumber(change.line).position());
                lines.setPosition(document->findBlockByNumber(change.line + change.removed).position(),
                                  QTextCursor::KeepAnchor);
                secondText->setTextCursor(lines);
                secondText->setFocus();
                if (change.added.isEmpty()) {
                    QTest::keyClick(secondText, Qt::Key_Delete);
                } else {
                    QApplication::clipboard()->setText(QString::fromUtf8(change.added));
                    QTest::keyClick(secondText, Qt::Key_V, Qt::ControlModifier);
                }
                QTest::keyClick(secondText, Qt::Key_S, Qt::ControlModifier);
                ASSERT_TRUE(waitUntil([&] { return onDisk(url) == changed; }));
                second.reset();
            }
            ASSERT_TRUE(waitUntil([&] { return file->text().toUtf8() == changed; }, 20000));
            if (road.away == Away::anotherTab) {
                clickFileTab(url);
                ASSERT_FALSE(HasFatalFailure());
            } else if (road.away == Away::tool) {
                window->splitViewController()->showWorkspace(chat->workspace());
            }
            ShownPlace expected = left;
            if (change.line < left.line) {
                const int addedLines = int(change.added.count('\n'));
                int removedChars = 0;
                for (int i = 0; i < change.removed; ++i)
                    removedChars += int(bytes.split('\n').at(change.line + i).size()) + 1;
                expected.line += addedLines - change.removed;
                expected.anchor += int(change.added.size()) - removedChars;
                expected.position += int(change.added.size()) - removedChars;
            }
            EXPECT_TRUE(waitUntil([&] {
                return editor() && editor()->isTextComplete()
                    && editor()->textView()->toPlainText().toUtf8() == changed && shownPlace(editor()) == expected;
            })) << shownPlace(editor()) << " instead of " << expected;
            EXPECT_FALSE(file->isDirty());
        }
    }
}

// A file shown in rows (it has a line too long to edit) left scrolled down with a selection, then
// changed on disk while shown or while another file's tab is: lines added or removed above keep
// the same text on the first row and under the selection; a change below moves nothing.
TEST_F(LargeFileTabTest, AChangeOnDiskKeepsTheFirstRowAndSelectionOfAFileShownInRows)
{
    const QUrl otherURL = write("other.txt", "other\n");
    ASSERT_TRUE(showChatInWindow());
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QByteArray bytes;
    for (int i = 0; i < 400; ++i)
        bytes += (i == 10 ? oneLineJson(40'000) : "line " + QByteArray::number(i)) + '\n';
    struct Change {
        const char *name;
        int line;
        int removed;
        QByteArray added;
    };
    const QList<Change> changes {
        { "three lines added above", 2, 0, "new one\nnew two\nnew three\n" },
        { "two lines removed above", 2, 2, {} },
        { "line 390 changed below", 390, 1, "changed from outside\n" },
    };
    int index = 0;
    for (const bool away : { false, true }) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(change.name) + (away ? ", another tab shown" : ", the tab shown"));
            const QUrl url = write(QStringLiteral("rows%1.json").arg(index++), bytes);
            openFromTheFilesTab(url);
            ASSERT_FALSE(HasFatalFailure());
            const OpenFilePtr file = activeFile();
            TextLinesView *rows = editor()->linesView();
            ASSERT_TRUE(rows->isVisible());
            selectInRows(rows);
            const auto shown = [&] { return rowsPlace(); };
            const std::vector<int> left = shown();
            ASSERT_GT(left[1], 40) << "scrolled past the long line's rows";
            ASSERT_TRUE(rows->hasSelection());

            if (away) {
                openFromTheFilesTab(otherURL);
                ASSERT_FALSE(HasFatalFailure());
            }
            const QByteArray changed = withLinesChanged(bytes, change.line, change.removed, change.added);
            write(url.fileName(), changed);
            ASSERT_TRUE(waitUntil([&] { return file->text().toUtf8() == changed; }, 20000));
            if (away) {
                clickFileTab(url);
                ASSERT_FALSE(HasFatalFailure());
            }
            // Each short line is one row.
            const int moved = change.line < left[1] ? int(change.added.count('\n')) - change.removed : 0;
            const std::vector<int> expected { left[0] + moved, left[1] + moved, left[2] + moved,
                                              left[3],         left[4] + moved, left[5] };
            const auto text = [](const std::vector<int> &place) {
                return "top row " + std::to_string(place[1]) + ", selection " + std::to_string(place[2]) + ":"
                    + std::to_string(place[3]) + ".." + std::to_string(place[4]) + ":" + std::to_string(place[5]);
            };
            EXPECT_TRUE(waitUntil([&] {
                return editor() && editor()->isTextComplete() && editor()->linesView()->isVisible()
                    && editor()->linesView()->toPlainText().toUtf8() == changed && shown() == expected;
            })) << text(shown()) << " instead of " << text(expected);
            EXPECT_FALSE(file->isDirty());
        }
    }
}

// A large file of ordinary lines comes back by every road without laying out again what was laid
// out: a spread of its lines laid out before the switch are still laid out after it, in the same
// document, so the way back costs what the screen shows however long the file is.
TEST_F(LargeFileTabTest, ComingBackToALargeFilesTabLaysNothingOutAgain)
{
    QByteArray bytes;
    for (int i = 0; i < 60'000; ++i)
        bytes += "    \"key" + QByteArray::number(i) + "\": \"value " + QByteArray::number(i) + "\",\n";
    const QUrl url = write("data.json", bytes);
    const QUrl otherURL = write("other.txt", "other\n");
    ASSERT_TRUE(showChatInWindow());
    openFromTheFilesTab(url);
    ASSERT_FALSE(HasFatalFailure());
    QTextDocument *document = editor()->textView()->document();
    ASSERT_GT(document->blockCount(), 60'000);
    constexpr int spread = 500;
    for (const Road &road : roadsAwayAndBack(url, otherURL)) {
        SCOPED_TRACE(road.name);
        for (int number = 0; number < document->blockCount(); number += spread)
            document->documentLayout()->blockBoundingRect(document->findBlockByNumber(number));

        road.away();
        ASSERT_FALSE(HasFatalFailure());
        road.back();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return editor() && editor()->textView()->isVisible(); }));
        EXPECT_EQ(editor()->textView()->document(), document)
            << "the file's text was laid into another document";
        int laidOutAgain = 0;
        for (int number = 0; number < document->blockCount(); number += spread) {
            if (document->findBlockByNumber(number).layout()->lineCount() == 0)
                ++laidOutAgain;
        }
        EXPECT_EQ(laidOutAgain, 0) << "of " << document->blockCount() / spread + 1
                                   << " lines laid out before";
    }
}

// A second window on the workspace shows the file while the first shows a tool: the file's text
// with the first window's typing, its own typing reaching the file; back in the first window after
// the second closed, the file shows with both, is typed into again and Ctrl+S writes it.
TEST_F(LargeFileTabTest, ASecondWindowShowsTheSameFileWithEveryEdit)
{
    const QUrl url = write("wrapped.log", wrappedLines(2000));
    ASSERT_TRUE(showChatInWindow());
    openFromTheFilesTab(url);
    ASSERT_FALSE(HasFatalFailure());
    const OpenFilePtr file = activeFile();
    const auto editorOf = [](MainWindowController *shown) {
        return static_cast<Editor *>(shown->splitViewController()->chatViewController()->fileEditorOverlay());
    };
    const auto showsTheFile = [&](Editor *shown) {
        return shown && shown->isVisible() && shown->isTextComplete() && shown->textView()->isVisible()
            && shown->textView()->toPlainText() == file->text();
    };
    QTest::keyClick(editor()->textView(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editor()->textView(), "one");
    window->splitViewController()->showTool(QStringLiteral("ports"));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto second = std::make_unique<MainWindowController>(m_container, 2);
        second->splitViewController()->setAnimationDuration(0);
        second->showWindow();
        second->splitViewController()->showWorkspace(chat->workspace());
        ASSERT_TRUE(waitUntil([&] { return showsTheFile(editorOf(second.get())); }, 60000));
        SaveableTextView *text = editorOf(second.get())->textView();
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(text, "two");
        EXPECT_TRUE(file->text().startsWith("one") && file->text().endsWith("two"));
        second.reset();
    }

    window->splitViewController()->showWorkspace(chat->workspace());
    ASSERT_TRUE(waitUntil([&] { return showsTheFile(editor()); }, 60000));
    QTest::keyClick(editor()->textView(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editor()->textView(), "three");
    EXPECT_TRUE(file->text().startsWith("threeone") && file->text().endsWith("twotwo"));
    QTest::keyClick(editor()->textView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(file->isDirty());
    EXPECT_EQ(onDisk(url), file->text().toUtf8());
}

} // namespace
