#include "MainThreadWatch.h"
#include "TestSupport.h"

#include "ui/design/DesignTokens.h"
#include "ui/windows/FilePreviewWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using P = FilePreviewWindowController::Presentation;

class FilePreviewTest : public CorvaneTest
{
protected:
    void TearDown() override
    {
        for (auto *controller : FilePreviewWindowController::openControllers())
            controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CorvaneTest::TearDown();
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static FilePreviewWindowController::Content load(const QString &path)
    {
        return FilePreviewWindowController::load(path, design::DesignColors::resolve(design::lightPalette()));
    }
};

TEST_F(FilePreviewTest, PresentationsByNameAndContent)
{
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
        EXPECT_EQ(FilePreviewWindowController::language(c.name), QString::fromLatin1(c.language)) << c.name;
    }

    // Read: text, broken text, an image, a PDF, a FIFO.
    const auto source = load(write("script.PY", "def f():\n    return 1\n"));
    EXPECT_TRUE(source.readable);
    EXPECT_EQ(source.presentation, P::sourceText);
    EXPECT_FALSE(source.formats.isEmpty());

    const auto broken = load(write("bad.py", QByteArray("ok \xff\xfe", 5)));
    EXPECT_FALSE(broken.readable);
    EXPECT_EQ(broken.text, QStringLiteral("Unable to read file contents"));

    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(tempPath("photo.png")));
    const auto picture = load(tempPath("photo.png"));
    ASSERT_EQ(picture.images.size(), 1u);
    EXPECT_EQ(picture.images.front().size(), QSize(40, 20));

    {
        QPdfWriter pdf(tempPath("paper.pdf"));
        QPainter painter(&pdf);
        painter.drawText(100, 100, QStringLiteral("page one"));
        pdf.newPage();
        painter.drawText(100, 100, QStringLiteral("page two"));
    }
    const auto pages = load(tempPath("paper.pdf"));
    EXPECT_EQ(pages.presentation, P::pdf);
    EXPECT_EQ(pages.images.size(), 2u);

    const auto lock = load(write("Package.resolved", "{ \"pins\": [] }"));
    EXPECT_EQ(lock.presentation, P::plainText);
    EXPECT_EQ(lock.text, QStringLiteral("{ \"pins\": [] }"));

    ASSERT_EQ(mkfifo(QFile::encodeName(tempPath("pipe.txt")).constData(), 0600), 0);
    const auto fifo = load(tempPath("pipe.txt"));
    EXPECT_FALSE(fifo.readable);
    EXPECT_EQ(fifo.text, QStringLiteral("Unable to read file contents"));
}

TEST_F(FilePreviewTest, EachRequestOpensAWindowShowingTheFile)
{
    const QString path = write("notes.md", "# Notes\n<b>not markup</b>\n");
    auto *first = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    auto *second = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    EXPECT_NE(first, second);
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("notes.md"));
    ASSERT_TRUE(waitUntil([&] { return !first->isLoading() && !second->isLoading(); }));
    EXPECT_EQ(first->textView()->toPlainText(), QStringLiteral("# Notes\n<b>not markup</b>\n"));
    second->window()->close();
    EXPECT_EQ(FilePreviewWindowController::openControllers(), QList<FilePreviewWindowController *> { first });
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
// styled where it is in view, and the rest is styled while idle.
TEST_F(FilePreviewTest, AHighlightedFileIsStyledInStepsWithoutFreezingTheWindow)
{
    const QByteArray json = manyTokensJson(400 * 1024);
    const QString path = write("data.json", json);
    MainThreadWatch watch;
    auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }, 60000));
    processEvents(100);
    EXPECT_LT(watch.longestMs(), 1000);
    QTextDocument *document = controller->textView()->document();
    EXPECT_FALSE(document->firstBlock().layout()->formats().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !document->lastBlock().previous().layout()->formats().isEmpty(); }, 60000));
    EXPECT_LT(watch.longestMs(), 1000);
    EXPECT_EQ(controller->textView()->toPlainText(), QString::fromLatin1(json));
    EXPECT_FALSE(controller->highlightNote());
    // The styling lives in the layout: the text's own formats are untouched.
    EXPECT_EQ(document->firstBlock().charFormat(), document->lastBlock().charFormat());
}

// A source file past the bound is shown whole and plain, and the window says why.
TEST_F(FilePreviewTest, ASourceFilePastTheBoundIsShownPlainWithANote)
{
    const QByteArray json = manyTokensJson(int(FilePreviewWindowController::maxHighlightedBytes) + 4096);
    const QString path = write("big.json", json);
    const auto content = load(path);
    EXPECT_TRUE(content.highlightingSkipped);
    EXPECT_TRUE(content.formats.isEmpty());
    EXPECT_FALSE(load(write("small.json", "{\"a\": 1}\n")).highlightingSkipped);

    MainThreadWatch watch;
    auto *controller = FilePreviewWindowController::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }, 60000));
    processEvents(100);
    EXPECT_LT(watch.longestMs(), 1000);
    ASSERT_TRUE(controller->highlightNote());
    EXPECT_TRUE(controller->highlightNote()->isVisibleTo(controller->window()));
    EXPECT_EQ(controller->highlightNote()->text(), QStringLiteral("Highlighting is off for files over 1 MB"));
    EXPECT_EQ(controller->textView()->document()->characterCount(), json.size() + 1);
    EXPECT_TRUE(controller->textView()->document()->firstBlock().layout()->formats().isEmpty());
}

} // namespace
