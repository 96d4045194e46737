/*
 * Drives the file editor as a user would: key, paste and drop events go to its views, and the
 * outcome is read from the view, from the open file held by the service and from the bytes on
 * disk. The fixture writes a file, opens it in a shared OpenFileService under a workspace id, and
 * then builds an editor that finds the file through that id. Loading, styling and noticing a
 * change on disk can finish later, so tests wait for a condition before they read such results.
 * The plain tests at the top need no editor: they check rules on text and compare the highlighter
 * with the library's own.
 */
#include "MainThreadWatch.h"
#include "TestSupport.h"

#include "git/OpenFileService.h"
#include "platform/NotificationCenter.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/TextLinesView.h"
#include "ui/files/CodeHighlighter.h"
#include "ui/files/LineNumberRulerView.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"

#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/SyntaxHighlighter>
#include <KSyntaxHighlighting/Theme>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace corvane;
using corvane::test::CorvaneTest;
using corvane::test::waitUntil;

namespace {

using Editor = WorkspaceFileEditorViewController;

TEST(EditorRules, LanguagesComeFromTheLowerCasedExtensionOnly)
{
    // Just the part after the last dot counts, in lower case: "window.test.ts" is read as ts and
    // "App.H" as h. "Makefile" has no extension and so no language, while ".bashrc" counts as
    // having the extension bashrc.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        { "/w/App.H", QString("objectivec") },
        { "/w/Makefile", std::nullopt },
        { "/w/build.makefile", QString("makefile") },
        { "/w/CMake.cmake", QString("makefile") },
        { "/w/main.cpp", QString("cpp") },
        { "/w/README", std::nullopt },
        { "/w/.bashrc", QString("bash") },
        { "/w/notes.txt", std::nullopt },
        { "/w/window.test.ts", QString("typescript") },
    };
    for (const auto &[path, language] : cases)
        EXPECT_EQ(Editor::languageForPath(path), language) << path;
    EXPECT_EQ(Editor::definitionNameFor("cpp"), "C++");
    // A language without a definition gives an empty name, not a failure.
    EXPECT_EQ(Editor::definitionNameFor("nothing"), "");
}

