#pragma once

#include "ui/windows/DiffRows.h"
#include "ui/windows/OwnedWindowController.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

class QLabel;
class QSplitter;
class QTextDocument;
class QThread;

namespace corvane {

namespace design {
struct DesignColors;
}

class DiffTextView;

// The line numbers beside one pane, drawn for the lines in view only.
class LineNumberGutterView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int thickness = 44;
    static constexpr int labelInset = 6;

    explicit LineNumberGutterView(DiffTextView *textView);
    // One entry per line of the pane's text; an absent one draws nothing.
    void setLineNumbers(std::vector<std::optional<int>> numbers);
    const std::vector<std::optional<int>> &lineNumbers() const { return m_numbers; }
    // The numbers drawn by the last paint, top to bottom.
    const QList<int> &drawnNumbers() const { return m_drawn; }
    QSize sizeHint() const override { return { thickness, 0 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DiffTextView *m_textView;
    std::vector<std::optional<int>> m_numbers;
    QList<int> m_drawn;
};

// One pane's read-only text with its gutter at the left.
class DiffTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit DiffTextView(QWidget *parent = nullptr);
    LineNumberGutterView *gutter() const { return m_gutter; }
    // For the gutter: the blocks in view and where they are.
    QTextBlock firstVisibleBlockInView() const { return firstVisibleBlock(); }
    QRectF blockRectInView(const QTextBlock &block) const
    {
        return blockBoundingGeometry(block).translated(contentOffset());
    }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    LineNumberGutterView *m_gutter;
};

// The two panes of a diff: titles over line-numbered texts in a splitter, scrolling together.
class DiffView : public QWidget
{
    Q_OBJECT
public:
    enum class Layout { loading, sideBySide, deletedFile, newFile, notText, tooLarge };
    static constexpr int headerHeight = 30;
    static constexpr int dividerMargin = 200;

    // What a load found, built off the main thread.
    struct Content {
        Layout layout = Layout::notText;
        QTextDocument *left = nullptr; // owned by the receiver
        QTextDocument *right = nullptr;
        std::vector<std::optional<int>> leftNumbers;
        std::vector<std::optional<int>> rightNumbers;
        // The highlighting of each pane, put on through the layout once shown.
        QVector<QTextLayout::FormatRange> leftFormats;
        QVector<QTextLayout::FormatRange> rightFormats;
        QColor background;
        // What the panes were built from, to build them again in other colours.
        std::optional<QString> head;
        std::optional<QString> working;
        bool workingMissing = false;
        bool dark = false; // the appearance the colours are for
    };
    // The layout and pane texts for the two sides: `head` absent when not in HEAD, `working`
    // absent when unreadable as text, `workingMissing` when the file is not there at all.
    // The documents belong to the thread `owner` runs on. `cancelled` set stops the work early
    // with nothing built.
    static Content buildContent(const std::optional<QString> &head, const std::optional<QString> &working,
                                bool workingMissing, const QString &filePath,
                                const design::DesignColors &colors, QThread *owner,
                                const std::atomic_bool *cancelled = nullptr);

    explicit DiffView(QWidget *parent = nullptr);
    void display(Content content);
    // The same texts built in other colours: the panes take them where they stand.
    void restyle(Content content);

    Layout layout() const { return m_layout; }
    DiffTextView *leftTextView() const { return m_left; }
    DiffTextView *rightTextView() const { return m_right; }
    QWidget *leftPane() const { return m_leftPane; }
    QWidget *rightPane() const { return m_rightPane; }
    QLabel *leftTitle() const { return m_leftTitle; }
    QLabel *rightTitle() const { return m_rightTitle; }
    QSplitter *splitter() const { return m_splitter; }
    // Shown while the two sides are read and compared.
    QWidget *progress() const { return m_progress; }

private:
    void syncScroll(DiffTextView *source, DiffTextView *other);
    static void place(DiffTextView *view, QTextDocument *document, std::vector<std::optional<int>> numbers,
                      QVector<QTextLayout::FormatRange> formats, const QColor &background);

    Layout m_layout = Layout::loading;
    QWidget *m_progress = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_leftPane = nullptr;
    QWidget *m_rightPane = nullptr;
    QLabel *m_leftTitle = nullptr;
    QLabel *m_rightTitle = nullptr;
    DiffTextView *m_left = nullptr;
    DiffTextView *m_right = nullptr;
    bool m_isSyncingScroll = false;
};

// A file's committed version beside its working copy, aligned row by row, in a window of its own
// (a new one on every request). Reading, aligning and highlighting happen off the main thread.
class DiffWindowController : public OwnedWindowController
{
    Q_OBJECT
public:
    static constexpr QSize windowSize { 1000, 700 };
    // Larger working copies and committed versions are not read.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    static DiffWindowController *open(const QUrl &workingDirectory, const QString &filePath,
                                      const QUrl &fileURL);
    // A file as it is on disk beside an editor's unsaved text of it (the editor's "Compare").
    static DiffWindowController *openComparison(const QUrl &fileURL, const QString &editorText);
    // From now on an editor's "editorCompareRequested" ("url", "text") opens a comparison.
    static void followEditorCompareRequests();
    static QList<DiffWindowController *> openControllers();

    DiffView *view() const { return m_view; }
    DiffView::Layout layout() const { return m_view->layout(); }
    DiffTextView *leftTextView() const { return m_view->leftTextView(); }
    DiffTextView *rightTextView() const { return m_view->rightTextView(); }
    QWidget *leftPane() const { return m_view->leftPane(); }
    QWidget *rightPane() const { return m_view->rightPane(); }
    QLabel *leftTitle() const { return m_view->leftTitle(); }
    QLabel *rightTitle() const { return m_view->rightTitle(); }

    ~DiffWindowController() override;

private:
    DiffWindowController(const QUrl &workingDirectory, const QString &filePath, const QUrl &fileURL,
                         std::optional<QString> editorText = std::nullopt);
    QCoro::Task<> loadDiff();
    void show(DiffView::Content content);
    // Builds the panes again when the appearance has flipped since they were built.
    QCoro::Task<> followAppearance();

    // Set when the window goes: a comparison still running stops.
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    QUrl m_workingDirectory;
    QString m_filePath;
    QUrl m_fileURL;
    // Compared with the file on disk instead of the committed version.
    std::optional<QString> m_editorText;
    DiffView *m_view = nullptr;
    // What the shown panes were built from, and for which appearance.
    struct Sources {
        std::optional<QString> head;
        std::optional<QString> working;
        bool workingMissing = false;
        bool dark = false;
    };
    std::optional<Sources> m_sources;
    bool m_restyling = false;
};

} // namespace corvane
