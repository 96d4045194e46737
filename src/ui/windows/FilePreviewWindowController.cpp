/*
 * Opens a window for one file and fills it with text, a picture or rendered pages once a worker
 * thread has read it. The constructor puts up an empty text view and starts loadPreview(), which
 * runs loadAt() through QtConcurrent and hands the resulting Content to display(). loadAt() picks
 * the presentation from the name and falls back to plain text when the bytes do not decode that
 * way. The worker functions are static and fill a Content of their own, so m_content and the
 * widgets stay out of their reach. When the palette flips, followAppearance() highlights a copy
 * again and swaps the result in.
 */
#include "ui/windows/FilePreviewWindowController.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/PdfPages.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/transcript/CodeHighlighter.h"
#include "ui/windows/DiffRows.h"
#include "ui/design/TextLinesView.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>

namespace corvane {

using namespace design;

namespace {

constexpr qreal kTextFont = 12;
constexpr int kTextInset = 12;
constexpr int kPageSpacing = 12;
// At this resolution a US Letter page, 8.5 by 11 inches, comes out 816 by 1056 pixels.
constexpr double kPageDpi = 96.0;
constexpr qreal kNoteFont = 11;
constexpr int kNoteInset = 6;

// Takes the place of the text both when the read fails and when the bytes are not valid UTF-8;
// Content::readable tells it from a file that really contains these words.
const QString kUnreadable = QStringLiteral("Unable to read file contents");

// Has to match the size, weight and flags makeView() gives followDesignFont(), since the
// highlighter is handed this font for text shown in that view.
QFont textFont()
{
    return designFont(kTextFont, QFont::Normal, true, true);
}

// An image scaled to fit its widget, keeping its proportions; never enlarged.
class FittedImage : public QWidget
{
public:
    FittedImage(QImage image, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize size = m_image.size();
        // One side over the limit is enough to scale. A 1600 by 1200 image in an 800 by 700 widget
        // becomes 800 by 600 and starts 50 pixels down; a 100 by 100 one keeps its size and is
        // only centred.
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

FilePreviewWindowController::Presentation FilePreviewWindowController::presentation(const QString &path)
{
    // Built on first use and only read afterwards. Several windows may load at once on worker
    // threads, which the language's guarded initialisation of statics allows for.
    static const QSet<QString> sourceExtensions = [] {
        QSet<QString> out;
        for (const QString &extension :
             QStringLiteral(
                 "swift m mm h c cpp cc cxx cs java kt kts scala groovy js jsx ts tsx mjs cjs py rb php go "
                 "rs dart lua r html htm css scss sass less xml json yaml yml toml ini cfg sh bash zsh fish "
                 "ps1 bat cmd sql graphql gql md markdown rst tex dockerfile makefile cmake gitignore "
                 "gitattributes editorconfig plist pbxproj entitlements storyboard xib proto thrift avdl ex "
                 "exs erl hrl hs lhs ml mli vim el clj cljs lisp scm rkt")
                 .split(QLatin1Char(' ')))
            out.insert(extension);
        return out;
    }();
    // Whole file names, compared in lower case, for files whose suffix says nothing: "Makefile"
    // has no suffix, and ".bashrc" has the suffix "bashrc", which is not in the list above.
    static const QSet<QString> sourceNames { "makefile",     "dockerfile", "podfile",        "gemfile",
                                             "rakefile",     "procfile",   "brewfile",       "vagrantfile",
                                             "guardfile",    ".gitignore", ".gitattributes", ".editorconfig",
                                             ".env",         ".bashrc",    ".zshrc",         ".profile",
                                             ".bash_profile" };
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    // Tested before the image formats, so a suffix found in both is shown as source.
    if (sourceExtensions.contains(extension) || sourceNames.contains(info.fileName().toLower()))
        return Presentation::sourceText;
    // There is no system previewer here: images and PDFs have their own views, the rest is text.
    if (extension == QLatin1String("pdf"))
        return Presentation::pdf;
    // The formats are those of the installed Qt image plugins, so the same file can be an image on
    // one system and plain text on another.
    if (!extension.isEmpty() && QImageReader::supportedImageFormats().contains(extension.toLatin1()))
        return Presentation::image;
    return Presentation::plainText;
}

QString FilePreviewWindowController::language(const QString &path)
{
    static const QHash<QString, QString> extra {
        { "gemfile", "ruby" },     { "rakefile", "ruby" },     { "podfile", "ruby" },
        { "editorconfig", "ini" }, { "gitattributes", "ini" }, { "bashrc", "bash" },
        { "zshrc", "bash" },       { "profile", "bash" },      { "bash_profile", "bash" },
    };
    // For a dot file the part after the dot is the suffix: ".zshrc" gives "zshrc", which the table
    // above turns into "bash" if diffLanguage() has no answer.
    const QString extension = QFileInfo(path).suffix().toLower();
    const QString fromTable = diffLanguage(path);
    return fromTable.isEmpty() ? extra.value(extension) : fromTable;
}

FilePreviewWindowController::Content FilePreviewWindowController::load(const QString &path,
                                                                       const DesignColors &colors)
{
    // Converts to the bytes the file system uses, so that both entry points share one reading
    // path.
    return loadAt(QFile::encodeName(path), colors);
}

FilePreviewWindowController::Content FilePreviewWindowController::loadAt(const QByteArray &pathBytes,
                                                                         const DesignColors &colors)
{
    // The readable spelling only picks the presentation and the language.
    const QString path = readableBytes(pathBytes);
    Content content;
    content.presentation = presentation(path);
    // The file is opened by its original bytes, not by the readable spelling, which may differ
    // from the real name.
    const RegularFileRead read = readRegularFileAt(pathBytes, maxFileBytes);
    if (!read.ok()) {
        // readable stays false here, and highlight() is not reached, so the message carries no
        // formats and followAppearance() leaves it alone.
        content.lines = TextLines::make(kUnreadable.toUtf8());
        // An image or PDF that cannot be read says so as text.
        content.presentation = content.presentation == Presentation::sourceText ? Presentation::sourceText
                                                                                : Presentation::plainText;
        return content;
    }
    if (content.presentation == Presentation::image) {
        QBuffer buffer;
        buffer.setData(read.bytes);
        // No format is passed, so the reader goes by the data: a PNG named ".jpg" still decodes.
        QImageReader reader(&buffer);
        QImage image = reader.read();
        if (!image.isNull()) {
            content.images.push_back(std::move(image));
            content.readable = true;
            return content;
        }
        // Falls through to the text check below, so a text file with an image suffix is still
        // shown as text, while bytes that are not UTF-8 end in the message.
        content.presentation = Presentation::plainText;
    } else if (content.presentation == Presentation::pdf) {
        for (PdfPage &page : renderPdfPages(read.bytes, maxPdfPages, kPageDpi))
            content.images.push_back(std::move(page.image));
        // No pages at all counts as a failed PDF and takes the same way out as a failed image.
        content.readable = !content.images.empty();
        if (content.readable)
            return content;
        content.presentation = Presentation::plainText;
    }
    // The text is kept as read, once: the view decodes only the rows it shows.
    content.readable = isValidUtf8(read.bytes);
    // The whole file must be valid UTF-8; a single bad sequence replaces all of it with the
    // message.
    content.lines = TextLines::make(content.readable ? read.bytes : kUnreadable.toUtf8());
    highlight(content, path, colors);
    return content;
}

// Works only on what it is given, so it can run on a worker both for the first load and for a
// restyle. Content.lines must already hold the text. On each early return the formats are empty
// and the background is invalid, which callers read as "not highlighted".
void FilePreviewWindowController::highlight(Content &content, const QString &path, const DesignColors &colors)
{
    content.dark = colors.dark;
    content.formats.clear();
    content.background = QColor();
    const QString language = FilePreviewWindowController::language(path);
    const bool highlightable = content.presentation == Presentation::sourceText && content.readable
        && !language.isEmpty() && content.lines;
    // Highlighting a text this large takes long and much memory for little: it is shown plain.
    content.highlightingSkipped = highlightable && content.lines->byteSize() > maxHighlightedBytes;
    if (!highlightable || content.highlightingSkipped)
        return;
    const QByteArray utf8 = content.lines->utf8();
    const auto highlighted = transcript::CodeHighlighter::highlightCode(
        QString::fromUtf8(utf8), language, textFont(),
        transcript::StyleColor::of(transcript::ColorRole::label));
    if (!highlighted)
        return;
    // Formats hold resolved colours rather than roles, which is why a change of appearance needs
    // the highlighting done again.
    content.formats = highlighted->text.layoutFormats(colors);
    // Content::formats is kept in order of start, and TextLines::make() below is given it in that
    // order.
    std::sort(content.formats.begin(), content.formats.end(),
              [](const QTextLayout::FormatRange &a, const QTextLayout::FormatRange &b) {
                  return a.start < b.start;
              });
    content.background = highlighted->background.resolve(colors);
    // The lines are shared and const, so formats come in through a new object; a view still
    // showing the old one is not disturbed.
    content.lines = TextLines::make(utf8, content.formats);
}

QString FilePreviewWindowController::Content::text() const
{
    // Images and PDF pages leave lines null and so give an empty string.
    return lines ? lines->text() : QString();
}

QList<FilePreviewWindowController *> FilePreviewWindowController::openControllers()
{
    return openControllersOf<FilePreviewWindowController>();
}

// Does not wait for the file: until isLoading() turns false, content() is empty and textView() is
// the blank placeholder.
FilePreviewWindowController *FilePreviewWindowController::open(const QUrl &fileURL)
{
    auto *controller = new FilePreviewWindowController(fileURL);
    centreOnScreen(controller->window());
    controller->bringForward();
    return controller;
}

FilePreviewWindowController::FilePreviewWindowController(const QUrl &fileURL)
    : OwnedWindowController(new QWidget(nullptr, Qt::Window), openListOf<FilePreviewWindowController>())
    , m_fileURL(fileURL)
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("filePreviewWindow"));
    closeOnEscapeAndCtrlW();
    const QByteArray pathBytes = localBytesOf(fileURL);
    // Takes what follows the last slash: in "/tmp/a.txt" it is at 4, so the title starts at 5,
    // "a.txt". With no slash, -1 + 1 keeps the whole name.
    frame->setWindowTitle(readableBytes(pathBytes.mid(pathBytes.lastIndexOf('/') + 1)));
    frame->resize(windowSize);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new QStackedWidget(frame);
    layout->addWidget(m_area);
    // Empty until the file has been read.
    m_text = new TextLinesView(m_area);
    m_text->setFrameShape(QFrame::NoFrame);
    m_area->addWidget(m_text);
    // The highlighting theme is the appearance's: a flip highlights the text again.
    design::followPalette(frame, [this](const DesignColors &) { followAppearance(); });
    // Comes last because display() needs m_area. m_loading is still true, so a palette change
    // before the read ends is ignored and caught up with in display().
    loadPreview();
}

// Compares the window's appearance with the one m_content was highlighted for and, if they differ,
// highlights off the main thread. Empty formats mean there is nothing to recolour: images, plain
// text, oversized sources and the unreadable message all stop at the first test.
QCoro::Task<> FilePreviewWindowController::followAppearance()
{
    // One highlighting at a time; when it is done it looks again.
    if (m_restyling || m_loading || !m_text || m_content.formats.isEmpty())
        co_return;
    const DesignColors colors = DesignColors::of(window());
    if (colors.dark == m_content.dark)
        co_return;
    m_restyling = true;
    QPointer<FilePreviewWindowController> self(this);
    const QString path = m_fileURL.toLocalFile();
    // The worker gets its own copy, so m_content can go on serving the view meanwhile; the text
    // itself is shared, not duplicated.
    Content restyled = m_content;
    restyled.images.clear();
    QFuture<Content> future = QtConcurrent::run([restyled, path, colors]() mutable {
        highlight(restyled, path, colors);
        return restyled;
    });
    Content content = co_await future;
    // The window may have been closed during the wait. No member may be touched before this test.
    if (!self)
        co_return;
    // Cleared before the early return and before the call at the end, either of which would
    // otherwise leave later restyles blocked by the guard.
    m_restyling = false;
    // Without a new highlighting the old formats, background and dark flag stay together as they
    // were.
    if (!m_text || content.formats.isEmpty())
        co_return;
    m_content.formats = std::move(content.formats);
    m_content.background = content.background;
    m_content.lines = content.lines;
    m_content.dark = content.dark;
    m_text->restyle(m_content.lines);
    m_text->setBackground(m_content.background);
    // Catches a flip that the guard turned away. Say light text is being redone for dark when the
    // window goes back to light: the dark result is applied, then this call sees the mismatch and
    // starts again. It ends once both agree.
    followAppearance();
}

QCoro::Task<> FilePreviewWindowController::loadPreview()
{
    QPointer<FilePreviewWindowController> self(this);
    const QByteArray path = localBytesOf(m_fileURL);
    // Colours are read from the window here, before the worker starts, and both values are
    // captured by copy so that the worker never uses the controller.
    const DesignColors colors = DesignColors::of(window());
    QFuture<Content> future = QtConcurrent::run([path, colors] { return loadAt(path, colors); });
    Content content = co_await future;
    if (self)
        self->display(std::move(content));
}

QString FilePreviewWindowController::highlightingSkippedNote()
{
    // The division gives whole megabytes, 1 for the present limit.
    return QStringLiteral("Highlighting is off for files over %1 MB").arg(maxHighlightedBytes / (1024 * 1024));
}

QWidget *FilePreviewWindowController::makeView(const Content &content, QWidget *parent)
{
    // Goes by the images found, not by the presentation alone, so content without any always gets
    // a text view.
    if (!content.images.empty()) {
        if (content.presentation == Presentation::image)
            return new FittedImage(content.images.front(), parent);
        auto *scroll = new QScrollArea(parent);
        // Lets the column widen with the viewport, which is what gives the labels room to centre
        // their pages.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *pages = new QWidget(scroll);
        auto *column = new QVBoxLayout(pages);
        column->setSpacing(kPageSpacing);
        for (const QImage &page : content.images) {
            auto *label = new QLabel(pages);
            label->setPixmap(QPixmap::fromImage(page));
            label->setAlignment(Qt::AlignHCenter);
            column->addWidget(label);
        }
        scroll->setWidget(pages);
        return scroll;
    }
    auto *text = new TextLinesView(parent);
    text->setFrameShape(QFrame::NoFrame);
    design::followDesignFont(text, kTextFont, QFont::Normal, true, true);
    // Content that was never loaded has null lines and is shown as empty text.
    text->setLines(content.lines ? content.lines : TextLines::make({}));
    text->setBackground(content.background);
    return text;
}

// Called once, when the read is done. m_loading is cleared first because the followAppearance() at
// the end returns at once while it is set.
void FilePreviewWindowController::display(Content content)
{
    m_loading = false;
    m_content = std::move(content);
    QWidget *view = makeView(m_content, m_area);
    if (m_content.highlightingSkipped) {
        auto *holder = new QWidget(m_area);
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_note = new QLabel(highlightingSkippedNote(), holder);
        m_note->setObjectName(QStringLiteral("highlightNote"));
        m_note->setContentsMargins(kTextInset, kNoteInset, kTextInset, kNoteInset);
        design::followDesignFont(m_note, kNoteFont, QFont::Normal, false);
        design::useTextColor(m_note, [](const DesignColors &colors) { return colors.secondary; });
        column->addWidget(m_note);
        view->setParent(holder);
        // The stretch gives the view all the spare height, and the note keeps only what it needs.
        column->addWidget(view, 1);
        m_area->addWidget(holder);
        m_area->setCurrentWidget(holder);
    } else {
        m_area->addWidget(view);
        // Adding a page does not switch to it while the placeholder is current, so it has to be
        // selected.
        m_area->setCurrentWidget(view);
    }
    // Tells the two kinds of view apart. For images the cast gives null, and m_text goes on
    // pointing at the constructor's empty view, which stays in the stack.
    if (auto *text = qobject_cast<TextLinesView *>(view)) {
        m_text = text;
        // The keys scroll and select the text as soon as it shows.
        m_text->setFocus();
    } else
        m_images = view;
    // The appearance may have flipped while the file was read.
    followAppearance();
}

} // namespace corvane
