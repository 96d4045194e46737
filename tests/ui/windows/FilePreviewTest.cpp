/*
 * Checks how a file is classified, loaded and shown in a preview window, and how the text view
 * behaves on large texts. Some tests call the loader directly and look at its content, others open
 * a window, wait for loading to end and drive it by keys, mouse and scrolling. The view lays out
 * rows as it paints them, so tests repaint before they ask for a row's layout, and count laid-out
 * rows to prove that a big file isn't laid out whole. Stall limits are measured on the main thread
 * while the window opens and scrolls.
 */
#include "MainThreadWatch.h"
#include "TestSupport.h"

#include "services/AppSettings.h"
#include "ui/design/Appearance.h"
#include "ui/design/DesignTokens.h"
#include "ui/windows/FilePreviewWindowController.h"
#include "ui/windows/PlanPreviewWindowController.h"
#include "ui/design/TextLinesView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using P = FilePreviewWindowController::Presentation;

// Gives tests a file writer and a loader that needs no window, and closes the file preview windows
// a test leaves open.
class FilePreviewTest : public CorvaneTest
{
protected:
    void TearDown() override
    {
        for (auto *controller : FilePreviewWindowController::openControllers())
            controller->window()->close();
        // Deletions that closing has queued run now, before the base fixture is torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CorvaneTest::TearDown();
    }
    // The file is closed when the function returns, so its bytes are flushed by the time a caller
    // uses the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Runs the controller's loader in the calling thread with the light colours, so its content
    // can be checked without a window or an event loop.
    static FilePreviewWindowController::Content load(const QString &path)
    {
        return FilePreviewWindowController::load(path, design::DesignColors::resolve(design::lightPalette()));
    }
};

TEST_F(FilePreviewTest, PresentationsByNameAndContent)
{
    // How a file is shown and which language it gets are separate answers: Gemfile and .env count
    // as source but have no language, and Package.resolved is plain text. Extensions are matched
    // in either case, as script.PY and README.MD show.
    const struct {
        const char *name;
        P presentation;
        const char *language;
    } names[] = {
        { "script.PY", P::sourceText, "python" },
        { "Makefile", P::sourceText, "" },
        { ".env", P::sourceText, "" },
        { ".gitignore", P::sourceText, "" },
        { "README.MD", P::sourceText, "markdown" },
        { "photo.png", P::image, "" },
        { "paper.pdf", P::pdf, "" },
        { "Package.resolved", P::plainText, "" },
        { "Gemfile", P::sourceText, "" },
        { ".bashrc", P::sourceText, "bash" },
    };
    for (const auto &c : names) {
        EXPECT_EQ(FilePreviewWindowController::presentation(c.name), c.presentation) << c.name;
        // An empty QString and a null one compare equal, so "" in the table stands for no language
        // in either form.
        EXPECT_EQ(FilePreviewWindowController::language(c.name), QString::fromLatin1(c.language)) << c.name;
    }

    // Read: text, broken text, an image, a PDF, a FIFO.
    const auto source = load(write("script.PY", "def f():\n    return 1\n"));
    EXPECT_TRUE(source.readable);
    EXPECT_EQ(source.presentation, P::sourceText);
    EXPECT_FALSE(source.formats.isEmpty());

    // The last two of the five bytes are never valid UTF-8. The loader is expected to refuse the
    // whole file with its message, not to show the part that can be read.
    const auto broken = load(write("bad.py", QByteArray("ok \xff\xfe", 5)));
    EXPECT_FALSE(broken.readable);
    EXPECT_EQ(broken.text(), QStringLiteral("Unable to read file contents"));

    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(tempPath("photo.png")));
    const auto picture = load(tempPath("photo.png"));
    ASSERT_EQ(picture.images.size(), 1u);
    EXPECT_EQ(picture.images.front().size(), QSize(40, 20));

    {
        // The block ends the painter first and then the writer, in reverse order of declaration,
        // which completes the PDF before it is loaded.
        QPdfWriter pdf(tempPath("paper.pdf"));
        QPainter painter(&pdf);
        painter.drawText(100, 100, QStringLiteral("page one"));
        pdf.newPage();
        painter.drawText(100, 100, QStringLiteral("page two"));
    }
    const auto pages = load(tempPath("paper.pdf"));
    EXPECT_EQ(pages.presentation, P::pdf);
    // A PDF is loaded as one image per page.
    EXPECT_EQ(pages.images.size(), 2u);

    const auto lock = load(write("Package.resolved", "{ \"pins\": [] }"));
    EXPECT_EQ(lock.presentation, P::plainText);
    EXPECT_EQ(lock.text(), QStringLiteral("{ \"pins\": [] }"));

    // A read of this FIFO would wait for a writer that never comes, so the loader has to turn it
    // down by its type and report it like an unreadable file.
    ASSERT_EQ(mkfifo(QFile::encodeName(tempPath("pipe.txt")).constData(), 0600), 0);
    const auto fifo = load(tempPath("pipe.txt"));
    EXPECT_FALSE(fifo.readable);
    EXPECT_EQ(fifo.text(), QStringLiteral("Unable to read file contents"));
}