TEST(EditorRules, TheHighlightLimitCountsUtf8Bytes)
{
    const QString euro = QString::fromUtf8("\xE2\x82\xAC"); // three bytes
    // The limit itself is still allowed: 200,000 bytes pass and one more does not.
    EXPECT_TRUE(Editor::isWithinHighlightLimit(QString(200'000, 'a')));
    EXPECT_FALSE(Editor::isWithinHighlightLimit(QString(200'001, 'a')));
    // 66,666 euro signs take 199,998 bytes, so two letters reach the limit exactly and a third
    // goes over. The text has fewer than 67,000 characters, so a limit that counted characters
    // would accept both.
    EXPECT_TRUE(Editor::isWithinHighlightLimit(euro.repeated(66'666) + "ab"));
    EXPECT_FALSE(Editor::isWithinHighlightLimit(euro.repeated(66'666) + "abc"));
}

TEST(EditorRules, TheRulerWidensFromTheHundredthLine)
{
    const QFont font;
    EXPECT_EQ(LineNumberRulerView::lineCount(""), 1);
    // A final line break opens one more, empty line, and that line needs a number too; an empty
    // text still has one line.
    EXPECT_EQ(LineNumberRulerView::lineCount("a\nb\n"), 3);
    const int two = LineNumberRulerView::thicknessFor(1, font);
    EXPECT_EQ(LineNumberRulerView::thicknessFor(9, font), two);
    EXPECT_EQ(LineNumberRulerView::thicknessFor(99, font), two);
    EXPECT_GT(LineNumberRulerView::thicknessFor(100, font), two);
}

// What a character looks like, as the layout's formats say.
QString lookAt(const QTextBlock &block, int offset)
{
    // Takes the first range that covers the offset. A character that no range covers gives an
    // empty string, which is how callers recognise plain text.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length) {
            const QTextCharFormat &f = range.format;
            // Joins colour, background, weight, italic and underline into one string, so two looks
            // can be compared at once and a failure shows both. The background is included if the
            // format sets one; otherwise the default brush would report a colour that nobody
            // chose.
            return QStringLiteral("%1/%2/%3/%4/%5")
                .arg(f.foreground().color().name(QColor::HexArgb),
                     f.hasProperty(QTextFormat::BackgroundBrush)
                         ? f.background().color().name(QColor::HexArgb)
                         : QString(),
                     QString::number(f.fontWeight()), QString::number(f.fontItalic()),
                     QString::number(f.fontUnderline()));
        }
    }
    return {};
}

// A C++ text whose looks depend on earlier lines (a comment open across lines), longer than what
// is highlighted at once.
QString longCppSource()
{
    // 300 rounds of four lines make 1,200 lines. The comment opens on the second line of a round
    // and closes on the third, so a line styled without the state of the line before it comes out
    // wrong.
    QString text;
    for (int i = 0; i < 300; ++i) {
        text += QStringLiteral(
                    "#include <vector>\n/* opened\n   still a comment */ int f%1(int x) { return x + %1; }\n"
                    "const char *s = \"text\"; // done\n")
                    .arg(i);
    }
    return text;
}

TEST(CodeHighlighting, EveryLineLooksAsTheLibraryHighlighterDrawsIt)
{
    namespace KSH = KSyntaxHighlighting;
    KSH::Repository repository;
    const KSH::Definition cpp = repository.definitionForName(QStringLiteral("C++"));
    const KSH::Theme theme = repository.theme(QStringLiteral("Atom One Light"));
    ASSERT_TRUE(cpp.isValid());
    const QString text = longCppSource();

    // The reference: the same text styled by the library's own highlighter in a document of its
    // own.
    QTextDocument expected(text);
    KSH::SyntaxHighlighter library(&expected);
    library.setTheme(theme);
    library.setDefinition(cpp);
    library.rehighlight();

    QTextDocument document(text);
    auto *highlighter = new CodeHighlighter(&document);
    highlighter->setTheme(theme);
    highlighter->setDefinition(cpp);
    highlighter->rehighlight();
    // The text is longer than one batch, so rehighlight() returns with work left over. If nothing
    // were pending here, the test would no longer cover the part that is styled later.
    EXPECT_TRUE(highlighter->isStylingPending()) << "the end is left for idle time";
    ASSERT_TRUE(waitUntil([&] { return !highlighter->isStylingPending(); }));

    // Has to hold before the loop, which walks both documents in step but checks just one of them
    // for its end.
    ASSERT_EQ(document.blockCount(), expected.blockCount());
    int compared = 0;
    for (QTextBlock a = expected.firstBlock(), b = document.firstBlock(); a.isValid();
         a = a.next(), b = b.next()) {
        // A block's length includes its separator, so the last position is left out.
        for (int i = 0; i < a.length() - 1; ++i, ++compared)
            ASSERT_EQ(lookAt(b, i), lookAt(a, i))
                << "line " << a.blockNumber() << ": " << a.text().toStdString();
    }
    // Proves that no character was skipped. The text's 1,200 line breaks separate 1,201 blocks and
    // are not compared themselves, so the count must be the text's size less 1,200.
    EXPECT_EQ(compared, text.size() - document.blockCount() + 1);
}

// A line of minified code is left plain, and the lines after it are highlighted from the state
// before it, as if it were not there: highlighting 300 KB in one go held the window for seconds.
TEST(CodeHighlighting, AVeryLongLineIsLeftPlainAndTheNextLinesAreStillHighlighted)
{
    namespace KSH = KSyntaxHighlighting;
    KSH::Repository repository;
    const KSH::Definition cpp = repository.definitionForName(QStringLiteral("C++"));
    ASSERT_TRUE(cpp.isValid());
    QString minified;
    while (minified.size() < 300'000)
        minified += QStringLiteral("{\"a\":[1,2,3],\"b\":\"text\",c:function(x){return x+1}},");
    const QString text = QStringLiteral("int first;\n") + minified + QStringLiteral("\nint last;\n");

    // The reference leaves the long line out altogether, so its second line is to be compared with
    // the third line of the tested document.
    QTextDocument expected(QStringLiteral("int first;\nint last;\n"));
    KSH::SyntaxHighlighter library(&expected);
    library.setTheme(repository.theme(QStringLiteral("Atom One Light")));
    library.setDefinition(cpp);
    library.rehighlight();

    QTextDocument document(text);
    auto *highlighter = new CodeHighlighter(&document);
    highlighter->setTheme(repository.theme(QStringLiteral("Atom One Light")));
    highlighter->setDefinition(cpp);
    highlighter->rehighlight();
    ASSERT_TRUE(waitUntil([&] { return !highlighter->isStylingPending(); }));
    // Block 1 is the long line; no format ranges at all means that it was left plain.
    EXPECT_TRUE(document.findBlockByNumber(1).layout()->formats().isEmpty());
    // Nine characters are the whole of "int last;" and all but the last of "int first;", so the
    // offsets are inside both lines.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(lookAt(document.findBlockByNumber(0), i), lookAt(expected.findBlockByNumber(0), i));
        EXPECT_EQ(lookAt(document.findBlockByNumber(2), i), lookAt(expected.findBlockByNumber(1), i)) << i;
    }
}

// Holds one service, one workspace and at most one editor, and records what a user would have
// seen: notifications counted, failure messages, and the questions asked before a save.
class EditorTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The editor is given a workspace id and no service, so the service has to be shared
        // before the first editor is built.
        OpenFileService::setShared(&service);
        service.setFailureAlert([this](const QString &message, const QString &) { failures << message; });
        // Answers in place of a dialog. The name is recorded and the current value of overwrite is
        // returned, so a test can cancel first and agree later by changing the field.
        service.setOverwritePrompt([this](const QString &name) {
            asked << name;
            return overwrite;
        });
        path = tempPath("src/main.cpp");
        write("int main() {}\n");
        // The callback counts notifications whatever file they are about, so tests set posted to
        // zero just before the step they measure.
        observer = NotificationCenter::shared().addObserver(
            "openFilesDidChange", &context, [this](const QString &, const QVariantMap &) { ++posted; });
    }
    void TearDown() override
    {
        // The editor goes while its service is still shared. The shared pointer is cleared next,
        // because the service is a member of this fixture and is destroyed soon after.
        editor.reset();
        OpenFileService::setShared(nullptr);
        CorvaneTest::TearDown();
    }
    // Replaces the file's whole content. Tests also call it with the editor open, to play another
    // program that changes the file behind the editor's back. The data is flushed when the file
    // object goes out of scope.
    void write(const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QByteArray onDisk()
    {
        QFile file(path);
        // A file that can't be opened gives an empty result, the same as an empty file, so a test
        // about a missing file has to ask for its existence.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void openEditor()
    {
        // The file is made active in the workspace first, so the new editor finds it when it is
        // built. A failed assertion leaves this function alone; the test goes on.
        ASSERT_TRUE(service.open(QUrl::fromLocalFile(path), workspace));
        editor = std::make_unique<Editor>(workspace);
        editor->resize(600, 400);
        editor->show();
    }
    // Sends one key press per character, with the text but no key code. Events sent this way are
    // handled before the call returns, so a test can check the result on the next line.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(editor->textView(), &press);
        }
    }
    void controlS(Qt::KeyboardModifiers extra = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | extra, "s");
        QCoreApplication::sendEvent(editor->textView(), &press);
    }

    OpenFileService service;
    QUuid workspace = QUuid::createUuid();
    QString path;
    QObject context;
    ObserverToken observer;
    int posted = 0;
    QStringList failures;
    QStringList asked;
    bool overwrite = false;
    // Declared last and so destroyed first, before the service and the observer it may still
    // reach.
    std::unique_ptr<Editor> editor;
};

TEST_F(EditorTest, TypingMarksTheFileUnsavedOnceAndControlSSavesIt)
{
    openEditor();
    EXPECT_EQ(editor->textView()->toPlainText(), "int main() {}\n");
    EXPECT_EQ(editor->language(), QString("cpp"));
    EXPECT_TRUE(editor->isHighlighting());
    const OpenFilePtr file = service.activeFile(workspace);
    // Opening the file posts notifications of its own, so counting starts after it.
    posted = 0;
    editor->textView()->moveCursor(QTextCursor::End);
    type("x");
    // The first character turns a clean file into an unsaved one, which is announced. The next two
    // change nothing about that state, so the count stays at 1.
    EXPECT_EQ(posted, 1);
    type("yz");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(file->contents(), "int main() {}\nxyz");
    // Back to the saved text by hand: the unsaved mark goes, announced once.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->textView(), &backspace);
    }
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(file->isDirty());

    type("// saved");
    // Extra modifiers must not stop the save; this sends Ctrl+Shift+Alt+S.
    controlS(Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(onDisk(), "int main() {}\n// saved");
    EXPECT_FALSE(file->isDirty());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(EditorTest, ALargeFileIsHighlightedFromTheTopAndWhereItIsScrolledTo)
{
    // Four copies make 4,800 lines: many more than fit in the window, so the end can't be styled
    // by being visible, but still within the highlight limit.
    const QString text = longCppSource().repeated(4);
    ASSERT_TRUE(Editor::isWithinHighlightLimit(text));
    write(text.toUtf8());
    openEditor();
    QCoreApplication::processEvents(); // laid out and shown; idle time has hardly begun
    const QTextDocument *document = editor->textView()->document();
    // The editor doesn't hand out its highlighter, so it is looked up as a child of the document.
    auto *highlighter = document->findChild<CodeHighlighter *>();
    ASSERT_TRUE(highlighter);
    EXPECT_FALSE(document->firstBlock().layout()->formats().isEmpty());
    ASSERT_TRUE(highlighter->isStylingPending());
    // The text ends in a line break, which makes the last block empty. The one before it is the
    // last with anything to style.
    const QTextBlock last = document->lastBlock().previous();
    EXPECT_TRUE(last.layout()->formats().isEmpty()) << "the end waits for idle time";

    editor->textView()->moveCursor(QTextCursor::End);
    editor->textView()->ensureCursorVisible();
    // No events are processed between the scroll and this check, so the newly shown lines have to
    // be styled during the scroll itself.
    EXPECT_FALSE(last.layout()->formats().isEmpty()) << "what is shown is highlighted at once";
    ASSERT_TRUE(waitUntil([&] { return !highlighter->isStylingPending(); }));
    // The middle was never scrolled into view, so its formats must come from the work done in idle
    // time.
    const QTextBlock middle = document->findBlockByNumber(document->blockCount() / 2);
    EXPECT_FALSE(middle.layout()->formats().isEmpty());
}

TEST_F(EditorTest, SavingOverAChangeOnDiskAsksFirstAndCancelKeepsTheEdits)
{
    openEditor();
    const OpenFilePtr file = service.activeFile(workspace);
    editor->textView()->moveCursor(QTextCursor::End);
    type("mine");
    // Changes the file after the editor has read it. No events run before the save below, so the
    // save itself has to notice the change.
    write("theirs, and longer than before\n"); // an agent edited the file
    controlS();
    EXPECT_EQ(asked, QStringList({ "main.cpp" }));
    // The prompt answered no, so nothing is given up: the disk keeps the other text, the view
    // keeps the edit, and the file stays unsaved.
    EXPECT_EQ(onDisk(), "theirs, and longer than before\n");
    EXPECT_TRUE(file->isDirty());
    EXPECT_EQ(editor->textView()->toPlainText(), "int main() {}\nmine");

    overwrite = true;
    controlS();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(onDisk(), "int main() {}\nmine");
    // Saved by us: the next save does not ask.
    type("!");
    controlS();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(onDisk(), "int main() {}\nmine!");
}

TEST_F(EditorTest, AReplacedTextIsNoEditKeepsTheSelectionInsideAndLargeTextsGoPlain)
{
    openEditor();
    const OpenFilePtr file = service.activeFile(workspace);
    // Selects from 2 to 10 with the caret at the far end, so that a shorter text leaves the caret
    // beyond its end while the anchor is still inside.
    QTextCursor cursor = editor->textView()->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    editor->textView()->setTextCursor(cursor);
    posted = 0;
    // The same file's text from elsewhere: shown, not taken for an edit, the caret kept inside.
    file->setContents("short");
    EXPECT_EQ(editor->textView()->toPlainText(), "short");
    EXPECT_EQ(editor->textView()->textCursor().anchor(), 2);
    // "short" has five characters, so the caret moves from 10 to 5, the end of the text, while the
    // anchor at 2 stays.
    EXPECT_EQ(editor->textView()->textCursor().position(), 5);
    EXPECT_EQ(posted, 1); // the unsaved mark only
    EXPECT_FALSE(file->isDirty() && file->contents() != "short");

    // 18,182 lines of 11 bytes and one more character are 3 bytes over the highlight limit, so the
    // editor must show this text plain.
    file->setContents(QString("int x = 1;\n").repeated(18'182) + "/"); // 200,003 bytes
    service.setActiveFile(file->url, workspace);
    EXPECT_FALSE(editor->isHighlighting());
    // No active file: an empty text, and typing changes nothing.
    service.setActiveFile(std::nullopt, workspace);
    EXPECT_TRUE(editor->textView()->toPlainText().isEmpty());
    EXPECT_FALSE(editor->boundFileURL());
}

// The bytes of files a user brings: each kept by a save except for the one edit.
struct ByteCase {
    const char *name;
    QByteArray bytes;
    int typeAt; // where "x" is typed, in the editor's characters
    QByteArray afterEdit;
};

TEST_F(EditorTest, ASaveWritesTheFilesOwnBytesWithOnlyTheEdit)
{
    // Positions count a CRLF as one character and the byte-order mark as none, so 7 is the end of
    // "one", a break and "two". Some literals are split in two because a hex escape would
    // otherwise take in a following b as another digit.
    const ByteCase cases[] = {
        { "CRLF", "one\r\ntwo\r\nthree\r\n", 3, "onex\r\ntwo\r\nthree\r\n" },
        { "lone CR", "one\rtwo\rthree\r", 3, "onex\rtwo\rthree\r" },
        { "no-break space", "a\xC2\xA0" "b\nc d\n", 1, "ax\xC2\xA0" "b\nc d\n" },
        { "line separator", "a\xE2\x80\xA8" "b\r\nc\r\n", 0, "xa\xE2\x80\xA8" "b\r\nc\r\n" },
        { "paragraph separator", "a\xE2\x80\xA9" "b\nc\n", 4, "a\xE2\x80\xA9" "b\nxc\n" },
        { "byte-order mark", "\xEF\xBB\xBF" "one\r\ntwo", 7, "\xEF\xBB\xBF" "one\r\ntwox" },
        { "no final newline", "one\r\ntwo", 0, "xone\r\ntwo" },
    };
    for (const ByteCase &c : cases) {
        SCOPED_TRACE(c.name);
        path = tempPath(QStringLiteral("cases/%1.txt").arg(QString::fromLatin1(c.name)));
        write(c.bytes);
        // An old time on the file: a write, even of the same bytes, would change it.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        posted = 0;
        openEditor();
        const OpenFilePtr file = service.activeFile(workspace);
        EXPECT_FALSE(file->isDirty()) << "opening shows no unsaved state";
        EXPECT_TRUE(editor->noteText().isEmpty());
        controlS();
        EXPECT_EQ(onDisk(), c.bytes);
        // Equal bytes alone wouldn't show whether a write took place; the three-day-old time does.
        EXPECT_EQ(QFileInfo(path).lastModified(), old) << "an untouched file is not written";

        QTextCursor cursor = editor->textView()->textCursor();
        cursor.setPosition(c.typeAt);
        editor->textView()->setTextCursor(cursor);
        type("x");
        EXPECT_TRUE(file->isDirty());
        controlS();
        EXPECT_EQ(onDisk(), c.afterEdit);
        EXPECT_FALSE(file->isDirty());
        // The file is closed and the editor dropped, so the next case starts with nothing open in
        // the workspace.
        service.close(file->url, workspace, false);
        editor.reset();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
}

TEST_F(EditorTest, AFileMixingLineEndingsOpensReadOnlyAndIsNeverRewritten)
{
    // Two CRLF breaks and one plain LF. In the view they look alike, so a save could not tell
    // which one a line had; the file is kept from being edited instead.
    const QByteArray bytes = "one\r\ntwo\nthree\r\n";
    write(bytes);
    openEditor();
    const OpenFilePtr file = service.activeFile(workspace);
    EXPECT_FALSE(file->isDirty());
    EXPECT_TRUE(editor->textView()->isReadOnly());
    EXPECT_TRUE(editor->noteText().contains("mixes line endings")) << editor->noteText().toStdString();
    editor->textView()->moveCursor(QTextCursor::End);
    // Both the key and the save are sent although the view is read-only, to show that neither
    // changes the text nor writes the file.
    type("x");
    controlS();
    EXPECT_FALSE(file->isDirty());
    EXPECT_EQ(onDisk(), bytes);
}

TEST_F(EditorTest, AFileChangedOnDiskReloadsWhenCleanAndOffersAChoiceWhenEdited)
{
    openEditor();
    const OpenFilePtr file = service.activeFile(workspace);
    write("// an agent wrote this\n");
    ASSERT_TRUE(waitUntil([&] { return editor->textView()->toPlainText() == "// an agent wrote this\n"; }))
        << "an unmodified editor follows the disk";
    EXPECT_FALSE(file->isDirty());
    EXPECT_TRUE(editor->changedOnDiskBar()->isHidden());

    // From here on the editor holds an edit, so the next change on disk can't simply replace the
    // text: it has to show the bar and leave the view as it is.
    editor->textView()->moveCursor(QTextCursor::End);
    type("mine");
    write("// and then this, longer\n");
    ASSERT_TRUE(waitUntil([&] { return !editor->changedOnDiskBar()->isHidden(); }));
    EXPECT_EQ(editor->textView()->toPlainText(), "// an agent wrote this\nmine");
    editor->keepMineButton()->click();
    EXPECT_TRUE(editor->changedOnDiskBar()->isHidden());
    controlS();
    // Choosing to keep the edits has settled the conflict with the version on disk, so the save
    // must not ask about overwriting again.
    EXPECT_TRUE(asked.isEmpty()) << "keeping mine was the answer";
    EXPECT_EQ(onDisk(), "// an agent wrote this\nmine");

    // The save left the file clean, and a clean file would reload without asking. A new edit is
    // needed to bring the bar back.
    type("!");
    write("// a branch switch\n");
    ASSERT_TRUE(waitUntil([&] { return !editor->changedOnDiskBar()->isHidden(); }));
    editor->reloadButton()->click();
    EXPECT_EQ(editor->textView()->toPlainText(), "// a branch switch\n");
    EXPECT_FALSE(file->isDirty());
    EXPECT_TRUE(editor->changedOnDiskBar()->isHidden());

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitUntil([&] { return editor->noteText().contains("deleted or renamed"); }))
        << editor->noteText().toStdString();
    // The text stays in the view when its file disappears, as it may be the last copy.
    EXPECT_EQ(editor->textView()->toPlainText(), "// a branch switch\n");
    // Saving a file that is gone asks where, and the editor follows it there.
    const QString elsewhere = tempPath("src/kept.cpp");
    // Answers the question of where to save with a new path, and records the old name so the order
    // and number of questions can be checked.
    service.setSaveLocationPrompt([&](const QString &old) {
        asked << "where " + QFileInfo(old).fileName();
        return std::optional<QString>(elsewhere);
    });
    editor->textView()->moveCursor(QTextCursor::End);
    type("?");
    controlS();
    EXPECT_EQ(asked, QStringList({ "where main.cpp" }));
    EXPECT_FALSE(QFileInfo::exists(path)) << "the old name does not come back";
    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "// a branch switch\n?");
    // After the save the editor is bound to the new path, and the note about the missing file is
    // gone.
    EXPECT_EQ(editor->boundFileURL(), QUrl::fromLocalFile(elsewhere));
    EXPECT_TRUE(editor->noteText().isEmpty());
}

// Reload after edits here and a change on disk: the edits go, and the view keeps the same text on
// top and under the selection where the lines around it are the same on disk.
TEST_F(EditorTest, ReloadKeepsTheFirstLineAndSelectionWhereTheirTextIs)
{
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes += "line " + QByteArray::number(i) + '\n';
    write(bytes);
    openEditor();
    SaveableTextView *text = editor->textView();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    // Makes the file unsaved, so the change on disk shows the bar. It also adds one character
    // above the view, which the reload takes away again.
    type("x");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(text, Qt::Key_PageDown);
    // Extends the selection down by one line, so anchor and caret differ and each can be checked.
    QTest::keyClick(text, Qt::Key_Down, Qt::ShiftModifier);
    const int top = text->firstShownBlock().blockNumber();
    const int anchor = text->textCursor().anchor();
    const int position = text->textCursor().position();
    ASSERT_GT(top, 20);

    const QByteArray added = "new one\nnew two\nnew three\n";
    write(bytes.left(bytes.indexOf("line 5\n")) + added + bytes.mid(bytes.indexOf("line 5\n")));
    ASSERT_TRUE(waitUntil([&] { return !editor->changedOnDiskBar()->isHidden(); }));
    editor->reloadButton()->click();
    ASSERT_EQ(editor->textView()->toPlainText().toUtf8(), onDisk());
    // Three lines more above, the typed "x" gone.
    const int moved = int(added.size()) - 1;
    EXPECT_EQ(editor->textView()->firstShownBlock().blockNumber(), top + 3);
    EXPECT_EQ(editor->textView()->textCursor().anchor(), anchor + moved);
    EXPECT_EQ(editor->textView()->textCursor().position(), position + moved);
}

TEST_F(EditorTest, TwoViewsOfOneWorkspaceEditOneText)
{
    write("base\n");
    openEditor();
    // A second editor with the same workspace id and no path: it shows the same open file and
    // shares its text, not a copy.
    auto second = std::make_unique<Editor>(workspace);
    second->resize(300, 400);
    second->show();
    const OpenFilePtr file = service.activeFile(workspace);

    editor->textView()->moveCursor(QTextCursor::End);
    type("AAA");
    EXPECT_EQ(second->textView()->toPlainText(), "base\nAAA") << "the other view follows every keystroke";
    second->textView()->moveCursor(QTextCursor::End);
    // Sent by hand, because type() writes to the fixture's own editor.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, "B");
    QCoreApplication::sendEvent(second->textView(), &press);
    EXPECT_EQ(editor->textView()->toPlainText(), "base\nAAAB");
    EXPECT_EQ(file->contents(), "base\nAAAB");
    // A line break typed in one view, and an undo there, reach the other too.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(second->textView(), &enter);
    EXPECT_EQ(editor->textView()->toPlainText(), "base\nAAAB\n");
    // Undone in the first view although the line break was typed in the second; whichever step it
    // takes back, both views and the file must end up with the same text.
    editor->textView()->undo();
    EXPECT_EQ(second->textView()->toPlainText(), file->text());
    controlS();
    EXPECT_EQ(onDisk(), file->contents().toUtf8());
    EXPECT_EQ(QString::fromUtf8(onDisk()), editor->textView()->toPlainText());
}

// A one-line JSON text of about `bytes` bytes, as tools write them.
QByteArray oneLineJson(int bytes)
{
    // Items are added until the size is reached, so the result is slightly longer than asked. The
    // empty object at the end follows the last comma and keeps the JSON valid.
    QByteArray json = "{\"items\":[";
    for (int i = 0; json.size() < bytes; ++i)
        json += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"entry " + QByteArray::number(i)
            + "\",\"ok\":true},";
    json += "{}]}";
    return json;
}

// The same JSON with a line break after every hundredth item: long lines, none too long to edit.
QByteArray wrappedJson(int bytes)
{
    QByteArray json = oneLineJson(bytes);
    int items = 0;
    // The break goes in after the comma, where JSON allows white space. The search resumes at the
    // same place, just past the match, so no boundary is counted twice. A hundred items come to
    // around 4 kB a line.
    for (qsizetype at = json.indexOf("},{"); at >= 0; at = json.indexOf("},{", at + 2)) {
        if (++items % 100 == 0)
            json.insert(at + 2, '\n');
    }
    return json;
}

// A large file of long lines is shown and another file opens in its place: the text on its way
// out is never highlighted, neither from the empty text of a file still loading nor for a small
// file. (A line too long to edit is never in the text view at all.)
TEST_F(EditorTest, OpeningAnotherFileNeverHighlightsTheLargeTextItReplaces)
{
    struct Case {
        const char *name;
        int secondBytes;
        bool highlighted;
    };
    // The first size is over the highlight limit and the second under it, so the replacement ends
    // up plain in one case and highlighted in the other.
    const Case cases[] = { { "a second large file", 300'000, false }, { "a small file", 2'000, true } };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        path = tempPath(QStringLiteral("data/first%1.json").arg(index));
        write(wrappedJson(300'000));
        openEditor();
        ASSERT_TRUE(waitUntil([&] { return editor->isTextComplete() && editor->boundFileURL(); }, 60'000));
        ASSERT_FALSE(editor->isHighlighting());
        QTextDocument *shown = editor->textView()->document();
        // The length serves as the mark of the first text: while the document still has it, the
        // new text hasn't come in.
        const int firstLength = shown->characterCount();
        ASSERT_GT(firstLength, 300'000);
        // Styling marks the styled lines for drawing again: seen as updates while the text is there.
        int styledFirst = 0;
        // An update after the text has changed belongs to the new file and is not counted, so what
        // is left is work on the text about to go.
        const auto noteStyling = [&] {
            if (shown->characterCount() == firstLength)
                ++styledFirst;
        };
        QAbstractTextDocumentLayout *layout = shown->documentLayout();
        const QMetaObject::Connection blocks
            = QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock, &context, noteStyling);
        const QMetaObject::Connection areas
            = QObject::connect(layout, &QAbstractTextDocumentLayout::update, &context, noteStyling);

        test::MainThreadWatch watch;
        path = tempPath(QStringLiteral("data/second%1.json").arg(index));
        write(wrappedJson(c.secondBytes));
        ASSERT_TRUE(service.open(QUrl::fromLocalFile(path), workspace));
        EXPECT_EQ(styledFirst, 0) << "the shown text was highlighted as it was being replaced";
        // The lambda refers to variables of this round of the loop, so both connections have to
        // end before the round does.
        QObject::disconnect(blocks);
        QObject::disconnect(areas);
        const OpenFilePtr second = service.activeFile(workspace);
        ASSERT_TRUE(waitUntil([&] { return editor->isTextComplete() && !second->isLoading(); }, 60'000));
        EXPECT_EQ(editor->textView()->toPlainText(), second->text());
        EXPECT_EQ(editor->isHighlighting(), c.highlighted);
        // A guard only: highlighting the first text took minutes here.
        EXPECT_LT(watch.longestMs(), test::MainThreadWatch::allowed(3000));
        editor.reset();
        for (const OpenFilePtr &file : service.openFiles(workspace))
            service.close(file->url, workspace, false);
    }
}

// A file with a line over the bound is shown read-only in rows, small or large, and a save keeps
// its bytes; a line at the bound is still edited in the text view.
TEST_F(EditorTest, ALineTooLongToEditIsShownReadOnlyInRowsAndKeepsItsBytes)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool byRows;
    };
    // The bound itself is still editable; one character more is not. In the last case the long
    // line follows 600,000 bytes of short ones, so the start of the file gives no hint of it.
    const Case cases[] = {
        { "a line at the bound", "a\n" + QByteArray(Editor::longestEditableLine, 'x') + "\nb\n", false },
        { "a line past the bound", "a\n" + QByteArray(Editor::longestEditableLine + 1, 'x') + "\nb\n", true },
        { "a large file ending in a long line", QByteArray("short\n").repeated(100'000) + oneLineJson(400'000),
          true },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        path = tempPath(QStringLiteral("data/file%1.json").arg(++index));
        write(c.bytes);
        openEditor();
        const OpenFilePtr file = service.activeFile(workspace);
        ASSERT_TRUE(waitUntil([&] { return editor->isTextComplete() && !file->isLoading(); }, 60'000));
        EXPECT_EQ(editor->isShownByLines(), c.byRows);
        EXPECT_EQ(editor->linesView()->isVisible(), c.byRows);
        EXPECT_EQ(editor->textView()->isVisible(), !c.byRows);
        if (c.byRows) {
            EXPECT_EQ(editor->linesView()->toPlainText(), file->text());
            // An empty document still counts one character, its final separator, so at most 1
            // means that the text view holds nothing.
            EXPECT_LE(editor->textView()->document()->characterCount(), 1);
            EXPECT_TRUE(editor->noteText().contains("read-only"));
            EXPECT_FALSE(editor->isHighlighting());
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
            QCoreApplication::sendEvent(editor->linesView(), &press);
            // A save from the rows must leave the file as it was: they offer the shortcut, but
            // there is no edit to write.
            QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
            QCoreApplication::sendEvent(editor->linesView(), &save);
            EXPECT_FALSE(file->isDirty());
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the whole file when it
            // fails.
            EXPECT_TRUE(onDisk() == c.bytes);
        } else {
            EXPECT_EQ(editor->textView()->toPlainText(), file->text());
            EXPECT_TRUE(editor->noteText().isEmpty());
            editor->textView()->moveCursor(QTextCursor::Start);
            type("q");
            controlS();
            EXPECT_TRUE(onDisk() == "q" + c.bytes);
        }
        editor.reset();
        service.close(QUrl::fromLocalFile(path), workspace, false);
    }
}

// The text area and the highlighting take the appearance's colours when it flips, as every view
// does, without a file being opened again.
TEST_F(EditorTest, TheTextAreaAndItsHighlightingFollowTheAppearance)
{
    // The palette belongs to the application, so it has to be light again for later tests. A
    // destructor does this even when an assertion leaves the test early.
    struct RestoreLight {
        ~RestoreLight() { QApplication::setPalette(design::lightPalette()); }
    } restore;
    QApplication::setPalette(design::lightPalette());
    openEditor();
    namespace KSH = KSyntaxHighlighting;
    KSH::Repository repository;
    const auto backgroundOf = [&](bool dark) {
        return QColor::fromRgba(
            repository.theme(Editor::themeName(dark)).editorColor(KSH::Theme::BackgroundColor));
    };
    // The block can be kept across the switches because a change of theme restyles the text
    // without replacing it.
    const QTextBlock first = editor->textView()->document()->firstBlock();
    EXPECT_EQ(editor->theme(), Editor::themeName(false));
    EXPECT_EQ(editor->textView()->palette().color(QPalette::Base), backgroundOf(false));
    const QString lightLook = lookAt(first, 0);
    ASSERT_FALSE(lightLook.isEmpty());

    QApplication::setPalette(design::darkPalette());
    ASSERT_TRUE(waitUntil([&] { return editor->theme() == Editor::themeName(true); }));
    EXPECT_EQ(editor->textView()->palette().color(QPalette::Base), backgroundOf(true));
    // The look must be both present and different: an empty one would also differ from the light
    // look, but it would mean that the highlighting was gone.
    EXPECT_TRUE(waitUntil([&] { return !lookAt(first, 0).isEmpty() && lookAt(first, 0) != lightLook; }));
    EXPECT_TRUE(editor->isHighlighting());

    QApplication::setPalette(design::lightPalette());
    ASSERT_TRUE(waitUntil([&] { return editor->theme() == Editor::themeName(false); }));
    EXPECT_EQ(editor->textView()->palette().color(QPalette::Base), backgroundOf(false));
    EXPECT_TRUE(waitUntil([&] { return lookAt(first, 0) == lightLook; }));
}

// A file near the editor's 10 MiB limit: the window keeps turning while it opens, nothing can be
// typed until all of it is shown, and a save still writes its own bytes with only the edit.
TEST_F(EditorTest, AFileNearTheSizeLimitOpensWithoutFreezingTheWindowAndKeepsItsBytes)
{
    QByteArray bytes;
    bytes.reserve(10 * 1024 * 1024);
    // Stops 100 bytes short of 10 MiB. The last line is shorter than that, so even with "the end"
    // added the file stays under the limit.
    for (int i = 0; bytes.size() < 10 * 1024 * 1024 - 100; ++i)
        bytes += "line " + QByteArray::number(i) + " of a log\xC2\xA0" "an agent wrote\r\n";
    bytes += "the end";
    path = tempPath("logs/huge.log");
    write(bytes);
    // What the view should hold: each CRLF pair becomes one line break, so this is shorter than
    // the bytes on disk.
    const QString shown = QString::fromUtf8(bytes).replace("\r\n", "\n");

    test::MainThreadWatch watch;
    openEditor();
    QCoreApplication::processEvents();
    // The document counts one character more than its text, for the final separator. The checks
    // inside apply if loading is still under way; a file already complete skips them.
    if (editor->textView()->document()->characterCount() - 1 != shown.size()) {
        EXPECT_TRUE(editor->textView()->isReadOnly()) << "the first lines alone are never edited";
        EXPECT_FALSE(editor->noteText().isEmpty());
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            // Full length alone isn't enough: the view also has to become editable before the test
            // types into it.
            return editor->textView()->document()->characterCount() - 1 == shown.size()
                && !editor->textView()->isReadOnly();
        },
        60'000));
    EXPECT_LT(watch.longestMs(), test::MainThreadWatch::allowed(500)) << "the window froze while the file opened";
    EXPECT_TRUE(editor->noteText().isEmpty());
    const OpenFilePtr file = service.activeFile(workspace);
    EXPECT_EQ(file->text(), shown);
    EXPECT_FALSE(file->isDirty());

    editor->textView()->moveCursor(QTextCursor::Start);
    type("x");
    controlS();
    EXPECT_TRUE(onDisk() == "x" + bytes) << "the file's own line endings and no-break spaces are kept";
    EXPECT_TRUE(failures.isEmpty());
}

// A large file that turns out not to be UTF-8 text is closed again with the reason, and closing
// a large file before it has loaded leaves nothing behind.
TEST_F(EditorTest, ALargeFileThatCantBeReadClosesWithItsReason)
{
    path = tempPath("logs/binary.log");
    // The two bytes that are not UTF-8 come after a megabyte of valid text, so the start looks
    // fine and the failure appears while the rest is read, with the editor already open.
    write(QByteArray(1024 * 1024, 'a') + "\xFF\xFE");
    openEditor();
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }, 60'000));
    EXPECT_EQ(failures, QStringList({ "Couldn't open binary.log" }));
    EXPECT_TRUE(service.openFiles(workspace).isEmpty());
    EXPECT_FALSE(editor->boundFileURL());

    path = tempPath("logs/other.log");
    write(QByteArray("x\n").repeated(512 * 1024));
    openEditor();
    // Closed straight after opening, before events have run, so the load can't have delivered its
    // text to the view yet.
    ASSERT_TRUE(service.close(QUrl::fromLocalFile(path), workspace, false));
    // Gives a late result time to arrive; if one were still applied, the text or the failure list
    // below would change.
    test::processEvents(300);
    EXPECT_TRUE(service.openFiles(workspace).isEmpty());
    EXPECT_TRUE(editor->textView()->toPlainText().isEmpty());
    EXPECT_EQ(failures.size(), 1);
}

// A second view still building a large file's text when the first one types: it shows the edits
// once loaded, and its own typing lands where it is typed.
TEST_F(EditorTest, AViewStillLoadingALargeFileFollowsEditsMadeElsewhere)
{
    write(QByteArray("line\n").repeated(100'000));
    openEditor();
    ASSERT_TRUE(waitUntil([&] { return editor->isTextComplete(); }, 60'000));
    auto second = std::make_unique<Editor>(workspace);
    second->resize(300, 400);
    second->show();
    // No events have run since the second view was made, so it must still be loading. Otherwise
    // the edit below would not meet a view that is half filled.
    ASSERT_FALSE(second->isTextComplete());
    EXPECT_TRUE(second->textView()->isReadOnly());

    editor->textView()->moveCursor(QTextCursor::Start);
    type("abc");
    ASSERT_TRUE(waitUntil([&] { return second->isTextComplete(); }, 60'000));
    const OpenFilePtr file = service.activeFile(workspace);
    EXPECT_EQ(second->textView()->toPlainText(), file->text());
    EXPECT_FALSE(second->textView()->isReadOnly());

    second->textView()->moveCursor(QTextCursor::Start);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, "Z");
    QCoreApplication::sendEvent(second->textView(), &press);
    // "Z" typed at the start of the second view comes before "abc", which shows that its positions
    // agree with the file after it took in an edit made during loading.
    EXPECT_TRUE(file->text().startsWith("Zabcline\nline\n"));
    EXPECT_EQ(editor->textView()->toPlainText(), file->text());
    controlS();
    EXPECT_TRUE(onDisk() == "Zabc" + QByteArray("line\n").repeated(100'000));
}

// However a line too long to edit arrives (a paste, a drop, typing past the bound, two lines joined,
// a redo, another view's paste), the file takes it and shows it read-only in rows; a paste or drop
// never reaches the text view's document, and Ctrl+Z on the rows takes back an edit made here,
// leaving the text editable with its own undo.
TEST_F(EditorTest, EveryRoadOfALineTooLongToEditShowsItInRowsAndCtrlZTakesItBack)
{
    const int bound = Editor::longestEditableLine;
    const QString pasted(bound + 10'000, QLatin1Char('p'));
    // Each half is three quarters of the bound and can be edited; joined, the two make one and a
    // half times the bound.
    const QString half(bound * 3 / 4, QLatin1Char('h'));
    enum class Road { Paste, Drop, TypePastTheBound, Join, Redo, OtherViewPaste };
    struct Case {
        const char *name;
        Road road;
        QString before;
        QString after;
        // Whether the text view's document may hold the long line for a moment (it was laid out
        // once, never edited so).
        bool reachesDocument;
    };
    const QString atBound(bound, QLatin1Char('x'));
    // Position 4 in the short text lies between "c" and "d", which is where the pasted or dropped
    // text appears in the expected result.
    const Case cases[] = {
        { "a paste", Road::Paste, "ab\ncd\n", "ab\nc" + pasted + "d\n", false },
        { "a drop", Road::Drop, "ab\ncd\n", "ab\nc" + pasted + "d\n", false },
        { "typing past the bound", Road::TypePastTheBound, "a\n" + atBound + "\n", "a\n" + atBound + "q\n", true },
        { "two lines joined", Road::Join, "a\n" + half + "\n" + half + "\n", "a\n" + half + half + "\n", true },
        { "a redo", Road::Redo, "a\n" + atBound + "\n", "a\n" + atBound + "q\n", true },
        { "another view's paste", Road::OtherViewPaste, "ab\ncd\n", "ab\nc" + pasted + "d\n", false },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        path = tempPath(QStringLiteral("notes/file%1.txt").arg(++index));
        write(c.before.toUtf8());
        openEditor();
        const OpenFilePtr file = service.activeFile(workspace);
        ASSERT_TRUE(waitUntil([&] { return editor->isTextComplete() && !file->isLoading(); }));
        SaveableTextView *text = editor->textView();
        QTextDocument *document = text->document();
        // The longest block the text view's document ever held.
        int longest = 0;
        // Runs on each change of the document and measures the blocks from the start of the change
        // to its end, so a long line that is there just for a moment is still seen.
        const QMetaObject::Connection watch = QObject::connect(
            document, &QTextDocument::contentsChange, &context, [&](int position, int, int added) {
                for (QTextBlock block = document->findBlock(position);
                     block.isValid() && block.position() <= position + added; block = block.next())
                    longest = std::max(longest, block.length() - 1);
            });
        std::unique_ptr<Editor> second;
        const auto caretAt = [](SaveableTextView *view, int position) {
            QTextCursor cursor = view->textCursor();
            cursor.setPosition(position);
            view->setTextCursor(cursor);
        };
        switch (c.road) {
        case Road::Paste: {
            caretAt(text, 4);
            QApplication::clipboard()->setText(pasted);
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "v");
            QCoreApplication::sendEvent(text, &paste);
            break;
        }
        case Road::Drop: {
            caretAt(text, 4);
            // A drop goes by a point, not by the caret, so the caret is set first and its
            // rectangle gives the point for the same position.
            const QPoint at = text->cursorRect().center();
            QMimeData data;
            data.setText(pasted);
            // A drop is preceded by a drag entering the view, so the enter event is sent first.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(text->viewport(), &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(text->viewport(), &drop);
            break;
        }
        case Road::TypePastTheBound:
            // "a" and its break take two positions, so 2 plus the bound is the end of the long
            // line, and one more character puts it over.
            caretAt(text, 2 + bound);
            type("q");
            break;
        case Road::Join: {
            // The caret is at the end of the first half, so Delete removes the line break and
            // joins the two lines.
            caretAt(text, 2 + int(half.size()));
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(text, &del);
            break;
        }
        case Road::Redo: {
            caretAt(text, 2 + bound);
            type("q");
            // A redo needs something undone first. The long line is typed, taken back from the
            // rows, and brought in again by the redo, with a wait at each change of view because
            // the switch may come later than the key.
            ASSERT_TRUE(waitUntil([&] { return editor->isShownByLines(); }));
            QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "z");
            QCoreApplication::sendEvent(editor->linesView(), &undo);
            ASSERT_TRUE(waitUntil([&] { return !editor->isShownByLines(); }));
            text = editor->textView();
            QKeyEvent redo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Z");
            QCoreApplication::sendEvent(text, &redo);
            break;
        }
        case Road::OtherViewPaste: {
            // The paste is made in the second view, while the checks after the switch look at the
            // first one, which has to change to rows because of an edit it didn't make.
            second = std::make_unique<Editor>(workspace);
            second->resize(300, 400);
            second->show();
            caretAt(second->textView(), 4);
            QApplication::clipboard()->setText(pasted);
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "v");
            QCoreApplication::sendEvent(second->textView(), &paste);
            break;
        }
        }
        ASSERT_TRUE(waitUntil([&] { return editor->isShownByLines() && editor->isTextComplete(); }, 10'000));
        EXPECT_EQ(file->text(), c.after);
        EXPECT_EQ(editor->linesView()->toPlainText(), c.after);
        EXPECT_LE(editor->textView()->document()->characterCount(), 1) << "the text view keeps the long line";
        if (!c.reachesDocument) {
            EXPECT_LE(longest, bound) << "the long line was laid into the text view";
        }
        // The undo below puts text back into the document, which is no longer part of what is
        // measured.
        QObject::disconnect(watch);
        // Typing on the rows changes nothing.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w");
        QCoreApplication::sendEvent(editor->linesView(), &key);
        EXPECT_EQ(file->text(), c.after);

        // The undo belongs to the view where the edit was made, so for the other view's paste it
        // is sent there.
        Editor *undoing = c.road == Road::OtherViewPaste ? second.get() : editor.get();
        EXPECT_TRUE(undoing->noteText().contains("Ctrl+Z")) << undoing->noteText().toStdString();
        QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "z");
        QCoreApplication::sendEvent(undoing->linesView(), &undo);
        // The text before the edit, editable in the text view, in both views.
        ASSERT_TRUE(waitUntil([&] { return !editor->isShownByLines(); }));
        // Just one of the roads has a second view, so the pointer can be null. Where it exists,
        // both views must return to the text view with the earlier text.
        for (Editor *view : { editor.get(), second.get() }) {
            if (!view)
                continue;
            EXPECT_FALSE(view->isShownByLines());
            EXPECT_TRUE(view->textView()->isVisible());
            EXPECT_FALSE(view->textView()->isReadOnly()) << view->noteText().toStdString();
            EXPECT_EQ(view->textView()->toPlainText(), c.before);
        }
        EXPECT_EQ(file->text(), c.before);
        text = undoing->textView();
        text->moveCursor(QTextCursor::Start);
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, "Q");
        QCoreApplication::sendEvent(text, &typed);
        // An edit and a save after the undo show that the file is fully usable again, not just
        // displayed as it was.
        EXPECT_EQ(file->text(), "Q" + c.before);
        QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
        QCoreApplication::sendEvent(text, &save);
        EXPECT_TRUE(onDisk() == ("Q" + c.before).toUtf8());
        // The second view goes before the file is closed, so the next case starts with no view and
        // no open file left over.
        second.reset();
        editor.reset();
        service.close(QUrl::fromLocalFile(path), workspace, false);
    }
}

} // namespace
