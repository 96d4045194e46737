#pragma once

#include "git/OpenFileService.h"
#include "platform/NotificationCenter.h"
#include "ui/design/TextLinesView.h"

#include <QStringView>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QTextDocument;

#include <memory>
#include <optional>

namespace corvane {

class CodeHighlighter;
struct HeldDocument;

// Where a text view is: caret, selection, and the first line shown as a block and a row in it
// (a scroll value alone means another line once the lines above it are laid out anew).
struct TextViewPlace {
    int anchor = 0;
    int position = 0;
    // -1: wherever the caret is shown.
    int topBlock = -1;
    int topRow = 0;
};

// Where a view of rows is, as positions in the whole text (UTF-16): positions follow the text
// through its changes, rows of a text do not.
struct LinesTextPlace {
    qsizetype top = 0;
    int left = 0;
    qsizetype anchor = 0;
    qsizetype caret = 0;
};

class LineNumberRulerView;
class OpenFile;
class SaveableTextView;

// The editor of a workspace's active open file, shown in the chat area: a view of the shared
// OpenFile, each edit handed to it at once and every other view's edits applied here as they come,
// syntax highlighting by the file's extension in the theme of the
// window's appearance, line numbers, and Ctrl+S saving through OpenFileService. Main thread only.
class WorkspaceFileEditorViewController : public QWidget
{
    Q_OBJECT
public:
    // Larger texts (in UTF-8 bytes) are not highlighted.
    static constexpr qint64 highlightLimitBytes = 200'000;
    // A longer text is laid into its document on a worker thread; its first lines are shown
    // meanwhile, read-only.
    static constexpr qsizetype backgroundTextChars = 200'000;
    // A text with a longer line is shown read-only, by lines cut into rows: laid out and edited
    // whole, such a line holds the window for seconds at every key and every blink of the caret.
    static constexpr int longestEditableLine = 20'000;

    explicit WorkspaceFileEditorViewController(const QUuid &workspaceId, QWidget *parent = nullptr);
    ~WorkspaceFileEditorViewController() override;

    // The language of the fixed extension table (lower-cased extension, never the whole name).
    static std::optional<QString> languageForPath(const QString &path);
    // The highlighting definition a language is drawn with.
    static QString definitionNameFor(const QString &language);
    static bool isWithinHighlightLimit(const QString &text);
    // Whether a line of the text is longer than longestEditableLine.
    static bool hasLongLine(QStringView text);
    // Whether a line that holds any of the text's `from`..`to` is longer than longestEditableLine.
    static bool hasLongLineAround(QStringView text, qsizetype from, qsizetype to);
    static QString themeName(bool dark);

    QUuid workspaceId() const { return m_workspaceId; }
    SaveableTextView *textView() const { return m_textView; }
    // The read-only view of a text with a line too long to edit; hidden otherwise.
    TextLinesView *linesView() const { return m_linesView; }
    // Whether the text is shown read-only by lines (it holds a line too long to edit).
    bool isShownByLines() const { return m_lines != nullptr; }
    // Whether the file is shown by lines since an edit made here, which Ctrl+Z takes back.
    bool canTakeBackLongLine() const;
    LineNumberRulerView *ruler() const;
    std::optional<QUrl> boundFileURL() const { return m_boundFileURL; }
    std::optional<QString> language() const { return m_language; }
    QString theme() const { return m_theme; }
    // Whether the text is drawn highlighted now.
    bool isHighlighting() const;
    // Whether the whole text is shown and can be edited (false while a large one is still loading).
    bool isTextComplete() const { return !m_buildWanted && !(m_file && m_file->isLoading()); }

    // Why the text can't be edited here, or what happened to the file on disk (shown above the
    // text), or empty text.
    QString noteText() const;
    // The bar shown when the file changed on disk under unsaved edits.
    QWidget *changedOnDiskBar() const { return m_diskBar; }
    QAbstractButton *reloadButton() const { return m_reload; }
    QAbstractButton *keepMineButton() const { return m_keepMine; }
    QAbstractButton *compareButton() const { return m_compare; }