TEST_F(FilePreviewTest, EachRequestOpensAWindowShowingTheFile)
{
    const QString path = write("notes.md", "# Notes\n<b>not markup</b>\n");
    auto *first = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    auto *second = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    // The same file opened twice gives two windows; the first isn't reused.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("notes.md"));
    ASSERT_TRUE(waitUntil([&] { return !first->isLoading() && !second->isLoading(); }));
    // The tags come back as typed, so the text is not interpreted as rich text.
    EXPECT_EQ(first->textView()->toPlainText(), QStringLiteral("# Notes\n<b>not markup</b>\n"));
    second->window()->close();
    // Checked with no event loop turn after the close, so a closed controller must leave the list
    // at once.
    EXPECT_EQ(FilePreviewWindowController::openControllers(), QList<FilePreviewWindowController *> { first });
}

// Esc and Ctrl+W, pressed in a preview window, close it; a table of the preview windows and keys.
TEST_F(FilePreviewTest, EscAndCtrlWCloseThePreviewWindows)
{
    const QString path = write("notes.md", "# Notes\n");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = { { Qt::Key_Escape, Qt::NoModifier }, { Qt::Key_W, Qt::ControlModifier } };
    for (const auto &press : keys) {
        SCOPED_TRACE(QKeySequence(int(press.key) | int(press.modifiers)).toString().toStdString());
        // The window is read again right after the key press, so the controller has to outlive the
        // handling of that key. Its deletion may be queued by the close but must not happen inside
        // it.
        QPointer<FilePreviewWindowController> file
            = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(waitUntil([&] { return !file->isLoading(); }));
        // Qt matches window shortcuts in the active window only, so the key is sent after
        // activation is confirmed.
        file->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(file->window()));
        // The key goes to the text view, not the window, because that is where it arrives in use;
        // a view that swallowed Esc would fail here.
        QTest::keyClick(file->textView(), press.key, press.modifiers);
        EXPECT_FALSE(file->window()->isVisible());
        EXPECT_FALSE(FilePreviewWindowController::openControllers().contains(file.data()));

        QPointer<PlanPreviewWindowController> plan
            = PlanPreviewWindowController::make(QStringLiteral("Plan"));
        plan->bringForward();
        ASSERT_TRUE(QTest::qWaitForWindowActive(plan->window()));
        QTest::keyClick(plan->window(), press.key, press.modifiers);
        EXPECT_FALSE(plan->window()->isVisible());
        EXPECT_FALSE(PlanPreviewWindowController::openControllers().contains(plan.data()));
    }
}

// JSON of about `bytes`, each line full of keys, strings and numbers to highlight.
QByteArray manyTokensJson(int bytes)
{
    QByteArray out = "[\n";
    for (int i = 0; out.size() < bytes; ++i)
        out += "  {\"id\": " + QByteArray::number(i) + ", \"name\": \"item " + QByteArray::number(i)
            + "\", \"on\": true, \"ratio\": 0." + QByteArray::number(i % 97) + ", \"tags\": [\"a\", \"b\", null]},\n";
    return out + "  {}\n]\n";
}

// Hundreds of kilobytes of highlighting never hold the window: the view shows the text at once,
// styled where it is in view, wherever it is scrolled to.
TEST_F(FilePreviewTest, AHighlightedFileIsStyledInStepsWithoutFreezingTheWindow)
{
    // Large enough that styling it all in one go would show as a stall, yet still under the bound
    // past which highlighting is dropped, as the missing note at the end confirms.
    const QByteArray json = manyTokensJson(400 * 1024);
    const QString path = write("data.json", json);
    MainThreadWatch watch;
    auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }, 60000));
    processEvents(100);
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000));
    TextLinesView *view = controller->textView();
    // A row gets its layout when it is painted, so the repaint must come before rowLayout is
    // asked.
    view->viewport()->repaint();
    ASSERT_TRUE(view->rowLayout(1));
    EXPECT_FALSE(view->rowLayout(1)->formats().isEmpty());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    view->viewport()->repaint();
    const int last = view->lines()->rowCount() - 1;
    // The text ends in a line feed, so the last row is empty and the one before it is the closing
    // bracket. The row two up holds the empty object, the last one with something to style besides
    // the bracket.
    ASSERT_TRUE(view->rowLayout(last - 2));
    EXPECT_FALSE(view->rowLayout(last - 2)->formats().isEmpty());
    // The same watch is read a second time to include the jump to the end, where styling is first
    // needed far from the start.
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000));
    EXPECT_EQ(view->toPlainText(), QString::fromLatin1(json));
    EXPECT_FALSE(controller->highlightNote());
}

