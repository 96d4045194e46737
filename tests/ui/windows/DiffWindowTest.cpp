/*
 * Checks how a file's HEAD text is compared with its working copy, first as plain rows and then in
 * the diff window. The row tests call computeRows on split texts and compare the result with
 * hand-written rows or with a longest-common-subsequence table. The window tests commit a HEAD
 * side, change or remove the working file, open a window through the shared fixture and wait until
 * its loading layout gives way before they look at panes, titles and gutters. Text scale and
 * appearance are shared by the whole process, so the tests that change them set them back at their
 * end.
 */
#include "GitRepoFixture.h"
#include "InkPixels.h"
#include "MainThreadWatch.h"
#include "services/AppSettings.h"
#include "ui/design/Appearance.h"

#include "ui/design/DesignTokens.h"
#include "ui/windows/DiffRows.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/windows/FilePreviewWindowController.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QFontInfo>
#include <QRandomGenerator>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using T = DiffLineType;

QString rowsText(const std::vector<DiffRow> &rows)
{
    QStringList out;
    for (const DiffRow &row : rows) {
        const char *kind = row.type == T::unchanged ? "="
            : row.type == T::added                  ? "+"
            : row.type == T::removed                ? "-"
                                                    : "~";
        out << QStringLiteral("%1%2/%3").arg(
            QLatin1String(kind), row.leftLineNumber ? QString::number(*row.leftLineNumber) : "_",
            row.rightLineNumber ? QString::number(*row.rightLineNumber) : "_");
    }
    return out.join(' ');
}

