#pragma once

#include "ui/windows/OwnedWindowController.h"

#include <QImage>
#include <QTextLayout>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;

namespace corvane {

class TextLines;
class TextLinesView;

namespace design {
struct DesignColors;
}

// One file shown read-only in a window of its own (a new one on every request): source files
// highlighted, images scaled to fit, PDFs as pages, anything else as plain text. The file is
// read off the main thread.
class FilePreviewWindowController : public OwnedWindowController
{
    Q_OBJECT
public:
    enum class Presentation { sourceText, image, pdf, plainText };
    static constexpr QSize windowSize { 800, 600 };
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    // Larger source files are shown without highlighting, with a note saying so.
    static constexpr qint64 maxHighlightedBytes = 1024 * 1024;
    static constexpr int maxPdfPages = 200;

    static FilePreviewWindowController *open(const QUrl &fileURL);
    static QList<FilePreviewWindowController *> openControllers();
    // How a file is shown, by its extension and name.
    static Presentation presentation(const QString &path);
    // The highlighting language of a source file; empty for none.
    static QString language(const QString &path);

    // What the load found: the text ("Unable to read file contents" when it could not be read),
    // or the image or pages.
    struct Content {
        Presentation presentation = Presentation::plainText;
        std::shared_ptr<const TextLines> lines; // the text, held once, cut into rows
        QString text() const;
        bool readable = false;
        std::vector<QImage> images;
        QVector<QTextLayout::FormatRange> formats; // the highlighting of a source text, by start
        QColor background; // the highlighting theme's
        bool highlightingSkipped = false; // a source text over `maxHighlightedBytes`
        bool dark = false; // the appearance the highlighting is for
    };
    // Reads, checks and indexes the file; runs off the main thread.
    static Content load(const QString &path, const design::DesignColors &colors);
    // The same for a path given as its bytes (a name that is not UTF-8 has no QString).
    static Content loadAt(const QByteArray &path, const design::DesignColors &colors);
    // The view of what a load found: the text, the image or the pages. A text view lays out
    // only the rows in view, however long the text.
    static QWidget *makeView(const Content &content, QWidget *parent = nullptr);
    static QString highlightingSkippedNote();

    bool isLoading() const { return m_loading; }
    const Content &content() const { return m_content; }
    TextLinesView *textView() const { return m_text; }
    QStackedWidget *contentArea() const { return m_area; }
    QWidget *imageView() const { return m_images; }
    // Shown over a source text too large to highlight.
    QLabel *highlightNote() const { return m_note; }

private:
    explicit FilePreviewWindowController(const QUrl &fileURL);
    QCoro::Task<> loadPreview();
    void display(Content content);
    // Highlights a readable source text again when the appearance has flipped since.
    QCoro::Task<> followAppearance();
    // The highlighting of `content`'s text for `colors` and the current theme; off the main thread.
    static void highlight(Content &content, const QString &path, const design::DesignColors &colors);

    QUrl m_fileURL;
    bool m_loading = true;
    Content m_content;
    QStackedWidget *m_area = nullptr;
    TextLinesView *m_text = nullptr;
    QWidget *m_images = nullptr;
    QLabel *m_note = nullptr;
    bool m_restyling = false;
};

} // namespace corvane