// A source file past the bound is shown whole and plain, and the window says why.
TEST_F(FilePreviewTest, ASourceFilePastTheBoundIsShownPlainWithANote)
{
    // The size comes from the bound itself, so the file stays just past it if the bound changes.
    const QByteArray json = manyTokensJson(int(FilePreviewWindowController::maxHighlightedBytes) + 4096);
    const QString path = write("big.json", json);
    const auto content = load(path);
    EXPECT_TRUE(content.highlightingSkipped);
    EXPECT_TRUE(content.formats.isEmpty());
    // A small file of the same kind shows that the size, and not the language, is what turns
    // highlighting off.
    EXPECT_FALSE(load(write("small.json", "{\"a\": 1}\n")).highlightingSkipped);

    MainThreadWatch watch;
    auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }, 60000));
    processEvents(100);
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000));
    ASSERT_TRUE(controller->highlightNote());
    EXPECT_TRUE(controller->highlightNote()->isVisibleTo(controller->window()));
    EXPECT_EQ(controller->highlightNote()->text(), QStringLiteral("Highlighting is off for files over 1 MB"));
    // The generated JSON is plain ASCII, so its characters and bytes are equal in number.
    EXPECT_EQ(controller->textView()->toPlainText().size(), json.size());
    controller->textView()->viewport()->repaint();
    ASSERT_TRUE(controller->textView()->rowLayout(1));
    EXPECT_TRUE(controller->textView()->rowLayout(1)->formats().isEmpty());

    // The note keeps the secondary tone of the appearance shown, both ways.
    using Mode = AppSettings::AppearanceMode;
    // The sequence has a change in each direction, dark to light and light to dark, so a colour
    // that is set just once fails.
    for (const Mode shown : { Mode::dark, Mode::light, Mode::dark }) {
        design::applyAppearance(shown);
        processEvents(50);
        const QColor expected = design::DesignColors::resolve(
                                    shown == Mode::dark ? design::darkPalette() : design::lightPalette())
                                    .secondary;
        EXPECT_EQ(controller->highlightNote()->palette().color(QPalette::WindowText), expected)
            << (shown == Mode::dark ? "dark" : "light");
    }
    design::applyAppearance(Mode::light);
}

} // namespace

namespace {

// A 10 MB JSON file opens without ever holding the window: the text is read, checked and indexed
// on a worker, and the window lays out only the rows it shows.
TEST_F(FilePreviewTest, ATenMegabyteJsonFileOpensWithoutHoldingTheWindow)
{
    QByteArray json = "[\n";
    for (int i = 0; json.size() < 10 * 1024 * 1024; ++i)
        json += "  {\"id\": " + QByteArray::number(i) + ", \"name\": \"item " + QByteArray::number(i)
            + "\", \"on\": true, \"tags\": [\"a\", \"b\", null]},\n";
    // The last object holds a two-byte letter and a four-byte symbol, so reading its row back
    // proves decoding to the end. There is no final line feed, which makes the bracket the last
    // row and this object the one before it.
    json += "  {\"last\": \"Zürich 🌍\"}\n]";
    const QString path = write("large.json", json);
    // Opened twice: a loaded machine may stall the window during any one opening, while laying
    // out the whole text held it on every one.
    qint64 calmest = std::numeric_limits<qint64>::max();
    FilePreviewWindowController *controller = nullptr;
    for (int opening = 0; opening < 2; ++opening) {
        // The first window is destroyed before the second measurement starts, so its closing isn't
        // counted. The second stays open for the checks after the loop.
        if (controller) {
            controller->window()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        MainThreadWatch watch;
        controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }, 60000));
        controller->textView()->viewport()->repaint();
        processEvents(300);
        // To the end and back: only the rows in view are laid out, at the end as at the start.
        TextLinesView *view = controller->textView();
        EXPECT_LT(view->laidOutRowCount(), 200);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        view->viewport()->repaint();
        processEvents(100);
        // Two limits apply: each opening must stay under this loose one, and the better of the two
        // must meet the tight one after the loop.
        EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000));
        calmest = std::min(calmest, watch.longestMs());
    }
    EXPECT_LT(calmest, MainThreadWatch::allowed(100));
    ASSERT_TRUE(controller->highlightNote());
    EXPECT_EQ(controller->highlightNote()->text(), QStringLiteral("Highlighting is off for files over 1 MB"));
    TextLinesView *view = controller->textView();
    const int last = view->lines()->rowCount() - 1;
    // The rows in view end exactly at the last row, so Ctrl+End neither stops short nor scrolls
    // past it.
    EXPECT_EQ(view->firstVisibleRow() + view->visibleRowCount(), last + 1);
    ASSERT_TRUE(view->rowLayout(last - 1));
    EXPECT_EQ(view->rowLayout(last - 1)->text(), QStringLiteral("  {\"last\": \"Zürich 🌍\"}"));
    EXPECT_LT(view->laidOutRowCount(), 200);
}