TEST(DiffRowsTest, RowsOfTheShortestEdit)
{
    const struct {
        const char *name;
        QString head;
        QString working;
        QString rows;
    } cases[] = {
        { "identical", "a\nb\nc", "a\nb\nc", "=1/1 =2/2 =3/3" },
        { "trailing line feed", "a\nb\n", "a\nb\n", "=1/1 =2/2 =3/3" },
        { "two into three", "a\nx\ny\nb", "a\np\nq\nr\nb", "=1/1 ~2/2 ~3/3 +_/4 =4/5" },
        { "three into two", "a\nx\ny\nz\nb", "a\np\nq\nb", "=1/1 ~2/2 ~3/3 -4/_ =5/4" },
        { "added only", "a\nb", "a\nnew\nb\nend", "=1/1 +_/2 =2/3 +_/4" },
        { "removed only", "a\nold\nb", "a\nb", "=1/1 -2/_ =3/2" },
        { "both empty", "", "", "=1/1" },
        { "CRLF kept in lines", "a\r\nb\r\n", "a\r\nc\r\n", "=1/1 ~2/2 =3/3" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(rowsText(computeRows(splitDiffLines(c.head), splitDiffLines(c.working))), c.rows) << c.name;

    // The short form above carries no texts, so one modified row is compared in full: both line
    // numbers and both texts.
    const auto rows = computeRows(splitDiffLines("a\nx"), splitDiffLines("a\ny"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (DiffRow { 2, 2, "x", "y", T::modified }));
    // The extension is matched without regard to case. A bare Makefile has no extension and gets
    // no language, while .cmake maps to makefile.
    EXPECT_EQ(diffLanguage("src/script.PY"), QStringLiteral("python"));
    EXPECT_EQ(diffLanguage("Makefile"), QString());
    EXPECT_EQ(diffLanguage("CMakeLists.cmake"), QStringLiteral("makefile"));
}

// Random texts over a few distinct lines: the rows rebuild both texts, and their edits are as few
// as the longest common subsequence allows.
TEST(DiffRowsTest, RowsAreAShortestEditOfBothTexts)
{
    // The seed is fixed, so a failing round number names the same two texts on the next run.
    QRandomGenerator random(7);
    for (int round = 0; round < 400; ++round) {
        const auto text = [&random] {
            QStringList lines;
            // The upper end is left out, so a text has 0 to 23 lines, each one of a, b, c or d.
            // With so few distinct lines repeats are common and many edits compete, and a count of
            // 0 covers an empty side.
            const int count = int(random.bounded(0, 24));
            for (int i = 0; i < count; ++i)
                lines << QString(QChar('a' + random.bounded(0, 4)));
            return lines;
        };
        const QStringList head = text();
        const QStringList working = text();
        // common[i][j] is the most lines that head from i on and working from j on can keep in
        // common. The extra last row and column stand for an exhausted text and stay 0, so the
        // recurrence needs no bounds check.
        std::vector<std::vector<int>> common(size_t(head.size() + 1), std::vector<int>(size_t(working.size() + 1)));
        // Both loops run backwards because a cell reads its neighbours at i + 1 and j + 1, which
        // must be filled first. The answer for the whole texts ends up in common[0][0].
        for (int i = int(head.size()) - 1; i >= 0; --i) {
            for (int j = int(working.size()) - 1; j >= 0; --j)
                common[size_t(i)][size_t(j)] = head[i] == working[j]
                    ? common[size_t(i + 1)][size_t(j + 1)] + 1
                    : std::max(common[size_t(i + 1)][size_t(j)], common[size_t(i)][size_t(j + 1)]);
        }
        QStringList left;
        QStringList right;
        int kept = 0;
        for (const DiffRow &row : computeRows(head, working)) {
            // A line number marks which sides a row belongs to. Unchanged and modified rows have
            // both numbers and feed both lists, so a line that is lost, doubled or out of order
            // shows up when the lists are compared with the inputs.
            if (row.leftLineNumber)
                left << row.leftText;
            if (row.rightLineNumber)
                right << row.rightText;
            kept += row.type == DiffLineType::unchanged;
            if (row.type == DiffLineType::unchanged) {
                EXPECT_EQ(row.leftText, row.rightText);
            }
        }
        EXPECT_EQ(left, head) << round;
        EXPECT_EQ(right, working) << round;
        // Rebuilding the texts alone would also pass for an edit that removes everything and adds
        // it again. Requiring as many unchanged rows as the longest common subsequence rules that
        // out.
        EXPECT_EQ(kept, common[0][0]) << (head.join("") + " → " + working.join("")).toStdString();
    }
    // The flag is set before the call, so the comparison has to notice it and return no rows
    // rather than a partial result.
    std::atomic_bool cancelled { true };
    EXPECT_TRUE(computeRows({ "a", "b" }, { "c", "b", "d" }, &cancelled).empty());
}

// Gives each test a repository and a way to open a diff window and wait for it. Windows stay open
// until the test closes them or TearDown does.
class DiffWindowTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        // With animations off, the checks don't depend on how far a transition has got.
        design::Timing::setAnimationsEnabled(false);
        m_repo = makeRepo(QStringLiteral("repo"));
    }
    void TearDown() override
    {
        for (auto *controller : DiffWindowController::openControllers())
            controller->window()->close();
        // Deferred deletions are delivered at once, so what closing the windows has queued is
        // destroyed while the base fixture is still set up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GitRepoTest::TearDown();
    }
    // Opens a window for a path relative to the directory and returns it once it has left the
    // loading layout. The waits are expectations, not assertions, so a controller comes back even
    // after a timeout, and the caller's layout check then fails as well.
    DiffWindowController *openDiff(const QString &directory, const QString &path)
    {
        auto *controller = DiffWindowController::open(QUrl::fromLocalFile(directory), path,
                                                      QUrl::fromLocalFile(directory + "/" + path));
        // The panes are there, titled, before anything is read.
        EXPECT_EQ(controller->layout(), DiffView::Layout::loading);
        EXPECT_EQ(controller->leftTitle()->text(), QStringLiteral("Original (HEAD)"));
        EXPECT_TRUE(waitUntil([&] { return controller->layout() != DiffView::Layout::loading; }, 30000));
        return controller;
    }
    // Reads a pane block by block, one string per row. A filler row opposite an added or removed
    // line reads as a single space, which tells it from a line that is really empty.
    static QStringList lines(DiffTextView *view)
    {
        QStringList out;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            out << block.text();
        return out;
    }
    QString m_repo;
};

TEST_F(DiffWindowTest, TheFourLayoutsAndAFolderThatIsNoRepository)
{
    commitFile(m_repo, "changed.py", "a\nx\ny\nb\n");
    commitFile(m_repo, "gone.txt", "one\ntwo\n");
    commitFile(m_repo, "binary.txt", "was text\n");
    commitFile(m_repo, "piped.txt", "was a file\n");
    writeFile(m_repo, "changed.py", "a\np\nq\nr\nb\n");
    QFile::remove(m_repo + "/gone.txt");
    writeFile(m_repo, "new.txt", "fresh\nlines");
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so the working side can't be decoded
    // although HEAD holds text.
    writeFile(m_repo, "binary.txt", QByteArray("\xff\xfe\x00bin", 6));
    // The length is passed explicitly because the zero byte would otherwise end the literal early.
    // This path is never committed, so here the binary side has no HEAD text beside it.
    writeFile(m_repo, "blob.bin", QByteArray("\xff\x00", 2));

    auto *side = openDiff(m_repo, "changed.py");
    EXPECT_EQ(side->layout(), DiffView::Layout::sideBySide);
    EXPECT_EQ(side->window()->windowTitle(), QStringLiteral("Diff: changed.py"));
    EXPECT_EQ(lines(side->leftTextView()), (QStringList { "a", "x", "y", " ", "b", "" }));
    EXPECT_EQ(lines(side->rightTextView()), (QStringList { "a", "p", "q", "r", "b", "" }));
    const std::vector<std::optional<int>> left { 1, 2, 3, std::nullopt, 4, 5 };
    const std::vector<std::optional<int>> right { 1, 2, 3, 4, 5, 6 };
    EXPECT_EQ(side->leftTextView()->gutter()->lineNumbers(), left);
    EXPECT_EQ(side->rightTextView()->gutter()->lineNumbers(), right);
    // isVisibleTo asks whether the pane would show if its window did, so the answer doesn't depend
    // on the window being on screen yet.
    EXPECT_TRUE(side->leftPane()->isVisibleTo(side->window()));
    EXPECT_TRUE(side->rightPane()->isVisibleTo(side->window()));

    auto *deleted = openDiff(m_repo, "gone.txt");
    EXPECT_EQ(deleted->layout(), DiffView::Layout::deletedFile);
    EXPECT_EQ(deleted->leftTitle()->text(), QStringLiteral("Deleted File"));
    EXPECT_FALSE(deleted->rightPane()->isVisibleTo(deleted->window()));
    // Two lines and the empty one after the final line feed make three numbers.
    EXPECT_EQ(deleted->leftTextView()->gutter()->lineNumbers().size(), 3u);

    auto *added = openDiff(m_repo, "new.txt");
    EXPECT_EQ(added->layout(), DiffView::Layout::newFile);
    EXPECT_EQ(added->rightTitle()->text(), QStringLiteral("New File"));
    EXPECT_FALSE(added->leftPane()->isVisibleTo(added->window()));
    EXPECT_EQ(lines(added->rightTextView()), (QStringList { "fresh", "lines" }));

    // In HEAD, but no longer text: not shown as text, and not called deleted.
    auto *changedToBinary = openDiff(m_repo, "binary.txt");
    EXPECT_EQ(changedToBinary->layout(), DiffView::Layout::notText);
    auto *binary = openDiff(m_repo, "blob.bin");
    EXPECT_EQ(binary->layout(), DiffView::Layout::notText);
    EXPECT_EQ(binary->rightTitle()->text(), QStringLiteral("Binary File"));
    auto *note = binary->rightPane()->findChild<QLabel *>(QStringLiteral("notTextNote"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Cannot display binary file"));
    // The alignment also holds a vertical flag, so only the horizontal one is compared.
    EXPECT_EQ(note->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

    // A FIFO is never opened for reading as a file.
    ASSERT_EQ(mkfifo(QFile::encodeName(m_repo + "/pipe").constData(), 0600), 0);
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing does
    // here, so a plain read would hang instead of giving this layout.
    EXPECT_EQ(openDiff(m_repo, "pipe")->layout(), DiffView::Layout::notText);
    // In HEAD, and there but unreadable as a file: not a deleted file.
    QFile::remove(m_repo + "/piped.txt");
    // mkfifo fails if the path exists, hence the removal just before. HEAD still has the path as a
    // text file, which makes this differ from the untracked pipe above.
    ASSERT_EQ(mkfifo(QFile::encodeName(m_repo + "/piped.txt").constData(), 0600), 0);
    EXPECT_EQ(openDiff(m_repo, "piped.txt")->layout(), DiffView::Layout::notText);

    // Not a repository: every readable file is a new one.
    const QString plain = tempPath("plain");
    QDir().mkpath(plain);
    writeFile(plain, "notes.md", "# notes\n");
    EXPECT_EQ(openDiff(plain, "notes.md")->layout(), DiffView::Layout::newFile);
    EXPECT_EQ(DiffWindowController::openControllers().size(), 8); // a new window each time
}

// A project that is a subfolder of its repository: status paths are relative to it, and HEAD's
// side is that folder's file, not the root's file of the same name.
TEST_F(DiffWindowTest, ASubfolderProjectComparesItsOwnFiles)
{
    // One file of the subfolder: its path relative to that folder, the working text to write over
    // it, and what the window should show.
    struct Case {
        QString path;
        QByteArray working;
        DiffView::Layout layout;
        QString firstHeadLine; // empty: no HEAD side
    };
    // The same name is committed at the root and in pkg with different text, so the first left
    // line tells which of the two was read.
    commitFile(m_repo, "README.md", "root readme\n");
    const QString project = m_repo + "/pkg";
    commitFile(project, "README.md", "pkg readme\n");
    commitFile(project, "a.txt", "a in pkg\n");
    // The name starts with a dash and holds spaces, quotes and non-ASCII letters. It has to reach
    // git as a path and not as an option, and has to match although git quotes such names in its
    // usual output.
    commitFile(project, "-x \"q\" \u00e9t\u00e9.txt", "held\n");
    const std::vector<Case> cases {
        { "README.md", "pkg readme\nmore\n", DiffView::Layout::sideBySide, "pkg readme" },
        { "a.txt", "a in pkg\nb\n", DiffView::Layout::sideBySide, "a in pkg" },
        { "-x \"q\" \u00e9t\u00e9.txt", "held\nnew\n", DiffView::Layout::sideBySide, "held" },
        { "docs/new.md", "# New\n", DiffView::Layout::newFile, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        writeFile(project, c.path, c.working);
        auto *controller = openDiff(project, c.path);
        EXPECT_EQ(controller->layout(), c.layout);
        if (!c.firstHeadLine.isEmpty()) {
            // value(0) gives an empty string when the pane has no lines, so a missing HEAD side
            // fails the comparison instead of stopping the run.
            EXPECT_EQ(lines(controller->leftTextView()).value(0), c.firstHeadLine);
        }
    }
}

TEST_F(DiffWindowTest, GuttersDrawWhatIsInViewAndThePanesScrollTogether)
{
    QByteArray head;
    QByteArray working;
    for (int i = 1; i <= 300; ++i) {
        head += "line " + QByteArray::number(i) + "\n";
        // Only every fiftieth line differs, six in all, and each pairs with its counterpart. There
        // are no filler rows, so a row's position and its line number stay in step on both sides.
        working += (i % 50 == 0 ? "changed " : "line ") + QByteArray::number(i) + "\n";
    }
    commitFile(m_repo, "long.txt", head);
    writeFile(m_repo, "long.txt", working);
    auto *controller = openDiff(m_repo, "long.txt");
    ASSERT_EQ(controller->layout(), DiffView::Layout::sideBySide);
    QWidget *window = controller->window();
    // A fixed small height keeps the 300 lines far taller than the view, so there is something to
    // scroll and the count of drawn numbers has a meaning.
    window->resize(1000, 400);
    QApplication::processEvents();

    DiffTextView *left = controller->leftTextView();
    DiffTextView *right = controller->rightTextView();
    // repaint draws at once, so drawnNumbers below reflects this state and not an earlier paint.
    left->gutter()->repaint();
    const QList<int> drawn = left->gutter()->drawnNumbers();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn.front(), 1);
    EXPECT_LT(drawn.size(), 60); // only the lines in view, not all 300

    left->verticalScrollBar()->setValue(120);
    EXPECT_EQ(right->verticalScrollBar()->value(), 120);
    // The panes are driven once from each side, since a link in one direction only would pass the
    // first check.
    right->verticalScrollBar()->setValue(40);
    EXPECT_EQ(left->verticalScrollBar()->value(), 40);
    left->gutter()->repaint();
    ASSERT_FALSE(left->gutter()->drawnNumbers().isEmpty());
    EXPECT_EQ(left->gutter()->drawnNumbers().front(), 41);
}

} // namespace

// Thousands of changed lines: the rows come within seconds (the square-size walk took many and
// gigabytes), the panes say the comparison is running meanwhile, and the window never freezes.
TEST_F(DiffWindowTest, AFewThousandChangedLinesCompareQuicklyWithProgressAndTheRightRows)
{
    // The expected texts and numbers are built next to the input in one loop, so the window's rows
    // can be compared whole and not by sample.
    constexpr int lineCount = 15000;
    QByteArray head;
    QByteArray working;
    QStringList expectedLeft;
    QStringList expectedRight;
    std::vector<std::optional<int>> expectedLeftNumbers;
    std::vector<std::optional<int>> expectedRightNumbers;
    int right = 0;
    for (int i = 0; i < lineCount; ++i) {
        // Every third line kept, and the lines around each insertion, so each change is one row.
        const bool kept = i % 3 == 0 || i % 1000 == 999 || i % 1000 == 0;
        const QByteArray old = (kept ? "kept " : "old ") + QByteArray::number(i);
        const QByteArray now = (kept ? "kept " : "new ") + QByteArray::number(i);
        head += old + "\n";
        working += now + "\n";
        expectedLeft << QString::fromLatin1(old);
        expectedRight << QString::fromLatin1(now);
        expectedLeftNumbers.emplace_back(i + 1);
        expectedRightNumbers.emplace_back(++right);
        if (i % 1000 == 999) {
            // An inserted line after each thousand: a row with no left line.
            working += "added " + QByteArray::number(i) + "\n";
            expectedLeft << QStringLiteral(" ");
            expectedRight << QStringLiteral("added %1").arg(i);
            expectedLeftNumbers.emplace_back(std::nullopt);
            expectedRightNumbers.emplace_back(++right);
        }
    }
    // The final line feed leaves an empty last line on both sides: left 15001 and, after 15
    // insertions, right 15016.
    expectedLeft << QString();
    expectedRight << QString();
    expectedLeftNumbers.emplace_back(lineCount + 1);
    expectedRightNumbers.emplace_back(right + 1);
    commitFile(m_repo, "values.txt", head);
    writeFile(m_repo, "values.txt", working);

    // The watch starts before the window opens, so opening, comparing and filling the panes all
    // count towards the longest stall.
    MainThreadWatch watch;
    auto *controller = DiffWindowController::open(QUrl::fromLocalFile(m_repo), "values.txt",
                                                  QUrl::fromLocalFile(m_repo + "/values.txt"));
    // Checked straight after open returns, before the event loop runs again. openDiff would
    // already have waited for the result, so it isn't used here.
    EXPECT_TRUE(controller->view()->progress()->isVisibleTo(controller->window()));
    ASSERT_TRUE(waitUntil([&] { return controller->layout() != DiffView::Layout::loading; }, 60000));
    // How soon it is ready is the benchmark's (BM_DiffComputeRows); here, that the window never waits.
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(1000));
    EXPECT_FALSE(controller->view()->progress()->isVisibleTo(controller->window()));
    ASSERT_EQ(controller->layout(), DiffView::Layout::sideBySide);
    EXPECT_EQ(lines(controller->leftTextView()), expectedLeft);
    EXPECT_EQ(lines(controller->rightTextView()), expectedRight);
    EXPECT_EQ(controller->leftTextView()->gutter()->lineNumbers(), expectedLeftNumbers);
    EXPECT_EQ(controller->rightTextView()->gutter()->lineNumbers(), expectedRightNumbers);
}

// A side over the size bound is not read: the window says so instead of a misleading layout.
TEST_F(DiffWindowTest, AFileOverTheBoundIsNotCompared)
{
    commitFile(m_repo, "huge.txt", "small\n");
    // Ten bytes over the bound on the working side are enough, although HEAD's side is tiny.
    writeFile(m_repo, "huge.txt", QByteArray(int(DiffWindowController::maxFileBytes) + 10, 'x'));
    auto *controller = openDiff(m_repo, "huge.txt");
    EXPECT_EQ(controller->layout(), DiffView::Layout::tooLarge);
    EXPECT_EQ(controller->rightTitle()->text(), QStringLiteral("File Too Large"));
    auto *note = controller->window()->findChild<QLabel *>("notTextNote");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Cannot compare a file over 16 MB"));
}

namespace {

// What a diff window's texts are drawn at: each text view's font and its lines' height, and the
// note of a file that is no text.
QStringList diffTextSizes(DiffWindowController *controller)
{
    QStringList sizes;
    for (DiffTextView *view : { controller->leftTextView(), controller->rightTextView() }) {
        if (!view)
            continue;
        // QFontInfo reports the font really in use, not just the size that was asked for.
        sizes << QStringLiteral("%1 px, document %2 px, line %3")
                     .arg(QFontInfo(view->font()).pixelSize())
                     .arg(QFontInfo(view->document()->defaultFont()).pixelSize())
                     .arg(view->fontMetrics().height());
    }
    for (QLabel *note : controller->window()->findChildren<QLabel *>(QStringLiteral("notTextNote")))
        sizes << QStringLiteral("note %1 px").arg(QFontInfo(note->font()).pixelSize());
    return sizes;
}

} // namespace

// A text-size change reaches an open diff window as it would one opened after it.
TEST_F(DiffWindowTest, ATextSizeChangeReachesAnOpenDiffWindow)
{
    commitFile(m_repo, "changed.py", "a\nx\nb\n");
    commitFile(m_repo, "binary.txt", "was text\n");
    writeFile(m_repo, "changed.py", "a\np\nb\n");
    writeFile(m_repo, "binary.txt", QByteArray("\xff\xfe\x00bin", 6));
    for (const char *path : { "changed.py", "binary.txt" }) {
        SCOPED_TRACE(path);
        // The scale is shared by the process and the round before left it at 1.5, so each round
        // starts by setting it back.
        design::DesignScale::shared().setTextSizeScale(1.0);
        auto *live = openDiff(m_repo, path);
        processEvents(20);
        const QStringList before = diffTextSizes(live);
        design::DesignScale::shared().setTextSizeScale(1.5);
        processEvents(20);
        const QStringList changed = diffTextSizes(live);
        // The live window goes before the second one opens, so the fresh sizes come from a window
        // built entirely at the new scale.
        live->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        auto *opened = openDiff(m_repo, path);
        processEvents(20);
        const QStringList fresh = diffTextSizes(opened);
        // Without this check the next one would also pass if the scale changed nothing at all.
        EXPECT_NE(fresh, before) << "the larger text size shows";
        EXPECT_EQ(changed, fresh);
        opened->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    design::DesignScale::shared().setTextSizeScale(1.0);
}

// The diff window's layouts and the file preview keep every text and symbol readable while the
// appearance flips light and dark, both ways.
TEST_F(DiffWindowTest, DiffAndPreviewWindowsStayReadableWhileTheAppearanceFlips)
{
    using Mode = AppSettings::AppearanceMode;
    commitFile(m_repo, "changed.py", "a\nx\nb\n");
    commitFile(m_repo, "gone.txt", "one\n");
    commitFile(m_repo, "binary.txt", "was text\n");
    writeFile(m_repo, "changed.py", "a\np\nb\n");
    QFile::remove(m_repo + "/gone.txt");
    writeFile(m_repo, "new.txt", "fresh\n");
    writeFile(m_repo, "binary.txt", QByteArray("\xff\xfe\x00bin", 6));
    // One line is 9 bytes, so dividing the bound by 9 loses at most 8 bytes and the 100 extra
    // lines add 900. The file is past the highlighting bound by at least 892 bytes, whatever its
    // value.
    const QByteArray big = QByteArray("{\"k\": 1}\n").repeated(int(FilePreviewWindowController::maxHighlightedBytes) / 9 + 100);
    writeFile(m_repo, "big.json", big);

    struct Shown {
        const char *name;
        // The window is opened by a call inside the loop, not in advance, so it is built under the
        // appearance then in force. Each entry is called twice, once for light and once for dark.
        std::function<QWidget *()> open;
    };
    const Shown windows[] = {
        { "side by side", [&] { return openDiff(m_repo, "changed.py")->window(); } },
        { "deleted", [&] { return openDiff(m_repo, "gone.txt")->window(); } },
        { "new", [&] { return openDiff(m_repo, "new.txt")->window(); } },
        { "not text", [&] { return openDiff(m_repo, "binary.txt")->window(); } },
        { "preview", [&] {
              auto *preview = FilePreviewWindowController::open(QUrl::fromLocalFile(m_repo + "/changed.py"));
              EXPECT_TRUE(waitUntil([&] { return !preview->isLoading(); }, 30000));
              return preview->window();
          } },
        { "preview past the bound", [&] {
              auto *preview = FilePreviewWindowController::open(QUrl::fromLocalFile(m_repo + "/big.json"));
              EXPECT_TRUE(waitUntil([&] { return !preview->isLoading(); }, 60000));
              return preview->window();
          } },
    };
    for (const Mode opened : { Mode::light, Mode::dark }) {
        design::applyAppearance(opened);
        for (const Shown &shown : windows) {
            QWidget *window = shown.open();
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            // The other appearance comes first and then the one the window opened with: light,
            // dark, light or dark, light, dark. A colour fixed at opening fails on the first step,
            // one that doesn't come back fails on the second.
            for (const Mode now : { opened == Mode::light ? Mode::dark : Mode::light, opened }) {
                design::applyAppearance(now);
                processEvents(20);
                // The list names the parts found without readable ink, so an empty one is the pass
                // and a failure says which parts are at fault.
                EXPECT_EQ(inklessParts(window), QStringList())
                    << shown.name << ", opened " << (opened == Mode::light ? "light" : "dark") << ", shown "
                    << (now == Mode::light ? "light" : "dark");
            }
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    design::applyAppearance(Mode::light);
}
