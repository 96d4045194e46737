#include "GitRepoFixture.h"

#include "ui/design/DesignTokens.h"
#include "ui/windows/DiffRows.h"
#include "ui/windows/DiffWindowController.h"

#include <QApplication>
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

    const auto rows = computeRows(splitDiffLines("a\nx"), splitDiffLines("a\ny"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (DiffRow { 2, 2, "x", "y", T::modified }));
    EXPECT_EQ(diffLanguage("src/script.PY"), QStringLiteral("python"));
    EXPECT_EQ(diffLanguage("Makefile"), QString());
    EXPECT_EQ(diffLanguage("CMakeLists.cmake"), QStringLiteral("makefile"));
}

class DiffWindowTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        m_repo = makeRepo(QStringLiteral("repo"));
    }
    void TearDown() override
    {
        for (auto *controller : DiffWindowController::openControllers())
            controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GitRepoTest::TearDown();
    }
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
    writeFile(m_repo, "binary.txt", QByteArray("\xff\xfe\x00bin", 6));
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
    EXPECT_TRUE(side->leftPane()->isVisibleTo(side->window()));
    EXPECT_TRUE(side->rightPane()->isVisibleTo(side->window()));

    auto *deleted = openDiff(m_repo, "gone.txt");
    EXPECT_EQ(deleted->layout(), DiffView::Layout::deletedFile);
    EXPECT_EQ(deleted->leftTitle()->text(), QStringLiteral("Deleted File"));
    EXPECT_FALSE(deleted->rightPane()->isVisibleTo(deleted->window()));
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
    EXPECT_EQ(note->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

    // A FIFO is never opened for reading as a file.
    ASSERT_EQ(mkfifo(QFile::encodeName(m_repo + "/pipe").constData(), 0600), 0);
    EXPECT_EQ(openDiff(m_repo, "pipe")->layout(), DiffView::Layout::notText);
    // In HEAD, and there but unreadable as a file: not a deleted file.
    QFile::remove(m_repo + "/piped.txt");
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
    struct Case {
        QString path;
        QByteArray working;
        DiffView::Layout layout;
        QString firstHeadLine; // empty: no HEAD side
    };
    commitFile(m_repo, "README.md", "root readme\n");
    const QString project = m_repo + "/pkg";
    commitFile(project, "README.md", "pkg readme\n");
    commitFile(project, "a.txt", "a in pkg\n");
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
        working += (i % 50 == 0 ? "changed " : "line ") + QByteArray::number(i) + "\n";
    }
    commitFile(m_repo, "long.txt", head);
    writeFile(m_repo, "long.txt", working);
    auto *controller = openDiff(m_repo, "long.txt");
    ASSERT_EQ(controller->layout(), DiffView::Layout::sideBySide);
    QWidget *window = controller->window();
    window->resize(1000, 400);
    QApplication::processEvents();

    DiffTextView *left = controller->leftTextView();
    DiffTextView *right = controller->rightTextView();
    left->gutter()->repaint();
    const QList<int> drawn = left->gutter()->drawnNumbers();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn.front(), 1);
    EXPECT_LT(drawn.size(), 60); // only the lines in view, not all 300

    left->verticalScrollBar()->setValue(120);
    EXPECT_EQ(right->verticalScrollBar()->value(), 120);
    right->verticalScrollBar()->setValue(40);
    EXPECT_EQ(left->verticalScrollBar()->value(), 40);
    left->gutter()->repaint();
    ASSERT_FALSE(left->gutter()->drawnNumbers().isEmpty());
    EXPECT_EQ(left->gutter()->drawnNumbers().front(), 41);
}

} // namespace