// A line too long for one row (a minified file) goes on over rows cut between characters; the
// highlighting follows the text onto each row.
TEST(TextLinesTest, LongLinesGoOnOverRowsCutBetweenCharactersWithTheirHighlighting)
{
    // The symbol takes two UTF-16 units and begins at the last place of a full row, so a cut at
    // maxRowChars would split it. The row has to end one unit early and the symbol moves whole to
    // the next.
    const QByteArray longLine = QByteArray(TextLines::maxRowChars - 1, 'x') + "🌍" + QByteArray(10, 'y');
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    const auto lines
        = TextLines::make("ab\n" + longLine + "\r\nz", { { 1, TextLines::maxRowChars + 3, format } });
    ASSERT_EQ(lines->rowCount(), 4);
    const struct {
        QString text;
        bool endsLine;
        int formatStart;
        int formatLength;
    } rows[] = {
        { QStringLiteral("ab"), true, 1, 1 },
        { QString(TextLines::maxRowChars - 1, QLatin1Char('x')), false, 0, TextLines::maxRowChars - 1 },
        { QStringLiteral("🌍yyyyyyyyyy"), true, 0, 2 },
        { QStringLiteral("z"), false, -1, 0 },
    };
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(lines->row(r), rows[r].text) << r;
        EXPECT_EQ(lines->endsLine(r), rows[r].endsLine) << r;
        const auto formats = lines->rowFormats(r);
        if (rows[r].formatStart < 0) {
            EXPECT_TRUE(formats.isEmpty()) << r;
            continue;
        }
        ASSERT_EQ(formats.size(), 1) << r;
        EXPECT_EQ(formats.front().start, rows[r].formatStart) << r;
        EXPECT_EQ(formats.front().length, rows[r].formatLength) << r;
        EXPECT_EQ(formats.front().format, format) << r;
    }
    EXPECT_EQ(lines->longestRow(), TextLines::maxRowChars - 1);
    // Rows drop the line endings but the full text keeps them, "\r\n" included.
    EXPECT_EQ(lines->text(), QString::fromUtf8("ab\n" + longLine + "\r\nz"));
    // An empty text still has one row, and a final line feed adds an empty one.
    EXPECT_EQ(TextLines::make({})->rowCount(), 1);
    EXPECT_EQ(TextLines::make("a\n")->rowCount(), 2);
}

// A press, a drag and Shift with the arrows select across lines; Ctrl+C copies what is selected
// (line endings as "\n"), Ctrl+A everything.
TEST_F(FilePreviewTest, TheMouseAndShiftKeysSelectAcrossLinesAndCtrlCCopies)
{
    const QString path
        = write("notes.txt", "alpha one\nbravo two\r\ncharlie Zürich 🌍 three\ndelta four\necho five");
    auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }, 60000));
    TextLinesView *view = controller->textView();
    QWidget *viewport = view->viewport();
    view->setFocus();
    viewport->repaint();
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();

    // Positions are row and column in UTF-16 units: column 6 of row 0 is just before "one", and
    // column 10 of row 2 just after "Zü".
    const QPoint from = view->pointAt({ 0, 6 });
    const QPoint to = view->pointAt({ 2, 10 });
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // A move event has no button of its own, so the first button argument is empty and the held
    // left button is given in the second. The view needs that to take the move as a drag.
    QMouseEvent drag(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    EXPECT_TRUE(view->hasSelection());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("one\nbravo two\ncharlie Zü"));

    // Shift moves the free end and leaves the anchor at "one". Down goes from column 10 of row 2
    // to column 10 of row 3, the end of "delta four", and two steps left leave "delta fo".
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("one\nbravo two\ncharlie Zürich 🌍 three\ndelta fo"));

    // Shift+End and Shift+Right across a line's end.
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    // From the end of a line, one step right crosses to the start of the next and counts as one
    // character; the second step takes in the e.
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("one\nbravo two\ncharlie Zürich 🌍 three\ndelta four\ne"));

    // A click without Shift starts over; with Shift it extends.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, view->pointAt({ 2, 15 }));
    EXPECT_FALSE(view->hasSelection());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, view->pointAt({ 2, 17 }));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("🌍"));

    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(),
              QStringLiteral("alpha one\nbravo two\ncharlie Zürich 🌍 three\ndelta four\necho five"));
}

