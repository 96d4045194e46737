#pragma once

#include "ui/windows/OwnedWindowController.h"

#include <QImage>
#include <QTextLayout>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTextDocument;
class QThread;

namespace corvane {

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
        QString text;
        bool readable = false;
        std::vector<QImage> images;
        QVector<QTextLayout::FormatRange> formats; // the highlighting of a source text, by start
        QColor background; // the highlighting theme's
        bool highlightingSkipped = false; // a source text over `maxHighlightedBytes`
    };
    static Content load(const QString &path, const design::DesignColors &colors);
    // The pane's document of a text, made wherever the caller runs and handed to `owner`'s thread.
    static QTextDocument *makeDocument(const QString &text, QThread *owner);
    // The view of what a load found: the text, the image or the pages. A text view shows
    // `document` when given (taking it over), else a document made here; its highlighting is
    // applied through the layout, what is in view first and the rest while idle.
    static QWidget *makeView(const Content &content, QWidget *parent = nullptr,
                             QTextDocument *document = nullptr);
    static QString highlightingSkippedNote();

    bool isLoading() const { return m_loading; }
    const Content &content() const { return m_content; }
    QPlainTextEdit *textView() const { return m_text; }
    QStackedWidget *contentArea() const { return m_area; }
    QWidget *imageView() const { return m_images; }
    // Shown over a source text too large to highlight.
    QLabel *highlightNote() const { return m_note; }

private:
    explicit FilePreviewWindowController(const QUrl &fileURL);
    QCoro::Task<> loadPreview();
    void display(Content content, QTextDocument *document);

    QUrl m_fileURL;
    bool m_loading = true;
    Content m_content;
    QStackedWidget *m_area = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_images = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace corvane