    void bindActiveFile();
    void saveActiveFile();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void configureHighlighting(const QUrl &url);
    // The theme of the window's appearance, its colours on the text area.
    void applyTheme();
    void followAppearance();
    // Highlights the shown file, or stops, as the file's own text and state say.
    void updateHighlighting(bool restyle = false);
    // The whole text replaced: nothing styles the old text on its way out.
    void replaceText(const QString &text);
    void documentDidChange(int position, int charsRemoved, int charsAdded);
    void applyEdit(int position, int charsRemoved, const QString &added, QObject *source);
    void showFileText();
    // Shows the rows where m_linesPlaceToShow says, once they are in.
    void showPendingLinesPlace();
    void setTextQuietly(const QString &text);
    void highlightVisibleText();
    void updateNote();
    void attachDocument(QTextDocument *document);
    void launchDocumentBuild();
    void documentBuilt(QTextDocument *document, const std::shared_ptr<const TextLines> &lines);
    // `laidOut`: the rows a view laid out of the same lines before, shown without laying them out anew.
    void showLines(std::shared_ptr<const TextLines> lines,
                   std::unique_ptr<TextLinesView::LaidOutRows> laidOut = {});
    void showTextView();
    void putTextViewInPlace();
    // Takes the text view's document out of it (to `parent`), leaving it an empty one.
    QTextDocument *detachDocument(QObject *parent);
    // An edit here left a line too long to edit: the file is shown by lines, the text view's
    // document held for Ctrl+Z. A paste or drop never reaches the document; typing, a join or a
    // redo did (and was laid out once).
    void takeLongLineEdit(int from, int to, const QString &text);
    void showLongLineTyped();
    void holdDocumentAndShowLines(std::unique_ptr<HeldDocument> held);
    void takeBackLongLineEdit();
    // What this view laid out of the bound file goes with the file while no view shows it, and
    // comes back when the file is shown again and its text is still the same. `replace`: a new
    // text view takes the place of one that goes with the file (not when this editor is closing).
    void keepShownText(bool replace = true);
    // False when the text must be laid out anew; `place`: where this window showed it, if known.
    bool showKeptText(std::optional<TextViewPlace> *place);
    // A new, empty text view, set up as this editor shows text.
    SaveableTextView *makeTextView();
    // Shows `view` in the text view's place and takes its signals; hands back the one shown before,
    // cut off from this editor (or null with `view` null).
    SaveableTextView *putInPlace(SaveableTextView *view);
    void followTextView();

    const QUuid m_workspaceId;
    QLabel *m_note;
    QWidget *m_diskBar;
    QAbstractButton *m_reload;
    QAbstractButton *m_keepMine;
    QAbstractButton *m_compare;
    SaveableTextView *m_textView;
    TextLinesView *m_linesView;
    // The rows shown in m_linesView; null while the text view shows the text.
    std::shared_ptr<const TextLines> m_lines;
    CodeHighlighter *m_highlighter = nullptr;
    std::optional<QString> m_language;
    QString m_theme;
    bool m_highlightActive = false;
    bool m_appearanceCheckQueued = false;
    bool m_replacingText = false;
    std::optional<QUrl> m_boundFileURL;
    std::shared_ptr<OpenFile> m_file;
    QList<QMetaObject::Connection> m_fileConnections;
    QMetaObject::Connection m_documentConnection;
    // A large text being laid into a document off the main thread: wanted, one build running,
    // and the newer text to build once it is done (null: none).
    bool m_buildWanted = false;
    bool m_buildRunning = false;
    QString m_nextBuildText;
    // Where the built text is shown once it is in.
    TextViewPlace m_builtPlace;
    // Where the rows of the text being shown go, once they are in.
    std::optional<LinesTextPlace> m_linesPlaceToShow;
    ObserverToken m_openFilesObserver;
    std::unique_ptr<HeldDocument> m_held;
    bool m_longLineCheckQueued = false;
};

} // namespace corvane