// The movement keys scroll by line and by page, Ctrl+End to the last line, Home and End across a
// long line; the colours follow the palette.
TEST_F(FilePreviewTest, TheKeysScrollToTheLastLineAndColoursFollowThePalette)
{
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += (i ? "\nline " : "line ") + QByteArray::number(i)
            + (i == 10 ? QByteArray(300, 'w') : QByteArray());
    const QString path = write("log.txt", text);
    auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }, 60000));
    TextLinesView *view = controller->textView();
    // Nothing has set the focus here, so this shows that the keys work as soon as the window
    // opens.
    EXPECT_EQ(controller->window()->focusWidget(), view);
    view->viewport()->repaint();
    EXPECT_EQ(view->lines()->rowCount(), 5000);
    EXPECT_EQ(view->firstVisibleRow(), 0);

    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->firstVisibleRow(), 1);
    QTest::keyClick(view, Qt::Key_PageDown);
    // Row 1 plus a page; the Up that follows takes one row off again and leaves exactly pageStep.
    EXPECT_EQ(view->firstVisibleRow(), 1 + view->verticalScrollBar()->pageStep());
    EXPECT_GT(view->verticalScrollBar()->pageStep(), 5);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->firstVisibleRow(), view->verticalScrollBar()->pageStep());

    QTest::keyClick(view, Qt::Key_End);
    EXPECT_GT(view->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view->horizontalScrollBar()->value(), view->horizontalScrollBar()->maximum());
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);

    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->firstVisibleRow() + view->visibleRowCount(), 5000);
    // Laid out when painted; a busy machine can deliver the paint a turn later.
    ASSERT_TRUE(waitUntil([&] {
        view->viewport()->repaint();
        return view->rowLayout(4999) != nullptr;
    }));
    EXPECT_EQ(view->rowLayout(4999)->text(), QStringLiteral("line 4999"));
    EXPECT_LT(view->laidOutRowCount(), 200);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->firstVisibleRow(), 0);

    const QPoint corner(3, 3);
    // The palette is set on the window and not on the view, so the change has to pass down to it.
    // grab renders the viewport anew, so the pixel shows the palette now in force.
    controller->window()->setPalette(design::lightPalette());
    EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(corner),
              design::lightPalette().color(QPalette::Base));
    controller->window()->setPalette(design::darkPalette());
    EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(corner),
              design::darkPalette().color(QPalette::Base));
}

} // namespace

// A text-size change reaches an open preview as it would one opened after it.
TEST_F(FilePreviewTest, ATextSizeChangeReachesAnOpenPreview)
{
    const QString path = write("notes.py", "def one():\n    return \"two\"\n");
    // Measures the font really in use and its line height, after a repaint so that the view has
    // taken in any pending change.
    const auto sizes = [](FilePreviewWindowController *controller) {
        controller->textView()->viewport()->repaint();
        return QStringLiteral("%1 px, line %2")
            .arg(QFontInfo(controller->textView()->font()).pixelSize())
            .arg(controller->textView()->fontMetrics().height());
    };
    design::DesignScale::shared().setTextSizeScale(1.0);
    auto *live = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !live->isLoading(); }, 30000));
    const QString before = sizes(live);
    design::DesignScale::shared().setTextSizeScale(1.5);
    processEvents(20);
    const QString changed = sizes(live);
    // Closed before the next one opens, so the comparison is between a window that lived through
    // the change and one built after it.
    live->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto *opened = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !opened->isLoading(); }, 30000));
    const QString fresh = sizes(opened);
    // The shared scale goes back to normal once the last size has been read, so later tests start
    // from 1.0.
    design::DesignScale::shared().setTextSizeScale(1.0);
    // Shows that the scale has an effect at all; otherwise the equality below would prove nothing.
    EXPECT_NE(fresh, before) << "the larger text size shows";
    EXPECT_EQ(changed, fresh);
}
